// The text engine back end on a real window (Xvfb, lavapipe, validation layers with synchronisation
// checks): the four faces at 12 to 16 px and a line on coverage page 1 read back by tesseract, the
// page's image failing to be made at first; colour emoji in their colours, also after the image
// cache evicted their page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "draw.h"
#include "image.h"
#include "text.h"
#include "text_quor.h"
#include "text_window.h"

using namespace orvel;
using orvel_test::Image;

namespace {

const Color kWhite{1, 1, 1, 1};

class Quor_Text_Window : public orvel_test::Text_Window {
  protected:
    Text_Quor* q = nullptr;
    void open(std::array<int32_t, 2> size) {
        Text_Window::open(size);
        q = r.text.quor_state;
        ASSERT_NE(q, nullptr) << "the text engine back end did not start";
    }
    // The rectangles of the last frame's quads of one kind, logical pixels.
    std::vector<Rect> drawn(float kind) {
        std::vector<Rect> out;
        const std::vector<Vertex>& v = r.targets.front()->batch.vertices;
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            if (v[i].kind == kind)
                out.push_back({v[i].pos[0], v[i].pos[1], v[i + 2].pos[0] - v[i].pos[0], v[i + 2].pos[1] - v[i].pos[1]});
        }
        return out;
    }
};

// Blank images into every free area of coverage page 0: the next new glyph opens page 1.
void fill_page0(raster::Atlas& atlas) {
    const uint16_t pw = atlas.pages_alpha[0].width, ph = atlas.pages_alpha[0].height;
    std::vector<uint8_t> blank(size_t{pw} * ph);
    const float bearing[2] = {0, 0};
    auto pack = [&](uint16_t w, uint16_t h) {
        if (w == 0 || h == 0) return;
        EXPECT_EQ(raster::atlas_pack_alpha(atlas, blank, w, h, bearing).slot.page_index, 0);
    };
    uint16_t bottom = 0;
    for (size_t i = 0; i < atlas.pages_alpha[0].shelves.size(); i++) {
        raster::Shelf s = atlas.pages_alpha[0].shelves[i];
        bottom = static_cast<uint16_t>(s.y + s.height);
        pack(static_cast<uint16_t>(pw - s.x_cursor), s.height);
    }
    pack(pw, static_cast<uint16_t>(ph - bottom));
    EXPECT_EQ(atlas.pages_alpha.size(), 1u);
}

struct Line {
    Font font;
    float size;
    std::string text;
    float baseline = 0;
};

// Page 0's lines, then a line whose glyphs all land on page 1 (a size drawn nowhere else), whose
// image cannot be made in its first frame, neither while it is drawn nor at the frame's end. The
// page keeps its glyphs and goes up whole once its image exists; every line then reads back exactly.
TEST_F(Quor_Text_Window, FacesAndAPageOneLineReadBackUnderOcr) {
    open({700, 500});
    const char* words[4][4] = {
        {"Choose where to put the system", "Keep your work safe", "Encrypt the whole disk", "Create your account"},
        {"Start the copy now", "Your computer name", "Restart when done", "Show the plan"},
        {"Pick a language and region", "Copy the log", "Try again later", "Recovery key"},
        {"Secure Boot must be off", "Password strength", "Disk encryption", "Time zone"},
    };
    const float sizes[] = {12, 13, 14, 16};
    std::vector<Line> lines;
    for (Font f = 0; f < 4; f++) {
        for (int i = 0; i < 4; i++) lines.push_back({f, sizes[i], words[f][i]});
    }
    std::vector<Line> page_one = {{FONT_REGULAR, 15, "Install Tolvane OS on this disk"},
                                  {FONT_BOLD_ITALIC, 15, "Restart the computer now"}};
    float y = 0;
    for (std::vector<Line>* list : {&lines, &page_one}) {
        for (Line& l : *list) {
            y += l.size * 1.7f;
            l.baseline = std::round(y);
        }
    }
    auto draw = [&](Renderer& rr, const std::vector<Line>& ls) {
        for (const Line& l : ls) draw_text(rr, l.text, l.font, 12, l.baseline, kWhite, l.size);
    };
    for (int i = 0; i < 2; i++) ASSERT_TRUE(frame(win, [&](Renderer& rr) { draw(rr, lines); }));
    ASSERT_EQ(q->atlas.pages_alpha.size(), 1u);
    EXPECT_FALSE(q->atlas.pages_alpha[0].is_dirty);
    fill_page0(q->atlas);

    auto failures = std::make_unique<orvel_test::Image_Failures>(1 << 30);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(frame(win, [&](Renderer& rr) {
        draw(rr, lines);
        draw(rr, page_one);
    }));
    std::string err = testing::internal::GetCapturedStderr();
    failures.reset();
    ASSERT_EQ(q->atlas.pages_alpha.size(), 2u);
    EXPECT_TRUE(q->atlas.pages_alpha[1].is_dirty) << "page 1 never went up: it must stay dirty";
    ASSERT_EQ(q->alpha_pages.size(), 1u);
    EXPECT_EQ(q->alpha_pages[0].image, VK_NULL_HANDLE);
    const std::string line = "orvel: CreateImage (quor alpha page): ERROR_OUT_OF_DEVICE_MEMORY\n";
    ASSERT_GE(err.size(), 2 * line.size()) << err;
    for (size_t at = 0; at < err.size(); at += line.size()) EXPECT_EQ(err.substr(at, line.size()), line);
    size_t on_page_one = 0;
    for (const auto& [key, slot] : q->glyph_cache) on_page_one += !slot.is_color && slot.page_index == 1;
    EXPECT_GE(on_page_one, 20u);

    {
        // Every upload waits for the fragment shaders of the frames before it.
        orvel_test::Upload_Barriers barriers;
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(frame(win, [&](Renderer& rr) {
                draw(rr, lines);
                draw(rr, page_one);
                draw_text(rr, "Next", 0, 600, 480, kWhite, 16 + static_cast<float>(i));
            }));
        }
        barriers.expect_after_fragment_shaders();
    }
    EXPECT_TRUE(q->alpha_pages[0].uploaded);
    EXPECT_FALSE(q->atlas.pages_alpha[1].is_dirty);
    screenshot(win, "quor-faces");
    // The GPU's part is done: the hang guard gives way to CTest's own time limit.
    alarm(0);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    const std::string shot = std::string(ORVEL_SHOT_DIR) + "/quor-faces.png";
    const std::string dir = orvel_test::scratch_dir("quor-ocr");
    lines.insert(lines.end(), page_one.begin(), page_one.end());
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        int top = static_cast<int>(l.baseline - l.size * 0.85f - 3), height = static_cast<int>(l.size * 1.1f + 6);
        EXPECT_EQ(orvel_test::ocr_line(shot, 700, top, height, dir + "/line" + std::to_string(i)), l.text)
            << "line " << i << " at " << l.size << " px";
    }
}

