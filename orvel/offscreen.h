// The drag icon's image: its size from the measured visual, its hotspot, and the read-back pixels
// brought to the byte order the Wayland side declares (ARGB8888, little-endian: B, G, R, A).
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <vector>

#include "orvel.h"

namespace orvel {

struct Renderer;
struct View;
struct Widget_Store;

// Each side rounded and held to 1..320 pixels: an icon is a hint of the item, not the item.
std::array<int, 2> offscreen_icon_size(Vec2 measured);

// The pointer's place in the icon: the grab offset held to the icon (NaN counts as 0), clamped as
// a float before the conversion so that no value out of int range is ever converted.
std::array<int, 2> dragout_hotspot(Vec2 grab_offset, int icon_w, int icon_h);

// Rewrites read-back pixels of `format` in place to ARGB8888's bytes; false for a format of another
// layout (no icon then). Colours stay premultiplied, as blending onto the transparent clear left them.
bool offscreen_pixels_to_argb(VkFormat format, std::vector<uint8_t>& px);

// Renders `v` into a width x height image of the current target's swapchain format and reads it
// back: 4 bytes a pixel, rows tightly packed, in that format's byte order. Empty when nothing was
// drawn or the GPU work failed. Runs after the target's frame was submitted (it reuses its batch).
std::vector<uint8_t> render_view_to_pixels(Renderer& r, const View& v, int width, int height);

// After a window's frame: renders the store's drag visual into the drag's icon when one is wanted;
// `need_icon` is cleared in every case.
void offscreen_drag_icon(Renderer& r, Widget_Store& store);

}  // namespace orvel
