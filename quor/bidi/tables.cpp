/*
 * Looks up a code point's class in the generated range table.
 */
#include "bidi/tables.h"

#include "bidi/table_data.h"

namespace bidi {

Bidi_Class lookup_class(std::int32_t cp) {
    return lookup_range(g_ranges, cp, Bidi_Class::ON);
}

}  // namespace bidi
