// TrueType outlines. The input is loca and glyf side by side: u8 index-to-location format (low
// bit), u16 glyph count, u32 loca length, the loca bytes, then the glyf bytes.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "parse/glyf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    if (size < 7) return 0;
    const auto format = Index_To_Loc_Format(data[0] & 1);
    const std::uint16_t num_glyphs = be_u16(data + 1);
    const std::uint32_t loca_len = be_u32(data + 3);
    if (loca_len > size - 7) return 0;
    auto loca = parse_loca(Bytes(data + 7, loca_len), format, num_glyphs);
    if (!loca.ok()) return 0;
    const Glyf glyf{Bytes(data + 7 + loca_len, size - 7 - loca_len)};
    Outline o;
    const unsigned n = num_glyphs < parse_fuzz::max_glyphs ? num_glyphs : parse_fuzz::max_glyphs;
    for (unsigned g = 0; g <= n; ++g) {
        outline_clear(o);
        if (glyf_outline_impl(glyf, loca.value, std::uint16_t(g), o, 0) == Parse_Error::None) {
            parse_fuzz::check_outline(o);
        }
    }
    parse_fuzz::check(glyf_outline_impl(glyf, loca.value, num_glyphs, o, 0) == Parse_Error::Bad_Glyph,
                      "glyph count refused");
    return 0;
}
