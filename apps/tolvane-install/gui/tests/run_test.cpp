// A run's life as the wizard sees it, over a fake system: how it ends when the engine could not
// say, a run that seems stuck and its Cancel, closing the window, a disk swapped before Start, a
// folder too full for the log, a flood of output, and a run that another wizard left behind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_system.h"
#include "model.h"

namespace wizard {
namespace {

// The runtime folder the fake environment hands out as XDG_RUNTIME_DIR. The record tn_run and the
// lock tn_lock lie directly in it; the rest of a run lies in its own folder below.
const std::string k_r = "/run/user/1000";
// The part after the slash must stay the same as the name in the record "tn_run-abc123 12",
// because the wizard is expected to arrive at this path from that record.
const std::string k_dir = k_r + "/tn_run-abc123";
// The key files in these tests hold this text plus a line end, while the state is expected to hold
// it without one.
const std::string k_key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";

// A run's folder in the runtime folder, its record naming it, its line still holding the run lock.
void running_files(Fake_System& f, const std::string& log = "") {
    // The files stay as they are when a test ends the run; what changes then is the lock in busy
    // and, in most cases, a tn_done file that the test adds itself.
    f.envs["XDG_RUNTIME_DIR"] = k_r;
    f.paths.insert(k_dir);
    f.files[k_dir + "/tn_log"] = log;
    // The folder's name and the number of steps: a wizard that picks up this record must show 12
    // steps in total.
    f.files[k_r + "/tn_run"] = "tn_run-abc123 12\n";
    // A path in busy counts as a lock that some other process holds. Clearing busy is how the
    // tests let the run's line end.
    f.busy.insert(k_r + "/tn_lock");
}

// Sets up by hand what a started or found run would leave in the state, so that poll_install can
// be called straight away. It has to agree with running_files: the same folder, and the 12 steps
// of its record.
State following() {
    State s;
    s.live = true;
    s.running = true;
    s.page = Page_Installing;
    s.run_dir = k_dir;
    s.steps_total = 12;
    s.status = "Starting…";
    return s;
}

// Compares the whole text of a call, so a test must spell the command with its exact quoting. How
// often a call was made, or in which order, is not looked at.
bool called(const Fake_System& f, const std::string& call) {
    return std::find(f.calls.begin(), f.calls.end(), call) != f.calls.end();
}

// Overwrites and removes the three secret files. The ";" makes rm run even when shred fails or is
// not there, so a file shred could not handle is removed all the same. The log and the status are
// not in the list and stay readable.
const std::string k_destroy_secrets = "run: shred -u '" + k_dir + "/tn_pw' '" + k_dir + "/tn_luks' '" + k_dir +
                                      "/tn_reckey' 2>/dev/null; rm -f '" + k_dir + "/tn_pw' '" + k_dir + "/tn_luks' '" +
                                      k_dir + "/tn_reckey'";

// Gives a run without a usable status one poll per row. A held lock or a sleeping engine keeps the
// run going. An ended engine or a foreign process under its number, with room on the disk, counts
// as stopped. A status that can't be read, or a folder too full to take one, leaves the outcome
// unknown.
TEST(RunEnd, WithoutAStatusTheWizardSaysWhatItKnows) {
    struct Case {
        const char* what;
        bool line_alive;
        int engine_pid_state;  // 0 no pid, 'S' sleeping, 'Z' ended, 'O' another program
        // Without a value there is no tn_done at all; an empty string writes an empty file. The
        // two must not be mixed up: with plenty of room the first can mean a killed line, the
        // second is an unknown outcome.
        std::optional<std::string> done;
        int64_t free;
        bool running, failed;
        // Rows that go on running carry Engine here, but the loop moves on before it compares this
        // field for them.
        Run_End end;
        std::string note;
        bool key_kept;
    };
    // 1 GiB, so that a lack of space can't be what explains the missing status in the rows that
    // use it.
    const int64_t plenty = int64_t(1) << 30;
    const Case cases[] = {
        {"the line still runs", true, 0, std::nullopt, plenty, true, false, Run_End::Engine, "", false},
        {"the line was killed but the engine goes on", false, 'S', std::nullopt, plenty, true, false, Run_End::Engine,
         "", false},
        {"the line was killed", false, 'Z', std::nullopt, plenty, false, true, Run_End::Stopped,
         "The installer stopped unexpectedly.", false},
        {"the line was killed and the engine's number went to another program", false, 'O', std::nullopt, plenty, false,
         true, Run_End::Stopped, "The installer stopped unexpectedly.", false},
        {"a status nobody can read", false, 0, "", plenty, false, false, Run_End::Unknown,
         "Its exit status in " + k_dir + "/tn_done could not be read.", true},
        {"a status that is no number", false, 0, "0k\n", plenty, false, false, Run_End::Unknown,
         "Its exit status in " + k_dir + "/tn_done could not be read.", true},
        {"a folder too full for the status", false, 0, std::nullopt, 4096, false, false, Run_End::Unknown,
         "The folder " + k_r + " is full, so the installer could not record how it ended.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake_System fake;
        // Declared after the fake, so it is destroyed first, while the system it refers to still
        // exists.
        Use_System use(fake);
        // One step line with its colour codes. It must count as one finished step, which shows
        // that the poll that ends a run still reads the log.
        running_files(fake, "  \033[36m 1\033[0m \033[33m▶\033[0m wipefs -a /dev/sda\n");
        // The key file is there in every row, so whether the key is shown depends on the outcome
        // alone.
        fake.files[k_dir + "/tn_reckey"] = k_key + "\n";
        if (!c.line_alive) fake.busy.clear();
        if (c.engine_pid_state) {
            fake.files[k_dir + "/tn_pid"] = "4242\n";
            // In a stat line the program's name stands in parentheses with the state letter after
            // it. The 'O' row is asleep like the living engine and differs in the name alone, bash
            // for sudo, so a check of the number and the state would take it for the engine.
            fake.files["/proc/4242/stat"] = c.engine_pid_state == 'O'
                                                ? "4242 (bash) S 1 2 3"
                                                : std::string("4242 (sudo) ") + char(c.engine_pid_state) + " 1 2 3";
        }
        // Asks whether there is a value, not whether it is empty, so the row with "" still gets
        // its file.
        if (c.done) fake.files[k_dir + "/tn_done"] = *c.done;
        fake.free = c.free;
        State s = following();
        Command cmd = poll_install(s);
        EXPECT_EQ(s.running, c.running);
        // Delay asks for another poll later; None ends the polling along with the run.
        EXPECT_EQ(cmd.kind, c.running ? orvel::Command_Kind::Delay : orvel::Command_Kind::None);
        if (c.running) continue;
        EXPECT_EQ(s.failed, c.failed);
        EXPECT_EQ(s.run_end, c.end);
        EXPECT_EQ(s.end_note, c.note);
        EXPECT_EQ(s.page, Page_Installing);
        EXPECT_EQ(s.steps_done, 1);
        // An unknown outcome may have installed: its key is shown and its file kept.
        EXPECT_EQ(s.recovery_key, c.key_kept ? k_key : "");
        EXPECT_EQ(s.key_path, c.key_kept ? k_dir + "/tn_reckey" : "");
        // The shorter list leaves out tn_reckey, the file whose path the page goes on showing.
        const std::string two = "'" + k_dir + "/tn_pw' '" + k_dir + "/tn_luks'";
        EXPECT_TRUE(
            called(fake, c.key_kept ? "run: shred -u " + two + " 2>/dev/null; rm -f " + two : k_destroy_secrets));
        // Either way the result has been shown: the record goes, nothing else.
        EXPECT_TRUE(called(fake, "run: rm -f '" + k_r + "/tn_run'"));
        // A failure that may have installed is never offered again as if nothing happened.
        EXPECT_EQ(update(s, Retry{}).first.page, c.failed ? Page_Ready : Page_Installing);
    }
}

// Takes one run through its quiet time, a Cancel that is confirmed too early, one that is
// confirmed in time, and the status the stopped engine leaves behind.
TEST(RunEnd, AStuckRunOffersCancelWhichStopsTheEngine) {
    Fake_System fake;
    Use_System use(fake);
    running_files(fake, "══ PARTITION\n");
    fake.files[k_dir + "/tn_pid"] = "4242\n";
    State s = following();
    // Nanoseconds on both sides of ten minutes: 599 s is still patience, 601 s is a stall.
    const std::pair<int64_t, bool> quiet[] = {{0, false}, {599'000'000'000, false}, {601'000'000'000, true}};
    for (const auto& [ns, stalled] : quiet) {
        fake.unchanged[k_dir + "/tn_log"] = ns;
        poll_install(s);
        EXPECT_EQ(s.stalled, stalled) << ns;
    }
    // Cancel asks first; the answer that stops the run waits out a double click.
    s = update(s, Ask_Cancel{}).first;
    EXPECT_EQ(s.dialog, Dialog::Cancel);
    // The fake clock has not moved since the dialog opened, so this answer counts as the second
    // half of a double click and the dialog stays.
    s = update(s, Confirm_Dialog{}).first;
    EXPECT_EQ(s.dialog, Dialog::Cancel);
    EXPECT_FALSE(called(fake, "terminate 4242"));
    s = update(s, Dismiss_Dialog{}).first;
    EXPECT_EQ(s.dialog, Dialog::None);
    s = update(s, Ask_Cancel{}).first;
    // Exactly the guard's length and no more, so the answer must count from that very moment.
    fake.now += k_double_click_guard_ns;
    s = update(s, Confirm_Dialog{}).first;
    EXPECT_TRUE(called(fake, "terminate 4242"));
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.dialog, Dialog::None);
    // The log is still marked as unchanged for 601 s from the loop above; only the cancel keeps
    // the run from being called stalled again.
    poll_install(s);
    EXPECT_FALSE(s.stalled) << "no second Cancel while the engine stops";
    // The engine's abort path ends the run: its status says it failed.
    fake.files[k_dir + "/tn_log"] += "ENGINE ABORT: terminated\n\nEXIT=143\n";
    // 143 is 128 + 15, the status a shell gives for a program ended by SIGTERM.
    fake.files[k_dir + "/tn_done"] = "143\n";
    fake.busy.clear();
    poll_install(s);
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.failed);
    // The run still counts as failed; having been cancelled only changes the words.
    EXPECT_EQ(s.end_note, "The installation was cancelled.");
    EXPECT_TRUE(called(fake, k_destroy_secrets));
}

TEST(RunEnd, ClosingTheWindowDuringARunAsksFirst) {
    Fake_System fake;
    Use_System use(fake);
    // Not running: the window closes the orderly way.
    State idle;
    EXPECT_EQ(update(idle, Close_Request{}).second.kind, orvel::Command_Kind::Quit_App);
    State s = following();
    // The later updates start from this same state, since update hands back the next state and
    // their results are dropped.
    auto [asking, cmd] = update(s, Close_Request{});
    EXPECT_EQ(cmd.kind, orvel::Command_Kind::None);
    EXPECT_EQ(asking.dialog, Dialog::Close);
    // A second close request, or a click right where the dialog appeared, closes nothing.
    EXPECT_EQ(update(asking, Close_Request{}).first.dialog, Dialog::Close);
    EXPECT_EQ(update(asking, Confirm_Dialog{}).first.dialog, Dialog::Close);
    EXPECT_EQ(update(asking, Dismiss_Dialog{}).first.dialog, Dialog::None);
    fake.now += k_double_click_guard_ns;
    // The fake reports the exit as an exception, so the test can look at the status and go on.
    // Reaching the line after update means that no exit took place.
    try {
        update(asking, Confirm_Dialog{});
        ADD_FAILURE() << "the window stayed";
    } catch (const Exit_Called& e) {
        EXPECT_EQ(e.status, 0);
    }
    // No terminate and no shred: closing the window must leave the engine and its files alone.
    EXPECT_TRUE(fake.calls.empty()) << "the run goes on: nothing of it is touched";
    // The run ends while the question stands: it goes, the result shows.
    running_files(fake);
    fake.files[k_dir + "/tn_done"] = "1\n";
    fake.busy.clear();
    poll_install(asking);
    EXPECT_EQ(asking.dialog, Dialog::None);
    EXPECT_TRUE(asking.failed);
}

TEST(RunStart, ADiskSwappedSinceItWasPickedIsRefused) {
    // Path, size in bytes and model, as the disk probe reports them.
    const std::vector<std::array<std::string, 3>> picked = {{"/dev/sdb", "512110190592", "Samsung SSD 870"}};
    struct Case {
        const char* what;
        std::vector<std::array<std::string, 3>> now;
        bool starts;
    };
    // Each refused row differs from the picked disk in one thing. The last one has its size and
    // model at another path, so the path counts too.
    const Case cases[] = {
        {"the same disk", picked, true},
        {"another size at the name", {{"/dev/sdb", "31914983424", "Samsung SSD 870"}}, false},
        {"another model at the name", {{"/dev/sdb", "512110190592", "Cruzer Blade"}}, false},
        {"gone", {{"/dev/sda", "512110190592", "Samsung SSD 870"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake_System fake;
        Use_System use(fake);
        fake.envs["XDG_RUNTIME_DIR"] = k_r;
        fake.answer_disks(c.now);
        State s;
        s.page = Page_Ready;
        // The size in bytes has to be the number in picked, or even the first row would be
        // refused.
        s.disks = {{"/dev/sdb", "512 GB", "Samsung SSD 870", 512'110'190'592, false}};
        s.selected = 0;
        Command cmd = start_install(s);
        EXPECT_EQ(cmd.kind, c.starts ? orvel::Command_Kind::Delay : orvel::Command_Kind::None);
        if (c.starts) continue;
        EXPECT_EQ(s.page, Page_Disk);
        // The list was read anew, so the old index 0 could now mean another disk.
        EXPECT_EQ(s.selected, -1);
        EXPECT_EQ(s.disks.size(), 1u) << "the list as it is now";
        // Names the disk as it was picked, which is no longer in the new list.
        EXPECT_EQ(s.disk_note,
                  "The disk at /dev/sdb is not the Samsung SSD 870 (512 GB) you picked any more. Pick the disk again.");
        // rfind with position 0 looks at the start of the text alone, so this is a test for the
        // prefix.
        for (const auto& call : fake.calls) EXPECT_EQ(call.rfind("capture: ", 0), 0u) << "only probes: " << call;
        // Picking again clears the note.
        EXPECT_TRUE(update(s, Pick_Disk{0}).first.disk_note.empty());
    }
}

TEST(RunStart, AFolderThatCannotTakeTheLogStartsNothing) {
    struct Case {
        const char* what;
        int64_t free;
        // When false, the fake fails the writing of secrets: the free space is reported, but it
        // can't be filled.
        bool probe_write_ok;
        bool starts;
    };
    // 4 MiB is refused and 1 GiB is enough; the limit between them is not pinned here.
    const Case cases[] = {
        {"room", int64_t(1) << 30, true, true},
        {"too little free space", 4 << 20, true, false},
        {"free space that can't be written", int64_t(1) << 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake_System fake;
        Use_System use(fake);
        fake.envs["XDG_RUNTIME_DIR"] = k_r;
        // The same disk that is picked below, so the check for a swapped disk passes and the space
        // alone decides.
        fake.answer_disks({{"/dev/sdb", "512110190592", "Samsung SSD 870"}});
        fake.free = c.free;
        fake.secrets_fail = !c.probe_write_ok;
        State s;
        s.page = Page_Ready;
        s.disks = {{"/dev/sdb", "512 GB", "Samsung SSD 870", 512'110'190'592, false}};
        s.selected = 0;
        EXPECT_EQ(start_install(s).kind, c.starts ? orvel::Command_Kind::Delay : orvel::Command_Kind::None);
        // Unlike a swapped disk, a full folder leaves the user on the summary page, with the
        // choice intact.
        EXPECT_EQ(s.page, c.starts ? Page_Installing : Page_Ready);
        EXPECT_EQ(s.start_error,
                  c.starts ? "" : "There is not enough free space in " + k_r + " for the installer's log.");
        if (!c.starts) {
            for (const auto& call : fake.calls) EXPECT_EQ(call.find("run holding"), std::string::npos) << call;
        }
    }
}

TEST(RunFollow, AFloodOfOutputIsReadOnceAndOnlyItsEndIsKept) {
    Fake_System fake;
    Use_System use(fake);
    // 40 MB of step lines, one line of 1 MB without an end among them, the summary last.
    std::string log;
    const std::string step = "  \033[36m 7\033[0m \033[33m▶\033[0m cp -a /run/live/rootfs/. /mnt/target\n";
    // A step line is 64 bytes long, the arrow taking three of them, which makes 625'000 lines.
    const size_t steps = 40'000'000 / step.size();
    for (size_t i = 0; i < steps; ++i) {
        log += step;
        if (i == steps / 2) log += std::string(1'000'000, 'x') + "\n";
    }
    log += "\n══ SUMMARY\n  12 steps · unencrypted · APPLIED\n\nEXIT=0\n";
    running_files(fake, log);
    fake.files[k_dir + "/tn_done"] = "0\n";
    // The run is over before the first poll, yet it must not end in the state until the whole log
    // has been read.
    fake.busy.clear();
    State s = following();
    s.steps_total = int(steps);
    int ticks = 0;
    // The limit keeps a run that never ends from hanging the test.
    while (s.running && ticks < 1000) {
        poll_install(s);
        ++ticks;
    }
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.failed);
    // All these lines carry the number 7, so the count can only come from the lines themselves.
    EXPECT_EQ(s.steps_done, int(steps));
    EXPECT_EQ(s.log.offset, int64_t(log.size())) << "every byte once";
    // One poll per full read, and one for the rest, which also ends the run.
    EXPECT_EQ(ticks, int(log.size() / k_log_read_max) + 1);
    EXPECT_LE(s.log_text.size(), k_log_tail_max);
    EXPECT_TRUE(s.log.tail_cut);
    EXPECT_NE(s.log_text.find("APPLIED\n\nEXIT=0\n"), std::string::npos) << "the end is kept";
    // The line's indent is kept, its line end is not.
    EXPECT_EQ(s.log.summary, "  12 steps · unencrypted · APPLIED");
}

TEST(RunFollow, ALongLineIsCutAndALastLineWithoutAnEndIsKept) {
    Fake_System fake;
    Use_System use(fake);
    // The lock is still held, so the last line may yet grow: "no end" has to wait.
    running_files(fake, std::string(3 * k_log_line_max, 'y') + "\n══ COPY ROOTFS\nno end");
    State s = following();
    poll_install(s);
    EXPECT_TRUE(s.running);
    // Compared inside EXPECT_TRUE, so a failure prints the size and not the very long line. The
    // heading's two bars come out as "--", and the unfinished line is not there yet.
    EXPECT_TRUE(s.log_text == std::string(k_log_line_max, 'y') + " [cut]\n-- COPY ROOTFS\n") << s.log_text.size();
    EXPECT_EQ(s.status, "Copying Tolvane OS…");
    fake.files[k_dir + "/tn_log"] += " here\n\nEXIT=0\n";
    fake.files[k_dir + "/tn_done"] = "0\n";
    fake.busy.clear();
    // The state is checked after the second poll, so the test does not say which of the two ends
    // the run.
    poll_install(s);
    poll_install(s);
    EXPECT_FALSE(s.running);
    // The line came in two reads and must appear as one.
    EXPECT_NE(s.log_text.find("\nno end here\n\nEXIT=0\n"), std::string::npos) << s.log_text;
}

// Starts a wizard beside a record found in the runtime folder. It follows the run when the record
// names a run folder that exists, and owns it only if no other wizard holds the folder's tn_owner
// lock.
TEST(RunFollow, AWizardThatStartsFollowsARunItFinds) {
    struct Case {
        const char* what;
        std::string record;
        bool folder, owner_alive;
        bool follows, owner;
    };
    const Case cases[] = {
        {"none", "", true, false, false, false},
        {"a run whose wizard is gone", "tn_run-abc123 12\n", true, false, true, true},
        {"a run whose wizard is still there", "tn_run-abc123 12\n", true, true, true, false},
        {"a record whose folder is gone", "tn_run-abc123 12\n", false, false, false, false},
        {"a record that names something else", "../../etc 12\n", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake_System fake;
        Use_System use(fake);
        fake.envs["XDG_RUNTIME_DIR"] = k_r;
        // An empty record means no file at all, not an empty one.
        if (!c.record.empty()) fake.files[k_r + "/tn_run"] = c.record;
        if (c.folder) fake.paths.insert(k_dir);
        if (c.owner_alive) fake.busy.insert(k_dir + "/tn_owner");
        State s = init();
        EXPECT_EQ(s.running, c.follows);
        EXPECT_EQ(s.page, c.follows ? Page_Installing : Page_Welcome);
        EXPECT_EQ(first_command(s).kind, c.follows ? orvel::Command_Kind::Delay : orvel::Command_Kind::None);
        if (!c.follows) continue;
        EXPECT_EQ(s.run_dir, k_dir);
        EXPECT_EQ(s.steps_total, 12);
        // A negative owner_lock means that this wizard does not hold the lock.
        EXPECT_EQ(s.owner_lock >= 0, c.owner);
        // Its key page, once read, removes the run only when this wizard owns it.
        fake.files[k_dir + "/tn_done"] = "0\n";
        fake.files[k_dir + "/tn_reckey"] = k_key + "\n";
        // Nothing holds tn_lock here and the status is 0, so one poll ends the run, and the key
        // file leads to the key page.
        poll_install(s);
        ASSERT_EQ(s.page, Page_Recovery_Key);
        EXPECT_FALSE(called(fake, "run: rm -f '" + k_r + "/tn_run'")) << "unread until the key is saved";
        s = update(s, Ack_Key{}).first;
        EXPECT_EQ(s.page, Page_Finished);
        // The star stands outside the quotes so that the shell expands it to the folder's files;
        // then the whole folder goes, log and status included.
        const std::string destroy = "run: shred -u '" + k_dir + "'/* 2>/dev/null; rm -rf '" + k_dir + "'";
        // A second wizard that only follows must leave the folder and the record to the one that
        // owns them.
        EXPECT_EQ(called(fake, destroy), c.owner);
        EXPECT_EQ(called(fake, "run: rm -f '" + k_r + "/tn_run'"), c.owner);
    }
}

}  // namespace
}  // namespace wizard
