// The fallback glyph atlas against stb_truetype itself, and the text API's tables (no GPU: the text
// state is loaded as at start-up and a target stands in for the window being drawn).
#include <gtest/gtest.h>
#include <stb_truetype.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "renderer.h"
#include "text.h"

using namespace orvel;

namespace {

// ---- the layer against stb_truetype ----

struct Stb_Font {
    stbtt_fontinfo info{};
    // stbtt_InitFont keeps a pointer to the font bytes and copies nothing, so the data behind the
    // span must outlive this object.
    explicit Stb_Font(Font f) {
        std::span<const uint8_t> d = builtin_font_data(f);
        EXPECT_TRUE(stbtt_InitFont(&info, d.data(), stbtt_GetFontOffsetForIndex(d.data(), 0)));
    }
    // Cuts the size to tenths before scaling, so 13.37 is measured as 13.3. The atlas is expected
    // to cut the same way, otherwise neither advances nor bitmaps would agree.
    float scale(float size) { return stbtt_ScaleForPixelHeight(&info, std::trunc(size * 10) / 10); }
    // Adds up unrounded advances, with the kerning of each pair added before its second glyph.
    // `prev` is -1 until there is a glyph to pair with.
    float advance(const char32_t* s, float size) {
        float x = 0;
        int prev = -1;
        for (; *s; s++) {
            int g = stbtt_FindGlyphIndex(&info, static_cast<int>(*s));
            if (prev >= 0) x += static_cast<float>(stbtt_GetGlyphKernAdvance(&info, prev, g)) * scale(size);
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&info, g, &adv, &lsb);
            x += static_cast<float>(adv) * scale(size);
            prev = g;
        }
        return x;
    }
};

// Every glyph of `text` that the atlas holds is stb_truetype's own bitmap, byte for byte, with the
// bitmap's offsets.
void expect_bitmaps_match(Font_Atlas& a, Stb_Font& stb, std::string_view text, float size, const char* what) {
    // Font index 0 is fixed here, so the face that `stb` wraps must be the first one added to the
    // atlas.
    atlas_set_state(a, 0, size);
    Atlas_Iter it = atlas_iter_init(a, 0, 0, text, true);
    Atlas_Quad q;
    while (atlas_iter_next(a, it, q)) {
        int g = stbtt_FindGlyphIndex(&stb.info, static_cast<int>(it.codepoint));
        float sc = stb.scale(size);
        int w = 0, h = 0, xo = 0, yo = 0;
        unsigned char* bm = stbtt_GetGlyphBitmap(&stb.info, sc, sc, g, &w, &h, &xo, &yo);
        // Characters such as the space have no bitmap. They must come back as invisible quads, and
        // there is no size or pixel row to compare for them.
        if (w == 0 || h == 0) {
            EXPECT_FALSE(q.visible) << what;
            stbtt_FreeBitmap(bm, nullptr);
            continue;
        }
        ASSERT_TRUE(q.visible) << what << " U+" << std::hex << it.codepoint;
        EXPECT_EQ(static_cast<int>(q.s1 - q.s0), w);
        EXPECT_EQ(static_cast<int>(q.t1 - q.t0), h);
        // The pen is rounded to a whole pixel before the bitmap's offset is added: a pen at 10.6
        // with an offset of 1 puts the left edge at 12. The iterator started at y 0, so the top
        // edge below is the offset alone.
        EXPECT_EQ(q.x0, std::floor(it.x + 0.5f) + static_cast<float>(xo));
        EXPECT_EQ(q.y0, static_cast<float>(yo));
        int diff = 0;
        for (int y = 0; y < h; y++) {
            // s0 and t0 are pixel positions in the atlas, whose rows are a.width bytes apart. Both
            // the base pointer and the width are read afresh for each row, after the iterator has
            // moved on, because fetching a glyph can grow the atlas.
            const uint8_t* row =
                &a.pixels[static_cast<size_t>(q.t0 + static_cast<float>(y)) * a.width + static_cast<size_t>(q.s0)];
            // Counts differing rows and not bytes, so a failure shows how much of the glyph is
            // wrong.
            diff += std::memcmp(row, bm + static_cast<size_t>(y) * w, static_cast<size_t>(w)) != 0;
        }
        EXPECT_EQ(diff, 0) << what << ": U+" << std::hex << it.codepoint << " at size " << size << " differs in "
                           << std::dec << diff << " rows";
        stbtt_FreeBitmap(bm, nullptr);
    }
}

