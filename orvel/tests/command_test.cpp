/*
 * Runs commands, delays, message passes and window operations against plain vectors and a
 * hand-moved clock instead of a live run loop. process_command turns a command into an entry in
 * one of the records that Loop::env points at: a message, a pending delay, a window operation, a
 * new theme or the quit flag. drain_due_delays later moves due entries into the message list, and
 * run_message_passes feeds that list to an app's update, runs the commands it returns and applies
 * the queued window operations to a host. That order is what the timing tests rely on: work queued
 * during a pass is seen by a later step, not by the message that queued it. The host is a fake for
 * the window tests, and a Renderer holding stack-made targets where the real host functions are
 * checked.
 */
#include "command.h"
#include "app.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <set>

#include "fake_host.h"
#include "renderer.h"

namespace orvel {
namespace {

using Msg = std::string;
using Cmd = Command<Msg>;

// Clock values and due times are int64_t nanoseconds, so these factors turn milliseconds and
// seconds into that unit.
constexpr int64_t ms = 1000000;
constexpr int64_t sec = 1000000000;

// The run loop's records a command reaches, with a clock the test moves by hand.
struct Loop {
    std::vector<Msg> msgs;
    std::vector<Pending_Delay<Msg>> pending;
    std::vector<Window_Op<Msg>> ops;
    std::vector<Window_Close_Reg<Msg>> regs;
    Theme theme;
    bool quit = false;
    // The clock stands still until a test moves it, so delays created one after another share the
    // same base time and their due times can be computed exactly.
    int64_t now = 5 * sec;

    // Builds a fresh environment on each call, but its pointers and the clock lambda refer to this
    // Loop, so results add up across calls. The Loop must stay in place and outlive the returned
    // value. No file-I/O state or worker pool is set here, which is why asynchronous commands sent
    // through it are dropped.
    Command_Env<Msg> env() {
        Command_Env<Msg> e;
        e.msgs = &msgs;
        e.pending = &pending;
        e.windows_pending = &ops;
        e.theme = &theme;
        e.quit_requested = &quit;
        e.now_ns = [this] { return now; };
        return e;
    }
};

// Gives the waiting messages in the order the pending list holds them, which is creation order and
// not due order.
std::vector<Msg> delayed(const Loop& l) {
    std::vector<Msg> out;
    for (const auto& d : l.pending) out.push_back(d.msg);
    return out;
}

TEST(Commands, BatchRunsItsCommandsInOrderAndNests) {
    Loop l;
    // Expected flow: a, b, d and e go straight to the message list in depth-first order, and none
    // adds nothing. The zero delay c is due at once yet still goes to the pending list, so it does
    // not appear between b and d.
    process_command(Cmd::batch({Cmd::send("a"), Cmd::batch({Cmd::send("b"), Cmd::delay("c", 0), Cmd::send("d")}),
                                Cmd::none(), Cmd::send("e")}),
                    l.env());
    EXPECT_EQ(l.msgs, (std::vector<Msg>{"a", "b", "d", "e"}));
    EXPECT_EQ(delayed(l), (std::vector<Msg>{"c"}));
    // The lvalue form copies and leaves the command as it was.
    Cmd again = Cmd::batch({Cmd::send("f"), Cmd::delay("g", 1)});
    process_command(again, l.env());
    EXPECT_EQ(l.msgs.back(), "f");
    EXPECT_EQ(again.commands[0].msg, "f");
}

TEST(Commands, NoneAndKindsPastTheLastDoNothing) {
    Theme t;
    t.radius_md = 4;
    for (int kind : {0, 10, 11, 128, 255}) {
        SCOPED_TRACE(kind);
        Loop l;
        Cmd c;
        c.kind = Command_Kind(kind);
        // Each payload is filled in although the kind should ignore it. If a kind were mistaken
        // for a neighbouring one, its message, delay, nested command, theme or window operation
        // would show up in one of the checks below.
        c.msg = "should not arrive";
        c.seconds = 0;
        c.commands = {Cmd::send("nested")};
        c.theme = &t;
        Window_Op<Msg> op = Window_Op<Msg>::open("w", {100, 100});
        c.window_op = &op;
        // The lvalue call has to come first: it leaves the payloads intact, so the rvalue call
        // that follows is tested with the same full command.
        process_command(c, l.env());
        process_command(std::move(c), l.env());
        EXPECT_TRUE(l.msgs.empty());
        EXPECT_TRUE(l.pending.empty());
        EXPECT_TRUE(l.ops.empty());
        EXPECT_EQ(l.theme, Theme{});
        EXPECT_FALSE(l.quit);
    }
    EXPECT_EQ(Cmd{}.kind, Command_Kind::None);
}

TEST(Commands, ThemeQuitAndOtherWork) {
    Loop l;
    Theme dark;
    dark.background = {0.1f, 0.1f, 0.1f, 1};
    dark.font_size_md = 15;
    // A null theme is sent twice for two reasons. Here it must leave the default in place, and
    // after the dark theme is set it must keep that one instead of resetting to the default.
    process_command(Cmd::set_theme(nullptr), l.env());
    EXPECT_EQ(l.theme, Theme{});
    process_command(Cmd::set_theme(&dark), l.env());
    EXPECT_EQ(l.theme, dark);
    process_command(Cmd::set_theme(nullptr), l.env());
    EXPECT_EQ(l.theme, dark);

    // Without file-I/O state or a pool, file work and worker threads run nothing but say so, once
    // each (the file-I/O and worker tests follow them through with both); null ones say nothing.
    Async_Op<Msg> read_op{Async_Read_File<Msg>{"/nonexistent", [](File_Read_Result) { return Msg("read"); }}};
    ::testing::internal::CaptureStderr();
    process_command(Cmd::async(&read_op), l.env());
    process_command(Cmd::async(nullptr), l.env());
    process_command(Cmd::run_thread(nullptr), l.env());
    process_command(Cmd::run_thread(thread_op_make<Msg>([] { return Msg("worked"); })), l.env());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "orvel: Async command dropped: no file-I/O loop to run it\n"
              "orvel: Run_Thread command dropped: no worker pool to run it\n");
    EXPECT_TRUE(l.msgs.empty());

