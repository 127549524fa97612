// The rules behind window opening, the swapchain and the GPU choice, checked without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pipeline.h"
#include "platform.h"
#include "platform_visual_linux.h"
#include "renderer.h"

using namespace orvel;

// Feeds tables of made-up inputs to the decision functions for windows, swapchain, GPU and memory
// types, and compares each result with a hand-worked one. These functions take plain values, so no
// window, surface or device is opened. Where a rule depends on order, the rows place the better
// entry behind a worse one. The tests share no fixture and can run in any order, but two kinds of
// process-wide state are touched on the way: the environment in the video driver test, and stderr,
// which is captured around the calls that report to it.
TEST(WindowRules, SizeAndFlags) {
    struct Case {
        Window_Geometry g;
        std::array<int32_t, 2> want;
    };
    // Each axis falls back to the default by itself when its requested size is zero or negative:
    // height -1 beside width 300 keeps the 300 and takes 640.
    const std::vector<Case> sizes = {
        {{0, 0, 0, 0, false}, {860, 640}},
        {{0, 0, 0, 500, false}, {860, 500}},
        {{0, 0, 300, -1, false}, {300, 640}},
        {{10, 10, 1000, 700, true}, {1000, 700}},
    };
    for (const Case& c : sizes) EXPECT_EQ(window_initial_size({860, 640}, c.g), c.want);

    struct Flags {
        uint64_t in, want;
    };
    // Flags of 0 mean the default set, which is why the first and last rows agree. Other input
    // replaces that set: the transparent row comes back without the resizable bit 0x20. The bits
    // 0x2000 and 0x10000000 are added in every row, whatever was asked for.
    const std::vector<Flags> flags = {
        {0, 0x10002020},
        {SDL_WINDOW_TRANSPARENT_FLAG, 0x40000000u | 0x2000u | 0x10000000u},
        {SDL_WINDOW_RESIZABLE_FLAG, 0x10002020},
    };
    for (const Flags& f : flags) EXPECT_EQ(window_effective_flags(f.in), f.want) << std::hex << f.in;
}

// A window never starts larger than the display's usable area, nor partly off it.
TEST(WindowRules, FitsTheUsableArea) {
    struct Case {
        const char* what;
        Display_Area area;
        std::array<int32_t, 2> size, pos, want_size, want_pos;
    };
    // The area is x, y, width, height in desktop coordinates, so its origin need not be 0. A
    // window past the far edge is moved back just enough: with 1920 by 1080 the largest x is 1920
    // - 860 = 1060 and the largest y is 1080 - 640 = 440. An area of zero size means unknown and
    // changes nothing, not even a negative position.
    const Case cases[] = {
        {"1024x600: SDL centres the 640 high window at y -20",
         {0, 0, 1024, 600},
         {860, 640},
         {82, -20},
         {860, 600},
         {82, 0}},
        {"a panel of 28 at the top", {0, 28, 1024, 572}, {860, 640}, {82, -20}, {860, 572}, {82, 28}},
        {"fits: left where it is", {0, 0, 1920, 1080}, {860, 640}, {530, 220}, {860, 640}, {530, 220}},
        {"past the right and bottom edges", {0, 0, 1920, 1080}, {860, 640}, {1500, 900}, {860, 640}, {1060, 440}},
        {"a second display to the right", {1920, 0, 1280, 720}, {860, 640}, {1800, 50}, {860, 640}, {1920, 50}},
        {"narrower than the window", {0, 0, 800, 600}, {860, 640}, {-30, -20}, {800, 600}, {0, 0}},
        {"area unknown", {0, 0, 0, 0}, {860, 640}, {-30, -20}, {860, 640}, {-30, -20}},
    };
    for (const Case& c : cases) {
        // Size comes first because the position is worked out from the fitted size. In the
        // 1024x600 case the requested height 640 would leave a largest y of 600 - 640 = -40, while
        // the fitted 600 gives 0.
        const std::array<int32_t, 2> size = window_fit_size(c.size, c.area);
        EXPECT_EQ(size, c.want_size) << c.what;
        EXPECT_EQ(window_fit_position(c.pos, size, c.area), c.want_pos) << c.what;
    }
}

