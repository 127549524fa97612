// Float-to-integer conversions that stay defined for any input: an out-of-range conversion is
// undefined behaviour, and font data can ask for any value.
#pragma once

#include <cmath>
#include <cstdint>

namespace parse {

// Truncation toward zero, clamped to the i32 range; NaN becomes 0.
inline std::int32_t trunc_i32(float v) {
    if (v != v) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return std::int32_t(v);
}

// Rounded to the nearest (halves up), clamped to the i32 range: variation deltas summed over
// tuples, where truncating the offset and then the points would compound.
inline std::int32_t round_i32(float v) {
    return trunc_i32(std::floor(v + 0.5f));
}

inline std::int32_t add_sat_i32(std::int32_t a, std::int32_t b) {
    std::int64_t s = std::int64_t(a) + b;
    if (s < INT32_MIN) return INT32_MIN;
    if (s > INT32_MAX) return INT32_MAX;
    return std::int32_t(s);
}

inline std::int16_t clamp_i16(float v) {
    if (v != v) return 0;
    if (v <= -32768.0f) return -32768;
    if (v >= 32767.0f) return 32767;
    return std::int16_t(v);
}

}  // namespace parse
