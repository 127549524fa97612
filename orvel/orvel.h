// Declarations the framework's pieces share.
#pragma once

#include <array>

namespace orvel {

// Logical pixels, origin top left, y downwards.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

using Vec2 = std::array<float, 2>;
// Linear-light red, green, blue and alpha (not premultiplied).
using Color = std::array<float, 4>;

}  // namespace orvel
