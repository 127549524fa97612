// orvel::run on real windows: a private Xvfb, lavapipe under the validation layers (any report
// fails the test). A probe sees every iteration end (whether it drew, or how long it waited) and
// ends a run by posting SDL's quit event from inside it, as a window manager's close would.
// Timings are measured and printed; the checks keep to what holds on a loaded machine.
#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app_run.h"
#include "clock.h"
#include "form_app.h"
#include "renderer_debug.h"
#include "validation.h"
#include "view_builders.h"
#include "xvfb.h"

namespace orvel {
namespace {

using orvel_test::g_validation;
using orvel_test::on_validation;

void post_quit() {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
}

double ms_since(int64_t t0) {
    return double(monotonic_now_ns() - t0) / 1e6;
}

using Msg = std::string;
using Cmd = Command<Msg>;

struct State {
    std::vector<Msg> seen;
};

// One iteration as the probe saw it.
struct Iter {
    double at_ms;
    bool drew;
    int wait_ms;
};

class Run_Window : public ::testing::Test {
  protected:
    void SetUp() override {
        g_validation.clear();
        ASSERT_TRUE(orvel_test::start_x11_session(xvfb_, 200)) << "Xvfb did not start";
        unsetenv("ORVEL_BENCH_FRAMES");
        debug_.callback = on_validation;
        probe_.renderer = &debug_;
        probe_.user = this;
        probe_.on_iteration = [](void* user, bool drew, int wait_ms) {
            auto* self = static_cast<Run_Window*>(user);
            self->iters_.push_back({ms_since(self->t0_), drew, wait_ms});
            if (self->end_when && !self->quit_posted_ && self->end_when()) {
                self->quit_posted_ = true;
                post_quit();
            }
        };
        app_.title = "run";
        app_.size = {400, 300};
        app_.theme.background = {0.2f, 0.3f, 0.4f, 1};
        app_.theme.font_size_md = 14;
        app_.theme.primary = {0, 0, 1, 1};
        app_.theme.on_primary = {1, 1, 1, 1};
        app_.init = [] { return State{}; };
        app_.update = [this](State s, Msg m) {
            handled_.push_back({m, iteration()});
            s.seen.push_back(m);
            Cmd c = on_msg ? on_msg(m) : Cmd{};
            return std::pair{std::move(s), std::move(c)};
        };
        app_.view = [this](const State&, Ctx<Msg>& ctx) {
            views_.push_back(ms_since(t0_));
            view_iterations_.push_back(iteration());
            return body ? body(ctx) : View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
        };
        t0_ = monotonic_now_ns();
    }
    void TearDown() override {
        orvel_test::end_x11_session(xvfb_);
        orvel_test::expect_no_validation();
    }
    // The index of the iteration now running (the probe counts them as they end).
    size_t iteration() const { return iters_.size(); }
    bool go() {
        t0_ = monotonic_now_ns();
        return run(app_, &probe_);
    }
    double elapsed_ms() const { return ms_since(t0_); }
    std::vector<double> views_in(double from_ms, double to_ms) const {
        std::vector<double> out;
        for (double t : views_)
            if (t >= from_ms && t < to_ms) out.push_back(t);
        return out;
    }
    std::string waits_text() const {
        std::string s;
        for (const Iter& it : iters_) s += it.drew ? "D " : std::to_string(it.wait_ms) + " ";
        return s;
    }

    // A start-up that must fail: its stderr, with whether init ran; false when not run that way.
    bool failing_startup(const char* env_flag, bool* init_ran, std::string* err) {
        if (!std::getenv(env_flag)) return false;
        app_.init = [init_ran] {
            *init_ran = true;
            return State{};
        };
        testing::internal::CaptureStderr();
        EXPECT_FALSE(go()) << "run reports the failed start-up";
        *err = testing::internal::GetCapturedStderr();
        std::fputs(err->c_str(), stderr);
        return true;
    }

