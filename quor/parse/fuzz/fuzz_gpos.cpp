// GPOS: kern, mark and mkmk in both directions. The input is a glyph run (u8 count modulo 65, then
// that many u16 glyph ids) followed by the GPOS table; every glyph advances 600 units. Without a
// GDEF the glyphs are classed by their ids (id mod 5), so that lookup flags pass over some of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness.h"
#include "parse/gpos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    if (size < 1) return 0;
    // At most 64 glyphs: the work budget grows with the run, and each input must end within -timeout=2.
    const std::size_t n = data[0] % 65;
    if (size < 1 + 2 * n) return 0;
    Glyph_Buffer glyphs(n);
    for (std::size_t i = 0; i < n; ++i) {
        glyphs[i].glyph = be_u16(data + 1 + 2 * i);
        glyphs[i].glyph_class = Glyph_Class(glyphs[i].glyph % 5);
    }
    auto gpos = new_gpos(Bytes(data + 1 + 2 * n, size - 1 - 2 * n));
    if (!gpos.ok()) return 0;
    static const std::uint8_t hmtx_bytes[] = {0x02, 0x58, 0, 0};
    const Hmtx_Table hmtx{Bytes(hmtx_bytes), 1, 65535};
    for (bool rtl : {false, true}) {
        for (Tag script : {make_tag("DFLT"), make_tag("latn"), make_tag("arab")}) {
            std::vector<Glyph_Adjust> adjust(n);
            for (Tag feature : {make_tag("kern"), make_tag("mark"), make_tag("mkmk")}) {
                gpos_apply_feature(gpos.value, nullptr, glyphs, adjust, hmtx, script, feature, rtl);
            }
            parse_fuzz::check(adjust.size() == n, "one adjustment per glyph");
        }
    }
    return 0;
}
