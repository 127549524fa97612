// Window operations and event routing on real windows: a private Xvfb, lavapipe, the validation
// layers reporting into a messenger (any report fails the test).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app.h"
#include "platform_events.h"
#include "renderer.h"
#include "renderer_debug.h"
#include "validation.h"
#include "xvfb.h"

namespace orvel {
namespace {

using orvel_test::g_validation;
using orvel_test::on_validation;

using Msg = std::string;
using Cmd = Command<Msg>;

Msg with_id(const char* what, Window_Id id) {
    return std::string(what) + ":" + std::to_string(id.value);
}

struct State {
    std::vector<Msg> seen;
    Window_Id opened;
};

class Real_Window_Ops : public ::testing::Test {
  protected:
    void SetUp() override {
        g_validation.clear();
        ASSERT_TRUE(orvel_test::start_x11_session(xvfb_, 120)) << "Xvfb did not start";
        debug_.callback = on_validation;
        ASSERT_TRUE(window_open(main_, "main", {400, 300}, Window_Geometry{}, 0));
        ASSERT_TRUE(renderer_init(r_, main_, true, &debug_));
        up_ = true;
        theme_.background = {0.1f, 0.1f, 0.1f, 1};
        host_ = renderer_window_host(r_, theme_);

        app_.update = [this](State s, Msg m) {
            s.seen.push_back(m);
            Cmd cmd;
            if (m == "open") {
                ops_.push_back(Window_Op<Msg>::open("Details", {240, 180}));
                ops_.back().on_created = [this](Window* w) { created_ = w; };
                ops_.back().on_opened = [](Window_Id id) { return with_id("opened", id); };
                ops_.back().on_closed = [](Window_Id id) { return with_id("closed", id); };
                cmd = Cmd::open_window(&ops_.back());
            } else if (m.rfind("opened:", 0) == 0) {
                s.opened = Window_Id{std::stoull(m.substr(7))};
            } else if (m.rfind("close:", 0) == 0) {
                ops_.push_back(Window_Op<Msg>::close(Window_Id{std::stoull(m.substr(6))}));
                cmd = Cmd::close_window(&ops_.back());
            }
            return std::pair{std::move(s), std::move(cmd)};
        };
    }

    void TearDown() override {
        if (up_) renderer_destroy(r_);
        if (main_.handle) SDL_DestroyWindow(main_.handle);
        SDL_Quit();
        orvel_test::end_x11_session(xvfb_);
        orvel_test::expect_no_validation();
    }

    void passes(std::vector<Msg> queue) {
        for (Msg& m : queue) msgs_.push_back(std::move(m));
        Command_Env<Msg> env;
        env.msgs = &msgs_;
        env.pending = &pending_;
        env.windows_pending = &window_ops_;
        env.theme = &theme_;
        env.quit_requested = &quit_;
        run_message_passes(app_, state_, env, host_, regs_);
        ops_.clear();
    }

    std::vector<Window*> windows() {
        std::vector<Window*> list;
        for (Window_Target* t : r_.targets) list.push_back(t->platform);
        return list;
    }

    // Polls what SDL has for a while, as the loop's iterations would.
    void pump_events(int rounds = 20) {
        for (int i = 0; i < rounds; ++i) {
            window_poll_events(windows());
            SDL_Delay(5);
        }
    }

    Window_Id main_id() { return r_.targets[0]->id; }

    size_t count(const Msg& m) { return size_t(std::count(state_.seen.begin(), state_.seen.end(), m)); }

    orvel_test::Xvfb xvfb_;
    Window main_;
    Renderer r_;
    Renderer_Debug debug_;
    bool up_ = false;
    Theme theme_;
    Window_Host host_;
    App<State, Msg> app_;
    State state_;
    std::deque<Window_Op<Msg>> ops_;
    Window* created_ = nullptr;
    std::vector<Msg> msgs_;
    std::vector<Pending_Delay<Msg>> pending_;
    std::vector<Window_Op<Msg>> window_ops_;
    std::vector<Window_Close_Reg<Msg>> regs_;
    bool quit_ = false;
};

TEST_F(Real_Window_Ops, OpenRouteEventsThenCloseOnce) {
    passes({"open"});
    ASSERT_EQ(r_.targets.size(), 2u);
    Window_Target* t = r_.targets[1];
    EXPECT_EQ(state_.opened, t->id);
    EXPECT_EQ(created_, t->platform);
    EXPECT_EQ(t->frame, 1u);  // its first, empty frame was drawn
    EXPECT_EQ(state_.seen, (std::vector<Msg>{"open", with_id("opened", t->id)}));

    // A real resize of the secondary window reaches that window's record only.
    pump_events();  // what the windows' mapping produced
    for (Window* w : windows()) window_reset_iteration(*w);
    ASSERT_TRUE(SDL_SetWindowSize(t->window, 320, 260));
    SDL_SyncWindow(t->window);
    pump_events();
    EXPECT_TRUE(t->platform->resized);
    EXPECT_EQ(t->platform->size_logical, (std::array<uint32_t, 2>{320, 260}));
    EXPECT_FALSE(main_.resized);
    EXPECT_EQ(main_.size_logical, (std::array<uint32_t, 2>{400, 300}));
    targets_rebuild_resized(r_);

    // A key event SDL delivers for the secondary window lands in its input.
    for (Window* w : windows()) window_reset_iteration(*w);
    SDL_Event key{};
    key.type = SDL_EVENT_KEY_DOWN;
    key.key.windowID = SDL_GetWindowID(t->window);
    key.key.scancode = SDL_SCANCODE_Q;
    key.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&key));
    pump_events(1);
    EXPECT_TRUE(t->platform->input.keys_pressed.contains(Key::Q));
    EXPECT_FALSE(main_.input.keys_pressed.contains(Key::Q));

