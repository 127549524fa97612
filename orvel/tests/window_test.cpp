// Real windows on a private Xvfb, drawn by lavapipe with the validation layers (synchronisation
// validation included) reporting into a messenger: any report fails the test.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw.h"
#include "gpu_window.h"

using namespace orvel;
using orvel_test::g_validation;
using orvel_test::Image;

namespace {

// ---- the fixed scene and what it must look like ----

const Color kBackground{0.02f, 0.03f, 0.05f, 1};
const Color kBorder{0.9f, 0.5f, 0.1f, 1};
const Color kFill{0.2f, 0.4f, 0.8f, 1};
// Alpha 0.5 is the shadow's peak, reached where the distance to its box is zero or less; shadow_at
// scales it down from there.
const Color kShadow{0, 0, 0, 0.5f};
const Color kTranslucent{1, 0.2f, 0.1f, 0.5f};
const Color kGradLeft{1, 0, 0, 1}, kGradRight{0, 0, 1, 1};
const Color kStroke{0.1f, 0.9f, 0.3f, 1};
const Color kClipped{0.95f, 0.95f, 0.2f, 1};
const Color kStrip{0.6f, 0.1f, 0.7f, 1};
const Color kCircle{1, 1, 1, 1};

// Coordinates are shared by hand with shadow_at, gradient_at and scene_probes, so moving a shape
// here means moving its probes and constants too. Draw order matters as well: the shadow goes
// first, then the border, then the fill, each covering part of the one before.
void draw_scene(Renderer& r) {
    draw_shadow(r, {40, 40}, {160, 100}, 12, 16, kShadow, {0, 0});
    draw_rect(r, {40, 40}, {160, 100}, kBorder, 12);  // border: the outer rectangle
    draw_rect(r, {44, 44}, {152, 92}, kFill, 8);      // and the fill inset by the border width
    draw_rect(r, {240, 40}, {80, 60}, kTranslucent, 0);
    // Corner colours run left, right, right, left, so the colour changes with x alone, which is
    // what gradient_at assumes.
    draw_gradient_rect(r, {240, 120}, {160, 40}, kGradLeft, kGradRight, kGradRight, kGradLeft, 0);
    draw_stroke(r, {{{40, 200}, 1}, {{120, 180}, 1}, {{200, 200}, 1}}, 10, kStroke);
    // The clip spans x 260 to 320 and y 200 to 240, while the rectangle spans x 230 to 430 and y
    // 180 to 280. The probes at (250, 220) and (340, 260) lie inside the rectangle but outside the
    // clip, so they show the background only if clipping works.
    push_clip(r, {260, 200, 60, 40});
    draw_rect(r, {230, 180}, {200, 100}, kClipped, 0);
    pop_clip(r);
    draw_triangle_strip(r, {{40, 240}, {40, 300}, {100, 240}, {100, 300}}, kStrip);
    draw_rect(r, {140, 240}, {40, 40}, kCircle, 20);
}

// Source-over with straight alpha, computed on linear values. For kTranslucent over kBackground,
// red is 1 * 0.5 + 0.02 * 0.5 = 0.51. The result is forced opaque, so dst is taken to be opaque
// too.
Color blend(Color src, Color dst) {
    Color out{};
    for (int i = 0; i < 3; i++) out[i] = src[i] * src[3] + dst[i] * (1 - src[3]);
    out[3] = 1;
    return out;
}

// Signed distance from (px, py) to a box with centre (cx, cy), half sizes (hx, hy) and corner
// radius r: negative inside, zero on the edge, positive outside. For the point (208.5, 90.5)
// against the card, qx = 88.5 - 80 + 12 = 20.5 and qy = -37.5, so the result is 20.5 - 12 = 8.5.
float sd_rounded_box(float px, float py, float cx, float cy, float hx, float hy, float r) {
    float qx = std::fabs(px - cx) - hx + r, qy = std::fabs(py - cy) - hy + r;
    return std::min(std::max(qx, qy), 0.0f) + std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) - r;
}

// The shadow's colour over the background at pixel (x, y), from the shader's formula.
Color shadow_at(int x, int y) {
    // The half pixel moves the sample to the pixel centre. Centre (120, 90), half sizes (80, 50)
    // and radius 12 restate the shadow rectangle of draw_scene, {40, 40} sized {160, 100}.
    float d = sd_rounded_box(x + 0.5f, y + 0.5f, 120, 90, 80, 50, 12);
    // The fade runs over the 16 px softness passed to draw_shadow. At d = 8.5, t is 0.531 and the
    // alpha becomes 0.5 * 0.469 * 0.469, about 0.11; from d = 16 outwards it is zero. The clamp
    // keeps points inside the box at full alpha.
    float t = std::clamp(d / 16.0f, 0.0f, 1.0f);
    Color s = kShadow;
    s[3] *= (1 - t) * (1 - t);
    return blend(s, kBackground);
}

// Interpolates linear colours at the pixel centre, over the rectangle's 160 px starting at x =
// 240. At x = 320, f is 80.5 / 160 = 0.503, slightly past the middle.
Color gradient_at(int x) {
    float f = (x + 0.5f - 240) / 160;
    Color c{};
    for (int i = 0; i < 4; i++) c[i] = kGradLeft[i] + (kGradRight[i] - kGradLeft[i]) * f;
    return c;
}

