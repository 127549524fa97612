// A CFF table: the font data, then every glyph's charstring.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "parse/charstring.h"

// A table that new_cff refuses ends the input early. At most parse_fuzz::max_glyphs (256) glyphs
// run, and one Outline serves them all, so it is cleared before each and checked only after a
// success.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    auto cff = new_cff(Bytes(data, size));
    if (!cff.ok()) return 0;
    Outline o;
    const std::int64_t n =
        cff.value.num_glyphs < parse_fuzz::max_glyphs ? cff.value.num_glyphs : parse_fuzz::max_glyphs;
    for (std::int64_t g = 0; g < n; ++g) {
        outline_clear(o);
        if (cff_glyph_outline(cff.value, std::uint16_t(g), o) == Parse_Error::None) parse_fuzz::check_outline(o);
    }
    cff_destroy(cff.value);
    return 0;
}
