/*
 * Chooses an X11 visual with room for alpha and passes its id to SDL as a hint, which must be set
 * before the window is created. If there is no display or no fitting visual, the hint stays
 * untouched.
 */
#include "platform_visual_linux.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

namespace orvel {

unsigned long argb_visual_choice(const Visual_Desc* visuals, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const Visual_Desc& v = visuals[i];
        if (v.depth != 32 || (v.visual_class != TrueColor && v.visual_class != DirectColor)) continue;
        // Masks 0xFF0000, 0xFF00 and 0xFF join to 0x00FFFFFF, leaving eight bits for alpha; a full
        // 0xFFFFFFFF is skipped. The cut to 32 bits matters where unsigned long is wider.
        if (((v.red_mask | v.green_mask | v.blue_mask) & 0xFFFFFFFFul) == 0xFFFFFFFFul) continue;
        return v.visualid;
    }
    return 0;
}

void pick_argb_visual_for_x11() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    XVisualInfo templ{};
    int n = 0;
    XVisualInfo* list = XGetVisualInfo(dpy, VisualNoMask, &templ, &n);
    if (list && n > 0) {
        std::vector<Visual_Desc> descs;
        descs.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) {
            descs.push_back({list[i].visualid, list[i].depth, list[i].c_class, list[i].red_mask, list[i].green_mask,
                             list[i].blue_mask});
        }
        unsigned long id = argb_visual_choice(descs.data(), descs.size());
        if (id != 0) {
            // SDL may read the hint text later; it keeps its own copy.
            char text[32];
            std::snprintf(text, sizeof text, "0x%lx", id);
            SDL_SetHint("SDL_VIDEO_X11_WINDOW_VISUALID", text);
        }
    }
    // Xlib allocated the list, so XFree must release it.
    if (list) XFree(list);
    XCloseDisplay(dpy);
}

}  // namespace orvel
