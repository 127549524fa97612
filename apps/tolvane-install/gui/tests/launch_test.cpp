// The engine launch through a real /bin/sh against a fake engine that records its argument
// vector, and the following of real engine logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common.h"
#include "fake_system.h"
#include "model.h"

namespace fs = std::filesystem;

namespace wizard {
namespace {

std::string slurp(const fs::path& p) {
    return shared::read_file_or(p.string());
}

void spit(const fs::path& p, const std::string& s, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(p, std::ios::binary) << s;
    fs::permissions(p, perms);
}

// Records every line the wizard hands the shell, then runs it for real.
class Recording_System : public System {
  public:
    std::vector<std::string> lines;
    bool live = false;
    int run(const std::string& cmd) override {
        lines.push_back(cmd);
        return System::run(cmd);
    }
    std::string capture(const std::string& cmd) override {
        lines.push_back(cmd);
        return System::capture(cmd);
    }
    int run_holding(const std::string& cmd, int lock) override {
        lines.push_back(cmd);
        return System::run_holding(cmd, lock);
    }
    bool exists(const std::string& path) override {
        if (path == "/run/live/medium") return live;
        return System::exists(path);
    }
};

const char* const k_fake_engine = R"SH(#!/bin/sh
# Records each argument on a line of its own, NUL-terminated, then answers like the engine.
{ for a in "$@"; do printf '%s\0' "$a"; done; printf '\n--end--\n'; } >> "$TN_T/argv.log"
# The run lock belongs to the wizard's line around the engine, never to the engine.
[ -e /proc/self/fd/9 ] && echo "fd 9 open" >> "$TN_T/fd9.log"
mode=dry
for a in "$@"; do [ "$a" = --apply ] && mode=apply; done
if [ $mode = apply ]; then while [ -e "$TN_T/hold" ]; do sleep 0.02; done; fi
prev=
for a in "$@"; do
  case $prev in
    --password-file|--luks-passphrase-file)
      printf '%s %s %s\n' "$prev" "$(stat -c '%a %F' "$a")" "$(cat "$a")" >> "$TN_T/secrets.log" ;;
  esac
  prev=$a
done
if [ $mode = dry ]; then
  printf '\033[1;35m══ SUMMARY\033[0m\n  %s steps · ENCRYPTED · \033[32mpreflight OK\033[0m\n' "${TN_STEPS:-82}"
  exit 0
fi
printf '  \033[36m 1\033[0m \033[33m▶\033[0m wipefs\n'
printf '\033[1;35m══ SUMMARY\033[0m\n  1 steps · ENCRYPTED · \033[32mAPPLIED\033[0m\n'
printf 'ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH\n' > "$TN_RECKEY_OUT"
exit "${TN_EXIT:-0}"
)SH";

const char* const k_fake_sudo = R"(#!/bin/sh
echo sudo >> "$TN_T/sudo.log"
exec "$@"
)";

