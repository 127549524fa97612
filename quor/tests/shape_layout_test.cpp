// Shaping and paragraph layout: the cache's bookkeeping, joining forms and the Indic moves as
// tables, the layout's runs, levels and lines, and whole strings against hb-shape (libharfbuzz-bin)
// on the same font bytes, at size = units per em so both sides speak font units.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "itemize/tables.h"
#include "quor/font.h"
#include "quor/layout.h"
#include "quor/shape_cache.h"
#include "shape/shaper.h"
#include "wizard_strings.h"

namespace {

using quor::Font;

// A missing file gives an empty vector, not an error; load() turns that into a test failure.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Held through unique_ptr in load(), so a Font& handed out earlier stays valid when the vector of
// fonts grows.
struct Loaded {
    std::string path;
    std::vector<std::uint8_t> bytes;
    Font font;
};

// Loaded once per process; the fonts borrow their bytes.
Loaded& load(const std::string& path) {
    static std::vector<std::unique_ptr<Loaded>> all;
    for (auto& l : all)
        if (l->path == path) return *l;
    auto l = std::make_unique<Loaded>();
    l->path = path;
    l->bytes = read_file(path);
    // EXPECT, not ASSERT: gtest's fatal assertions can only be used in functions that return void.
    EXPECT_FALSE(l->bytes.empty()) << path;
    EXPECT_EQ(quor::font_load(l->bytes, std::pmr::get_default_resource(), l->font), quor::Error::None) << path;
    all.push_back(std::move(l));
    return *all.back();
}

Font& inter() {
    return load(std::string(QUOR_FONT_DIR) + "/InterVariable.ttf").font;
}
Font& twemoji() {
    return load(std::string(QUOR_FONT_DIR) + "/TwemojiMozilla.ttf").font;
}
Font& naskh() {
    return load(std::string(QUOR_TEST_FONT_DIR) + "/NotoNaskhArabic-Regular.ttf").font;
}
Font& noto_sans() {
    return load(std::string(QUOR_TEST_FONT_DIR) + "/NotoSans-Regular.ttf").font;
}

constexpr std::uint32_t latn = itemize::script_tag("latn");

// ---- The cache ---------------------------------------------------------------------------------

TEST(Cache, HitReturnsTheSameGlyphsAndMovesToTheHead) {
    quor::Cache c = quor::cache_make(std::pmr::get_default_resource(), 0);
    auto a = quor::shape_text_cached(inter(), "Next", c, latn, 14);
    auto b = quor::shape_text_cached(inter(), "Back", c, latn, 14);
    ASSERT_EQ(c.misses, 2u);
    EXPECT_NE(c.lru_head, c.lru_tail);
    const std::uint32_t back_entry = c.lru_head;
    std::string text = "Next";  // a buffer of the caller's that is not the first one
    auto again = quor::shape_text_cached(inter(), text, c, latn, 14);
    EXPECT_EQ(c.misses, 2u);
    EXPECT_EQ(again.data(), a.data());
    EXPECT_EQ(c.lru_tail, back_entry);
    EXPECT_EQ(c.entries[c.lru_head].glyphs.data(), a.data());
    EXPECT_EQ(b.size(), 4u);
    // Another script, size or direction is another key.
    quor::shape_text_cached(inter(), "Next", c, itemize::script_tag("cyrl"), 14);
    quor::shape_text_cached(inter(), "Next", c, latn, 15);
    quor::shape_text_cached(inter(), "Next", c, latn, 14, true);
    EXPECT_EQ(c.misses, 5u);
    quor::shape_text_cached(inter(), "Next", c, itemize::script_tag("cyrl"), 14);
    EXPECT_EQ(c.misses, 5u);
    quor::cache_destroy(c);
    EXPECT_TRUE(c.entries.empty());
}

// The script picks the shaping model: lam-alef under arab takes its joined forms, under latn not.
TEST(Cache, TheScriptIsPartOfTheKey) {
    quor::Cache c = quor::cache_make(std::pmr::get_default_resource(), 0);
    const char* lam_alef = "\u0644\u0627";
    auto ids = [](std::span<const shape::Shaped_Glyph> glyphs) {
        std::vector<std::uint16_t> out;
        for (const auto& g : glyphs) out.push_back(g.glyph_id);
        return out;
    };
    const auto arab = ids(quor::shape_text_cached(naskh(), lam_alef, c, itemize::script_tag("arab"), 14));
    const auto latin = ids(quor::shape_text_cached(naskh(), lam_alef, c, latn, 14));
    EXPECT_EQ(c.misses, 2u);
    const std::vector<std::uint16_t> plain = {std::uint16_t(parse::cmap_lookup(naskh()._cmap, 0x0644)),
                                              std::uint16_t(parse::cmap_lookup(naskh()._cmap, 0x0627))};
    EXPECT_EQ(latin, plain);
    EXPECT_NE(arab, plain);
    quor::cache_destroy(c);
}

// Capacity 2, most recent first: A, B, C leaves C B; the hit on B gives B C; A evicts C and gives
// A B; B again gives B A; C evicts A and gives C B. The miss counter tells hits from misses at
// each step.
TEST(Cache, FullCacheEvictsTheLeastRecentlyUsed) {
    quor::Cache c = quor::cache_make(std::pmr::get_default_resource(), 2);
    for (const char* t : {"A", "B", "C"}) quor::shape_text_cached(inter(), t, c, latn, 14);
    EXPECT_EQ(c.misses, 3u);
    EXPECT_EQ(c.index.size(), 2u);
    quor::shape_text_cached(inter(), "B", c, latn, 14);  // still there
    EXPECT_EQ(c.misses, 3u);
    quor::shape_text_cached(inter(), "A", c, latn, 14);  // evicted: shaped again, evicting C
    EXPECT_EQ(c.misses, 4u);
    quor::shape_text_cached(inter(), "B", c, latn, 14);
    EXPECT_EQ(c.misses, 4u);
    quor::shape_text_cached(inter(), "C", c, latn, 14);
    EXPECT_EQ(c.misses, 5u);
    EXPECT_LE(c.entries.size(), 3u);  // slots are recycled: capacity + the sentinel
    // Empty text has a truly empty result, and that one is kept: the two calls together add one
    // miss, 5 to 6. Compare the allocation failure test, where an empty result must not be kept.
    auto empty = quor::shape_text_cached(inter(), "", c, latn, 14);
    EXPECT_TRUE(empty.empty());
    quor::shape_text_cached(inter(), "", c, latn, 14);
    EXPECT_EQ(c.misses, 6u);
    quor::cache_destroy(c);
}

// Fails every allocation while `failing` is set.
struct Switch_Resource : std::pmr::memory_resource {
    bool failing = false;
    void* do_allocate(std::size_t n, std::size_t a) override {
        if (failing) throw std::bad_alloc();
        return std::pmr::new_delete_resource()->allocate(n, a);
    }
    // Works while `failing` is set too, so blocks obtained earlier can still be given back.
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        std::pmr::new_delete_resource()->deallocate(p, n, a);
    }
    bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
};

