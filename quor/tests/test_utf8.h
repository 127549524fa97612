// UTF-8 from code points, for the tests' fixtures.
#pragma once

#include <string>

// Shifts bind tighter than & and |, so no more brackets are needed. Example: 0x915 takes three
// bytes, E0 A4 95.
inline void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

template <class Cps>
std::string utf8_of(const Cps& cps) {
    std::string s;
    for (char32_t c : cps) append_utf8(s, c);
    return s;
}

// A braced list can't be deduced as Cps, so fixtures written as utf8({...}) need this overload.
inline std::string utf8(std::initializer_list<char32_t> cps) {
    return utf8_of(cps);
}
