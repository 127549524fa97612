// Every page at three window sizes, three font scales and every theme, laid out by the real
// render pass: no two texts or widgets overlap, none leaves the window or its column, the
// navigation row is never under the page, and whatever the page holds can be scrolled to. Like
// the rest of this program it runs at the source's top, where the logos are (view_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages.h"
#include "view_tree.h"

namespace wizard {
namespace {

using view_test::Box;
using view_test::Box_Tagger;
using view_test::Frames;
using view_test::intersect;
using view_test::rect_text;

// A log as long as a dry run's plan, with lines far wider than any window, one without a space.
std::string long_log() {
    std::string log;
    for (int i = 1; i <= 80; ++i)
        log += "[" + std::to_string(i) + "/80] chroot /mnt/target /bin/sh -c 'echo tolvane > /etc/hostname && " +
               "update-initramfs -u -k all' # step " + std::to_string(i) + " of the plan\n";
    log += std::string(400, 'x') + "\nEXIT=1\n";
    return log;
}

State base() {
    State s;
    s.live = true;
    s.locale = "pt_BR.UTF-8";
    s.keymap = "ch";
    s.timezone = "America/Argentina/Buenos_Aires";
    s.disks = {
        {"/dev/nvme0n1", "2.0 TB", "Samsung SSD 990 PRO with Heatsink 2TB", 2'000'398'934'016, false},
        {"/dev/sdb", "16.0 GB", "Cruzer Blade", 16'013'942'784, true},
        {"/dev/disk/by-id/usb-SanDisk_Extreme_Pro_1234567890-0:0", "512 GB", "Extreme Pro", 512'110'190'592, false}};
    s.selected = 0;
    s.full_name = "Ada Augusta King, Countess of Lovelace";
    s.username = "ada";
    s.password = s.password2 = "correct horse";
    s.hostname = "analytical-engine";
    s.username_follows = false;
    s.log_text = long_log();
    s.recovery_key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";
    return s;
}

struct Page_Case {
    const char* what;
    void (*edit)(State&);
};

// The worst each page gets: every note, the longest texts, the separate passphrase shown.
const Page_Case k_pages[] = {
    {"secure boot", [](State& s) { s.secure_boot = true; }},
    {"welcome, dry run", [](State& s) { s.live = false; }},
    {"region", [](State& s) { s.page = Page_Region; }},
    {"disk, btrfs", [](State& s) { s.page = Page_Disk, s.btrfs = true; }},
    {"disk, none found", [](State& s) { s.page = Page_Disk, s.disks.clear(); }},
    {"account, every note",
     [](State& s) {
         s.page = Page_Account;
         s.full_name = "Ada: root";
         s.username = "Ada";
         s.password = "abc ";
         s.password2 = "abc";
         s.hostname = "-box";
         s.separate_luks = true;
         s.luks_pw = " disk";
         s.luks_pw2 = "";
     }},
    {"account, empty",
     [](State& s) {
         s.page = Page_Account;
         s.full_name = s.username = s.password = s.password2 = s.hostname = "";
         s.separate_luks = true;
     }},
    {"summary, dry run refused",
     [](State& s) {
         s.page = Page_Ready;
         s.live = false;
         s.separate_luks = s.btrfs = true;
         s.start_error = k_another_run;
     }},
    {"failed", [](State& s) { s.page = Page_Installing, s.failed = true; }},
    {"installing, details",
     [](State& s) {
         s.page = Page_Installing;
         s.running = s.show_log = true;
         s.status = "Copying Tolvane OS…";
         s.progress = 0.45f;
         s.steps_done = 40;
         s.steps_total = 89;
     }},
    {"recovery key", [](State& s) { s.page = Page_Recovery_Key, s.copy_note = k_copy_failed; }},
    {"finished", [](State& s) { s.page = Page_Finished; }},
    {"finished, dry run", [](State& s) { s.page = Page_Finished, s.live = false; }},
};

struct Window {
    uint32_t w, h;
};
const Window k_windows[] = {{860, 640}, {1024, 600}, {1920, 1080}};
const float k_scales[] = {0.7f, 1.0f, 2.0f};
const tolvatheme::Variant k_variants[] = {tolvatheme::Variant::Light, tolvatheme::Variant::Dim,
                                          tolvatheme::Variant::Dark, tolvatheme::Variant::High_Contrast};

// Half a pixel of slack: positions are sums of float sizes.
constexpr float k_slack = 0.5f;

bool inside_x(orvel::Rect inner, orvel::Rect outer) {
    return inner.x >= outer.x - k_slack && inner.x + inner.w <= outer.x + outer.w + k_slack;
}

TEST(Fit, EveryPageAtEverySizeScaleAndTheme) {
    int checked = 0;
    for (const Window& win : k_windows)
        for (float scale : k_scales)
            for (tolvatheme::Variant variant : k_variants)
                for (const Page_Case& c : k_pages) {
                    State s = base();
                    c.edit(s);
                    Frames f({.variant = variant, .font_scale = scale});
                    f.window(win.w, win.h);
                    const orvel::Theme& th = f.theme();
                    Box_Tagger tagger;
                    f.frame([&](Ctx& ctx) { return tagger.tag(view(s, ctx), 0); });
                    const std::string where = std::string(c.what) + " at " + std::to_string(win.w) + "x" +
                                              std::to_string(win.h) + ", scale " + view_test::num(scale) + ", theme " +
                                              std::to_string(int(variant));
                    const std::vector<Box> boxes = tagger.boxes(f.h);
                    ASSERT_FALSE(boxes.empty()) << where;

                    // The page's scroll area: between the padding and the navigation row.
                    const orvel::View_Stack* root = f.built().as<orvel::View_Stack>();
                    ASSERT_NE(root, nullptr);
                    const auto* flex = root->children[0].as<orvel::View_Flex>();
                    ASSERT_NE(flex, nullptr);
                    const auto* page = flex->child->as<orvel::View_Scroll>();
                    ASSERT_NE(page, nullptr) << where;
                    const orvel::Widget_State area = f.h.state(page->id);
                    const orvel::Rect room = area.last_rect;
                    const orvel::Rect inside{th.space_xl, th.space_xl, float(win.w) - 2 * th.space_xl,
                                             float(win.h) - 2 * th.space_xl};
                    EXPECT_TRUE(inside_x(room, inside) && room.y >= inside.y - k_slack) << where << rect_text(room);

                    float nav_top = float(win.h);
                    for (const Box& b : boxes)
                        if (b.area == 0) nav_top = std::min(nav_top, b.rect.y);
                    EXPECT_LE(room.y + room.h, nav_top + k_slack) << where << ": the page runs into the row";

                    for (size_t i = 0; i < boxes.size(); ++i) {
                        const Box& b = boxes[i];
                        const std::string what = where + ": \"" + b.what.substr(0, 60) + "\" " + rect_text(b.rect);
                        // Whole lines stay inside the window's padding and their column; only
                        // scrolling may hide part of them, never the window's edge.
                        EXPECT_TRUE(inside_x(b.rect, inside)) << what << " leaves the window";
                        if (b.column.w > 0) {
                            EXPECT_TRUE(inside_x(b.rect, b.column))
                                << what << " leaves its column " << rect_text(b.column);
                        }
                        if (orvel::rect_nonempty(b.visible)) {
                            EXPECT_GE(b.visible.y + k_slack, inside.y) << what;
                            EXPECT_LE(b.visible.y + b.visible.h, inside.y + inside.h + k_slack) << what;
                        }
                        // What the page holds lies within what its area scrolls over.
                        if (b.area == page->id) {
                            EXPECT_GE(b.rect.y + k_slack, room.y) << what;
                            EXPECT_LE(b.rect.y + b.rect.h, room.y + area.content_h + k_slack)
                                << what << " cannot be scrolled to";
                        }
                        for (size_t j = i + 1; j < boxes.size(); ++j) {
                            const orvel::Rect o = intersect(b.visible, boxes[j].visible);
                            EXPECT_FALSE(o.w > k_slack && o.h > k_slack)
                                << what << " overlaps \"" << boxes[j].what.substr(0, 60) << "\" "
                                << rect_text(boxes[j].rect);
                        }
                    }
                    ++checked;
                    if (::testing::Test::HasFailure()) return;
                }
    EXPECT_EQ(checked, 3 * 3 * 4 * int(std::size(k_pages)));
}

}  // namespace
}  // namespace wizard