// The sRGB transfer function, because the swapchain's SRGB format makes the GPU encode linear
// shader output when it is stored. Below 0.0031308 the curve is a straight line, above it a power
// curve. For example, linear 0.8 becomes 0.906 and then byte 231.
int srgb_byte(float linear) {
    float c = std::clamp(linear, 0.0f, 1.0f);
    float e = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(e * 255));
}

// The wanted colour is linear; the test converts it with srgb_byte just before comparing.
struct Probe {
    const char* what;
    int x, y;
    Color want;
};

// The points hold for the 640 x 400 window after the resize: (600, 380) lies outside the 480 px
// wide window the test starts with. Most sit well away from edges so that antialiasing cannot
// disturb them. Pixel (41, 41) is inside the card's bounding box but 2.8 px outside its rounded
// corner, so shadow shows there instead of border.
std::vector<Probe> scene_probes() {
    return {
        {"card fill", 120, 90, kFill},
        {"card border", 42, 90, kBorder},
        {"shadow 8.5 px right of the card", 208, 90, shadow_at(208, 90)},
        {"shadow under the cut corner", 41, 41, shadow_at(41, 41)},
        {"beyond the shadow", 225, 90, kBackground},
        {"translucent rect blended", 280, 70, blend(kTranslucent, kBackground)},
        {"gradient left", 260, 140, gradient_at(260)},
        {"gradient middle", 320, 140, gradient_at(320)},
        {"gradient right", 380, 140, gradient_at(380)},
        {"stroke centre line", 80, 190, kStroke},
        {"clipped rect inside its clip", 290, 220, kClipped},
        {"clipped rect left of its clip", 250, 220, kBackground},
        {"clipped rect below its clip", 340, 260, kBackground},
        {"triangle strip", 70, 270, kStrip},
        {"circle centre", 160, 260, kCircle},
        {"outside the circle's corner", 142, 242, kBackground},
        {"area the resize added", 600, 380, kBackground},
    };
}

// ---- fixture: a private X server, one window, the renderer ----

class Window_Test : public orvel_test::Gpu_Window_Test {
  protected:
    void SetUp() override {
        // Assigned before the base SetUp runs, so anything that does already sees the colour the
        // probes are computed against.
        background = kBackground;
        Gpu_Window_Test::SetUp();
    }
    using Gpu_Window_Test::frame;
    // Declaring this overload hides the base class's frame functions, which is why the
    // using-declaration above is needed for the call in its body.
    bool frame(Window& w) { return frame(w, draw_scene); }
};

// Matches on the window's address, so the Window must be the very object given to the renderer,
// not a copy. Returns null when no target belongs to it.
Window_Target* target_of(Renderer& r, const Window& w) {
    for (Window_Target* t : r.targets) {
        if (t->platform == &w) return t;
    }
    return nullptr;
}

// ---- replaced entry points ----

struct Fail_Counter {
    // Number of coming calls that still have to fail; each failure takes one off, and at zero
    // calls reach the driver again.
    int remaining = 0;
    // Counts failed and forwarded calls alike.
    int calls = 0;
};
Fail_Counter g_submit, g_swapchain;
// The real_ pointers must be saved before a replacement goes into vkf. Saved afterwards, they
// would hold the replacement itself, which would then call itself without end. real_submit serves
// both failing_submit and recording_submit, so a test installs one of the two.
PFN_vkQueueSubmit real_submit;
PFN_vkCreateSwapchainKHR real_create_swapchain;
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR real_caps;
PFN_vkGetPhysicalDeviceSurfaceFormatsKHR real_formats;
PFN_vkCmdPipelineBarrier real_barrier;
// Surfaces that keep the real format list while formats_without_srgb is installed.
std::vector<VkSurfaceKHR> g_known_surfaces;
// Read on each call, so a test can end the zero-size condition without taking zero_extent_caps out
// of vkf.
bool g_zero_extent = false;

// A failing call never reaches the driver: the wait semaphore is not consumed and the fence is not
// signalled, which is the state the renderer has to recover from.
VKAPI_ATTR VkResult VKAPI_CALL failing_submit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
    g_submit.calls++;
    if (g_submit.remaining > 0) {
        g_submit.remaining--;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return real_submit(q, n, s, f);
}

