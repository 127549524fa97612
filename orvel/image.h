// The image cache: GPU images by key, decoded from files (the key is the path) or handed in as
// pixel buffers (keys beginning "orvel://"). Each entry is an sRGB RGBA8 image with a mip chain made
// on the CPU in linear light and a descriptor set for batch_push_image. At most 256 entries; the least
// recently used goes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vk.h"

namespace orvel {

struct Renderer;

struct Image_Entry {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet dset = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0, mip_count = 0;
    bool external = false;  // pixels managed elsewhere: never rewritten in place
    uint64_t last_use = 0;
    VkDescriptorPool pool = VK_NULL_HANDLE;  // the pool its set came from
};

inline constexpr size_t IMAGE_CACHE_CAPACITY = 256;
// Keys of pixel buffers: never looked up as files.
inline constexpr std::string_view IMAGE_PIXELS_PREFIX = "orvel://";

// A file decoded, with the mip levels below its own (level 1 first); or stb_image's reason when it
// could not be decoded.
struct Decoded_Image {
    uint32_t width = 0, height = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, nullptr};
    std::vector<std::vector<uint8_t>> mips;
    std::string failure;
};
Decoded_Image image_decode_file(const std::string& path);

// Files being decoded on threads of their own while start-up goes on (a logo takes milliseconds
// that the first frame would wait for); the cache takes a file's result on its first miss.
using Image_Prefetch = std::vector<std::pair<std::string, std::future<Decoded_Image>>>;
Image_Prefetch image_prefetch(const std::vector<std::string>& paths);

struct Image_Cache {
    std::unordered_map<std::string, Image_Entry*> entries;
    uint64_t use_counter = 0;
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;
    // Pools opened when sets of removed entries still wait for the frames that may bind them, and
    // the sets each pool has given out (pools[0] is dset_pool).
    struct Pool {
        VkDescriptorPool pool;
        uint32_t used;
    };
    std::vector<Pool> pools;
    // Removed entries whose objects a frame being recorded or in flight may still use.
    std::vector<Image_Entry*> retired;
    uint32_t max_side = 0;  // the device's largest 2D image side
    Image_Prefetch prefetched;
};

bool image_cache_init(Image_Cache& cache, Renderer& r);
// The entry for a file, decoded on first use; null when it cannot be had.
Image_Entry* image_cache_get(Renderer& r, std::string_view path);
// Stores pixels under the key (replacing an entry there); tightly packed RGBA8, sRGB colour.
bool image_load_pixels(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                       std::span<const uint8_t> pixels);
// Rewrites an existing entry of the same size in place; true when the upload happened.
bool image_update_pixels(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                         std::span<const uint8_t> pixels);
Image_Entry* image_cache_insert(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                                std::span<const uint8_t> pixels);
void image_cache_evict_lru(Image_Cache& cache, Renderer& r);
void image_cache_drop(Renderer& r, std::string_view key);
// Destroys retired entries once no frame can use them (the renderer calls it between frames).
void image_cache_collect(Renderer& r);
void image_cache_destroy(Renderer& r);

// Records the upload of one mip level; its staging buffer joins the lists (freed after the queue is idle).
bool image_upload_level(Renderer& r, VkCommandBuffer cmd, VkImage image, uint32_t level, uint32_t width,
                        uint32_t height, const uint8_t* pixels, std::vector<VkBuffer>& staging,
                        std::vector<VkDeviceMemory>& staging_mem);
// One 2×2 reduction of RGBA8 pixels, colour averaged in linear light, alpha as stored.
void downsample_mip(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh);
// A linear value's sRGB byte: encoded (clamped to 0 .. 1), then truncate(s × 255 + 0.5).
uint8_t linear_to_srgb_byte(float linear);
// floor(log2(max(width, height))) + 1
uint32_t image_mip_count(uint32_t width, uint32_t height);

}  // namespace orvel
