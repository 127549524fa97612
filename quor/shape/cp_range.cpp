/*
 * Reads a one-number field as both ends of the range; with "..", the text on each side is parsed
 * on its own.
 */
#include "shape/cp_range.h"

namespace shape {

namespace {

std::int32_t parse_hex(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c == '_')
            continue;
        else
            break;
        // Past the code-point space a value only has to stay out of every table.
        v = v > 0x0FFFFFFF ? 0x7FFFFFFF : (v << 4) | static_cast<std::uint32_t>(d);
    }
    // The eighth digit can pass the signed range: "FFFFFFFF" reaches 0xFFFFFFFF, which would turn
    // into -1 without this clamp.
    return static_cast<std::int32_t>(v > 0x7FFFFFFF ? 0x7FFFFFFF : v);
}

}  // namespace

Cp_Range parse_cp_range(std::string_view field) {
    std::size_t dots = field.find("..");
    if (dots == std::string_view::npos) {
        std::int32_t v = parse_hex(field);
        return {v, v};
    }
    return {parse_hex(field.substr(0, dots)), parse_hex(field.substr(dots + 2))};
}

}  // namespace shape
