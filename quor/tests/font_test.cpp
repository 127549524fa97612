// The font object on the built-in fonts and on damaged copies of them. Every heap allocation of the
// test binary is counted (and can be made to fail), so a failed load is seen to leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "quor/font.h"

// ---- Counted heap --------------------------------------------------------------------------------

namespace {
// Routes the global operator new and delete through a live-block counter, then loads fonts, whole
// and altered, and compares the count before and after. split takes a font apart into tables, an
// edit changes them and join writes a file that can be loaded again; the hint tests use the same
// path to swap the character map. Since the counter covers the whole binary, test data must be
// built before the first reading. The remaining tests check metrics, outlines and sampled letter
// heights on loaded fonts.
std::atomic<long> g_live{0};
std::atomic<long> g_fail_in{-1};  // the allocation this many from now fails; -1 never

// The countdown fires once: fetch_sub returns the old value, so with 2 set the next two
// allocations pass and the third throws, leaving -1, after which allocation works again.
void* counted_alloc(std::size_t n) {
    if (g_fail_in.load() >= 0 && g_fail_in.fetch_sub(1) == 0) throw std::bad_alloc();
    // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
    // asked for.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    ++g_live;
    return p;
}
void counted_free(void* p) noexcept {
    // Deleting null is legal and was never counted, so it must not lower the count.
    if (!p) return;
    --g_live;
    std::free(p);
}
}  // namespace

// New and delete are replaced together: delete hands the pointer to std::free, which is right only
// for memory from std::malloc.
void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
// Turns a real or a forced failure into null. Without the catch, an exception leaving this
// noexcept function would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
// The size is ignored because the counter counts blocks, not bytes.
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace {

// ---- Fonts and a table-level rewriter ------------------------------------------------------------

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Reads each font once and keeps it for the whole run. Map elements do not move when others are
// added, so the returned reference stays valid. The first request for a name allocates memory that
// stays live, so make it before reading g_live.
const std::vector<uint8_t>& builtin(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        // CFF fonts come from the test font directory, except Inter-Bold.otf, which sits with the
        // built-in ones.
        std::string dir = name.ends_with(".otf") && name != "Inter-Bold.otf" ? QUOR_TEST_FONT_DIR : QUOR_FONT_DIR;
        it = cache.emplace(name, read_file(dir + "/" + name)).first;
    }
    return it->second;
}

struct Table {
    std::string tag;
    std::vector<uint8_t> bytes;
};
struct Sfnt {
    uint32_t version = 0;
    std::vector<Table> tables;

    // Points into the vector, so adding or removing a table invalidates it. Null if the tag is
    // absent; the edits below use the result unchecked, so they must name tables the font has.
    Table* find(const std::string& tag) {
        for (Table& t : tables)
            if (t.tag == tag) return &t;
        return nullptr;
    }
    void remove(const std::string& tag) {
        std::erase_if(tables, [&](const Table& t) { return t.tag == tag; });
    }
};

// Copies each table out by its record, so edits leave the cached font alone. Records keep their
// order, and lengths exclude padding.
Sfnt split(const std::vector<uint8_t>& font) {
    auto index = parse::parse_table_index(font);
    EXPECT_TRUE(index.ok());
    Sfnt s{index.value.sfnt_version, {}};
    for (const parse::Table_Record& r : index.value.records) {
        std::string tag;
        // Unpacks the tag from the top byte down: 0x68656164 becomes "head".
        for (int shift = 24; shift >= 0; shift -= 8) tag += static_cast<char>(r.tag >> shift & 0xFF);
        s.tables.push_back({tag, {font.begin() + r.offset, font.begin() + r.offset + r.length}});
    }
    return s;
}

// Big-endian, as in all sfnt tables. Bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// Checksums are left 0: nothing reads them.
std::vector<uint8_t> join(const Sfnt& s) {
    std::vector<uint8_t> out;
    put32(out, s.version);
    put16(out, static_cast<uint32_t>(s.tables.size()));
    // These three fields are aids for a binary search over the table records and are left 0.
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // Table data starts after the 12-byte header and one 16-byte record per table; ten tables put
    // it at byte 172.
    uint32_t offset = static_cast<uint32_t>(12 + 16 * s.tables.size());
    for (const Table& t : s.tables) {
        // A record has room for exactly four tag bytes; any other length would shift all the
        // fields after it.
        for (char c : t.tag) out.push_back(static_cast<uint8_t>(c));
        put32(out, 0);
        put32(out, offset);
        put32(out, static_cast<uint32_t>(t.bytes.size()));
        // Rounds up to a multiple of four, so 13 bytes take 16. It must match the padding in the
        // loop below or later offsets would miss their tables. The record keeps the true length,
        // so a table cut by one byte still reads as short.
        offset += static_cast<uint32_t>((t.bytes.size() + 3) & ~size_t{3});
    }
    for (const Table& t : s.tables) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        out.resize((out.size() + 3) & ~size_t{3});
    }
    return out;
}

