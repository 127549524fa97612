// The text engine back end without a GPU: the text state started as at start-up, a target standing
// in for the window being drawn. Glyphs on coverage page 0 become quads of the batch; pages that need
// the device (further coverage pages, colour pages) are the window tests' business.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "draw.h"
#include "quor/layout.h"
#include "renderer.h"
#include "text.h"
#include "text_quor.h"

using namespace orvel;

namespace {

struct Quad {
    float x0, y0, x1, y1;
};

class Quor_Api : public ::testing::Test {
  protected:
    Renderer r;
    Window_Target target;
    Text_Quor* q = nullptr;

    void SetUp() override {
        ASSERT_TRUE(text_load_fonts(r.text, 4096));
        ASSERT_TRUE(text_start_engine(r.text));
        text_load_emoji(r.text);
        q = r.text.quor_state;
        ASSERT_NE(q, nullptr);
        target.scale = 1;
        target.fb_size = {800, 600};
        target.fb_size_px = {800, 600};
        r.cur = &target;
        batch_frame_reset(target);
    }
    void TearDown() override {
        r.cur = nullptr;
        text_destroy(r.text, r);
    }
    float w(std::string_view s, Font f = 0, float size = 16) { return measure_text(r, s, f, size).width; }
    // The glyph quads drawn since the last call.
    std::vector<Quad> quads() {
        std::vector<Quad> out;
        const std::vector<Vertex>& v = target.batch.vertices;
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            if (v[i].kind != KIND_GLYPH) continue;
            out.push_back({v[i].pos[0], v[i].pos[1], v[i + 2].pos[0], v[i + 2].pos[1]});
        }
        batch_frame_reset(target);
        return out;
    }
    // The advance the shaper gives the text's glyphs in one font, in pixels at `px`.
    float shaped_width(std::string_view s, Font f, float px) {
        const quor::Font* fonts[] = {q->fonts[static_cast<size_t>(f)].get()};
        quor::Layout_Params p;
        p.fonts = fonts;
        p.size = px;
        quor::Layout_Result res = quor::layout_paragraph(s, p, q->cache);
        float sum = 0;
        for (const quor::Line& l : res.lines) sum += l.width;
        return sum;
    }
};

TEST_F(Quor_Api, StartUpLoadsTheFourFacesAndTheEmojiFontBehindEach) {
    EXPECT_EQ(q->fonts.size(), 5u);
    EXPECT_EQ(r.text.default_emoji_font, FONT_EMOJI);
    EXPECT_EQ(q->fallback_chain, std::vector<int32_t>{FONT_EMOJI});
    // Loaded once: a second call adds nothing.
    text_load_emoji(r.text);
    EXPECT_EQ(q->fonts.size(), 5u);
    struct Case {
        Font handle;
        Font first;
    };
    // Out of range stands for font 0 in the stack; the emoji font may meet itself.
    const Case cases[] = {{0, 0}, {3, 3}, {4, 4}, {9, 0}, {-1, 0}, {5, 0}};
    for (const Case& c : cases) {
        std::span<const quor::Font* const> stack = text_quor_stack(*q, c.handle);
        ASSERT_EQ(stack.size(), 2u) << c.handle;
        EXPECT_EQ(stack[0], q->fonts[static_cast<size_t>(c.first)].get()) << c.handle;
        EXPECT_EQ(stack[1], q->fonts[FONT_EMOJI].get()) << c.handle;
    }
    font_add_fallback_quor(*q, 5);  // no such font
    font_add_fallback_quor(*q, -1);
    EXPECT_EQ(q->fallback_chain.size(), 1u);
    // The emoji font backs bold as well: the same glyph, advance and all.
    EXPECT_NEAR(w("😀", FONT_BOLD), w("😀"), 1e-3);
    EXPECT_GT(w("😀"), 0);
}

