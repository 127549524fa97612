// Every test font against the goldens that make_goldens.py writes from fontTools: directory,
// required tables, the chosen character map over all code points, every glyph's metrics and
// outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "parse/parse.h"
#include "test_fonts.h"

namespace {

using namespace parse;
using parse_test::read_file;

// Parses each listed font and compares what the parser found with a text file of expected values.
// The tables are parsed once up front, then the golden is walked line by line and the first word
// of a line picks the check. A TrueType glyph is settled on its own line, while a CFF glyph is
// held back until its e lines, one per contour, have been read. Character map runs are gathered
// into one array and compared after the last line, so the cmap line has to come before its r
// lines.
struct Font_Case {
    bool builtin;
    const char* file;
    const char* golden;
    std::uint16_t platform, encoding;  // the Unicode subtable that must win
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Font_Case. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const Font_Case& c, std::ostream* os) {
    *os << c.file;
}

// The platform and encoding are compared with the golden's cmap line, not with anything the parser
// reports. That the parser took the same subtable shows in its format and in the lookups over all
// code points.
const Font_Case font_cases[] = {
    {true, "InterVariable.ttf", "InterVariable.txt", 3, 10},  // over (0,3)f4, (0,4)f12, (3,1)f4
    {true, "Inter-Bold.otf", "Inter-Bold.txt", 3, 10},
    {true, "Inter-Italic.otf", "Inter-Italic.txt", 3, 10},
    {true, "Inter-BoldItalic.otf", "Inter-BoldItalic.txt", 3, 10},
    {true, "TwemojiMozilla.ttf", "TwemojiMozilla.txt", 3, 10},  // (1,0) format 0 ignored
    {false, "Inter-Regular.otf", "Inter-Regular.txt", 3, 10},
    {false, "Cantarell-VF.otf", "Cantarell-VF.txt", 3, 1},  // (3,1) beats (0,3)
    {false, "SourceSans3-Regular.otf", "SourceSans3-Regular.txt", 3, 10},
    {false, "NotoSans-Regular.ttf", "NotoSans-Regular.txt", 3, 1},
    {false, "NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Regular.txt", 3, 1},
    {false, "NotoSansDevanagari-Regular.ttf", "NotoSansDevanagari-Regular.txt", 3, 1},
    {false, "NotoSansCJKjp-Subset.otf", "NotoSansCJKjp-Subset.txt", 3, 1},  // (0,5) format 14 ignored
};

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. The
// loop variable is unsigned so that bytes above 0x7F are not sign-extended. The result has to
// match the script's hash bit for bit.
std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// The canonical text make_goldens.py hashes for a TrueType outline.
std::string canonical(const Outline& o) {
    // Box, contour ends and points are separated by semicolons. A box of 0 0 30 20 with contours
    // ending at 2 and 4 begins "0 0 30 20;2,4;0,0,1 0,10,0", the last number of a point being 1
    // when it is on the curve. Any change here alters every hash.
    std::string s = std::to_string(o.x_min) + " " + std::to_string(o.y_min) + " " + std::to_string(o.x_max) + " " +
                    std::to_string(o.y_max) + ";";
    for (std::size_t i = 0; i < o.contour_ends.size(); ++i) s += (i ? "," : "") + std::to_string(o.contour_ends[i]);
    s += ";";
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        const Outline_Point& p = o.points[i];
        s += (i ? " " : "") + std::to_string(p.x) + "," + std::to_string(p.y) + "," + (p.on_curve ? "1" : "0");
    }
    return s;
}

// Ends must rise strictly and stay below the point count, so each contour has at least one point
// and its range can be indexed. An outline without contours passes. ASSERT macros need a function
// that returns void.
void expect_contour_ends_sound(const Outline& o, int gid) {
    for (std::size_t i = 0; i < o.contour_ends.size(); ++i) {
        ASSERT_LT(o.contour_ends[i], o.points.size()) << "glyph " << gid;
        if (i) {
            ASSERT_GT(o.contour_ends[i], o.contour_ends[i - 1]) << "glyph " << gid;
        }
    }
}

// The spelling matters: error lines in the golden are compared with these strings. The switch has
// no default, so compilers can warn about an enumerator that is not handled.
const char* error_name(Parse_Error e) {
    switch (e) {
        case Parse_Error::None:
            return "None";
        case Parse_Error::Out_Of_Memory:
            return "Out_Of_Memory";
        case Parse_Error::Truncated:
            return "Truncated";
        case Parse_Error::Unsupported:
            return "Unsupported";
        case Parse_Error::Missing_Table:
            return "Missing_Table";
        case Parse_Error::Bad_Glyph:
            return "Bad_Glyph";
    }
    return "?";
}

