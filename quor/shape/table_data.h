// The generated tables (ucdgen): sorted, non-overlapping ranges.
#pragma once

#include <span>

#include "unicode_range.h"

namespace shape {
extern const std::span<const Unicode_Range> g_ranges;  // joining type
extern const std::span<const Unicode_Range> g_isc_ranges;
extern const std::span<const Unicode_Range> g_ipc_ranges;
}  // namespace shape
