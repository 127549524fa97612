// The image cache. Sections: mip-maps in linear light; GPU images and their upload; the cache's
// procedures; retiring entries that frames may still use.
#include "image.h"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "pipeline.h"
#include "renderer.h"
#include "renderer_parts.h"

namespace orvel {

// ---- mip-maps in linear light ----

namespace {

// Filled once on first use and then only read. Decodes running on std::async threads share it,
// since a static local is initialised by one thread while the others wait. Byte 10 is 0.0392 of
// full scale and takes the straight part, byte 11 is 0.0431 and takes the power curve.
const std::array<float, 256>& srgb_to_linear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; i++) {
            double c = i / 255.0;
            t[static_cast<size_t>(i)] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// The reference that Srgb_Encoder's tables are built from. Adding 0.5 before the truncating cast
// rounds to nearest: 0.5 gives 0.7354, times 255 is 187.52, so the byte is 188.
uint8_t srgb_byte_by_formula(float l) {
    l = std::clamp(l, 0.0f, 1.0f);
    float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::clamp(s * 255.0f + 0.5f, 0.0f, 255.0f));
}

// The formula's bytes without a pow per channel (a logo's mips took 5 ms of start-up): for each
// byte the least linear value that reaches it, found by bisecting the floats of [0, 1] with the
// formula itself, so that a lookup gives the same bytes; buckets of 1/4096 hold at most a step or
// two between them.
struct Srgb_Encoder {
    static constexpr int BUCKETS = 4096;
    std::array<float, 257> first{};  // first[b]: the least value encoding to b or more; first[256] above 1
    // Indexed by l * BUCKETS; the extra last entry is for l = 1 exactly.
    std::array<uint8_t, BUCKETS + 1> bucket{};

    Srgb_Encoder() {
        // Non-negative floats sort the same way as their bit patterns, so halving the integer
        // range visits real floats and needs about 30 steps for each byte.
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        for (int b = 1; b < 256; b++) {
            uint32_t lo = 0, hi = one;  // 0 encodes to 0, 1 to 255: the answer's bits lie in (lo, hi]
            // Throughout, lo encodes below b and hi to b or more; once they are neighbours, hi is
            // the least float that reaches b. This relies on the formula never falling as its
            // input grows.
            while (hi - lo > 1) {
                uint32_t mid = lo + (hi - lo) / 2;
                if (srgb_byte_by_formula(std::bit_cast<float>(mid)) >= b)
                    hi = mid;
                else
                    lo = mid;
            }
            first[static_cast<size_t>(b)] = std::bit_cast<float>(hi);
        }
        // Stops encode's walk at byte 255, because no finite value reaches infinity; without it
        // the walk would read past the array.
        first[256] = std::numeric_limits<float>::infinity();
        // Each bucket holds the byte of its lower edge, so it is never too high for a value inside
        // the bucket and encode needs to step upwards only. Dividing by a power of two keeps the
        // edges exact.
        for (int k = 0; k <= BUCKETS; k++) bucket[static_cast<size_t>(k)] = srgb_byte_by_formula(float(k) / BUCKETS);
    }

    uint8_t encode(float l) const {
        // Written as a negated test so that NaN also ends here, along with zero and negatives, and
        // never reaches the cast to an index.
        if (!(l > 0)) return bucket[0];
        if (l >= 1) return bucket[BUCKETS];
        // For l = 0.0002 the index is 0 and b starts at 0; first[1] is about 0.00015, so b moves
        // to 1, and first[2], about 0.00046, ends the walk.
        unsigned b = bucket[static_cast<size_t>(l * BUCKETS)];
        while (first[b + 1] <= l) b++;
        return static_cast<uint8_t>(b);
    }
};

// The tables are costly to build, so one constant encoder serves the whole process; it is made on
// first use, whichever thread gets there first.
const Srgb_Encoder& srgb_encoder() {
    static const Srgb_Encoder encoder;
    return encoder;
}

}  // namespace

uint8_t linear_to_srgb_byte(float linear) {
    return srgb_encoder().encode(linear);
}

