// Inter read through the parser, for tests and the benchmark that rasterize real glyphs: the
// variable font at its default coordinates (TrueType outlines), and a face with CFF outlines.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "parse/cff.h"
#include "parse/charstring.h"
#include "parse/glyf.h"
#include "parse/sfnt.h"

namespace raster_test {

// Holds a TrueType font's bytes with the tables that outline needs. The tables are looked up in
// bytes, so bytes must live, unchanged, as long as the object is used. A failed step in the
// constructor returns early and leaves ok false, so callers test ok before asking for outlines.
struct Ttf_Font {
    std::vector<uint8_t> bytes;
    parse::Table_Index index;
    parse::Head head;
    parse::Loca loca;
    parse::Glyf glyf;
    bool ok = false;

    explicit Ttf_Font(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        auto idx = parse::parse_table_index(bytes);
        if (!idx.ok()) return;
        index = idx.value;
        // The tag parameter takes an array of exactly five characters, four letters and the
        // terminator, so a literal of another length does not compile.
        auto table = [&](const char(&tag)[5]) { return parse::find_table(index, bytes, parse::make_tag(tag)); };
        auto head_t = table("head"), maxp_t = table("maxp"), loca_t = table("loca"), glyf_t = table("glyf");
        if (!head_t.ok() || !maxp_t.ok() || !loca_t.ok() || !glyf_t.ok()) return;
        head = parse::parse_head(head_t.value);
        parse::Maxp maxp = parse::parse_maxp(maxp_t.value);
        if (!head.ok || !maxp.ok) return;
        // loca cannot be read on its own: its entry format comes from head and its glyph count
        // from maxp, hence both are parsed and checked first.
        auto l = parse::parse_loca(loca_t.value, head.index_to_loc_format, maxp.num_glyphs);
        if (!l.ok()) return;
        loca = l.value;
        glyf.data = glyf_t.value;
        ok = true;
    }
    // Also runs after an early return, when loca or index may still be in its default state.
    ~Ttf_Font() {
        parse::loca_destroy(loca);
        parse::table_index_destroy(index);
    }
    // A copy would hold the same loca and index, and both destructors would destroy them.
    Ttf_Font(const Ttf_Font&) = delete;
    Ttf_Font& operator=(const Ttf_Font&) = delete;

    // Clears `out` and fills it with the glyph's outline.
    bool outline(uint16_t glyph, parse::Outline& out) const {
        parse::outline_clear(out);
        return parse::glyf_outline_impl(glyf, loca, glyph, out, 0) == parse::Parse_Error::None;
    }
};

// Offers the same ok, head and outline members as Ttf_Font, so a test templated on the font type
// takes either.
struct Cff_Font {
    std::vector<uint8_t> bytes;
    parse::Head head;
    parse::Cff cff;
    bool ok = false;

    explicit Cff_Font(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        auto idx = parse::parse_table_index(bytes);
        if (!idx.ok()) return;
        auto head_t = parse::find_table(idx.value, bytes, parse::make_tag("head"));
        auto cff_t = parse::find_table(idx.value, bytes, parse::make_tag("CFF "));
        // Without a head table, head stays at its default, and its ok decides the test below.
        if (head_t.ok()) head = parse::parse_head(head_t.value);
        if (head.ok && cff_t.ok()) {
            auto c = parse::new_cff(cff_t.value);
            if (c.ok()) cff = c.value, ok = true;
        }
        // Reached whether or not the CFF table was accepted; later outline calls use cff and not
        // the index.
        parse::table_index_destroy(idx.value);
    }
    ~Cff_Font() { parse::cff_destroy(cff); }
    Cff_Font(const Cff_Font&) = delete;
    Cff_Font& operator=(const Cff_Font&) = delete;

    bool outline(uint16_t glyph, parse::Outline& out) const {
        parse::outline_clear(out);
        return parse::cff_glyph_outline(cff, glyph, out) == parse::Parse_Error::None;
    }
};

}  // namespace raster_test
