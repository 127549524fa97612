// GSUB: ccmp, liga, calt and init under DFLT, latn and arab. The input is a glyph run (u8 count
// modulo 65, then that many u16 glyph ids) followed by the GSUB table.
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
    std::vector<std::uint16_t> run(n);
    for (std::size_t i = 0; i < n; ++i) run[i] = be_u16(data + 1 + 2 * i);
    auto gsub = new_gsub(Bytes(data + 1 + 2 * n, size - 1 - 2 * n));
    if (!gsub.ok()) return 0;
    for (Tag script : {make_tag("DFLT"), make_tag("latn"), make_tag("arab")}) {
        std::vector<std::uint16_t> glyphs = run;
        for (Tag feature : {make_tag("ccmp"), make_tag("liga"), make_tag("calt"), make_tag("init")}) {
            const std::size_t before = glyphs.size();
            gsub_apply_feature(gsub.value, glyphs, script, feature);
            parse_fuzz::check(glyphs.size() <= before, "the glyph buffer never grows");
        }
    }
    return 0;
}
