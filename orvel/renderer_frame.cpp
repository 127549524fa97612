// One frame of a target: its start, the upload of its batch, recording, submission and presentation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "renderer.h"
#include "renderer_parts.h"

namespace orvel {

// ---- frame start ----

bool frame_begin(Renderer& r, Window& w, Color clear) {
    // A window without a target of its own skips its frame: recording it into whichever target was
    // current would draw it into another window.
    auto found = std::find_if(r.targets.begin(), r.targets.end(), [&](Window_Target* t) { return t->platform == &w; });
    if (found == r.targets.end()) return false;
    r.cur = *found;
    Window_Target& t = *r.cur;
    t.frame_valid = false;
    // No usable swapchain (a rebuild failed, or the window had no size): retry, else skip the frame.
    if (!t.swapchain && !target_rebuild_swapchain(r, w)) return false;
    uint32_t slot = static_cast<uint32_t>(t.frame & 1u);
    if (!make_slot_sync(r, t, slot)) return false;
    vkf.WaitForFences(r.device, 1, &t.in_flight[slot], VK_TRUE, UINT64_MAX);
    uint32_t image = 0;
    VkResult res =
        vkf.AcquireNextImageKHR(r.device, t.swapchain, UINT64_MAX, t.image_available[slot], VK_NULL_HANDLE, &image);
    if (res == VK_ERROR_OUT_OF_DATE_KHR) {
        if (w.size_px[0] != 0 && w.size_px[1] != 0) target_rebuild_swapchain(r, w);
        return false;
    }
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR) {
        vk_report("AcquireNextImageKHR", res);
        return false;
    }
    vkf.ResetFences(r.device, 1, &t.in_flight[slot]);
    t.cur_slot = slot;
    t.cur_image = image;
    t.frame_clear = clear;
    t.fb_size = w.size_logical;
    t.fb_size_px = w.size_px;
    t.scale = w.scale;
    t.frame_valid = true;
    t.overlays.clear();
    text_frame_reset(r);
    t.alpha_multiplier = 1.0f;
    batch_frame_reset(t);
    return true;
}
namespace {

uint64_t grown_capacity(uint64_t need) {
    uint64_t cap = 1;
    while (cap < need) cap <<= 1;
    return cap;
}

// Makes sure the slot's buffer holds `need` bytes; false when there is none to use.
bool ensure_buffer(Renderer& r, VkBuffer& buf, VkDeviceMemory& mem, uint64_t& bytes, uint64_t need,
                   VkBufferUsageFlags usage) {
    if (need <= bytes && buf) return true;
    if (buf) vkf.DestroyBuffer(r.device, buf, nullptr);
    if (mem) vkf.FreeMemory(r.device, mem, nullptr);
    buf = VK_NULL_HANDLE;
    mem = VK_NULL_HANDLE;
    bytes = 0;
    uint64_t cap = grown_capacity(need);
    vk_make_buffer(r, cap, usage, &buf, &mem);
    if (!buf) return false;
    bytes = cap;
    return true;
}

// After a failed submission the acquire's signal of the slot's semaphore is still pending and
// nothing will signal the slot's fence: an empty batch that waits on the one and signals the other
// makes both usable again (destroying a semaphore with a pending signal is not allowed). The
// acquired image is never given back, so the swapchain starts afresh.
void recover_failed_submit(Renderer& r, Window_Target& t) {
    uint32_t slot = t.cur_slot;
    VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &t.image_available[slot];
    si.pWaitDstStageMask = &stage;
    VkResult res = vkf.QueueSubmit(r.queue, 1, &si, t.in_flight[slot]);
    vkf.DeviceWaitIdle(r.device);
    if (res != VK_SUCCESS) {
        vk_report("QueueSubmit (recovery)", res);
        vkf.DestroySemaphore(r.device, t.image_available[slot], nullptr);
        vkf.DestroyFence(r.device, t.in_flight[slot], nullptr);
        t.image_available[slot] = VK_NULL_HANDLE;
        t.in_flight[slot] = VK_NULL_HANDLE;
        // When this fails, the next frame_begin on the slot tries again.
        make_slot_sync(r, t, slot);
    }
    target_rebuild_swapchain(r, *t.platform);
}

}  // namespace

bool upload_to_memory(Renderer& r, VkDeviceMemory mem, const void* data, size_t size) {
    void* p = nullptr;
    VkResult res = vkf.MapMemory(r.device, mem, 0, VK_WHOLE_SIZE, 0, &p);
    if (res != VK_SUCCESS) {
        vk_report("MapMemory", res);
        return false;
    }
    std::memcpy(p, data, size);
    vkf.UnmapMemory(r.device, mem);
    return true;
}

void rewrite_default_sets(Renderer& r) {
    // Frames still in flight, on this target and the others, have these sets bound.
    vkf.DeviceWaitIdle(r.device);
    for (Window_Target* t : r.targets) {
        if (!t->dset) continue;
        vk_bind_image(r, t->dset, r.text.atlas_view);
    }
}

// ---- the batch's draws, shared by frames and off-screen images ----