// Memory running out while shaping leaves an empty result: returned, but never kept, or the
// label would stay blank for as long as it is drawn.
TEST(Cache, AResultShapedAfterAnAllocationFailureIsNotCached) {
    Switch_Resource mem;
    quor::Cache c = quor::cache_make(&mem, 0);
    // An entry made while memory is available. The index size of 1 after the failed call shows
    // that this one survived and nothing was added.
    quor::shape_text_cached(inter(), "x", c, latn, 2048);
    // Set around a single call, so everything before and after it can allocate normally.
    mem.failing = true;
    auto got = quor::shape_text_cached(inter(), "Install", c, latn, 2048);
    mem.failing = false;
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(c.index.size(), 1u);
    // With nothing cached for Install, this call shapes it afresh and gets one glyph per letter.
    // Misses: x, the failed Install, this retry, so 3.
    auto again = quor::shape_text_cached(inter(), "Install", c, latn, 2048);
    EXPECT_EQ(again.size(), 7u);
    EXPECT_EQ(c.index.size(), 2u);
    EXPECT_EQ(c.misses, 3u);
    quor::cache_destroy(c);
}

// ---- Joining forms and the Indic model ---------------------------------------------------------

TEST(Shaping, JoiningForms) {
    using F = shape::Joining_Form;
    // One form per code point, marks included. A transparent mark reports Isol itself but does not
    // cut the chain: in beh, fatha, beh the first beh is still Init and the last still Fina.
    struct Case {
        std::u32string text;
        std::vector<F> forms;
    } cases[] = {
        {U"\u0644\u0627", {F::Init, F::Fina}},                                // lam alef
        {U"\u0644\u0627 \u0628", {F::Init, F::Fina, F::Isol, F::Isol}},       // a space breaks the chain
        {U"\u0628\u064E\u0628", {F::Init, F::Isol, F::Fina}},                 // fatha is transparent
        {U"\u0628\u0628\u0628", {F::Init, F::Medi, F::Fina}},                 //
        {U"\u0627\u0628", {F::Isol, F::Isol}},                                // alef joins only back
        {U"\u0628\u0651\u064E\u0628", {F::Init, F::Isol, F::Isol, F::Fina}},  // shadda and fatha
        {U"\u0628\u200D", {F::Init, F::Fina}},                                // ZWJ (C) keeps beh joined
    };
    for (const Case& c : cases) {
        // Sized beforehand, one slot per code point, for joining_forms to fill.
        std::vector<F> got(c.text.size());
        shape::joining_forms(std::span<const char32_t>(c.text.data(), c.text.size()), got);
        EXPECT_EQ(got, c.forms) << std::hex << std::uint32_t(c.text[0]) << " (" << c.text.size() << ")";
    }
}

