/*
 * Each lookup builds its table from a generated range list on the first call, as a function-local
 * static, and passes the value meant for code points in no range.
 */
#include "shape/tables.h"

#include "shape/table_data.h"

namespace shape {

Joining_Type lookup_joining(std::int32_t cp) {
    static const Unicode_Table table(g_ranges, Joining_Type::None);
    return table(cp);
}

Indic_Syllabic_Category lookup_isc(std::int32_t cp) {
    static const Unicode_Table table(g_isc_ranges, Indic_Syllabic_Category::Other);
    return table(cp);
}

Indic_Positional_Category lookup_ipc(std::int32_t cp) {
    static const Unicode_Table table(g_ipc_ranges, Indic_Positional_Category::NA);
    return table(cp);
}

}  // namespace shape
