// The 32-bit ARGB visual that X11 needs for a transparent window.
#pragma once

#include <cstddef>

namespace orvel {

// What the choice reads of one X visual (kept free of Xlib's macros).
struct Visual_Desc {
    unsigned long visualid;
    int depth;
    int visual_class;  // TrueColor 4, DirectColor 5
    unsigned long red_mask, green_mask, blue_mask;
};

// Finds a 32-bit visual with spare alpha bits and hands its id to SDL as a hint.
void pick_argb_visual_for_x11();
// The first visual of depth 32, TrueColor or DirectColor, whose colour masks leave bits free; 0 if none.
unsigned long argb_visual_choice(const Visual_Desc* visuals, size_t count);

}  // namespace orvel
