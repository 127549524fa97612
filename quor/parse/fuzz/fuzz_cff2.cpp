// A CFF2 table: the font data, then every glyph at default and at non-zero coordinates.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "parse/charstring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    auto cff2 = new_cff2(Bytes(data, size));
    if (!cff2.ok()) return 0;
    static const float one_axis[] = {0.5f};
    static const float two_axes[] = {-1.0f, 0.25f};
    // No coordinates, one and two, whatever number of axes the table declares, so the reader meets
    // spans both shorter and longer than it expects.
    const std::span<const float> coords[] = {{}, one_axis, two_axes};
    Outline o;
    const std::int64_t n =
        cff2.value.num_glyphs < parse_fuzz::max_glyphs ? cff2.value.num_glyphs : parse_fuzz::max_glyphs;
    for (std::int64_t g = 0; g < n; ++g) {
        for (const auto& c : coords) {
            outline_clear(o);
            if (cff2_glyph_outline(cff2.value, std::uint16_t(g), c, o) == Parse_Error::None) {
                parse_fuzz::check_outline(o);
            }
        }
    }
    std::vector<float> scalars;
    // Starts at -1 so that a negative index is tried as well as small ones the table may not have.
    for (std::int32_t v = -1; v < 3; ++v) cff2_compute_scalars(cff2.value, v, one_axis, scalars);
    // Glyph ids 0, 1000, 2000 and 3000 are asked for without regard to num_glyphs.
    for (unsigned g = 0; g < 4; ++g) cff2_fd_select(cff2.value, std::uint16_t(g * 1000));
    cff2_destroy(cff2.value);
    return 0;
}
