// Strict UTF-8 decoding, shared by the text engine's passes over a paragraph: an ill-formed or
// cut-short sequence is U+FFFD and advances one byte, so every byte offset is a code point start.
#pragma once

#include <cstddef>
#include <string_view>

struct Utf8_Step {
    char32_t cp;
    std::size_t len;
};

inline Utf8_Step utf8_decode_strict(std::string_view s, std::size_t pos) {
    auto at = [&](std::size_t i) -> unsigned {
        return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
    };
    unsigned b0 = at(0);
    if (b0 < 0x80) return {b0, 1};
    unsigned n, lo = 0x80, hi = 0xBF;  // the allowed range of the second byte (Unicode table 3-7)
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, 1};
    }
    for (unsigned i = 1; i < n; ++i) {
        unsigned b = at(i);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {0xFFFD, 1};
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, n};
}
