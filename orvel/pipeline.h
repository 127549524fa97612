// The one graphics pipeline, its descriptor layout and the small Vulkan helpers others share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vk.h"

namespace orvel {

struct Renderer;
struct Window_Target;
struct Text;

struct Pipeline_Variant {
    VkFormat format;
    VkPipeline pipeline;
};

struct Pipeline {
    VkShaderModule vert_module = VK_NULL_HANDLE;
    VkShaderModule frag_module = VK_NULL_HANDLE;
    VkDescriptorSetLayout dset_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipe_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;
    // The colour format `pipeline` renders to, and pipelines for windows whose swapchain has another.
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::vector<Pipeline_Variant> variants;
};

// The built-in SPIR-V modules.
extern const unsigned char orvel_ui_vert_spv[];
extern const size_t orvel_ui_vert_spv_size;
extern const unsigned char orvel_ui_frag_spv[];
extern const size_t orvel_ui_frag_spv_size;

bool vk_make_shader_module(Renderer& r, const unsigned char* spirv, size_t size, VkShaderModule* out);
// The first allowed memory type with all the wanted flags; none prints its line.
std::optional<uint32_t> vk_find_mem_type(const VkPhysicalDeviceMemoryProperties& props, uint32_t allowed_bits,
                                         VkMemoryPropertyFlags wanted);
std::optional<uint32_t> vk_find_mem_type(Renderer& r, uint32_t allowed_bits, VkMemoryPropertyFlags wanted);
// The flags are a preference (device-local for images): without a match, the first allowed type.
uint32_t vk_find_mem_type_preferring(const VkPhysicalDeviceMemoryProperties& props, uint32_t allowed_bits,
                                     VkMemoryPropertyFlags preferred);
uint32_t vk_find_mem_type_preferring(Renderer& r, uint32_t allowed_bits, VkMemoryPropertyFlags preferred);
// A 2D colour image in device memory (a preference) and, after bind, its view. `what` names the
// user in the failure lines ("CreateImage (what)"); on failure nothing is left and the handles are null.
bool vk_make_image(Renderer& r, VkFormat format, uint32_t w, uint32_t h, uint32_t mips, VkImageUsageFlags usage,
                   const char* what, VkImage* image, VkDeviceMemory* mem);
bool vk_make_image_view(Renderer& r, VkImage image, VkFormat format, uint32_t mips, const char* what,
                        VkImageView* view);
// Points binding 0 of `dset` (the pipeline's one sampled image) at `view` with the shared sampler.
void vk_bind_image(Renderer& r, VkDescriptorSet dset, VkImageView view);
// One layout change of a colour image's first `levels` mip levels.
void vk_image_barrier(VkCommandBuffer cmd, VkImage image, uint32_t levels, VkImageLayout from, VkImageLayout to,
                      VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                      VkPipelineStageFlags dst_stage);
// Host-visible, host-coherent buffer; both handles null on failure.
void vk_make_buffer(Renderer& r, uint64_t size, VkBufferUsageFlags usage, VkBuffer* buf, VkDeviceMemory* mem);

// A primary command buffer from the device pool, begun for one submission; null (with its line) on failure.
VkCommandBuffer vk_begin_one_time(Renderer& r);
// Ends and submits it alone, waits for the queue to go idle and frees it; false when the submission failed.
bool vk_submit_one_time(Renderer& r, VkCommandBuffer cmd);

bool pipeline_init(Pipeline& p, Renderer& r);
// The pipeline drawing into `format`: the main one, or one built for that format on first use
// (null when building it fails).
VkPipeline pipeline_for_format(Pipeline& p, Renderer& r, VkFormat format);
void pipeline_destroy(Pipeline& p, Renderer& r);
bool target_vk_init(Renderer& r, Window_Target& t, Pipeline& p, Text& text);

}  // namespace orvel