// Averages 2 × 2 source pixels into one. Colours are averaged as linear light: two black and two
// white pixels give 0.5 and so byte 188, where averaging the bytes would give 128 and darken the
// small levels. Both source sides must be at least 1, since sh - 1 and sw - 1 would wrap at 0, and
// the buffers must hold 4 bytes per pixel without padding.
void downsample_mip(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw, uint32_t dh) {
    const std::array<float, 256>& lin = srgb_to_linear();
    const Srgb_Encoder& enc = srgb_encoder();
    for (uint32_t y = 0; y < dh; y++) {
        // The clamp matters when a side is already 1: both samples are then the same row, which
        // counts twice. With an odd side such as 5 reduced to 2, rows 0 to 3 are read and the last
        // one is left out.
        const uint32_t rows[2] = {std::min(2 * y, sh - 1), std::min(2 * y + 1, sh - 1)};
        for (uint32_t x = 0; x < dw; x++) {
            const uint32_t cols[2] = {std::min(2 * x, sw - 1), std::min(2 * x + 1, sw - 1)};
            const uint8_t* p[4];
            // k / 2 picks the row and k % 2 the column. The size_t factor widens the product
            // before it can wrap in 32 bits.
            for (int k = 0; k < 4; k++) p[k] = src + (size_t{rows[k / 2]} * sw + cols[k % 2]) * 4;
            uint8_t* out = dst + (size_t{y} * dw + x) * 4;
            for (int c = 0; c < 3; c++) {
                float sum = lin[p[0][c]] + lin[p[1][c]] + lin[p[2][c]] + lin[p[3][c]];
                out[c] = enc.encode(sum * 0.25f);
            }
            // Alpha is a plain proportion, not an sRGB value, so its bytes are averaged directly.
            // The 0.5 rounds: 255, 255, 0, 0 gives 128, and four times 255 gives 255.5, which
            // still truncates to 255.
            float a = (static_cast<float>(p[0][3]) + p[1][3] + p[2][3] + p[3][3]) * 0.25f + 0.5f;
            out[3] = static_cast<uint8_t>(a);
        }
    }
}

// The length of the chain down to 1 × 1, set by the longer side. For 300 × 200 the sides go 300,
// 150, 75, 37, 18, 9, 4, 2, 1, which is 9 levels and the bit width of 300.
uint32_t image_mip_count(uint32_t width, uint32_t height) {
    uint32_t m = std::max(width, height);
    return m == 0 ? 0 : static_cast<uint32_t>(std::bit_width(m));
}

// ---- GPU images and their upload ----

namespace {

// Serves as both the set limit and the descriptor count of a pool, as each image's set takes one
// combined image sampler.
constexpr uint32_t POOL_SETS = 256;

VkDescriptorPool make_pool(Renderer& r, VkResult* res) {
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, POOL_SETS};
    VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Vulkan allows sets to be returned one by one, as free_set does, only from a pool created
    // with this flag.
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = POOL_SETS;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &ps;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    *res = vkf.CreateDescriptorPool(r.device, &pi, nullptr, &pool);
    return *res == VK_SUCCESS ? pool : VK_NULL_HANDLE;
}

// A set for a new entry. Sets of retired entries still count against their pool until the frames
// that may bind them are done, so a full pool opens another (counted here: drivers need not refuse
// a set past a pool's size).
VkResult allocate_set(Renderer& r, VkDescriptorSet* set, VkDescriptorPool* from) {
    // Takes the first pool with room and reports it through `from`, because a set must later be
    // freed to the pool it came from. `from` is written only on success.
    Image_Cache& c = r.images;
    auto it =
        std::find_if(c.pools.begin(), c.pools.end(), [](const Image_Cache::Pool& p) { return p.used < POOL_SETS; });
    if (it == c.pools.end()) {
        VkResult res;
        VkDescriptorPool extra = make_pool(r, &res);
        if (!extra) return res;
        c.pools.push_back({extra, 0});
        // push_back may have moved the pools, so the iterator is taken afresh.
        it = c.pools.end() - 1;
    }
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = it->pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &r.pipeline.dset_layout;
    VkResult res = vkf.AllocateDescriptorSets(r.device, &ai, set);
    // Only a set that was really allocated is counted; free_set takes the same one off again.
    if (res == VK_SUCCESS) {
        it->used++;
        *from = it->pool;
    }
    return res;
}

// Lowering the pool's count is what lets allocate_set use the slot again instead of opening
// another pool.
void free_set(Renderer& r, VkDescriptorPool pool, VkDescriptorSet set) {
    vkf.FreeDescriptorSets(r.device, pool, 1, &set);
    for (Image_Cache::Pool& p : r.images.pools) {
        if (p.pool == pool && p.used > 0) p.used--;
    }
}