const char kSample[] = "Install Tolvane OS: choose a disk, 0123456789 ÄÖÜäöüß é";
// The same sentence as kSample, as code points for Stb_Font::advance. The two must be changed
// together, or the advance comparison measures different texts.
const char32_t kSample32[] = U"Install Tolvane OS: choose a disk, 0123456789 ÄÖÜäöüß é";

TEST(Glyph_Atlas, AdvancesMetricsAndBitmapsAreStbTruetypes) {
    for (Font f : {FONT_REGULAR, FONT_BOLD, FONT_ITALIC, FONT_BOLD_ITALIC}) {
        Font_Atlas a;
        ASSERT_TRUE(atlas_init(a, 1024, 1024, 1024));
        std::span<const uint8_t> d = builtin_font_data(f);
        ASSERT_EQ(atlas_add_font(a, "face", d.data(), d.size()), 0);
        Stb_Font stb(f);
        for (float size : {11.0f, 13.37f, 18.0f, 36.0f}) {
            atlas_set_state(a, 0, size);
            EXPECT_NEAR(atlas_text_advance(a, kSample), stb.advance(kSample32, size), 1e-3) << f << " " << size;
            expect_bitmaps_match(a, stb, kSample, size, "first draw");
        }
        // Inter 4.1's measured metrics: ascender 0.8006 of the ascent-to-descent height, line height 1.
        atlas_set_state(a, 0, 12);
        // Metrics are fractions of the size and not pixels: at size 12 the ascender is still
        // 0.8006, not 9.6.
        EXPECT_NEAR(atlas_metrics(a).ascender, 0.8006, 1e-4) << f;
        EXPECT_NEAR(atlas_metrics(a).line_height, 1.0, 1e-6) << f;
    }
    // stb_truetype reads no kerning from Inter 4.1 (it sits in GPOS extension lookups).
    Stb_Font stb(FONT_REGULAR);
    int a = stbtt_FindGlyphIndex(&stb.info, 'A'), v = stbtt_FindGlyphIndex(&stb.info, 'V');
    EXPECT_EQ(stbtt_GetGlyphKernAdvance(&stb.info, a, v), 0);
}

// A small atlas grows, keeping every glyph where it was; at its limit further glyphs are blanks and
// nothing placed earlier is touched.
TEST(Glyph_Atlas, GrowthKeepsGlyphsAndStopsAtTheLimit) {
    Font_Atlas a;
    ASSERT_TRUE(atlas_init(a, 64, 64, 512));
    std::vector<std::pair<int, int>> resizes;
    // The callback casts this pointer back to the vector's exact type, so the two must match, and
    // the vector must live as long as the atlas may resize.
    a.user = &resizes;
    a.on_resize = [](void* u, int w, int h) { static_cast<std::vector<std::pair<int, int>>*>(u)->push_back({w, h}); };
    std::span<const uint8_t> d = builtin_font_data(FONT_REGULAR);
    ASSERT_EQ(atlas_add_font(a, "inter", d.data(), d.size()), 0);
    Stb_Font stb(FONT_REGULAR);
    const char* kAscii = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each glyph is compared right after it is placed, so the reads here are spread over several
    // growth steps.
    for (float size : {11.0f, 16.0f, 24.0f, 32.0f}) expect_bitmaps_match(a, stb, kAscii, size, "while growing");
    // One side doubles at a time, the width first when both are equal: 64x64, 128x64, 128x128,
    // 256x128, 256x256. That stays below the limit of 512, so nothing had to be left out.
    EXPECT_EQ(resizes, (std::vector<std::pair<int, int>>{{128, 64}, {128, 128}, {256, 128}, {256, 256}}));
    EXPECT_EQ(a.width, 256);
    // The same glyphs and sizes again, now that the atlas has its final size. A glyph lost or
    // shifted while the pixels were carried over would differ from stb_truetype's bitmap.
    for (float size : {11.0f, 16.0f, 24.0f, 32.0f}) expect_bitmaps_match(a, stb, kAscii, size, "after growing");

    Font_Atlas small;
    // The starting size is also the limit, so this atlas can fill up but cannot grow.
    ASSERT_TRUE(atlas_init(small, 64, 64, 64));
    ASSERT_EQ(atlas_add_font(small, "inter", d.data(), d.size()), 0);
    // Places A and B while there is still room. The same call after the atlas is full shows that
    // their pixels were left alone.
    expect_bitmaps_match(small, stb, "AB", 20, "before full");
    atlas_set_state(small, 0, 40);
    Atlas_Iter it = atlas_iter_init(small, 0, 0, kAscii, true);
    Atlas_Quad q;
    // kAscii has no spaces, so an invisible quad here means a glyph that found no room. The
    // iterator still has to return it, or the count would stay at zero.
    int blanks = 0;
    while (atlas_iter_next(small, it, q)) blanks += !q.visible;
    EXPECT_GT(small.full, 0u);
    EXPECT_GT(blanks, 0);
    EXPECT_EQ(small.width, 64);
    expect_bitmaps_match(small, stb, "AB", 20, "after full");
}