// A format-12 character map holding only the given mappings, ascending.
std::vector<uint8_t> cmap_of(const std::vector<std::pair<uint32_t, uint32_t>>& map) {
    std::vector<uint8_t> t;
    // The header has version 0 and one subtable, for platform 3, encoding 10 (full Unicode), which
    // starts right after these 12 bytes.
    put16(t, 0);
    put16(t, 1);
    put16(t, 3);
    put16(t, 10);
    put32(t, 12);
    put16(t, 12);
    put16(t, 0);
    // The subtable's length is 16 bytes of header and 12 per group: six mappings make 88.
    put32(t, static_cast<uint32_t>(16 + 12 * map.size()));
    put32(t, 0);
    put32(t, static_cast<uint32_t>(map.size()));
    for (auto [cp, glyph] : map) {
        // Start and end are the same code point, so each mapping is a group of its own. Groups
        // must be sorted, hence the ascending input.
        put32(t, cp);
        put32(t, cp);
        put32(t, glyph);
    }
    return t;
}

// ---- Loading and freeing -------------------------------------------------------------------------

struct Flags {
    bool cff, cff2, colr, fvar, gvar;
};

struct Damage {
    const char* name;
    const char* font;
    // Changes the split copy in place. The untouched rows do nothing here, which also shows that
    // split and join alone give a font that loads.
    std::function<void(Sfnt&)> edit;
    quor::Error result;
    Flags flags;  // when the load succeeds
};

// A missing or broken required table fails the load, while a broken optional pair switches the
// feature off: COLR needs CPAL, and gvar needs fvar. A bad CFF2 is not passed over in favour of
// the good CFF beside it; the load fails.
const Damage damages[] = {
    {"untouched Inter variable",
     "InterVariable.ttf",
     [](Sfnt&) {},
     quor::Error::None,
     {false, false, false, true, true}},
    {"untouched Inter CFF", "Inter-Regular.otf", [](Sfnt&) {}, quor::Error::None, {true, false, false, false, false}},
    {"untouched CFF2", "Cantarell-VF.otf", [](Sfnt&) {}, quor::Error::None, {false, true, false, true, false}},
    {"untouched emoji", "TwemojiMozilla.ttf", [](Sfnt&) {}, quor::Error::None, {false, false, true, false, false}},
    {"head magic wrong",
     "InterVariable.ttf",
     [](Sfnt& s) { s.find("head")->bytes[12] ^= 0xFF; },
     quor::Error::Invalid,
     {}},
    {"hmtx one byte short",
     "InterVariable.ttf",
     [](Sfnt& s) { s.find("hmtx")->bytes.pop_back(); },
     quor::Error::Invalid,
     {}},
    {"head missing", "InterVariable.ttf", [](Sfnt& s) { s.remove("head"); }, quor::Error::Missing_Table, {}},
    {"glyf missing", "InterVariable.ttf", [](Sfnt& s) { s.remove("glyf"); }, quor::Error::Missing_Table, {}},
    {"COLR without CPAL",
     "TwemojiMozilla.ttf",
     [](Sfnt& s) { s.remove("CPAL"); },
     quor::Error::None,
     {false, false, false, false, false}},
    {"CPAL malformed",
     "TwemojiMozilla.ttf",
     [](Sfnt& s) { s.find("CPAL")->bytes.resize(6); },
     quor::Error::None,
     {false, false, false, false, false}},
    {"gvar without fvar",
     "InterVariable.ttf",
     [](Sfnt& s) { s.remove("fvar"); },
     quor::Error::None,
     {false, false, false, false, false}},
    {"broken CFF2 beside a good CFF",
     "Inter-Regular.otf",
     [](Sfnt& s) {
         // The split font is a temporary that dies at the end of this statement, so its table is
         // copied, not referenced.
         std::vector<uint8_t> cut = split(builtin("Cantarell-VF.otf")).find("CFF2")->bytes;
         cut.resize(40);
         s.tables.push_back({"CFF2", cut});
     },
     quor::Error::Invalid,
     {}},
    {"CFF2 of another version beside a good CFF",
     "Inter-Regular.otf",
     [](Sfnt& s) {
         // The first byte of a CFF2 table is its major version, here 255, so the load reports
         // Unsupported rather than Invalid.
         s.tables.push_back({"CFF2", std::vector<uint8_t>(16, 0xFF)});
     },
     quor::Error::Unsupported,
     {}},
};

