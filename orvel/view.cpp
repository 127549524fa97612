/*
 * Frees a visual line cache together with the lines it holds.
 */
#include "view.h"

namespace orvel {

void vline_cache_free(Visual_Line_Cache* cache) {
    delete cache;
}

}  // namespace orvel
