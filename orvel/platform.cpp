#include "platform.h"

#include <SDL3/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform_visual_linux.h"

namespace orvel {

namespace {
bool env_empty(const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
}
}  // namespace

void window_choose_video_driver() {
    if (!env_empty("WAYLAND_DISPLAY") && env_empty("SDL_VIDEODRIVER") && env_empty("SDL_VIDEO_DRIVER")) {
        // Not overwriting: a set but empty SDL_VIDEODRIVER stays as it is.
        setenv("SDL_VIDEODRIVER", "wayland", 0);
    }
}

// Each side is chosen alone: a size of 800 x 600 with a stored width of 1000 and height 0 opens at
// 1000 x 600.
std::array<int32_t, 2> window_initial_size(std::array<int32_t, 2> size, const Window_Geometry& g) {
    return {g.width > 0 ? g.width : size[0], g.height > 0 ? g.height : size[1]};
}

// Zero asks for the defaults, which include a resizable window; any other value must name that
// flag itself.
uint64_t window_effective_flags(uint64_t flags) {
    if (flags == 0) return SDL_WINDOW_RESIZABLE_FLAG | SDL_WINDOW_HIGH_PIXEL_DENSITY_FLAG | SDL_WINDOW_VULKAN_FLAG;
    return flags | SDL_WINDOW_HIGH_PIXEL_DENSITY_FLAG | SDL_WINDOW_VULKAN_FLAG;
}

std::array<int32_t, 2> window_fit_size(std::array<int32_t, 2> size, const Display_Area& area) {
    if (area.w <= 0 || area.h <= 0) return size;
    return {std::min(size[0], area.w), std::min(size[1], area.h)};
}

std::array<int32_t, 2> window_fit_position(std::array<int32_t, 2> pos, std::array<int32_t, 2> size,
                                           const Display_Area& area) {
    if (area.w <= 0 || area.h <= 0) return pos;
    const int32_t origin[2] = {area.x, area.y}, extent[2] = {area.w, area.h};
    for (size_t i = 0; i < 2; ++i) pos[i] = std::max(origin[i], std::min(pos[i], origin[i] + extent[i] - size[i]));
    return pos;
}

// Averages the two axis ratios: 800 x 600 logical at 1200 x 900 pixels gives 1.5. Logical sides
// are at least 1, so the division is never by zero, and a missing pixel side takes the logical
// one. The scale never drops below 1.
Window_Metrics window_metrics(int logical_w, int logical_h, int px_w, int px_h) {
    Window_Metrics m{};
    m.size_logical = {static_cast<uint32_t>(std::max(logical_w, 1)), static_cast<uint32_t>(std::max(logical_h, 1))};
    m.size_px = {px_w < 1 ? m.size_logical[0] : static_cast<uint32_t>(px_w),
                 px_h < 1 ? m.size_logical[1] : static_cast<uint32_t>(px_h)};
    float s = (static_cast<float>(m.size_px[0]) / static_cast<float>(m.size_logical[0]) +
               static_cast<float>(m.size_px[1]) / static_cast<float>(m.size_logical[1])) /
              2.0f;
    m.scale = std::max(s, 1.0f);
    return m;
}

void window_refresh_metrics(Window& w) {
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(w.handle, &lw, &lh);
    SDL_GetWindowSizeInPixels(w.handle, &pw, &ph);
    Window_Metrics m = window_metrics(lw, lh, pw, ph);
    w.size_logical = m.size_logical;
    w.size_px = m.size_px;
    w.scale = m.scale;
}

namespace {
bool driver_is_x11() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d && std::strcmp(d, "x11") == 0;
}

// The usable area of the display a window opens on: the one under its requested position, else
// the primary display, where the window system puts a window it places itself.
Display_Area usable_area(const Window_Geometry& g) {
    const SDL_Point at{g.x, g.y};
    SDL_DisplayID d = g.x != 0 || g.y != 0 ? SDL_GetDisplayForPoint(&at) : SDL_GetPrimaryDisplay();
    SDL_Rect r{};
    if (d == 0 || !SDL_GetDisplayUsableBounds(d, &r)) return {};
    return {r.x, r.y, r.w, r.h};
}
}  // namespace

bool window_open(Window& out, std::string_view title, std::array<int32_t, 2> size, const Window_Geometry& geometry,
                 uint64_t flags) {
    out = Window{};
    window_choose_video_driver();
    // SDL 3 reads its own copy of the environment, taken at its first use: hand it the choice.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"))
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER", driver, true);
    else
        SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER");
    SDL_SetHint("SDL_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR", "0");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "orvel: SDL.Init failed: %s\n", SDL_GetError());
        return false;
    }
    // A window larger than the screen would open with its edges off it (SDL centres it on the
    // whole display): it gets the usable area at most, and the page inside it scrolls.
    const Display_Area area = usable_area(geometry);
    std::array<int32_t, 2> wh = window_fit_size(window_initial_size(size, geometry), area);
    uint64_t f = window_effective_flags(flags);
    if ((f & SDL_WINDOW_TRANSPARENT_FLAG) && driver_is_x11()) pick_argb_visual_for_x11();
    std::string title_z(title);
    SDL_Window* handle = SDL_CreateWindow(title_z.c_str(), wh[0], wh[1], static_cast<SDL_WindowFlags>(f));
    if (!handle) {
        std::fprintf(stderr, "orvel: SDL.CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    if (driver_is_x11()) {
        SDL_PropertiesID props = SDL_GetWindowProperties(handle);
        auto* dpy = static_cast<Display*>(SDL_GetPointerProperty(props, "SDL.window.x11.display", nullptr));
        auto xwin = static_cast<::Window>(SDL_GetNumberProperty(props, "SDL.window.x11.window", 0));
        if (dpy && xwin) {
            Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
            Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
            XChangeProperty(dpy, xwin, net_wm_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        }
    }
    if (geometry.x != 0 || geometry.y != 0) {
        SDL_SetWindowPosition(handle, geometry.x, geometry.y);
    } else {
        // Placed by the window system, it is still moved inside the usable area when it would
        // overlap a panel or an edge.
        std::array<int32_t, 2> at{};
        if (SDL_GetWindowPosition(handle, &at[0], &at[1])) {
            const std::array<int32_t, 2> fit = window_fit_position(at, wh, area);
            if (fit != at) SDL_SetWindowPosition(handle, fit[0], fit[1]);
        }
    }
    if (geometry.maximized) SDL_MaximizeWindow(handle);
    out.handle = handle;
    window_refresh_metrics(out);
    out.transparent = (f & SDL_WINDOW_TRANSPARENT_FLAG) != 0;
    return true;
}

}  // namespace orvel
