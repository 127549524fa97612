// What the text window tests share: the window on a black background, scratch folders under the
// build folder, and tesseract reading one line of a screenshot.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "gpu_window.h"

namespace orvel_test {

class Text_Window : public Gpu_Window_Test {
  protected:
    void SetUp() override {
        background = {0, 0, 0, 1};
        Gpu_Window_Test::SetUp();
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\f')) s.pop_back();
    return s;
}

// A scratch folder of the test's own under the build folder.
inline std::string scratch_dir(const std::string& name) {
    std::string d = std::string(ORVEL_SHOT_DIR) + "/" + name;
    run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    return d;
}

// The rows [top, top + height) of the screenshot, cut out at `width`, enlarged three times and
// inverted (tesseract reads dark text on light), read as one line; `base` names the work files.
inline std::string ocr_line(const std::string& png, int width, int top, int height, const std::string& base) {
    std::string crop = base + ".png";
    std::string cmd = std::string(ORVEL_CONVERT) + " '" + png + "' -crop " + std::to_string(width) + "x" +
                      std::to_string(height) + "+0+" + std::to_string(top) + " +repage -resize 300% -negate '" + crop +
                      "'";
    EXPECT_EQ(run(cmd), 0) << cmd;
    cmd = std::string(ORVEL_TESSERACT) + " '" + crop + "' '" + base + "' --psm 7 -l eng >/dev/null 2>&1";
    EXPECT_EQ(run(cmd), 0) << cmd;
    return trim(read_file(base + ".txt"));
}

}  // namespace orvel_test
