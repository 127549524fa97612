// The generated table (ucdgen): sorted, non-overlapping ranges.
#pragma once

#include <span>

#include "unicode_range.h"

namespace bidi {
extern const std::span<const Unicode_Range> g_ranges;
extern const std::span<const Unicode_Range> g_mirror_ranges;  // value: the mirrored code point
}  // namespace bidi