TEST(Shaping, IndicMoves) {
    struct Case {
        std::u32string text;
        std::vector<std::uint16_t> order;  // the glyphs (the code points' low bits) after the moves
        std::vector<std::uint32_t> clusters;
    } cases[] = {
        {U"\u0930\u094D\u0915", {0x0915, 0x0930, 0x094D}, {2, 0, 1}},                   // reph after KA
        {U"\u0915\u093F", {0x093F, 0x0915}, {1, 0}},                                    // pre-base matra
        {U"\u0930\u094D\u0915\u093F", {0x093F, 0x0915, 0x0930, 0x094D}, {3, 2, 0, 1}},  // both
        {U"\u0915\u094D\u0937\u093F", {0x093F, 0x0915, 0x094D, 0x0937}, {3, 0, 1, 2}},  // conjunct
        {U"\u0915\u0916", {0x0915, 0x0916}, {0, 1}},                                    // two syllables
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> ids;
        for (char32_t cp : c.text) ids.push_back(std::uint16_t(cp));
        parse::Glyph_Buffer buf = parse::make_glyph_buffer(nullptr, ids);
        shape::indic_reorder(std::span<const char32_t>(c.text.data(), c.text.size()), itemize::script_tag("deva"), buf);
        std::vector<std::uint16_t> glyphs;
        std::vector<std::uint32_t> clusters;
        for (const parse::Glyph_Info& g : buf) glyphs.push_back(g.glyph), clusters.push_back(g.cluster);
        EXPECT_EQ(glyphs, c.order) << std::hex << std::uint32_t(c.text[0]);
        EXPECT_EQ(clusters, c.clusters);
    }
    const std::u32string two = U"\u0915\u093F\u0916";
    auto s = shape::indic_syllables(std::span<const char32_t>(two.data(), two.size()), itemize::script_tag("deva"));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].end, 2);
    EXPECT_EQ(s[1].base, 2);
}

