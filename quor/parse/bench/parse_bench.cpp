// The parser against FreeType (unscaled, unhinted) on the same fonts: opening a font (directory,
// required tables, cmap, loca or CFF), looking up every code point, and every glyph's outline.
// Point totals are reported beside the times: the charstring flattening rule sets them.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "parse/parse.h"

namespace {

using namespace parse;

// `bytes` has to stay in place while a FreeType face made from it is open: FT_New_Memory_Face
// reads from the caller's buffer and does not copy it.
struct Bench_Font {
    const char* name;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Loaded once, on the first call, which comes from the registration code before main. The order
// matters: layout_font takes entry 0 and the COLR benchmark entry 3, so a new font belongs at the
// end.
std::vector<Bench_Font>& fonts() {
    static std::vector<Bench_Font> all = [] {
        std::vector<Bench_Font> v = {
            {"InterVariable", std::string(PARSE_BUILTIN_FONTS) + "/InterVariable.ttf", {}},
            {"Inter-Regular.otf", std::string(PARSE_TEST_FONTS) + "/Inter-Regular.otf", {}},
            {"Cantarell-VF", std::string(PARSE_TEST_FONTS) + "/Cantarell-VF.otf", {}},
            {"Twemoji", std::string(PARSE_BUILTIN_FONTS) + "/TwemojiMozilla.ttf", {}},
        };
        // A file that cannot be opened leaves `bytes` empty; nothing is reported at this point.
        for (Bench_Font& f : v) {
            std::ifstream in(f.path, std::ios::binary);
            f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return v;
    }();
    return all;
}

// The font as the text engine's constructor opens it.
struct Opened {
    // Set last in open_font, so an early return leaves it false even though some of the other
    // members are already filled.
    bool ok = false;
    Table_Index index;
    std::uint16_t num_glyphs = 0;
    Cmap cmap;
    Loca loca;
    Glyf glyf;
    Cff cff;
    Cff2 cff2;
    bool is_cff2 = false, is_cff = false;
};

// Besides its own benchmark, this prepares the fonts for the lookup, outline and shaping
// benchmarks, which call it before their timed loops.
Opened open_font(Bytes font) {
    Opened o;
    auto index = parse_table_index(font);
    if (!index.ok()) return o;
    o.index = std::move(index.value);
    // Drops the lookup's error and passes on its value; a table that cannot be used is noticed by
    // the `ok` of the parser that receives it.
    auto table = [&](const char(&tag)[5]) { return find_table(o.index, font, make_tag(tag)).value; };
    const Head head = parse_head(table("head"));
    const Maxp maxp = parse_maxp(table("maxp"));
    const Hhea hhea = parse_hhea(table("hhea"));
    if (!head.ok || !maxp.ok || !hhea.ok) return o;
    o.num_glyphs = maxp.num_glyphs;
    auto cmap = parse_cmap(table("cmap"));
    if (!cmap.ok()) return o;
    o.cmap = std::move(cmap.value);
    // The metrics are checked and then dropped, so their parsing counts in the open time although
    // Opened does not hold them.
    if (!parse_hmtx(table("hmtx"), hhea.number_of_h_metrics, maxp.num_glyphs).ok) return o;
    if (o.index.sfnt_version == sfnt_otto) {
        // CFF2 is looked for first. Once it is found, a failure to parse it ends the opening;
        // there is no second try with CFF.
        auto t2 = find_table(o.index, font, make_tag("CFF2"));
        if (t2.ok()) {
            auto c = new_cff2(t2.value);
            if (!c.ok()) return o;
            o.cff2 = std::move(c.value);
            o.is_cff2 = true;
        } else {
            auto c = new_cff(table("CFF "));
            if (!c.ok()) return o;
            o.cff = std::move(c.value);
            o.is_cff = true;
        }
    } else {
        // loca can only be read with the offset format from head and the glyph count from maxp,
        // hence its place after both.
        auto l = parse_loca(table("loca"), head.index_to_loc_format, maxp.num_glyphs);
        if (!l.ok()) return o;
        o.loca = std::move(l.value);
        o.glyf.data = table("glyf");
    }
    o.ok = true;
    return o;
}

// Clears `out` first, because callers pass the same Outline for one glyph after another. The empty
// coordinates for CFF2 select the default instance: blend then keeps the default values and drops
// the deltas.
Parse_Error outline(const Opened& f, std::uint16_t g, Outline& out) {
    outline_clear(out);
    if (f.is_cff2) return cff2_glyph_outline(f.cff2, g, {}, out);
    if (f.is_cff) return cff_glyph_outline(f.cff, g, out);
    return glyf_outline_impl(f.glyf, f.loca, g, out, 0);
}

void BM_parse_open(benchmark::State& state, int k) {
    const Bench_Font& f = fonts()[std::size_t(k)];
    for (auto _ : state) {
        // `o` is destroyed at the end of the iteration, so the time covers releasing the font too,
        // as FT_Done_Face does on the FreeType side.
        Opened o = open_font(f.bytes);
        if (!o.ok) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(o);
    }
}

void BM_parse_all_code_points(benchmark::State& state, int k) {
    const Opened o = open_font(fonts()[std::size_t(k)].bytes);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        // The bound is one past U+10FFFF, so a pass makes 1,114,112 lookups, surrogates included.
        // Summing the results keeps the calls from being optimized away; wrapping of the unsigned
        // sum does no harm.
        for (std::uint32_t cp = 0; cp < 0x110000; ++cp) sum += cmap_lookup(o.cmap, cp);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_parse_all_outlines(benchmark::State& state, int k) {
    const Opened o = open_font(fonts()[std::size_t(k)].bytes);
    Outline out;
    std::size_t points = 0, failed = 0;
    for (auto _ : state) {
        // Reset in every iteration, so the counters describe one pass over the font and do not
        // grow with the number of iterations.
        points = failed = 0;
        for (unsigned g = 0; g < o.num_glyphs; ++g) {
            // The comparison adds 1 for a failed glyph. The size on the next line is added whether
            // or not the glyph failed.
            failed += outline(o, std::uint16_t(g), out) != Parse_Error::None;
            points += out.points.size();
        }
    }
    state.counters["points"] = double(points);
    state.counters["failed"] = double(failed);
}

// Ties the library's lifetime to one static object: initialized when ft() is first called,
// released at program exit.
struct Ft {
    FT_Library lib = nullptr;
    Ft() { FT_Init_FreeType(&lib); }
    ~Ft() { FT_Done_FreeType(lib); }
};

Ft& ft() {
    static Ft f;
    return f;
}

FT_Face ft_open(const Bench_Font& f) {
    FT_Face face = nullptr;
    // FreeType returns 0 for success, so a nonzero result takes the null branch. The 0 argument
    // picks the first face in the file.
    if (FT_New_Memory_Face(ft().lib, f.bytes.data(), FT_Long(f.bytes.size()), 0, &face)) return nullptr;
    return face;
}

void BM_freetype_open(benchmark::State& state, int k) {
    const Bench_Font& f = fonts()[std::size_t(k)];
    for (auto _ : state) {
        FT_Face face = ft_open(f);
        if (!face) state.SkipWithError("FreeType open failed");
        // Closing belongs to the timed work; without it every iteration would leave another face
        // open in the shared library.
        FT_Done_Face(face);
    }
}

void BM_freetype_all_code_points(benchmark::State& state, int k) {
    FT_Face face = ft_open(fonts()[std::size_t(k)]);
    for (auto _ : state) {
        FT_UInt sum = 0;
        for (FT_ULong cp = 0; cp < 0x110000; ++cp) sum += FT_Get_Char_Index(face, cp);
        benchmark::DoNotOptimize(sum);
    }
    FT_Done_Face(face);
}

void BM_freetype_all_outlines(benchmark::State& state, int k) {
    FT_Face face = ft_open(fonts()[std::size_t(k)]);
    std::size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (FT_Long g = 0; g < face->num_glyphs; ++g) {
            // FT_LOAD_NO_SCALE keeps coordinates in font units, matching the parser, which does no
            // scaling either. Only glyphs that load (result 0) add to the total.
            if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                points += std::size_t(face->glyph->outline.n_points);
            }
        }
    }
    state.counters["points"] = double(points);
    FT_Done_Face(face);
}

// The 1,000-character Latin paragraph of the shaping goldens (make_shaping_goldens.py), which
// agrees with hb-shape glyph for glyph.
std::vector<std::uint32_t> paragraph() {
    const std::u32string words =
        U"Tolvane installs onto one whole disk: partition, encrypt, copy, configure, then boot. AVATAR "
        U"Tomorrow Yes, LT WAVE Type. P. r, F. Vo Ta Ty \u00e9t\u00e9 na\u00efve office affine. ";
    std::vector<std::uint32_t> cps;
    // The words are repeated until there are 1,000 entries. The test in the inner loop cuts the
    // last repetition short, where the outer test alone would let it run past 1,000.
    while (cps.size() < 1000) {
        for (char32_t c : words) {
            if (cps.size() == 1000) break;
            cps.push_back(std::uint32_t(c));
        }
    }
    return cps;
}

struct Layout_Font {
    Opened o;
    Gsub gsub;
    Gpos gpos;
    Gdef gdef;
    Hmtx_Table hmtx;
    Glyph_Buffer glyphs;
};

// Prepares everything the two shaping benchmarks need outside their timed loops. `glyphs` holds
// the plain cmap result, one glyph per code point with no substitution applied, so the GPOS
// benchmark does not depend on GSUB.
Layout_Font layout_font() {
    Layout_Font f;
    const Bench_Font& bf = fonts()[0];
    f.o = open_font(bf.bytes);
    const Bytes b(bf.bytes);
    auto table = [&](const char(&tag)[5]) { return find_table(f.o.index, b, make_tag(tag)).value; };
    f.gsub = new_gsub(table("GSUB")).value;
    f.gpos = new_gpos(table("GPOS")).value;
    f.gdef = new_gdef(table("GDEF")).value;
    const Hhea hhea = parse_hhea(table("hhea"));
    f.hmtx = parse_hmtx(table("hmtx"), hhea.number_of_h_metrics, f.o.num_glyphs).table;
    std::vector<std::uint16_t> ids;
    for (std::uint32_t cp : paragraph()) ids.push_back(std::uint16_t(cmap_lookup(f.o.cmap, cp)));
    f.glyphs = make_glyph_buffer(&f.gdef, ids);
    return f;
}

void BM_gsub_paragraph(benchmark::State& state) {
    const Layout_Font f = layout_font();
    for (auto _ : state) {
        // Substitution changes the buffer in place, so each iteration starts from a fresh copy;
        // otherwise later iterations would work on glyphs already substituted. The copy is part of
        // the measured time.
        Glyph_Buffer glyphs = f.glyphs;
        // The features run one after another on the same buffer, so a later one sees the glyphs an
        // earlier one left. The tag is spelled out by character because the loop variable is a
        // pointer, not a five-character array.
        for (const char* feature : {"ccmp", "locl", "rlig", "liga", "clig", "calt"}) {
            gsub_apply_feature(f.gsub, &f.gdef, glyphs, make_tag("latn"),
                               make_tag({feature[0], feature[1], feature[2], feature[3], 0}));
        }
        benchmark::DoNotOptimize(glyphs);
    }
}

void BM_gpos_paragraph(benchmark::State& state) {
    const Layout_Font f = layout_font();
    for (auto _ : state) {
        // One entry per glyph, shared by the three features and made anew per iteration, so no
        // adjustments carry over from the previous one.
        std::vector<Glyph_Adjust> adjust(f.glyphs.size());
        for (const char* feature : {"kern", "mark", "mkmk"}) {
            gpos_apply_feature(f.gpos, &f.gdef, f.glyphs, adjust, f.hmtx, make_tag("latn"),
                               make_tag({feature[0], feature[1], feature[2], feature[3], 0}), false);
        }
        benchmark::DoNotOptimize(adjust);
    }
}

void BM_colr_layers_twemoji(benchmark::State& state) {
    const Bench_Font& bf = fonts()[3];
    const Bytes b(bf.bytes);
    const Table_Index index = parse_table_index(b).value;
    const Colr colr = new_colr(find_table(index, b, make_tag("COLR")).value).value;
    std::size_t layers = 0;
    for (auto _ : state) {
        layers = 0;
        for (unsigned k = 0; k < colr.num_base_glyph_records; ++k) {
            // A base glyph record is 6 bytes and starts with its glyph ID: record 2 is read 12
            // bytes after the first. The `ull` makes the offset 64 bits wide.
            const std::uint16_t g = u16_at(colr.data, colr.base_glyph_records_off + 6ull * k);
            layers += colr_layers(colr, g).value.size();
        }
    }
    state.counters["layers"] = double(layers);
}

// The initializer runs before main, so the benchmarks are registered by the time BENCHMARK_MAIN
// runs them; the value itself carries nothing.
const int registered = [] {
    benchmark::RegisterBenchmark("gsub_ccmp_to_calt/parse/InterVariable_1000_chars", BM_gsub_paragraph)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("gpos_kern_mark_mkmk/parse/InterVariable_1000_chars", BM_gpos_paragraph)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("colr_layers/parse/Twemoji_all_base_glyphs", BM_colr_layers_twemoji)
        ->Unit(benchmark::kMicrosecond);
    for (int k = 0; k < int(fonts().size()); ++k) {
        const std::string n = fonts()[std::size_t(k)].name;
        // `k` is bound as the extra argument of the benchmark function. The two open benchmarks
        // set no unit and so report in nanoseconds, the library's default.
        benchmark::RegisterBenchmark(("open/parse/" + n).c_str(), BM_parse_open, k);
        benchmark::RegisterBenchmark(("open/freetype/" + n).c_str(), BM_freetype_open, k);
        benchmark::RegisterBenchmark(("code_points/parse/" + n).c_str(), BM_parse_all_code_points, k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("code_points/freetype/" + n).c_str(), BM_freetype_all_code_points, k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("outlines/parse/" + n).c_str(), BM_parse_all_outlines, k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("outlines/freetype/" + n).c_str(), BM_freetype_all_outlines, k)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
