// The renderer's start-up and teardown. Its parts live beside it: renderer_device (instance, GPU,
// device), renderer_swapchain (swapchains, commands and sync), renderer_frame (frames) and
// renderer_target (secondary windows' targets).
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <cstdio>

#include "renderer.h"
#include "renderer_debug.h"
#include "renderer_parts.h"

namespace orvel {

// Without a create hook the store is null, which target_destroy_widgets accepts.
void target_create_widgets(Renderer& r, Window_Target& t) {
    t.widgets = r.widget_hooks.create ? r.widget_hooks.create() : nullptr;
}

void target_destroy_widgets(Renderer& r, Window_Target& t) {
    if (t.widgets && r.widget_hooks.destroy) r.widget_hooks.destroy(t.widgets);
    // Cleared so that a second call does not hand the same store back twice.
    t.widgets = nullptr;
}

// Builds everything in dependency order and returns false at the first failure. What was made by
// then stays in r for renderer_destroy to release.
bool renderer_init(Renderer& r, Window& main_window, bool lazy_present, const Renderer_Debug* debug) {
    // The hooks are installed before this call, so they are carried across the reset. The reset
    // overwrites every other handle without releasing it, so r must not hold live objects.
    Widget_Store_Hooks hooks = r.widget_hooks;
    r = Renderer{};
    r.widget_hooks = hooks;
    r.lazy_present = lazy_present;
    auto* t = new Window_Target{};
    t->platform = &main_window;
    // The main window record belongs to the caller, so the target only borrows it.
    t->platform_owned = false;
    t->window = main_window.handle;
    target_create_widgets(r, *t);
    // Listed before any Vulkan call, so that teardown finds the target even if the instance cannot
    // be made.
    r.targets.push_back(t);
    r.cur = t;

    if (!vk_create_instance(r, main_window, debug)) return false;
    // The surface comes before the GPU choice, because a device is judged by whether it can
    // present to it. An embedded window gets its surface from the host's callback, others from
    // SDL.
    if (main_window.embedded) {
        if (!main_window.emb_create_surface ||
            !main_window.emb_create_surface(r.instance, main_window.emb_user, &t->surface)) {
            std::fprintf(stderr, "orvel: embedded create_surface failed\n");
            return false;
        }
    } else if (!SDL_Vulkan_CreateSurface(main_window.handle, r.instance, nullptr, &t->surface)) {
        std::fprintf(stderr, "orvel: Vulkan_CreateSurface: %s\n", SDL_GetError());
        return false;
    }
    if (!vk_pick_physical_device(r)) return false;
    vkf.GetPhysicalDeviceMemoryProperties(r.phys_device, &r.mem_props);
    if (!vk_create_device(r)) return false;
    if (debug && debug->on_device_loaded) debug->on_device_loaded(debug->user);
    if (!create_command_pool(r, r.device_cmd_pool, "CreateCommandPool (device)")) return false;
    // A window with no extent yet (minimised, or not mapped) starts without a swapchain: frame_begin
    // makes one once the surface has a size.
    if (vk_make_swapchain(r, main_window) == Swapchain_Made::Failed || !vk_create_commands_and_sync(r) ||
        !vk_create_render_finished_semaphores(r))
        return false;
    if (!text_init(r, debug)) {
        std::fprintf(stderr, "orvel: text init failed\n");
        return false;
    }
    if (!pipeline_init(r.pipeline, r)) {
        std::fprintf(stderr, "orvel: pipeline init failed\n");
        return false;
    }
    if (!image_cache_init(r.images, r)) {
        std::fprintf(stderr, "orvel: image cache init failed\n");
        return false;
    }
    // Comes last because it is given the finished pipeline and text state.
    if (!target_vk_init(r, *t, r.pipeline, r.text)) {
        std::fprintf(stderr, "orvel: target_vk_init (primary) failed\n");
        return false;
    }
    return true;
}

// Takes a renderer at any stage of start-up, and clears handles as it goes so that a repeated call
// finds nothing to destroy.
void renderer_destroy(Renderer& r) {
    if (r.device) {
        // The GPU may still be using buffers and images from submitted frames; Vulkan forbids
        // destroying them before that work ends.
        vkf.DeviceWaitIdle(r.device);
        image_cache_destroy(r);
        for (Window_Target* t : r.targets) destroy_target(r, t);
        r.targets.clear();
        r.cur = nullptr;
        pipeline_destroy(r.pipeline, r);
        text_destroy(r.text, r);
        if (r.device_cmd_pool) vkf.DestroyCommandPool(r.device, r.device_cmd_pool, nullptr);
        r.device_cmd_pool = VK_NULL_HANDLE;
        vkf.DestroyDevice(r.device, nullptr);
        r.device = VK_NULL_HANDLE;
    } else {
        // Start-up stopped before the device: only the main target's surface and records exist.
        for (Window_Target* t : r.targets) release_target(r, t);
        r.targets.clear();
        r.cur = nullptr;
    }
    if (r.instance) {
        // The messenger is a child of the instance and must go first. Its destroy function comes
        // from an extension, so the pointer is tested too.
        if (r.debug_messenger && vkf.DestroyDebugUtilsMessengerEXT)
            vkf.DestroyDebugUtilsMessengerEXT(r.instance, r.debug_messenger, nullptr);
        r.debug_messenger = VK_NULL_HANDLE;
        vkf.DestroyInstance(r.instance, nullptr);
        r.instance = VK_NULL_HANDLE;
    }
}

}  // namespace orvel
