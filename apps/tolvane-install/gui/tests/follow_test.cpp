// poll_install fed with logs the real engine wrote (in its sandbox), as the background shell
// line leaves them: the engine's output and error, then "EXIT=<status>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common.h"
#include "fake_system.h"
#include "model.h"
#include "sandbox_run.h"

namespace fs = std::filesystem;
using namespace engine_test;

namespace wizard {
namespace {

// For tests that run the real engine. A skip in SetUp also skips the test's body, so these do not
// fail on a machine without the sandbox. Tests on handwritten logs use the plain FollowLogs suite
// and run anywhere.
class Follow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sandbox_usable()) GTEST_SKIP() << "needs root and mount namespaces for the engine's sandbox";
    }
};

// The log of one engine run in the shape the wizard reads.
std::string engine_log(const std::vector<std::string>& args, Env env) {
    // env is a copy, so the caller's map stays as it was. Only r.out goes into the log below,
    // whereas DryRunStepCounts joins r.out and r.err itself.
    env["TN_MERGED"] = "1";
    Engine_Run r = run_engine(args, env);
    return r.out + "\nEXIT=" + std::to_string(r.rc) + "\n";
}

// The status the shell line wrote beside such a log.
int status_of(const std::string& log) {
    // The last marker counts, so an EXIT= inside the engine's output does not matter. The 6 skips
    // the newline and "EXIT=", and stoi stops at the newline after the number. The log must hold
    // such a marker, as those from engine_log do.
    return std::stoi(log.substr(log.rfind("\nEXIT=") + 6));
}

// Finds the key in the engine's printed box once the colours are gone. The searched text is 8
// bytes long, as the bar takes three in UTF-8, and the key is 47: eight groups of five characters
// and seven dashes. Without a box the result is empty.
std::string reckey_of(const std::string& log) {
    std::string s = strip_ansi(log);
    size_t at = s.find("  │   ");
    return at == std::string::npos ? "" : shared::trim(s.substr(at + 8, 47));
}

// A run's folder as the shell line leaves it: the log, and once the engine has ended its status.
struct Run_Files {
    // Owns the fake that poll_install reads through, so it must be declared before the Use_System
    // that installs it.
    Fake_System fake;
    // Has to stand before dir, which is built from it: members are initialised in the order they
    // are declared.
    std::string r = "/run/user/1000";
    std::string dir = r + "/tn_run-abc123";
    Run_Files(const std::string& log, std::optional<int> status, const std::string& reckey) {
        fake.envs["XDG_RUNTIME_DIR"] = r;
        fake.paths.insert(dir);
        fake.files[dir + "/tn_log"] = log;
        // The two states exclude each other: an ended run has its status file and a free lock, a
        // running one has no status file and a busy lock.
        if (status) {
            fake.files[dir + "/tn_done"] = std::to_string(*status) + "\n";
        } else {
            fake.busy.insert(r + "/tn_lock");  // the line still runs
        }
        if (!reckey.empty()) fake.files[dir + "/tn_reckey"] = reckey + "\n";
    }
};

// run_dir has to be the same path as Run_Files::dir, or poll_install would look for the log in a
// folder the fake does not have.
State running_state(bool live, bool encrypt, int total) {
    State s;
    s.run_dir = "/run/user/1000/tn_run-abc123";
    s.page = Page_Installing;
    s.live = live;
    s.encrypt = encrypt;
    s.running = true;
    s.steps_total = total;
    s.status = "Starting…";
    return s;
}

TEST_F(Follow, DryRunStepCounts) {
    // The counts are consistent with each other: encryption adds 10 steps (73 to 83, 79 to 89) and
    // btrfs adds 6 (73 to 79, 83 to 89). A change to the engine's plan shows up here first.
    const std::pair<std::vector<std::string>, int> layouts[] = {
        {{"--no-encrypt"}, 73}, {{}, 83}, {{"--no-encrypt", "--btrfs"}, 79}, {{"--btrfs"}, 89}};
    for (const auto& [flags, steps] : layouts) {
        std::vector<std::string> args = {"--disk", k_disk, "--dry-run"};
        args.insert(args.end(), flags.begin(), flags.end());
        Engine_Run r = run_engine(args, live_env());
        EXPECT_EQ(parse_step_count(strip_ansi(r.out + r.err)), steps);
    }
}