// On failure nothing is created and *out is left as the caller had it.
VKAPI_ATTR VkResult VKAPI_CALL failing_create_swapchain(VkDevice d, const VkSwapchainCreateInfoKHR* ci,
                                                        const VkAllocationCallbacks* a, VkSwapchainKHR* out) {
    g_swapchain.calls++;
    if (g_swapchain.remaining > 0) {
        g_swapchain.remaining--;
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return real_create_swapchain(d, ci, a, out);
}

VKAPI_ATTR VkResult VKAPI_CALL zero_extent_caps(VkPhysicalDevice p, VkSurfaceKHR s, VkSurfaceCapabilitiesKHR* caps) {
    VkResult res = real_caps(p, s, caps);
    // Overwritten after the real query, so the other capabilities stay those of the surface.
    if (g_zero_extent) caps->currentExtent = {0, 0};
    return res;
}

// The real list less B8G8R8A8_SRGB, for surfaces not in g_known_surfaces.
VKAPI_ATTR VkResult VKAPI_CALL formats_without_srgb(VkPhysicalDevice p, VkSurfaceKHR s, uint32_t* n,
                                                    VkSurfaceFormatKHR* out) {
    // Surfaces opened before the restriction keep their format on later queries, including those
    // made by a rebuild.
    if (std::find(g_known_surfaces.begin(), g_known_surfaces.end(), s) != g_known_surfaces.end())
        return real_formats(p, s, n, out);
    // The driver is asked for its complete list, count first and then entries, whatever the caller
    // asked for. The filter needs all the formats to report a correct count.
    uint32_t all = 0;
    real_formats(p, s, &all, nullptr);
    std::vector<VkSurfaceFormatKHR> list(all);
    real_formats(p, s, &all, list.data());
    std::erase_if(list, [](const VkSurfaceFormatKHR& f) { return f.format == VK_FORMAT_B8G8R8A8_SRGB; });
    // A null array is the caller's first, counting call; it must get the filtered size, not the
    // driver's.
    if (!out) {
        *n = static_cast<uint32_t>(list.size());
        return VK_SUCCESS;
    }
    *n = std::min(*n, static_cast<uint32_t>(list.size()));
    // Copies no more entries than the smaller of the caller's capacity and the filtered list.
    std::copy(list.begin(), list.begin() + *n, out);
    return VK_SUCCESS;
}

struct Barrier_Seen {
    VkPipelineStageFlags src_stage;
    VkAccessFlags src_access;
};
// One entry per matching image barrier, in recording order. The test pairs it by index with
// g_wait_stages, so both must be cleared together.
std::vector<Barrier_Seen> g_acquire_barriers;
std::vector<VkPipelineStageFlags> g_wait_stages;

VKAPI_ATTR void VKAPI_CALL recording_barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                             VkDependencyFlags dep, uint32_t nm, const VkMemoryBarrier* m, uint32_t nb,
                                             const VkBufferMemoryBarrier* b, uint32_t ni,
                                             const VkImageMemoryBarrier* im) {
    for (uint32_t i = 0; i < ni; i++) {
        // The acquire barrier is recognised by its transition: the old contents are discarded and
        // the image becomes a colour attachment. Other barriers are forwarded without being
        // recorded. The source stage belongs to the whole call, so it applies to each image in it.
        if (im[i].oldLayout == VK_IMAGE_LAYOUT_UNDEFINED && im[i].newLayout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
            g_acquire_barriers.push_back({src, im[i].srcAccessMask});
    }
    real_barrier(cb, src, dst, dep, nm, m, nb, b, ni, im);
}

VKAPI_ATTR VkResult VKAPI_CALL recording_submit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
    for (uint32_t i = 0; i < n; i++) {
        // Flattens the wait stages of all batches. Index i means frame i only while a frame waits
        // on exactly one semaphore, which the test asserts through the count.
        for (uint32_t k = 0; k < s[i].waitSemaphoreCount; k++) g_wait_stages.push_back(s[i].pWaitDstStageMask[k]);
    }
    return real_submit(q, n, s, f);
}

}  // namespace

// The scene under validation, a resize through the window system, a screenshot checked against
// colours computed here from the shader's formulas.
TEST_F(Window_Test, SceneSurvivesResizeAndMatchesComputedColours) {
    open();
    Window_Target* t = target_of(r, win);
    ASSERT_NE(t, nullptr);
    // srgb_byte is the right expectation only for a format that encodes on store, so this has to
    // hold before pixels are compared.
    EXPECT_EQ(t->swap_format, VK_FORMAT_B8G8R8A8_SRGB);
    int drawn = 0;
    for (int i = 0; i < 150; i++) {
        pump();
        // frame returns whether the window's frame was drawn, so the sum leaves out skipped ones.
        drawn += frame(win);
    }
    EXPECT_EQ(t->swap_extent.width, 480u);
    uint64_t builds = t->swapchain_builds;
    // Resizing through the X server makes the new size reach SDL as an event from outside, the way
    // a window manager's resize would.
    std::string resize = std::string(ORVEL_XDOTOOL) + " windowsize " + std::to_string(x11_id(win)) + " 640 400";
    ASSERT_EQ(orvel_test::run(resize), 0) << resize;
    for (int i = 0; i < 150; i++) {
        pump();
        drawn += frame(win);
        if (i == 0) SDL_Delay(50);  // let the server's configure event arrive
    }
    // Out of 300 attempts, up to ten may be skipped around the resize.
    EXPECT_GE(drawn, 290);
    EXPECT_EQ(win.size_px, (std::array<uint32_t, 2>{640, 400}));
    EXPECT_EQ(t->swap_extent.width, 640u);
    EXPECT_EQ(t->swap_extent.height, 400u);
    EXPECT_GT(t->swapchain_builds, builds);
    // The target's own counter must advance for drawn frames and stay put for skipped ones.
    EXPECT_EQ(t->frame, static_cast<uint64_t>(drawn));

    Image img = screenshot(win, "scene");
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 400);
    for (const Probe& p : scene_probes()) {
        const uint8_t* px = img.at(p.x, p.y);
        for (int c = 0; c < 3; c++) {
            // Two steps of 255 leave room for rounding in the blend, the interpolation and the
            // sRGB encoding.
            EXPECT_NEAR(px[c], srgb_byte(p.want[c]), 2) << p.what << " at (" << p.x << ", " << p.y << ") channel "
                                                        << "rgb"[c];
        }
    }
}

