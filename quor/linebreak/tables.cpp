/*
 * Answers two per-code-point property queries from the generated range tables, each with a
 * fallback for code points in no range.
 */
#include "linebreak/tables.h"

#include "linebreak/table_data.h"

namespace linebreak {

Line_Break_Class lookup_lb(std::int32_t cp) {
    return lookup_range(g_ranges, cp, Line_Break_Class::XX);
}

bool is_reserved_pictographic(std::int32_t cp) {
    return lookup_range(g_reserved_pictographic, cp, 0u) != 0;
}

}  // namespace linebreak
