// The generated tables (ucdgen): sorted, non-overlapping ranges.
#pragma once

#include <span>

#include "unicode_range.h"

namespace linebreak {
extern const std::span<const Unicode_Range> g_ranges;
extern const std::span<const Unicode_Range> g_reserved_pictographic;
}  // namespace linebreak