class Golden : public testing::TestWithParam<Font_Case> {};

TEST_P(Golden, MatchesFontTools) {
    const Font_Case& fc = GetParam();
    const auto bytes = read_file(fc.builtin ? parse_test::builtin_font(fc.file) : parse_test::test_font(fc.file));
    ASSERT_FALSE(bytes.empty()) << fc.file;
    std::ifstream golden(parse_test::golden(fc.golden));
    ASSERT_TRUE(golden) << fc.golden;
    const Bytes font(bytes);

    auto index = parse_table_index(font);
    ASSERT_TRUE(index.ok());
    // The parameter is a four-character literal plus its terminator, which is why "CFF " keeps its
    // trailing space. EXPECT is used because ASSERT cannot return from a lambda that yields a
    // value; a missing table is recorded as a failure and the test goes on.
    auto table = [&](const char(&tag)[5]) {
        auto t = find_table(index.value, font, make_tag(tag));
        EXPECT_TRUE(t.ok()) << tag;
        return t.value;
    };
    const Head head = parse_head(table("head"));
    const Maxp maxp = parse_maxp(table("maxp"));
    const Hhea hhea = parse_hhea(table("hhea"));
    // Checked before hmtx, whose layout depends on the metric count from hhea and the glyph count
    // from maxp.
    ASSERT_TRUE(head.ok && maxp.ok && hhea.ok);
    const Hmtx_Result hmtx = parse_hmtx(table("hmtx"), hhea.number_of_h_metrics, maxp.num_glyphs);
    ASSERT_TRUE(hmtx.ok);
    auto cmap = parse_cmap(table("cmap"));
    ASSERT_TRUE(cmap.ok());
    // Valid glyph ids end at num_glyphs - 1, so this is the first one outside. It must give zeros
    // rather than the last stored advance.
    EXPECT_EQ(hmtx_metrics(hmtx.table, maxp.num_glyphs).advance, 0);
    EXPECT_EQ(hmtx_metrics(hmtx.table, maxp.num_glyphs).bearing, 0);

    // The sfnt version decides which outline objects are filled: loca and glyf, or one of cff and
    // cff2. The others stay default-constructed and later branches choose by the same flags.
    const bool is_cff = index.value.sfnt_version == sfnt_otto;
    Loca loca;
    Glyf glyf;
    Cff cff;
    Cff2 cff2;
    bool has_cff2 = false;
    if (is_cff) {
        // Looked up directly instead of through table(), since a font without CFF2 is no failure
        // here and simply falls through to "CFF ".
        auto t2 = find_table(index.value, font, make_tag("CFF2"));
        has_cff2 = t2.ok();
        if (has_cff2) {
            auto r = new_cff2(t2.value);
            ASSERT_TRUE(r.ok()) << error_name(r.error);
            cff2 = std::move(r.value);
        } else {
            auto r = new_cff(table("CFF "));
            ASSERT_TRUE(r.ok()) << error_name(r.error);
            cff = std::move(r.value);
        }
    } else {
        auto l = parse_loca(table("loca"), head.index_to_loc_format, maxp.num_glyphs);
        ASSERT_TRUE(l.ok());
        loca = std::move(l.value);
        glyf.data = table("glyf");
    }

    // record is the next directory entry to compare, cff_fd becomes one more than the index on the
    // latest fd line, and the others count golden lines for the totals at the end.
    std::size_t record = 0, glyphs = 0, cff_fd = 0, base_glyphs = 0, palette_entries = 0;
    Colr colr;
    Cpal cpal;
    // Both color tables are optional. A font without them keeps the default objects, which are
    // consulted only if the golden has b or pal lines.
    if (auto c = find_table(index.value, font, make_tag("COLR")); c.ok()) colr = new_colr(c.value).value;
    if (auto c = find_table(index.value, font, make_tag("CPAL")); c.ok()) cpal = new_cpal(c.value).value;
    std::vector<std::uint32_t> expected_map;  // filled from the runs: code point -> glyph
    std::string line;
    Outline outline;
    // CFF glyphs: the end-point lines that follow a glyph line, checked once all are read.
    int pending_gid = -1, pending_contours = 0;
    // Expected x_min, y_min, x_max and y_max of the pending CFF glyph, in that order.
    double bounds[4] = {};
    std::vector<std::vector<std::int32_t>> pending_ends;
    // Does nothing when no glyph is pending, and clears pending_gid first so that no glyph is
    // checked twice. An ASSERT in here leaves only the lambda, so the loop has to ask for fatal
    // failures after calling it.
    auto check_cff_glyph = [&]() {
        if (pending_gid < 0) return;
        const int gid = pending_gid;
        pending_gid = -1;
        outline_clear(outline);
        const Parse_Error e = has_cff2 ? cff2_glyph_outline(cff2, std::uint16_t(gid), {}, outline)
                                       : cff_glyph_outline(cff, std::uint16_t(gid), outline);
        ASSERT_EQ(e, Parse_Error::None) << fc.file << " glyph " << gid << ": " << error_name(e);
        expect_contour_ends_sound(outline, gid);
        ASSERT_EQ(int(outline.contour_ends.size()), pending_contours) << fc.file << " glyph " << gid;
        // Each contour starts at its moveto point and passes every segment end point in order.
        std::size_t first = 0;
        // With contour ends 2 and 4, the first contour covers points 0 to 2; first then becomes 3
        // and the second contour covers 3 and 4.
        for (std::size_t c = 0; c < pending_ends.size(); ++c) {
            const std::size_t last = outline.contour_ends[c];
            const auto& ends = pending_ends[c];
            ASSERT_EQ(outline.points[first].x, ends[0]) << fc.file << " glyph " << gid << " contour " << c;
            ASSERT_EQ(outline.points[first].y, ends[1]) << fc.file << " glyph " << gid << " contour " << c;
            std::size_t p = first;
            // The search only moves forward, so end points must appear in the golden's order,
            // while control points in between are skipped. p stays on a match, so a repeated end
            // point may match the same outline point again. For the points (0,0) (5,2) (10,0)
            // (10,10) and the ends 0 0 10 0 10 10, p goes from 0 to 2 to 3.
            for (std::size_t k = 2; k < ends.size(); k += 2) {
                while (p <= last && (outline.points[p].x != ends[k] || outline.points[p].y != ends[k + 1])) ++p;
                ASSERT_LE(p, last) << fc.file << " glyph " << gid << " contour " << c << ": end point " << ends[k]
                                   << "," << ends[k + 1] << " not passed";
            }
            first = last + 1;
        }
        // first is now one past the last contour that had an e line, so a missing e line or
        // leftover points fail here. With no contours it is 0 and the outline must have no points.
        ASSERT_EQ(first, outline.points.size()) << fc.file << " glyph " << gid;
        // Glyphs without contours have no meaningful box. For the others, one unit of tolerance
        // absorbs different rounding of curve extremes.
        if (pending_contours > 0) {
            EXPECT_NEAR(outline.x_min, bounds[0], 1.0) << fc.file << " glyph " << gid;
            EXPECT_NEAR(outline.y_min, bounds[1], 1.0) << fc.file << " glyph " << gid;
            EXPECT_NEAR(outline.x_max, bounds[2], 1.0) << fc.file << " glyph " << gid;
            EXPECT_NEAR(outline.y_max, bounds[3], 1.0) << fc.file << " glyph " << gid;
        }
    };

    while (std::getline(golden, line)) {
        // Blank lines and comments are skipped, and a first word that no branch below knows is
        // passed over as well.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        // Each line gets a fresh stream, so the hex mode set here does not leak into the next
        // line.
        if (kind == "sfnt") {
            std::uint32_t v;
            in >> std::hex >> v;
            EXPECT_EQ(index.value.sfnt_version, v);
        } else if (kind == "table") {
            Tag tag;
            std::uint32_t offset, length;
            in >> std::hex >> tag >> std::dec >> offset >> length;
            ASSERT_LT(record, index.value.records.size());
            // record moves on by one per table line, so the golden must list the tables in the
            // order of the font's directory.
            const Table_Record& r = index.value.records[record++];
            EXPECT_EQ(r.tag, tag) << std::hex << tag;
            EXPECT_EQ(r.offset, offset) << tag;
            EXPECT_EQ(r.length, length) << tag;
        } else if (kind == "head") {
            int upem, x0, y0, x1, y1, loc;
            in >> upem >> x0 >> y0 >> x1 >> y1 >> loc;
            EXPECT_EQ(head.units_per_em, upem);
            EXPECT_EQ(head.x_min, x0);
            EXPECT_EQ(head.y_min, y0);
            EXPECT_EQ(head.x_max, x1);
            EXPECT_EQ(head.y_max, y1);
            EXPECT_EQ(int(head.index_to_loc_format), loc);
        } else if (kind == "maxp") {
            int n;
            in >> n;
            EXPECT_EQ(maxp.num_glyphs, n);
        } else if (kind == "hhea") {
            int asc, desc, gap, n;
            in >> asc >> desc >> gap >> n;
            EXPECT_EQ(hhea.ascender, asc);
            EXPECT_EQ(hhea.descender, desc);
            EXPECT_EQ(hhea.line_gap, gap);
            EXPECT_EQ(hhea.number_of_h_metrics, n);
        } else if (kind == "cmap") {
            int platform, encoding, format;
            in >> platform >> encoding >> format;
            EXPECT_EQ(platform, fc.platform);
            EXPECT_EQ(encoding, fc.encoding);
            EXPECT_EQ(cmap.value.format, format == 4 ? Cmap_Format::Format_4 : Cmap_Format::Format_12);
            // One slot for each code point from 0 to 0x10FFFF. Slots that no r line fills stay 0,
            // the glyph for unmapped characters.
            expected_map.assign(0x110000, 0);
        } else if (kind == "r") {
            std::uint32_t start, end, gid;
            in >> start >> end >> gid;
            // Runs include their end and map to consecutive glyphs: start 65, end 67 and glyph 10
            // give 10, 11 and 12.
            for (std::uint32_t cp = start; cp <= end; ++cp) expected_map[cp] = gid + (cp - start);
        } else if (kind == "gsubrs") {
            std::int64_t count, bias;
            in >> count >> bias;
            EXPECT_EQ(has_cff2 ? cff2.global_subrs.count : cff.global_subrs.count, count);
            EXPECT_EQ(has_cff2 ? cff2.global_subr_bias : cff.global_subr_bias, bias);
        } else if (kind == "lsubrs") {
            std::int64_t count, bias;
            in >> count >> bias;
            EXPECT_EQ(cff.local_subrs.count, count);
            // With no subroutines there is no number to apply a bias to, so the bias is compared
            // only for a non-empty index. CFF2 local subroutines are compared through the fd lines
            // instead.
            if (count) {
                EXPECT_EQ(cff.local_subr_bias, bias);
            }
        } else if (kind == "fd") {
            std::size_t k;
            std::int64_t count, bias;
            in >> k >> count >> bias;
            const auto& fds = has_cff2 ? cff2.fdarray : cff.fdarray;
            ASSERT_LT(k, fds.size());
            EXPECT_EQ(fds[k].local_subrs.count, count) << "Font DICT " << k;
            if (count) {
                EXPECT_EQ(fds[k].local_subr_bias, bias) << "Font DICT " << k;
            }
            cff_fd = k + 1;
        } else if (kind == "g" || kind == "c") {
            // A new glyph line means that the previous glyph's e lines are complete. This must run
            // before the pending values are overwritten below.
            check_cff_glyph();
            if (HasFatalFailure()) return;
            int gid, advance, bearing;
            in >> gid >> advance >> bearing;
            ++glyphs;
            const H_Metrics m = hmtx_metrics(hmtx.table, std::uint16_t(gid));
            EXPECT_EQ(m.advance, advance) << "glyph " << gid;
            EXPECT_EQ(m.bearing, bearing) << "glyph " << gid;
            if (kind == "c") {
                unsigned fd;
                in >> fd >> pending_contours >> bounds[0] >> bounds[1] >> bounds[2] >> bounds[3];
                // With a single Font DICT there is nothing to select between, so the glyph's
                // choice is compared only from two upwards. The fd lines must therefore come
                // before the glyph lines.
                if (cff_fd > 1) {
                    EXPECT_EQ(
                        has_cff2 ? cff2_fd_select(cff2, std::uint16_t(gid)) : cff_fd_select(cff, std::uint16_t(gid)),
                        fd)
                        << "glyph " << gid;
                }
                pending_gid = gid;
                pending_ends.clear();
                continue;
            }
            // Read as text because it is either the word error, followed by an error name, or the
            // point count.
            std::string first;
            in >> first;
            // The same object serves all glyphs, and an empty glyph leaves the box as it finds it,
            // so values of the previous glyph would show through without this.
            outline_clear(outline);
            const Parse_Error e = glyf_outline_impl(glyf, loca, std::uint16_t(gid), outline, 0);
            if (first == "error") {
                std::string code;
                in >> code;
                EXPECT_STREQ(error_name(e), code.c_str()) << "glyph " << gid;
                continue;
            }
            ASSERT_EQ(e, Parse_Error::None) << fc.file << " glyph " << gid << ": " << error_name(e);
            std::size_t points = std::stoul(first), contours;
            std::string hash;
            int box[4];
            in >> contours >> box[0] >> box[1] >> box[2] >> box[3] >> hash;
            expect_contour_ends_sound(outline, gid);
            // The counts are compared before the hash because they give a clearer message. The box
            // was read only to reach the hash, which already covers it.
            ASSERT_EQ(outline.points.size(), points) << "glyph " << gid;
            ASSERT_EQ(outline.contour_ends.size(), contours) << "glyph " << gid;
            // Sixteen hexadecimal digits, padded with zeros, and the terminator.
            char mine[17];
            std::snprintf(mine, sizeof mine, "%016llx", static_cast<unsigned long long>(fnv1a(canonical(outline))));
            ASSERT_EQ(hash, mine) << fc.file << " glyph " << gid << ": " << canonical(outline).substr(0, 400);
        } else if (kind == "b") {
            int gid;
            in >> gid;
            std::vector<std::pair<int, int>> want, got;
            std::string layer;
            while (in >> layer) {
                // Each layer is written as glyph:palette index, so "12:3" becomes the pair 12 and
                // 3. The order of the layers counts in the comparison.
                const auto colon = layer.find(':');
                want.push_back({std::stoi(layer.substr(0, colon)), std::stoi(layer.substr(colon + 1))});
            }
            auto layers = colr_layers(colr, std::uint16_t(gid));
            ASSERT_TRUE(layers.ok()) << "glyph " << gid;
            for (const Colr_Layer& l : layers.value) got.push_back({l.glyph, l.palette_index});
            EXPECT_EQ(got, want) << "glyph " << gid;
            ++base_glyphs;
        } else if (kind == "pal") {
            unsigned entry;
            std::uint32_t rgba;
            in >> entry >> std::hex >> rgba;
            EXPECT_EQ(cpal_lookup(cpal, std::uint16_t(entry)), rgba) << "entry " << entry;
            ++palette_entries;
        } else if (kind == "e") {
            // Alternating x and y for one contour, starting with its first point. The order of the
            // e lines is the order of the contours.
            std::vector<std::int32_t> ends;
            std::int32_t v;
            while (in >> v) ends.push_back(v);
            pending_ends.push_back(std::move(ends));
        }
    }
    // No glyph line follows the last CFF glyph, so it is checked here.
    check_cff_glyph();
    EXPECT_EQ(glyphs, maxp.num_glyphs);
    if (base_glyphs) {
        // Glyphs without a base record have no layers; palette 0 ends where the golden does.
        EXPECT_EQ(std::size_t(colr.num_base_glyph_records), base_glyphs);
        EXPECT_EQ(cpal.num_entries, palette_entries);
        EXPECT_EQ(cpal_lookup(cpal, 0xFFFF), 0u);
        EXPECT_TRUE(colr_layers(colr, 0).value.empty());
    }
    // The array is empty if the golden had no cmap line, and the loop below would then read
    // outside it.
    ASSERT_EQ(expected_map.size(), 0x110000u);
    std::size_t wrong = 0;
    for (std::uint32_t cp = 0; cp < 0x110000; ++cp) {
        const std::uint32_t got = cmap_lookup(cmap.value, cp);
        // wrong counts every mismatch, but only the first five are printed, so a broken map does
        // not flood the log.
        if (got != expected_map[cp] && wrong++ < 5) ADD_FAILURE() << fc.file << " U+" << std::hex << cp << ": " << got;
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fonts, Golden, testing::ValuesIn(font_cases), [](const auto& param_info) {
    std::string name = param_info.param.golden;
    name = name.substr(0, name.size() - 4);
    // GoogleTest accepts only letters, digits and underscores in these names. "Cantarell-VF.txt"
    // loses its last four characters and becomes "Cantarell_VF".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