// The layout barrier of the acquired image must start at the stage the submission waits for the
// acquire semaphore at; top-of-pipe would let the clear run before the image is released.
TEST_F(Window_Test, AcquireBarrierStartsWhereTheSubmissionWaits) {
    open();
    // Hooked after open(), so barriers and submissions made during start-up are not in the lists.
    real_barrier = vkf.CmdPipelineBarrier;
    real_submit = vkf.QueueSubmit;
    vkf.CmdPipelineBarrier = recording_barrier;
    vkf.QueueSubmit = recording_submit;
    g_acquire_barriers.clear();
    g_wait_stages.clear();
    for (int i = 0; i < 4; i++) frame(win);
    // Restored before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the recorders in vkf.
    vkf.CmdPipelineBarrier = real_barrier;
    vkf.QueueSubmit = real_submit;
    ASSERT_EQ(g_acquire_barriers.size(), 4u);
    ASSERT_EQ(g_wait_stages.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(g_acquire_barriers[i].src_stage, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        // A subset test: the semaphore may wait at further stages, but the barrier's source stage
        // has to be among them. Otherwise nothing orders the layout transition after the acquire.
        EXPECT_EQ(g_acquire_barriers[i].src_stage & g_wait_stages[i], g_acquire_barriers[i].src_stage)
            << "barrier source stage not covered by the semaphore wait";
        // No access needs to be made available: the semaphore already covers earlier writes and
        // the old contents are discarded. The barrier only orders execution and changes the
        // layout.
        EXPECT_EQ(g_acquire_barriers[i].src_access, 0u);
    }
}

// A failed submission is not presented; an empty batch consumes the acquire and signals the
// slot's fence, the swapchain is renewed, and later frames neither hang on the slot's fence nor
// trip the validation layer.
TEST_F(Window_Test, FailedSubmitIsNotPresentedAndTheSlotRecovers) {
    open();
    Window_Target* t = target_of(r, win);
    for (int i = 0; i < 5; i++) frame(win);
    uint64_t builds = t->swapchain_builds;
    real_submit = vkf.QueueSubmit;
    vkf.QueueSubmit = failing_submit;
    // One failure to come, with the call count starting from zero.
    g_submit = {1, 0};
    testing::internal::CaptureStderr();
    // The frame still reports true: it was begun and recorded, and the failure appears only in the
    // log line and the renewed swapchain.
    ASSERT_TRUE(frame(win));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("orvel: QueueSubmit: ERROR_OUT_OF_DEVICE_MEMORY\n"), std::string::npos) << err;
    // The renewal happens within the failing frame itself, and just once.
    EXPECT_EQ(t->swapchain_builds, builds + 1);
    EXPECT_NE(t->swapchain, VK_NULL_HANDLE);
    int drawn = 0;
    // Ten frames come back to both frame slots several times, so a slot whose fence was never
    // signalled would hang here.
    for (int i = 0; i < 10; i++) drawn += frame(win);
    vkf.QueueSubmit = real_submit;
    EXPECT_EQ(drawn, 10);
    // The failed one, the recovery's empty batch that waits on the acquire, and ten frames.
    EXPECT_EQ(g_submit.calls, 12);
    // Taken after the real entry point is back, so it cannot change the count checked above. Pixel
    // (120, 90) is the card's fill, whose blue of 0.8 encodes to 231.
    Image img = screenshot(win, "after-failed-submit");
    ASSERT_EQ(img.width, 480);
    const uint8_t* px = img.at(120, 90);
    EXPECT_NEAR(px[2], srgb_byte(kFill[2]), 2);
}