TEST(Shaping, WithoutLayoutTablesOneGlyphPerCodePointAtHmtxAdvances) {
    shape::Font_View v = quor::font_view(inter());
    // v is a local copy, so clearing its table pointers leaves the shared Inter font intact for
    // other tests.
    v.gsub = nullptr, v.gpos = nullptr;
    std::pmr::vector<shape::Shaped_Glyph> out;
    // AV is a classic kerning pair; without GPOS its advances must come out unadjusted.
    shape::shape_run(v, "AV\xC3\xA9", latn, 1024, false, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].cluster, 1u);
    EXPECT_EQ(out[2].cluster, 2u);
    // Half the hmtx advance, because size 1024 is half of 2048 units per em. Halving is exact in
    // float, so equality can be tested directly.
    for (const auto& g : out) EXPECT_EQ(g.x_advance, float(parse::hmtx_metrics(inter()._hmtx, g.glyph_id).advance) / 2);
}

// ---- Layout ------------------------------------------------------------------------------------

struct Laid {
    std::vector<const Font*> stack;
    quor::Cache cache = quor::cache_make(std::pmr::get_default_resource(), 0);
    ~Laid() { quor::cache_destroy(cache); }
    quor::Layout_Result run(std::string_view text, float size, quor::Direction d = quor::Direction::Auto,
                            float max_width = 0) {
        quor::Layout_Params p{stack, size, d, max_width};
        return quor::layout_paragraph(text, p, cache);
    }
};

// Clusters in the line's glyph order, which is visual order, so a reversed run reads backwards.
// Each number is followed by a space, the last one too, so expected strings end in a space.
std::string clusters_of(const quor::Line& l) {
    std::string s;
    for (const auto& g : l.glyphs) s += std::to_string(g.cluster) + " ";
    return s;
}

TEST(Layout, LinesLevelsAndWrapping) {
    Laid l{{&inter()}};
    // Empty text still gives one line with a height, so a caller can reserve room for it.
    auto empty = l.run("", 16);
    ASSERT_EQ(empty.lines.size(), 1u);
    EXPECT_TRUE(empty.lines[0].glyphs.empty());
    EXPECT_GT(empty.lines[0].line_height, 0);

    auto two = l.run("a\nb", 16);
    ASSERT_EQ(two.lines.size(), 2u);
    // The line feed stays on the line it ends, as cluster 1, and does not open the second line.
    EXPECT_EQ(clusters_of(two.lines[0]), "0 1 ");
    EXPECT_TRUE(two.lines[0].glyphs[1].invisible);  // Inter has no LF: no box, no advance
    EXPECT_EQ(two.lines[0].glyphs[1].x_advance, 0);

    Laid h{{&inter(), &noto_sans()}};
    // Hebrew is in neither; Latin then Hebrew in a left-to-right paragraph keeps the Hebrew after.
    auto mixed = h.run("abc \xD7\x90\xD7\x91", 16);
    ASSERT_EQ(mixed.lines.size(), 1u);
    // Clusters are byte offsets. The Latin letters and the space take 0 to 3, and the two Hebrew
    // letters, two bytes each, start at 4 and 6. The Hebrew run is drawn right to left, so 6 comes
    // before 4.
    EXPECT_EQ(clusters_of(mixed.lines[0]), "0 1 2 3 6 4 ");
    auto rtl = h.run("abc \xD7\x90\xD7\x91", 16, quor::Direction::Rtl);
    // With a right-to-left base the whole order turns: Hebrew first on the left, then the space,
    // then the Latin run, which still reads forwards. Glyph 3 is the `a`, raised to level 2; glyph
    // 2 is the space at the base level 1.
    EXPECT_EQ(clusters_of(rtl.lines[0]), "6 4 3 0 1 2 ");
    EXPECT_EQ(rtl.lines[0].glyphs[3].level, 2);
    EXPECT_EQ(rtl.lines[0].glyphs[2].level, 1);

    // Wrapping: the first line keeps the space; a word wider than the line is cut.
    auto one = l.run("abc", 100);
    // Limits are built from measured widths, so the test doesn't depend on Inter's actual
    // advances.
    const float abc = one.lines[0].width, space = l.run(" ", 100).lines[0].width;
    // Room for `abc ` with one unit to spare against rounding, but not for a second word. The
    // second line's clusters go on from the paragraph's start, 4 5 6, and are not counted anew per
    // line.
    auto wrapped = l.run("abc abc", 100, quor::Direction::Auto, abc + space + 1);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(clusters_of(wrapped.lines[0]), "0 1 2 3 ");
    EXPECT_EQ(clusters_of(wrapped.lines[1]), "4 5 6 ");
    // There is no break opportunity inside the word. Three letters fit, the fourth doesn't, so the
    // cut falls after cluster 2.
    auto cut = l.run("abcabc", 100, quor::Direction::Auto, abc + 1);
    ASSERT_EQ(cut.lines.size(), 2u);
    EXPECT_EQ(clusters_of(cut.lines[0]), "0 1 2 ");

    quor::Layout_Params bad{{}, 16, quor::Direction::Auto, 0};
    EXPECT_EQ(quor::layout_paragraph("a", bad, l.cache).error, quor::Error::Invalid);
    // Fonts are supplied before the size is zeroed, so each of the two checks has only one reason
    // to be rejected.
    bad.fonts = l.stack;
    bad.size = 0;
    EXPECT_EQ(quor::layout_paragraph("a", bad, l.cache).error, quor::Error::Invalid);
}

