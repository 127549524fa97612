#include "text.h"

#include <cstring>
#include <vector>

#include "pipeline.h"
#include "renderer.h"

namespace orvel {

bool text_create_gpu_image(Text& text, Renderer& r) {
    if (text.atlas_view) vkf.DestroyImageView(r.device, text.atlas_view, nullptr);
    if (text.atlas_image) vkf.DestroyImage(r.device, text.atlas_image, nullptr);
    if (text.atlas_mem) vkf.FreeMemory(r.device, text.atlas_mem, nullptr);
    text.atlas_view = VK_NULL_HANDLE;
    text.atlas_image = VK_NULL_HANDLE;
    text.atlas_mem = VK_NULL_HANDLE;
    text.atlas_uploaded = false;

    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8_UNORM;
    ii.extent = {text.atlas_w, text.atlas_h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult res = vkf.CreateImage(r.device, &ii, nullptr, &text.atlas_image);
    if (res != VK_SUCCESS) {
        vk_report("CreateImage (atlas)", res);
        text.atlas_image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req{};
    vkf.GetImageMemoryRequirements(r.device, text.atlas_image, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = vk_find_mem_type(r, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    res = vkf.AllocateMemory(r.device, &ai, nullptr, &text.atlas_mem);
    if (res != VK_SUCCESS) {
        vk_report("AllocateMemory (atlas)", res);
        text.atlas_mem = VK_NULL_HANDLE;
        return false;
    }
    vkf.BindImageMemory(r.device, text.atlas_image, text.atlas_mem, 0);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = text.atlas_image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    res = vkf.CreateImageView(r.device, &vi, nullptr, &text.atlas_view);
    if (res != VK_SUCCESS) {
        vk_report("CreateImageView (atlas)", res);
        text.atlas_view = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

bool vk_upload_r8_region(Renderer& r, VkImage image, bool preserve, const uint8_t* pixels, uint32_t x, uint32_t y,
                         uint32_t w, uint32_t h, uint32_t stride) {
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
        std::memcpy(static_cast<uint8_t*>(mapped) + size_t{i} * w, pixels + size_t{y + i} * stride + x, w);
    }
    vkf.UnmapMemory(r.device, mem);

    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = r.device_cmd_pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    res = vkf.AllocateCommandBuffers(r.device, &cai, &cmd);
    if (res != VK_SUCCESS) {
        vk_report("AllocateCommandBuffers (upload)", res);
        vkf.DestroyBuffer(r.device, buf, nullptr);
        vkf.FreeMemory(r.device, mem, nullptr);
        return false;
    }
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkf.BeginCommandBuffer(cmd, &bi);
    VkImageMemoryBarrier to_dst{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_dst.srcAccessMask = 0;
    to_dst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_dst.oldLayout = preserve ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
    to_dst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_dst.srcQueueFamilyIndex = to_dst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_dst.image = image;
    to_dst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &to_dst);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    region.imageExtent = {w, h, 1};
    vkf.CmdCopyBufferToImage(cmd, buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    VkImageMemoryBarrier to_read = to_dst;
    to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkf.CmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &to_read);
    vkf.EndCommandBuffer(cmd);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    res = vkf.QueueSubmit(r.queue, 1, &si, VK_NULL_HANDLE);
    if (res != VK_SUCCESS) vk_report("QueueSubmit (upload)", res);
    vkf.QueueWaitIdle(r.queue);
    vkf.FreeCommandBuffers(r.device, r.device_cmd_pool, 1, &cmd);
    vkf.DestroyBuffer(r.device, buf, nullptr);
    vkf.FreeMemory(r.device, mem, nullptr);
    return res == VK_SUCCESS;
}

bool text_init(Renderer& r) {
    Text& text = r.text;
    text.atlas_w = text.atlas_h = 1024;
    if (!text_create_gpu_image(text, r)) return false;
    // Until a text back end fills it, the atlas holds zero coverage everywhere.
    std::vector<uint8_t> zeros(size_t{text.atlas_w} * text.atlas_h, 0);
    if (!vk_upload_r8_region(r, text.atlas_image, false, zeros.data(), 0, 0, text.atlas_w, text.atlas_h, text.atlas_w))
        return false;
    text.atlas_uploaded = true;
    return true;
}

bool text_upload_dirty(Text&, Renderer&) {
    return false;
}

void text_frame_reset(Renderer&) {}

void text_destroy(Text& text, Renderer& r) {
    if (text.atlas_view) vkf.DestroyImageView(r.device, text.atlas_view, nullptr);
    if (text.atlas_image) vkf.DestroyImage(r.device, text.atlas_image, nullptr);
    if (text.atlas_mem) vkf.FreeMemory(r.device, text.atlas_mem, nullptr);
    text = Text{};
}

}  // namespace orvel
