// Sections: icon size and hotspot · byte order · off-screen rendering
#include "offscreen.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "layout.h"
#include "pipeline.h"
#include "renderer.h"
#include "renderer_parts.h"
#include "widget.h"

namespace orvel {

namespace {
// Draws a dragged view into an image of its own and hands the pixels to the drag state as an icon.
// offscreen_drag_icon drives it: measure the view, limit the size, render and read back, put the
// bytes in order, then store the result. render_view_to_pixels borrows the current window target
// and overwrites its size, scale, overlays and batch without restoring them, so it must not run
// while that target's own frame is being built. A failure at any step yields an empty result and
// leaves the stored icon as it was.
constexpr float kMaxIcon = 320;

// Rounds to the nearest pixel within 1 to 320: 120.4 gives 120, 120.5 gives 121, and 0 gives 1.
// The limits are tested before the cast, because casting a float that int cannot hold is
// undefined.
int clamp_side(float v) {
    float r = v + 0.5f;
    if (!(r >= 1)) return 1;  // also NaN
    if (r > kMaxIcon) return static_cast<int>(kMaxIcon);
    return static_cast<int>(r);
}

// Cuts off the fraction and stays within 0 to limit, both included: with a limit of 64, 12.9 gives
// 12 and 70 gives 64.
int clamp_offset(float v, int limit) {
    if (!(v > 0)) return 0;  // negative or NaN
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<int>(v);
}
}  // namespace

std::array<int, 2> offscreen_icon_size(Vec2 measured) {
    return {clamp_side(measured[0]), clamp_side(measured[1])};
}

std::array<int, 2> dragout_hotspot(Vec2 grab_offset, int icon_w, int icon_h) {
    return {clamp_offset(grab_offset[0], icon_w), clamp_offset(grab_offset[1], icon_h)};
}

// ==== Byte order ============================================================================

bool offscreen_pixels_to_argb(VkFormat format, std::vector<uint8_t>& px) {
    // Read as a little-endian 32-bit word, the bytes B, G, R, A already form ARGB, so the first
    // two formats need no change. For R, G, B, A the first and third byte trade places: 10 20 30
    // 40 becomes 30 20 10 40. Other formats, or a length that is not a multiple of 4, return false
    // with the bytes untouched.
    switch (format) {
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
            return px.size() % 4 == 0;
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
            if (px.size() % 4 != 0) return false;
            for (size_t i = 0; i < px.size(); i += 4) std::swap(px[i], px[i + 2]);
            return true;
        default:
            return false;
    }
}

// ==== Off-screen rendering ===================================================================
// One image, drawn with the target's own pipeline and batch, copied to a host buffer. Rare (once a
// drag), so it waits for the device rather than tracking frames.

namespace {
// Owns the Vulkan objects of one render, so each early return frees what was made so far; handles
// still null are skipped. The view goes before its image, and images and buffers before their
// memory. The device must be done with them when this leaves scope.
struct Gpu_Scratch {
    Renderer& r;
    VkBuffer vb = VK_NULL_HANDLE, ib = VK_NULL_HANDLE, rb = VK_NULL_HANDLE;
    VkDeviceMemory vm = VK_NULL_HANDLE, im = VK_NULL_HANDLE, rm = VK_NULL_HANDLE, img_mem = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    ~Gpu_Scratch() {
        if (view) vkf.DestroyImageView(r.device, view, nullptr);
        if (image) vkf.DestroyImage(r.device, image, nullptr);
        if (img_mem) vkf.FreeMemory(r.device, img_mem, nullptr);
        for (VkBuffer b : {vb, ib, rb})
            if (b) vkf.DestroyBuffer(r.device, b, nullptr);
        for (VkDeviceMemory m : {vm, im, rm})
            if (m) vkf.FreeMemory(r.device, m, nullptr);
    }
};

bool make_image(Gpu_Scratch& s, VkFormat format, uint32_t w, uint32_t h) {
    Renderer& r = s.r;
    // The image is first drawn into and then copied from, hence both usage bits. If the view
    // fails, the image is already in `s` and is freed with it.
    return vk_make_image(r, format, w, h, 1, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                         "offscreen", &s.image, &s.img_mem) &&
           vk_make_image_view(r, s.image, format, 1, "offscreen", &s.view);
}

}  // namespace

std::vector<uint8_t> render_view_to_pixels(Renderer& r, const View& v, int width, int height) {
    if (!r.cur || width <= 0 || height <= 0) return {};
    Window_Target& t = *r.cur;
    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);

    // The target's draw state as an off-screen frame of its own.
    t.fb_size = {w, h};
    // At scale 1 logical and device pixels are the same, so both sizes match.
    t.fb_size_px = {w, h};
    t.scale = 1.0f;
    t.alpha_multiplier = 1.0f;
    t.overlays.clear();
    text_frame_reset(r);
    batch_frame_reset(t);
    t.frame_valid = true;
    // Only the tree is drawn: render_overlays is not called, so tooltips or overlays queued by the
    // view do not reach the image.
    render_view(r, v, {0, 0}, {static_cast<float>(w), static_cast<float>(h)});
    t.frame_valid = false;
    const Batch& b = t.batch;
    // A view that draws nothing ends here, which also avoids creating buffers of size zero.
    if (b.indices.empty()) return {};

