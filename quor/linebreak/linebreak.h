// Line-break opportunities of a paragraph by the Unicode Line Breaking Algorithm (UAX #14,
// Unicode 17.0), without LB19a (every QU is ×), LB21a, the look-ahead form of LB28a and dictionary
// breaking of South-East Asian scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "linebreak/tables.h"

namespace linebreak {

// LB1: AI, SG and XX are AL, CJ is NS, SA is CM for the scripts' combining marks and AL otherwise.
Line_Break_Class resolve(Line_Break_Class c, char32_t cp);

// Opening punctuation of East Asian width F, W or H, which LB30 does not keep with letters before it.
bool is_eaw_wide_op(char32_t cp);

struct Break {
    std::size_t pos;  // a break is allowed before text[pos]; text.size() when none is left
    bool mandatory;
};

// The first opportunity after `start`. There is never one before the first code point, and the end
// of the text is not reported.
Break next_break(std::span<const char32_t> text, std::size_t start);

// Every opportunity: allowed[i] (mandatory[i]) set when a break may (must) come before text[i].
// Both spans hold one entry per code point. Linear in the text, also over long runs of regional
// indicators (next_break from each opportunity in turn walks such a run again each time).
void find_breaks(std::span<const char32_t> text, std::span<std::uint8_t> allowed, std::span<std::uint8_t> mandatory);

}  // namespace linebreak
