// The character map: subtable choice and both readers, then lookups over the planes' edges.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "parse/cmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    auto cmap = parse_cmap(Bytes(data, size));
    if (!cmap.ok()) {
        // A refused map must come back with no format, groups or segments, so a caller that still
        // looks at it finds no half-read state.
        parse_fuzz::check(
            cmap.value.format == Cmap_Format::Unknown && cmap.value.groups.empty() && cmap.value.seg_end.empty(),
            "a failed map is zero");
        return 0;
    }
    std::uint32_t sum = 0;
    for (std::uint32_t cp = 0; cp < 0x3000; ++cp) sum += cmap_lookup(cmap.value, cp);
    // Above 0x2FFF a step of 61 samples the rest of the Unicode range in about 18,000 lookups
    // instead of over a million.
    for (std::uint32_t cp = 0x3000; cp < 0x110000; cp += 61) sum += cmap_lookup(cmap.value, cp);
    for (std::uint32_t cp : {0xFFFEu, 0xFFFFu, 0x10000u, 0x10FFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        sum += cmap_lookup(cmap.value, cp);
    }
    (void)sum;
    cmap_destroy(cmap.value);
    return 0;
}
