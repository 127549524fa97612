// Text and images on a real window (Xvfb, lavapipe, validation layers with synchronisation checks):
// the fallback atlas's four faces read back by tesseract, images from files and pixel buffers, the
// image cache's recency and its failures, the atlas growing and failing to grow, and the uploads'
// barriers. The text engine back end's window tests are in text_quor_window_test.cpp.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "draw.h"
#include "image.h"
#include "pipeline.h"
#include "text.h"
#include "text_window.h"

using namespace orvel;
using orvel_test::g_validation;
using orvel_test::Image;
using orvel_test::scratch_dir;
using orvel_test::Text_Window;

namespace {

const Color kWhite{1, 1, 1, 1};

// RGBA8 pixels of one colour.
std::vector<uint8_t> solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
    std::vector<uint8_t> px(size_t{w} * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + static_cast<long>(i));
    return px;
}

// PNGs of RGBA8 pixels, written through ImageMagick (one run for them all).
struct Png {
    std::string path;
    uint32_t w, h;
    std::vector<uint8_t> px;
};
void write_pngs(const std::vector<Png>& pngs) {
    std::string cmd = ORVEL_CONVERT;
    for (const Png& p : pngs) {
        std::string raw = p.path + ".rgba";
        std::FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr) << raw;
        std::fwrite(p.px.data(), 1, p.px.size(), f);
        std::fclose(f);
        cmd += " -size " + std::to_string(p.w) + "x" + std::to_string(p.h) + " -depth 8 'rgba:" + raw +
               "' -write 'png:" + p.path + "' +delete";
    }
    cmd += " -size 1x1 xc:none null:";  // convert wants an image left to write
    ASSERT_EQ(orvel_test::run(cmd), 0) << cmd.substr(0, 300);
}
void write_png(const std::string& path, uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
    write_pngs({{path, w, h, px}});
}

// The text engine cannot read its regular face here, so it does not start: the fallback atlas
// serves all text, as it does whenever the text engine fails.
std::span<const uint8_t> unreadable_regular(int32_t font) {
    return font == FONT_REGULAR ? std::span<const uint8_t>{} : builtin_font_data(font);
}

class Fallback_Text_Window : public Text_Window {
  protected:
    void SetUp() override {
        Text_Window::SetUp();
        debug.text_engine_font = unreadable_regular;
    }
    void open(std::array<int32_t, 2> size) {
        testing::internal::CaptureStderr();
        Text_Window::open(size);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(r.text.quor_state, nullptr);
        EXPECT_NE(err.find("orvel: quor font load failed; falling back to fontstash\n"
                           "orvel: quor init failed; falling back to fontstash\n"),
                  std::string::npos)
            << err;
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
// text on light), must read back exactly: the fallback's faces at 11 to 36 px.
TEST_F(Fallback_Text_Window, FourFacesReadBackUnderOcr) {
    open({760, 660});
    std::vector<Line> lines = specimen_lines();
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(frame(win, [&](Renderer& rr) {
            for (const Line& l : lines) draw_text(rr, l.text, l.font, 12, l.baseline, kWhite, l.size);
        }));
    }
    screenshot(win, "faces");
    // The GPU's part is done: the hang guard gives way to CTest's own time limit. Tesseract's threads
    // only slow it down on a busy machine.
    alarm(0);
    setenv("OMP_THREAD_LIMIT", "1", 1);
    const std::string shot = std::string(ORVEL_SHOT_DIR) + "/faces.png";
    const std::string dir = scratch_dir("ocr");
    int exact = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& l = lines[i];
        int top = static_cast<int>(l.baseline - l.size * 0.85f - 3), height = static_cast<int>(l.size * 1.1f + 6);
        std::string read = orvel_test::ocr_line(shot, 760, top, height, dir + "/line" + std::to_string(i));
        EXPECT_EQ(read, l.text) << "line " << i;
        exact += read == l.text;
    }
    EXPECT_EQ(exact, static_cast<int>(lines.size()));
}

// ---- images ----

void expect_grey(const Image& img, int x0, int y0, int w, int h, int want, const char* what) {
    int off = 0;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            for (int c = 0; c < 3; c++) off += std::abs(img.at(x, y)[c] - want) > 1;
        }
    }
    EXPECT_EQ(off, 0) << what << ": channels off " << want;
}

