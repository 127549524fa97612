// GSUB and GPOS on real fonts against hb-shape's output (golden/shaping.txt, written by
// make_shaping_goldens.py): Inter's kerning, also through the DFLT script, stacked marks, an Arabic
// mark right to left, Arabic joining forms and Twemoji's ligatures.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "parse/parse.h"
#include "test_fonts.h"

namespace {

using namespace parse;
using parse_test::read_file;

// One expected result. Advances and offsets are whole numbers in the units of hmtx and the GPOS
// adjustments, so the test compares them without rounding.
struct Golden_Case {
    std::string font, script, direction;
    std::vector<std::uint32_t> text;
    struct Glyph {
        std::uint16_t id;
        int advance, dx, dy;
    };
    std::vector<Glyph> glyphs;
};

std::map<std::string, Golden_Case> load_goldens() {
    std::map<std::string, Golden_Case> out;
    std::ifstream f(parse_test::golden("shaping.txt"));
    std::string line;
    // Points at the case that later "g" lines fill. Glyph lines ahead of the first case are
    // dropped.
    Golden_Case* c = nullptr;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "case") {
            std::string name;
            in >> name;
            // A std::map never moves its elements, so `c` stays valid while later cases are
            // inserted.
            c = &out[name];
            in >> c->font >> c->script >> c->direction;
            // Code points are read as hex to the end of the line. The stream lives for one line,
            // so the hex flag cannot leak into the decimal fields of the "g" lines.
            std::uint32_t cp;
            while (in >> std::hex >> cp) c->text.push_back(cp);
        } else if (kind == "g" && c) {
            Golden_Case::Glyph g;
            in >> g.id >> g.advance >> g.dx >> g.dy;
            c->glyphs.push_back(g);
        }
    }
    return out;
}

struct Font {
    std::vector<std::uint8_t> bytes;
    Table_Index index;
    Cmap cmap;
    Hmtx_Table hmtx;
    Gsub gsub;
    Gpos gpos;
    bool has_gpos = false;
    Gdef gdef;
    bool has_gdef = false;
    // Null tells the shaping calls that the font has no usable GDEF.
    const Gdef* gdef_ptr() const { return has_gdef ? &gdef : nullptr; }
};

Font open(const std::string& file) {
    Font f;
    const std::string builtin = parse_test::builtin_font(file);
    // The temporary stream only tests whether the builtin file opens; if not, the name is looked
    // up among the test fonts.
    f.bytes = read_file(std::ifstream(builtin) ? builtin : parse_test::test_font(file));
    const Bytes b(f.bytes);
    f.index = parse_table_index(b).value;
    auto table = [&](const char(&tag)[5]) { return find_table(f.index, b, make_tag(tag)).value; };
    const Maxp maxp = parse_maxp(table("maxp"));
    // hhea and maxp come before hmtx, which needs the count of full metrics and the count of
    // glyphs.
    const Hhea hhea = parse_hhea(table("hhea"));
    f.cmap = parse_cmap(table("cmap")).value;
    f.hmtx = parse_hmtx(table("hmtx"), hhea.number_of_h_metrics, maxp.num_glyphs).table;
    f.gsub = new_gsub(table("GSUB")).value;
    auto gpos = new_gpos(table("GPOS"));
    f.has_gpos = gpos.ok();
    f.gpos = gpos.value;
    // GDEF is optional: when it is absent or fails to parse, has_gdef stays false.
    if (find_table(f.index, b, make_tag("GDEF")).ok()) {
        auto gdef = new_gdef(table("GDEF"));
        f.has_gdef = gdef.ok();
        f.gdef = gdef.value;
    }
    return f;
}

Tag tag_of(const std::string& s) {
    // Needs four characters. The closing 0 gives the five-char array that a literal such as "kern"
    // would be.
    return make_tag({s[0], s[1], s[2], s[3], 0});
}