TEST(Font_Load, DamagedCopiesLoadOrFailWithoutLeaving) {
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Sfnt s = split(builtin(d.font));
        d.edit(s);
        const std::vector<uint8_t> bytes = join(s);
        // Taken after the font's bytes are built, since those stay live through the load and would
        // otherwise look like a leak.
        const long before = g_live.load();
        {
            quor::Font font;
            const quor::Error e = quor::font_load(bytes, nullptr, font);
            ASSERT_EQ(e, d.result);
            if (e == quor::Error::None) {
                EXPECT_EQ(font._has_cff, d.flags.cff);
                EXPECT_EQ(font._has_cff2, d.flags.cff2);
                EXPECT_EQ(font._has_colr, d.flags.colr);
                EXPECT_EQ(font._has_fvar, d.flags.fvar);
                EXPECT_EQ(font._has_gvar, d.flags.gvar);
                // There is one value per axis, and none when the font does not vary.
                EXPECT_EQ(font._axis_values.size(), font._has_fvar ? font._fvar.axes.size() : 0);
                EXPECT_GT(g_live.load(), before);  // the counter sees the font's arrays
                quor::font_destroy(&font);
            } else {
                // A failed load must leave an empty record, with nothing half filled in for a
                // caller to use.
                EXPECT_EQ(font.units_per_em, 0);
                EXPECT_FALSE(font._has_cff || font._has_cff2 || font._has_colr || font._has_fvar);
            }
            // Read while the font record is still in scope, so the memory must have been returned
            // by font_destroy or by the failed load itself, not by the record's destructor.
            EXPECT_EQ(g_live.load(), before)
                << "live allocations after " << (e == quor::Error::None ? "destroy" : "failure");
        }
    }
}