// A one-pixel black-and-white checker from a PNG: drawn at full size it stays a checker; at half
// and an eighth of its size the sampler reads mip levels averaged in linear light, sRGB 188 (an
// average of the stored bytes would show 128). A pixel buffer updated in place shows its new colour.
TEST_F(Text_Window, CheckerFromAPngShrinksInLinearLight) {
    open({320, 200});
    const std::string png = scratch_dir("checker") + "/checker.png";
    std::vector<uint8_t> px(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            uint8_t v = (x + y) % 2 ? 255 : 0;
            uint8_t* p = &px[(y * 64 + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    write_png(png, 64, 64, px);
    Image_Entry* e = image_cache_get(r, png);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 64u);
    EXPECT_EQ(e->mip_count, 7u);
    EXPECT_EQ(image_cache_get(r, png), e);  // decoded once
    ASSERT_TRUE(image_load_pixels(r, "orvel://test/red", 8, 8, solid(8, 8, {255, 0, 0, 255})));
    image_update_pixels(r, "orvel://test/red", 8, 8, solid(8, 8, {0, 255, 0, 255}));
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(frame(win, [&](Renderer& rr) {
            Image_Entry* c = image_cache_get(rr, png);
            batch_push_image(rr, c->dset, {10, 10}, {64, 64}, {0, 0}, {1, 1}, kWhite, 0);
            batch_push_image(rr, c->dset, {100, 10}, {32, 32}, {0, 0}, {1, 1}, kWhite, 0);
            batch_push_image(rr, c->dset, {150, 10}, {8, 8}, {0, 0}, {1, 1}, kWhite, 0);
            Image_Entry* g = image_cache_get(rr, "orvel://test/red");
            batch_push_image(rr, g->dset, {200, 10}, {40, 40}, {0, 0}, {1, 1}, kWhite, 0);
            draw_text(rr, "after the images", 0, 10, 120, kWhite, 20);  // the default set again
        }));
    }
    Image img = screenshot(win, "checker");
    int black = 0, white = 0;
    for (int y = 20; y < 60; y++) {
        for (int x = 20; x < 60; x++) {
            black += img.at(x, y)[0] == 0;
            white += img.at(x, y)[0] == 255;
        }
    }
    EXPECT_EQ(black, 800);
    EXPECT_EQ(white, 800);
    expect_grey(img, 104, 14, 24, 24, 188, "half size");
    expect_grey(img, 152, 12, 4, 4, 188, "an eighth");
    const uint8_t* g = img.at(220, 30);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 255);
    EXPECT_EQ(g[2], 0);
}

// Files decoded ahead (as the run loop's start does for an application's first images) are taken
// on their first miss, once: one whose file is gone by then still shows, drawn as the same file
// decoded on its miss; a failed one prints the decode line, and the next miss decodes again.
TEST_F(Text_Window, PrefetchedFilesAreTakenOnceAndDrawnAsDecodedOnes) {
    open({320, 200});
    const std::string dir = scratch_dir("prefetch");
    std::vector<uint8_t> px(50 * 30 * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i * 37) % 251);
    const std::string ahead = dir + "/ahead.png", now = dir + "/now.png", missing = dir + "/missing.png";
    write_pngs({{ahead, 50, 30, px}, {now, 50, 30, px}});
    r.images.prefetched = image_prefetch({ahead, missing});
    for (auto& [path, decoded] : r.images.prefetched) decoded.wait();
    std::filesystem::remove(ahead);

    Image_Entry* a = image_cache_get(r, ahead);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 50u);
    EXPECT_EQ(a->height, 30u);
    EXPECT_EQ(a->mip_count, 6u);
    ASSERT_EQ(r.images.prefetched.size(), 1u);
    Image_Entry* b = image_cache_get(r, now);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(frame(win, [&](Renderer& rr) {
        // Full size, and small enough to be drawn from the mips.
        batch_push_image(rr, a->dset, {0, 0}, {50, 30}, {0, 0}, {1, 1}, kWhite, 0);
        batch_push_image(rr, b->dset, {100, 0}, {50, 30}, {0, 0}, {1, 1}, kWhite, 0);
        batch_push_image(rr, a->dset, {0, 50}, {13, 8}, {0, 0}, {1, 1}, kWhite, 0);
        batch_push_image(rr, b->dset, {100, 50}, {13, 8}, {0, 0}, {1, 1}, kWhite, 0);
    }));
    Image img = screenshot(win, "prefetch");
    for (int c = 0; c < 3; c++) EXPECT_NEAR(img.at(10, 10)[c], px[(10 * 50 + 10) * 4 + c], 1) << "rgb"[c];
    int differ = 0;
    for (int y = 0; y < 60; y++) {
        for (int x = 0; x < 50; x++) differ += std::memcmp(img.at(x, y), img.at(x + 100, y), 3) != 0;
    }
    EXPECT_EQ(differ, 0);

    const std::string line = "orvel: image decode failed: " + missing + " (Unable to open file)\n";
    for (const char* when : {"from the prefetch", "decoded again"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_cache_get(r, missing), nullptr) << when;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << when;
    }
    EXPECT_TRUE(r.images.prefetched.empty());
}

