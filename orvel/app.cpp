/*
 * Small helpers for the app and its windows: fallback interface text, plain codes for window width
 * and system theme, and geometry snapshots that can be compared to notice a move or resize. Only
 * the window id counter keeps state between calls.
 */
#include "app.h"

#include <SDL3/SDL_video.h>

#include <atomic>

namespace orvel {

Labels default_labels() {
    Labels l;
    l.search = "Search";
    l.select_placeholder = "Select…";
    l.select_date = "Select date";
    l.select_time = "Select time";
    l.months = {"January", "February", "March",     "April",   "May",      "June",
                "July",    "August",   "September", "October", "November", "December"};
    l.weekdays_short = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    l.am = "AM";
    l.pm = "PM";
    l.today = "Today";
    l.now = "Now";
    l.clear = "Clear";
    return l;
}

// Only the first month decides: if it is empty, the whole set is replaced, including labels the
// caller did fill in.
Labels labels_with_defaults(Labels given) {
    if (given.months[0].empty()) return default_labels();
    return given;
}

// Lower bounds are inclusive: 599 gives 0, 600 gives 1 and 1100 gives 2.
int size_class_for(uint32_t logical_width) {
    if (logical_width < 600) return 0;
    if (logical_width < 1100) return 1;
    return 2;
}

uint8_t system_theme_code(int sdl_system_theme) {
    switch (sdl_system_theme) {
        case SDL_SYSTEM_THEME_LIGHT:
            return 1;
        case SDL_SYSTEM_THEME_DARK:
            return 2;
        default:
            return 0;
    }
}

uint8_t system_theme_now() {
    return system_theme_code(int(SDL_GetSystemTheme()));
}

Window_Geometry window_geometry_now(SDL_Window* w) {
    Window_Geometry g;
    SDL_GetWindowPosition(w, &g.x, &g.y);
    SDL_GetWindowSize(w, &g.width, &g.height);
    g.maximized = (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
    return g;
}

bool geometry_differs(const Window_Geometry& a, const Window_Geometry& b) {
    return a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height || a.maximized != b.maximized;
}

// Counting starts at 1, so 0 is not handed out first. Relaxed order is enough, as the atomic add
// alone keeps ids distinct across threads.
Window_Id new_window_id() {
    static std::atomic<uint64_t> next{1};
    return Window_Id{next.fetch_add(1, std::memory_order_relaxed)};
}

}  // namespace orvel
