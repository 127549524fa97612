/*
 * Answers each property query from that property's own range table, passing the value that code
 * points in no range get; for the two yes/no properties that is 0, meaning no.
 */
#include "itemize/tables.h"

#include "itemize/table_data.h"

namespace itemize {

std::uint32_t lookup_script(std::int32_t cp) {
    return lookup_range(g_ranges, cp, script_tag("Zzzz"));
}

Grapheme_Break lookup_gcb(std::int32_t cp) {
    return lookup_range(g_gcb_ranges, cp, Grapheme_Break::Other);
}

Incb lookup_incb(std::int32_t cp) {
    return lookup_range(g_incb_ranges, cp, Incb::None);
}

bool is_default_ignorable(std::int32_t cp) {
    return lookup_range(g_ignorable_ranges, cp, 0u) != 0;
}

bool is_emoji_presentation(std::int32_t cp) {
    return lookup_range(g_emoji_presentation_ranges, cp, 0u) != 0;
}

}  // namespace itemize
