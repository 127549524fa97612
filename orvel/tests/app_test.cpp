/*
 * Checks the application layer around the views: label defaults, the context handed to views, the
 * window, theme and geometry hooks, and the passes that feed messages to an update. Messages are
 * plain strings, so a test fills in windows or an environment, runs one procedure and compares the
 * queue as readable text. Most tests need no SDL video; the geometry test starts it with the dummy
 * driver and shuts it down itself.
 */
#include "app.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using Msg = std::string;

// Flattens the labels in a fixed order: 4 prompts, 12 months, 7 weekdays, 5 words, 28 in all.
// January therefore sits at index 4, which the test below relies on.
std::vector<std::string> all_labels(const Labels& l) {
    std::vector<std::string> v{l.search, l.select_placeholder, l.select_date, l.select_time};
    v.insert(v.end(), l.months.begin(), l.months.end());
    v.insert(v.end(), l.weekdays_short.begin(), l.weekdays_short.end());
    v.insert(v.end(), {l.am, l.pm, l.today, l.now, l.clear});
    return v;
}

// January alone decides: when it is empty the whole set is replaced, translated entries included,
// and when it is set nothing is filled in.
TEST(Labels, EmptyJanuaryMeansAllTwentyEightDefaults) {
    const std::vector<std::string> defaults = {
        "Search", "Select…", "Select date", "Select time", "January",  "February", "March", "April", "May", "June",
        "July",   "August",  "September",   "October",     "November", "December", "Su",    "Mo",    "Tu",  "We",
        "Th",     "Fr",      "Sa",          "AM",          "PM",       "Today",    "Now",   "Clear"};
    ASSERT_EQ(defaults.size(), 28u);
    EXPECT_EQ(all_labels(labels_with_defaults(Labels{})), defaults);

    Labels partial;  // the others set, January empty: replaced all the same
    partial.search = "Suchen";
    partial.months[1] = "Februar";
    partial.clear = "Leeren";
    EXPECT_EQ(all_labels(labels_with_defaults(partial)), defaults);

    Labels only_january;
    only_january.months[0] = "Januar";
    // Starts as 28 empty strings, so the entries beside January are expected to stay empty.
    std::vector<std::string> want(28);
    want[4] = "Januar";
    EXPECT_EQ(all_labels(labels_with_defaults(only_january)), want);
}

TEST(Ctx, SizeClassAndWhatItPointsTo) {
    struct Case {
        uint32_t width;
        int want;
    };
    // Tests both sides of each boundary: class 0 ends at 599, class 1 runs from 600 to 1099, and
    // class 2 starts at 1100.
    for (Case c : {Case{0, 0}, {599, 0}, {600, 1}, {1099, 1}, {1100, 2}, {4000, 2}})
        EXPECT_EQ(size_class_for(c.width), c.want) << c.width;

    Theme theme;
    Labels labels = default_labels();
    Window w;
    // A logical width of 860 falls between 600 and 1099, hence the size class 1 expected below.
    w.size_logical = {860, 640};
    std::vector<Msg> msgs;
    Ctx<Msg> ctx = make_ctx(theme, labels, w, msgs, nullptr, nullptr, nullptr);
    // Comparing addresses shows that the context refers to the caller's own objects, so these must
    // outlive it.
    EXPECT_EQ(ctx.theme, &theme);
    EXPECT_EQ(ctx.labels, &labels);
    EXPECT_EQ(ctx.input, &w.input);
    EXPECT_EQ(ctx.size_class, 1);
    send(&ctx, Msg("first"));
    send(&ctx, Msg("second"));
    EXPECT_EQ(msgs, (std::vector<Msg>{"first", "second"}));
}

TEST(System_Theme, CodesForTheHook) {
    EXPECT_EQ(system_theme_code(SDL_SYSTEM_THEME_LIGHT), 1);
    EXPECT_EQ(system_theme_code(SDL_SYSTEM_THEME_DARK), 2);
    EXPECT_EQ(system_theme_code(SDL_SYSTEM_THEME_UNKNOWN), 0);
    // 77 is no SDL theme value; such values map to 0, like the unknown theme.
    EXPECT_EQ(system_theme_code(77), 0);
}