void record_batch_draws(Renderer& r, VkCommandBuffer cmd, const Batch& b, VkPipeline pipe, VkBuffer vertex_buf,
                        VkBuffer index_buf, VkDescriptorSet default_set, std::array<uint32_t, 2> logical,
                        VkExtent2D extent) {
    vkf.CmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    float pc[4] = {static_cast<float>(logical[0]), static_cast<float>(logical[1]), 0, 0};
    vkf.CmdPushConstants(cmd, r.pipeline.pipe_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, pc);
    VkDeviceSize zero = 0;
    vkf.CmdBindVertexBuffers(cmd, 0, 1, &vertex_buf, &zero);
    vkf.CmdBindIndexBuffer(cmd, index_buf, 0, VK_INDEX_TYPE_UINT32);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    const auto total = static_cast<uint32_t>(b.indices.size());
    for (size_t i = 0; i < b.ranges.size(); i++) {
        const Batch_Range& rg = b.ranges[i];
        uint32_t end = i + 1 < b.ranges.size() ? b.ranges[i + 1].index_start : total;
        uint32_t count = end - rg.index_start;
        if (count == 0 || rg.clip[2] == 0 || rg.clip[3] == 0) continue;
        VkDescriptorSet set = rg.bind_group ? rg.bind_group : default_set;
        if (set != bound) {
            vkf.CmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline.pipe_layout, 0, 1, &set, 0,
                                      nullptr);
            bound = set;
        }
        // The scissor may not reach past the image (the frame's sizes can lag a resize).
        uint32_t sx = std::min(rg.clip[0], extent.width), sy = std::min(rg.clip[1], extent.height);
        VkRect2D sc{{static_cast<int32_t>(sx), static_cast<int32_t>(sy)},
                    {std::min(rg.clip[2], extent.width - sx), std::min(rg.clip[3], extent.height - sy)}};
        if (sc.extent.width == 0 || sc.extent.height == 0) continue;
        vkf.CmdSetScissor(cmd, 0, 1, &sc);
        vkf.CmdDrawIndexed(cmd, count, 1, rg.index_start, 0, 0);
    }
}

// ---- frame end: upload, record, submit, present ----

void frame_end(Renderer& r) {
    Window_Target& t = *r.cur;
    if (!t.frame_valid) return;
    if (text_upload_dirty(r.text, r)) rewrite_default_sets(r);

    const uint32_t slot = t.cur_slot;
    Batch& b = t.batch;
    bool can_draw = !b.indices.empty();
    if (!b.vertices.empty()) {
        uint64_t vbytes = b.vertices.size() * sizeof(Vertex);
        uint64_t ibytes = b.indices.size() * sizeof(uint32_t);
        bool ok = ensure_buffer(r, t.vertex_buf[slot], t.vertex_mem[slot], t.vertex_buf_bytes[slot], vbytes,
                                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) &&
                  upload_to_memory(r, t.vertex_mem[slot], b.vertices.data(), vbytes);
        if (ok && ibytes > 0) {
            ok = ensure_buffer(r, t.index_buf[slot], t.index_mem[slot], t.index_buf_bytes[slot], ibytes,
                               VK_BUFFER_USAGE_INDEX_BUFFER_BIT) &&
                 upload_to_memory(r, t.index_mem[slot], b.indices.data(), ibytes);
        }
        // Without buffers the frame shows its clear colour only.
        if (!ok) can_draw = false;
    }
    VkPipeline pipe = can_draw ? pipeline_for_format(r.pipeline, r, t.swap_format) : VK_NULL_HANDLE;
    if (!pipe) can_draw = false;

    VkCommandBuffer cmd = t.cmd_buffers[slot];
    vkf.ResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkf.BeginCommandBuffer(cmd, &bi);

    VkImageMemoryBarrier to_draw{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_draw.srcAccessMask = 0;
    to_draw.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    to_draw.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    to_draw.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    to_draw.srcQueueFamilyIndex = to_draw.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_draw.image = t.swap_images[t.cur_image];
    to_draw.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The source stage is the one the submission waits for the acquired image at, so that the
    // layout change (and the clear after it) cannot start before the presentation engine let go.
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_draw);

    VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    att.imageView = t.swap_views[t.cur_image];
    att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    std::memcpy(att.clearValue.color.float32, t.frame_clear.data(), sizeof(float) * 4);
    VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
    ri.renderArea = {{0, 0}, t.swap_extent};
    ri.layerCount = 1;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &att;
    vkf.CmdBeginRendering(cmd, &ri);

    VkViewport vp{0,
                  static_cast<float>(t.swap_extent.height),
                  static_cast<float>(t.swap_extent.width),
                  -static_cast<float>(t.swap_extent.height),
                  0,
                  1};
    vkf.CmdSetViewport(cmd, 0, 1, &vp);

    if (can_draw) {
        record_batch_draws(r, cmd, b, pipe, t.vertex_buf[slot], t.index_buf[slot], t.dset, t.fb_size, t.swap_extent);
    }
    vkf.CmdEndRendering(cmd);

    VkImageMemoryBarrier to_present = to_draw;
    to_present.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    to_present.dstAccessMask = 0;
    to_present.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    to_present.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0,
                           0, nullptr, 0, nullptr, 1, &to_present);
    vkf.EndCommandBuffer(cmd);

    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &t.image_available[slot];
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &t.render_finished[t.cur_image];
    VkResult res = vkf.QueueSubmit(r.queue, 1, &si, t.in_flight[slot]);
    if (res != VK_SUCCESS) {
        vk_report("QueueSubmit", res);
        // Presenting now would wait on a semaphore nothing signals.
        recover_failed_submit(r, t);
    } else {
        VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &t.render_finished[t.cur_image];
        pi.swapchainCount = 1;
        pi.pSwapchains = &t.swapchain;
        pi.pImageIndices = &t.cur_image;
        res = vkf.QueuePresentKHR(r.queue, &pi);
        if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR && res != VK_ERROR_OUT_OF_DATE_KHR)
            vk_report("QueuePresentKHR", res);
    }
    t.frame++;
    t.frame_valid = false;
    // Images removed while the frame was being built may go now that it is submitted.
    image_cache_collect(r);
}
}  // namespace orvel
