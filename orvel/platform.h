// Opening operating-system windows through SDL 3.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "input.h"
#include "vk.h"
#include "window_geometry.h"

struct SDL_Window;

namespace orvel {

inline constexpr uint64_t SDL_WINDOW_RESIZABLE_FLAG = 0x20;
inline constexpr uint64_t SDL_WINDOW_HIGH_PIXEL_DENSITY_FLAG = 0x2000;
inline constexpr uint64_t SDL_WINDOW_VULKAN_FLAG = 0x10000000;
inline constexpr uint64_t SDL_WINDOW_TRANSPARENT_FLAG = 0x40000000;

struct Window {
    SDL_Window* handle = nullptr;
    std::array<uint32_t, 2> size_px{};
    std::array<uint32_t, 2> size_logical{};
    float scale = 0;
    bool transparent = false;
    bool should_close = false;
    bool close_requested = false;
    bool resized = false;
    bool system_theme_changed = false;
    bool had_events = false;
    bool focus_lost = false;
    // Monotonic time of the latest key, typed text or press in this window (the run loop's).
    int64_t last_action_ns = 0;
    Input input{};
    bool embedded = false;
    const char* const* emb_instance_exts = nullptr;
    uint32_t emb_instance_ext_count = 0;
    void* emb_get_proc_addr = nullptr;
    bool (*emb_create_surface)(VkInstance, void* user, VkSurfaceKHR* out) = nullptr;
    void* emb_user = nullptr;
};

// Opens a window; on failure prints its "orvel: " line and returns false with `out` all zero.
bool window_open(Window& out, std::string_view title, std::array<int32_t, 2> size, const Window_Geometry& geometry,
                 uint64_t flags);

// The rules window_open applies, apart so that they can be checked without a display.
void window_choose_video_driver();
std::array<int32_t, 2> window_initial_size(std::array<int32_t, 2> size, const Window_Geometry& g);
uint64_t window_effective_flags(uint64_t flags);
// The part of a display that windows may use (its panels and docks left out), in screen
// coordinates; w or h 0: not known.
struct Display_Area {
    int32_t x = 0, y = 0, w = 0, h = 0;
};
// A window no larger than the area on either axis.
std::array<int32_t, 2> window_fit_size(std::array<int32_t, 2> size, const Display_Area& area);
// A window's top-left corner moved just far enough for the window to lie inside the area (or to
// start at its edge, where it is larger).
std::array<int32_t, 2> window_fit_position(std::array<int32_t, 2> pos, std::array<int32_t, 2> size,
                                           const Display_Area& area);
struct Window_Metrics {
    std::array<uint32_t, 2> size_px;
    std::array<uint32_t, 2> size_logical;
    float scale;
};
Window_Metrics window_metrics(int logical_w, int logical_h, int px_w, int px_h);
// Re-reads the window's sizes and scale from SDL.
void window_refresh_metrics(Window& w);

}  // namespace orvel