// A rebuild that fails, or a surface of zero size, leaves no swapchain: frames are skipped (not
// acquired from a null swapchain) and every frame start retries until a rebuild succeeds.
TEST_F(Window_Test, FramesAreSkippedUntilARebuildSucceeds) {
    open();
    Window_Target* t = target_of(r, win);
    frame(win);
    real_create_swapchain = vkf.CreateSwapchainKHR;
    vkf.CreateSwapchainKHR = failing_create_swapchain;
    // Three failures: the rebuild below uses the first and the two skipped frames the others. The
    // third frame's attempt is the fourth call and succeeds.
    g_swapchain = {3, 0};
    testing::internal::CaptureStderr();
    // The flag alone asks for a rebuild, though the size is unchanged. It is cleared again
    // afterwards, so the later attempts must come from the missing swapchain and not from the
    // flag.
    win.resized = true;
    targets_rebuild_resized(r);
    win.resized = false;
    EXPECT_EQ(t->swapchain, VK_NULL_HANDLE);
    EXPECT_FALSE(frame(win));
    EXPECT_FALSE(frame(win));
    EXPECT_TRUE(frame(win));
    std::string err = testing::internal::GetCapturedStderr();
    vkf.CreateSwapchainKHR = real_create_swapchain;
    EXPECT_EQ(g_swapchain.calls, 4);
    size_t lines = 0;
    // Counts the occurrences of the line; the at++ steps past the start of each match so that the
    // next search does not find it again.
    for (size_t at = 0;
         (at = err.find("orvel: CreateSwapchainKHR: ERROR_OUT_OF_HOST_MEMORY\n", at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 1u) << "once for the whole run of failures: " << err;

    real_caps = vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR;
    vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR = zero_extent_caps;
    g_zero_extent = true;
    win.resized = true;
    targets_rebuild_resized(r);
    win.resized = false;
    EXPECT_EQ(t->swapchain, VK_NULL_HANDLE);
    EXPECT_FALSE(frame(win));
    // The hook stays installed and merely starts passing the real extent through. The next frame
    // has to find that out by itself, with no resize flag set.
    g_zero_extent = false;
    EXPECT_TRUE(frame(win));
    vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR = real_caps;
    for (int i = 0; i < 5; i++) EXPECT_TRUE(frame(win));
}

namespace {
void draw_small(Renderer& r) {
    draw_rect(r, {10, 10}, {50, 30}, kFill, 6);
}
}  // namespace

// A secondary window takes the pipeline's format where its surface offers it; where it does not,
// it gets a pipeline of its own format instead of drawing with a mismatched one.
TEST_F(Window_Test, SecondaryWindowsGetAPipelineForTheirFormat) {
    open();
    // Handed to the renderer by pointer; the test ends it through window_target_close and does no
    // delete of its own.
    auto* same = new Window{};
    ASSERT_TRUE(window_open(*same, "second", {200, 150}, Window_Geometry{}, 0));
    Window_Target* ts = window_target_open(r, same, kBackground);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->swap_format, r.pipeline.format);
    EXPECT_EQ(ts->frame, 1u);  // the empty first frame
    // Opening drew a first frame into the new target, so the renderer must have switched back to
    // the main one.
    EXPECT_EQ(r.cur, r.targets.front());

    // From here on, surfaces not yet known offer everything but B8G8R8A8_SRGB.
    g_known_surfaces = {r.targets[0]->surface, ts->surface};
    real_formats = vkf.GetPhysicalDeviceSurfaceFormatsKHR;
    vkf.GetPhysicalDeviceSurfaceFormatsKHR = formats_without_srgb;
    auto* other = new Window{};
    ASSERT_TRUE(window_open(*other, "third", {200, 150}, Window_Geometry{}, 0));
    Window_Target* to = window_target_open(r, other, kBackground);
    ASSERT_NE(to, nullptr);
    EXPECT_NE(to->swap_format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_NE(to->swap_format, r.pipeline.format);
    EXPECT_EQ(to->frame, 1u);

    // Alternates the three windows within each round, so a pipeline left bound from the previous
    // window would show up as a format mismatch under validation.
    for (int i = 0; i < 20; i++) {
        pump({same, other});
        ASSERT_TRUE(frame(win));
        ASSERT_TRUE(frame(*same, draw_small));
        ASSERT_TRUE(frame(*other, draw_small));
    }
    // Also across a rebuild, each window keeps a pipeline that matches its swapchain.
    other->resized = true;
    targets_rebuild_resized(r);
    other->resized = false;
    ASSERT_TRUE(frame(*other, draw_small));
    // One variant for the single odd format: the main and second windows use the base pipeline,
    // and the rebuild reused the variant instead of adding another.
    ASSERT_EQ(r.pipeline.variants.size(), 1u);
    EXPECT_EQ(r.pipeline.variants[0].format, to->swap_format);
    vkf.GetPhysicalDeviceSurfaceFormatsKHR = real_formats;

    // Closing the middle target moves the third window's from index 2 to 1 while its pointer stays
    // valid.
    window_target_close(r, ts);
    EXPECT_EQ(r.targets.size(), 2u);
    EXPECT_EQ(r.targets[1], to);
    window_target_close(r, to);
    EXPECT_EQ(r.targets.size(), 1u);
    EXPECT_EQ(r.cur, r.targets.front());
    for (int i = 0; i < 3; i++) EXPECT_TRUE(frame(win));
}

// A window the renderer has no target for skips its frame: nothing is recorded into the target that
// happened to be current, which belongs to another window.
TEST_F(Window_Test, AWindowWithoutATargetSkipsItsFrame) {
    open();
    ASSERT_TRUE(frame(win));
    Window orphan;
    ASSERT_TRUE(window_open(orphan, "no target", {200, 150}, Window_Geometry{}, 0));
    Window_Target* main_target = r.targets.front();
    const uint64_t frames = main_target->frame;
    // Calls frame_begin directly, since the return value and the state it leaves behind are what
    // matter here.
    EXPECT_FALSE(frame_begin(r, orphan, kBackground));
    EXPECT_EQ(r.cur, main_target);
    // With this flag false, the frame_end below has no frame to finish, and the main target's
    // counter stays as it was.
    EXPECT_FALSE(main_target->frame_valid);
    frame_end(r);  // what a caller that ignored the answer would do: still nothing
    EXPECT_EQ(main_target->frame, frames);
    SDL_DestroyWindow(orphan.handle);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(frame(win));
    EXPECT_EQ(main_target->frame, frames + 3);
}

namespace {
int g_binds = 0, g_draws = 0;
PFN_vkCmdBindDescriptorSets real_bind;
PFN_vkCmdDrawIndexed real_draw;
VKAPI_ATTR void VKAPI_CALL counting_bind(VkCommandBuffer cb, VkPipelineBindPoint bp, VkPipelineLayout l, uint32_t first,
                                         uint32_t n, const VkDescriptorSet* sets, uint32_t nd, const uint32_t* d) {
    g_binds++;
    real_bind(cb, bp, l, first, n, sets, nd, d);
}
VKAPI_ATTR void VKAPI_CALL counting_draw(VkCommandBuffer cb, uint32_t n, uint32_t inst, uint32_t first, int32_t off,
                                         uint32_t first_inst) {
    g_draws++;
    real_draw(cb, n, inst, first, off, first_inst);
}
void draw_nothing(Renderer&) {}
// Nine rectangles of four vertices make 36, and six indices each make 54. The 2,016 bytes come
// from 56 bytes per vertex.
void draw_36_vertices(Renderer& r) {
    for (int i = 0; i < 9; i++) draw_rect(r, {10.0f * i, 0}, {5, 5}, kFill, 0);
}
// Thirteen rectangles give 52 vertices and the strip adds five: 57 * 56 = 3,192 bytes, beyond the
// 2,048 that hold 36 vertices.
void draw_57_vertices(Renderer& r) {
    for (int i = 0; i < 13; i++) draw_rect(r, {10.0f * i, 0}, {5, 5}, kFill, 0);
    draw_triangle_strip(r, {{0, 50}, {0, 60}, {10, 50}, {10, 60}, {20, 50}}, kStrip);
}
// Three ranges on the default set, one of them with an empty scissor, one without indices.
void draw_ranges(Renderer& r) {
    // Four rectangles, each under a different clip from the one before: none, the square from 10
    // to 60, its empty intersection with the square from 200 to 210, and none again. They give the
    // four ranges the test expects; the two pops have no draw between them and add none.
    draw_rect(r, {0, 0}, {5, 5}, kFill, 0);
    push_clip(r, {10, 10, 50, 50});
    draw_rect(r, {10, 10}, {5, 5}, kFill, 0);
    push_clip(r, {200, 200, 10, 10});  // disjoint: empty scissor
    draw_rect(r, {10, 10}, {5, 5}, kFill, 0);
    pop_clip(r);
    pop_clip(r);
    draw_rect(r, {20, 20}, {5, 5}, kFill, 0);
}
}  // namespace

// An empty frame still clears and presents; vertex and index buffers grow by powers of two, one
// pair per frame slot; a set is bound once for consecutive ranges and empty ranges are skipped.
TEST_F(Window_Test, EmptyFramesBufferGrowthAndRangeDraws) {
    open({200, 100});
    Window_Target* t = target_of(r, win);
    // Two empty frames, one for each frame slot, so the sum below covers both vertex buffers: an
    // empty frame allocates none.
    ASSERT_TRUE(frame(win, draw_nothing));
    ASSERT_TRUE(frame(win, draw_nothing));
    EXPECT_EQ(t->vertex_buf_bytes[0] + t->vertex_buf_bytes[1], 0u);
    Image img = screenshot(win, "empty");
    ASSERT_EQ(img.width, 200);
    int off = 0;
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            // Counts channels more than one step away from the encoded background over the whole
            // image, so a single stray pixel fails the test.
            for (int c = 0; c < 3; c++) off += std::abs(img.at(x, y)[c] - srgb_byte(kBackground[c])) > 1;
        }
    }
    EXPECT_EQ(off, 0);

    ASSERT_TRUE(frame(win, draw_36_vertices));  // slot 0: 2,016 bytes
    EXPECT_EQ(t->vertex_buf_bytes[0], 2048u);
    EXPECT_EQ(t->index_buf_bytes[0], 256u);     // 54 indices, 216 bytes
    ASSERT_TRUE(frame(win, draw_57_vertices));  // slot 1: 3,192 bytes
    EXPECT_EQ(t->vertex_buf_bytes[1], 4096u);
    ASSERT_TRUE(frame(win, draw_57_vertices));  // slot 0 grows from 2,048
    EXPECT_EQ(t->vertex_buf_bytes[0], 4096u);
    // This frame lands in slot 1 and needs 2,016 bytes, yet the slot keeps its 4,096. Growth is
    // tracked per slot, which is why the order of these frames matters to the indices checked.
    ASSERT_TRUE(frame(win, draw_36_vertices));  // never shrinks
    EXPECT_EQ(t->vertex_buf_bytes[1], 4096u);

    real_bind = vkf.CmdBindDescriptorSets;
    real_draw = vkf.CmdDrawIndexed;
    vkf.CmdBindDescriptorSets = counting_bind;
    vkf.CmdDrawIndexed = counting_draw;
    g_binds = g_draws = 0;
    ASSERT_TRUE(frame(win, draw_ranges));
    vkf.CmdBindDescriptorSets = real_bind;
    vkf.CmdDrawIndexed = real_draw;
    EXPECT_EQ(t->batch.ranges.size(), 4u);
    EXPECT_EQ(g_draws, 3);  // the empty-scissor range is skipped
    // All ranges use the same descriptor set, and the skipped one in the middle does not cause a
    // second bind.
    EXPECT_EQ(g_binds, 1);
}