// Handles out of range and sizes that give no usable pixel size draw nothing and measure zero.
TEST_F(Quor_Api, InvalidHandlesAndSizesDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Font font;
        float size;
        bool measures;  // a size too large to cache glyphs at is still measured
    };
    const Case cases[] = {
        {"handle 9 of five fonts", 9, 16, false},
        {"negative handle", -1, 16, false},
        {"size 0", 0, 0, false},
        {"negative size", 0, -4, false},
        {"NaN", 0, nan, false},
        {"infinite", 0, inf, false},
        {"past a million pixels", 0, 2e6f, true},
    };
    for (const Case& c : cases) {
        draw_text(r, "Install", c.font, 10, 50, {1, 1, 1, 1}, c.size);
        EXPECT_TRUE(quads().empty()) << c.what;
        EXPECT_EQ(measure_text(r, "Install", c.font, c.size).width > 0, c.measures) << c.what;
        if (c.font != 0) {
            EXPECT_EQ(text_ascent(r, c.font, c.size), 0) << c.what;
            EXPECT_EQ(text_line_advances(r, "ab", c.font, c.size), (std::vector<float>{0, 0, 0})) << c.what;
        }
    }
    EXPECT_TRUE(q->glyph_cache.empty());
}

// One cache entry per glyph, quarter-pixel size and phase; a glyph that cannot be rasterized is
// not cached.
TEST_F(Quor_Api, GlyphCacheKeysByQuarterPixelSizeAndPhase) {
    struct Case {
        const char* what;
        std::vector<float> xs;
        size_t entries;
    };
    const std::vector<Case> cases = {
        {"10.0 and 10.3: phases 0 and 1", {10.0f, 10.3f}, 2},
        {"10.3 and 11.3: one phase", {10.3f, 11.3f}, 1},
        {"four quarters", {20.0f, 20.25f, 20.5f, 20.75f}, 4},
        {"just below a whole pixel: phase 3", {30.75f, 30.99f}, 1},
    };
    for (const Case& c : cases) {
        q->glyph_cache.clear();
        for (float x : c.xs) draw_text(r, "H", 0, x, 40, {1, 1, 1, 1}, 16);
        EXPECT_EQ(q->glyph_cache.size(), c.entries) << c.what;
        EXPECT_EQ(quads().size(), c.xs.size()) << c.what;
    }
    struct Size_Case {
        std::vector<float> px;
        size_t entries;
    };
    const std::vector<Size_Case> sizes = {{{13.1f, 13.2f}, 1}, {{13.2f, 13.3f}, 2}, {{13.0f, 13.24f, 13.26f}, 2}};
    const quor::Font* regular = q->fonts[0].get();
    for (const Size_Case& c : sizes) {
        q->glyph_cache.clear();
        for (float px : c.px) EXPECT_TRUE(text_quor_get_slot(*q, regular, 43, px, 0)) << px;
        EXPECT_EQ(q->glyph_cache.size(), c.entries) << c.px.front();
    }
    q->glyph_cache.clear();
    EXPECT_FALSE(text_quor_get_slot(*q, regular, 60000, 16, 0));  // past the glyph count
    EXPECT_TRUE(q->glyph_cache.empty());
}

// Size 14 with Inter (2048 units per em, ascent 1984, descent −494, no line gap) at scales 1 and 2.
TEST_F(Quor_Api, SizesAreAscentToDescentHeights) {
    const quor::Font& inter = *q->fonts[0];
    ASSERT_EQ(inter.units_per_em, 2048);
    ASSERT_EQ(inter.ascent, 1984);
    ASSERT_EQ(inter.descent, -494);
    EXPECT_NEAR(text_quor_pixel_size(inter, 14, 1), 14.0 * 2048 / 2478, 1e-4);
    EXPECT_NEAR(text_quor_pixel_size(inter, 14, 2), 28.0 * 2048 / 2478, 1e-4);
    EXPECT_NEAR(text_ascent(r, 0, 14), 14.0 * 1984 / 2478, 1e-4);
    EXPECT_EQ(measure_text(r, "x", 0, 14).height, 14);
    const float at1 = w("Install Tolvane", 0, 14);
    EXPECT_NEAR(at1, shaped_width("Install Tolvane", 0, 14.0f * 2048 / 2478), 1e-3);
    target.scale = 2;
    EXPECT_NEAR(text_ascent(r, 0, 14), 14.0 * 1984 / 2478, 1e-4);
    EXPECT_EQ(measure_text(r, "x", 0, 14).height, 14);
    EXPECT_NEAR(w("Install Tolvane", 0, 14), at1, 0.05);  // device pixels, given back in logical ones
}