    Window_Id id = t->id;
    SDL_WindowID sdl_id = SDL_GetWindowID(t->window);
    passes({with_id("close", main_id()), with_id("close", id), with_id("close", id)});
    EXPECT_EQ(r_.targets.size(), 1u);
    EXPECT_EQ(count(with_id("closed", id)), 1u);
    EXPECT_TRUE(regs_.empty());

    // Events still queued for the closed window touch no window.
    for (Window* w : windows()) window_reset_iteration(*w);
    key.key.windowID = sdl_id;
    ASSERT_TRUE(SDL_PushEvent(&key));
    pump_events(1);
    EXPECT_FALSE(main_.input.keys_pressed.contains(Key::Q));

    // A new window never answers to the old id.
    passes({"open", with_id("close", id)});
    ASSERT_EQ(r_.targets.size(), 2u);
    EXPECT_NE(r_.targets[1]->id, id);
    EXPECT_EQ(count(with_id("closed", id)), 1u);
}

TEST_F(Real_Window_Ops, MarkedSecondaryClosesWithItsRegistration) {
    passes({"open", "open"});
    ASSERT_EQ(r_.targets.size(), 3u);
    Window_Id first = r_.targets[1]->id, second = r_.targets[2]->id;
    r_.targets[1]->platform->should_close = true;
    main_.should_close = true;  // the main window goes with the run, never here
    close_marked_secondary_windows(host_, regs_, msgs_);
    ASSERT_EQ(r_.targets.size(), 2u);
    EXPECT_EQ(r_.targets[1]->id, second);
    EXPECT_EQ(msgs_, (std::vector<Msg>{with_id("closed", first)}));
    EXPECT_EQ(r_.cur, r_.targets.front());
}

TEST_F(Real_Window_Ops, FailedOpenTellsTheApplicationNothing) {
    // A title SDL can take, and flags X11 refuses: a window that cannot be both Vulkan and
    // OpenGL fails at creation.
    ops_.push_back(Window_Op<Msg>::open("bad", {100, 100}));
    ops_.back().flags = SDL_WINDOW_OPENGL;
    ops_.back().on_opened = [](Window_Id id) { return with_id("opened", id); };
    ops_.back().on_closed = [](Window_Id id) { return with_id("closed", id); };
    testing::internal::CaptureStderr();
    std::vector<Window_Op<Msg>> list = {ops_.back()};
    drain_window_ops(list, host_, regs_, msgs_);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r_.targets.size(), 1u);
    EXPECT_TRUE(msgs_.empty());
    EXPECT_TRUE(regs_.empty());
    EXPECT_NE(err.find("orvel: SDL.CreateWindow failed"), std::string::npos) << err;
}

// A window asked for larger than the screen opens inside it, as the X server has it: on a
// 1024 x 600 screen SDL alone would centre the installer's 860 x 640 window at y = -20.
TEST(Window_Placement, OpensInsideTheScreen) {
    struct Case {
        const char* screen;
        int width, height;  // of the screen
        int want_w, want_h;
    };
    const Case cases[] = {
        {"1024x600x24", 1024, 600, 860, 600},
        {"800x480x24", 800, 480, 800, 480},
        {"1920x1080x24", 1920, 1080, 860, 640},
    };
    for (const Case& c : cases) {
        orvel_test::Xvfb xvfb;
        ASSERT_TRUE(orvel_test::start_x11_session(xvfb, 120, c.screen)) << "Xvfb did not start";
        Window w;
        ASSERT_TRUE(window_open(w, "Install Tolvane OS", {860, 640}, Window_Geometry{}, 0)) << c.screen;
        SDL_SyncWindow(w.handle);
        const auto xid = static_cast<unsigned long>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(w.handle), "SDL.window.x11.window", 0));
        const orvel_test::X_Window_Info x = orvel_test::x11_window_info(xid);
        ASSERT_TRUE(x.ok) << c.screen;
        EXPECT_EQ(x.width, c.want_w) << c.screen;
        EXPECT_EQ(x.height, c.want_h) << c.screen;
        EXPECT_GE(x.x, 0) << c.screen;
        EXPECT_GE(x.y, 0) << c.screen;
        EXPECT_LE(x.x + x.width, c.width) << c.screen;
        EXPECT_LE(x.y + x.height, c.height) << c.screen;
        EXPECT_EQ(w.size_logical[1], uint32_t(c.want_h)) << c.screen;
        SDL_DestroyWindow(w.handle);
        SDL_Quit();
        orvel_test::end_x11_session(xvfb);
    }
}