// 300 images from files in every frame, more than the cache holds: entries drawn earlier in a frame
// are evicted while it is recorded, and must outlive it (the validation layer reports any use of a
// destroyed set or image); then the same after a resize.
TEST_F(Text_Window, ThreeHundredImagesInOneFrameAndAResize) {
    open({480, 320});
    const std::string dir = scratch_dir("many");
    std::vector<std::string> paths;
    std::vector<Png> pngs;
    for (int i = 0; i < 300; i++) {
        paths.push_back(dir + "/img" + std::to_string(i) + ".png");
        auto v = static_cast<uint8_t>(i % 256);
        pngs.push_back(
            {paths.back(), 4, 4, solid(4, 4, {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(i / 2), 255})});
    }
    write_pngs(pngs);
    auto draw_all = [&](Renderer& rr) {
        for (int i = 0; i < 300; i++) {
            Image_Entry* e = image_cache_get(rr, paths[static_cast<size_t>(i)]);
            ASSERT_NE(e, nullptr) << i;
            float x = static_cast<float>(i % 20) * 20 + 4, y = static_cast<float>(i / 20) * 20 + 4;
            batch_push_image(rr, e->dset, {x, y}, {16, 16}, {0, 0}, {1, 1}, kWhite, 0);
        }
        EXPECT_EQ(rr.images.entries.size(), IMAGE_CACHE_CAPACITY);
        EXPECT_FALSE(rr.images.retired.empty());  // still bound by this frame
    };
    ASSERT_TRUE(frame(win, draw_all));
    EXPECT_TRUE(r.images.retired.empty());
    EXPECT_GT(r.images.pools.size(), 1u);  // the sets still bound took another pool
    std::string resize = std::string(ORVEL_XDOTOOL) + " windowsize " + std::to_string(x11_id(win)) + " 420 300";
    ASSERT_EQ(orvel_test::run(resize), 0) << resize;
    int drawn = 0;
    for (int i = 0; i < 40 && drawn < 1; i++) {
        SDL_Delay(20);
        pump();
        if (win.size_px[0] == 420) drawn += frame(win, draw_all);
    }
    EXPECT_EQ(drawn, 1);
    Image img = screenshot(win, "many");
    ASSERT_EQ(img.width, 420);
    for (int i : {0, 57, 255, 299}) {
        const uint8_t* p = img.at((i % 20) * 20 + 12, (i / 20) * 20 + 12);
        EXPECT_EQ(p[0], i % 256) << i;
        EXPECT_EQ(p[1], 255 - i % 256) << i;
        EXPECT_EQ(p[2], i / 2) << i;
    }
}