// Two words across a line break: measured as the wider word and one line, drawn on one baseline
// with the pen going on.
TEST_F(Quor_Api, ALineBreakIsMeasuredAsLinesButDrawnOnOneBaseline) {
    Text_Size size = measure_text(r, "hello\nhi", 0, 16);
    EXPECT_NEAR(size.width, w("hello"), 1e-3);
    EXPECT_EQ(size.height, 16);
    EXPECT_NEAR(measure_text(r, "hi\nhello", 0, 16).width, w("hello"), 1e-3);
    draw_text(r, "hello\nhi", 0, 10, 40, {1, 1, 1, 1}, 16);
    std::vector<Quad> qs = quads();
    ASSERT_EQ(qs.size(), 7u);
    for (const Quad& g : qs) EXPECT_NEAR(g.y1, 40, 1.01) << "bottoms of letters without descenders";
    EXPECT_GT(qs[5].x0, qs[4].x1 - 1) << "the second word follows the first";
}

// Colour glyphs advance 1.15 times their shaped advance in drawing, measuring and carets.
TEST_F(Quor_Api, ColourGlyphsAdvanceOnePointOneFiveTimes) {
    const float px = text_quor_pixel_size(*q->fonts[0], 16, 1);
    const float emoji = shaped_width("😀", FONT_EMOJI, px);
    ASSERT_GT(emoji, 0);
    EXPECT_NEAR(w("😀"), 1.15f * emoji, 1e-3);
    EXPECT_NEAR(w("a😀b"), w("a") + 1.15f * emoji + w("b"), 1e-3);
    std::vector<float> c = text_line_advances(r, "a😀b", 0, 16);
    ASSERT_EQ(c.size(), 7u);
    EXPECT_NEAR(c[1], w("a"), 1e-3);
    for (int i = 2; i <= 4; i++) EXPECT_EQ(c[i], c[1]) << "inside the emoji";
    EXPECT_NEAR(c[5], w("a") + 1.15f * emoji, 1e-3);
    EXPECT_NEAR(c[6], w("a😀b"), 1e-3);
    // Drawn: b's quad starts after the widened advance (the emoji itself needs the image cache).
    draw_text(r, "a😀b", 0, 0, 40, {1, 1, 1, 1}, 16);
    std::vector<Quad> qs = quads();
    ASSERT_EQ(qs.size(), 2u);
    draw_text(r, "b", 0, 0, 40, {1, 1, 1, 1}, 16);
    std::vector<Quad> b = quads();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(qs[1].x0 - b[0].x0, c[5], 1.0);
}

TEST_F(Quor_Api, CaretsBeforeEveryByte) {
    struct Case {
        const char* text;
        std::vector<std::string> before;  // the text before each byte, measured on its own
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {"ab", {"", "a", "ab"}},
        {"aéb", {"", "a", "a", "aé", "aéb"}},
        {"a\tb", {"", "a", "a    ", "a    b"}},
    };
    for (const Case& c : cases) {
        std::vector<float> got = text_line_advances(r, c.text, 0, 16);
        ASSERT_EQ(got.size(), c.before.size()) << c.text;
        for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], w(c.before[i]), 1e-3) << c.text << " " << i;
    }
}