// Fails each allocation of a load in turn: every run either succeeds or leaves nothing behind.
TEST(Font_Load, EveryAllocationFailureLeavesNothing) {
    // One font each with TrueType, CFF2 and colour data, so that each kind of table meets a
    // failure.
    for (const char* name : {"InterVariable.ttf", "Cantarell-VF.otf", "TwemojiMozilla.ttf"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>& bytes = builtin(name);
        bool clean = false;
        // Ends at the first run in which the load finishes before the countdown does; the upper
        // bound stops a load that would never get there.
        for (long k = 0; !clean && k < 100000; ++k) {
            const long before = g_live.load();
            quor::Font font;
            // Armed right before the load and disarmed right after it, so the test framework's own
            // allocations cannot be the ones that fail.
            g_fail_in = k;
            const quor::Error e = quor::font_load(bytes, nullptr, font);
            // A load of five allocations with k at 4 fails on the fifth and leaves -1; with k at 5
            // it ends with 0 left, which marks the clean run.
            clean = g_fail_in.load() >= 0;  // the k-th allocation never came
            g_fail_in = -1;
            if (e != quor::Error::None) {
                EXPECT_EQ(e, quor::Error::Out_Of_Memory) << "allocation " << k;
                EXPECT_EQ(g_live.load(), before) << "allocation " << k;
            }
            // Runs after failed loads too, so destroying an empty record has to be harmless.
            quor::font_destroy(&font);
            EXPECT_EQ(g_live.load(), before) << "allocation " << k;
            if (clean) {
                EXPECT_EQ(e, quor::Error::None);
            }
        }
        EXPECT_TRUE(clean);
    }
}

TEST(Font_Load, MetricsAndOwnAllocator) {
    // Declared before the font, so it outlives it. The font keeps a pointer to this resource until
    // font_destroy clears it.
    std::pmr::unsynchronized_pool_resource pool;
    quor::Font font;
    ASSERT_EQ(quor::font_load(builtin("InterVariable.ttf"), &pool, font), quor::Error::None);
    EXPECT_EQ(font.units_per_em, 2048);
    EXPECT_EQ(font.ascent, 1984);
    EXPECT_EQ(font.descent, -494);
    EXPECT_EQ(font.line_gap, 0);
    EXPECT_EQ(font.num_glyphs, 2937);
    EXPECT_EQ(font._base_ascent, font.ascent);
    EXPECT_EQ(font._allocator, &pool);
    ASSERT_FALSE(font._axis_values.empty());
    // Zero is the default position of an axis on the normalised scale, not a design value such as
    // a weight of 400.
    for (float v : font._axis_values) EXPECT_EQ(v, 0.0f);
    quor::font_destroy(&font);
    quor::font_destroy(&font);  // a zeroed record again
    EXPECT_EQ(font.units_per_em, 0);
    EXPECT_EQ(font._allocator, nullptr);
}

// ---- Outlines ------------------------------------------------------------------------------------

TEST(Font_Outline, GlyphRangeAndEmptyGlyphs) {
    // One font per outline format: glyf, CFF and CFF2.
    quor::Font inter, otf, cff2;
    ASSERT_EQ(quor::font_load(builtin("InterVariable.ttf"), nullptr, inter), quor::Error::None);
    ASSERT_EQ(quor::font_load(builtin("Inter-Regular.otf"), nullptr, otf), quor::Error::None);
    ASSERT_EQ(quor::font_load(builtin("Cantarell-VF.otf"), nullptr, cff2), quor::Error::None);
    auto space = [](const quor::Font& f) { return parse::cmap_lookup(f._cmap, ' '); };
    auto letter = [](const quor::Font& f) { return parse::cmap_lookup(f._cmap, 'a'); };
    const struct {
        const char* name;
        const quor::Font* font;
        uint32_t glyph;
        quor::Error result;
        // Whether contours are expected. Errors and empty glyphs both expect none, so the error
        // code is what tells them apart.
        bool ink;
    } rows[] = {
        {"TrueType letter", &inter, letter(inter), quor::Error::None, true},
        {"TrueType empty glyf entry", &inter, space(inter), quor::Error::None, false},
        {"TrueType past the glyph count", &inter, inter.num_glyphs, quor::Error::Glyph_Out_Of_Range, false},
        {"CFF letter", &otf, letter(otf), quor::Error::None, true},
        {"CFF empty charstring", &otf, space(otf), quor::Error::None, false},
        {"CFF at the CharStrings count", &otf, static_cast<uint32_t>(otf._cff.num_glyphs),
         quor::Error::Glyph_Out_Of_Range, false},
        {"CFF last id", &otf, 0xFFFF, quor::Error::Glyph_Out_Of_Range, false},
        {"CFF2 letter", &cff2, letter(cff2), quor::Error::None, true},
        {"CFF2 at the CharStrings count", &cff2, static_cast<uint32_t>(cff2._cff2.num_glyphs),
         quor::Error::Glyph_Out_Of_Range, false},
    };
    // One outline is reused for all the rows, so contours left from a letter would make the
    // following empty or failing row fail.
    parse::Outline o;
    o.contour_ends.push_back(7);  // left over from another glyph: reset first
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(quor::font_glyph_outline(*r.font, static_cast<uint16_t>(r.glyph), o), r.result);
        EXPECT_EQ(!o.contour_ends.empty(), r.ink);
        if (r.ink) {
            EXPECT_LT(o.y_min, o.y_max);
        }
    }
    parse::outline_destroy(o);
}

// The letter a's box as the font object reads it, against fontTools' boxes of the same glyphs.
TEST(Font_Outline, BoxesMatchAcrossOutlineFormats) {
    quor::Font ttf, otf;
    ASSERT_EQ(quor::font_load(builtin("InterVariable.ttf"), nullptr, ttf), quor::Error::None);
    ASSERT_EQ(quor::font_load(builtin("Inter-Regular.otf"), nullptr, otf), quor::Error::None);
    // The two files store these letters in different curve formats but with the same extremes, so
    // the comparison is exact, without a tolerance.
    for (uint32_t cp : {'H', 'l', 'x', 'p'}) {
        float ttf_top = 0, otf_top = 0, ttf_bottom = 0, otf_bottom = 0;
        ASSERT_TRUE(quor::sample_glyph_y_max(ttf, cp, ttf_top));
        ASSERT_TRUE(quor::sample_glyph_y_max(otf, cp, otf_top));
        ASSERT_TRUE(quor::sample_glyph_y_min(ttf, cp, ttf_bottom));
        ASSERT_TRUE(quor::sample_glyph_y_min(otf, cp, otf_bottom));
        EXPECT_EQ(ttf_top, otf_top) << char(cp);
        EXPECT_EQ(ttf_bottom, otf_bottom) << char(cp);
    }
    float unused = 0;
    EXPECT_FALSE(quor::sample_glyph_y_max(ttf, ' ', unused));       // no contours
    EXPECT_FALSE(quor::sample_glyph_y_max(ttf, 0x10FFFF, unused));  // glyph 0
}