    orvel_test::Xvfb xvfb_;
    Renderer_Debug debug_;
    Run_Probe probe_;
    App<State, Msg> app_;
    int64_t t0_ = 0;
    bool quit_posted_ = false;
    std::vector<Iter> iters_;
    std::vector<double> views_;
    std::vector<size_t> view_iterations_;
    std::vector<std::pair<Msg, size_t>> handled_;
    std::function<bool()> end_when;
    std::function<Cmd(const Msg&)> on_msg;
    std::function<View(Ctx<Msg>&)> body;
};

// After the start-up events have settled, nothing changes: view is not called again, and each
// idle wait is the full 100 ms.
TEST_F(Run_Window, UnchangingApplicationIsNotViewedAgain) {
    end_when = [this] { return elapsed_ms() > 3500; };
    ASSERT_TRUE(go());
    std::printf("view calls at (ms):");
    for (double t : views_) std::printf(" %.0f", t);
    std::printf("\n");
    ASSERT_FALSE(views_.empty());
    EXPECT_TRUE(views_in(2000, 3500).empty()) << "no change, no view";
    EXPECT_LE(views_.size(), 8u) << "only start-up events (and the closing quit) draw";
    int idle_late = 0;
    for (const Iter& it : iters_) {
        if (it.at_ms < 2000 || it.at_ms > 3400 || it.drew) continue;
        EXPECT_EQ(it.wait_ms, 100) << "at " << it.at_ms << " ms";
        ++idle_late;
    }
    EXPECT_GE(idle_late, 5) << "it waited in 100 ms steps; " << waits_text();
    EXPECT_LE(idle_late, 16) << "and did not wake more often";
}

// A focused text field asks for text input: the loop redraws about every 500 ms for its caret,
// never sooner and without skipping one.
TEST_F(Run_Window, FocusedFieldRedrawsAboutEvery500Ms) {
    body = [](Ctx<Msg>& ctx) {
        ctx.widgets->wants_text_input = true;  // what a focused field asks of its store
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    end_when = [this] { return elapsed_ms() > 4500; };
    ASSERT_TRUE(go());
    std::vector<double> late = views_in(1500, 4400);
    std::printf("redraw intervals (ms):");
    for (size_t i = 1; i < late.size(); ++i) std::printf(" %.1f", late[i] - late[i - 1]);
    std::printf("\n");
    ASSERT_GE(late.size(), 3u) << "it redrew while focused";
    EXPECT_LE(late.size(), 7u) << "about every 500 ms, not more often";
    for (size_t i = 1; i < late.size(); ++i) {
        EXPECT_GE(late[i] - late[i - 1], 495.0) << "none in between";
        EXPECT_LT(late[i] - late[i - 1], 900.0) << "none skipped; " << waits_text();
    }
}

// Ten seconds after the window's last key or press the caret stands still: no more redraws
// until the next key, after which they come every 500 ms again.
TEST_F(Run_Window, FocusedFieldStopsRedrawingTenSecondsAfterTheLastKeyUntilTheNext) {
    body = [](Ctx<Msg>& ctx) {
        ctx.widgets->wants_text_input = true;
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    double start_ms = -1, key_ms = -1;
    end_when = [&] {
        if (start_ms < 0) start_ms = elapsed_ms();  // the window's first iteration
        if (key_ms < 0 && elapsed_ms() > start_ms + 12000) {
            key_ms = elapsed_ms();
            SDL_Event e{};
            e.type = SDL_EVENT_KEY_DOWN;
            e.key.scancode = SDL_SCANCODE_A;
            e.key.down = true;
            SDL_PushEvent(&e);  // window id 0: the main window
            e.type = SDL_EVENT_KEY_UP;
            e.key.down = false;
            SDL_PushEvent(&e);
        }
        return key_ms >= 0 && elapsed_ms() > key_ms + 2600;
    };
    ASSERT_TRUE(go());
    ASSERT_GE(key_ms, 0);
    std::printf("view calls at (ms from the first iteration):");
    for (double t : views_) std::printf(" %.0f", t - start_ms);
    std::printf("\n");
    EXPECT_GE(views_in(start_ms + 2000, start_ms + 9500).size(), 12u) << "redraws every 500 ms while live";
    EXPECT_TRUE(views_in(start_ms + 10600, key_ms).empty()) << "the caret stands still";
    for (const Iter& it : iters_) {
        if (it.at_ms > start_ms + 10600 && it.at_ms < key_ms && !it.drew) {
            EXPECT_EQ(it.wait_ms, 100) << "plain idle waits at " << it.at_ms << " ms";
        }
    }
    EXPECT_GE(views_in(key_ms + 600, key_ms + 2500).size(), 3u) << "the key starts them again";
}

// A message sent from view is handled in that same iteration; a delay of 0 returned for it
// arrives in the next iteration (never in the same pass loop), which draws.
TEST_F(Run_Window, DelayOfZeroArrivesNextIterationAndViewMessagesTheSame) {
    bool sent = false;
    body = [&sent](Ctx<Msg>& ctx) {
        if (!sent) {
            sent = true;
            send(&ctx, Msg("from view"));
        }
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    on_msg = [](const Msg& m) {
        if (m == "from view") return Cmd::delay("delayed", 0);
        if (m == "delayed") return Cmd::delay("done", 0.3f);
        if (m == "done") return Cmd::quit();
        return Cmd{};
    };
    ASSERT_TRUE(go());
    ASSERT_GE(handled_.size(), 3u);
    ASSERT_EQ(handled_[0].first, "from view");
    EXPECT_EQ(handled_[0].second, view_iterations_.front()) << "handled in the iteration whose view sent it";
    ASSERT_EQ(handled_[1].first, "delayed");
    EXPECT_EQ(handled_[1].second, handled_[0].second + 1) << "the next iteration";
    EXPECT_TRUE(iters_[handled_[1].second].drew);
    EXPECT_EQ(handled_.back().first, "done");
}

// With continuous set the loop draws every iteration and never waits.
TEST_F(Run_Window, ContinuousModeNeverWaits) {
    app_.continuous = true;
    end_when = [this] { return elapsed_ms() > 1500; };
    ASSERT_TRUE(go());
    size_t idle = size_t(std::count_if(iters_.begin(), iters_.end(), [](const Iter& i) { return !i.drew; }));
    std::printf("continuous: %zu iterations, %zu views in %.0f ms\n", iters_.size(), views_.size(), elapsed_ms());
    EXPECT_EQ(idle, 0u);
    EXPECT_GE(views_.size(), 10u);
    EXPECT_EQ(views_.size(), iters_.size());
}

// A secondary window closed by the window system goes with its close message; the main window
// and the application run on.
TEST_F(Run_Window, ClosingASecondaryWindowLeavesTheRunGoing) {
    Window_Op<Msg> op = Window_Op<Msg>::open("second", {200, 150});
    op.on_opened = [](Window_Id id) { return "opened:" + std::to_string(id.value); };
    op.on_closed = [](Window_Id) { return Msg("closed"); };
    SDL_Window* second = nullptr;
    op.on_created = [&second](Window* w) { second = w->handle; };
    bool asked = false;
    body = [&asked](Ctx<Msg>& ctx) {
        if (!asked) {
            asked = true;
            send(&ctx, Msg("open"));
        }
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    size_t views_at_close = 0;
    on_msg = [&](const Msg& m) {
        if (m == "open") return Cmd::open_window(&op);
        if (m.rfind("opened:", 0) == 0) {
            // What a window manager's close button sends.
            SDL_Event e{};
            e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
            e.window.windowID = SDL_GetWindowID(second);
            SDL_PushEvent(&e);
            return Cmd{};
        }
        if (m == "closed") {
            views_at_close = views_.size();
            return Cmd::delay("later", 0.4f);
        }
        if (m == "later") return Cmd::quit();
        return Cmd{};
    };
    ASSERT_TRUE(go());
    std::vector<Msg> order;
    for (auto& [m, it] : handled_) order.push_back(m.rfind("opened:", 0) == 0 ? "opened" : m);
    EXPECT_EQ(order, (std::vector<Msg>{"open", "opened", "closed", "later"}));
    EXPECT_GT(views_.size(), views_at_close) << "the main window was drawn after the close";
}

// Quitting while a write is blocked in the kernel (a FIFO whose reader never reads): shutdown
// cancels and reaps it before it frees the write's buffer, and the run returns.
TEST_F(Run_Window, QuitWithAWriteInFlightShutsDownCleanly) {
    char dir[] = "/tmp/orvel-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // held open, never read
    ASSERT_GE(reader, 0);
    Async_Op<Msg> op{Async_Write_File<Msg>{fifo, std::vector<uint8_t>(4 << 20, 'x'),
                                           [](File_Write_Result) { return Msg("written"); }}};
    bool asked = false;
    body = [&asked](Ctx<Msg>& ctx) {
        if (!asked) {
            asked = true;
            send(&ctx, Msg("write"));
        }
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    on_msg = [&op](const Msg& m) {
        if (m == "write") return Cmd::batch({Cmd::async(&op), Cmd::delay("quit", 0.5f)});
        if (m == "quit") return Cmd::quit();
        return Cmd{};
    };
    ASSERT_TRUE(go());
    std::vector<Msg> order;
    for (auto& [m, it] : handled_) order.push_back(m);
    EXPECT_EQ(order, (std::vector<Msg>{"write", "quit"})) << "the blocked write never answered";
    close(reader);
    unlink(fifo.c_str());
    rmdir(dir);
}

// ---- start-up failures --------------------------------------------------------------------

// SDL has 32,767 user event types; with none left the run says so and goes on.
TEST_F(Run_Window, NoWakeEventTypeLeftPrintsItsLineAndRuns) {
    while (SDL_RegisterEvents(1) != 0) {
    }
    bool sent = false;
    body = [&sent](Ctx<Msg>& ctx) {
        if (!sent) {
            sent = true;
            send(&ctx, Msg("bye"));
        }
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    on_msg = [](const Msg&) { return Cmd::quit(); };
    testing::internal::CaptureStderr();
    bool ok = go();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("orvel: SDL_RegisterEvents failed (cmd_thread wakes will be missed; lazy-redraw apps may "
                       "stutter on async results)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(handled_.size(), 1u);
}

// Run by CTest with no Vulkan driver to be found: start-up prints its line, init never runs and
// run reports the failure.
TEST_F(Run_Window, StartupProbe_NoVulkanDevice) {
    bool init_ran = false;
    std::string err;
    if (!failing_startup("ORVEL_EXPECT_NO_DEVICE", &init_ran, &err))
        GTEST_SKIP() << "runs with VK_DRIVER_FILES pointing nowhere";
    EXPECT_FALSE(init_ran);
    EXPECT_EQ(err.rfind("orvel: ", 0), 0u) << err;
}

// Run by CTest under a seccomp launcher that answers io_uring_setup with ENOSYS: the file-I/O
// loop cannot be made, start-up says so (it used to end silently) and run reports the failure.
TEST_F(Run_Window, StartupProbe_NoFileLoop) {
    bool init_ran = false;
    std::string err;
    if (!failing_startup("ORVEL_EXPECT_NO_IO_URING", &init_ran, &err))
        GTEST_SKIP() << "runs under the seccomp launcher";
    EXPECT_TRUE(init_ran) << "the loop is made after init";
    EXPECT_NE(err.find("orvel: io_uring_queue_init: Function not implemented\n"), std::string::npos) << err;
}

// ---- benchmark mode -----------------------------------------------------------------------

// The setting as the loop reads it: a positive budget ends the run by itself with the summary;
// anything else leaves the loop lazy (it waits), and the application quits it.
TEST_F(Run_Window, BenchmarkSetting) {
    struct Case {
        const char* value;
        const char* line;  // start of the summary, or null when the benchmark is off
        size_t views;
    };
    const Case cases[] = {
        {"1", "ORVEL_BENCH_STATS frames=0\n", 1},
        {"5", "ORVEL_BENCH_STATS frames=4 avg_ms=", 5},
        {"0x10", "ORVEL_BENCH_STATS frames=15 avg_ms=", 16},
        {"0", nullptr, 0},
        {"-3", nullptr, 0},
        {"twelve", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("ORVEL_BENCH_FRAMES", c.value, 1);
        iters_.clear();
        views_.clear();
        quit_posted_ = false;
        end_when = [this] { return elapsed_ms() > 1200; };
        testing::internal::CaptureStdout();
        bool ok = go();
        std::string out = testing::internal::GetCapturedStdout();
        std::fputs(out.c_str(), stdout);
        EXPECT_TRUE(ok);
        size_t idle = size_t(std::count_if(iters_.begin(), iters_.end(), [](const Iter& i) { return !i.drew; }));
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
            EXPECT_EQ(views_.size(), c.views);
            EXPECT_EQ(idle, 0u) << "it redraws continuously";
            EXPECT_FALSE(quit_posted_) << "it ended by itself";
        } else {
            EXPECT_EQ(out.find("ORVEL_BENCH_STATS"), std::string::npos) << out;
            EXPECT_GT(idle, 0u) << "lazy as usual";
        }
    }
    unsetenv("ORVEL_BENCH_FRAMES");
}

// ---- the renderer under the loop ----------------------------------------------------------

// The fakes below stand in for driver answers that a healthy lavapipe never gives.
PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR g_real_caps = nullptr;
int g_zero_extent_left = 0;
VKAPI_ATTR VkResult VKAPI_CALL caps_zero_at_first(VkPhysicalDevice d, VkSurfaceKHR s, VkSurfaceCapabilitiesKHR* out) {
    VkResult r = g_real_caps(d, s, out);
    if (g_zero_extent_left > 0) {
        --g_zero_extent_left;
        out->currentExtent = {0, 0};
    }
    return r;
}

PFN_vkCreateSwapchainKHR g_real_create_swapchain = nullptr;
int g_swapchain_fail_left = 0, g_swapchain_failed = 0;
VKAPI_ATTR VkResult VKAPI_CALL create_swapchain_failing(VkDevice d, const VkSwapchainCreateInfoKHR* ci,
                                                        const VkAllocationCallbacks* a, VkSwapchainKHR* out) {
    if (g_swapchain_fail_left > 0) {
        --g_swapchain_fail_left;
        ++g_swapchain_failed;
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return g_real_create_swapchain(d, ci, a, out);
}

PFN_vkQueueSubmit g_real_submit = nullptr;
int g_submit_fail_left = 0;
VKAPI_ATTR VkResult VKAPI_CALL submit_failing(VkQueue q, uint32_t n, const VkSubmitInfo* si, VkFence f) {
    if (g_submit_fail_left > 0 && n == 1 && si->commandBufferCount > 0) {
        --g_submit_fail_left;
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return g_real_submit(q, n, si, f);
}

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A surface with no extent yet at start-up (a window not mapped, or minimised) starts without a
// swapchain instead of failing silently; the first picture comes once the extent is there.
TEST_F(Run_Window, ZeroExtentAtStartupStartsWithoutASwapchain) {
    g_zero_extent_left = 3;
    debug_.on_instance_loaded = [](void*) {
        g_real_caps = vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR;
        vkf.GetPhysicalDeviceSurfaceCapabilitiesKHR = caps_zero_at_first;
    };
    end_when = [this] { return !views_.empty() || elapsed_ms() > 5000; };
    testing::internal::CaptureStderr();
    bool ok = go();
    std::string err = testing::internal::GetCapturedStderr();
    std::fputs(err.c_str(), stderr);
    EXPECT_TRUE(ok);
    EXPECT_LT(g_zero_extent_left, 2) << "start-up and a retry saw no extent";
    EXPECT_FALSE(views_.empty()) << "drawn once the surface had its size, without any event";
    EXPECT_EQ(count_of(err, "orvel: "), count_of(err, "orvel: gpu ")) << err;
}

// A swapchain rebuild that keeps failing prints its line once per run of failures, not at every
// frame that retries it.
TEST_F(Run_Window, FailingRebuildPrintsOncePerStreak) {
    g_swapchain_fail_left = 0;
    g_swapchain_failed = 0;
    debug_.on_device_loaded = [](void*) {
        g_real_create_swapchain = vkf.CreateSwapchainKHR;
        vkf.CreateSwapchainKHR = create_swapchain_failing;
    };
    app_.continuous = true;
    SDL_Window* main = nullptr;
    app_.on_window_created = [&main](Window* w) { main = w->handle; };
    int streaks = 0;
    int64_t frames = 0;
    body = [&](Ctx<Msg>&) {
        ++frames;
        // A streak starts with a resize once the last one has recovered.
        if (g_swapchain_fail_left == 0 && streaks < 2 && frames % 10 == 0) {
            ++streaks;
            g_swapchain_fail_left = 12;
            SDL_SetWindowSize(main, streaks == 1 ? 420 : 400, 300);
        }
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    end_when = [&] { return (streaks == 2 && g_swapchain_fail_left == 0 && frames > 40) || elapsed_ms() > 20000; };
    testing::internal::CaptureStderr();
    bool ok = go();
    std::string err = testing::internal::GetCapturedStderr();
    std::fputs(err.c_str(), stderr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(streaks, 2);
    EXPECT_EQ(g_swapchain_failed, 24) << "every retry went to the driver";
    EXPECT_EQ(count_of(err, "orvel: CreateSwapchainKHR: ERROR_OUT_OF_HOST_MEMORY\n"), 2u) << err;
}

// A failed submission leaves the acquire's semaphore with a signal pending: the recovery waits
// on it with an empty batch instead of destroying it, and frames go on, with the validation
// layers silent.
TEST_F(Run_Window, FailedSubmitRecoversWithoutDestroyingAPendingSemaphore) {
    g_submit_fail_left = 0;
    debug_.on_device_loaded = [](void*) {
        g_real_submit = vkf.QueueSubmit;
        vkf.QueueSubmit = submit_failing;
    };
    app_.continuous = true;
    int64_t frames = 0;
    body = [&](Ctx<Msg>&) {
        if (++frames == 5) g_submit_fail_left = 1;
        return View(View_Rect{{100, 50}, {1, 0, 0, 1}, 4});
    };
    end_when = [&] { return frames > 30 || elapsed_ms() > 20000; };
    testing::internal::CaptureStderr();
    bool ok = go();
    std::string err = testing::internal::GetCapturedStderr();
    std::fputs(err.c_str(), stderr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_submit_fail_left, 0);
    EXPECT_EQ(count_of(err, "orvel: QueueSubmit: ERROR_OUT_OF_HOST_MEMORY\n"), 1u) << err;
    EXPECT_GT(frames, 30) << "frames went on after the failure";
}

// ---- the form page ------------------------------------------------------------------------

// The demo application with real input: the page as drawn is read back by tesseract (a page that
// draws only some of its views fails), then Tab focuses the first field and typing fills it.
TEST_F(Run_Window, FormPageDrawsItsLabelsAndTakesTabAndTyping) {
    unsigned long xid = 0;
    auto form = form_demo::make_app();
    form.on_window_created = [&xid](Window* w) {
        xid = (unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(w->handle), "SDL.window.x11.window", 0);
    };
    std::string name;
    auto update = form.update;
    form.update = [&](form_demo::State s, form_demo::Msg m) {
        auto [next, cmd] = update(std::move(s), std::move(m));
        name = next.name;
        return std::pair{std::move(next), std::move(cmd)};
    };
    int stage = 0;
    Run_Probe p;
    p.renderer = &debug_;
    p.user = nullptr;
    const std::string shot = std::string(ORVEL_SHOT_DIR) + "/form-page.png";
    std::remove(shot.c_str());
    struct Ctl {
        unsigned long* xid;
        int* stage;
        std::string* name;
        const std::string* shot;
        int64_t t0;
        int64_t stage_at = 0;
    } ctl{&xid, &stage, &name, &shot, monotonic_now_ns()};
    p.user = &ctl;
    p.on_iteration = [](void* user, bool, int) {
        auto* c = static_cast<Ctl*>(user);
        double ms = double(monotonic_now_ns() - c->t0) / 1e6;
        std::string xd = std::string(ORVEL_XDOTOOL) + " ";
        if (*c->stage == 0 && ms > 800) {
            orvel_test::run(std::string(ORVEL_IMPORT) + " -window " + std::to_string(*c->xid) + " '" + *c->shot + "'");
            // The first field's box sits under its caption, below the page title.
            orvel_test::run(xd + "windowfocus --sync " + std::to_string(*c->xid));
            orvel_test::run(xd + "key Tab");
            *c->stage = 1;
        } else if (*c->stage == 1 && ms > 1600) {
            orvel_test::run(xd + "type --delay 20 Ada");
            *c->stage = 2;
        } else if (*c->stage == 2 && (*c->name == "Ada" || ms > 6000)) {
            *c->stage = 3;
            post_quit();
        }
    };
    ASSERT_TRUE(run(form, &p));
    EXPECT_EQ(name, "Ada");

    // Enlarged twice, the page's dark text on light reads as it is written.
    const std::string base = std::string(ORVEL_SHOT_DIR) + "/form-page-ocr";
    ASSERT_EQ(orvel_test::run(std::string(ORVEL_CONVERT) + " '" + shot + "' -resize 200% '" + base + ".png'"), 0);
    ASSERT_EQ(orvel_test::run(std::string(ORVEL_TESSERACT) + " '" + base + ".png' '" + base +
                              "' --psm 11 -l eng >/dev/null 2>&1"),
              0);
    std::ifstream f(base + ".txt");
    const std::string read((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The buttons (light text on colour) were drawn all along; the labels and fields are what went missing.
    for (const char* label : {"Your account", "Full name", "Ada Lovelace", "Email", "ada@example.org", "Computer name",
                              "analytical-engine", "Note", "Anything else", "Extra line 1", "Optional",
                              "The computer name is how this machine appears to others on the network."})
        EXPECT_NE(read.find(label), std::string::npos) << label << " not read in:\n" << read;
}

}  // namespace
}  // namespace orvel