// ---- the text API ----

class Text_Api : public ::testing::Test {
  protected:
    Renderer r;
    Window_Target target;

    void SetUp() override {
        ASSERT_TRUE(text_load_fonts(r.text, 4096));
        text_load_emoji(r.text);
        // One unit is one device pixel unless a test changes the scale.
        target.scale = 1;
        r.cur = &target;
    }
    // `target` is declared after `r` and so is destroyed before it. Clearing the pointer keeps `r`
    // from holding the address of a dead target.
    void TearDown() override { r.cur = nullptr; }
    float w(std::string_view s, Font f = 0, float size = 16) { return measure_text(r, s, f, size).width; }
    // Copies each line into a string, so the results compare by content and do not depend on how
    // long the returned views stay valid.
    std::vector<std::string> wrap(std::string_view s, float max_width, float size = 16) {
        std::vector<std::string> out;
        for (std::string_view l : wrap_text(r, s, 0, max_width, size)) out.emplace_back(l);
        return out;
    }
};

TEST_F(Text_Api, SplitLinesAndExpandTabs) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // A break ends the line before it and opens none at the end of the text, so "\n\n" is two
    // empty lines and not three. "\r\n\r\n" is two breaks, with one empty line between "c" and
    // "d".
    const std::vector<Case> cases = {
        {"", {""}},         {"a", {"a"}},           {"a\n", {"a"}},
        {"\n\n", {"", ""}}, {"a\r\nb", {"a", "b"}}, {"a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (std::string_view l : split_lines(c.text)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines) << c.text;
    }
    // Holds the expanded text when there is a tab, so it must outlive the view that expand_tabs
    // returns.
    std::string storage;
    std::string_view plain = "no tabs";
    EXPECT_EQ(expand_tabs(plain, storage).data(), plain.data());  // no copy without a tab
    // A tab is four spaces wherever it stands, with no alignment to a column: the one after "a"
    // adds four, not three.
    EXPECT_EQ(expand_tabs("a\tb\t", storage), "a    b    ");
}

TEST_F(Text_Api, MeasuringAscentAndCarets) {
    // Sizes are ascent-to-descent heights: Inter's line height is 1, its ascender 0.8006.
    EXPECT_NEAR(measure_text(r, "x", 0, 20).height, 20, 1e-4);
    EXPECT_NEAR(text_ascent(r, 0, 20), 20 * 0.8006, 1e-3);
    // The size is cut to tenths of a device pixel.
    EXPECT_NEAR(text_ascent(r, 0, 20.07f), 20.0 * 0.8006, 1e-3);
    target.scale = 2;
    // At scale 2 the size is 40.14 device pixels, cut to 40.1 and then halved again, so the ascent
    // is that of size 20.05.
    EXPECT_NEAR(text_ascent(r, 0, 20.07f), 40.1 * 0.8006 / 2, 1e-3);
    EXPECT_NEAR(
        w("Install"),
        [&] {
            target.scale = 1;
            return w("Install");
        }(),
        1e-3);

    // A tab is four spaces: three bytes, four carets.
    std::vector<float> c = text_line_advances(r, "a\tb", 0, 16);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], 0);
    EXPECT_NEAR(c[1], w("a"), 1e-4);
    EXPECT_NEAR(c[2], w("a") + 4 * w(" "), 1e-3);
    EXPECT_NEAR(c[3], w("a    b"), 1e-3);
    // Bytes inside a character take the caret of its start.
    c = text_line_advances(r, "aéb", 0, 16);
    // é takes two bytes in UTF-8: index 1 is its start, 2 its middle and 3 its end, which is where
    // "b" starts.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[2], c[1]);
    EXPECT_NEAR(c[3], w("aé"), 1e-3);
    EXPECT_EQ(text_line_advances(r, "", 0, 16), std::vector<float>{0});

    // The emoji font backs the regular face only, and its base glyphs have no outlines: a blank
    // advance of its own there, the bold face's missing-glyph box in bold.
    Stb_Font emoji(FONT_EMOJI), bold(FONT_BOLD);
    EXPECT_NEAR(w("😀"), emoji.advance(U"😀", 16), 1e-3);
    // U+10FFFF is a noncharacter, so looking it up gives glyph 0, the missing-glyph box, and
    // advance() returns the width of that box.
    EXPECT_NEAR(w("😀", FONT_BOLD), bold.advance(U"\U0010FFFF", 16), 1e-3);
}