    EXPECT_FALSE(l.quit);
    process_command(Cmd::quit(), l.env());
    EXPECT_TRUE(l.quit);
    EXPECT_TRUE(l.msgs.empty());
}

TEST(Commands, WindowOperationIsCopiedAndItsOwnKindDecides) {
    Loop l;
    {
        auto open = std::make_unique<Window_Op<Msg>>(Window_Op<Msg>::open("Log", {400, 300}));
        open->on_opened = [](Window_Id) { return Msg("opened"); };
        auto close = std::make_unique<Window_Op<Msg>>(Window_Op<Msg>::close(Window_Id{42}));
        process_command(Cmd::open_window(open.get()), l.env());
        process_command(Cmd::open_window(close.get()), l.env());  // a Close despite the command
        // Three commands leave two pending operations, because a null operation is skipped and not
        // queued as an empty entry.
        process_command(Cmd::close_window(nullptr), l.env());
    }  // the pointed-to records are gone; the pending copies stay valid
    ASSERT_EQ(l.ops.size(), 2u);
    EXPECT_EQ(l.ops[0].kind, Window_Op_Kind::Open);
    EXPECT_EQ(l.ops[0].title, "Log");
    EXPECT_EQ(l.ops[0].size, (std::array<int32_t, 2>{400, 300}));
    EXPECT_EQ(l.ops[0].on_opened(Window_Id{1}), "opened");
    EXPECT_EQ(l.ops[1].kind, Window_Op_Kind::Close);
    EXPECT_EQ(l.ops[1].id, Window_Id{42});
}

TEST(Delays, DueTimeFromSeconds) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    struct Case {
        float seconds;
        int64_t want;
    };
    const int64_t now = 7 * sec;
    // The rule is now plus seconds times 1e9, truncated and clamped. As a float, 0.15 is about
    // 0.15000000596, which gives 150000005 ns. 1e-10 s is 0.1 ns and truncates to 0. A negative
    // delay yields now and not a time in the past, while 1e30 s would be 1e39 ns, far beyond
    // int64_t, and so becomes the maximum.
    const Case cases[] = {
        {0.0f, now},
        {-1.0f, now},  // already due
        {0.5f, now + 500 * ms},
        {0.15f, now + 150000005},                       // f32 0.15 widened, then truncated
        {1e-10f, now},                                  // below a nanosecond
        {std::nanf(""), now},                           // nonsense is due at once
        {std::numeric_limits<float>::infinity(), max},  // never due, no overflow
        {1e30f, max},
    };
    for (const Case& c : cases) EXPECT_EQ(delay_due_ns(now, c.seconds), c.want) << c.seconds;
}