// Works on an entry at any stage of its making, since null handles are skipped, which is how
// insert_entry cleans up after a failed step. Users go before what they refer to: set, view,
// image, then memory. The GPU must be done with all of them. The handles are cleared, so a second
// call does nothing.
void destroy_entry_objects(Renderer& r, Image_Entry& e) {
    if (e.dset && e.pool) free_set(r, e.pool, e.dset);
    if (e.view) vkf.DestroyImageView(r.device, e.view, nullptr);
    if (e.image) vkf.DestroyImage(r.device, e.image, nullptr);
    if (e.mem) vkf.FreeMemory(r.device, e.mem, nullptr);
    e.dset = VK_NULL_HANDLE;
    e.view = VK_NULL_HANDLE;
    e.image = VK_NULL_HANDLE;
    e.mem = VK_NULL_HANDLE;
}

// Level 0 from the caller's pixels, the levels below from `mips`.
bool record_levels(Renderer& r, VkCommandBuffer cmd, VkImage image, uint32_t w, uint32_t h, const uint8_t* pixels,
                   const std::vector<std::vector<uint8_t>>& mips, std::vector<VkBuffer>& staging,
                   std::vector<VkDeviceMemory>& staging_mem) {
    if (!image_upload_level(r, cmd, image, 0, w, h, pixels, staging, staging_mem)) return false;
    // Level n is mips[n - 1]. The halving here must stay the same as in make_mips, since the
    // upload's byte count comes from these sizes and not from the vector's length.
    for (uint32_t level = 1; level <= mips.size(); level++) {
        w = std::max(w, 2u) / 2;
        h = std::max(h, 2u) / 2;
        if (!image_upload_level(r, cmd, image, level, w, h, mips[level - 1].data(), staging, staging_mem)) return false;
    }
    return true;
}

// Every level below level 0, each reduced from the one before.
std::vector<std::vector<uint8_t>> make_mips(const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t mip_count) {
    std::vector<std::vector<uint8_t>> mips;
    const uint8_t* src = pixels;
    for (uint32_t level = 1; level < mip_count; level++) {
        uint32_t nw = std::max(w, 2u) / 2, nh = std::max(h, 2u) / 2;
        // Growing the outer vector moves the inner ones but leaves their heap buffers in place, so
        // the `src` pointer into the previous level stays valid.
        std::vector<uint8_t>& next = mips.emplace_back(size_t{nw} * nh * 4);
        downsample_mip(src, w, h, next.data(), nw, nh);
        src = next.data();
        w = nw;
        h = nh;
    }
    return mips;
}

