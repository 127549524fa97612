#include "image.h"

namespace orvel {

bool image_cache_init(Image_Cache&, Renderer&) {
    return true;
}
Image_Entry* image_cache_get(Renderer&, std::string_view) {
    return nullptr;
}
bool image_load_pixels(Renderer&, std::string_view, uint32_t, uint32_t, std::span<const uint8_t>) {
    return false;
}
void image_update_pixels(Renderer&, std::string_view, uint32_t, uint32_t, std::span<const uint8_t>) {}
Image_Entry* image_cache_insert(Renderer&, std::string_view, uint32_t, uint32_t, std::span<const uint8_t>) {
    return nullptr;
}
void image_cache_evict_lru(Image_Cache&, Renderer&) {}
void image_cache_drop(Renderer&, std::string_view) {}
void image_cache_collect(Renderer&) {}
void image_cache_destroy(Renderer&) {}
bool image_upload_level(Renderer&, VkCommandBuffer, VkImage, uint32_t, uint32_t, uint32_t, const uint8_t*,
                        std::vector<VkBuffer>&, std::vector<VkDeviceMemory>&) {
    return false;
}
void downsample_mip(const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t) {}
uint32_t image_mip_count(uint32_t, uint32_t) {
    return 1;
}

}  // namespace orvel