TEST(Layout, RunsByFontPerClusterAndScript) {
    const std::vector<const Font*> stack{&inter(), &twemoji()};
    struct Case {
        const char* text;
        std::vector<std::pair<const Font*, std::uint32_t>> runs;  // font, end
    } cases[] = {
        {"1ab", {{&inter(), 1}, {&inter(), 3}}},  // a leading digit keeps Common
        // The keycap: Inter maps '1' but the cluster asks for the colour font.
        {"a1\xEF\xB8\x8F\xE2\x83\xA3", {{&inter(), 1}, {&twemoji(), 8}}},
        // ❤️‍🔥: one cluster, one font, though Inter maps U+2764.
        {"\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x94\xA5", {{&twemoji(), 13}}},
    };
    for (const Case& c : cases) {
        auto runs = quor::split_runs(c.text, stack);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].font, c.runs[i].first) << c.text << " run " << i;
            EXPECT_EQ(runs[i].end, c.runs[i].second) << c.text << " run " << i;
        }
    }
    EXPECT_EQ(quor::split_runs("1ab", stack)[0].script, itemize::script_tag("Comn"));
    // A level change starts a run of its own: "ab" right to left, then "cd" left to right inside it.
    const std::uint8_t levels[] = {1, 1, 2, 2};
    auto by_level = quor::split_runs("abcd", stack, levels);
    ASSERT_EQ(by_level.size(), 2u);
    EXPECT_EQ(by_level[0].level, 1);
    EXPECT_EQ(by_level[0].end, 2u);
    EXPECT_EQ(by_level[1].level, 2);
    EXPECT_EQ(quor::shaping_tag(itemize::script_tag("Laoo")), itemize::script_tag("lao "));
    EXPECT_EQ(quor::shaping_tag(itemize::script_tag("Hira")), itemize::script_tag("kana"));
    EXPECT_EQ(quor::shaping_tag(itemize::script_tag("Arab")), itemize::script_tag("arab"));
    EXPECT_EQ(quor::shaping_tag(itemize::script_tag("Zinh")), latn);
}

