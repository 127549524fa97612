// A real window for one test: a private Xvfb, lavapipe under the validation layers (synchronisation
// validation included) reporting into a messenger, the renderer, and screenshots. Any validation
// report fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "renderer.h"
#include "renderer_debug.h"
#include "validation.h"
#include "xvfb.h"

namespace orvel_test {

class Gpu_Window_Test : public ::testing::Test {
  protected:
    Xvfb xvfb;
    orvel::Window win;
    orvel::Renderer r;
    orvel::Renderer_Debug debug;
    bool renderer_up = false;
    orvel::Color background{0.02f, 0.03f, 0.05f, 1};

    void SetUp() override;
    void TearDown() override;
    void open(std::array<int32_t, 2> size = {480, 320});
    // Window-system events: the size changes that the event handling will later own.
    void pump(std::vector<orvel::Window*> windows = {});
    // One frame of the window drawn by `draw`; false when the frame was skipped.
    bool frame(orvel::Window& w, const std::function<void(orvel::Renderer&)>& draw);
    unsigned long x11_id(const orvel::Window& w);
    // The window's pixels as the X server has them; also saved as NAME.ppm and NAME.png in the
    // test's build folder.
    Image screenshot(const orvel::Window& w, const std::string& name);
};

}  // namespace orvel_test
