/*
 * Resets an outline record, for reuse or for good.
 */
#include "outline.h"

namespace parse {

void outline_clear(Outline& o) {
    o.points.clear();
    o.contour_ends.clear();
    o.x_min = o.y_min = o.x_max = o.y_max = 0;
    o.cubic = false;
}

void outline_destroy(Outline& o) {
    // clear() would keep the capacity; the swapped temporary takes the storage and frees it.
    std::vector<Outline_Point>().swap(o.points);
    std::vector<std::uint16_t>().swap(o.contour_ends);
    o.x_min = o.y_min = o.x_max = o.y_max = 0;
    o.cubic = false;
}

}  // namespace parse