struct Sandbox_Dirs {
    fs::path t, cwd, r;
    std::string old_cwd, old_path;
    Sandbox_Dirs(const std::string& runtime_name) {
        char tmpl[] = "/tmp/tn-wizard-test-XXXXXX";
        t = ::mkdtemp(tmpl);
        cwd = t / "cwd";
        r = t / runtime_name;
        fs::create_directories(cwd / "apps/tolvane-install/engine");
        fs::create_directories(t / "bin");
        fs::create_directory(r);
        fs::permissions(r, fs::perms::owner_all);
        // Dry runs outside a live session find the engine in the working tree; live ones only on
        // the search path.
        spit(cwd / "apps/tolvane-install/engine/tolvane-install-engine", k_fake_engine, fs::perms::owner_all);
        spit(t / "bin/tolvane-install-engine", k_fake_engine, fs::perms::owner_all);
        spit(t / "bin/sudo", k_fake_sudo, fs::perms::owner_all);
        old_cwd = fs::current_path();
        old_path = std::getenv("PATH");
        fs::current_path(cwd);
        ::setenv("PATH", ((t / "bin").string() + ":" + old_path).c_str(), 1);
        ::setenv("TN_T", t.c_str(), 1);
        ::setenv("TN_RECKEY_OUT", (r / "tn_reckey").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", r.c_str(), 1);
    }
    ~Sandbox_Dirs() {
        fs::current_path(old_cwd);
        ::setenv("PATH", old_path.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(t);
    }
    // The argument vectors the fake engine saw, one per run.
    std::vector<std::vector<std::string>> argvs() const {
        std::vector<std::vector<std::string>> out;
        std::string log = slurp(t / "argv.log");
        std::vector<std::string> cur;
        std::string arg;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log.compare(i, 9, "\n--end--\n") == 0) {
                out.push_back(cur);
                cur.clear();
                i += 8;
            } else if (log[i] == '\0') {
                cur.push_back(arg);
                arg.clear();
            } else {
                arg += log[i];
            }
        }
        return out;
    }
    bool wait_done() const {
        for (int i = 0; i < 200; ++i) {
            if (fs::exists(r / "tn_done")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
};

State summary_state(bool live, bool encrypt, bool btrfs) {
    State s;
    s.page = Page_Ready;
    s.live = live;
    s.encrypt = encrypt;
    s.btrfs = btrfs;
    s.disks = {{"/dev/nvme0n1", "512 GB", "NVMe", 512'110'190'592, false}};
    s.selected = 0;
    s.full_name = "Zoë \"Z\" O'Brien; $(touch pwned) `id` & | \\";
    s.username = "zoe";
    s.password = s.password2 = "pa ss'word\"$HOME";
    s.luks_pw = s.luks_pw2 = "disk 'pass' `x`";
    s.separate_luks = encrypt;
    s.hostname = "zoe-pc";
    s.locale = "de_CH.UTF-8";
    s.keymap = "ch";
    s.timezone = "Europe/Zurich";
    return s;
}

TEST(Launch, EveryModeThroughARealShell) {
    for (bool live : {false, true}) {
        for (bool encrypt : {false, true}) {
            for (bool btrfs : {false, true}) {
                SCOPED_TRACE(std::string(live ? "live" : "not live") + (encrypt ? " encrypted" : "") +
                             (btrfs ? " btrfs" : " ext4"));
                // A runtime directory whose name needs quoting.
                Sandbox_Dirs d("run dir 'x' $y");
                Recording_System rec;
                rec.live = live;
                Use_System use(rec);
                State s = summary_state(live, encrypt, btrfs);
                Command cmd = start_install(s);

                EXPECT_EQ(cmd.kind, orvel::Command_Kind::Delay);
                EXPECT_TRUE(std::holds_alternative<Tick>(cmd.msg));
                EXPECT_FLOAT_EQ(cmd.seconds, 0.15f);
                EXPECT_EQ(s.page, Page_Installing);
                EXPECT_TRUE(s.running);
                EXPECT_EQ(s.status, "Starting…");
                EXPECT_EQ(s.steps_total, 82);

                auto in_r = [&](const char* f) { return shared::squote(d.r.string() + "/" + f); };
                const std::string engine =
                    live ? "tolvane-install-engine" : "apps/tolvane-install/engine/tolvane-install-engine";
                const std::string fs_opts = std::string(encrypt ? "" : "--no-encrypt") + (btrfs ? " --btrfs" : "");
                const std::string opts = "--disk '/dev/nvme0n1' " + fs_opts + " --user 'zoe' --fullname " +
                                         shared::squote(s.full_name) +
                                         " --hostname 'zoe-pc' --locale 'de_CH.UTF-8' --keymap 'ch' --timezone "
                                         "'Europe/Zurich'";
                std::string secrets;
                if (live) secrets = "--password-file " + in_r("tn_pw");
                if (live && encrypt)
                    secrets +=
                        " --luks-passphrase-file " + in_r("tn_luks") + " --recovery-key-out " + in_r("tn_reckey");
                const std::vector<std::string> want = {
                    "rm -f " + in_r("tn_log") + " " + in_r("tn_done") + " " + in_r("tn_reckey"),
                    engine + " " + opts + " --dry-run",
                    "umask 077; (" + std::string(live ? "sudo " : "") + engine + " " + opts + " " + secrets + " " +
                        (live ? "--apply" : "--dry-run") + " 9>&-; echo EXIT=$? >> " + in_r("tn_log") +
                        (live ? "; shred -u " + in_r("tn_pw") + " " + in_r("tn_luks") + " 2>/dev/null; rm -f " +
                                    in_r("tn_pw") + " " + in_r("tn_luks")
                              : "") +
                        "; touch " + in_r("tn_done") + ") >> " + in_r("tn_log") + " 2>&1 &",
                };
                EXPECT_EQ(rec.lines, want);
                ASSERT_TRUE(d.wait_done());
                // The shell line itself destroyed the secrets once the engine had ended.
                EXPECT_FALSE(fs::exists(d.r / "tn_pw"));
                EXPECT_FALSE(fs::exists(d.r / "tn_luks"));

                // Each value arrived as one argument, intact.
                auto argvs = d.argvs();
                ASSERT_EQ(argvs.size(), 2u);
                std::vector<std::string> base = {"--disk", "/dev/nvme0n1"};
                if (!encrypt) base.push_back("--no-encrypt");
                if (btrfs) base.push_back("--btrfs");
                for (const char* a : {"--user", "zoe", "--fullname", s.full_name.c_str(), "--hostname", "zoe-pc",
                                      "--locale", "de_CH.UTF-8", "--keymap", "ch", "--timezone", "Europe/Zurich"})
                    base.push_back(a);
                std::vector<std::string> dry = base;
                dry.push_back("--dry-run");
                EXPECT_EQ(argvs[0], dry);
                std::vector<std::string> real = base;
                if (live) {
                    real.insert(real.end(), {"--password-file", d.r.string() + "/tn_pw"});
                    if (encrypt)
                        real.insert(real.end(), {"--luks-passphrase-file", d.r.string() + "/tn_luks",
                                                 "--recovery-key-out", d.r.string() + "/tn_reckey"});
                }
                real.push_back(live ? "--apply" : "--dry-run");
                EXPECT_EQ(argvs[1], real);
                EXPECT_EQ(fs::exists(d.t / "sudo.log"), live);

                // The engine read the secrets from files only this user could read.
                std::string secrets_log = slurp(d.t / "secrets.log");
                std::string want_secrets;
                if (live) want_secrets = "--password-file 600 regular file " + s.password + "\n";
                if (live && encrypt) want_secrets += "--luks-passphrase-file 600 regular file " + s.luks_pw + "\n";
                EXPECT_EQ(secrets_log, want_secrets);
                for (const auto& line : rec.lines) {
                    EXPECT_EQ(line.find(s.password), std::string::npos);
                    EXPECT_EQ(line.find(s.luks_pw), std::string::npos);
                }
                for (const auto& argv : argvs)
                    for (const auto& a : argv) EXPECT_TRUE(a != s.password && a != s.luks_pw);
                EXPECT_FALSE(fs::exists(d.cwd / "pwned"));
                EXPECT_FALSE(fs::exists(d.t / "fd9.log"));
                const std::string log = slurp(d.r / "tn_log");
                EXPECT_NE(log.find("EXIT=0"), std::string::npos);
                EXPECT_EQ(log.find(s.password), std::string::npos);
                EXPECT_EQ(log.find(s.luks_pw), std::string::npos);

                // Follow the run to its end.
                rec.lines.clear();
                for (int i = 0; i < 5 && s.running; ++i) poll_install(s);
                EXPECT_FALSE(s.running);
                EXPECT_FALSE(s.failed) << s.log_text;
                EXPECT_EQ(s.page, live && encrypt ? Page_Recovery_Key : Page_Finished);
                EXPECT_EQ(s.recovery_key, live && encrypt ? "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH" : "");
                for (const char* f : {"tn_pw", "tn_luks", "tn_reckey"}) EXPECT_FALSE(fs::exists(d.r / f)) << f;
                ASSERT_EQ(rec.lines.size(), 1u);
                const std::string files = in_r("tn_pw") + " " + in_r("tn_luks") + " " + in_r("tn_reckey");
                EXPECT_EQ(rec.lines[0], "shred -u " + files + " 2>/dev/null; rm -f " + files);
            }
        }
    }
}

TEST(Launch, PlantedSecretFilesAreReplacedNotFollowed) {
    Sandbox_Dirs d("run");
    Recording_System rec;
    rec.live = true;
    Use_System use(rec);
    spit(d.t / "victim", "victim\n");
    fs::create_symlink(d.t / "victim", d.r / "tn_pw");
    fs::create_symlink(d.t / "victim", d.r / "tn_luks");
    State s = summary_state(true, true, false);
    start_install(s);
    ASSERT_TRUE(d.wait_done());
    EXPECT_EQ(slurp(d.t / "victim"), "victim\n");
    EXPECT_EQ(slurp(d.t / "secrets.log"), "--password-file 600 regular file " + s.password +
                                              "\n--luks-passphrase-file 600 regular file " + s.luks_pw + "\n");
}

TEST(Launch, ASecretThatCannotBeWrittenStopsTheStart) {
    Sandbox_Dirs d("run");
    Recording_System rec;
    rec.live = true;
    Use_System use(rec);
    fs::create_directory(d.r / "tn_luks");  // in the way, and not removable as a file
    State s = summary_state(true, true, false);
    Command cmd = start_install(s);
    EXPECT_EQ(cmd.kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.page, Page_Ready);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.start_error, "Could not write the password files in " + d.r.string() + ".");
    EXPECT_TRUE(d.argvs().empty()) << "the engine must not run";
    EXPECT_FALSE(fs::exists(d.r / "tn_pw")) << "what was written is removed again";
}

TEST(Launch, NoRuntimeDirectoryMeansAPrivateOne) {
    Sandbox_Dirs d("run");
    ::unsetenv("XDG_RUNTIME_DIR");
    Recording_System rec;
    rec.live = true;
    Use_System use(rec);
    std::string dir = runtime_dir();
    ASSERT_EQ(dir.rfind("/tmp/tolvane-install-", 0), 0u) << dir;
    EXPECT_EQ(runtime_dir(), dir) << "one directory for the whole run";
    struct stat st;
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(runtime_dir(), dir) << "an empty value counts as unset";
    // A whole run keeps its files there.
    rec.live = false;
    State s = summary_state(false, false, false);
    ASSERT_EQ(start_install(s).kind, orvel::Command_Kind::Delay);
    for (int i = 0; i < 200 && !fs::exists(dir + "/tn_done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    while (s.running) poll_install(s);
    EXPECT_FALSE(s.failed) << s.log_text;
    EXPECT_EQ(s.page, Page_Finished);
    EXPECT_NE(s.log_text.find("EXIT=0"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir)) << "the folder, and the log in it, outlived the run";
    // Another run gets a folder of its own.
    std::string next = runtime_dir();
    EXPECT_NE(next, dir);
    EXPECT_TRUE(fs::is_directory(next));
    fs::remove_all(next);
}

TEST(Launch, StartWithoutADiskDoesNothing) {
    Fake_System fake;
    Use_System use(fake);
    State s = summary_state(true, true, false);
    s.selected = -1;
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    s.selected = 3;  // past the list
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(s.page, Page_Ready);
}

TEST(Launch, WhereTheEngineIsLookedFor) {
    const std::string usr = "/usr/bin/tolvane-install-engine", local = "/usr/local/bin/tolvane-install-engine",
                      tree = "apps/tolvane-install/engine/tolvane-install-engine",
                      up = "../engine/tolvane-install-engine", bare = "tolvane-install-engine";
    struct Case {
        std::set<std::string> present;
        std::string not_live, live;
    };
    const Case cases[] = {
        {{usr, local, tree, up}, usr, usr},
        {{local, tree}, local, local},
        // A file planted in the working directory would run as root in a live session.
        {{tree, up}, tree, bare},
        {{up}, up, bare},
        {{}, bare, bare},
    };
    for (const Case& c : cases) {
        Fake_System fake;
        Use_System use(fake);
        fake.paths = c.present;
        EXPECT_EQ(find_engine(false), c.not_live);
        EXPECT_EQ(find_engine(true), c.live);
    }
}

TEST(Launch, AStartThatFindsTheRunLockTakenChangesNothing) {
    const std::pair<int, std::string> cases[] = {
        {k_lock_busy, "Another installation is already running."},
        {k_lock_failed, "Could not lock /run/user/1000/tn_lock."},
    };
    for (const auto& [answer, message] : cases) {
        Fake_System fake;
        Use_System use(fake);
        fake.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";
        fake.lock_result = answer;
        State s = summary_state(true, true, false);
        EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
        EXPECT_EQ(s.start_error, message);
        EXPECT_EQ(s.page, Page_Ready);
        EXPECT_FALSE(s.running);
        // Not even the old run's files are touched.
        EXPECT_EQ(fake.calls, std::vector<std::string>{"lock: /run/user/1000/tn_lock"});
    }
    // A secret that can't be written gives the lock back.
    Fake_System fake;
    Use_System use(fake);
    fake.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";
    fake.secrets_fail = true;
    State s = summary_state(true, true, false);
    start_install(s);
    EXPECT_EQ(fake.calls.back(), "release 7");
}

// A background run that could not be started never creates its done-file: the wizard stays on the
// summary page and says so, and the secrets it wrote are gone, instead of following nothing forever.
TEST(Launch, ARunThatCannotStartStaysOnTheSummary) {
    Fake_System fake;
    Use_System use(fake);
    fake.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";
    fake.run_holding_result = 127;
    State s = summary_state(true, true, false);
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.page, Page_Ready);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.start_error, "Could not start the installer.");
    ASSERT_FALSE(fake.calls.empty());
    EXPECT_NE(fake.calls.back().find("shred -u '/run/user/1000/tn_pw' '/run/user/1000/tn_luks'"), std::string::npos)
        << fake.calls.back();
}

TEST(Launch, OneRunAtATimeThroughARealShell) {
    Sandbox_Dirs d("run");
    Recording_System rec;
    rec.live = true;
    Use_System use(rec);
    spit(d.t / "hold", "");  // the fake engine's applied run waits while this exists
    State first = summary_state(true, true, false);
    ASSERT_EQ(start_install(first).kind, orvel::Command_Kind::Delay);
    struct stat st;
    ASSERT_EQ(::lstat((d.r / "tn_lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second wizard's Start while the first run's engine is at work.
    for (int i = 0; i < 200 && d.argvs().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(d.argvs().size(), 2u);
    const size_t lines = rec.lines.size();
    State second = summary_state(true, false, true);
    EXPECT_EQ(start_install(second).kind, orvel::Command_Kind::None);
    EXPECT_EQ(second.start_error, "Another installation is already running.");
    EXPECT_EQ(second.page, Page_Ready);
    EXPECT_EQ(rec.lines.size(), lines) << "nothing ran";
    EXPECT_TRUE(fs::exists(d.r / "tn_log"));
    EXPECT_TRUE(fs::exists(d.r / "tn_pw")) << "the first run's secrets stay";

    fs::remove(d.t / "hold");
    ASSERT_TRUE(d.wait_done());
    while (first.running) poll_install(first);
    EXPECT_FALSE(first.failed) << first.log_text;
    // The lock goes with the line that held it, moments after the done-file.
    int lock = k_lock_busy;
    for (int i = 0; i < 100 && lock == k_lock_busy; ++i) {
        lock = System().take_lock((d.r / "tn_lock").string());
        if (lock == k_lock_busy) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(lock, 0);
    System().release_lock(lock);
    State third = summary_state(true, false, false);
    EXPECT_EQ(start_install(third).kind, orvel::Command_Kind::Delay) << third.start_error;
    ASSERT_TRUE(d.wait_done());
    EXPECT_FALSE(fs::exists(d.t / "fd9.log"));
}

TEST(Launch, TheRunLockIsNeverTakenThroughALink) {
    Sandbox_Dirs d("run");
    Recording_System rec;
    Use_System use(rec);
    fs::create_symlink(d.t / "victim", d.r / "tn_lock");
    State s = summary_state(false, false, false);
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.start_error, "Could not lock " + d.r.string() + "/tn_lock.");
    EXPECT_FALSE(fs::exists(d.t / "victim"));
    EXPECT_TRUE(rec.lines.empty());
}

TEST(Launch, SeveralKeyboardLayoutsPassTheFirst) {
    State s = summary_state(false, false, false);
    s.keymap = "de,us";
    EXPECT_NE(engine_options(s).find(" --keymap 'de' "), std::string::npos);
}

TEST(Launch, StepCountFromTheDryRun) {
    // The count stands on the line under the summary header (colours already stripped).
    const std::pair<std::string, int> cases[] = {
        {"══ SUMMARY\n  82 steps · ENCRYPTED · preflight OK\n  dry-run only — nothing was written.", 82},
        {"x\n══ SUMMARY\n  7 steps", 7},
        {"══ SUMMARY\n  72   steps · x", 72},
        {"══ SUMMARY\n  1 steps", 1},
        {"══ SUMMARY\n  0 steps", 1},
        {"══ SUMMARY\n steps", 1},
        {"══ SUMMARY\n  99999999999 steps", 1},
        {"══ SUMMARY\n  82steps", 1},
        {"  82 steps · without a header", 1},
        {"no count", 1},
        {"", 1},
        // A full name that mimics the summary inside a step line is not the summary.
        {"  34  chroot … -c 'Ann 5 steps' ann\n══ SUMMARY\n  88 steps · ENCRYPTED · preflight OK", 88},
        {"  34  chroot … -c 'x ══ SUMMARY' x\n  5 steps", 1},
    };
    for (const auto& [text, n] : cases) EXPECT_EQ(parse_step_count(text), n) << text;
}

TEST(Launch, StripAndAscii) {
    const std::pair<std::string, std::string> strip_cases[] = {
        {"\033[1;35m══ X\033[0m", "══ X"},
        {"a\033[31mb\033[0mc", "abc"},
        {"keep\033[31 no end", "keep"},
        {"", ""},
    };
    for (const auto& [in, want] : strip_cases) EXPECT_EQ(strip_ansi(in), want);
    const std::pair<std::string, std::string> ascii_cases[] = {
        {"  ✓  Firmware is UEFI", "  OK  Firmware is UEFI"},
        {"  ✗  Secure Boot", "  XX  Secure Boot"},
        {"  12 ▶ wipefs", "  12 > wipefs"},
        {"══ SUMMARY · x ─", "-- SUMMARY - x -"},
        {"│┌┐└┘", "     "},
        {"⚠ warn", "! warn"},
        {"a — b … c → d é", "a  b  c  d "},
        {std::string("bad \xff\xc3 bytes"), "bad  bytes"},
        {std::string("cut \xe2\x94"), "cut "},
        {std::string("tab \xe2\x82\tkept"), "tab \tkept"},
    };
    for (const auto& [in, want] : ascii_cases) EXPECT_EQ(to_ascii(in), want) << in;
}

}  // namespace
}  // namespace wizard