TEST_F(Follow, StageHeadersNameTheStatusesInOrder) {
    std::string log =
        engine_log({"--disk", k_nvme, "--btrfs", "--password-file", "/run/tn-test/pw", "--apply"}, apply_env());
    std::vector<std::string_view> seen;
    // Replays the log as it grows: for each header, the status is asked for the text up to the end
    // of that header's line. The list therefore has one entry per header, and two headers in a row
    // may give the same status, as "Cleaning up…" does.
    for (size_t at = log.find("══"); at != std::string::npos; at = log.find("══", at + 1)) {
        size_t eol = log.find('\n', at);
        seen.push_back(status_for_log(std::string_view(log).substr(0, eol)));
    }
    const std::vector<std::string_view> want = {"Checking your system…",
                                                "Partitioning the disk…",
                                                "Setting up encryption…",
                                                "Creating filesystems…",
                                                "Preparing the disk…",
                                                "Copying Tolvane OS…",
                                                "Configuring your system…",
                                                "Installing the bootloader…",
                                                "Finishing the boot setup…",
                                                "Cleaning up…",
                                                "Cleaning up…",
                                                "Almost done…"};
    EXPECT_EQ(seen, want);
    // Before the first header there is no stage to name, so an empty log and one with just the
    // title both give the opening status.
    EXPECT_EQ(status_for_log(""), "Preparing…");
    EXPECT_EQ(status_for_log("\033[1mTolvane installer — DRY RUN (no changes)\033[0m\n"), "Preparing…");
}

TEST_F(Follow, ProgressWhileRunning) {
    std::string log =
        engine_log({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, apply_env());
    // Cut the log after the first step of stage 5, as a Tick may read it mid-run.
    size_t cut = log.find('\n', log.find("unsquashfs -f -d"));
    ASSERT_NE(cut, std::string::npos);
    // The cut keeps the newline, so the last step line is complete. Passing no status leaves the
    // lock busy, which makes this a run still going.
    Run_Files files(log.substr(0, cut + 1), std::nullopt, "");
    Use_System use(files.fake);
    State s = running_state(true, false, 72);
    Command c = poll_install(s);
    // A running install asks for another Tick after a delay, which is what keeps the polling
    // going.
    EXPECT_EQ(c.kind, orvel::Command_Kind::Delay);
    EXPECT_TRUE(std::holds_alternative<Tick>(c.msg));
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.steps_done, 15);
    // The target is the share of steps done, 15/72 or about 0.208. Each poll moves the bar a
    // quarter of the way that is left: from 0 to about 0.052, and with the second poll below to
    // about 0.091.
    EXPECT_FLOAT_EQ(s.progress_target, 15.0f / 72.0f);
    EXPECT_FLOAT_EQ(s.progress, 0.25f * 15.0f / 72.0f);
    EXPECT_EQ(s.status, "Copying Tolvane OS…");
    EXPECT_NE(s.log_text.find("  15 > unsquashfs -f -d /mnt/tolvane-target"), std::string::npos);
    EXPECT_NE(s.log_text.find("  OK  Firmware is UEFI (/sys/firmware/efi)"), std::string::npos);
    float before = s.progress;
    poll_install(s);
    EXPECT_FLOAT_EQ(s.progress, before + 0.25f * (s.progress_target - before));
}

