// Shaping one run of text (one font, one script, one size, one direction) into positioned glyphs:
// character map, glyph substitution (with a simple Arabic joining model and a simple Indic syllable
// model), glyph positioning, pixels. The font comes as a view of its parsed tables, so the shaper
// does not depend on how a font object holds them.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "parse/parse.h"

namespace shape {

struct Shaped_Glyph {
    std::uint16_t glyph_id = 0;
    std::uint32_t cluster = 0;  // byte offset of the glyph's first code point within the run
    float x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;  // pixels
};

// The parsed tables shaping reads; null or absent tables are simply not applied.
struct Font_View {
    const parse::Cmap* cmap = nullptr;
    const parse::Hmtx_Table* hmtx = nullptr;
    const parse::Gsub* gsub = nullptr;  // null: no GSUB
    const parse::Gpos* gpos = nullptr;  // null: no GPOS
    const parse::Gdef* gdef = nullptr;  // null: no GDEF (no glyph is classed)
    const parse::Hvar* hvar = nullptr;  // null: no HVAR
    std::span<const float> axis_values;
    std::uint16_t units_per_em = 0;
    std::uint16_t num_glyphs = 0;
};

enum class Joining_Form : std::uint8_t { Isol, Init, Medi, Fina };

struct Syllable {
    std::int32_t start = 0, end = 0;  // code-point indices, end exclusive
    std::int32_t base = -1;
    bool has_reph = false;
};

// One form per code point, by the joining types (transparent marks neither join nor break).
void joining_forms(std::span<const char32_t> cps, std::span<Joining_Form> forms);

bool is_indic_tag(parse::Tag script);
// The Indic syllables of the code points under `script` (reph and base as found before any move).
std::vector<Syllable> indic_syllables(std::span<const char32_t> cps, parse::Tag script);

// Moves reph and pre-base matra glyphs (with their clusters) as the Indic model orders them; the
// glyphs are still one per code point.
void indic_reorder(std::span<const char32_t> cps, parse::Tag script, parse::Glyph_Buffer& glyphs);

// The fonts' features resolved once per table, script and feature (each lookup with the glyphs it
// can start at), for shaping many runs.
struct Lookup_Memo {
    std::map<std::tuple<const std::uint8_t*, parse::Tag, parse::Tag>, std::vector<parse::Resolved_Lookup>> features;
};

// Shapes `text` into `out` (cleared first), glyphs in logical order. Right to left (a run at an odd
// bidi level), mirrored characters take their counterpart's glyph. Throws std::bad_alloc when
// memory runs out.
void shape_run(const Font_View& font, std::string_view text, parse::Tag script, float size, bool right_to_left,
               std::pmr::vector<Shaped_Glyph>& out, Lookup_Memo* memo = nullptr);

}  // namespace shape
