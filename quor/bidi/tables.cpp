/*
 * Answers code point queries from lookup tables over the generated ranges.
 */
#include "bidi/tables.h"

#include "bidi/table_data.h"

namespace bidi {

Bidi_Class lookup_class(std::int32_t cp) {
    // Built once, on the first call, even when threads race.
    static const Unicode_Table table(g_ranges, Bidi_Class::ON);
    return table(cp);
}

char32_t mirrored(std::int32_t cp) {
    static const Unicode_Table table(g_mirror_ranges, char32_t(0));
    return table(cp);
}

}  // namespace bidi
