#include "bidi/tables.h"

#include "bidi/table_data.h"

namespace bidi {

Bidi_Class lookup_class(std::int32_t cp) {
    return lookup_range(g_ranges, cp, Bidi_Class::ON);
}

char32_t mirrored(std::int32_t cp) {
    return lookup_range(g_mirror_ranges, cp, char32_t(0));
}

}  // namespace bidi
