// The Vulkan context shared by every window, the window targets and their frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "draw.h"
#include "image.h"
#include "orvel.h"
#include "pipeline.h"
#include "platform.h"
#include "text.h"
#include "vk.h"
#include "window_id.h"

namespace orvel {

// The framework core's per-window widget store. The GPU layer only holds it: each target gets
// one from the hooks the core installs before renderer_init, and gives it back through them.
// Without hooks targets have no store.
struct Widget_Store;
struct Widget_Store_Hooks {
    Widget_Store* (*create)() = nullptr;
    void (*destroy)(Widget_Store* store) = nullptr;
};

struct View;
struct Overlay_Entry {
    Vec2 origin;
    Vec2 size;
    const View* child;
    float shadow_radius;
    float opacity;
};

inline constexpr int FRAMES_IN_FLIGHT = 2;

struct Window_Target {
    Window* platform = nullptr;
    bool platform_owned = false;
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat swap_format = VK_FORMAT_UNDEFINED;
    VkExtent2D swap_extent{};
    std::vector<VkImage> swap_images;
    std::vector<VkImageView> swap_views;
    VkCommandBuffer cmd_buffers[FRAMES_IN_FLIGHT]{};
    VkSemaphore image_available[FRAMES_IN_FLIGHT]{};
    std::vector<VkSemaphore> render_finished;
    VkFence in_flight[FRAMES_IN_FLIGHT]{};
    uint64_t frame = 0;
    uint32_t cur_slot = 0;
    uint32_t cur_image = 0;
    Batch batch;
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    // One buffer pair per frame slot: the other slot's frame may still be reading its own.
    VkBuffer vertex_buf[FRAMES_IN_FLIGHT]{};
    VkDeviceMemory vertex_mem[FRAMES_IN_FLIGHT]{};
    uint64_t vertex_buf_bytes[FRAMES_IN_FLIGHT]{};
    VkBuffer index_buf[FRAMES_IN_FLIGHT]{};
    VkDeviceMemory index_mem[FRAMES_IN_FLIGHT]{};
    uint64_t index_buf_bytes[FRAMES_IN_FLIGHT]{};
    VkDescriptorSet dset = VK_NULL_HANDLE;
    Color frame_clear{};
    std::array<uint32_t, 2> fb_size{};
    std::array<uint32_t, 2> fb_size_px{};
    float scale = 1;
    bool frame_valid = false;
    Widget_Store* widgets = nullptr;
    std::vector<Overlay_Entry> overlays;
    float alpha_multiplier = 1;
    uint64_t swapchain_builds = 0;  // how often a swapchain was made for this target
    // The last attempt to make the swapchain failed: a failure that goes on frame after frame
    // prints its line once.
    bool swapchain_failing = false;
    // Never reused, unlike the record's address; window operations and hooks name targets by it.
    Window_Id id = new_window_id();
};

// Start-up extras for development and tests (the validation layer); renderer_debug.h.
struct Renderer_Debug;

struct Renderer {
    Widget_Store_Hooks widget_hooks;  // kept by renderer_init
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice phys_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queue_family_idx = 0;
    VkPhysicalDeviceMemoryProperties mem_props{};
    bool lazy_present = false;
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    Wrap_Cache wrap_cache;  // emptied at every frame start
    VkCommandPool device_cmd_pool = VK_NULL_HANDLE;
    Pipeline pipeline;
    Text text;
    Image_Cache images;
    bool dmabuf_ok = false;
    bool dmabuf_foreign = false;
    std::vector<Window_Target*> targets;
    Window_Target* cur = nullptr;
    VkDebugUtilsMessengerEXT debug_messenger = VK_NULL_HANDLE;
};

// A target's widget store through the renderer's hooks.
void target_create_widgets(Renderer& r, Window_Target& t);
void target_destroy_widgets(Renderer& r, Window_Target& t);

bool renderer_init(Renderer& r, Window& main_window, bool lazy_present, const Renderer_Debug* debug = nullptr);
void renderer_destroy(Renderer& r);

bool vk_create_instance(Renderer& r, Window& main_window, const Renderer_Debug* debug);
bool vk_pick_physical_device(Renderer& r);
std::optional<uint32_t> vk_find_graphics_present_family(VkPhysicalDevice dev, VkSurfaceKHR surface);
bool vk_create_device(Renderer& r);
bool vk_has_device_ext(Renderer& r, const char* name);

enum class Swapchain_Made : uint8_t { Yes, Zero_Extent, Failed };
// Zero_Extent (a minimised or unmapped window) prints nothing; the format is chosen either way.
Swapchain_Made vk_make_swapchain(Renderer& r, const Window& w);
bool vk_create_swapchain(Renderer& r, const Window& w);
void vk_destroy_swapchain(Renderer& r);
bool vk_create_commands_and_sync(Renderer& r);
void vk_destroy_commands_and_sync(Renderer& r);
bool vk_create_render_finished_semaphores(Renderer& r);
void vk_destroy_render_finished_semaphores(Renderer& r);
// Re-makes cur's swapchain for the window's current size; false leaves no swapchain.
bool target_rebuild_swapchain(Renderer& r, const Window& w);

bool frame_begin(Renderer& r, Window& w, Color clear);
void frame_end(Renderer& r);
// Rebuilds the swapchain of every target whose window was resized (once per loop iteration).
void targets_rebuild_resized(Renderer& r);

// A secondary window's target (the window record was allocated with new and is owned from here on).
Window_Target* window_target_open(Renderer& r, Window* window, Color clear);
void window_target_close(Renderer& r, Window_Target* t);

// Pure choices of the swapchain and GPU set-up.
std::optional<size_t> swapchain_choose_format(const std::vector<VkSurfaceFormatKHR>& formats, VkFormat preferred);
VkExtent2D swapchain_choose_extent(const VkSurfaceCapabilitiesKHR& caps, std::array<uint32_t, 2> size_px);
uint32_t swapchain_choose_image_count(const VkSurfaceCapabilitiesKHR& caps);
VkPresentModeKHR swapchain_choose_present_mode(const std::vector<VkPresentModeKHR>& modes, bool uncap, bool lazy);
VkCompositeAlphaFlagBitsKHR swapchain_choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);

struct Gpu_Candidate {
    uint32_t api_version;
    bool dynamic_rendering;
    bool discrete;
    bool can_present;  // has a graphics family that presents to the main surface
};
struct Gpu_Choice {
    int index = -1;              // -1: none
    std::vector<int> announced;  // devices that beat the earlier choice, in order ("orvel: gpu" lines)
    bool any_present = false;
};
Gpu_Choice gpu_choose(const std::vector<Gpu_Candidate>& candidates);

}  // namespace orvel