struct Hooks_Case {
    Window main, second;
    std::vector<Msg> msgs;
    Window_Id main_id{1}, second_id{2};
    // The entries point into this struct, so it must stay alive and in place while the list is
    // used.
    std::vector<Hook_Window> list() { return {{&main, main_id}, {&second, second_id}}; }
};

TEST(Window_Hooks, CloseRequests) {
    App<int, Msg> with_hook;
    with_hook.on_close_request = [] { return Msg("asked to close"); };
    App<int, Msg> without;
    for (bool hooked : {true, false}) {
        SCOPED_TRACE(hooked ? "with on_close_request" : "without");
        // Built afresh for each round, so neither flags nor messages carry over from the hooked
        // run to the other.
        Hooks_Case h;
        h.main.close_requested = true;
        h.second.close_requested = true;
        run_window_hooks(hooked ? with_hook : without, h.list(), h.msgs);
        EXPECT_EQ(h.main.should_close, !hooked);  // the hook leaves the main window open
        EXPECT_TRUE(h.second.should_close);       // secondary windows never ask the hook
        EXPECT_EQ(h.msgs, hooked ? std::vector<Msg>{"asked to close"} : std::vector<Msg>{});
    }
}

// Focus losses of both windows are queued before any key. Keys then go window by window, with a
// window's presses ahead of its releases.
TEST(Window_Hooks, FocusLostThenKeysInTargetOrder) {
    App<int, Msg> app;
    app.on_focus_lost = [](Window_Id id) { return "lost " + std::to_string(id.value); };
    app.on_key = [](Key_Event e) {
        return std::string(e.down ? "down " : "up ") + std::to_string(int(e.key)) +
               (e.modifiers.contains(Modifier::Ctrl) ? " ctrl" : "");
    };
    Hooks_Case h;
    h.main.focus_lost = true;
    h.second.focus_lost = true;
    input_key_down(h.second.input, Key::B, std::nullopt, {Modifier::Ctrl}, false);
    // The main window's keys go straight into the sets without modifiers, so " ctrl" is expected
    // on the second window's B alone. The numbers are the enum values: A is 14, B 15 and Z 39.
    h.main.input.keys_pressed.add(Key::Z);
    h.main.input.keys_released.add(Key::A);
    run_window_hooks(app, h.list(), h.msgs);
    EXPECT_EQ(h.msgs, (std::vector<Msg>{"lost 1", "lost 2", "down 39", "up 14", "down 15 ctrl"}));

    App<int, Msg> none;  // no hooks: nothing queued
    h.msgs.clear();
    run_window_hooks(none, h.list(), h.msgs);
    EXPECT_TRUE(h.msgs.empty());
}

TEST(Window_Hooks, SystemThemeOnlyInAnIterationThatSawTheChange) {
    App<int, Msg> app;
    app.on_system_theme = [](uint8_t code) { return "scheme " + std::to_string(code); };
    Window main_window;
    std::vector<Msg> msgs;
    run_system_theme_hook(app, main_window, msgs);
    EXPECT_TRUE(msgs.empty());
    main_window.system_theme_changed = true;
    run_system_theme_hook(app, main_window, msgs);
    // The machine's theme is not known in advance, so the expected text asks system_theme_now for
    // the code.
    EXPECT_EQ(msgs, std::vector<Msg>{"scheme " + std::to_string(system_theme_now())});
    App<int, Msg> unhooked;
    run_system_theme_hook(unhooked, main_window, msgs);
    EXPECT_EQ(msgs.size(), 1u);
}

TEST(Geometry, EachOfTheFiveValuesCounts) {
    const Window_Geometry base{10, 20, 800, 600, false};
    // Applies one edit to a copy of `base`, so each expectation depends on a single field; the
    // empty edit is the control.
    auto changed = [&](auto f) {
        Window_Geometry g = base;
        f(g);
        return geometry_differs(base, g);
    };
    EXPECT_FALSE(changed([](Window_Geometry&) {}));
    EXPECT_TRUE(changed([](Window_Geometry& g) { g.x = 11; }));
    EXPECT_TRUE(changed([](Window_Geometry& g) { g.y = 0; }));
    EXPECT_TRUE(changed([](Window_Geometry& g) { g.width = 801; }));
    EXPECT_TRUE(changed([](Window_Geometry& g) { g.height = 1; }));
    EXPECT_TRUE(changed([](Window_Geometry& g) { g.maximized = true; }));
}