TEST(Layout, InvisibleCharactersHaveNoBox) {
    Laid l{{&inter()}};
    // Soft hyphen, ZWNJ, LRM, word joiner, VS15, CR: none drawn, none advancing.
    auto r = l.run("a\xC2\xAD\xE2\x80\x8C\xE2\x80\x8E\xE2\x81\xA0\xEF\xB8\x8E\r", 16);
    ASSERT_EQ(r.lines.size(), 1u);
    // The `a` plus six invisible characters: each keeps its own glyph entry and is not dropped, so
    // clusters still cover the whole text.
    ASSERT_EQ(r.lines[0].glyphs.size(), 7u);
    for (std::size_t i = 1; i < 7; ++i) {
        EXPECT_TRUE(r.lines[0].glyphs[i].invisible) << i;
        // Glyph 0 is .notdef, which many fonts draw as a box, so invisible characters must map to
        // something else.
        EXPECT_NE(r.lines[0].glyphs[i].glyph_id, 0) << i;
        EXPECT_EQ(r.lines[0].glyphs[i].x_advance, 0) << i;
    }
}

// Twemoji maps U+FE0F to an empty glyph 512 units wide: after an emoji that no ligature took in,
// it must add nothing, so "❤️" is as wide as the heart alone.
TEST(Layout, DefaultIgnorablesTheFontMapsTakeNoAdvance) {
    const std::uint32_t vs16 = parse::cmap_lookup(twemoji()._cmap, 0xFE0F);
    ASSERT_NE(vs16, 0u);
    ASSERT_GT(parse::hmtx_metrics(twemoji()._hmtx, std::uint16_t(vs16)).advance, 0);
    const float heart =
        16.0f / float(twemoji().units_per_em) *
        float(parse::hmtx_metrics(twemoji()._hmtx, std::uint16_t(parse::cmap_lookup(twemoji()._cmap, 0x2764))).advance);
    Laid l{{&inter(), &twemoji()}};
    struct Case {
        const char* text;
        std::size_t glyphs, hidden;  // the glyph count and the index of the ignorable's glyph
        float width;
    } cases[] = {
        {"\u2764\uFE0F", 2, 1, heart},
        {"\u2764\uFE0F\u2764\uFE0F", 4, 3, 2 * heart},
    };
    for (const Case& c : cases) {
        auto r = l.run(c.text, 16);
        ASSERT_EQ(r.lines.size(), 1u) << c.text;
        ASSERT_EQ(r.lines[0].glyphs.size(), c.glyphs) << c.text;
        EXPECT_FLOAT_EQ(r.lines[0].width, c.width) << c.text;
        const auto& g = r.lines[0].glyphs[c.hidden];
        EXPECT_TRUE(g.invisible) << c.text;
        EXPECT_EQ(g.x_advance, 0) << c.text;
    }
    // The cached run says the same, so every caller of the shaper sees no advance.
    quor::Cache c = quor::cache_make(std::pmr::get_default_resource(), 0);
    auto run = quor::shape_text_cached(twemoji(), "\u2764\uFE0F", c, latn, 16);
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[1].x_advance, 0);
    EXPECT_FLOAT_EQ(c.entries[c.lru_head].width, heart);
    quor::cache_destroy(c);
}

