// Secondary windows' targets, and the teardown every target shares.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>

#include "renderer.h"
#include "renderer_parts.h"

namespace orvel {

namespace {

// Handles and byte counts are cleared together, so a repeated call frees nothing twice and a size
// never outlives its buffer.
void destroy_target_buffers(Renderer& r, Window_Target& t) {
    for (int i = 0; i < FRAMES_IN_FLIGHT; i++) {
        if (t.vertex_buf[i]) vkf.DestroyBuffer(r.device, t.vertex_buf[i], nullptr);
        if (t.vertex_mem[i]) vkf.FreeMemory(r.device, t.vertex_mem[i], nullptr);
        if (t.index_buf[i]) vkf.DestroyBuffer(r.device, t.index_buf[i], nullptr);
        if (t.index_mem[i]) vkf.FreeMemory(r.device, t.index_mem[i], nullptr);
        t.vertex_buf[i] = t.index_buf[i] = VK_NULL_HANDLE;
        t.vertex_mem[i] = t.index_mem[i] = VK_NULL_HANDLE;
        t.vertex_buf_bytes[i] = t.index_buf_bytes[i] = 0;
    }
}

// The set returns to the pool in `r.pipeline`. If that pool is already gone its sets went with it,
// so just the handle is cleared.
void free_target_set(Renderer& r, Window_Target& t) {
    if (t.dset && r.pipeline.dset_pool) vkf.FreeDescriptorSets(r.device, r.pipeline.dset_pool, 1, &t.dset);
    t.dset = VK_NULL_HANDLE;
}

}  // namespace

void destroy_surface(Renderer& r, Window_Target& t) {
    if (!t.surface || !r.instance) return;
    if (t.platform && t.platform->embedded)
        vkf.DestroySurfaceKHR(r.instance, t.surface, nullptr);
    else
        SDL_Vulkan_DestroySurface(r.instance, t.surface, nullptr);
    t.surface = VK_NULL_HANDLE;
}

// Owns `window` from the call on: both failure paths destroy it and return null. `r.cur` names the
// new target while it is set up, because the vk_ helpers receive the renderer alone, and is
// restored on every return.
Window_Target* window_target_open(Renderer& r, Window* window, Color clear) {
    Window_Target* prev = r.cur;
    auto* t = new Window_Target{};
    t->platform = window;
    t->platform_owned = true;
    target_create_widgets(r, *t);
    t->window = window->handle;
    r.cur = t;
    if (!SDL_Vulkan_CreateSurface(window->handle, r.instance, nullptr, &t->surface)) {
        std::fprintf(stderr, "orvel: Vulkan_CreateSurface (secondary): %s\n", SDL_GetError());
        target_destroy_widgets(r, *t);
        delete t;
        SDL_DestroyWindow(window->handle);
        delete window;
        r.cur = prev;
        return nullptr;
    }
    // The chain stops at the first failure, so destroy_target can receive a partly built target.
    bool ok = vk_create_swapchain(r, *window) && vk_create_commands_and_sync(r) &&
              vk_create_render_finished_semaphores(r) && target_vk_init(r, *t, r.pipeline, r.text);
    if (!ok) {
        destroy_target(r, t);  // the window too: the target owns it from here
        r.cur = prev;
        return nullptr;
    }
    r.targets.push_back(t);
    r.cur = t;
    Color c = clear;
    if (window->transparent) c[3] = 0;
    if (frame_begin(r, *window, c)) frame_end(r);
    r.cur = prev;
    return t;
}

void release_target(Renderer& r, Window_Target* t) {
    // A Vulkan surface must go before its native window, and `t` goes last because its fields are
    // still read.
    destroy_surface(r, *t);
    target_destroy_widgets(r, *t);
    if (t->platform_owned) {
        SDL_DestroyWindow(t->window);
        delete t->platform;
    }
    delete t;
}

// Leaves `r.cur` pointing at the deleted target, so the caller must reset it. The swapchain is
// destroyed before release_target destroys its surface, as Vulkan requires.
void destroy_target(Renderer& r, Window_Target* t) {
    r.cur = t;
    destroy_target_buffers(r, *t);
    free_target_set(r, *t);
    batch_destroy(t->batch);
    vk_destroy_commands_and_sync(r);
    vk_destroy_swapchain(r);
    release_target(r, t);
}

void window_target_close(Renderer& r, Window_Target* t) {
    auto it = std::find(r.targets.begin(), r.targets.end(), t);
    // An unknown target is ignored, and the first one cannot be closed here, which leaves the
    // fallback below a valid front().
    if (it == r.targets.end() || it == r.targets.begin()) return;
    Window_Target* prev = r.cur;
    // The GPU may still be reading the target's buffers, so it has to finish first.
    vkf.DeviceWaitIdle(r.device);
    r.targets.erase(it);
    destroy_target(r, t);
    r.cur = prev == t ? r.targets.front() : prev;
}
}  // namespace orvel
