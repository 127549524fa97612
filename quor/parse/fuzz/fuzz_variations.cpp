// Variations: the table readers, glyph deltas (packed points and deltas, interpolation) on a
// synthetic outline, and hvar_advance_delta. The input is u16 gvar length, the gvar table, then
// an HVAR table; fvar, avar and MVAR readers run on the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness.h"
#include "parse/variations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    if (size < 2) return 0;
    const std::size_t gvar_len = be_u16(data);
    if (gvar_len > size - 2) return 0;
    const Bytes gvar_bytes(data + 2, gvar_len), hvar_bytes(data + 2 + gvar_len, size - 2 - gvar_len);
    parse_fvar(gvar_bytes);
    parse_avar(gvar_bytes);
    parse_mvar(hvar_bytes);
    static const float coords[3][2] = {{0.5f, -0.25f}, {1.0f, 1.0f}, {-1.0f, 0.0f}};
    auto gvar = parse_gvar(gvar_bytes);
    if (gvar.ok()) {
        const std::size_t n = gvar.value.glyph_offsets.size();
        for (std::size_t g = 0; g + 1 < n && g < parse_fuzz::max_glyphs; ++g) {
            Outline o;
            for (int k = 0; k < 12; ++k) o.points.push_back({k * 37 % 200, k * 53 % 300, k % 3 != 0});
            o.contour_ends = {4, 11};
            for (const auto& c : coords) {
                const std::size_t axes = gvar.value.axis_count <= 2 ? gvar.value.axis_count : 2;
                Outline moved = o;
                apply_glyph_variations(gvar.value, std::uint16_t(g), std::span<const float>(c, axes), moved);
                parse_fuzz::check(moved.points.size() == o.points.size(), "points never added");
            }
        }
    }
    auto hvar = parse_hvar(hvar_bytes);
    if (hvar.ok()) {
        std::int64_t sum = 0;
        for (unsigned g = 0; g < 64; ++g) sum += hvar_advance_delta(hvar.value, std::uint16_t(g * 131), coords[0]);
        (void)sum;
    }
    return 0;
}