namespace {
struct Host {
    SDL_Window* window;
    int surfaces;
};
// The user pointer comes back as the Host set in emb_user. The counter lets the test see that one
// surface is requested per successful start.
bool embedded_surface(VkInstance instance, void* user, VkSurfaceKHR* out) {
    auto* host = static_cast<Host*>(user);
    host->surfaces++;
    return SDL_Vulkan_CreateSurface(host->window, instance, nullptr, out);
}
// Ignores its user pointer, so the first attempt can run before emb_user is set.
bool refusing_surface(VkInstance, void*, VkSurfaceKHR*) {
    return false;
}
}  // namespace

// A host that brings its own entry point, extensions and surface: drawn alike, and its surface
// goes back through vkDestroySurfaceKHR.
TEST_F(Window_Test, EmbeddedHostSuppliesInstanceAndSurface) {
    // Opens the window without open(), because the embedded fields have to be filled in before
    // renderer_init reads them.
    ASSERT_TRUE(window_open(win, "embedded", {200, 100}, Window_Geometry{}, 0));
    Uint32 n = 0;
    // SDL owns this array; the window just keeps the pointer and the count.
    const char* const* exts = SDL_Vulkan_GetInstanceExtensions(&n);
    Host host{win.handle, 0};
    win.embedded = true;
    win.emb_get_proc_addr = reinterpret_cast<void*>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    win.emb_instance_exts = exts;
    win.emb_instance_ext_count = n;
    win.emb_create_surface = refusing_surface;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer_init(r, win, true, &debug));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "orvel: embedded create_surface failed\n");
    // Clears what the failed attempt left in r, so the same renderer can be initialised again
    // below.
    renderer_destroy(r);

    win.emb_create_surface = embedded_surface;
    win.emb_user = &host;
    ASSERT_TRUE(renderer_init(r, win, true, &debug));
    // Set only once an initialisation has succeeded; the failed one has already been destroyed by
    // hand.
    renderer_up = true;
    EXPECT_EQ(host.surfaces, 1);
    for (int i = 0; i < 5; i++) EXPECT_TRUE(frame(win));
    Image img = screenshot(win, "embedded");
    ASSERT_EQ(img.width, 200);
    EXPECT_NEAR(img.at(120, 90)[2], srgb_byte(kFill[2]), 2);
}

