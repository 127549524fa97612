// What the text window tests share: the window on a black background, scratch folders under the
// build folder, and tesseract reading one line of a screenshot.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gpu_window.h"
#include "vk.h"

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

// vkCreateImage fails the next `count` times while this lives.
struct Image_Failures {
    static inline int remaining = 0;
    static inline PFN_vkCreateImage real = nullptr;
    static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice d, const VkImageCreateInfo* ci,
                                                 const VkAllocationCallbacks* a, VkImage* out) {
        if (remaining > 0) {
            remaining--;
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        return real(d, ci, a, out);
    }
    explicit Image_Failures(int count) {
        real = orvel::vkf.CreateImage;
        remaining = count;
        orvel::vkf.CreateImage = create;
    }
    ~Image_Failures() {
        orvel::vkf.CreateImage = real;
        remaining = 0;
    }
    Image_Failures(const Image_Failures&) = delete;
    Image_Failures& operator=(const Image_Failures&) = delete;
};

// While this lives, the source stage of every barrier taking an image from shader-read to
// transfer-destination layout (an upload into an image that frames in flight may still sample).
struct Upload_Barriers {
    static inline std::vector<VkPipelineStageFlags> sources;
    static inline PFN_vkCmdPipelineBarrier real = nullptr;
    static VKAPI_ATTR void VKAPI_CALL record(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                             VkDependencyFlags dep, uint32_t nm, const VkMemoryBarrier* m, uint32_t nb,
                                             const VkBufferMemoryBarrier* b, uint32_t ni,
                                             const VkImageMemoryBarrier* im) {
        for (uint32_t i = 0; i < ni; i++) {
            if (im[i].oldLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL &&
                im[i].newLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
                sources.push_back(src);
        }
        real(cb, src, dst, dep, nm, m, nb, b, ni, im);
    }
    Upload_Barriers() {
        sources.clear();
        real = orvel::vkf.CmdPipelineBarrier;
        orvel::vkf.CmdPipelineBarrier = record;
    }
    ~Upload_Barriers() { orvel::vkf.CmdPipelineBarrier = real; }
    Upload_Barriers(const Upload_Barriers&) = delete;
    Upload_Barriers& operator=(const Upload_Barriers&) = delete;
    // Uploads happened, and each waited for the fragment shaders of frames before it.
    void expect_after_fragment_shaders() const {
        EXPECT_FALSE(sources.empty());
        for (VkPipelineStageFlags src : sources) EXPECT_EQ(src, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
};

}  // namespace orvel_test
