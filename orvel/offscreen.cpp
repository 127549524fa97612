#include "offscreen.h"

#include <cmath>
#include <utility>

namespace orvel {

namespace {
constexpr float kMaxIcon = 320;

int clamp_side(float v) {
    float r = v + 0.5f;
    if (!(r >= 1)) return 1;  // also NaN
    if (r > kMaxIcon) return static_cast<int>(kMaxIcon);
    return static_cast<int>(r);
}

int clamp_offset(float v, int limit) {
    if (!(v > 0)) return 0;  // negative or NaN
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<int>(v);
}
}  // namespace

std::array<int, 2> offscreen_icon_size(Vec2 measured) {
    return {clamp_side(measured[0]), clamp_side(measured[1])};
}

std::array<int, 2> dragout_hotspot(Vec2 grab_offset, int icon_w, int icon_h) {
    return {clamp_offset(grab_offset[0], icon_w), clamp_offset(grab_offset[1], icon_h)};
}

bool offscreen_pixels_to_argb(VkFormat format, std::vector<uint8_t>& px) {
    switch (format) {
        case VK_FORMAT_B8G8R8A8_UNORM:
        case VK_FORMAT_B8G8R8A8_SRGB:
            return px.size() % 4 == 0;
        case VK_FORMAT_R8G8B8A8_UNORM:
        case VK_FORMAT_R8G8B8A8_SRGB:
            if (px.size() % 4 != 0) return false;
            for (size_t i = 0; i < px.size(); i += 4) std::swap(px[i], px[i + 2]);
            return true;
        default:
            return false;
    }
}

}  // namespace orvel