// Recency: the least recently used entry goes first, also when the file that needed the room then
// fails to decode; gone pixel buffers are never read as files; the size checks.
TEST_F(Text_Window, ImageCacheRecencyAndFailures) {
    open({200, 120});
    const std::string dir = scratch_dir("lru");
    std::vector<uint8_t> px = solid(2, 2, {1, 2, 3, 255});
    auto key = [](int i) { return "orvel://lru/" + std::to_string(i); };
    for (int i = 0; i < 256; i++) ASSERT_TRUE(image_load_pixels(r, key(i), 2, 2, px));
    ASSERT_NE(image_cache_get(r, key(0)), nullptr);  // 0 is now the most recent
    const std::string missing = dir + "/missing.png";
    struct Step {
        const char* what;
        std::function<void()> act;
        int gone;  // the key evicted by the step, -1 none
        std::string err;
    };
    const std::vector<Step> steps = {
        {"a failed decode still evicts the oldest", [&] { EXPECT_EQ(image_cache_get(r, missing), nullptr); }, 1,
         "orvel: image decode failed: " + missing + " (Unable to open file)\n"},
        {"a gone pixel buffer is null, silently", [&] { EXPECT_EQ(image_cache_get(r, key(1)), nullptr); }, -1, ""},
        {"room left: no eviction", [&] { EXPECT_TRUE(image_load_pixels(r, "orvel://lru/new", 2, 2, px)); }, -1, ""},
        {"replacing refreshes", [&] { EXPECT_TRUE(image_load_pixels(r, key(2), 2, 2, px)); }, -1, ""},
        {"full again: the next oldest", [&] { EXPECT_EQ(image_cache_get(r, missing), nullptr); }, 3,
         "orvel: image decode failed: " + missing + " (Unable to open file)\n"},
    };
    for (const Step& s : steps) {
        size_t before = r.images.entries.size();
        testing::internal::CaptureStderr();
        s.act();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.err) << s.what;
        if (s.gone >= 0) {
            EXPECT_EQ(r.images.entries.count(key(s.gone)), 0u) << s.what;
            EXPECT_EQ(r.images.entries.size(), before - 1) << s.what;
        }
    }
    EXPECT_EQ(r.images.entries.count(key(0)), 1u);
    EXPECT_EQ(r.images.entries.count(key(2)), 1u);

    // A file that a gone key would name (relative "orvel:/…") exists and decodes, yet the key is never
    // looked up on disk.
    ASSERT_EQ(orvel_test::run("mkdir -p '" + dir + "/orvel:'"), 0);
    write_png(dir + "/orvel:/lru", 2, 2, solid(2, 2, {9, 9, 9, 255}));
    ASSERT_EQ(orvel_test::run("cp '" + dir + "/orvel:/lru' '" + dir + "/orvel:/1'"), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((dir).c_str()), 0);
    testing::internal::CaptureStderr();
    Image_Entry* gone = image_cache_get(r, "orvel://lru/1");
    Image_Entry* file = image_cache_get(r, "orvel:/lru");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(gone, nullptr);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(err, "");

    // Sizes: 64-bit byte counts (32768² × 4 wraps to 0 in 32 bits), no empty sides, none past the device.
    const uint32_t limit = r.images.max_side;
    std::vector<uint8_t> wide(size_t{limit + 1} * 4);
    struct Size_Case {
        uint32_t w, h;
        std::span<const uint8_t> bytes;
        std::string err;
    };
    const std::vector<Size_Case> sizes = {
        {32768, 32768, {}, "orvel: image_cache_insert size mismatch (w=32768 h=32768, 0 bytes given)\n"},
        {65536, 65536, {}, "orvel: image_cache_insert size mismatch (w=65536 h=65536, 0 bytes given)\n"},
        {2, 2, {px.data(), 15}, "orvel: image_cache_insert size mismatch (w=2 h=2, 15 bytes given)\n"},
        {0, 4, {}, "orvel: image_cache_insert: empty image (w=0 h=4)\n"},
        {limit + 1, 1, wide,
         "orvel: image_cache_insert: image too large (w=" + std::to_string(limit + 1) + " h=1, limit " +
             std::to_string(limit) + ")\n"},
    };
    for (const Size_Case& c : sizes) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_cache_insert(r, "orvel://size", c.w, c.h, c.bytes), nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image_load_pixels(r, "orvel://zero", 0, 2, {}));
    image_update_pixels(r, key(0), 4, 4, solid(4, 4, {0, 0, 0, 0}));  // another size: nothing
    image_update_pixels(r, "orvel://absent", 2, 2, px);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    image_update_pixels(r, key(0), 2, 2, {px.data(), 4});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvel: image_update_pixels(orvel://lru/0): size mismatch (w=2 h=2, 4 bytes given)\n");
    ASSERT_TRUE(frame(win, [](Renderer&) {}));
}

// ---- the atlas image ----

// Glyphs enough to fill the atlas, drawn below the window.
void fill_atlas(Renderer& rr, float size) {
    std::string ascii;
    for (char c = '!'; c <= '~'; c++) ascii += c;
    draw_text(rr, ascii, 0, 0, 2000, kWhite, size);
}

