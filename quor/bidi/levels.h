// Embedding levels of one paragraph by the Unicode Bidirectional Algorithm (UAX #9, rules X1-X10,
// W1-W7, N0-N2, I1-I2 and L1). Reordering a line by the levels (L2) is the caller's business.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace bidi {

// One entry per code point, in logical order.
struct Levels {
    std::pmr::vector<std::uint32_t> offsets;  // byte offset of the code point in the text
    std::pmr::vector<std::uint8_t> levels;
};

// The whole text is one paragraph at `paragraph_level` (0 or 1). The result comes from `out`, the
// working arrays from `temp`. Invalid UTF-8 reads as U+FFFD.
Levels resolve_levels(std::string_view text, std::uint8_t paragraph_level,
                      std::pmr::memory_resource* out = std::pmr::get_default_resource(),
                      std::pmr::memory_resource* temp = std::pmr::get_default_resource());

enum class Bracket_Kind : std::uint8_t { None, Open, Close };

struct Bracket {
    Bracket_Kind kind;
    char32_t pair;  // 0 for none
};

// The Bidi_Paired_Bracket property (BidiBrackets, Unicode 17.0.0).
Bracket bracket_info(char32_t cp);

}  // namespace bidi