// Rule L4: at an odd level a mirrored character shows its counterpart, at an even level itself. The
// Hebrew letters are in no font here; the brackets' glyphs tell.
TEST(Layout, BracketsAreMirroredAtOddLevels) {
    Laid l{{&inter()}};
    const std::uint16_t open = std::uint16_t(parse::cmap_lookup(inter()._cmap, '('));
    const std::uint16_t close = std::uint16_t(parse::cmap_lookup(inter()._cmap, ')'));
    struct Case {
        const char* text;
        std::uint32_t cluster;  // of a bracket
        std::uint16_t glyph;
        std::uint8_t level;
    } cases[] = {
        {"(\u05E9\u05DC\u05D5\u05DD)", 0, close, 1},  // "(שלום)": a right-to-left paragraph
        {"(\u05E9\u05DC\u05D5\u05DD)", 9, open, 1},
        // "גרסה 2.0 (Beta) חדשה": the pair takes R from the number before it (N0).
        {"\u05D2\u05E8\u05E1\u05D4 2.0 (Beta) \u05D7\u05D3\u05E9\u05D4", 13, close, 1},
        {"\u05D2\u05E8\u05E1\u05D4 2.0 (Beta) \u05D7\u05D3\u05E9\u05D4", 18, open, 1},
        {"(Beta) \u05D7", 0, open, 0},  // left to right: as they are
        {"(Beta) \u05D7", 5, close, 0},
        // The level decides, not the script: Latin overridden right to left mirrors, Hebrew
        // overridden left to right does not.
        {"a\u202Eb(\u202C \u05D0", 5, close, 1},
        {"\u202D\u05D0(\u202C", 5, open, 2},
    };
    for (const Case& c : cases) {
        auto r = l.run(c.text, 16);
        ASSERT_EQ(r.lines.size(), 1u) << c.text;
        bool found = false;
        for (const auto& g : r.lines[0].glyphs) {
            if (g.cluster != c.cluster) continue;
            found = true;
            EXPECT_EQ(g.glyph_id, c.glyph) << c.text << " at " << c.cluster;
            EXPECT_EQ(g.level, c.level) << c.text << " at " << c.cluster;
        }
        EXPECT_TRUE(found) << c.text << " at " << c.cluster;
    }
}

TEST(Layout, BrokenUtf8KeepsTheCharactersAfterIt) {
    Laid l{{&inter()}};
    // A broken lead (0), the quote and the letter after it, a cut-short sequence (3, 4) and the tab.
    auto r = l.run("\xC3\"a\xE2\x82\t", 16);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(clusters_of(r.lines[0]), "0 1 2 3 5 ");
}

// ---- Against hb-shape --------------------------------------------------------------------------

struct Hb_Glyph {
    // The order matters: hb_shape fills these by position. expect_like_hb compares them with
    // glyph_id, cluster, x_offset, y_offset, x_advance and y_advance.
    int g, cl, dx, dy, ax, ay;
};

// hb-shape's JSON, read field by field (it prints one flat object per glyph).
std::vector<Hb_Glyph> hb_shape(const std::string& font, const std::string& text, const char* script,
                               const char* direction, int size) {
    // mkstemp writes the chosen name into this array, so it must be writable. Passing the text in
    // a file keeps it out of the shell command, where quotes or spaces would need escaping.
    char path[] = "/tmp/quor-hb-XXXXXX";
    const int fd = mkstemp(path);
    // A failure returns no glyphs, which the caller sees as a size mismatch for any text that
    // shapes to something.
    if (fd < 0) return {};
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) return {};
    close(fd);
    // --utf8-clusters makes hb-shape count in bytes, as the layout does; glyph ids are asked for
    // as numbers so they can be compared. The features with a minus are switched off in the
    // reference, so the comparison holds only without them.
    const std::string cmd = "hb-shape '" + font + "' --text-file=" + path +
                            " --utf8-clusters --cluster-level=1 --output-format=json --no-glyph-names"
                            " --features=-curs,-dist,-abvm,-blwm,-rclt --font-size=" +
                            std::to_string(size) + " --script=" + script + " --direction=" + direction;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    // Removed only after pclose has waited for hb-shape, which reads the file by name.
    unlink(path);
    std::vector<Hb_Glyph> glyphs;
    auto field = [&](std::size_t from, const char* name) {
        // Searches from the object's brace for the quoted name and colon. The + 3 skips the two
        // quotes and the colon: for `g` the number starts 4 characters after the match. stoi stops
        // at the comma, and a field that isn't found counts as 0.
        const std::size_t at = out.find(std::string("\"") + name + "\":", from);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + std::string(name).size() + 3));
    };
    for (std::size_t at = out.find('{'); at != std::string::npos; at = out.find('{', at + 1))
        glyphs.push_back(
            {field(at, "g"), field(at, "cl"), field(at, "dx"), field(at, "dy"), field(at, "ax"), field(at, "ay")});
    return glyphs;
}

