/*
 * Builds the Vulkan objects that draw the triangles and lends out helpers for shader modules,
 * images, buffers, barriers and short-lived command buffers. pipeline_init fills a Pipeline and
 * has to succeed first: target_vk_init takes a descriptor set from its pool, and
 * pipeline_for_format builds further pipelines from its shader modules and layout. Uploads run
 * from vk_begin_one_time through the caller's recording to vk_submit_one_time, which blocks until
 * the queue is idle. Failed creations go to vk_report and come back as false or as null handles.
 */
#include "pipeline.h"

#include <cstdio>
#include <string>

#include "draw.h"
#include "renderer.h"

namespace orvel {

// The size is in bytes although the code is handed over as 32-bit words, so Vulkan needs a
// multiple of 4 and data aligned for uint32_t. On success the caller owns the module.
bool vk_make_shader_module(Renderer& r, const unsigned char* spirv, size_t size, VkShaderModule* out) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = size;
    ci.pCode = reinterpret_cast<const uint32_t*>(spirv);
    *out = VK_NULL_HANDLE;
    VkResult res = vkf.CreateShaderModule(r.device, &ci, nullptr, out);
    if (res != VK_SUCCESS) {
        vk_report("CreateShaderModule", res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

namespace {
// Writes the bits from the top down and skips leading zeros, because nothing is added while the
// string is still empty: 10 gives "1010". Zero is answered first, as the loop would leave it an
// empty string.
std::string bits_text(uint32_t bits) {
    if (bits == 0) return "0";
    std::string s;
    for (int i = 31; i >= 0; i--) {
        if (bits >> i & 1u)
            s += '1';
        else if (!s.empty())
            s += '0';
    }
    return s;
}

// Joins the names of the set flags, so host-visible plus host-coherent gives "{HOST_VISIBLE,
// HOST_COHERENT}" and no flags give "{}". A bit outside the table is left out of the text.
std::string mem_flags_text(VkMemoryPropertyFlags f) {
    static const struct {
        VkMemoryPropertyFlags bit;
        const char* name;
    } names[] = {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
                 {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "HOST_VISIBLE"},
                 {VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "HOST_COHERENT"},
                 {VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "HOST_CACHED"},
                 {VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "LAZILY_ALLOCATED"},
                 {VK_MEMORY_PROPERTY_PROTECTED_BIT, "PROTECTED"}};
    std::string s = "{";
    for (const auto& n : names) {
        if (f & n.bit) {
            // The opening brace already makes the size 1, so the comma goes only before the second
            // and later names.
            if (s.size() > 1) s += ", ";
            s += n.name;
        }
    }
    return s + "}";
}
}  // namespace

namespace {
// Bit i of `allowed_bits` stands for memory type i, as in VkMemoryRequirements::memoryTypeBits:
// 0b110 rules out type 0 even if its flags fit. The lowest matching index wins. It prints nothing,
// so that each caller decides whether a miss is an error.
std::optional<uint32_t> first_mem_type(const VkPhysicalDeviceMemoryProperties& props, uint32_t allowed_bits,
                                       VkMemoryPropertyFlags wanted) {
    for (uint32_t i = 0; i < props.memoryTypeCount; i++) {
        // All wanted flags must be there and extra ones do no harm. With `wanted` 0 the flag test
        // is true for every type, which the fallback of vk_find_mem_type_preferring relies on.
        if ((allowed_bits >> i & 1u) && (props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return std::nullopt;
}
}  // namespace

std::optional<uint32_t> vk_find_mem_type(const VkPhysicalDeviceMemoryProperties& props, uint32_t allowed_bits,
                                         VkMemoryPropertyFlags wanted) {
    std::optional<uint32_t> t = first_mem_type(props, allowed_bits, wanted);
    if (!t)
        std::fprintf(stderr, "orvel: no compatible memory type for bits=%s props=%s\n", bits_text(allowed_bits).c_str(),
                     mem_flags_text(wanted).c_str());
    return t;
}

std::optional<uint32_t> vk_find_mem_type(Renderer& r, uint32_t allowed_bits, VkMemoryPropertyFlags wanted) {
    return vk_find_mem_type(r.mem_props, allowed_bits, wanted);
}

// Tries the preference first, then repeats the search with no flags. The final 0 is reached only
// when no allowed bit names an existing type; Vulkan sets at least one bit for a real image.
uint32_t vk_find_mem_type_preferring(const VkPhysicalDeviceMemoryProperties& props, uint32_t allowed_bits,
                                     VkMemoryPropertyFlags preferred) {
    if (std::optional<uint32_t> t = first_mem_type(props, allowed_bits, preferred)) return *t;
    // Every allowed type serves; a device whose image memory is not device-local still draws.
    return first_mem_type(props, allowed_bits, 0).value_or(0);
}

uint32_t vk_find_mem_type_preferring(Renderer& r, uint32_t allowed_bits, VkMemoryPropertyFlags preferred) {
    return vk_find_mem_type_preferring(r.mem_props, allowed_bits, preferred);
}

// Creates the image, asks what memory it needs, allocates that and binds it. Each image has an
// allocation of its own, so on success the caller must release both handles.
bool vk_make_image(Renderer& r, VkFormat format, uint32_t w, uint32_t h, uint32_t mips, VkImageUsageFlags usage,
                   const char* what, VkImage* image, VkDeviceMemory* mem) {
    *image = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {w, h, 1};
    ii.mipLevels = mips;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    // Optimal tiling has a layout private to the driver, so pixels get in and out through transfer
    // commands and not by mapping the memory.
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts without defined contents, so a barrier must move it to a usable layout
    // before its first use.
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult res = vkf.CreateImage(r.device, &ii, nullptr, image);
    if (res != VK_SUCCESS) {
        vk_report((std::string("CreateImage (") + what + ")").c_str(), res);
        *image = VK_NULL_HANDLE;
        return false;
    }
    // The size has to come from the driver: with alignment and mip levels it can be larger than
    // width times height times pixel size.
    VkMemoryRequirements req{};
    vkf.GetImageMemoryRequirements(r.device, *image, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = vk_find_mem_type_preferring(r, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    res = vkf.AllocateMemory(r.device, &ai, nullptr, mem);
    if (res != VK_SUCCESS) {
        vk_report((std::string("AllocateMemory (") + what + ")").c_str(), res);
        // Without memory the image is useless, and the caller gets null handles, so nobody else
        // could destroy it.
        vkf.DestroyImage(r.device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        *mem = VK_NULL_HANDLE;
        return false;
    }
    // Binding comes before any view is made, as Vulkan requires. Offset 0 meets every alignment
    // because the allocation is not shared.
    vkf.BindImageMemory(r.device, *image, *mem, 0);
    return true;
}

// The view covers levels 0 to `mips` - 1 of a single layer, so `mips` must not exceed the image's
// own count. On failure the image stays with the caller, who still has to destroy it.
bool vk_make_image_view(Renderer& r, VkImage image, VkFormat format, uint32_t mips, const char* what,
                        VkImageView* view) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, 1};
    VkResult res = vkf.CreateImageView(r.device, &vi, nullptr, view);
    if (res != VK_SUCCESS) {
        vk_report((std::string("CreateImageView (") + what + ")").c_str(), res);
        *view = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// The source stage and access name the work that must finish first, the destination ones the work
// that waits for it. `from` must be the layout the image is in, or UNDEFINED, which lets the
// driver drop the old pixels.
void vk_image_barrier(VkCommandBuffer cmd, VkImage image, uint32_t levels, VkImageLayout from, VkImageLayout to,
                      VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                      VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    // Ignoring both families means that only the layout changes and the image stays with its queue
    // family.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    vkf.CmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Works on local handles and hands them out only once the memory is bound, so the caller never
// sees a buffer without memory. There is no return value: test the handle for null. Vulkan needs a
// size above 0.
void vk_make_buffer(Renderer& r, uint64_t size, VkBufferUsageFlags usage, VkBuffer* buf, VkDeviceMemory* mem) {
    *buf = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer b = VK_NULL_HANDLE;
    VkResult res = vkf.CreateBuffer(r.device, &bi, nullptr, &b);
    if (res != VK_SUCCESS) {
        vk_report("CreateBuffer", res);
        return;
    }
    VkMemoryRequirements req{};
    vkf.GetBufferMemoryRequirements(r.device, b, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    // Coherent memory spares the CPU writes an explicit flush, which is why it is required here
    // and not merely preferred.
    std::optional<uint32_t> type = vk_find_mem_type(
        r, req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // No type the CPU can write: no buffer (another type would fail to map, or worse).
    if (!type) {
        vkf.DestroyBuffer(r.device, b, nullptr);
        return;
    }
    ai.memoryTypeIndex = *type;
    VkDeviceMemory m = VK_NULL_HANDLE;
    res = vkf.AllocateMemory(r.device, &ai, nullptr, &m);
    if (res != VK_SUCCESS) {
        vk_report("AllocateMemory", res);
        vkf.DestroyBuffer(r.device, b, nullptr);
        return;
    }
    vkf.BindBufferMemory(r.device, b, m, 0);
    *buf = b;
    *mem = m;
}

// The caller records into the result and passes it to vk_submit_one_time, which also frees it.
// Check for null before recording.
VkCommandBuffer vk_begin_one_time(Renderer& r) {
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = r.device_cmd_pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkResult res = vkf.AllocateCommandBuffers(r.device, &cai, &cmd);
    if (res != VK_SUCCESS) {
        vk_report("AllocateCommandBuffers (upload)", res);
        return VK_NULL_HANDLE;
    }
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkf.BeginCommandBuffer(cmd, &bi);
    return cmd;
}

bool vk_submit_one_time(Renderer& r, VkCommandBuffer cmd) {
    vkf.EndCommandBuffer(cmd);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cmd;
    VkResult res = vkf.QueueSubmit(r.queue, 1, &si, VK_NULL_HANDLE);
    if (res != VK_SUCCESS) vk_report("QueueSubmit (upload)", res);
    // No fence is used, so idling the queue is what proves the commands are done; freeing a
    // pending command buffer is invalid. After a successful submission the caller may release
    // staging memory at once. The wait covers all other work on the queue too, so it is costly
    // within a frame.
    vkf.QueueWaitIdle(r.queue);
    vkf.FreeCommandBuffers(r.device, r.device_cmd_pool, 1, &cmd);
    return res == VK_SUCCESS;
}

namespace {

// Needs the shader modules and the pipeline layout already stored in `p`, and only reads them. The
// caller must store the new pipeline, or it is never destroyed.
VkPipeline build_pipeline(Pipeline& p, Renderer& r, VkFormat format) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = p.vert_module;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = p.frag_module;
    stages[1].pName = "main";

    VkVertexInputBindingDescription binding{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // Locations and formats must agree with the vertex shader's inputs. The offsets follow Vertex
    // by themselves, but a new field needs an entry here, a higher attribute count below and a
    // matching shader input.
    VkVertexInputAttributeDescription attrs[7] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, pos)},
        {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Vertex, color)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, center)},
        {3, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, half_size)},
        {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(Vertex, radius)},
        {5, 0, VK_FORMAT_R32_SFLOAT, offsetof(Vertex, kind)},
        {6, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
    };
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = 7;
    vi.pVertexAttributeDescriptions = attrs;

    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are fixed. Both values are dynamic state, so each command buffer must set
    // viewport and scissor before drawing, and a resized window needs no new pipeline.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Without culling, triangles may wind either way, so the front face setting does not affect
    // what is drawn.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Left at zero, this turns depth and stencil tests off: what is drawn later lies on top.
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendAttachmentState att{};
    att.blendEnable = VK_TRUE;
    // Incoming colour is not premultiplied, so it is scaled by its alpha here, while alpha itself
    // is added unscaled. Red (1, 0, 0, 0.5) over transparent black leaves (0.5, 0, 0, 0.5), a
    // correct premultiplied pixel; scaling alpha as well would store 0.25.
    att.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.colorBlendOp = VK_BLEND_OP_ADD;
    att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    att.alphaBlendOp = VK_BLEND_OP_ADD;
    att.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &att;
    VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    // With dynamic rendering the colour format is given here in place of a render pass. It must
    // match the attachment drawn into, which is why each format needs its own pipeline.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;

    VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    gp.pNext = &rendering;
    gp.stageCount = 2;
    gp.pStages = stages;
    gp.pVertexInputState = &vi;
    gp.pInputAssemblyState = &ia;
    gp.pViewportState = &vp;
    gp.pRasterizationState = &rs;
    gp.pMultisampleState = &ms;
    gp.pDepthStencilState = &ds;
    gp.pColorBlendState = &cb;
    gp.pDynamicState = &dy;
    gp.layout = p.pipe_layout;
    VkPipeline out = VK_NULL_HANDLE;
    VkResult res = vkf.CreateGraphicsPipelines(r.device, VK_NULL_HANDLE, 1, &gp, nullptr, &out);
    if (res != VK_SUCCESS) {
        vk_report("CreateGraphicsPipelines", res);
        return VK_NULL_HANDLE;
    }
    return out;
}

}  // namespace

// Each step uses handles from earlier ones: the set layout goes into the pipeline layout, and that
// with the modules into the pipeline. A later failure leaves the finished handles in `p`, where
// pipeline_destroy can release them, since it skips null ones.
bool pipeline_init(Pipeline& p, Renderer& r) {
    VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
    if (!vk_make_shader_module(r, orvel_ui_vert_spv, orvel_ui_vert_spv_size, &vert)) return false;
    if (!vk_make_shader_module(r, orvel_ui_frag_spv, orvel_ui_frag_spv_size, &frag)) {
        // The vertex module is not in `p` yet, so pipeline_destroy could not find it.
        vkf.DestroyShaderModule(r.device, vert, nullptr);
        return false;
    }
    p.vert_module = vert;
    p.frag_module = frag;

    VkDescriptorSetLayoutBinding b{};
    b.binding = 0;
    b.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    b.descriptorCount = 1;
    b.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    li.bindingCount = 1;
    li.pBindings = &b;
    VkResult res = vkf.CreateDescriptorSetLayout(r.device, &li, nullptr, &p.dset_layout);
    if (res != VK_SUCCESS) {
        vk_report("CreateDescriptorSetLayout", res);
        p.dset_layout = VK_NULL_HANDLE;
        return false;
    }
    // Room for 256 sets with one image each, shared by all who allocate from this pool; each
    // target_vk_init call takes one.
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256};
    VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Lets single sets be given back; without this flag they could only be released by resetting
    // or destroying the pool.
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = 256;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &ps;
    res = vkf.CreateDescriptorPool(r.device, &pi, nullptr, &p.dset_pool);
    if (res != VK_SUCCESS) {
        vk_report("CreateDescriptorPool", res);
        p.dset_pool = VK_NULL_HANDLE;
        return false;
    }
    // Pushes must name the vertex stage and stay within these 16 bytes.
    VkPushConstantRange pcr{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &p.dset_layout;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &pcr;
    res = vkf.CreatePipelineLayout(r.device, &pli, nullptr, &p.pipe_layout);
    if (res != VK_SUCCESS) {
        vk_report("CreatePipelineLayout", res);
        p.pipe_layout = VK_NULL_HANDLE;
        return false;
    }
    // With no current target the format is a guess. A window with another one still draws, through
    // pipeline_for_format.
    VkFormat format = r.cur ? r.cur->swap_format : VK_FORMAT_B8G8R8A8_SRGB;
    p.pipeline = build_pipeline(p, r, format);
    if (!p.pipeline) return false;
    p.format = format;

    VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.minLod = 0;
    // Far above the level count of any real image, so the view's own levels set the limit. A
    // maximum of 0 would keep sampling on the top level.
    si.maxLod = 32;
    res = vkf.CreateSampler(r.device, &si, nullptr, &p.sampler);
    if (res != VK_SUCCESS) {
        vk_report("CreateSampler", res);
        p.sampler = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Gives null until pipeline_init has built the main pipeline. Variants belong to `p`, so the
// caller must not destroy the result.
VkPipeline pipeline_for_format(Pipeline& p, Renderer& r, VkFormat format) {
    if (!p.pipeline) return VK_NULL_HANDLE;
    if (format == p.format) return p.pipeline;
    for (const Pipeline_Variant& v : p.variants) {
        if (v.format == format) return v.pipeline;
    }
    VkPipeline made = build_pipeline(p, r, format);
    // A failed build is not remembered, so the next call for that format tries again and reports
    // again.
    if (made) p.variants.push_back({format, made});
    return made;
}

// The GPU must have finished with all of these objects. Destroying the pool frees its sets too, so
// any set handle still held by a target is dead afterwards. The final reset makes a second call
// harmless.
void pipeline_destroy(Pipeline& p, Renderer& r) {
    VkDevice d = r.device;
    if (p.sampler) vkf.DestroySampler(d, p.sampler, nullptr);
    if (p.dset_pool) vkf.DestroyDescriptorPool(d, p.dset_pool, nullptr);
    if (p.dset_layout) vkf.DestroyDescriptorSetLayout(d, p.dset_layout, nullptr);
    for (const Pipeline_Variant& v : p.variants) vkf.DestroyPipeline(d, v.pipeline, nullptr);
    if (p.pipeline) vkf.DestroyPipeline(d, p.pipeline, nullptr);
    if (p.pipe_layout) vkf.DestroyPipelineLayout(d, p.pipe_layout, nullptr);
    if (p.vert_module) vkf.DestroyShaderModule(d, p.vert_module, nullptr);
    if (p.frag_module) vkf.DestroyShaderModule(d, p.frag_module, nullptr);
    p = Pipeline{};
}

namespace {

// The set must not be in use by pending commands while it is written. Vulkan reads `info` during
// the call only, so a temporary will do.
void write_image_descriptor(Renderer& r, VkDescriptorSet dset, const VkDescriptorImageInfo& info) {
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = dset;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    vkf.UpdateDescriptorSets(r.device, 1, &w, 0, nullptr);
}

}  // namespace

// Needs a finished pipeline_init and an existing atlas view. The set keeps pointing at the view
// given now, so it must be written again if the atlas view is replaced.
bool target_vk_init(Renderer& r, Window_Target& t, Pipeline& p, Text& text) {
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = p.dset_pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &p.dset_layout;
    VkResult res = vkf.AllocateDescriptorSets(r.device, &ai, &t.dset);
    if (res != VK_SUCCESS) {
        vk_report("AllocateDescriptorSets (target)", res);
        t.dset = VK_NULL_HANDLE;
        return false;
    }
    VkDescriptorImageInfo ii{p.sampler, text.atlas_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    write_image_descriptor(r, t.dset, ii);
    return true;
}

// Takes the sampler from the renderer's own pipeline, so that must be initialised. The image has
// to be in the shader-read layout by the time it is sampled.
void vk_bind_image(Renderer& r, VkDescriptorSet dset, VkImageView view) {
    write_image_descriptor(r, dset, {r.pipeline.sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
}

}  // namespace orvel
