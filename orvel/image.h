// The image cache's place in the renderer; the cache itself comes with image drawing.
#pragma once

#include "vk.h"

namespace orvel {

struct Renderer;

struct Image_Cache {
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;
};

bool image_cache_init(Image_Cache& cache, Renderer& r);
void image_cache_destroy(Renderer& r);

}  // namespace orvel