// Script and direction go to hb-shape only. The layout gets the bare text and must work both out
// itself, so a wrong guess shows up here as different glyphs or order.
void expect_like_hb(Font& font, const std::string& path, const std::string& text, const char* script,
                    const char* direction) {
    const std::vector<Hb_Glyph> want = hb_shape(path, text, script, direction, font.units_per_em);
    Laid l{{&font}};
    auto r = l.run(text, float(font.units_per_em));
    ASSERT_EQ(r.lines.size(), 1u) << text;
    const auto& got = r.lines[0].glyphs;
    // Fatal only for this string: ASSERT leaves this helper, and the caller's loop goes on to the
    // next one.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(text + " glyph " + std::to_string(i));
        EXPECT_EQ(got[i].glyph_id, want[i].g);
        EXPECT_EQ(got[i].cluster, std::uint32_t(want[i].cl));
        // Exact comparison works because at a size of units per em the scale is 1 and values are
        // whole font units.
        EXPECT_EQ(got[i].x_advance, float(want[i].ax));
        EXPECT_EQ(got[i].y_advance, float(want[i].ay));
        EXPECT_EQ(got[i].x_offset, float(want[i].dx));
        EXPECT_EQ(got[i].y_offset, float(want[i].dy));
    }
}

TEST(Hb_Shape, InterMatchesOnTheWizardsStrings) {
    const std::string path = std::string(QUOR_FONT_DIR) + "/InterVariable.ttf";
    for (const char* s : quor_test::k_wizard_strings) expect_like_hb(inter(), path, s, "latn", "ltr");
}

// Words in visual order: joining forms, lam-alef, harakat and shadda.
TEST(Hb_Shape, NaskhArabicWordsInVisualOrder) {
    const std::string path = std::string(QUOR_TEST_FONT_DIR) + "/NotoNaskhArabic-Regular.ttf";
    const char* const words[] = {
        "\u0633\u0644\u0627\u0645",                                      // salam: lam-alef
        "\u0645\u0631\u062D\u0628\u0627",                                // marhaba
        "\u0643\u062A\u0627\u0628",                                      // kitab
        "\u0627\u0644\u0639\u0631\u0628\u064A\u0629",                    // al-arabiya
        "\u0644\u0627",                                                  // lam-alef alone
        "\u0628\u064E\u0628",                                            // beh fatha beh
        "\u0628\u0650",                                                  // kasra on beh
        "\u0634\u064F\u0643\u0652\u0631\u064B\u0627",                    // shukran: damma, sukun, tanwin
        "\u0645\u062D\u0645\u0651\u062F",                                // shadda
        "\u0645\u064F\u062F\u064E\u0631\u0651\u0650\u0633\u064E\u0629",  // shadda with kasra
        "\u0641\u064A \u0627\u0644\u0628\u064A\u062A",                   // two words
        // A haraka between lam and alef: rlig passes over marks (its lookup flag), so the pair
        // still takes its lam-alef forms and the mark sits on them.
        "\u0644\u064E\u0627",
        "\u0633\u0644\u064E\u0627\u0645",
        "\u0641\u0644\u0651\u0627",
        // The installer's own words: "Install Tolvane OS", "Language and region", "Password".
        "\u062A\u062B\u0628\u064A\u062A \u0646\u0638\u0627\u0645 \u062A\u0648\u0644\u0641\u0627\u0646",
        "\u0627\u0644\u0644\u063A\u0629 \u0648\u0627\u0644\u0645\u0646\u0637\u0642\u0629",
        "\u0643\u0644\u0645\u0629 \u0627\u0644\u0645\u0631\u0648\u0631",
        "\u0625\u0646\u0647\u0627\u0621",
        "\u062A\u062E\u0637\u064A\u0637 \u0644\u0648\u062D\u0629 \u0627\u0644\u0645\u0641\u0627\u062A\u064A\u062D",
    };
    for (const char* w : words) expect_like_hb(naskh(), path, w, "arab", "rtl");
}

}  // namespace
