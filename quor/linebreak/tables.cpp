/*
 * Both queries build their range table once, on the first call, and then answer every later call
 * from it.
 */
#include "linebreak/tables.h"

#include "linebreak/table_data.h"

namespace linebreak {

Line_Break_Class lookup_lb(std::int32_t cp) {
    static const Unicode_Table table(g_ranges, Line_Break_Class::XX);
    return table(cp);
}

bool is_reserved_pictographic(std::int32_t cp) {
    static const Unicode_Table table(g_reserved_pictographic, 0u);
    return table(cp) != 0;
}

}  // namespace linebreak
