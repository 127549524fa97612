// Script, grapheme-cluster break (with Extended_Pictographic) and Indic conjunct break of every code
// point (Scripts, GraphemeBreakProperty, emoji-data and DerivedCoreProperties, Unicode 17.0.0).
#pragma once

#include <cstdint>

namespace itemize {

enum class Grapheme_Break : std::uint8_t {
    Other,
    CR,
    LF,
    Control,
    Extend,
    ZWJ,
    Regional_Indicator,
    Prepend,
    SpacingMark,
    L,
    V,
    T,
    LV,
    LVT,
    // From emoji-data; the break files give these code points Other, so one table holds both.
    Extended_Pictographic
};

enum class Incb : std::uint8_t { None, Linker, Consonant, Extend };

// A four-letter script tag as a number, first letter in the high byte.
constexpr std::uint32_t script_tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Latn, Grek, Cyrl, Comn (Common), Zinh, Zzzz and 19 more; every other script reads as Zzzz,
// and so do code points in no range.
std::uint32_t lookup_script(std::int32_t cp);
// Other for code points in no range.
Grapheme_Break lookup_gcb(std::int32_t cp);
// None for code points in no range.
Incb lookup_incb(std::int32_t cp);
// Default_Ignorable_Code_Point (DerivedCoreProperties) and Emoji_Presentation (emoji-data).
bool is_default_ignorable(std::int32_t cp);
bool is_emoji_presentation(std::int32_t cp);

}  // namespace itemize
