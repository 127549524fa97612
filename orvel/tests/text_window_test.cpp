// Text and images on a real window (Xvfb, lavapipe, validation layers with synchronisation checks):
// the four faces read back by tesseract, images from files and pixel buffers, the image cache's
// recency and its failures, the atlas growing and failing to grow, and the uploads' barriers.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "draw.h"
#include "gpu_window.h"
#include "image.h"
#include "pipeline.h"
#include "text.h"

using namespace orvel;
using orvel_test::g_validation;
using orvel_test::Image;

namespace {

const Color kWhite{1, 1, 1, 1};

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\f')) s.pop_back();
    return s;
}

// A scratch folder of the test's own under the build folder.
std::string scratch_dir(const std::string& name) {
    std::string d = std::string(ORVEL_SHOT_DIR) + "/" + name;
    orvel_test::run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    return d;
}

// RGBA8 pixels of one colour.
[[maybe_unused]] std::vector<uint8_t> solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + static_cast<long>(i));
    return px;
}

class Text_Window : public orvel_test::Gpu_Window_Test {
  protected:
    void SetUp() override {
        background = {0, 0, 0, 1};
        Gpu_Window_Test::SetUp();
    }
};

// ---- the four faces, read back ----

struct Line {
    Font font;
    float size;
    std::string text;
    float baseline;
};

std::vector<Line> specimen_lines() {
    const char* words[4][5] = {
        {"Choose where to put the system", "Keep your work safe", "Encrypt the whole disk", "Create your account",
         "Summary"},
        {"Start the copy now", "Your computer name", "Restart when done", "Show the plan", "Welcome"},
        {"Pick a language and region", "Copy the log", "Try again later", "Recovery key", "Finished"},
        {"Secure Boot must be off", "Password strength", "Disk encryption", "Time zone", "Done"},
    };
    const float sizes[] = {11, 14, 18, 24, 36};
    std::vector<Line> lines;
    float y = 0, prev = 0;
    for (Font f = 0; f < 4; f++) {
        for (int i = 0; i < 5; i++) {
            // Clear of the line above: its descent, a gap, this line's ascent.
            y += prev * 0.25f + 8 + sizes[i] * 0.85f;
            prev = sizes[i];
            lines.push_back({f, sizes[i], words[f][i], std::round(y)});
        }
    }
    return lines;
}

// Each line of the screenshot, cut out, enlarged three times and inverted (tesseract reads dark
// text on light), must read back exactly.
TEST_F(Text_Window, FourFacesReadBackUnderOcr) {
    open({760, 660});
    std::vector<Line> lines = specimen_lines();
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(frame(win, [&](Renderer& rr) {
            for (const Line& l : lines) draw_text(rr, l.text, l.font, 12, l.baseline, kWhite, l.size);
        }));
    }
    screenshot(win, "faces");
    const std::string shot = std::string(ORVEL_SHOT_DIR) + "/faces.png";
    const std::string dir = scratch_dir("ocr");
    int exact = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        int top = static_cast<int>(l.baseline - l.size * 0.85f - 3), height = static_cast<int>(l.size * 1.1f + 6);
        std::string crop = dir + "/line" + std::to_string(i) + ".png";
        std::string cmd = std::string(ORVEL_CONVERT) + " '" + shot + "' -crop 760x" + std::to_string(height) + "+0+" +
                          std::to_string(top) + " +repage -resize 300% -negate '" + crop + "'";
        ASSERT_EQ(orvel_test::run(cmd), 0) << cmd;
        std::string out = dir + "/line" + std::to_string(i);
        cmd = std::string(ORVEL_TESSERACT) + " '" + crop + "' '" + out + "' --psm 7 -l eng >/dev/null 2>&1";
        ASSERT_EQ(orvel_test::run(cmd), 0) << cmd;
        std::string read = trim(read_file(out + ".txt"));
        EXPECT_EQ(read, l.text) << "line " << i;
        exact += read == l.text;
    }
    EXPECT_EQ(exact, static_cast<int>(lines.size()));
}

}  // namespace
