// The view pieces as trees, built in scripted frames of the framework's widget harness (no
// display): their records, colours and sizes, and the pill's click.
#include <gtest/gtest.h>

#include "pieces.h"
#include "tolvatheme.h"
#include "widget_harness.h"

namespace wizard {
namespace {

struct Pieces_Frames {
    orvel_test::Widget_Harness h;
    std::vector<Msg> msgs;
    Pieces_Frames() { h.theme = tolvatheme::make_theme({}); }
    // One frame of a view built from the wizard's own context.
    void frame(const std::function<orvel::View(Ctx&)>& build) {
        h.frame([&](orvel::Ctx<int>& c) {
            Ctx ctx;
            static_cast<orvel::Frame_Ctx&>(ctx) = c;
            ctx.msgs = &msgs;
            return build(ctx);
        });
    }
    const orvel::View& built() const { return h.last_built; }
};

const orvel::View_Text& text_of(const orvel::View& v) {
    const orvel::View_Text* t = v.as<orvel::View_Text>();
    EXPECT_NE(t, nullptr) << "tag " << v.tag();
    static const orvel::View_Text none;
    return t ? *t : none;
}

const orvel::View_Stack& stack_of(const orvel::View& v) {
    const orvel::View_Stack* s = v.as<orvel::View_Stack>();
    EXPECT_NE(s, nullptr) << "tag " << v.tag();
    static const orvel::View_Stack none;
    return s ? *s : none;
}

TEST(View_Pieces, FieldNote) {
    Pieces_Frames f;
    const orvel::Theme& th = f.h.theme;
    f.frame([&](Ctx& c) { return field_note(c, "", th.danger); });
    ASSERT_NE(f.built().as<orvel::View_Spacer>(), nullptr);
    EXPECT_EQ(f.built().as<orvel::View_Spacer>()->size, 0) << "an empty note takes no room";

    f.frame([&](Ctx& c) { return field_note(c, "Passwords don't match", th.danger); });
    const orvel::View_Stack& outer = stack_of(f.built());
    EXPECT_EQ(outer.direction, orvel::Stack_Direction::Column);
    EXPECT_EQ(outer.width, 380);
    EXPECT_EQ(outer.cross_align, orvel::Cross_Align::Stretch);
    ASSERT_EQ(outer.children.size(), 2u);
    ASSERT_NE(outer.children[0].as<orvel::View_Spacer>(), nullptr);
    EXPECT_EQ(outer.children[0].as<orvel::View_Spacer>()->size, 4);
    const orvel::View_Stack& inner = stack_of(outer.children[1]);
    EXPECT_EQ(inner.width, 380);
    ASSERT_EQ(inner.children.size(), 1u);
    EXPECT_EQ(text_of(inner.children[0]).str, "Passwords don't match");
    EXPECT_EQ(text_of(inner.children[0]).size, th.font_size_xs);
    EXPECT_EQ(text_of(inner.children[0]).color, th.danger);
}

TEST(View_Pieces, TogglePillLooksAndClicks) {
    Pieces_Frames f;
    const orvel::Theme& th = f.h.theme;
    for (bool on : {false, true}) {
        f.frame([&](Ctx& c) { return toggle_pill(c, "Encrypt:  ON", "Encrypt:  off", on, "enc", Toggle_Encrypt{}); });
        const orvel::View_Zone* zone = f.built().as<orvel::View_Zone>();
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->id, orvel::hash_id("enc"));
        const orvel::View_Stack& pill = stack_of(*zone->child);
        EXPECT_EQ(pill.padding, th.space_sm);
        EXPECT_EQ(pill.radius, 100);
        EXPECT_EQ(pill.cross_align, orvel::Cross_Align::Center);
        EXPECT_EQ(pill.bg, on ? th.primary : th.panel);
        ASSERT_EQ(pill.children.size(), 1u);
        EXPECT_EQ(text_of(pill.children[0]).str, on ? "Encrypt:  ON" : "Encrypt:  off");
        EXPECT_EQ(text_of(pill.children[0]).size, th.font_size_sm);
        EXPECT_EQ(text_of(pill.children[0]).color, on ? th.on_primary : th.foreground_muted);
    }
    // A click on the pill's rectangle, as the last frame laid it out.
    const orvel::Rect r = f.h.state(orvel::hash_id("enc")).last_rect;
    ASSERT_GT(r.w, 0);
    auto pill = [](Ctx& c) { return toggle_pill(c, "on", "off", false, "enc", Toggle_Encrypt{}); };
    f.h.move(r.x + r.w / 2, r.y + r.h / 2);
    f.frame(pill);
    f.h.press();
    f.frame(pill);
    EXPECT_TRUE(f.msgs.empty()) << "not on the press";
    f.h.release();
    f.frame(pill);
    ASSERT_EQ(f.msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Toggle_Encrypt>(f.msgs[0]));
}

TEST(View_Pieces, SummaryRow) {
    Pieces_Frames f;
    const orvel::Theme& th = f.h.theme;
    f.frame([&](Ctx& c) { return kv_row(c, "Disk", "/dev/sda  (ERASED)"); });
    const orvel::View_Stack& row = stack_of(f.built());
    EXPECT_EQ(row.direction, orvel::Stack_Direction::Row);
    EXPECT_EQ(row.spacing, th.space_md);
    EXPECT_EQ(row.cross_align, orvel::Cross_Align::Center);
    ASSERT_EQ(row.children.size(), 2u);
    const orvel::View_Stack& key = stack_of(row.children[0]);
    EXPECT_EQ(key.width, 130);
    ASSERT_EQ(key.children.size(), 1u);
    EXPECT_EQ(text_of(key.children[0]).str, "Disk");
    EXPECT_EQ(text_of(key.children[0]).color, th.foreground_muted);
    EXPECT_EQ(text_of(key.children[0]).size, th.font_size_sm);
    EXPECT_EQ(text_of(row.children[1]).str, "/dev/sda  (ERASED)");
    EXPECT_EQ(text_of(row.children[1]).color, th.foreground);
    EXPECT_EQ(text_of(row.children[1]).size, th.font_size_sm);
}

TEST(View_Pieces, ProgressBar) {
    Pieces_Frames f;
    const orvel::Theme& th = f.h.theme;
    f.frame([&](Ctx& c) { return progress_bar(c, 0.25f); });
    const orvel::View_Progress* p = f.built().as<orvel::View_Progress>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 0.25f);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p->color_bg[i], 0.92f * th.panel[i] + 0.08f * th.foreground[i]);
    EXPECT_EQ(p->color_fill, th.primary);
    EXPECT_EQ(p->radius, 5);
    EXPECT_EQ(p->width, 440);
    EXPECT_EQ(p->height, 10);
    EXPECT_EQ(p->chip, 0);
}

}  // namespace
}  // namespace wizard