// The present mode: immediate when uncapped and offered, mailbox when lazy, FIFO otherwise.
TEST_F(Window_Test, PresentModeFollowsLazinessAndUncap) {
    struct Case {
        bool lazy;
        const char* uncap;
        VkPresentModeKHR want;
    };
    const std::vector<Case> cases = {
        {true, nullptr, VK_PRESENT_MODE_MAILBOX_KHR},
        {false, nullptr, VK_PRESENT_MODE_FIFO_KHR},
        {false, "1", VK_PRESENT_MODE_IMMEDIATE_KHR},
        {true, "", VK_PRESENT_MODE_MAILBOX_KHR},  // empty counts as unset
    };
    for (const Case& c : cases) {
        // The variable must be settled before renderer_init, which picks the present mode. The
        // unset branch also removes a value left by the previous case or inherited from the shell.
        if (c.uncap)
            setenv("ORVEL_BENCH_UNCAP", c.uncap, 1);
        else
            unsetenv("ORVEL_BENCH_UNCAP");
        ASSERT_TRUE(window_open(win, "modes", {200, 100}, Window_Geometry{}, 0));
        ASSERT_TRUE(renderer_init(r, win, c.lazy, &debug));
        EXPECT_EQ(r.present_mode, c.want) << "lazy " << c.lazy << " uncap " << (c.uncap ? c.uncap : "unset");
        for (int i = 0; i < 3; i++) EXPECT_TRUE(frame(win));
        // The renderer goes before the window, since its surface refers to that window. The handle
        // is then nulled so that no stale pointer remains when win is reused or torn down.
        renderer_destroy(r);
        SDL_DestroyWindow(win.handle);
        win.handle = nullptr;
    }
    // The environment belongs to the whole process, so a leftover value would change the present
    // mode of later tests.
    unsetenv("ORVEL_BENCH_UNCAP");
}

