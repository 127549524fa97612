// The generated tables (ucdgen): sorted, non-overlapping ranges.
#pragma once

#include <span>

#include "unicode_range.h"

namespace itemize {
extern const std::span<const Unicode_Range> g_ranges;  // script tags
extern const std::span<const Unicode_Range> g_gcb_ranges;
extern const std::span<const Unicode_Range> g_incb_ranges;
extern const std::span<const Unicode_Range> g_ignorable_ranges;           // Default_Ignorable_Code_Point
extern const std::span<const Unicode_Range> g_emoji_presentation_ranges;  // Emoji_Presentation
}  // namespace itemize
