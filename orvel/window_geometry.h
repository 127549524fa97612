// Where a window is wanted, apart from the window record so that commands can carry it without
// the window system's headers.
#pragma once

#include <cstdint>

namespace orvel {

struct Window_Geometry {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool maximized = false;
};

}  // namespace orvel