TEST(WindowRules, SizesAndScale) {
    struct Case {
        int lw, lh, pw, ph;
        std::array<uint32_t, 2> logical, px;
        float scale;
    };
    // The expected scale is the mean of both axes' pixel ratios: 2000 / 1000 = 2 and 750 / 500 =
    // 1.5 give 1.75. The floor of 1 applies to the scale alone; size_px still reports the smaller
    // 500 by 250.
    const std::vector<Case> cases = {
        {860, 640, 860, 640, {860, 640}, {860, 640}, 1.0f},
        {1000, 500, 2000, 750, {1000, 500}, {2000, 750}, 1.75f},
        {1000, 500, 500, 250, {1000, 500}, {500, 250}, 1.0f},  // never below 1
        {800, 600, 0, 1200, {800, 600}, {800, 1200}, 1.5f},    // pixel axis 0 falls back to logical
        {0, 0, 0, 0, {1, 1}, {1, 1}, 1.0f},                    // logical 0 reported as 1
    };
    for (const Case& c : cases) {
        Window_Metrics m = window_metrics(c.lw, c.lh, c.pw, c.ph);
        EXPECT_EQ(m.size_logical, c.logical);
        EXPECT_EQ(m.size_px, c.px);
        EXPECT_FLOAT_EQ(m.scale, c.scale);
    }
}