TEST(Delays, DeliveredInDueOrderEachWhenDue) {
    Loop l;
    const int64_t t0 = l.now;
    process_command(Cmd::delay("half", 0.5f), l.env());
    process_command(Cmd::delay("fifth", 0.2f), l.env());
    // Both halves of the batch read the same clock value and use the same seconds, so their due
    // times are identical and just their place in the list can decide the order.
    process_command(Cmd::batch({Cmd::delay("same-1", 0.3f), Cmd::delay("same-2", 0.3f)}), l.env());
    // f32 seconds: 0.2f is a little over 0.2 s, so the exact due times come from the rule.
    const int64_t d2 = delay_due_ns(t0, 0.2f), d3 = delay_due_ns(t0, 0.3f), d5 = delay_due_ns(t0, 0.5f);
    ASSERT_GE(d2, t0 + 200 * ms);
    ASSERT_LT(d2, t0 + 201 * ms);
    struct Step {
        int64_t at;
        std::vector<Msg> delivered;
        std::vector<Msg> left;
    };
    // The rows build on each other: the pending list carries over, so times must rise and each
    // row's leftovers are the next row's start. The pair d2 - 1 and d2 pins the boundary, where a
    // delay counts as due once the clock equals its due time, not a nanosecond earlier.
    const Step steps[] = {
        {t0 + 100 * ms, {}, {"half", "fifth", "same-1", "same-2"}},
        {d2 - 1, {}, {"half", "fifth", "same-1", "same-2"}},
        {d2, {"fifth"}, {"half", "same-1", "same-2"}},
        {d3, {"same-1", "same-2"}, {"half"}},  // same due time: creation order
        {d5 - 1, {}, {"half"}},
        {t0 + 2 * sec, {"half"}, {}},  // late delivery still delivers
        {t0 + 3 * sec, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at - t0);
        // Cleared so that each row sees just its own deliveries, since draining appends to the
        // list. The time is passed in directly, and l.now stays at t0.
        l.msgs.clear();
        drain_due_delays(l.pending, l.msgs, s.at);
        EXPECT_EQ(l.msgs, s.delivered);
        EXPECT_EQ(delayed(l), s.left);
    }
}

TEST(Delays, IdleWaitShortensToTheEarliestDelay) {
    Loop l;
    const int64_t t0 = l.now;
    // The last argument is the longest wait allowed. It is the answer for an empty list, and also
    // for the 5 s delay below, whose 5000 ms lie beyond it.
    EXPECT_EQ(delay_wait_ms(l.pending, t0, 100), 100);
    process_command(Cmd::delay("late", 5.0f), l.env());
    EXPECT_EQ(delay_wait_ms(l.pending, t0, 100), 100);
    process_command(Cmd::delay("soon", 0.0425f), l.env());
    EXPECT_EQ(delay_wait_ms(l.pending, t0, 100), 43);  // rounded up: a 42 ms wait would wake too early
    // At 50 ms the 42.5 ms delay is about 7.5 ms overdue, and the wait becomes 0, not a negative
    // number.
    EXPECT_EQ(delay_wait_ms(l.pending, t0 + 50 * ms, 100), 0);
}

