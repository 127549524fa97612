// Drag-out without a compositor: the drop served into real pipes against receivers that read
// slowly, go non-blocking or close early; the icon's size, hotspot and byte order; and a drag that
// must stay inside the window where there is no Wayland.
#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "offscreen.h"
#include "wayland/dragout_pattern.h"
#include "wayland_dragout_linux.h"
#include "widget.h"

namespace orvel {
namespace {

using dragout_test::pattern;

// Reads to end of file in chunks of `chunk`, pausing `pause_us` after each.
std::vector<uint8_t> read_all(int fd, size_t chunk, int pause_us) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
        ssize_t r = read(fd, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got.insert(got.end(), buf.begin(), buf.begin() + r);
        if (pause_us) usleep(pause_us);
    }
    return got;
}

struct Receiver_Case {
    const char* name;
    size_t bytes;
    size_t chunk;
    int pause_us;
    bool nonblocking_pipe;  // as SDL 3's receiver leaves the pipe: full at 64 KiB, writes say EAGAIN
};

class Serve_Whole : public testing::TestWithParam<Receiver_Case> {};

TEST_P(Serve_Whole, ReceiverGetsEveryByteAndEndOfFile) {
    const Receiver_Case& c = GetParam();
    int p[2];
    ASSERT_EQ(pipe2(p, c.nonblocking_pipe ? O_NONBLOCK : 0), 0);
    std::vector<uint8_t> data = pattern(c.bytes);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        int fl = fcntl(p[0], F_GETFL);
        fcntl(p[0], F_SETFL, fl & ~O_NONBLOCK);  // the reader itself waits
        got = read_all(p[0], c.chunk, c.pause_us);
        close(p[0]);
    });
    EXPECT_EQ(dragout_serve(p[1], data.data(), data.size()), Serve_Result::Done);
    reader.join();
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(fcntl(p[1], F_GETFD), -1) << "the descriptor is closed";
}

