// The wizard as the framework runs it: its State and Msg are the records' types, its update is
// called by the message passes, and its Tick comes back through the delayed-message list.
#include <gtest/gtest.h>

#include "app.h"
#include "fake_system.h"
#include "model.h"

namespace wizard {
namespace {

struct Loop {
    orvel::App<State, Msg> app;
    std::vector<Msg> msgs;
    std::vector<orvel::Pending_Delay<Msg>> pending;
    std::vector<orvel::Window_Op<Msg>> windows;
    std::vector<orvel::Window_Close_Reg<Msg>> regs;
    orvel::Theme theme;
    bool quit = false;
    int64_t now = 1'000'000'000;
    orvel::Command_Env<Msg> env;
    orvel::Window_Host host;

    Loop() {
        app.update = update;
        env.msgs = &msgs;
        env.pending = &pending;
        env.windows_pending = &windows;
        env.theme = &theme;
        env.quit_requested = &quit;
        env.now_ns = [this] { return now; };
    }
    void pass(State& s) { orvel::run_message_passes(app, s, env, host, regs); }
};

TEST(Framework, TheWizardRunsOnTheFrameworksRecords) {
    Fake_System fake;
    Use_System use(fake);
    fake.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";
    Loop loop;
    State s;
    s.disks = {{"/dev/sda", "512 GB", "Disk", 512'110'190'592, false}};
    fake.answer_disks({{"/dev/sda", "512110190592", ""}});
    for (Msg m : {Msg{Next{}}, Msg{Next{}}, Msg{Pick_Disk{0}}, Msg{Next{}}, Msg{Set_Fullname{"Ada Lovelace"}},
                  Msg{Set_Password{"pw"}}, Msg{Set_Password2{"pw"}}, Msg{Next{}}, Msg{Start{}}})
        loop.msgs.push_back(m);
    loop.pass(s);
    // A Start in the same moment as the Next that showed the summary is a double click's echo.
    EXPECT_EQ(s.page, Page_Ready);
    EXPECT_TRUE(loop.pending.empty());
    fake.now += 1'000'000'000;
    loop.msgs.push_back(Start{});
    loop.pass(s);
    EXPECT_EQ(s.page, Page_Installing);
    EXPECT_EQ(s.username, "ada");
    ASSERT_EQ(loop.pending.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Tick>(loop.pending[0].msg));
    // 0.15 s as a float, so a few nanoseconds past 150 ms.
    EXPECT_NEAR(static_cast<double>(loop.pending[0].due_ns - loop.now), 150e6, 10);

    // The Tick arrives when due and asks for the next while the run goes on.
    loop.now += 149'000'000;
    orvel::drain_due_delays(loop.pending, loop.msgs, loop.now);
    EXPECT_TRUE(loop.msgs.empty());
    loop.now += 1'000'100;
    orvel::drain_due_delays(loop.pending, loop.msgs, loop.now);
    ASSERT_EQ(loop.msgs.size(), 1u);
    loop.pass(s);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(loop.pending.size(), 1u);

    // Once the line has written the engine's status the last Tick asks for nothing more.
    fake.files["/run/user/1000/tn_run-TEST/tn_log"] = "\nEXIT=0\n";
    fake.files["/run/user/1000/tn_run-TEST/tn_done"] = "0\n";
    fake.busy.clear();
    loop.now += 150'000'100;
    orvel::drain_due_delays(loop.pending, loop.msgs, loop.now);
    loop.pass(s);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.page, Page_Finished);
    EXPECT_TRUE(loop.pending.empty());
}

}  // namespace
}  // namespace wizard