// A page measured, given carets and drawn, then again: each text is laid out once, by its content
// (a buffer rewritten in place is a new text), its font, size and scale, and the kept layout gives
// what laying it out afresh gives.
TEST_F(Quor_Api, LaidOutTextsAreKeptAcrossFramesByContentFontAndSize) {
    const std::vector<std::string> page = {"Install Tolvane OS", "Encrypt the disk", "a😀b", "שלום (Beta)", ""};
    struct Seen {
        float width;
        std::vector<float> carets;
        std::vector<Quad> quads;
    };
    auto frame = [&] {
        std::vector<Seen> out;
        for (const std::string& t : page) {
            Seen seen{w(t), text_line_advances(r, t, 0, 16), {}};
            draw_text(r, t, 0, 10, 40, {1, 1, 1, 1}, 16);
            seen.quads = quads();
            out.push_back(std::move(seen));
        }
        return out;
    };
    const uint64_t before = q->layouts.misses;
    const std::vector<Seen> first = frame();
    EXPECT_EQ(q->layouts.misses - before, page.size());
    const std::vector<Seen> second = frame();
    EXPECT_EQ(q->layouts.misses - before, page.size()) << "the second frame lays out nothing";
    text_quor_layout_clear(q->layouts);
    const std::vector<Seen> fresh = frame();
    for (size_t i = 0; i < page.size(); i++) {
        SCOPED_TRACE(page[i]);
        for (const std::vector<Seen>* got : {&second, &fresh}) {
            EXPECT_EQ((*got)[i].width, first[i].width);
            EXPECT_EQ((*got)[i].carets, first[i].carets);
            ASSERT_EQ((*got)[i].quads.size(), first[i].quads.size());
            for (size_t k = 0; k < first[i].quads.size(); k++) EXPECT_EQ((*got)[i].quads[k].x0, first[i].quads[k].x0);
        }
    }

    // What else makes a text new.
    char buf[] = "Install";
    const float install = w(buf);
    buf[1] = 'l';  // "Illstall", same address and length
    EXPECT_NE(w(buf), install);
    uint64_t misses = q->layouts.misses;
    w("Install", FONT_BOLD);
    w("Install", 0, 20);
    target.scale = 2;
    w("Install");
    target.scale = 1;
    EXPECT_EQ(q->layouts.misses - misses, 3u);
    // A new fallback font changes every stack: nothing laid out before is used again.
    misses = q->layouts.misses;
    font_add_fallback_quor(*q, FONT_BOLD);
    EXPECT_TRUE(q->layouts.lru.empty());
    w("Install");
    EXPECT_EQ(q->layouts.misses - misses, 1u);
}

// The kept layouts stay within their entry count and bytes, the least recently used going first; a
// text too big to keep is still measured, without pushing out what is kept.
TEST_F(Quor_Api, KeptLayoutsAreBoundedAndEvictedLeastRecentlyUsedFirst) {
    text_quor_layout_clear(q->layouts);
    const size_t n = QUOR_LAYOUT_CACHE_ENTRIES + 100;
    for (size_t i = 0; i < n; i++) {
        w("text " + std::to_string(i));
        if (i % 2 == 0) w("text 0");  // kept in use
    }
    const Quor_Layout_Cache& c = q->layouts;
    EXPECT_EQ(c.lru.size(), QUOR_LAYOUT_CACHE_ENTRIES);
    EXPECT_EQ(c.index.size(), c.lru.size());
    uint64_t misses = c.misses;
    w("text 0");
    w("text " + std::to_string(n - 1));
    EXPECT_EQ(c.misses, misses) << "the one in use and the newest are kept";
    w("text 1");
    EXPECT_EQ(c.misses, misses + 1) << "one of the oldest was evicted";

    std::string big;
    for (int i = 0; i < 40000; i++) big += "word ";
    const float word = w("word ");
    const size_t kept = c.lru.size(), bytes = c.bytes;
    EXPECT_NEAR(w(big) / word, 40000, 40);
    EXPECT_EQ(c.lru.size(), kept);
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_LE(c.bytes, QUOR_LAYOUT_CACHE_BYTES);
    misses = c.misses;
    w("text 0");
    EXPECT_EQ(c.misses, misses);
    EXPECT_EQ(c.unkept.glyphs.capacity(), 0u) << "the big text's glyphs were given back";
}