// The atlas grows in the middle of a frame: text drawn before it keeps its place in the new image
// (the same pixels as before), the old image goes only once the new one is complete, and a failed
// re-creation keeps the old one until a later frame succeeds. Glyph uploads wait for the fragment
// shaders of frames in flight; a dirty rectangle past the atlas is cut to it.
TEST_F(Fallback_Text_Window, AtlasGrowsUnderFramesInFlight) {
    open({400, 100});
    auto line = [](Renderer& rr) { draw_text(rr, "Summary of the install", 0, 10, 50, kWhite, 36); };
    {
        orvel_test::Upload_Barriers barriers;
        for (int i = 0; i < 3; i++) ASSERT_TRUE(frame(win, line));
        ASSERT_TRUE(frame(win, [](Renderer& rr) { draw_text(rr, "new glyphs 17", 0, 10, 90, kWhite, 17); }));
        barriers.expect_after_fragment_shaders();
    }

    ASSERT_TRUE(frame(win, line));
    Image before = screenshot(win, "atlas-before");
    EXPECT_EQ(r.text.atlas_w, 1024u);
    ASSERT_TRUE(frame(win, [&](Renderer& rr) {
        line(rr);
        fill_atlas(rr, 200);
    }));
    EXPECT_GT(r.text.atlas_w * r.text.atlas_h, 1024u * 1024u);
    EXPECT_EQ(r.text.atlas_w, static_cast<uint32_t>(r.text.fs.width));
    EXPECT_FALSE(r.text.needs_rebuild);
    Image grown = screenshot(win, "atlas-grown");
    int differ = 0;
    for (int y = 0; y < 100; y++) {
        for (int x = 0; x < 400; x++) differ += std::abs(before.at(x, y)[0] - grown.at(x, y)[0]) > 2;
    }
    EXPECT_EQ(differ, 0) << "text drawn before the atlas grew moved in it";

    auto failures = std::make_unique<orvel_test::Image_Failures>(1);
    VkImageView view = r.text.atlas_view;
    const uint32_t w = r.text.atlas_w, h = r.text.atlas_h;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(frame(win, [&](Renderer& rr) { fill_atlas(rr, 230); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvel: CreateImage (atlas): ERROR_OUT_OF_DEVICE_MEMORY\n");
    EXPECT_TRUE(r.text.needs_rebuild);
    EXPECT_EQ(r.text.atlas_view, view);
    EXPECT_EQ(r.text.atlas_w * r.text.atlas_h, w * h);
    ASSERT_TRUE(frame(win, line));  // drawn from the old image, which is still there
    failures.reset();
    ASSERT_TRUE(frame(win, line));
    EXPECT_FALSE(r.text.needs_rebuild);
    EXPECT_GT(r.text.atlas_w * r.text.atlas_h, w * h);
    Image again = screenshot(win, "atlas-again");
    differ = 0;
    for (int y = 0; y < 100; y++) {
        for (int x = 0; x < 400; x++) differ += std::abs(before.at(x, y)[0] - again.at(x, y)[0]) > 2;
    }
    EXPECT_EQ(differ, 0);

    r.text.has_dirty = true;
    const float past[4] = {float(r.text.atlas_w) - 8, float(r.text.atlas_h) - 8, 1e9f, 1e9f};
    std::copy(past, past + 4, r.text.dirty_rect);
    EXPECT_FALSE(text_upload_dirty(r.text, r));
    EXPECT_FALSE(r.text.has_dirty);
}

// ---- review items of the renderer ----

PFN_vkCreateFence real_create_fence;
VKAPI_ATTR VkResult VKAPI_CALL failing_create_fence(VkDevice, const VkFenceCreateInfo*, const VkAllocationCallbacks*,
                                                    VkFence*) {
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// A host-visible buffer with no allowed memory type fails cleanly (the frame shows its clear colour);
// device-local is only a preference for images; a window whose fences cannot be made does not open.
TEST_F(Text_Window, MemoryTypesAndSyncObjectsFailCleanly) {
    open({200, 100});
    const VkPhysicalDeviceMemoryProperties real = r.mem_props;
    for (uint32_t i = 0; i < r.mem_props.memoryTypeCount; i++)
        r.mem_props.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image_load_pixels(r, "orvel://pref", 2, 2, solid(2, 2, {1, 2, 3, 255})));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    for (uint32_t i = 0; i < r.mem_props.memoryTypeCount; i++)
        r.mem_props.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    Window_Target* t = r.targets.front();
    for (VkBuffer& b : t->vertex_buf) EXPECT_EQ(b, VK_NULL_HANDLE);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(frame(win, [](Renderer& rr) { draw_rect(rr, {10, 10}, {50, 50}, kWhite, 0); }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("orvel: no compatible memory type for bits=", 0), 0u) << err;
    for (VkBuffer& b : t->vertex_buf) EXPECT_EQ(b, VK_NULL_HANDLE);
    Image img = screenshot(win, "no-host-memory");
    EXPECT_EQ(img.at(30, 30)[0], 0);  // the clear colour only
    r.mem_props = real;
    ASSERT_TRUE(frame(win, [](Renderer& rr) { draw_rect(rr, {10, 10}, {50, 50}, kWhite, 0); }));

    real_create_fence = vkf.CreateFence;
    vkf.CreateFence = failing_create_fence;
    auto* second = new Window{};
    ASSERT_TRUE(window_open(*second, "second", {100, 80}, Window_Geometry{}, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(window_target_open(r, second, background), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvel: CreateFence (in_flight 0): ERROR_OUT_OF_HOST_MEMORY\n");
    vkf.CreateFence = real_create_fence;
    EXPECT_EQ(r.targets.size(), 1u);
    ASSERT_TRUE(frame(win, [](Renderer&) {}));
}

}  // namespace