// ---- Hint metrics --------------------------------------------------------------------------------

void expect_hints(const raster::Hint_Metrics& m, const float (&want)[8]) {
    // The expected lists in the tests below follow this order, and a failure reports the position
    // in it.
    const float got[8] = {m.descender,      m.round_bottom, m.baseline,         m.x_height,
                          m.round_x_height, m.cap_height,   m.round_cap_height, m.ascender};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
}

// Expected values are the boxes fontTools reads for p o x o H O l.
TEST(Font_Hints, SampledFromLetters) {
    // The two 1490s are cap height and ascender: Inter's l is as tall as its H.
    const float inter[8] = {-418, -24, 0, 1118, 1132, 1490, 1510, 1490};
    for (const char* name : {"InterVariable.ttf", "Inter-Regular.otf"}) {
        SCOPED_TRACE(name);
        quor::Font font;
        ASSERT_EQ(quor::font_load(builtin(name), nullptr, font), quor::Error::None);
        EXPECT_TRUE(font._hint_metrics.valid);
        expect_hints(font._hint_metrics, inter);
    }
    quor::Font emoji;
    ASSERT_EQ(quor::font_load(builtin("TwemojiMozilla.ttf"), nullptr, emoji), quor::Error::None);
    // A font without the sample letters still loads; its metrics are marked invalid and stay zero.
    EXPECT_FALSE(emoji._hint_metrics.valid);
    expect_hints(emoji._hint_metrics, {0, 0, 0, 0, 0, 0, 0, 0});
}

// Inter with a character map of only some sample letters: round letters fall back to each other.
TEST(Font_Hints, FallbackLetters) {
    quor::Font inter;
    ASSERT_EQ(quor::font_load(builtin("InterVariable.ttf"), nullptr, inter), quor::Error::None);
    const struct {
        const char* name;
        const char* letters;
        bool valid;
        float want[8];
    } rows[] = {
        {"all", "pxoHOl", true, {-418, -24, 0, 1118, 1132, 1490, 1510, 1490}},
        {"no o: round bottom and x-height from O", "pxHOl", true, {-418, -20, 0, 1118, 1510, 1490, 1510, 1490}},
        {"no O: round cap height from o", "pxoHl", true, {-418, -24, 0, 1118, 1132, 1490, 1132, 1490}},
        {"neither o nor O", "pxHl", false, {}},
        {"no l", "pxoHO", false, {}},
        {"p mapped to an empty glyph", "xoHOl", false, {}},
    };
    // The space is a real glyph without contours, so mapping p to it gives a successful lookup but
    // no box to measure.
    const uint32_t space = parse::cmap_lookup(inter._cmap, ' ');
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::pair<uint32_t, uint32_t>> map;
        // Listed by ascending code point, H being 0x48 and x 0x78, because cmap_of writes its
        // groups in the order given.
        for (uint32_t cp : {'H', 'O', 'l', 'o', 'p', 'x'}) {
            // The row that maps p to the space is recognised by the start of its name, so renaming
            // it would turn it into a plain missing p.
            if (std::string(r.letters).find(static_cast<char>(cp)) != std::string::npos)
                map.push_back({cp, parse::cmap_lookup(inter._cmap, cp)});
            else if (cp == 'p' && std::string(r.name).starts_with("p mapped"))
                map.push_back({cp, space});
        }
        Sfnt s = split(builtin("InterVariable.ttf"));
        // The glyph tables stay as they were, so the ids looked up in the untouched font remain
        // right for the altered copy.
        s.find("cmap")->bytes = cmap_of(map);
        const std::vector<uint8_t> bytes = join(s);
        quor::Font font;
        ASSERT_EQ(quor::font_load(bytes, nullptr, font), quor::Error::None);
        EXPECT_EQ(font._hint_metrics.valid, r.valid);
        expect_hints(font._hint_metrics, r.want);
    }
}

}  // namespace