// The wait is the smallest of several bounds: 100 ms, the time left until 500 ms after the last
// frame while text has focus, the earliest delay and the redraw deadline. A drag-out forces 0.
// With the frame 450 ms ago, 500 - 450 leaves 50 ms. At 499.3 ms ago the 0.7 ms left is rounded up
// to 1. An omitted deadline sets no bound.
TEST(Idle_Wait, BoundedByTextFocusDelaysAndDeadlines) {
    const int64_t now = 50 * sec;
    std::vector<Pending_Delay<Msg>> none;
    // The extra 5 ns push the first delay just past 70 ms, so an answer of 70 would wake before it
    // is due and 71 is needed.
    std::vector<Pending_Delay<Msg>> in_70{{now + 70 * ms + 5, "a"}, {now + 900 * ms, "b"}};
    // The due entry is placed second, so looking at just the front of the list would give 100 ms
    // where 0 is right.
    std::vector<Pending_Delay<Msg>> due{{now + 900 * ms, "b"}, {now, "a"}};
    std::vector<Pending_Delay<Msg>> half_ms{{now + 500'000, "a"}};
    struct Case {
        const char* name;
        Idle_Wait w;
        const std::vector<Pending_Delay<Msg>>* pending;
        int want;
    };
    const Case cases[] = {
        {"nothing pending waits 100 ms", {now}, &none, 100},
        {"text focus 450 ms after the frame", {now, true, now - 450 * ms}, &none, 50},
        {"text focus just drawn: the 500 ms are beyond the 100", {now, true, now}, &none, 100},
        {"text focus past its 500 ms: left to the redraw check", {now, true, now - 600 * ms}, &none, 100},
        {"the earliest delay, rounded up to be reached", {now}, &in_70, 71},
        {"text focus 499.3 ms after the frame wakes at the mark, not 100 ms later",
         {now, true, now - 499'300'000},
         &none,
         1},
        {"a delay due in half a millisecond waits 1 ms, not a busy 0", {now}, &half_ms, 1},
        {"a due delay anywhere in the list", {now}, &due, 0},
        {"a redraw deadline in 30 ms", {now, false, 0, now + 30 * ms}, &in_70, 30},
        {"a passed redraw deadline", {now, false, 0, now - 1}, &none, 0},
        {"a deadline later than a delay", {now, false, 0, now + 90 * ms}, &in_70, 71},
        {"a drag-out in progress never waits", {now, false, 0, 0, true}, &none, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(idle_wait_ms(c.w, *c.pending), c.want) << c.name;
}

// A tiny stand-in for the run loop's iterations: due delays, then the message passes.
struct Tick_State {
    std::vector<Msg> seen;
};

// A message source that feeds itself: "start" schedules a zero delay, and each "tick" schedules
// another while fewer than four messages have been seen. The current message is counted before the
// test, so the ticks arrive at sizes 2, 3 and 4, and the third one stops the chain.
App<Tick_State, Msg> ticking_app() {
    App<Tick_State, Msg> app;
    app.update = [](Tick_State s, Msg m) {
        s.seen.push_back(m);
        if (m == "start") return std::pair{std::move(s), Cmd::delay("tick", 0)};
        if (m == "tick" && s.seen.size() < 4) return std::pair{std::move(s), Cmd::delay("tick", 0)};
        return std::pair{std::move(s), Cmd::none()};
    };
    return app;
}

TEST(Delays, ZeroDelayIsDeliveredInTheNextIterationNotTheCurrentPasses) {
    Loop l;
    testing::Fake_Host fake;
    Window_Host host = fake.host();
    App<Tick_State, Msg> app = ticking_app();
    Tick_State state;
    l.msgs.push_back("start");
    // Draining before the passes is what keeps a zero delay out of the iteration that created it:
    // it is added to the pending list after the drain has finished. The result tells whether any
    // pass ran.
    auto iteration = [&] {
        drain_due_delays(l.pending, l.msgs, l.now);
        return run_message_passes(app, state, l.env(), host, l.regs);
    };
    EXPECT_TRUE(iteration());
    EXPECT_EQ(state.seen, (std::vector<Msg>{"start"}));
    EXPECT_EQ(l.pending.size(), 1u);
    l.now += 1;  // the next iteration, a moment later
    EXPECT_TRUE(iteration());
    EXPECT_EQ(state.seen, (std::vector<Msg>{"start", "tick"}));
    // The clock is not moved for these two iterations, and the ticks still arrive one per
    // iteration. The separation therefore comes from the order of steps and not from elapsed time.
    EXPECT_TRUE(iteration());
    EXPECT_TRUE(iteration());
    EXPECT_EQ(state.seen, (std::vector<Msg>{"start", "tick", "tick", "tick"}));
    EXPECT_FALSE(iteration());  // nothing left: no pass runs
}

TEST(Message_Passes, QuitLetsTheRemainingMessagesRun) {
    Loop l;
    testing::Fake_Host fake;
    Window_Host host = fake.host();
    App<Tick_State, Msg> app;
    app.update = [](Tick_State s, Msg m) {
        s.seen.push_back(m);
        if (m == "quit") return std::pair{std::move(s), Cmd::quit()};
        if (m == "more") return std::pair{std::move(s), Cmd::send("last")};
        return std::pair{std::move(s), Cmd::none()};
    };
    Tick_State state;
    // Quit just sets the flag. The two messages queued behind it still reach update, and so does
    // "last", which is sent while "more" is being handled, all within the single call below.
    l.msgs = {"quit", "more", "after"};
    EXPECT_TRUE(run_message_passes(app, state, l.env(), host, l.regs));
    EXPECT_TRUE(l.quit);
    EXPECT_EQ(state.seen, (std::vector<Msg>{"quit", "more", "after", "last"}));
    EXPECT_TRUE(l.msgs.empty());
}

// Fault: due times on the wall clock would stall every delayed message for as long as the
// clock was stepped back. Due times must come from CLOCK_MONOTONIC.
TEST(Delays, DueTimesComeFromTheMonotonicClock) {
    auto read = [](clockid_t c) {
        timespec ts{};
        clock_gettime(c, &ts);
        return int64_t(ts.tv_sec) * sec + ts.tv_nsec;
    };
    std::vector<Msg> msgs;
    std::vector<Pending_Delay<Msg>> pending;
    Command_Env<Msg> env;  // no clock injected: the framework's own
    env.msgs = &msgs;
    env.pending = &pending;
    // The command reads its clock between these two readings, so its due time must lie between
    // before + 250 ms and after + 250 ms. The value 0.25 is exact as a float, so no rounding slack
    // is needed.
    int64_t before = read(CLOCK_MONOTONIC);
    process_command(Cmd::delay("d", 0.25f), env);
    int64_t after = read(CLOCK_MONOTONIC);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_GE(pending[0].due_ns, before + 250 * ms);
    EXPECT_LE(pending[0].due_ns, after + 250 * ms);
    int64_t wall = read(CLOCK_REALTIME);
    // If the two clocks happened to be close together, a due time taken from the wrong one could
    // pass the checks above, so their distance is required first.
    ASSERT_GT(std::llabs(wall - after), int64_t(3600) * sec);  // the clocks are far apart here
    // Declarators are initialised from left to right, so m is read between m0 and m1 and must fall
    // within them.
    int64_t m0 = read(CLOCK_MONOTONIC), m = monotonic_now_ns(), m1 = read(CLOCK_MONOTONIC);
    EXPECT_LE(m0, m);
    EXPECT_LE(m, m1);
}

struct Win_State {
    std::vector<Msg> seen;
    // Not owned. It lets update count the host's targets in the middle of a batch, before queued
    // operations are applied. The count includes the main window.
    testing::Fake_Host* fake = nullptr;
    std::vector<size_t> targets_seen;
    Window_Id last_opened;
};

// Outlives the update that returns a command pointing into it, until the command has run.
struct Win_Shared {
    // A deque, because push_back keeps the addresses of earlier elements valid. Several commands
    // in one batch point at their own records here, and a vector could move those when it grows.
    std::deque<Window_Op<Msg>> ops;
    Window* created = nullptr;
};

// Writes the same "name:number" form that update parses, so a test can build a close request with
// it. A "closed:3" report is not taken for a request, because "close:" needs the colon right after
// the e.
Msg with_id(const char* what, Window_Id id) {
    return std::string(what) + ":" + std::to_string(id.value);
}

// "open" opens a window reporting opened/closed, "look" notes how many targets exist,
// "close:<n>" closes the window with that id value.
App<Win_State, Msg> window_app(Win_Shared* shared) {
    App<Win_State, Msg> app;
    app.update = [shared](Win_State s, Msg m) {
        s.seen.push_back(m);
        Cmd cmd;
        if (m == "open") {
            Window_Op<Msg> op = Window_Op<Msg>::open("Details", {320, 240});
            op.on_created = [shared](Window* w) { shared->created = w; };
            op.on_opened = [](Window_Id id) { return with_id("opened", id); };
            op.on_closed = [](Window_Id id) { return with_id("closed", id); };
            shared->ops.push_back(std::move(op));
            cmd = Cmd::open_window(&shared->ops.back());
        } else if (m == "look") {
            s.targets_seen.push_back(s.fake->count());
        } else if (m.rfind("opened:", 0) == 0) {
            s.last_opened = Window_Id{std::stoull(m.substr(7))};
        } else if (m.rfind("close:", 0) == 0) {
            shared->ops.push_back(Window_Op<Msg>::close(Window_Id{std::stoull(m.substr(6))}));
            cmd = Cmd::close_window(&shared->ops.back());
        }
        return std::pair{std::move(s), std::move(cmd)};
    };
    return app;
}

class Window_Ops : public ::testing::Test {
  protected:
    void SetUp() override {
        state_.fake = &fake_;
        app_ = window_app(&shared_);
    }
    // Queues the messages and runs them to the end, including the opened and closed reports that
    // the window operations add along the way. State, registrations and windows carry over to the
    // next call, so a test can act in stages.
    void passes(std::vector<Msg> queue) {
        for (Msg& m : queue) loop_.msgs.push_back(std::move(m));
        run_message_passes(app_, state_, loop_.env(), host_, loop_.regs);
        shared_.ops.clear();  // the commands have run; their records may go
    }
    size_t count(const Msg& m) { return size_t(std::count(state_.seen.begin(), state_.seen.end(), m)); }

    Loop loop_;
    testing::Fake_Host fake_;
    // Made from fake_, so it must stay declared after it: members are initialised in declaration
    // order.
    Window_Host host_ = fake_.host();
    Win_Shared shared_;
    App<Win_State, Msg> app_;
    Win_State state_;
};

TEST_F(Window_Ops, OpenIsAppliedAfterTheBatchAndReportsTheNewId) {
    passes({"open", "look"});
    EXPECT_EQ(state_.targets_seen, (std::vector<size_t>{1}));  // not yet open within the batch
    ASSERT_EQ(fake_.count(), 2u);
    Window_Id id = fake_.at(1).id;
    EXPECT_EQ(fake_.at(1).title, "Details");
    EXPECT_EQ(shared_.created, &fake_.at(1).window);  // on_created saw the new window
    EXPECT_EQ(state_.seen, (std::vector<Msg>{"open", "look", with_id("opened", id)}));
    EXPECT_EQ(state_.last_opened, id);
    ASSERT_EQ(loop_.regs.size(), 1u);
    EXPECT_EQ(loop_.regs[0].id, id);
    EXPECT_TRUE(loop_.ops.empty());
}

TEST_F(Window_Ops, CloseRegistrationFiresExactlyOnce) {
    passes({"open"});
    Window_Id id = state_.last_opened;
    // Both closes are queued before either is applied. The first destroys the window and uses up
    // its registration, and the second then finds neither, so there is one report and one destroy.
    // The "look" in between still counts two targets.
    passes({with_id("close", id), "look", with_id("close", id)});
    EXPECT_EQ(state_.targets_seen, (std::vector<size_t>{2}));  // closed after the batch
    EXPECT_EQ(fake_.count(), 1u);
    EXPECT_EQ(fake_.destroys, 1);
    EXPECT_EQ(count(with_id("closed", id)), 1u);
    EXPECT_TRUE(loop_.regs.empty());
    passes({with_id("close", id)});  // long after: still nothing
    EXPECT_EQ(count(with_id("closed", id)), 1u);
    EXPECT_EQ(fake_.destroys, 1);
}

TEST_F(Window_Ops, CloseOfTheMainWindowOrOfNoWindowIsIgnored) {
    passes({"open"});
    // Even a registration naming the main window never fires through a window operation.
    loop_.regs.push_back({fake_.main_id(), [](Window_Id id) { return with_id("closed", id); }});
    // Three ids that must be refused: the main window's, the empty one and one that no window here
    // has. Both registrations survive, the one from "open" and the one added by hand.
    passes({with_id("close", fake_.main_id()), with_id("close", Window_Id{}), with_id("close", Window_Id{987654321})});
    EXPECT_EQ(fake_.count(), 2u);
    EXPECT_EQ(fake_.destroys, 0);
    EXPECT_EQ(loop_.regs.size(), 2u);
    EXPECT_EQ(count(with_id("closed", fake_.main_id())), 0u);
}

TEST_F(Window_Ops, FailedOpenLeavesNoTrace) {
    for (bool target_fails : {false, true}) {
        SCOPED_TRACE(target_fails ? "target fails" : "window fails");
        // Each round fails one stage and lets the other succeed. Either way update sees just
        // "open": no opened report, no extra target and no close registration left behind.
        fake_.fail_window_open = !target_fails;
        fake_.fail_target = target_fails;
        state_.seen.clear();
        passes({"open"});
        EXPECT_EQ(state_.seen, (std::vector<Msg>{"open"}));
        EXPECT_EQ(fake_.count(), 1u);
        EXPECT_TRUE(loop_.regs.empty());
    }
}

TEST_F(Window_Ops, MarkedSecondaryWindowsCloseTheMainWindowNever) {
    passes({"open", "open", "open"});
    ASSERT_EQ(fake_.count(), 4u);
    Window_Id a = fake_.at(1).id, b = fake_.at(2).id, c = fake_.at(3).id;
    fake_.at(0).window.should_close = true;
    fake_.at(2).window.should_close = true;
    // A separate list, so the report for b does not reach update. The zero count after the later
    // close therefore shows that the late request itself produced nothing.
    std::vector<Msg> msgs;
    close_marked_secondary_windows(host_, loop_.regs, msgs);
    EXPECT_EQ(msgs, (std::vector<Msg>{with_id("closed", b)}));
    EXPECT_EQ(host_.target_ids(), (std::vector<Window_Id>{fake_.main_id(), a, c}));
    // A later Close for the same id finds neither the window nor its registration.
    passes({with_id("close", b)});
    EXPECT_EQ(count(with_id("closed", b)), 0u);
    EXPECT_EQ(loop_.regs.size(), 2u);
}

// Fault: with a target's address as its id, a new window placed at a closed one's address
// would answer to the stale id and be closed by it.
TEST_F(Window_Ops, StaleIdCannotCloseAWindowOpenedLater) {
    passes({"open"});
    Window_Id first = state_.last_opened;
    // Kept to prove the setup: unless the second window lands in the same record, an id based on
    // addresses would pass unnoticed. Operations are applied in order, so the close frees the
    // record before the open takes it.
    const testing::Fake_Host::Target* first_record = &fake_.at(1);
    passes({with_id("close", first), "open"});
    ASSERT_EQ(fake_.count(), 2u);
    ASSERT_EQ(&fake_.at(1), first_record);  // the record was reused
    Window_Id second = fake_.at(1).id;
    EXPECT_NE(second, first);
    passes({with_id("close", first)});
    EXPECT_EQ(fake_.count(), 2u);
    EXPECT_EQ(count(with_id("closed", second)), 0u);
    passes({with_id("close", second)});
    EXPECT_EQ(fake_.count(), 1u);
    EXPECT_EQ(count(with_id("closed", second)), 1u);
}

TEST(Window_Id, EachTargetRecordGetsItsOwn) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 100; ++i) {
        auto* t = new Window_Target{};  // as the renderer makes them
        EXPECT_TRUE(bool(t->id));
        EXPECT_TRUE(seen.insert(t->id.value).second);
        delete t;  // the next record may well land at the same address
    }
}

// The renderer's side without a GPU: only the parts that must never reach Vulkan.
TEST(Renderer_Window_Host, NeverClosesTheMainTargetOrAnUnknownOne) {
    Renderer r;
    Window main_window, second_window;
    Window_Target main_target, second_target;
    main_target.platform = &main_window;
    second_target.platform = &second_window;
    r.targets = {&main_target, &second_target};
    Theme theme;
    Window_Host host = renderer_window_host(r, theme);
    EXPECT_EQ(host.target_ids(), (std::vector<Window_Id>{main_target.id, second_target.id}));
    EXPECT_EQ(host.window_of(second_target.id), &second_window);
    EXPECT_EQ(host.window_of(Window_Id{}), nullptr);
    EXPECT_FALSE(window_host_is_secondary(host, main_target.id));
    EXPECT_TRUE(window_host_is_secondary(host, second_target.id));

    // The last id is newly issued and belongs to no target. A close of second_target is left out,
    // since that one would go ahead and reach the GPU.
    std::vector<Window_Op<Msg>> ops = {Window_Op<Msg>::close(main_target.id), Window_Op<Msg>::close(Window_Id{}),
                                       Window_Op<Msg>::close(new_window_id())};
    std::vector<Window_Close_Reg<Msg>> regs;
    regs.push_back({main_target.id, [](Window_Id) { return Msg("main closed"); }});
    std::vector<Msg> msgs;
    drain_window_ops(ops, host, regs, msgs);  // would reach the GPU if any close went ahead
    EXPECT_EQ(r.targets.size(), 2u);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(regs.size(), 1u);
    main_window.should_close = true;
    close_marked_secondary_windows(host, regs, msgs);
    EXPECT_EQ(r.targets.size(), 2u);
    // r is declared before the targets and so is destroyed after them. Emptying the list keeps it
    // from holding pointers to stack objects that are already gone.
    r.targets.clear();
}

TEST(Window_Id, NeverRepeats) {
    std::set<uint64_t> seen;
    uint64_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        Window_Id id = new_window_id();
        EXPECT_TRUE(bool(id));
        EXPECT_GT(id.value, last);
        last = id.value;
        seen.insert(id.value);
    }
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Window_Host, WithoutARendererOperationsDoNothing) {
    std::vector<Window_Op<Msg>> ops = {Window_Op<Msg>::open("w", {10, 10}), Window_Op<Msg>::close(Window_Id{5})};
    ops[0].on_opened = [](Window_Id) { return Msg("opened"); };
    std::vector<Window_Close_Reg<Msg>> regs;
    std::vector<Msg> msgs;
    // With an empty host the operations are still taken off the list, not kept for a later host.
    // The open reports nothing and registers nothing.
    drain_window_ops(ops, Window_Host{}, regs, msgs);
    EXPECT_TRUE(ops.empty());
    EXPECT_TRUE(msgs.empty());
    EXPECT_TRUE(regs.empty());
    close_marked_secondary_windows(Window_Host{}, regs, msgs);
    EXPECT_TRUE(msgs.empty());
}

TEST(Dispatch_Window_Close, FirstRegistrationOnlyOthersKeepTheirOrder) {
    std::vector<Window_Close_Reg<Msg>> regs;
    auto reg = [](const char* tag) { return [tag](Window_Id id) { return with_id(tag, id); }; };
    regs.push_back({Window_Id{1}, reg("a")});
    regs.push_back({Window_Id{2}, reg("b")});
    regs.push_back({Window_Id{1}, reg("c")});
    regs.push_back({Window_Id{3}, nullptr});  // registered without a message
    std::vector<Msg> msgs;
    // Id 1 is registered twice, as a and c. This call reports "a:1" and removes just that entry,
    // leaving 2, 1 and 3 in order. Id 3 has no callback, so its entry goes without a message, and
    // the unknown id 9 changes nothing.
    dispatch_window_close(regs, msgs, Window_Id{1});
    EXPECT_EQ(msgs, (std::vector<Msg>{"a:1"}));
    ASSERT_EQ(regs.size(), 3u);
    EXPECT_EQ(regs[0].id, Window_Id{2});
    EXPECT_EQ(regs[1].id, Window_Id{1});
    dispatch_window_close(regs, msgs, Window_Id{3});
    EXPECT_EQ(msgs.size(), 1u);
    EXPECT_EQ(regs.size(), 2u);
    dispatch_window_close(regs, msgs, Window_Id{9});
    EXPECT_EQ(regs.size(), 2u);
}

}  // namespace
}  // namespace orvel