INSTANTIATE_TEST_SUITE_P(Receivers, Serve_Whole,
                         testing::Values(Receiver_Case{"sixteen_bytes", 16, 4096, 0, false},
                                         Receiver_Case{"nothing", 0, 4096, 0, false},
                                         Receiver_Case{"one_mib", 1 << 20, 65536, 0, false},
                                         Receiver_Case{"one_mib_nonblocking", 1 << 20, 65536, 0, true},
                                         Receiver_Case{"one_mib_slow_reader", 1 << 20, 4096, 200, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// A receiver that gave up: the write meets EPIPE. Run in a child with SIGPIPE at its default, which
// would end the child with status 141 if the signal got through.
TEST(Serve, ClosedReceiverEndsTheWriteWithoutKillingTheSource) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        int p[2];
        if (pipe(p) != 0) _exit(10);
        close(p[0]);
        std::vector<uint8_t> data = pattern(1 << 20);
        Serve_Result r = dragout_serve(p[1], data.data(), data.size());
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) _exit(11);  // left pending, delivered on unblock
        _exit(r == Serve_Result::Closed ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The receiver closes after part of the export: the rest ends at EPIPE, the source lives on.
TEST(Serve, EarlyCloseMidwayIsClosed) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::vector<uint8_t> data = pattern(1 << 20);
    std::thread reader([&] {
        std::vector<uint8_t> buf(1000);
        ASSERT_GT(read(p[0], buf.data(), buf.size()), 0);
        close(p[0]);
    });
    EXPECT_EQ(dragout_serve(p[1], data.data(), data.size()), Serve_Result::Closed);
    reader.join();
}

// A receiver that holds the pipe open and never reads: the UI thread gets back after the stall.
TEST(Serve, ReceiverThatNeverReadsIsGivenUp) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::vector<uint8_t> data = pattern(1 << 20);
    EXPECT_EQ(dragout_serve(p[1], data.data(), data.size(), 100), Serve_Result::Stalled);
    // What did arrive is the start of the export, in order.
    std::vector<uint8_t> got = read_all(p[0], 65536, 0);
    ASSERT_GT(got.size(), 0u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    close(p[0]);
}

// A receiver that takes a little now and then (4 KiB every 50 ms: 1 MiB would take 13 s) is served
// until the overall deadline and then closed: it gets the start of the export and end of file, and
// the source is back long before the receiver would have read it all.
TEST(Serve, SlowReceiverIsClosedAtTheDeadline) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::vector<uint8_t> data = pattern(1 << 20);
    std::vector<uint8_t> got;
    std::thread reader([&] {
        got = read_all(p[0], 4096, 50000);
        close(p[0]);
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dragout_serve(p[1], data.data(), data.size(), 1000, 300), Serve_Result::Overdue);
    const auto served = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(fcntl(p[1], F_GETFD), -1) << "the descriptor is closed";
    reader.join();  // ends at end of file
    EXPECT_LT(served, std::chrono::seconds(6));
    ASSERT_LT(got.size(), data.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

// ---- The icon ------------------------------------------------------------------------------

TEST(Icon, SizeIsRoundedAndHeldToOneTo320) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec2 measured;
        std::array<int, 2> want;
    } cases[] = {
        {{400, 50}, {320, 50}}, {{0.3f, 0.3f}, {1, 1}},   {{99.5f, 20.49f}, {100, 20}},
        {{-7, 0}, {1, 1}},      {{nan, 1e30f}, {1, 320}}, {{320.4f, 319.6f}, {320, 320}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(offscreen_icon_size(c.measured), c.want) << c.measured[0] << " x " << c.measured[1];
    }
}

TEST(Icon, HotspotLiesOnTheIcon) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vec2 grab;
        int w, h;
        std::array<int, 2> want;
    } cases[] = {
        {{-5, 500}, 100, 40, {0, 40}},    {{12.9f, 3.2f}, 100, 40, {12, 3}},  {{nan, nan}, 100, 40, {0, 0}},
        {{inf, -inf}, 100, 40, {100, 0}}, {{3e9f, -3e9f}, 100, 40, {100, 0}}, {{1, 1}, 1, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dragout_hotspot(c.grab, c.w, c.h), c.want) << c.grab[0] << ", " << c.grab[1];
    }
}

TEST(Icon, PixelsReachArgb8888ByteOrder) {
    // One pixel, premultiplied half-transparent orange, as each format lays it out in memory.
    const std::vector<uint8_t> bgra = {0x00, 0x40, 0x80, 0x80};  // B G R A: ARGB8888 little-endian
    struct Case {
        VkFormat format;
        std::vector<uint8_t> in;
        bool ok;
    } cases[] = {
        {VK_FORMAT_B8G8R8A8_SRGB, bgra, true},
        {VK_FORMAT_B8G8R8A8_UNORM, bgra, true},
        {VK_FORMAT_R8G8B8A8_SRGB, {0x80, 0x40, 0x00, 0x80}, true},
        {VK_FORMAT_R8G8B8A8_UNORM, {0x80, 0x40, 0x00, 0x80}, true},
        {VK_FORMAT_A2B10G10R10_UNORM_PACK32, {1, 2, 3, 4}, false},
        {VK_FORMAT_R16G16B16A16_SFLOAT, {1, 2, 3, 4, 5, 6, 7, 8}, false},
    };
    for (Case& c : cases) {
        std::vector<uint8_t> px = c.in;
        EXPECT_EQ(offscreen_pixels_to_argb(c.format, px), c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(px, bgra) << c.format;
        }
    }
}

// ---- Without Wayland -----------------------------------------------------------------------

// SDL's dummy driver stands in for X11: no Wayland display, so the drag stays in the window.
TEST(Dragout, WithoutWaylandTheDragStaysInside) {
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy"));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* win = SDL_CreateWindow("dragout", 200, 100, 0);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    Widget_Store store;
    store.drag.active = true;
    store.drag.export_mime = "text/plain";
    store.drag.export_data = {'h', 'i'};
    dragout_prepare(win);
    Dragout_Window w{win, {200, 100}, {250, 50}, false};
    EXPECT_FALSE(dragout_maybe_start(store, w));
    EXPECT_FALSE(store.drag.promoted);
    EXPECT_TRUE(store.drag.active);
    Dragout handle;
    EXPECT_FALSE(dragout_in_progress(handle));
    dragout_dispatch();  // nothing bound: nothing to do
    dragout_finish();    // not dragging: nothing to do
    SDL_DestroyWindow(win);
    SDL_Quit();
}

}  // namespace
}  // namespace orvel