// Real keyboard and mouse input: xdotool drives the X server through XTEST, SDL turns it into
// its events, and the event handling folds those into the window's input.
class Real_Input : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(orvel_test::start_x11_session(xvfb_, 120)) << "Xvfb did not start";
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        win_.handle = SDL_CreateWindow("input", 300, 200, 0);
        ASSERT_NE(win_.handle, nullptr) << SDL_GetError();
        SDL_SyncWindow(win_.handle);
        xid_ = std::to_string(SDL_GetNumberProperty(SDL_GetWindowProperties(win_.handle), "SDL.window.x11.window", 0));
        // Pointer over the window and keyboard focus on it, as a user's click would leave them.
        ASSERT_EQ(xdotool("mousemove --window " + xid_ + " 40 30"), 0);
        ASSERT_EQ(xdotool("windowfocus --sync " + xid_), 0);
        settle();
    }
    void TearDown() override {
        if (win_.handle) SDL_DestroyWindow(win_.handle);
        SDL_Quit();
        orvel_test::end_x11_session(xvfb_);
    }
    int xdotool(const std::string& args) { return orvel_test::run(std::string(ORVEL_XDOTOOL) + " " + args); }
    // One loop iteration's worth of events, after giving the server time to deliver them.
    void iteration() {
        window_reset_iteration(win_);
        settle();
    }
    void settle() {
        Window* list[] = {&win_};
        for (int i = 0; i < 20; ++i) {
            window_poll_events(list);
            SDL_Delay(5);
        }
    }

    orvel_test::Xvfb xvfb_;
    Window win_;
    std::string xid_;
};

TEST_F(Real_Input, KeysModifiersAndText) {
    iteration();
    ASSERT_EQ(xdotool("keydown shift"), 0);
    ASSERT_EQ(xdotool("keydown a"), 0);
    iteration();
    EXPECT_TRUE(win_.input.keys_pressed.contains(Key::A));
    EXPECT_TRUE(win_.input.keys_down.contains(Key::A));
    EXPECT_EQ(win_.input.modifiers, Modifier_Set{Modifier::Shift});
    EXPECT_EQ(key_events_for(win_.input), (std::vector<Key_Event>{{Key::A, Modifier_Set{Modifier::Shift}, true}}));

    ASSERT_EQ(xdotool("keyup a keyup shift"), 0);
    iteration();
    EXPECT_TRUE(win_.input.keys_released.contains(Key::A));
    EXPECT_FALSE(win_.input.keys_down.contains(Key::A));
    EXPECT_TRUE(win_.input.modifiers.empty());

    // A press and release within one iteration, and a key with no place in the map.
    ASSERT_EQ(xdotool("key Return Insert"), 0);
    iteration();
    EXPECT_EQ(key_events_for(win_.input), (std::vector<Key_Event>{{Key::Enter, {}, true}, {Key::Enter, {}, false}}));
    EXPECT_TRUE(win_.input.keys_down.empty());

    // Typed text while text input is on, concatenated in order.
    ASSERT_TRUE(SDL_StartTextInput(win_.handle)) << SDL_GetError();
    iteration();
    ASSERT_EQ(xdotool("type --delay 20 hi5"), 0);
    iteration();
    EXPECT_EQ(win_.input.text, "hi5");
    SDL_StopTextInput(win_.handle);
}

TEST_F(Real_Input, ClicksWheelAndMotion) {
    iteration();
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " 100 80"), 0);
    iteration();
    EXPECT_EQ(win_.input.mouse_pos, (std::array<float, 2>{100, 80}));
    EXPECT_TRUE(win_.input.mouse_physical_moved);
    EXPECT_EQ(win_.input.mouse_delta, (std::array<float, 2>{60, 50}));

    ASSERT_EQ(xdotool("click 1"), 0);
    iteration();
    EXPECT_TRUE(win_.input.pressed(Mouse_Button::Left));
    EXPECT_TRUE(win_.input.released(Mouse_Button::Left));
    EXPECT_FALSE(win_.input.button(Mouse_Button::Left));
    EXPECT_EQ(win_.input.mouse_click_count[0], 1);

    // SDL counts a quick second click as a double click.
    ASSERT_EQ(xdotool("click 1"), 0);
    iteration();
    EXPECT_EQ(win_.input.mouse_click_count[0], 2);

    ASSERT_EQ(xdotool("mousedown 3"), 0);
    iteration();
    EXPECT_TRUE(win_.input.button(Mouse_Button::Right));
    ASSERT_EQ(xdotool("mouseup 3"), 0);
    iteration();
    EXPECT_TRUE(win_.input.released(Mouse_Button::Right));

    // X11 reports wheel steps as buttons 4 and 5: two steps down.
    ASSERT_EQ(xdotool("click --repeat 2 --delay 10 5"), 0);
    iteration();
    EXPECT_EQ(win_.input.scroll, (std::array<float, 2>{0, -2}));
    EXPECT_FALSE(win_.input.pressed(Mouse_Button::Left));
}

}  // namespace
}  // namespace orvel
