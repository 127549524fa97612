// Swapchains and the per-target command buffers and synchronisation objects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "renderer.h"
#include "renderer_parts.h"

namespace orvel {

// ---- pure choices ----

std::optional<size_t> swapchain_choose_format(const std::vector<VkSurfaceFormatKHR>& formats, VkFormat preferred) {
    // An empty list is the only case without a result; otherwise the returned index is valid for
    // formats.
    if (formats.empty()) return std::nullopt;
    // A format the pipeline already renders to wins, so one pipeline serves every window it can.
    if (preferred != VK_FORMAT_UNDEFINED) {
        // Both the format and the sRGB colour space must match; a preferred format offered only
        // with another colour space is passed over.
        for (size_t i = 0; i < formats.size(); i++) {
            if (formats[i].format == preferred && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return i;
        }
    }
    for (size_t i = 0; i < formats.size(); i++) {
        if (formats[i].format == VK_FORMAT_B8G8R8A8_SRGB && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return i;
    }
    // Neither choice is offered, so the surface's first entry is taken whatever it is.
    return 0;
}

VkExtent2D swapchain_choose_extent(const VkSurfaceCapabilitiesKHR& caps, std::array<uint32_t, 2> size_px) {
    // A width of 0xFFFFFFFF means the surface leaves the size to the swapchain. Any other value is
    // the surface's own size and wins over size_px.
    if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
    // With limits of 1 to 4096, a window of 5000 by 600 pixels gives 4096 by 600.
    return {std::clamp(size_px[0], caps.minImageExtent.width, caps.maxImageExtent.width),
            std::clamp(size_px[1], caps.minImageExtent.height, caps.maxImageExtent.height)};
}

uint32_t swapchain_choose_image_count(const VkSurfaceCapabilitiesKHR& caps) {
    // One image beyond the minimum, so that acquiring is less likely to wait for the driver to
    // release one.
    uint32_t n = caps.minImageCount + 1;
    // A maximum of 0 means no limit. A minimum of 2 with maximum 0 gives 3; a minimum and maximum
    // of 3 give 3, not 4.
    if (caps.maxImageCount > 0 && n > caps.maxImageCount) n = caps.maxImageCount;
    return n;
}

VkPresentModeKHR swapchain_choose_present_mode(const std::vector<VkPresentModeKHR>& modes, bool uncap, bool lazy) {
    auto offered = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
    // uncap is tested before lazy, so immediate mode wins when both are set and offered.
    if (uncap && offered(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (lazy && offered(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
    // Vulkan requires every presentable surface to support FIFO, so it needs no lookup.
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkCompositeAlphaFlagBitsKHR swapchain_choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
    // The order is the preference: the first supported mode that can carry window transparency
    // wins, and opaque is left for surfaces with none of them.
    for (VkCompositeAlphaFlagBitsKHR b :
         {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
          VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR}) {
        if (supported & b) return b;
    }
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}
namespace {

bool env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v;
}

}  // namespace

// ---- swapchain ----

Swapchain_Made vk_make_swapchain(Renderer& r, const Window& w) {
    // Works on the current target, so r.cur must be the target of w.
    Window_Target& t = *r.cur;
    // The flag is set by target_rebuild_swapchain after a failure. frame_begin retries on every
    // frame, so without it the same line would be printed each time; the first failure prints and
    // the repeats stay silent until a rebuild succeeds.
    const bool quiet = t.swapchain_failing;
    VkSurfaceCapabilitiesKHR caps{};
    vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR(r.phys_device, t.surface, &caps);
    uint32_t n = 0;
    vkf.GetPhysicalDeviceSurfaceFormatsKHR(r.phys_device, t.surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    if (n > 0) vkf.GetPhysicalDeviceSurfaceFormatsKHR(r.phys_device, t.surface, &n, formats.data());
    formats.resize(n);
    uint32_t m = 0;
    vkf.GetPhysicalDeviceSurfacePresentModesKHR(r.phys_device, t.surface, &m, nullptr);
    std::vector<VkPresentModeKHR> modes(m);
    if (m > 0) vkf.GetPhysicalDeviceSurfacePresentModesKHR(r.phys_device, t.surface, &m, modes.data());
    modes.resize(m);

    // r.pipeline.format steers the choice towards the format already in use for drawing.
    std::optional<size_t> fi = swapchain_choose_format(formats, r.pipeline.format);
    if (!fi) {
        if (!quiet) std::fprintf(stderr, "orvel: CreateSwapchainKHR: the surface offers no formats\n");
        return Swapchain_Made::Failed;
    }
    // Known before the first swapchain, so that the pipeline can be made without one.
    if (t.swap_format == VK_FORMAT_UNDEFINED) t.swap_format = formats[*fi].format;
    VkExtent2D extent = swapchain_choose_extent(caps, w.size_px);
    // A zero-sized swapchain is invalid (a minimised window): no swapchain until it has a size.
    if (extent.width == 0 || extent.height == 0) return Swapchain_Made::Zero_Extent;

    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = t.surface;
    ci.minImageCount = swapchain_choose_image_count(caps);
    ci.imageFormat = formats[*fi].format;
    ci.imageColorSpace = formats[*fi].colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Keeps the transform the surface already has, so no extra rotation is asked for.
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = swapchain_choose_composite_alpha(caps.supportedCompositeAlpha);
    ci.presentMode = swapchain_choose_present_mode(modes, env_nonempty("ORVEL_BENCH_UNCAP"), r.lazy_present);
    ci.clipped = VK_TRUE;
    VkSwapchainKHR sc = VK_NULL_HANDLE;
    VkResult res = vkf.CreateSwapchainKHR(r.device, &ci, nullptr, &sc);
    if (res != VK_SUCCESS) {
        if (!quiet) vk_report("CreateSwapchainKHR", res);
        return Swapchain_Made::Failed;
    }
    // Stored before the image views are made, so that vk_destroy_swapchain can clean up if one of
    // them fails.
    t.swapchain = sc;
    t.swapchain_builds++;
    r.present_mode = ci.presentMode;
    t.swap_format = ci.imageFormat;
    t.swap_extent = extent;
    uint32_t count = 0;
    vkf.GetSwapchainImagesKHR(r.device, sc, &count, nullptr);
    t.swap_images.assign(count, VK_NULL_HANDLE);
    vkf.GetSwapchainImagesKHR(r.device, sc, &count, t.swap_images.data());
    // The count is written again by the second call, and the list follows it so that no null image
    // gets a view.
    t.swap_images.resize(count);
    t.swap_views.clear();
    for (VkImage img : t.swap_images) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = img;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = t.swap_format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        res = vkf.CreateImageView(r.device, &vi, nullptr, &view);
        if (res != VK_SUCCESS) {
            if (!quiet) vk_report("CreateImageView (swap)", res);
            // Leaves the swapchain and the views made so far in the target;
            // target_rebuild_swapchain destroys them.
            return Swapchain_Made::Failed;
        }
        t.swap_views.push_back(view);
    }
    return Swapchain_Made::Yes;
}

bool vk_create_swapchain(Renderer& r, const Window& w) {
    // Zero_Extent and Failed both become false here; a caller that must tell them apart uses
    // vk_make_swapchain.
    return vk_make_swapchain(r, w) == Swapchain_Made::Yes;
}

void vk_destroy_swapchain(Renderer& r) {
    Window_Target& t = *r.cur;
    // Views go before the swapchain whose images they refer to. The images belong to the swapchain
    // and are only forgotten, not destroyed. The GPU must have finished with them all.
    for (VkImageView v : t.swap_views) vkf.DestroyImageView(r.device, v, nullptr);
    t.swap_views.clear();
    t.swap_images.clear();
    if (t.swapchain) vkf.DestroySwapchainKHR(r.device, t.swapchain, nullptr);
    // The null handle makes a second call harmless and tells frame_begin to attempt a rebuild.
    t.swapchain = VK_NULL_HANDLE;
}

// ---- commands and sync: two frame slots per target, one finished-semaphore per image ----

VkSemaphore make_semaphore(Renderer& r, VkResult* res) {
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    *res = vkf.CreateSemaphore(r.device, &si, nullptr, &s);
    return *res == VK_SUCCESS ? s : VK_NULL_HANDLE;
}

VkFence make_signalled_fence(Renderer& r, VkResult* res) {
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Starts signalled because frame_begin waits on the slot's fence before anything was submitted
    // with it; an unsignalled one would block the first frame forever.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkFence f = VK_NULL_HANDLE;
    *res = vkf.CreateFence(r.device, &fi, nullptr, &f);
    return *res == VK_SUCCESS ? f : VK_NULL_HANDLE;
}

bool make_slot_sync(Renderer& r, Window_Target& t, uint32_t slot) {
    VkResult res;
    // Only missing objects are created, so the call can be repeated: after a partial failure it
    // keeps the semaphore and retries the fence.
    if (!t.image_available[slot]) {
        t.image_available[slot] = make_semaphore(r, &res);
        if (!t.image_available[slot]) {
            std::fprintf(stderr, "orvel: CreateSemaphore (image_available %u): %s\n", slot, vk_result_name(res));
            return false;
        }
    }
    if (!t.in_flight[slot]) {
        t.in_flight[slot] = make_signalled_fence(r, &res);
        if (!t.in_flight[slot]) {
            std::fprintf(stderr, "orvel: CreateFence (in_flight %u): %s\n", slot, vk_result_name(res));
            return false;
        }
    }
    return true;
}

// A pool on the graphics queue whose buffers are reset one by one; prints its line on failure.
bool create_command_pool(Renderer& r, VkCommandPool& out, const char* what) {
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = r.queue_family_idx;
    VkResult res = vkf.CreateCommandPool(r.device, &pi, nullptr, &out);
    if (res == VK_SUCCESS) return true;
    vk_report(what, res);
    // Vulkan gives no usable handle on failure, and the null keeps vk_destroy_commands_and_sync
    // from destroying one.
    out = VK_NULL_HANDLE;
    return false;
}

// Prepares the current target's command pool, one command buffer per frame slot, and the slots'
// semaphores and fences. It stops at the first failure and leaves what was made in the target,
// where vk_destroy_commands_and_sync can find it.
bool vk_create_commands_and_sync(Renderer& r) {
    Window_Target& t = *r.cur;
    if (!create_command_pool(r, t.cmd_pool, "CreateCommandPool (target)")) return false;
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = t.cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = FRAMES_IN_FLIGHT;
    VkResult res = vkf.AllocateCommandBuffers(r.device, &ai, t.cmd_buffers);
    if (res != VK_SUCCESS) {
        vk_report("AllocateCommandBuffers", res);
        return false;
    }
    // A frame slot without its semaphore or fence could never be waited for or signalled.
    for (uint32_t i = 0; i < FRAMES_IN_FLIGHT; i++) {
        if (!make_slot_sync(r, t, i)) return false;
    }
    return true;
}

// These semaphores are counted per swapchain image, not per frame slot, so they are replaced on
// each successful rebuild. None may still be in use by the queue.
void vk_destroy_render_finished_semaphores(Renderer& r) {
    Window_Target& t = *r.cur;
    for (VkSemaphore s : t.render_finished) {
        if (s) vkf.DestroySemaphore(r.device, s, nullptr);
    }
    t.render_finished.clear();
}

// Copes with a partly created target, since each handle is checked first. The device must be done
// with the target's work before this runs.
void vk_destroy_commands_and_sync(Renderer& r) {
    Window_Target& t = *r.cur;
    for (int i = 0; i < FRAMES_IN_FLIGHT; i++) {
        if (t.image_available[i]) vkf.DestroySemaphore(r.device, t.image_available[i], nullptr);
        if (t.in_flight[i]) vkf.DestroyFence(r.device, t.in_flight[i], nullptr);
        t.image_available[i] = VK_NULL_HANDLE;
        t.in_flight[i] = VK_NULL_HANDLE;
    }
    vk_destroy_render_finished_semaphores(r);
    if (t.cmd_pool) vkf.DestroyCommandPool(r.device, t.cmd_pool, nullptr);
    t.cmd_pool = VK_NULL_HANDLE;
    // Destroying the pool freed its command buffers, so only the stale handles are cleared.
    for (VkCommandBuffer& c : t.cmd_buffers) c = VK_NULL_HANDLE;
}

// Makes one semaphore per entry of swap_images, so it has to follow vk_make_swapchain. frame_end
// indexes the list by the acquired image, because a presentation may still be waiting on an
// image's semaphore when the next frame slot starts.
bool vk_create_render_finished_semaphores(Renderer& r) {
    vk_destroy_render_finished_semaphores(r);
    Window_Target& t = *r.cur;
    for (size_t i = 0; i < t.swap_images.size(); i++) {
        VkResult res;
        VkSemaphore s = make_semaphore(r, &res);
        if (!s) {
            if (!t.swapchain_failing)
                std::fprintf(stderr, "orvel: CreateSemaphore (render_finished %zu): %s\n", i, vk_result_name(res));
            return false;
        }
        // Pushed one by one, so after a failure the list holds only valid handles and the next
        // destroy call releases them.
        t.render_finished.push_back(s);
    }
    return true;
}

// ---- rebuilds after a resize or an out-of-date swapchain ----

bool target_rebuild_swapchain(Renderer& r, const Window& w) {
    // A window without a size keeps its old swapchain, and the failure flag is left alone.
    if (w.size_px[0] == 0 || w.size_px[1] == 0) return false;
    // Frames in flight may still use the old images, views and semaphores, all of which are
    // destroyed below.
    vkf.DeviceWaitIdle(r.device);
    vk_destroy_swapchain(r);
    Swapchain_Made made = vk_make_swapchain(r, w);
    // The semaphores are made only after a complete swapchain, as their number comes from its
    // images.
    bool ok = made == Swapchain_Made::Yes && vk_create_render_finished_semaphores(r);
    // A half-made swapchain is not usable; frames are skipped until a rebuild succeeds.
    if (!ok) vk_destroy_swapchain(r);
    // A surface without an extent is no failure: nothing was printed, and the streak is not begun.
    if (made != Swapchain_Made::Zero_Extent) r.cur->swapchain_failing = !ok;
    return ok;
}

// Rebuilds each target whose window was resized and has a size. The result is ignored because
// frame_begin tries again when a target has no swapchain.
void targets_rebuild_resized(Renderer& r) {
    for (Window_Target* t : r.targets) {
        const Window& w = *t->platform;
        if (!w.resized || w.size_px[0] == 0 || w.size_px[1] == 0) continue;
        // The rebuild acts on r.cur, not on a target passed to it, so the current target is
        // switched for each one.
        r.cur = t;
        target_rebuild_swapchain(r, w);
    }
    // Ends on the first target whichever ones were rebuilt, so callers must not expect their
    // earlier r.cur to survive.
    if (!r.targets.empty()) r.cur = r.targets.front();
}
}  // namespace orvel