    // The atlas upload writes images that the frames still in flight may sample.
    vkf.DeviceWaitIdle(r.device);
    // Glyphs first used by this view are still to be uploaded, and the descriptor sets are
    // rewritten if that upload says so. Both have to happen before the draws that use them are
    // recorded.
    if (text_upload_dirty(r.text, r)) rewrite_default_sets(r);
    // Pipeline and image share the window's format, as dynamic rendering requires; the caller
    // relies on the same format when it orders the bytes.
    VkPipeline pipe = pipeline_for_format(r.pipeline, r, t.swap_format);
    if (!pipe) return {};

    Gpu_Scratch s{r};
    const uint64_t vbytes = b.vertices.size() * sizeof(Vertex), ibytes = b.indices.size() * sizeof(uint32_t);
    // Four bytes per pixel, widened to 64 bits before multiplying; an icon of 320 by 320 takes
    // 409600.
    const uint64_t rbytes = uint64_t(w) * h * 4;
    vk_make_buffer(r, vbytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &s.vb, &s.vm);
    vk_make_buffer(r, ibytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, &s.ib, &s.im);
    vk_make_buffer(r, rbytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &s.rb, &s.rm);
    if (!s.vb || !s.ib || !s.rb) return {};
    if (!upload_to_memory(r, s.vm, b.vertices.data(), vbytes) || !upload_to_memory(r, s.im, b.indices.data(), ibytes))
        return {};
    if (!make_image(s, t.swap_format, w, h)) return {};

    VkCommandBuffer cmd = vk_begin_one_time(r);
    if (!cmd) return {};
    // Starting from UNDEFINED discards the old contents, which is fine because the attachment is
    // cleared on load.
    vk_image_barrier(cmd, s.image, 1, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    att.imageView = s.view;
    att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Transparent, so parts the view does not cover have zero alpha in the icon.
    att.clearValue.color = {{0, 0, 0, 0}};
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, {w, h}};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &att;
    vkf.CmdBeginRendering(cmd, &ri);
    // Starting at h with a negative height flips the y axis: clip y of +1 lands on the top row and
    // -1 at the bottom.
    VkViewport vp{0, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h), 0, 1};
    vkf.CmdSetViewport(cmd, 0, 1, &vp);
    record_batch_draws(r, cmd, b, pipe, s.vb, s.ib, t.dset, {w, h}, {w, h});
    vkf.CmdEndRendering(cmd);
    // The drawing must be finished and the image in transfer layout before the copy reads it.
    vk_image_barrier(cmd, s.image, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // A row length left at zero means tightly packed rows, which matches the rbytes computed
    // above.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {w, h, 1};
    vkf.CmdCopyImageToBuffer(cmd, s.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.rb, 1, &copy);
    // The copy's writes made visible to the host before the map reads them.
    VkBufferMemoryBarrier to_host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    to_host.srcQueueFamilyIndex = to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_host.buffer = s.rb;
    to_host.size = VK_WHOLE_SIZE;
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &to_host,
                           0, nullptr);
    if (!vk_submit_one_time(r, cmd)) return {};

    void* p = nullptr;
    VkResult res = vkf.MapMemory(r.device, s.rm, 0, VK_WHOLE_SIZE, 0, &p);
    if (res != VK_SUCCESS) {
        vk_report("MapMemory (offscreen)", res);
        return {};
    }
    // The pixels are copied out before the unmap, as the mapped memory is freed when `s` goes out
    // of scope.
    std::vector<uint8_t> px(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + rbytes);
    vkf.UnmapMemory(r.device, s.rm);
    return px;
}

// Clears the request before anything can fail, so a failed attempt is not repeated until need_icon
// is set again.
void offscreen_drag_icon(Renderer& r, Widget_Store& store) {
    Active_Drag& d = store.drag;
    if (!d.need_icon) return;
    d.need_icon = false;
    if (!d.active || !d.visual_valid || !d.visual || d.promoted || !r.cur) return;
    // A view larger than the limit is laid out in the smaller size, not scaled down.
    auto [w, h] = offscreen_icon_size(view_size(r, *d.visual));
    std::vector<uint8_t> px = render_view_to_pixels(r, *d.visual, w, h);
    if (px.empty() || !offscreen_pixels_to_argb(r.cur->swap_format, px)) return;
    // Pixels and dimensions are stored together, after the last step that can fail, so they always
    // belong to each other.
    d.icon_px = std::move(px);
    d.icon_w = w;
    d.icon_h = h;
}

}  // namespace orvel
