// The one UTF-8 decoder of the text engine and of everything above it (grapheme walking, bidi,
// shaping, layout, the framework's text input and text API, the fallback back end): well-formed
// sequences are those of the Unicode standard's table 3-7 (no overlong forms, no surrogates,
// nothing past U+10FFFF); anything else is one U+FFFD per maximal subpart, the lead byte with the
// continuation bytes that may follow it, so a broken sequence never swallows the bytes after it.
#pragma once

#include <cstddef>
#include <string_view>

struct Utf8_Step {
    char32_t cp;
    std::size_t len;  // at least 1 when pos is inside the text
};

inline Utf8_Step utf8_decode_strict(std::string_view s, std::size_t pos) {
    auto at = [&](std::size_t i) -> unsigned {
        return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u;
    };
    unsigned b0 = at(0);
    if (b0 < 0x80) return {b0, 1};
    unsigned n, lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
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
        unsigned b = at(i);  // 0 past the end, which is no continuation byte
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {0xFFFD, i};
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, n};
}

// The start of the character that byte `pos` belongs to, as the decoder walks from the start of
// the text: a continuation byte belongs to the lead byte before it only when the decoder takes it
// in. Every byte that is not a continuation byte starts a character, so three bytes back suffice.
inline std::size_t utf8_char_start(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return pos;
    for (std::size_t back = 0; back < 4 && back <= pos; ++back) {
        const std::size_t q = pos - back;
        if ((static_cast<unsigned char>(s[q]) & 0xC0) != 0x80) {
            return q + utf8_decode_strict(s, q).len > pos ? q : pos;
        }
    }
    return pos;
}
