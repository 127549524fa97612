/*
 * Answers Unicode property queries for one code point, each function building its own
 * Unicode_Table once, on the first call, from a generated range list and a fallback value; the
 * language makes that first construction of a local static thread-safe.
 */
#include "itemize/tables.h"

#include "itemize/table_data.h"

namespace itemize {

std::uint32_t lookup_script(std::int32_t cp) {
    static const Unicode_Table table(g_ranges, script_tag("Zzzz"));
    return table(cp);
}

Grapheme_Break lookup_gcb(std::int32_t cp) {
    static const Unicode_Table table(g_gcb_ranges, Grapheme_Break::Other);
    return table(cp);
}

Incb lookup_incb(std::int32_t cp) {
    static const Unicode_Table table(g_incb_ranges, Incb::None);
    return table(cp);
}

bool is_default_ignorable(std::int32_t cp) {
    static const Unicode_Table table(g_ignorable_ranges, 0u);
    return table(cp) != 0;
}

bool is_emoji_presentation(std::int32_t cp) {
    static const Unicode_Table table(g_emoji_presentation_ranges, 0u);
    return table(cp) != 0;
}

}  // namespace itemize