// The joining forms of one Arabic word of three or more letters: init, medi…, fina. Shaping works
// them out; here each glyph's mask carries its form's bit, and each form feature applies where it
// is set, as shaping does.
void apply_forms(const Font& f, Glyph_Buffer& glyphs, Tag script) {
    if (glyphs.size() < 3) return;
    const std::uint32_t init = 2, medi = 4, fina = 8;
    // The first glyph gets init, the last fina and the rest medi: four glyphs get 2, 4, 4, 8.
    for (std::size_t p = 0; p < glyphs.size(); ++p)
        glyphs[p].mask = p == 0 ? init : p + 1 == glyphs.size() ? fina : medi;
    gsub_apply_feature(f.gsub, f.gdef_ptr(), glyphs, script, make_tag("init"), init);
    gsub_apply_feature(f.gsub, f.gdef_ptr(), glyphs, script, make_tag("medi"), medi);
    gsub_apply_feature(f.gsub, f.gdef_ptr(), glyphs, script, make_tag("fina"), fina);
    // All bits are set again, or the ligature and contextual features that follow would see
    // leftover form bits.
    for (Glyph_Info& g : glyphs) g.mask = ~0u;
}

class Shaping : public testing::TestWithParam<const char*> {};

TEST_P(Shaping, AgreesWithHbShape) {
    // Static, so the golden file is read once for all the parameters.
    static const auto goldens = load_goldens();
    ASSERT_TRUE(goldens.count(GetParam())) << GetParam();
    const Golden_Case& c = goldens.at(GetParam());
    const Font f = open(c.font);
    const Tag script = tag_of(c.script);
    const bool rtl = c.direction == "rtl";
    std::vector<std::uint16_t> ids;
    for (std::uint32_t cp : c.text) ids.push_back(std::uint16_t(cmap_lookup(f.cmap, cp)));
    Glyph_Buffer glyphs = make_glyph_buffer(f.gdef_ptr(), ids);
    // Composition and local forms come first, since joining forms and ligatures match the glyphs
    // they leave behind.
    for (const char* feature : {"ccmp", "locl"})
        gsub_apply_feature(f.gsub, f.gdef_ptr(), glyphs, script, tag_of(feature));
    if (script == make_tag("arab")) apply_forms(f, glyphs, script);
    for (const char* feature : {"rlig", "liga", "clig", "calt"}) {
        gsub_apply_feature(f.gsub, f.gdef_ptr(), glyphs, script, tag_of(feature));
    }
    // Sized after the last substitution, because ligatures change the number of glyphs and each
    // adjustment belongs to the glyph at the same index.
    std::vector<Glyph_Adjust> adjust(glyphs.size());
    if (f.has_gpos) {
        // Marks attach to bases before mkmk stacks marks on marks.
        for (const char* feature : {"kern", "mark", "mkmk"}) {
            gpos_apply_feature(f.gpos, f.gdef_ptr(), glyphs, adjust, f.hmtx, script, tag_of(feature), rtl);
        }
    }
    // Fatal on a mismatch, as the loop indexes both lists with one counter.
    ASSERT_EQ(glyphs.size(), c.glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto& want = c.glyphs[i];
        EXPECT_EQ(glyphs[i].glyph, want.id) << "glyph " << i;
        // GPOS yields only a change of advance, while the golden holds the total, so the hmtx
        // advance is added.
        EXPECT_EQ(hmtx_metrics(f.hmtx, glyphs[i].glyph).advance + adjust[i].x_advance, want.advance) << "glyph " << i;
        EXPECT_EQ(adjust[i].x_placement, want.dx) << "glyph " << i;
        EXPECT_EQ(adjust[i].y_placement, want.dy) << "glyph " << i;
    }
}

// Each name is both a key in the golden file and the test's suffix, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Shaping,
                         testing::Values("inter_kerning", "inter_otf_kerning", "inter_paragraph", "inter_dflt_fallback",
                                         "inter_stacked_marks", "naskh_fatha", "naskh_beit", "twemoji_family",
                                         "twemoji_flag"),
                         [](const auto& param_info) { return std::string(param_info.param); });

}  // namespace