TEST_F(Text_Api, StyledWidthMeasuresEachStyledRun) {
    const std::string t = "abcdef";
    struct Case {
        const char* what;
        std::vector<Text_Style> styles;
        float want;
    };
    // The range is half open, so 2 to 4 in "abcdef" covers "cd". A font or size of 0 means the
    // style sets none: the face then follows from weight and italic, and the size is the one
    // passed to styled_width.
    auto style = [](uint32_t s, uint32_t e, Text_Weight wt, bool italic, Font f = 0, float size = 0) {
        Text_Style st;
        st.start = s;
        st.end = e;
        st.weight = wt;
        st.italic = italic;
        st.font = f;
        st.size = size;
        return st;
    };
    // Each wanted width is the sum of runs measured separately, with the unstyled parts in the
    // regular face at 16.
    const std::vector<Case> cases = {
        {"no styles", {}, w("abcdef")},
        {"bold 2-4", {style(2, 4, Text_Weight::Bold, false)}, w("ab") + w("cd", FONT_BOLD) + w("ef")},
        {"bold italic 0-3", {style(0, 3, Text_Weight::Bold, true)}, w("abc", FONT_BOLD_ITALIC) + w("def")},
        {"italic 3-6 at 24", {style(3, 6, Text_Weight::Regular, true, 0, 24)}, w("abc") + w("def", FONT_ITALIC, 24)},
        {"own font wins",
         {style(1, 2, Text_Weight::Bold, false, FONT_ITALIC)},
         w("a") + w("b", FONT_ITALIC) + w("cdef")},
        {"first style in list order",
         {style(0, 6, Text_Weight::Bold, false), style(0, 6, Text_Weight::Regular, true)},
         w("abcdef", FONT_BOLD)},
    };
    for (const Case& c : cases) EXPECT_NEAR(styled_width(r, t, 0, 6, 0, 16, c.styles), c.want, 1e-3) << c.what;
    // Shows that the bold face really has other widths. If it did not, the bold cases above would
    // pass even with the styles ignored.
    EXPECT_GT(w("abcdef", FONT_BOLD), w("abcdef"));
    // An empty range and a reversed one both measure zero.
    EXPECT_EQ(styled_width(r, t, 4, 4, 0, 16, {}), 0);
    EXPECT_EQ(styled_width(r, t, 5, 2, 0, 16, {}), 0);
}

