#include "image.h"

namespace orvel {

// The cache's descriptor pool and entries come with image drawing; nothing to make yet.
bool image_cache_init(Image_Cache&, Renderer&) {
    return true;
}
void image_cache_destroy(Renderer&) {}

}  // namespace orvel
