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

struct Bench_Font {
    const char* name;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

std::vector<Bench_Font>& fonts() {
    static std::vector<Bench_Font> all = [] {
        std::vector<Bench_Font> v = {
            {"InterVariable", std::string(PARSE_BUILTIN_FONTS) + "/InterVariable.ttf", {}},
            {"Inter-Regular.otf", std::string(PARSE_TEST_FONTS) + "/Inter-Regular.otf", {}},
            {"Cantarell-VF", std::string(PARSE_TEST_FONTS) + "/Cantarell-VF.otf", {}},
            {"Twemoji", std::string(PARSE_BUILTIN_FONTS) + "/TwemojiMozilla.ttf", {}},
        };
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

Opened open_font(Bytes font) {
    Opened o;
    auto index = parse_table_index(font);
    if (!index.ok()) return o;
    o.index = std::move(index.value);
    auto table = [&](const char(&tag)[5]) { return find_table(o.index, font, make_tag(tag)).value; };
    const Head head = parse_head(table("head"));
    const Maxp maxp = parse_maxp(table("maxp"));
    const Hhea hhea = parse_hhea(table("hhea"));
    if (!head.ok || !maxp.ok || !hhea.ok) return o;
    o.num_glyphs = maxp.num_glyphs;
    auto cmap = parse_cmap(table("cmap"));
    if (!cmap.ok()) return o;
    o.cmap = std::move(cmap.value);
    if (!parse_hmtx(table("hmtx"), hhea.number_of_h_metrics, maxp.num_glyphs).ok) return o;
    if (o.index.sfnt_version == sfnt_otto) {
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
        auto l = parse_loca(table("loca"), head.index_to_loc_format, maxp.num_glyphs);
        if (!l.ok()) return o;
        o.loca = std::move(l.value);
        o.glyf.data = table("glyf");
    }
    o.ok = true;
    return o;
}

Parse_Error outline(const Opened& f, std::uint16_t g, Outline& out) {
    outline_clear(out);
    if (f.is_cff2) return cff2_glyph_outline(f.cff2, g, {}, out);
    if (f.is_cff) return cff_glyph_outline(f.cff, g, out);
    return glyf_outline_impl(f.glyf, f.loca, g, out, 0);
}

void BM_parse_open(benchmark::State& state, int k) {
    const Bench_Font& f = fonts()[std::size_t(k)];
    for (auto _ : state) {
        Opened o = open_font(f.bytes);
        if (!o.ok) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(o);
    }
}

void BM_parse_all_code_points(benchmark::State& state, int k) {
    const Opened o = open_font(fonts()[std::size_t(k)].bytes);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::uint32_t cp = 0; cp < 0x110000; ++cp) sum += cmap_lookup(o.cmap, cp);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_parse_all_outlines(benchmark::State& state, int k) {
    const Opened o = open_font(fonts()[std::size_t(k)].bytes);
    Outline out;
    std::size_t points = 0, failed = 0;
    for (auto _ : state) {
        points = failed = 0;
        for (unsigned g = 0; g < o.num_glyphs; ++g) {
            failed += outline(o, std::uint16_t(g), out) != Parse_Error::None;
            points += out.points.size();
        }
    }
    state.counters["points"] = double(points);
    state.counters["failed"] = double(failed);
}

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
    if (FT_New_Memory_Face(ft().lib, f.bytes.data(), FT_Long(f.bytes.size()), 0, &face)) return nullptr;
    return face;
}

void BM_freetype_open(benchmark::State& state, int k) {
    const Bench_Font& f = fonts()[std::size_t(k)];
    for (auto _ : state) {
        FT_Face face = ft_open(f);
        if (!face) state.SkipWithError("FreeType open failed");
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
            if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                points += std::size_t(face->glyph->outline.n_points);
            }
        }
    }
    state.counters["points"] = double(points);
    FT_Done_Face(face);
}

const int registered = [] {
    for (int k = 0; k < int(fonts().size()); ++k) {
        const std::string n = fonts()[std::size_t(k)].name;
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