TEST_F(Text_Api, WrapText) {
    // The midpoint of these two widths, used as a limit below, fits "hello" with room to spare but
    // not "hello world", whatever the font's exact advances.
    const float hello = w("hello"), both = w("hello world");
    // Even when nothing fits, a line takes one whole character, so wrapping always moves forward.
    const float narrow = 0.5f;  // below any letter
    struct Case {
        const char* what;
        std::string text;
        float max_width;
        std::vector<std::string> lines;
    };
    // The 0.01 added to some limits absorbs rounding, so text that fits exactly still counts as
    // fitting: ten letters with room for four give 4, 4 and 2. In "aaa   bbb" two of the three
    // spaces fit and stay, and the break uses up the third. A width of 0 turns wrapping off.
    const std::vector<Case> cases = {
        {"two words, room for one", "hello world", (hello + both) / 2, {"hello", "world"}},
        {"room for both", "hello world", both + 1, {"hello world"}},
        {"one character a line", "abc", narrow, {"a", "b", "c"}},
        {"characters, not bytes", "äöü", narrow, {"ä", "ö", "ü"}},
        {"empty", "", 100, {""}},
        {"spaces only", "   ", 100, {""}},
        {"no width: split lines", "a b\nc", 0, {"a b", "c"}},
        {"a long word is cut where it fits", "aaaaaaaaaa", w("aaaa") + 0.01f, {"aaaa", "aaaa", "aa"}},
        {"leading spaces are skipped", "   hello", both, {"hello"}},
        {"one space goes at a break, more stay", "aaa   bbb", w("aaa  ") + 0.01f, {"aaa  ", "bbb"}},
        {"spaces inside a line stay", "a  b", both, {"a  b"}},
        {"a long word after a short one", "a bbbbbbbbbb", w("bbbb") + 0.01f, {"a", "bbbb", "bbbb", "bb"}},
        {"lines wrap on their own", "hello world\nhi", (hello + both) / 2, {"hello", "world", "hi"}},
        {"tabs as four spaces", "a\tb", both, {"a    b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(wrap(c.text, c.max_width), c.lines) << c.what;
}

// Two texts at one address within a frame (a reused buffer, a temporary's storage) keep their own
// lines; equal text elsewhere hits the cache.
TEST_F(Text_Api, WrapCacheIsKeyedByContent) {
    // Lines are cached only while the target is in a valid frame; without this the entry counts
    // below would all be zero.
    target.frame_valid = true;
    // Wide enough for one word of a pair but not for both, so a text such as "aaaa bbbb" breaks at
    // its space.
    const float width = (w("aaaa") + w("aaaa bbbb")) / 2;
    char buf[16];
    std::strcpy(buf, "aaaa bbbb");
    std::vector<std::string_view> first = wrap_text(r, buf, 0, width, 16);
    std::strcpy(buf, "cccc dddd");
    // Same address and same length as the first call. A key made of pointer and length would
    // return the "aaaa" lines here.
    std::vector<std::string_view> second = wrap_text(r, buf, 0, width, 16);
    EXPECT_EQ(second, (std::vector<std::string_view>{"cccc", "dddd"}));
    EXPECT_EQ(first, (std::vector<std::string_view>{"aaaa", "bbbb"}));  // still valid: the cache owns them
    for (int i = 0; i < 3; i++) {
        std::string temporary = "word" + std::to_string(i) + " next";
        EXPECT_EQ(wrap_text(r, temporary, 0, width, 16)[0], "word" + std::to_string(i));
    }
    // Two texts from the buffer and three temporaries.
    EXPECT_EQ(r.wrap_cache.size(), 5u);
    std::string elsewhere = "aaaa bbbb";
    std::vector<std::string_view> hit = wrap_text(r, elsewhere, 0, width, 16);
    EXPECT_EQ(hit, first);
    // The same address, and not just equal text, shows that the lines come from the stored entry
    // and do not point into `elsewhere`.
    EXPECT_EQ(hit[0].data(), first[0].data());
    EXPECT_EQ(r.wrap_cache.size(), 5u);
    // Width, size and font are part of the key.
    wrap_text(r, elsewhere, 0, width + 1, 16);
    wrap_text(r, elsewhere, 0, width, 17);
    wrap_text(r, elsewhere, FONT_BOLD, width, 16);
    // The three calls above each change one part of the key, so each adds an entry: 5 + 3.
    EXPECT_EQ(r.wrap_cache.size(), 8u);
    // The cache owns the text behind `first`, `second` and `hit`, so none of them may be read
    // after this.
    text_frame_reset(r);
    EXPECT_TRUE(r.wrap_cache.empty());
    // Outside a frame nothing is cached.
    target.frame_valid = false;
    wrap_text(r, elsewhere, 0, width, 16);
    EXPECT_TRUE(r.wrap_cache.empty());
}

TEST_F(Text_Api, DirtyRectanglesMerge) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 4>> updates;
        std::array<float, 4> want;
    };
    // Every ordered comparison with NaN is false, so a plain minimum or maximum could keep the
    // stored NaN for good.
    const float nan = std::nanf("");
    // Rectangles are left, top, right, bottom. Merging takes the smaller of the first two values
    // and the larger of the last two, so {0, 0, 10, 10} and {20, 5, 30, 8} give {0, 0, 30, 10},
    // with the gap between them included.
    const std::vector<Case> cases = {
        {"one", {{1, 2, 3, 4}}, {1, 2, 3, 4}},
        {"two apart", {{0, 0, 10, 10}, {20, 5, 30, 8}}, {0, 0, 30, 10}},
        {"inside", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {0, 0, 10, 10}},
        {"a stored NaN is replaced", {{nan, nan, nan, nan}, {5, 6, 7, 8}}, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        Text& t = r.text;
        // Only the flag is cleared; dirty_rect keeps the values of the case before. The first
        // update must therefore overwrite it: merged with the leftover {0, 0, 30, 10}, the
        // "inside" case would end with a right edge of 30 and not 10.
        t.has_dirty = false;
        for (const auto& u : c.updates) text_on_update(&t, u.data(), nullptr);
        EXPECT_TRUE(t.has_dirty);
        // Exact comparison works because merging only picks among the given values and computes no
        // new ones.
        for (int i = 0; i < 4; i++) EXPECT_EQ(t.dirty_rect[i], c.want[i]) << c.what << " " << i;
    }
}

}  // namespace
