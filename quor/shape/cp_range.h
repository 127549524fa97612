// The code-point field of a Unicode data file line: "X" or "X..Y" in hexadecimal.
#pragma once

#include <cstdint>
#include <string_view>

namespace shape {

struct Cp_Range {
    std::int32_t lo;
    std::int32_t hi;
};

// Lenient, like the files' own readers: a number stops at the first character that is not a
// hexadecimal digit (an underscore is passed over), and what did not parse reads as 0.
Cp_Range parse_cp_range(std::string_view field);

}  // namespace shape