// A window of SDL's dummy video driver: real position and size through SDL, no display.
TEST(Geometry, ReportedOnlyWhenTheWindowReallyChanged) {
    // SDL picks its video driver during SDL_Init, so the hint has to come first.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    Window main_window;
    main_window.handle = SDL_CreateWindow("main", 860, 640, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(main_window.handle, nullptr) << SDL_GetError();
    App<int, Msg> app;
    app.on_geometry = [](Window_Geometry g) {
        return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
               std::to_string(g.height) + (g.maximized ? " max" : "");
    };
    // The App asked for exactly where the window opened: nothing to report.
    Window_Geometry last = window_geometry_now(main_window.handle);
    // With the requested and the last known geometry both equal to the real one, the first run has
    // no difference to find.
    app.geometry = last;
    std::vector<Msg> msgs;
    run_geometry_hook(app, main_window, last, msgs);
    EXPECT_TRUE(msgs.empty());
    SDL_SetWindowPosition(main_window.handle, 30, 40);
    run_geometry_hook(app, main_window, last, msgs);
    // Its silence also shows that the run before it brought `last` up to date.
    run_geometry_hook(app, main_window, last, msgs);  // no change since: no second report
    SDL_SetWindowSize(main_window.handle, 700, 500);
    run_geometry_hook(app, main_window, last, msgs);
    EXPECT_EQ(msgs, (std::vector<Msg>{"30,40 860x640", "30,40 700x500"}));
    App<int, Msg> unhooked;
    // The window really moves here, so the missing report comes from the missing hook.
    SDL_SetWindowPosition(main_window.handle, 50, 60);
    run_geometry_hook(unhooked, main_window, last, msgs);
    EXPECT_EQ(msgs.size(), 2u);
    SDL_DestroyWindow(main_window.handle);
    SDL_Quit();
}

// The shape an application's update is usually written in: state by value, message by
// reference, returning the new state with its command.
struct Counter {
    int ticks = 0;
};
std::pair<Counter, Command<Msg>> counter_update(Counter c, const Msg& m) {
    if (m == "tick") ++c.ticks;
    // Sends itself another tick until the count is 3: the first two ticks each queue one more and
    // the third queues none, so a single starting message ends in three passes.
    if (m == "tick" && c.ticks < 3) return {c, Command<Msg>::send("tick")};
    return {c, Command<Msg>{}};
}

TEST(App, TakesAnUpdateWrittenAsAPlainProcedure) {
    App<Counter, Msg> app;
    app.init = [] { return Counter{}; };
    app.update = counter_update;
    Counter state = app.init();
    std::vector<Msg> msgs{"tick"};
    std::vector<Pending_Delay<Msg>> pending;
    std::vector<Window_Op<Msg>> ops;
    std::vector<Window_Close_Reg<Msg>> regs;
    Theme theme;
    bool quit = false;
    Command_Env<Msg> env;
    // The environment holds pointers to the locals above, which must outlive the run.
    env.msgs = &msgs;
    env.pending = &pending;
    env.windows_pending = &ops;
    env.theme = &theme;
    env.quit_requested = &quit;
    EXPECT_TRUE(run_message_passes(app, state, env, Window_Host{}, regs));
    EXPECT_EQ(state.ticks, 3);  // three passes, one message each
}

TEST(Theme, ZeroThemeIsUsedUnchanged) {
    // Nothing substitutes defaults for a theme the application left zeroed.
    std::vector<Msg> msgs;
    std::vector<Pending_Delay<Msg>> pending;
    std::vector<Window_Op<Msg>> ops;
    Theme live;
    // Gives the live theme a value that differs from zero, so equality with Theme{} afterwards
    // proves that it was overwritten.
    live.primary = {1, 0, 0, 1};
    bool quit = false;
    Command_Env<Msg> env;
    env.msgs = &msgs;
    env.pending = &pending;
    env.windows_pending = &ops;
    env.theme = &live;
    env.quit_requested = &quit;
    Theme zero;
    process_command(Command<Msg>::set_theme(&zero), env);
    EXPECT_EQ(live, Theme{});
    EXPECT_EQ(live.background, (Color{0, 0, 0, 0}));
    EXPECT_EQ(live.font_size_md, 0.0f);
}

}  // namespace
}  // namespace orvel
