// Records shared with the window-opening and rendering code: one OS window, its wanted
// placement, a colour. Kept to the fields the core reads until that code brings its own.
#pragma once

#include <array>
#include <cstdint>

#include "orvel/input.h"

struct SDL_Window;

namespace orvel {

// Red, green, blue in linear light, alpha not premultiplied; all in 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

struct Window_Geometry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool maximized = false;
    bool operator==(const Window_Geometry&) const = default;
};

struct Window {
    SDL_Window* handle = nullptr;
    std::array<uint32_t, 2> size_px{};
    std::array<uint32_t, 2> size_logical{};
    float scale = 1.0f;
    bool transparent = false;
    bool should_close = false;
    bool close_requested = false;
    bool resized = false;
    bool system_theme_changed = false;
    bool had_events = false;
    bool focus_lost = false;
    Input input;
};

}  // namespace orvel
