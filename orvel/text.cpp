// The text back ends' start-up and teardown, the built-in fonts, and the 8-bit atlas image that every
// target's default descriptor set samples: its creation, region uploads and the per-frame upload of
// what changed.
#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pipeline.h"
#include "renderer.h"
#include "renderer_debug.h"
#include "text_quor.h"

// Assembled from orvel/fonts at build time (fonts_embed.cpp).
extern "C" {
extern const uint8_t orvel_font_inter_regular[], orvel_font_inter_bold[], orvel_font_inter_italic[],
    orvel_font_inter_bold_italic[], orvel_font_twemoji[];
// The arrays are declared without a bound, so sizeof cannot give their length and each needs its
// size symbol.
extern const uint64_t orvel_font_inter_regular_size, orvel_font_inter_bold_size, orvel_font_inter_italic_size,
    orvel_font_inter_bold_italic_size, orvel_font_twemoji_size;
}

namespace orvel {

// The span points straight at the embedded bytes, so nothing is copied or freed. A value without a
// built-in font gives an empty span.
std::span<const uint8_t> builtin_font_data(Font font) {
    switch (font) {
        case FONT_REGULAR:
            return {orvel_font_inter_regular, orvel_font_inter_regular_size};
        case FONT_BOLD:
            return {orvel_font_inter_bold, orvel_font_inter_bold_size};
        case FONT_ITALIC:
            return {orvel_font_inter_italic, orvel_font_inter_italic_size};
        case FONT_BOLD_ITALIC:
            return {orvel_font_inter_bold_italic, orvel_font_inter_bold_italic_size};
        case FONT_EMOJI:
            return {orvel_font_twemoji, orvel_font_twemoji_size};
        default:
            return {};
    }
}

// ---- the atlas image ----

namespace {

// Groups the three handles so they are made and destroyed together. It has no destructor: whoever
// holds one must pass it to destroy_atlas_image or copy the handles into Text.
struct Atlas_Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

// The view goes before its image and the image before its memory. Null handles are skipped, so a
// half-built image can be passed in, and the reset makes a second call harmless.
void destroy_atlas_image(Renderer& r, Atlas_Image& a) {
    if (a.view) vkf.DestroyImageView(r.device, a.view, nullptr);
    if (a.image) vkf.DestroyImage(r.device, a.image, nullptr);
    if (a.mem) vkf.FreeMemory(r.device, a.mem, nullptr);
    a = Atlas_Image{};
}

// A fresh R8 image of w × h with its memory and view; on failure nothing is left behind.
bool make_atlas_image(Renderer& r, uint32_t w, uint32_t h, Atlas_Image& out) {
    out = Atlas_Image{};
    if (!vk_make_image(r, VK_FORMAT_R8_UNORM, w, h, 1, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                       "atlas", &out.image, &out.mem))
        return false;
    if (!vk_make_image_view(r, out.image, VK_FORMAT_R8_UNORM, 1, "atlas", &out.view)) {
        destroy_atlas_image(r, out);
        return false;
    }
    return true;
}

}  // namespace

// Replaces the image with an empty one of atlas_w × atlas_h. The old one is destroyed first and
// without waiting, so no submitted work may still use it. On failure the handles in Text are null.
bool text_create_gpu_image(Text& text, Renderer& r) {
    Atlas_Image old{text.atlas_image, text.atlas_mem, text.atlas_view};
    destroy_atlas_image(r, old);
    text.atlas_image = VK_NULL_HANDLE;
    text.atlas_mem = VK_NULL_HANDLE;
    text.atlas_view = VK_NULL_HANDLE;
    text.atlas_uploaded = false;
    Atlas_Image made;
    if (!make_atlas_image(r, text.atlas_w, text.atlas_h, made)) return false;
    text.atlas_image = made.image;
    text.atlas_mem = made.mem;
    text.atlas_view = made.view;
    return true;
}

// Copies a rectangle of a CPU atlas to the same place in the image. pixels is the start of the
// whole atlas, not of the rectangle, and stride is its row length in bytes. With preserve the
// image must already be in the shader-read layout, and texels outside the rectangle survive;
// without it the old contents may be lost. The rectangle must lie inside both atlas and image.
bool vk_upload_r8_region(Renderer& r, VkImage image, bool preserve, const uint8_t* pixels, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, uint32_t stride) {
    if (w == 0 || h == 0) return false;
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    vk_make_buffer(r, uint64_t{w} * h, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &buf, &mem);
    if (!buf) return false;
    void* mapped = nullptr;
    VkResult res = vkf.MapMemory(r.device, mem, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (res != VK_SUCCESS) {
        vk_report("MapMemory (upload)", res);
        vkf.DestroyBuffer(r.device, buf, nullptr);
        vkf.FreeMemory(r.device, mem, nullptr);
        return false;
    }
    for (uint32_t i = 0; i < h; i++) {
        // Rows are packed without gaps in the buffer. For x = 10, y = 20, w = 4 and stride 1024,
        // row 1 is read from offset 21 * 1024 + 10 = 21514 and written at offset 4.
        std::memcpy(static_cast<uint8_t*>(mapped) + size_t{i} * w, pixels + size_t{y + i} * stride + x, w);
    }
    vkf.UnmapMemory(r.device, mem);

    VkCommandBuffer cmd = vk_begin_one_time(r);
    if (!cmd) {
        vkf.DestroyBuffer(r.device, buf, nullptr);
        vkf.FreeMemory(r.device, mem, nullptr);
        return false;
    }
    VkImageMemoryBarrier to_dst{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_dst.srcAccessMask = 0;
    to_dst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // A new image has no defined layout, so its first upload must start from UNDEFINED, which lets
    // the driver drop the contents.
    to_dst.oldLayout = preserve ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
    to_dst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_dst.srcQueueFamilyIndex = to_dst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_dst.image = image;
    to_dst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Frames submitted before this upload may still sample the glyphs: the copy waits for their
    // fragment shaders (top-of-pipe would let it overwrite texels being read).
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &to_dst);
    // The zeroed bufferRowLength and bufferImageHeight mean tightly packed rows, which matches the
    // copy loop above.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    region.imageExtent = {w, h, 1};
    vkf.CmdCopyBufferToImage(cmd, buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Makes the copied texels visible to fragment shaders and returns the image to the layout that
    // the next upload with preserve expects.
    VkImageMemoryBarrier to_read = to_dst;
    to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &to_read);
    bool ok = vk_submit_one_time(r, cmd);
    vkf.DestroyBuffer(r.device, buf, nullptr);
    vkf.FreeMemory(r.device, mem, nullptr);
    return ok;
}

// ---- the atlas's callbacks and the per-frame upload ----

void text_on_resize(void* user, int, int) {
    // Only sets a flag; the image is replaced in the next text_upload_dirty, which reads the new
    // size from text.fs.
    static_cast<Text*>(user)->needs_rebuild = true;
}

// Keeps one bounding box of all changes since the last upload, as x0, y0, x1, y1. {10, 10, 20, 20}
// and {100, 5, 110, 15} become {10, 5, 110, 20}. The unchanged texels in between are uploaded
// again with the values they have. While has_dirty is false the stored rectangle is stale and is
// overwritten, not merged.
void text_on_update(void* user, const float rect[4], const uint8_t*) {
    Text& t = *static_cast<Text*>(user);
    if (!t.has_dirty) {
        std::memcpy(t.dirty_rect, rect, sizeof t.dirty_rect);
        t.has_dirty = true;
        return;
    }
    // std::fmin/fmax take the number over a NaN already stored.
    t.dirty_rect[0] = std::fmin(t.dirty_rect[0], rect[0]);
    t.dirty_rect[1] = std::fmin(t.dirty_rect[1], rect[1]);
    t.dirty_rect[2] = std::fmax(t.dirty_rect[2], rect[2]);
    t.dirty_rect[3] = std::fmax(t.dirty_rect[3], rect[3]);
}

namespace {

void flush_atlas_dirty(Text& text) {
    float rect[4];
    // Goes through text_on_update so that a rectangle already waiting is widened, not replaced.
    if (atlas_take_dirty(text.fs, rect)) text_on_update(&text, rect, text.fs.pixels.data());
}

// The grown atlas into a new image. The old one stays until the new one is complete, so a failure
// leaves every default set on a live view (and the growth is tried again next frame).
bool rebuild_atlas_image(Text& text, Renderer& r) {
    // The size comes from text.fs, which has already grown; atlas_w and atlas_h still describe the
    // old image until the swap below.
    auto w = static_cast<uint32_t>(text.fs.width), h = static_cast<uint32_t>(text.fs.height);
    Atlas_Image made;
    if (!make_atlas_image(r, w, h, made)) return false;
    if (!vk_upload_r8_region(r, made.image, false, text.fs.pixels.data(), 0, 0, w, h, w)) {
        destroy_atlas_image(r, made);
        return false;
    }
    // Frames in flight sample the old image.
    vkf.DeviceWaitIdle(r.device);
    Atlas_Image old{text.atlas_image, text.atlas_mem, text.atlas_view};
    destroy_atlas_image(r, old);
    text.atlas_image = made.image;
    text.atlas_mem = made.mem;
    text.atlas_view = made.view;
    text.atlas_w = w;
    text.atlas_h = h;
    text.atlas_uploaded = true;
    return true;
}

}  // namespace

// The result tells whether the atlas image was replaced, not whether an upload worked. After true,
// descriptor sets that name the old view must be written again, as that view is destroyed. With
// the text engine running, its own upload takes over and the result is false.
bool text_upload_dirty(Text& text, Renderer& r) {
    if (text.quor_state) {
        text_upload_dirty_quor(*text.quor_state, text, r);
        return false;
    }
    flush_atlas_dirty(text);
    if (text.needs_rebuild) {
        if (!rebuild_atlas_image(text, r)) return false;
        text.needs_rebuild = false;
        // The rebuild uploaded the whole atlas, so the waiting rectangle is already covered.
        text.has_dirty = false;
        return true;
    }
    if (!text.has_dirty) return false;
    text.has_dirty = false;
    // Clamped to the image: a rectangle past it would make the copy write outside it.
    auto clamp = [](float v, uint32_t hi) {
        // Written as a negated test so that NaN gives 0 as well, like a negative value. The cap on
        // the next line is the largest float below 2^32, which keeps the conversion to uint32_t
        // defined even for infinity. With hi = 1024, 1500 becomes 1024.
        if (!(v > 0)) return 0u;
        return std::min(static_cast<uint32_t>(std::min(v, 4294967040.0f)), hi);
    };
    uint32_t x0 = clamp(text.dirty_rect[0], text.atlas_w), y0 = clamp(text.dirty_rect[1], text.atlas_h);
    uint32_t x1 = clamp(text.dirty_rect[2], text.atlas_w), y1 = clamp(text.dirty_rect[3], text.atlas_h);
    if (x1 <= x0 || y1 <= y0) return false;
    // atlas_w is used as the row stride into text.fs.pixels, so with another width the rows would
    // be read from wrong offsets.
    if (static_cast<uint32_t>(text.fs.width) != text.atlas_w) return false;
    // atlas_uploaded serves as preserve: once a full upload has been made, the glyphs outside the
    // rectangle must survive.
    vk_upload_r8_region(r, text.atlas_image, text.atlas_uploaded, text.fs.pixels.data(), x0, y0, x1 - x0, y1 - y0,
                        text.atlas_w);
    return false;
}

// ---- start-up and teardown ----

bool text_load_fonts(Text& text, int max_atlas_side) {
    atlas_init(text.fs, 1024, 1024, max_atlas_side);
    // The atlas keeps this pointer for its callbacks, so the Text must stay at the same address
    // while the atlas is in use.
    text.fs.user = &text;
    text.fs.on_resize = text_on_resize;
    static const char* const names[] = {"inter", "inter-bold", "inter-italic", "inter-bold-italic"};
    static const char* const failures[] = {"Inter font", "Inter Bold", "Inter Italic", "Inter Bold Italic"};
    Font* handles[] = {&text.default_font, &text.bold_font, &text.italic_font, &text.bold_italic_font};
    for (int i = 0; i < 4; i++) {
        // The index is also the Font value, so the three arrays must follow the order of the FONT_
        // constants.
        std::span<const uint8_t> data = builtin_font_data(i);
        *handles[i] = atlas_add_font(text.fs, names[i], data.data(), data.size());
        if (*handles[i] < 0) {
            std::fprintf(stderr, "orvel: failed to load embedded %s\n", failures[i]);
            return false;
        }
    }
    return true;
}

// Starts the text engine with the four text faces, or leaves the fallback atlas in charge. On
// false, quor_state is null and the font handles from text_load_fonts still hold. A null font_data
// means the built-in fonts.
bool text_start_engine(Text& text, std::span<const uint8_t> (*font_data)(Font)) {
    if (!font_data) font_data = builtin_font_data;
    // Pages of the fallback atlas's size, which the shared atlas image has at start.
    Text_Quor* q = text_init_quor(static_cast<uint32_t>(text.fs.width), static_cast<uint32_t>(text.fs.height));
    if (!q) {
        std::fprintf(stderr, "orvel: quor init failed; falling back to fontstash\n");
        text.quor_state = nullptr;
        return false;
    }
    // The engine numbers fonts in the order they are added, and the FONT_ constants are used as
    // handles below, so this order must match them.
    for (Font f : {FONT_REGULAR, FONT_BOLD, FONT_ITALIC, FONT_BOLD_ITALIC}) {
        if (!text_quor_add_font(*q, font_data(f))) {
            std::fprintf(stderr, "orvel: quor font load failed; falling back to fontstash\n");
            text_quor_free(q);
            std::fprintf(stderr, "orvel: quor init failed; falling back to fontstash\n");
            text.quor_state = nullptr;
            return false;
        }
    }
    // Published only after every face has loaded, so other code never meets a half-filled engine.
    // From here the handles in Text index the engine's fonts and no longer those in text.fs.
    text.quor_state = q;
    text.default_font = FONT_REGULAR;
    text.bold_font = FONT_BOLD;
    text.italic_font = FONT_ITALIC;
    text.bold_italic_font = FONT_BOLD_ITALIC;
    return true;
}

// The emoji font, once: behind every font in the text engine, else behind the fallback's regular face.
void text_load_emoji(Text& text, std::span<const uint8_t> (*font_data)(Font)) {
    if (text.default_emoji_font_loaded) return;
    // Set before the attempt, so a failed load is not tried again.
    text.default_emoji_font_loaded = true;
    if (!font_data) font_data = builtin_font_data;
    std::span<const uint8_t> data = font_data(FONT_EMOJI);
    if (Text_Quor* q = text.quor_state) {
        text.default_emoji_font = -1;
        if (!text_quor_add_font(*q, data)) return;
        // The font just added is the last one: after the four text faces it gets 5 - 1 = 4.
        text.default_emoji_font = static_cast<Font>(q->fonts.size() - 1);
        font_add_fallback_quor(*q, text.default_emoji_font);
        return;
    }
    text.default_emoji_font = atlas_add_font(text.fs, "twemoji", data.data(), data.size());
    // Without the engine, default_font is still a handle in text.fs, as this call needs.
    if (text.default_emoji_font >= 0) atlas_add_fallback(text.fs, text.default_font, text.default_emoji_font);
}

// The order matters: the image and the fallback fonts come first, so a failed engine start needs
// no handling here. The emoji font comes last because text_load_emoji picks its target by
// quor_state. A false return can leave an image in r.text, which text_destroy releases.
bool text_init(Renderer& r, const Renderer_Debug* debug) {
    Text& text = r.text;
    VkPhysicalDeviceProperties props{};
    vkf.GetPhysicalDeviceProperties(r.phys_device, &props);
    text.atlas_w = text.atlas_h = 1024;
    // Both sizes must equal the 1024 that text_load_fonts passes to atlas_init, because the first
    // upload reads text.fs.pixels with atlas_w as its stride.
    text.fs.width = text.fs.height = 1024;
    if (!text_create_gpu_image(text, r)) return false;
    // Limits growth to what the device can hold in one image; the min keeps a large unsigned limit
    // from turning negative as an int.
    if (!text_load_fonts(text, static_cast<int>(std::min<uint32_t>(props.limits.maxImageDimension2D, INT32_MAX))))
        return false;
    // Uploads the whole atlas even before any glyph is drawn, which brings the image into the
    // layout shaders sample from and allows later partial uploads.
    if (!vk_upload_r8_region(r, text.atlas_image, false, text.fs.pixels.data(), 0, 0, text.atlas_w, text.atlas_h,
                             text.atlas_w))
        return false;
    text.atlas_uploaded = true;
    std::span<const uint8_t> (*font_data)(Font) = debug ? debug->text_engine_font : nullptr;
    text_start_engine(text, font_data);
    text_load_emoji(text, font_data);
    return true;
}

// Cached wraps and scratch contents last one frame, so nothing may keep a reference to them past
// this call.
void text_frame_reset(Renderer& r) {
    r.wrap_cache.clear();
    r.text.scratch.clear();
}

// Nothing waits for the GPU here, so the device must be done with the atlas and the engine's
// pages. The pages go before the engine state that lists them, and the final reset leaves no stale
// handle in Text.
void text_destroy(Text& text, Renderer& r) {
    if (text.quor_state) {
        text_quor_destroy_pages(*text.quor_state, r);
        text_quor_free(text.quor_state);
        text.quor_state = nullptr;
    }
    Atlas_Image img{text.atlas_image, text.atlas_mem, text.atlas_view};
    destroy_atlas_image(r, img);
    text = Text{};
}

}  // namespace orvel
