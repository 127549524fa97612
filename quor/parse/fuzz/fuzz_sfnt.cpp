// The table directory, head, maxp, hhea and hmtx, and hmtx_metrics for every glyph id.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "parse/sfnt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    const Bytes font(data, size);
    auto index = parse_table_index(font);
    if (!index.ok()) return 0;
    for (const Table_Record& r : index.value.records) {
        // Offset and length are added in 64 bits: two large u32 values could wrap to a small sum
        // and pass the comparison.
        parse_fuzz::check(std::uint64_t(r.offset) + r.length <= size, "table inside the data");
    }
    const Head head = parse_head(find_table(index.value, font, make_tag("head")).value);
    const Maxp maxp = parse_maxp(find_table(index.value, font, make_tag("maxp")).value);
    const Hhea hhea = parse_hhea(find_table(index.value, font, make_tag("hhea")).value);
    (void)head;
    // The metrics table can't be read alone: hhea gives the number of full metrics and maxp the
    // number of glyphs.
    if (!maxp.ok || !hhea.ok) return 0;
    const Hmtx_Result hmtx =
        parse_hmtx(find_table(index.value, font, make_tag("hmtx")).value, hhea.number_of_h_metrics, maxp.num_glyphs);
    if (!hmtx.ok) return 0;
    unsigned sum = 0;
    // The bound is inclusive, so one id past the last glyph is asked for too. The counter is wider
    // than u16, so a count of 65,535 still ends the loop.
    for (unsigned g = 0; g <= maxp.num_glyphs; ++g) sum += hmtx_metrics(hmtx.table, std::uint16_t(g)).advance;
    parse_fuzz::check(hmtx_metrics(hmtx.table, maxp.num_glyphs).advance == 0, "no metrics past the glyphs");
    (void)sum;
    table_index_destroy(index.value);
    return 0;
}
