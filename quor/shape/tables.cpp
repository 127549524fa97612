/*
 * Pairs each character property with its own generated range table and fallback value, and leaves
 * the searching to lookup_range for all three.
 */
#include "shape/tables.h"

#include "shape/table_data.h"

namespace shape {

Joining_Type lookup_joining(std::int32_t cp) {
    return lookup_range(g_ranges, cp, Joining_Type::None);
}

Indic_Syllabic_Category lookup_isc(std::int32_t cp) {
    return lookup_range(g_isc_ranges, cp, Indic_Syllabic_Category::Other);
}

Indic_Positional_Category lookup_ipc(std::int32_t cp) {
    return lookup_range(g_ipc_ranges, cp, Indic_Positional_Category::NA);
}

}  // namespace shape
