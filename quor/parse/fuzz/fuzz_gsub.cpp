// GSUB: ccmp, liga, calt and init under DFLT, latn and arab, through the loop shaping runs. The
// input is a glyph run (u8 count modulo 65, then that many u16 glyph ids) followed by the GSUB
// table. Without a GDEF the glyphs are classed by their ids (id mod 5), so that lookup flags pass
// over some of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness.h"
#include "parse/gsub.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    if (size < 1) return 0;
    // At most 64 glyphs: the work budget grows with the run, and each input must end within -timeout=2.
    const std::size_t n = data[0] % 65;
    if (size < 1 + 2 * n) return 0;
    Glyph_Buffer run(n);
    for (std::size_t i = 0; i < n; ++i) {
        run[i].glyph = be_u16(data + 1 + 2 * i);
        run[i].glyph_class = Glyph_Class(run[i].glyph % 5);
        run[i].cluster = std::uint32_t(i);
        run[i].mask = i % 3 == 2 ? 2u : 1u;
    }
    auto gsub = new_gsub(Bytes(data + 1 + 2 * n, size - 1 - 2 * n));
    if (!gsub.ok()) return 0;
    for (Tag script : {make_tag("DFLT"), make_tag("latn"), make_tag("arab")}) {
        Glyph_Buffer glyphs = run;
        for (Tag feature : {make_tag("ccmp"), make_tag("liga"), make_tag("calt"), make_tag("init")}) {
            const std::size_t before = glyphs.size();
            gsub_apply_feature(gsub.value, nullptr, glyphs, script, feature, feature == make_tag("init") ? 2u : 1u);
            parse_fuzz::check(glyphs.size() <= before, "the glyph buffer never grows");
            for (std::size_t i = 1; i < glyphs.size(); ++i)
                parse_fuzz::check(glyphs[i].cluster >= glyphs[i - 1].cluster, "clusters stay in order");
        }
    }
    return 0;
}