// What window_open asks of SDL and X11, read back from the server.
TEST_F(Window_Test, WindowOpenSizeFlagsPlacementTitleAndVisual) {
    // The geometry's height of 500 replaces the requested 640, while its zero width leaves the
    // requested 860.
    ASSERT_TRUE(window_open(win, "orvel ✓ test", {860, 640}, Window_Geometry{0, 0, 0, 500, false}, 0));
    EXPECT_EQ(win.size_logical, (std::array<uint32_t, 2>{860, 500}));
    EXPECT_EQ(win.size_px, (std::array<uint32_t, 2>{860, 500}));
    EXPECT_FLOAT_EQ(win.scale, 1.0f);
    EXPECT_FALSE(win.transparent);
    SDL_WindowFlags f = SDL_GetWindowFlags(win.handle);
    EXPECT_TRUE(f & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(f & SDL_WINDOW_VULKAN);
    orvel_test::X_Window_Info info = orvel_test::x11_window_info(x11_id(win));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.net_wm_name, "orvel \xE2\x9C\x93 test");
    EXPECT_EQ(info.net_wm_name_type, "UTF8_STRING");
    // Has to be checked before the transparent window below is opened, because that one sets this
    // hint for the whole process.
    EXPECT_EQ(SDL_GetHint("SDL_VIDEO_X11_WINDOW_VISUALID"), nullptr);  // not transparent: no visual asked for

    Window placed;
    ASSERT_TRUE(window_open(placed, "placed", {200, 100}, Window_Geometry{0, 10, 0, 0, false}, 0));
    SDL_SyncWindow(placed.handle);
    // Starting at -1 means a query that writes nothing cannot pass for the expected 10.
    int x = -1, y = -1;
    SDL_GetWindowPosition(placed.handle, &x, &y);
    EXPECT_EQ(y, 10);
    SDL_DestroyWindow(placed.handle);

    Window clear;
    ASSERT_TRUE(window_open(clear, "clear", {200, 100}, Window_Geometry{}, SDL_WINDOW_TRANSPARENT_FLAG));
    EXPECT_TRUE(clear.transparent);
    f = SDL_GetWindowFlags(clear.handle);
    // With the explicit flag the window is not resizable, unlike the first one opened with flags
    // of 0.
    EXPECT_FALSE(f & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(f & SDL_WINDOW_HIGH_PIXEL_DENSITY);
    const char* visual = SDL_GetHint("SDL_VIDEO_X11_WINDOW_VISUALID");
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(std::string(visual).rfind("0x", 0), 0u);
    // 24 bits of colour plus 8 of alpha: without a 32-bit visual the X server has no alpha channel
    // to composite with.
    EXPECT_EQ(orvel_test::x11_window_info(x11_id(clear)).depth, 32);
    SDL_DestroyWindow(clear.handle);
}

// ---- start-up failures: their "orvel: " line, and a clean return ----

TEST_F(Window_Test, NoVideoDriverFailsCleanly) {
    // Set before window_open, which initialises SDL's video itself and so is where the unknown
    // driver is noticed.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    bool ok = window_open(win, "x", {100, 100}, Window_Geometry{}, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(win.handle, nullptr);
    EXPECT_EQ(win.size_px, (std::array<uint32_t, 2>{0, 0}));
    EXPECT_EQ(err.rfind("orvel: SDL.Init failed: ", 0), 0u) << err;
    // Exactly one newline: the failure is reported once, with no follow-up messages.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

namespace {
PFN_vkEnumeratePhysicalDevices real_enumerate;
PFN_vkGetPhysicalDeviceProperties real_props;
// Reports success with a count of zero, so the case exercises an empty device list and not a
// failed call.
VKAPI_ATTR VkResult VKAPI_CALL no_devices(VkInstance, uint32_t* n, VkPhysicalDevice*) {
    *n = 0;
    return VK_SUCCESS;
}
// Changes only the version; the other properties remain the real device's, so the version
// requirement alone rules it out.
VKAPI_ATTR void VKAPI_CALL vulkan_1_2_devices(VkPhysicalDevice d, VkPhysicalDeviceProperties* p) {
    real_props(d, p);
    p->apiVersion = VK_API_VERSION_1_2;
}
}  // namespace

TEST_F(Window_Test, StartUpFailuresPrintTheirLineAndReturn) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture and save the real entry
        // points in globals instead. It has to run once vkf holds the instance's functions and
        // before devices are listed.
        void (*hook)(void*);
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no devices",
         [](void*) {
             // Not put back afterwards: the next case can get past enumeration only because
             // renderer_init fills vkf anew.
             real_enumerate = vkf.EnumeratePhysicalDevices;
             vkf.EnumeratePhysicalDevices = no_devices;
         },
         "orvel: no Vulkan-capable GPUs\n"},
        {"only devices below Vulkan 1.3",
         [](void*) {
             real_props = vkf.GetPhysicalDeviceProperties;
             vkf.GetPhysicalDeviceProperties = vulkan_1_2_devices;
         },
         "orvel: no Vulkan GPU with Vulkan 1.3 and dynamic rendering\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(window_open(win, "x", {100, 100}, Window_Geometry{}, 0));
        // A copy per case, so the hook does not stay in the fixture's debug settings.
        Renderer_Debug d = debug;
        d.on_instance_loaded = c.hook;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = renderer_init(r, win, true, &d);
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.name;
        // Compared whole, so any extra output on stderr, such as a second error line, fails the
        // case.
        EXPECT_EQ(err, c.line) << c.name;
        EXPECT_EQ(out.find("orvel: gpu"), std::string::npos) << c.name;
        EXPECT_EQ(r.device, VK_NULL_HANDLE);
        // Destroying after a failed start must work with an instance but no device, and leave the
        // instance handle null for the next case.
        renderer_destroy(r);
        EXPECT_EQ(r.instance, VK_NULL_HANDLE);
        SDL_DestroyWindow(win.handle);
        win.handle = nullptr;
    }
    // No driver at all: instance creation itself fails.
    ASSERT_TRUE(window_open(win, "x", {100, 100}, Window_Geometry{}, 0));
    // The Vulkan loader accepts either variable for its driver list, so both point at a file that
    // does not exist.
    setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
    setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
    testing::internal::CaptureStderr();
    bool ok = renderer_init(r, win, true, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_DRIVER_FILES");
    EXPECT_FALSE(ok);
    // Only the start is compared, since the error code that follows is the loader's choice.
    EXPECT_EQ(err.rfind("orvel: CreateInstance: ERROR_", 0), 0u) << err;
    // Here even the instance is missing, and the destroy still has to return normally.
    renderer_destroy(r);
}