// A combining accent on a letter that has no precomposed form sits where the font's own é has it:
// above the letter (the font's offsets are y-up, the pen's y grows downwards).
TEST_F(Quor_Api, MarksArePlacedAboveTheirBase) {
    draw_text(r, "X\u0301", 0, 10, 40, {1, 1, 1, 1}, 32);
    std::vector<Quad> decomposed = quads();
    draw_text(r, "\u00c9", 0, 10, 40, {1, 1, 1, 1}, 32);
    std::vector<Quad> precomposed = quads();
    ASSERT_EQ(decomposed.size(), 2u);
    ASSERT_EQ(precomposed.size(), 1u);
    EXPECT_LT(decomposed[1].y1, decomposed[0].y0 + 2) << "the accent ends above the X";
    EXPECT_NEAR(decomposed[1].y0, precomposed[0].y0, 2);
}

// Start-up with one face unreadable: the text engine does not start (two lines) and the fallback
// serves all text; the emoji font then backs only the fallback's regular face. An unreadable emoji
// font only leaves the emoji out.
std::span<const uint8_t> g_broken_data[5];
std::span<const uint8_t> broken_font(int32_t f) {
    return g_broken_data[f].data() ? g_broken_data[f] : builtin_font_data(f);
}

TEST(Quor_Startup, AFaceThatFailsLeavesTheFallbackServing) {
    const uint8_t garbage[64] = {0, 1, 0, 0};
    for (Font broken : {FONT_REGULAR, FONT_BOLD, FONT_ITALIC, FONT_BOLD_ITALIC, FONT_EMOJI}) {
        SCOPED_TRACE("broken font " + std::to_string(broken));
        for (auto& d : g_broken_data) d = {};
        g_broken_data[broken] = garbage;
        Renderer r;
        Window_Target target;
        target.scale = 1;
        r.cur = &target;
        ASSERT_TRUE(text_load_fonts(r.text, 4096));
        testing::internal::CaptureStderr();
        bool started = text_start_engine(r.text, broken_font);
        text_load_emoji(r.text, broken_font);
        std::string err = testing::internal::GetCapturedStderr();
        const bool emoji_broken = broken == FONT_EMOJI;
        EXPECT_EQ(started, emoji_broken);
        EXPECT_EQ(r.text.quor_state != nullptr, emoji_broken);
        EXPECT_EQ(err, emoji_broken ? ""
                                    : "orvel: quor font load failed; falling back to fontstash\n"
                                      "orvel: quor init failed; falling back to fontstash\n");
        if (emoji_broken) {
            EXPECT_EQ(r.text.default_emoji_font, -1);
            EXPECT_TRUE(r.text.quor_state->fallback_chain.empty());
            EXPECT_GT(measure_text(r, "Install", 0, 16).width, 0);
        } else {
            // The fallback: the emoji backs the regular face, so bold shows its missing-glyph box.
            EXPECT_EQ(r.text.default_emoji_font, FONT_EMOJI);
            EXPECT_NE(measure_text(r, "😀", FONT_BOLD, 16).width, measure_text(r, "😀", 0, 16).width);
        }
        r.cur = nullptr;
        text_destroy(r.text, r);
    }
}

// Start-up itself failing (here: no fallback atlas to take the page size from) falls back as a
// face that fails does, with its line, instead of working on a state that was never made.
TEST(Quor_Startup, AStateThatCannotBeMadeLeavesTheFallbackServing) {
    Renderer r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(text_start_engine(r.text));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvel: quor init failed; falling back to fontstash\n");
    EXPECT_EQ(r.text.quor_state, nullptr);
    EXPECT_EQ(text_init_quor(0, 1024), nullptr);
    EXPECT_EQ(text_init_quor(1024, 70000), nullptr);
    Text_Quor* q = text_init_quor(1024, 1024);
    ASSERT_NE(q, nullptr);
    text_quor_free(q);
    text_destroy(r.text, r);
}

}  // namespace