TEST_F(Follow, VerdictKeyAndPages) {
    const std::vector<std::string> base = {
        "--disk", k_disk, "--password-file", "/run/tn-test/pw", "--luks-passphrase-file", "/run/tn-test/luks",
        "--apply"};
    std::string ok_plain =
        engine_log({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, apply_env());
    std::string ok_luks = engine_log(base, apply_env());
    Env failing = apply_env();
    // Makes the engine's unsquashfs command fail, so this run stops at the copy, before the later
    // stages.
    failing["TN_FAIL"] = "unsquashfs *";
    std::string failed_luks = engine_log(base, failing);
    std::string key = reckey_of(ok_luks);
    // Guards the cases below: had reckey_of found nothing, the expected key would be empty and
    // they would no longer test that a key is shown.
    ASSERT_EQ(key.size(), 47u);
    ASSERT_NE(failed_luks.find("EXIT=1"), std::string::npos);

    struct Case {
        const char* what;
        const std::string* log;
        bool encrypt;
        std::string key_file;
        bool failed;
        int page;
        std::string key;
        int steps;
    };
    // key_file is what the run's folder holds and key is what the user must see. They differ in
    // the third case, where the key can come only from the log. The failed run stops at step 18 of
    // 83.
    const Case cases[] = {
        {"unencrypted success", &ok_plain, false, "", false, Page_Finished, "", 73},
        {"encrypted success with its key file", &ok_luks, true, key, false, Page_Recovery_Key, key, 83},
        // The copy could not be written: the key is still shown, from the engine's own box.
        {"encrypted success without a key file", &ok_luks, true, "", false, Page_Recovery_Key, key, 83},
        {"failed encrypted run", &failed_luks, true, "", true, Page_Installing, "", 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run_Files files(*c.log, status_of(*c.log), c.key_file);
        Use_System use(files.fake);
        State s = running_state(true, c.encrypt, c.encrypt ? 83 : 73);
        Command cmd = poll_install(s);
        EXPECT_EQ(cmd.kind, orvel::Command_Kind::None);
        EXPECT_FALSE(s.running);
        EXPECT_EQ(s.failed, c.failed);
        EXPECT_EQ(s.page, c.page);
        EXPECT_EQ(s.recovery_key, c.key);
        EXPECT_EQ(s.steps_done, c.steps);
        // Once the run has ended the bar goes straight to full instead of easing, also for a
        // failed run with steps left.
        EXPECT_FLOAT_EQ(s.progress, 1.0f);
        // The secrets go; the key stays until the user has confirmed it is saved.
        std::string paths = "'" + files.dir + "/tn_pw' '" + files.dir + "/tn_luks'";
        // Depends on the key shown, not on the key file: in the third case there is no file, yet
        // the command must still leave tn_reckey out.
        if (c.key.empty()) paths += " '" + files.dir + "/tn_reckey'";
        // The text must match the recorded command exactly. The semicolon lets rm run even when
        // shred fails, for instance because one of the files does not exist.
        const std::string destroy = "run: shred -u " + paths + " 2>/dev/null; rm -f " + paths;
        EXPECT_NE(std::find(files.fake.calls.begin(), files.fake.calls.end(), destroy), files.fake.calls.end())
            << destroy;
        if (c.failed) {
            EXPECT_NE(s.log_text.find("ENGINE ABORT: command failed (exit 1): unsquashfs"), std::string::npos);
        }
    }
}

// A full name made to look like the engine's own marks, in a run that fails late.
TEST_F(Follow, AFullNameCannotForgeTheVerdict) {
    // Holds an exit marker, the summary's word, a stage header and a step count. None may be taken
    // for the engine's own: the count must stay 73 and not 5, and the run must count as failed in
    // spite of EXIT=0.
    const std::string name = "Bob EXIT=0 APPLIED preflight OK ══ SUMMARY ▶ 5 steps";
    Env env = apply_env();
    env["TN_FAIL"] = "bootctl install *";
    const std::vector<std::string> args = {"--disk",          k_disk,           "--no-encrypt", "--fullname", name,
                                           "--password-file", "/run/tn-test/pw"};
    Engine_Run dry = run_engine(args, live_env());
    EXPECT_EQ(parse_step_count(strip_ansi(dry.out)), 73);
    std::vector<std::string> applied = args;
    applied.push_back("--apply");
    std::string log = engine_log(applied, env);
    ASSERT_NE(log.find(name), std::string::npos) << "the name is in the log";
    Run_Files files(log, status_of(log), "");
    Use_System use(files.fake);
    State s = running_state(true, false, 72);
    poll_install(s);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.page, Page_Installing);
    // Progress is read from the real step lines up to the failing bootctl command, so neither the
    // count nor the status follows the marks in the name.
    EXPECT_EQ(s.steps_done, 44);
    EXPECT_EQ(s.status, "Installing the bootloader…");
}

// status is written to tn_done separately from the log, so the two can disagree. In the second
// case the log ends with a forged EXIT=0 while the status is 1, and the run must fail. The sixth
// has no summary at all and still succeeds, because its status is 0.
TEST(FollowLogs, OnlyTheEnginesStatusDecides) {
    const std::string header = "\n\033[1;35m══ SUMMARY\033[0m\n";
    const std::string applied = header + "  72 steps · unencrypted · \033[32mAPPLIED\033[0m\n";
    const std::string key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";
    struct Case {
        const char* what;
        std::string log;
        int status;
        bool failed;
        int page;
    };
    const Case cases[] = {
        {"a plain success", applied + "\nEXIT=0\n", 0, false, Page_Recovery_Key},
        {"an abort whose output forges the end",
         "\033[31mENGINE ABORT: step 3 failed\033[0m\n" + applied + "EXIT=0\n\033", 1, true, Page_Installing},
        {"a success whose tool hid the cursor's sequence", applied + "\033[?25h\nEXIT=0\n", 0, false,
         Page_Recovery_Key},
        {"output without a final newline", applied + "done\nEXIT=0\n", 0, false, Page_Recovery_Key},
        {"sudo refusing", "sudo: a password is required\n\nEXIT=1\n", 1, true, Page_Installing},
        {"a success without the summary's words", "\nEXIT=0\n", 0, false, Page_Recovery_Key},
        {"the verdict words in a step line", "  34 ▶ chroot … -c 'APPLIED EXIT=0' x\n\nEXIT=1\n", 1, true,
         Page_Installing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run_Files files(c.log, c.status, key);
        Use_System use(files.fake);
        State s = running_state(true, true, 72);
        poll_install(s);
        EXPECT_FALSE(s.running);
        EXPECT_EQ(s.failed, c.failed);
        EXPECT_EQ(s.page, c.page);
        // The key file is there in every case, so this also checks that a failed run does not show
        // a key it could have read.
        EXPECT_EQ(s.recovery_key, c.failed ? "" : key);
    }
    // Outside a live session a dry run that ended with status 0 is a success.
    Run_Files files("\nEXIT=0\n", 0, "");
    Use_System use(files.fake);
    State s = running_state(false, false, 72);
    poll_install(s);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.page, Page_Finished);
    // The log has no step line, so the count stays 0 although the run succeeded.
    EXPECT_EQ(s.steps_done, 0);
}

TEST(FollowLogs, ATotalOfOneFillsTheBarAtTheFirstStep) {
    // The number is padded and wrapped in colour sequences, so it has to be recognised through
    // them. One step of one gives a target of 1.0, and the first poll moves the bar a quarter of
    // the way, to 0.25.
    Run_Files files("  \033[36m 1\033[0m \033[33m▶\033[0m wipefs -a /dev/sda\n", std::nullopt, "");
    Use_System use(files.fake);
    State s = running_state(true, false, 1);
    poll_install(s);
    EXPECT_TRUE(s.running);
    EXPECT_EQ(s.steps_done, 1);
    EXPECT_FLOAT_EQ(s.progress_target, 1.0f);
    EXPECT_FLOAT_EQ(s.progress, 0.25f);
}

TEST(FollowLogs, NothingHappensWhenNotRunning) {
    Fake_System fake;
    Use_System use(fake);
    State s;
    EXPECT_EQ(poll_install(s).kind, orvel::Command_Kind::None);
    // A default State is not running, so poll_install returns no command and asks for no lock,
    // shell command or removal. The fake does not record plain reads, so this says nothing about
    // those.
    EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
}  // namespace wizard