TEST(WindowRules, VideoDriverChoice) {
    struct Case {
        const char* wayland_display;
        const char* sdl_videodriver;
        const char* sdl_video_driver;
        const char* want;  // SDL_VIDEODRIVER afterwards, null = unset
    };
    // Wayland is picked only when WAYLAND_DISPLAY is non-empty and neither SDL variable is set. A
    // choice made through SDL_VIDEO_DRIVER is respected by leaving SDL_VIDEODRIVER unset.
    const std::vector<Case> cases = {
        {"wayland-0", nullptr, nullptr, "wayland"},
        {"wayland-0", nullptr, "x11", nullptr},
        {"wayland-0", "x11", nullptr, "x11"},
        {"wayland-0", "", nullptr, ""},  // an empty value is kept, not overwritten
        {"", nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    // Null and the empty string are different inputs here: null removes the variable, "" sets it
    // to an empty value.
    auto set = [](const char* name, const char* v) {
        if (v)
            setenv(name, v, 1);
        else
            unsetenv(name);
    };
    // All three variables are set or removed before each call, since the function under test
    // writes SDL_VIDEODRIVER itself and a value from one case would otherwise decide the next.
    for (const Case& c : cases) {
        set("WAYLAND_DISPLAY", c.wayland_display);
        set("SDL_VIDEODRIVER", c.sdl_videodriver);
        set("SDL_VIDEO_DRIVER", c.sdl_video_driver);
        window_choose_video_driver();
        const char* got = std::getenv("SDL_VIDEODRIVER");
        if (c.want)
            EXPECT_STREQ(got, c.want);
        else
            EXPECT_EQ(got, nullptr);
    }
    // The environment belongs to the whole process, so nothing from the cases may stay behind for
    // later tests.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_VIDEO_DRIVER");
}

TEST(WindowRules, ArgbVisualChoice) {
    const Visual_Desc rgb24{0x21, 24, 4, 0xff0000, 0xff00, 0xff};
    // Depth 32 with colour masks that together cover 0x00ffffff leaves the top eight bits free for
    // alpha.
    const Visual_Desc argb{0x5a, 32, 4, 0xff0000, 0xff00, 0xff};
    const Visual_Desc argb_direct{0x5b, 32, 5, 0xff0000, 0xff00, 0xff};
    // These masks combine to 0xffffffff, so depth 32 alone does not prove that there is an alpha
    // channel.
    const Visual_Desc full_masks{0x60, 32, 4, 0xffe00000, 0x1ffc00, 0x3ff};
    // Same depth and masks as argb, but visual class 3 (PseudoColor) instead of 4 (TrueColor) or 5
    // (DirectColor), so it must be passed over.
    const Visual_Desc pseudo32{0x61, 32, 3, 0xff0000, 0xff00, 0xff};
    struct Case {
        std::vector<Visual_Desc> list;
        unsigned long want;
    };
    // The first suitable visual in list order wins, with no preference between TrueColor and
    // DirectColor: 0x5b is taken because it stands before 0x5a. A result of 0 means that none
    // fits.
    const std::vector<Case> cases = {
        {{rgb24, argb}, 0x5a},
        {{rgb24, argb_direct, argb}, 0x5b},
        {{full_masks}, 0},  // masks cover all 32 bits: no room for alpha
        {{full_masks, pseudo32, argb}, 0x5a},
        {{rgb24}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(argb_visual_choice(c.list.data(), c.list.size()), c.want);
}

TEST(SwapchainChoice, Format) {
    const VkSurfaceFormatKHR bgra_srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR bgra_unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR rgba_srgb{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR bgra_srgb_p3{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
    struct Case {
        std::string name;
        std::vector<VkSurfaceFormatKHR> formats;
        VkFormat preferred;
        std::optional<size_t> want;
    };
    // The wanted value is an index into the case's own list, and VK_FORMAT_UNDEFINED stands for no
    // preference. An empty list must give no index at all, because even 0 would point past its
    // end.
    const std::vector<Case> cases = {
        {"B8G8R8A8 sRGB wins", {bgra_unorm, bgra_srgb}, VK_FORMAT_UNDEFINED, 1},
        {"without it the first entry", {rgba_srgb, bgra_unorm}, VK_FORMAT_UNDEFINED, 0},
        {"the colour space matters", {bgra_srgb_p3, bgra_unorm}, VK_FORMAT_UNDEFINED, 0},
        {"the pipeline's format is preferred where offered", {bgra_srgb, rgba_srgb}, VK_FORMAT_R8G8B8A8_SRGB, 1},
        {"not offered: the usual rule", {bgra_unorm, bgra_srgb}, VK_FORMAT_R8G8B8A8_SRGB, 1},
        {"no formats: no choice", {}, VK_FORMAT_B8G8R8A8_SRGB, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(swapchain_choose_format(c.formats, c.preferred), c.want) << c.name;
}

TEST(SwapchainChoice, ExtentImageCountPresentModeAlpha) {
    VkSurfaceCapabilitiesKHR caps{};
    // A concrete current extent is binding: the surface dictates 800 and the requested 10 by 10 is
    // ignored.
    caps.currentExtent = {800, 600};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 2048};
    EXPECT_EQ(swapchain_choose_extent(caps, {10, 10}).width, 800u);
    // In Vulkan this special value says that the swapchain decides the size. The request is then
    // clamped per axis to the surface's limits: 5000 becomes 4096, while 700 lies within 1 to 2048
    // and stays.
    caps.currentExtent = {0xFFFFFFFF, 0xFFFFFFFF};
    VkExtent2D e = swapchain_choose_extent(caps, {5000, 700});
    EXPECT_EQ(e.width, 4096u);
    EXPECT_EQ(e.height, 700u);

    struct Count {
        uint32_t min, max, want;
    };
    // One image more than the minimum is wanted, held to the maximum: {2, 8} gives 3 and {2, 2}
    // stays at 2. A maximum of 0 means no limit in Vulkan, so {3, 0} must give 4 and not be
    // clamped to 0.
    for (const Count& c : std::vector<Count>{{2, 2, 2}, {3, 0, 4}, {2, 8, 3}}) {
        caps.minImageCount = c.min;
        caps.maxImageCount = c.max;
        EXPECT_EQ(swapchain_choose_image_count(caps), c.want);
    }

    using M = VkPresentModeKHR;
    struct Mode {
        std::vector<M> modes;
        bool uncap, lazy;
        M want;
    };
    // Immediate beats mailbox even when listed before it. The second and third rows differ only in
    // lazy: mailbox needs it as well as uncap. FIFO is the fallback, the one mode Vulkan requires
    // of every surface that can present.
    const std::vector<Mode> modes = {
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR},
         true,
         true,
         VK_PRESENT_MODE_IMMEDIATE_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, true, true, VK_PRESENT_MODE_MAILBOX_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, true, false, VK_PRESENT_MODE_FIFO_KHR},
        {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}, false, true, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Mode& m : modes) EXPECT_EQ(swapchain_choose_present_mode(m.modes, m.uncap, m.lazy), m.want);

    // The argument is a mask of supported modes and the result a single bit of it. Inherit is
    // preferred to opaque and premultiplied, and postmultiplied to premultiplied; opaque is taken
    // when nothing else is offered.
    EXPECT_EQ(swapchain_choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR |
                                               VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_EQ(swapchain_choose_composite_alpha(VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR |
                                               VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR);
    EXPECT_EQ(swapchain_choose_composite_alpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
}

TEST(GpuChoice, CapabilityPresentAndKind) {
    const uint32_t v13 = VK_API_VERSION_1_3, v12 = VK_API_VERSION_1_2;
    // The fields are, in order, API version, dynamic rendering, discrete, and able to present.
    // Each candidate below fails in one field only, so a skipped device shows which requirement
    // ruled it out.
    const Gpu_Candidate integrated{v13, true, false, true}, discrete{v13, true, true, true};
    const Gpu_Candidate old_discrete{v12, true, true, true}, no_dynrender{v13, false, true, true};
    const Gpu_Candidate discrete_no_present{v13, true, true, false};
    struct Case {
        std::string name;
        std::vector<Gpu_Candidate> gpus;
        int want;
        std::vector<int> announced;
        bool any_present;
    };
    // The announced list holds each index that became the best so far, so a later discrete GPU
    // adds a second entry, while an equal or unsuitable one adds none. any_present looks at
    // presentation alone: it stays true for devices that are merely too old, which keeps the two
    // reasons for index -1 apart.
    const std::vector<Case> cases = {
        {"two integrated: the first", {integrated, integrated}, 0, {0}, true},
        {"integrated then discrete: both announced", {integrated, discrete}, 1, {0, 1}, true},
        {"two discrete: the first", {discrete, discrete}, 0, {0}, true},
        {"a discrete that cannot present is skipped", {discrete_no_present, integrated}, 1, {1}, true},
        {"a device below Vulkan 1.3 is skipped", {old_discrete, integrated}, 1, {1}, true},
        {"a device without dynamic rendering is skipped", {no_dynrender, integrated}, 1, {1}, true},
        {"only incapable devices: none", {old_discrete, no_dynrender}, -1, {}, true},
        {"none presents: none", {discrete_no_present}, -1, {}, false},
    };
    for (const Case& c : cases) {
        Gpu_Choice g = gpu_choose(c.gpus);
        EXPECT_EQ(g.index, c.want) << c.name;
        EXPECT_EQ(g.announced, c.announced) << c.name;
        EXPECT_EQ(g.any_present, c.any_present) << c.name;
    }
}

TEST(MemoryType, FirstAllowedTypeWithAllWantedFlags) {
    VkPhysicalDeviceMemoryProperties props{};
    props.memoryTypeCount = 4;
    const VkMemoryPropertyFlags hv = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags dl = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    props.memoryTypes[0].propertyFlags = dl;
    props.memoryTypes[1].propertyFlags = hv;
    props.memoryTypes[2].propertyFlags = hv;
    props.memoryTypes[3].propertyFlags = hv | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // Bit i of the mask allows type i. 0b1010 allows types 1 and 3, both with the wanted flags,
    // and the lower index wins. With 0b1000 only type 3 is left, and its extra cached flag does no
    // harm.
    EXPECT_EQ(vk_find_mem_type(props, 0b1010, hv), 1u);
    EXPECT_EQ(vk_find_mem_type(props, 0b1000, hv), 3u);
    // Required flags that no allowed type has: no type (using type 0 anyway would allocate memory the
    // resource cannot use).
    testing::internal::CaptureStderr();
    EXPECT_EQ(vk_find_mem_type(props, 0b0001, hv), std::nullopt);
    // Reading the captured text also ends the capture, which has to happen before the next one
    // starts: GoogleTest allows one stderr capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvel: no compatible memory type for bits=1 props={HOST_VISIBLE, HOST_COHERENT}\n");
    // A preference falls back to the first allowed type, silently.
    testing::internal::CaptureStderr();
    EXPECT_EQ(vk_find_mem_type_preferring(props, 0b0011, dl), 0u);
    // Neither type 1 nor type 2 is device local, so the first allowed one is taken. That is 1 and
    // not 0, since the mask still binds when the preference fails.
    EXPECT_EQ(vk_find_mem_type_preferring(props, 0b0110, dl), 1u);
    // A full match beats a lower index: type 2 is allowed but lacks the cached flag, so type 3 is
    // chosen.
    EXPECT_EQ(vk_find_mem_type_preferring(props, 0b1100, hv | VK_MEMORY_PROPERTY_HOST_CACHED_BIT), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VulkanReport, ResultNamesWithoutPrefix) {
    testing::internal::CaptureStderr();
    vk_report("CreateSwapchainKHR", VK_ERROR_OUT_OF_DATE_KHR);
    vk_report("QueueSubmit", VK_ERROR_DEVICE_LOST);
    vk_report("CreateInstance", VK_ERROR_INCOMPATIBLE_DRIVER);
    // Only the leading VK_ is dropped from the result's name; a suffix such as _KHR stays. Each
    // report is one complete line, in call order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvel: CreateSwapchainKHR: ERROR_OUT_OF_DATE_KHR\n"
              "orvel: QueueSubmit: ERROR_DEVICE_LOST\n"
              "orvel: CreateInstance: ERROR_INCOMPATIBLE_DRIVER\n");
}