// The colour of the pixel at the middle of a drawn colour glyph, within 4 of what the font has there.
void expect_colour_at_centre(const Image& img, const Rect& glyph, std::array<int, 3> want, const char* what) {
    const uint8_t* p = img.at(static_cast<int>(glyph.x + glyph.w / 2), static_cast<int>(glyph.y + glyph.h / 2));
    for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], want[static_cast<size_t>(c)], 4) << what << " channel " << c;
}

// 32-px emoji in their own colours (the text colour does not tint them), on colour page 0 of the
// image cache (the heart with its emoji variation selector: alone it is a text character, which
// Inter has); a glyph added to the registered page later shows too. Once the image cache has
// evicted the page, the next frame stores it again from the atlas and draws it, printing nothing.
TEST_F(Quor_Text_Window, ColourEmojiAlsoAfterTheirPageWasEvicted) {
    open({320, 140});
    const Color grey{0.5f, 0.5f, 0.5f, 1};
    auto emoji = [&](Renderer& rr) {
        draw_text(rr, "\u2764\uFE0F", 0, 20, 60, grey, 32);
        draw_text(rr, "\U0001F600", 0, 120, 60, grey, 32);
    };
    const std::string key = text_quor_color_key(0);
    EXPECT_EQ(key, "orvel://quor-color-atlas/0");
    auto check = [&](const std::string& name, size_t glyphs) {
        std::vector<Rect> quads = drawn(KIND_IMAGE);
        ASSERT_EQ(quads.size(), glyphs) << name;
        Image img = screenshot(win, name);
        expect_colour_at_centre(img, quads[0], {221, 46, 68}, "U+2764");
        expect_colour_at_centre(img, quads[1], {255, 204, 77}, "U+1F600");
        if (glyphs > 2) expect_colour_at_centre(img, quads[2], {221, 46, 68}, "U+2764 at 48 px");
    };
    for (int i = 0; i < 2; i++) ASSERT_TRUE(frame(win, emoji));
    ASSERT_EQ(q->atlas.pages_color.size(), 1u);
    ASSERT_EQ(q->color_atlas_registered, std::vector<bool>{true});
    EXPECT_EQ(r.images.entries.count(key), 1u);
    EXPECT_FALSE(q->atlas.pages_color[0].is_dirty);
    check("quor-emoji", 2);

    // A new glyph on the registered page: the page goes up again at the frame's end.
    auto more = [&](Renderer& rr) {
        emoji(rr);
        draw_text(rr, "\u2764\uFE0F", 0, 220, 100, grey, 48);
    };
    ASSERT_TRUE(frame(win, more));
    EXPECT_FALSE(q->atlas.pages_color[0].is_dirty);
    check("quor-emoji-more", 3);

    const std::vector<uint8_t> px(2 * 2 * 4, 255);
    for (size_t i = 0; i < IMAGE_CACHE_CAPACITY; i++)
        ASSERT_TRUE(image_load_pixels(r, "orvel://fill/" + std::to_string(i), 2, 2, px));
    ASSERT_EQ(r.images.entries.count(key), 0u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; i++) ASSERT_TRUE(frame(win, more));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.images.entries.count(key), 1u);
    check("quor-emoji-again", 3);
}

}  // namespace
