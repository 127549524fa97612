// The text engine's result code, shared by every quor package.
#pragma once

#include <cstdint>

namespace quor {

enum class Error : uint8_t {
    None = 0,
    Out_Of_Memory = 1,
    Invalid = 2,  // malformed data, a failed parse, or an argument out of range
    Unsupported = 3,
    Glyph_Out_Of_Range = 4,
    Missing_Table = 6,
};

}  // namespace quor