// Records the upload with the two barriers round it, submits it and waits; staging goes afterwards.
bool upload_levels(Renderer& r, VkImage image, uint32_t w, uint32_t h, const uint8_t* pixels,
                   const std::vector<std::vector<uint8_t>>& below, bool fresh) {
    // The barriers cover the full chain, level 0 included, so no level is left in another layout.
    const auto mips = static_cast<uint32_t>(below.size() + 1);
    VkCommandBuffer cmd = vk_begin_one_time(r);
    if (!cmd) return false;
    std::vector<VkBuffer> staging;
    std::vector<VkDeviceMemory> staging_mem;
    // A new image has nothing worth keeping and no readers, so it starts from the undefined
    // layout, which discards contents. An image already in use must first wait for fragment
    // shaders that still read it.
    if (fresh)
        vk_image_barrier(cmd, image, mips, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                         VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT);
    else
        vk_image_barrier(cmd, image, mips, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // If recording fails, the barrier above is never executed either, so an existing image keeps
    // its contents and its layout.
    bool recorded = record_levels(r, cmd, image, w, h, pixels, below, staging, staging_mem);
    bool ok = false;
    if (recorded) {
        // Makes the copied texels visible to fragment shaders and returns the image to the layout
        // that a later update expects to find.
        vk_image_barrier(cmd, image, mips, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        ok = vk_submit_one_time(r, cmd);
    } else {
        // Nothing half-recorded is submitted.
        vkf.EndCommandBuffer(cmd);
        vkf.FreeCommandBuffers(r.device, r.device_cmd_pool, 1, &cmd);
    }
    for (VkBuffer b : staging) vkf.DestroyBuffer(r.device, b, nullptr);
    for (VkDeviceMemory m : staging_mem) vkf.FreeMemory(r.device, m, nullptr);
    return ok;
}

// One open frame on any window is enough, because all targets draw from the same cache.
bool frame_being_recorded(const Renderer& r) {
    return std::any_of(r.targets.begin(), r.targets.end(), [](const Window_Target* t) { return t->frame_valid; });
}

// The byte count a w × h RGBA8 buffer must have, in 64 bits (32 bits wrap for 32768 × 32768).
uint64_t rgba_bytes(uint32_t w, uint32_t h) {
    return uint64_t{w} * uint64_t{h} * 4;
}

}  // namespace

// Only records the copy; the staging buffer must live until the commands have run, so it is handed
// to the caller through the two lists. The image must already be in the transfer destination
// layout.
bool image_upload_level(Renderer& r, VkCommandBuffer cmd, VkImage image, uint32_t level, uint32_t width,
                        uint32_t height, const uint8_t* pixels, std::vector<VkBuffer>& staging,
                        std::vector<VkDeviceMemory>& staging_mem) {
    const uint64_t bytes = rgba_bytes(width, height);
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    vk_make_buffer(r, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &buf, &mem);
    if (!buf) return false;
    // Listed before the pixels are written, so that the caller also frees them when that write
    // fails.
    staging.push_back(buf);
    staging_mem.push_back(mem);
    if (!upload_to_memory(r, mem, pixels, size_t(bytes))) return false;
    // The zeroed row length and image height tell Vulkan that the rows are tightly packed.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    region.imageExtent = {width, height, 1};
    vkf.CmdCopyBufferToImage(cmd, buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return true;
}

// ---- the cache's procedures ----

bool image_cache_init(Image_Cache& cache, Renderer& r) {
    VkResult res;
    cache.dset_pool = make_pool(r, &res);
    if (!cache.dset_pool) {
        vk_report("CreateDescriptorPool (images)", res);
        return false;
    }
    // The first pool is also listed here, and it is through this list that sets are allocated and
    // pools destroyed.
    cache.pools = {{cache.dset_pool, 0}};
    VkPhysicalDeviceProperties props{};
    vkf.GetPhysicalDeviceProperties(r.phys_device, &props);
    cache.max_side = props.limits.maxImageDimension2D;
    return true;
}

namespace {

// The insert, with the levels below level 0 given (made here when null).
Image_Entry* insert_entry(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                          std::span<const uint8_t> pixels, const std::vector<std::vector<uint8_t>>* mips) {
    // All checks on the input come before anything is created, so a refused image leaves the cache
    // as it was.
    Image_Cache& c = r.images;
    if (width == 0 || height == 0) {
        std::fprintf(stderr, "orvel: image_cache_insert: empty image (w=%u h=%u)\n", width, height);
        return nullptr;
    }
    if (rgba_bytes(width, height) != pixels.size()) {
        std::fprintf(stderr, "orvel: image_cache_insert size mismatch (w=%u h=%u, %zu bytes given)\n", width, height,
                     pixels.size());
        return nullptr;
    }
    if (width > c.max_side || height > c.max_side) {
        std::fprintf(stderr, "orvel: image_cache_insert: image too large (w=%u h=%u, limit %u)\n", width, height,
                     c.max_side);
        return nullptr;
    }
    // The unique_ptr frees only the record on an early return; the Vulkan objects need
    // destroy_entry_objects.
    auto e = std::make_unique<Image_Entry>();
    e->width = width;
    e->height = height;
    e->mip_count = image_mip_count(width, height);

    // With an sRGB format the sampler converts colours to linear itself, which is why the reduced
    // levels are encoded back to sRGB bytes.
    if (!vk_make_image(r, VK_FORMAT_R8G8B8A8_SRGB, width, height, e->mip_count,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, "image", &e->image, &e->mem))
        return nullptr;
    std::vector<std::vector<uint8_t>> made;
    // Given levels are used only if they complete the chain, as every level of the image has to be
    // filled.
    if (!mips || mips->size() + 1 != e->mip_count) {
        made = make_mips(pixels.data(), width, height, e->mip_count);
        mips = &made;
    }
    if (!upload_levels(r, e->image, width, height, pixels.data(), *mips, true)) {
        destroy_entry_objects(r, *e);
        return nullptr;
    }
    if (!vk_make_image_view(r, e->image, VK_FORMAT_R8G8B8A8_SRGB, e->mip_count, "image", &e->view)) {
        destroy_entry_objects(r, *e);
        return nullptr;
    }
    VkResult res = allocate_set(r, &e->dset, &e->pool);
    if (res != VK_SUCCESS) {
        vk_report("AllocateDescriptorSets (image)", res);
        // Keeps the cleanup from freeing a set that was never allocated.
        e->dset = VK_NULL_HANDLE;
        destroy_entry_objects(r, *e);
        return nullptr;
    }
    vk_bind_image(r, e->dset, e->view);
    // The counter is not advanced here: image_cache_get and image_load_pixels do that before they
    // insert.
    e->last_use = c.use_counter;
    Image_Entry* out = e.release();
    // Both of those reach this with the key absent, one after a miss and the other after dropping
    // the old entry. From here the map's raw pointer owns the record, until retire or
    // image_cache_destroy takes it over.
    c.entries[std::string(key)] = out;
    return out;
}

}  // namespace

// Neither looks for an entry under the key nor makes room; that is left to the caller.
Image_Entry* image_cache_insert(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                                std::span<const uint8_t> pixels) {
    return insert_entry(r, key, width, height, pixels, nullptr);
}

// Touches no renderer state, so it can run on another thread. A failure is reported by null pixels
// with the reason in `failure`.
Decoded_Image image_decode_file(const std::string& path) {
    Decoded_Image d;
    int w = 0, h = 0, n = 0;
    // The 4 makes stb_image deliver RGBA whatever the file holds; `n` receives the file's own
    // channel count and is not used.
    d.pixels = {stbi_load(path.c_str(), &w, &h, &n, 4), stbi_image_free};
    if (!d.pixels) {
        d.failure = stbi_failure_reason();
        return d;
    }
    d.width = static_cast<uint32_t>(w);
    d.height = static_cast<uint32_t>(h);
    // Reducing the levels here moves that work off the drawing thread too when the file was
    // prefetched.
    d.mips = make_mips(d.pixels.get(), d.width, d.height, image_mip_count(d.width, d.height));
    return d;
}

// std::launch::async starts each decode at once instead of on the first get(). A path listed twice
// is decoded twice. Destroying the result waits for decodes still running, as futures from
// std::async do.
Image_Prefetch image_prefetch(const std::vector<std::string>& paths) {
    Image_Prefetch out;
    for (const std::string& p : paths) out.emplace_back(p, std::async(std::launch::async, image_decode_file, p));
    return out;
}

// A hit only refreshes the entry's age; a miss decodes and uploads before returning, so it can
// stall the caller. The pointer stays good only until the entry is evicted or dropped.
Image_Entry* image_cache_get(Renderer& r, std::string_view path) {
    if (!r.device) return nullptr;
    Image_Cache& c = r.images;
    c.use_counter++;
    auto it = c.entries.find(std::string(path));
    if (it != c.entries.end()) {
        it->second->last_use = c.use_counter;
        return it->second;
    }
    // A pixel buffer that is gone (evicted or dropped) is not a file name: never open a file for it.
    if (path.starts_with(IMAGE_PIXELS_PREFIX)) return nullptr;
    if (c.entries.size() >= IMAGE_CACHE_CAPACITY) image_cache_evict_lru(c, r);
    std::string cpath(path);
    Decoded_Image d;
    auto ahead =
        std::find_if(c.prefetched.begin(), c.prefetched.end(), [&](const auto& p) { return p.first == cpath; });
    if (ahead != c.prefetched.end()) {
        // Taken once: a later miss (after an eviction, or a failure) decodes the file as it is then.
        d = ahead->second.get();
        // A future yields its result only once, so the pair has to leave the list.
        c.prefetched.erase(ahead);
    } else {
        d = image_decode_file(cpath);
    }
    if (!d.pixels) {
        std::fprintf(stderr, "orvel: image decode failed: %s (%s)\n", cpath.c_str(), d.failure.c_str());
        return nullptr;
    }
    return insert_entry(r, path, d.width, d.height,
                        {d.pixels.get(), static_cast<size_t>(rgba_bytes(d.width, d.height))}, &d.mips);
}

bool image_load_pixels(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                       std::span<const uint8_t> pixels) {
    if (!r.device || width == 0 || height == 0) return false;
    Image_Cache& c = r.images;
    // Tested before anything is dropped, so that a wrong size leaves the entry already under this
    // key in place.
    if (rgba_bytes(width, height) != pixels.size()) {
        std::fprintf(stderr, "orvel: image_load_pixels(%.*s): size mismatch (w=%u h=%u, %zu bytes given)\n",
                     static_cast<int>(key.size()), key.data(), width, height, pixels.size());
        return false;
    }
    // Replacing a key frees its own slot, so another entry is evicted only when the key is new and
    // the cache is full.
    if (c.entries.count(std::string(key)))
        image_cache_drop(r, key);
    else if (c.entries.size() >= IMAGE_CACHE_CAPACITY)
        image_cache_evict_lru(c, r);
    c.use_counter++;
    return image_cache_insert(r, key, width, height, pixels) != nullptr;
}

bool image_update_pixels(Renderer& r, std::string_view key, uint32_t width, uint32_t height,
                         std::span<const uint8_t> pixels) {
    Image_Cache& c = r.images;
    if (!r.device || c.entries.empty() || width == 0 || height == 0) return false;
    if (rgba_bytes(width, height) != pixels.size()) {
        std::fprintf(stderr, "orvel: image_update_pixels(%.*s): size mismatch (w=%u h=%u, %zu bytes given)\n",
                     static_cast<int>(key.size()), key.data(), width, height, pixels.size());
        return false;
    }
    auto it = c.entries.find(std::string(key));
    if (it == c.entries.end()) return false;
    Image_Entry& e = *it->second;
    // An image's extent is fixed when it is created, so pixels of another size cannot go into it.
    if (e.external || e.width != width || e.height != height) return false;
    // In place, so the set stays and draws already recorded with it stay valid; frames in flight
    // finish reading before the copy writes.
    if (!upload_levels(r, e.image, width, height, pixels.data(), make_mips(pixels.data(), width, height, e.mip_count),
                       false))
        return false;
    c.use_counter++;
    e.last_use = c.use_counter;
    return true;
}

// ---- retiring entries that frames may still use ----

namespace {

// Takes the entry out of the map at once, so the key can be used again, while its Vulkan objects
// may have to wait. The pointer is saved first because erasing invalidates the iterator.
void retire(Renderer& r, std::unordered_map<std::string, Image_Entry*>::iterator it) {
    Image_Cache& c = r.images;
    c.retired.push_back(it->second);
    c.entries.erase(it);
    image_cache_collect(r);
}

}  // namespace

// A linear scan for the smallest last_use: with 7, 3 and 9, the entry at 3 goes. An empty cache is
// left alone.
void image_cache_evict_lru(Image_Cache& cache, Renderer& r) {
    auto victim = cache.entries.end();
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
        if (victim == cache.entries.end() || it->second->last_use < victim->second->last_use) victim = it;
    }
    if (victim != cache.entries.end()) retire(r, victim);
}

void image_cache_drop(Renderer& r, std::string_view key) {
    auto it = r.images.entries.find(std::string(key));
    if (it != r.images.entries.end()) retire(r, it);
}

void image_cache_collect(Renderer& r) {
    Image_Cache& c = r.images;
    // A frame being recorded may have the sets in its batch already; after its end they can go.
    if (c.retired.empty() || !r.device || frame_being_recorded(r)) return;
    // Frames already submitted may still read these images. One wait covers the whole list.
    vkf.DeviceWaitIdle(r.device);
    for (Image_Entry* e : c.retired) {
        destroy_entry_objects(r, *e);
        delete e;
    }
    c.retired.clear();
}

// Retired entries are released as well as those in the map, without waiting for the GPU, which
// must already be finished with them.
void image_cache_destroy(Renderer& r) {
    Image_Cache& c = r.images;
    if (r.device) {
        for (auto& [key, e] : c.entries) {
            destroy_entry_objects(r, *e);
            delete e;
        }
        for (Image_Entry* e : c.retired) {
            destroy_entry_objects(r, *e);
            delete e;
        }
        // The pools go last, because destroying an entry returns its set to one of them.
        for (const Image_Cache::Pool& p : c.pools) vkf.DestroyDescriptorPool(r.device, p.pool, nullptr);
    }
    // Back to the state before image_cache_init. Any prefetched decode still running is waited for
    // here, when its future is destroyed.
    c = Image_Cache{};
}

}  // namespace orvel
