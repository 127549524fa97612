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

// The tests lean on a missing file reading as empty: wait_done polls for tn_done before it exists,
// and a dry run's absent secrets.log has to equal an empty string.
std::string slurp(const fs::path& p) {
    return shared::read_file_or(p.string());
}

// The temporary stream closes at the end of its statement, so the text is on disk before the mode
// is set. The default mode is 0600; the fake programs need owner_all, or the shell could not
// execute them.
void spit(const fs::path& p, const std::string& s, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(p, std::ios::binary) << s;
    fs::permissions(p, perms);
}

// Records every line the wizard hands the shell, then runs it for real.
class Recording_System : public System {
  public:
    // Holds the lines in call order, each added before it runs. Locks, secret files and existence
    // checks go past this list, so a count of its entries says nothing about them.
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
    // The lock descriptor is handed on but not recorded, so the expected lines stay the same
    // whatever number it has.
    int run_holding(const std::string& cmd, int lock) override {
        lines.push_back(cmd);
        return System::run_holding(cmd, lock);
    }
    // One path is answered from the flag, which is how a test chooses a live session on any
    // machine. Other paths are looked up for real, so the engine in the sandbox is truly found.
    bool exists(const std::string& path) override {
        if (path == "/run/live/medium") return live;
        return System::exists(path);
    }
    // The sandbox lives under /tmp, which everybody may write to.
    bool root_only(const std::string&) override { return true; }
};

// Arguments are logged before the hold file is looked at, so a test can tell from argv.log that an
// applied run has begun and is waiting. Dry runs ignore the hold, or the step count taken before
// the real run would hang. The secrets must be read here, while the engine runs, because the
// wizard's line destroys them afterwards. TN_STEPS and TN_EXIT change the answers; unset, they
// give 82 steps and status 0.
const char* const k_fake_engine = R"SH(#!/bin/sh
# Records each argument on a line of its own, NUL-terminated, then answers like the engine.
{ for a in "$@"; do printf '%s\0' "$a"; done; printf '\n--end--\n'; } >> "$TN_T/argv.log"
# The run lock belongs to the wizard's line around the engine, never to the engine.
[ -e /proc/self/fd/9 ] && echo "fd 9 open" >> "$TN_T/fd9.log"
mode=dry
for a in "$@"; do [ "$a" = --apply ] && mode=apply; done
if [ $mode = apply ]; then while [ -e "$TN_T/hold" ]; do sleep 0.02; done; fi
prev= key_out=
for a in "$@"; do
  case $prev in
    --password-file|--luks-passphrase-file)
      printf '%s %s %s\n' "$prev" "$(stat -c '%a %F' "$a")" "$(cat "$a")" >> "$TN_T/secrets.log" ;;
    --recovery-key-out) key_out=$a ;;
  esac
  prev=$a
done
if [ $mode = dry ]; then
  printf '\033[1;35m══ SUMMARY\033[0m\n  %s steps · ENCRYPTED · \033[32mpreflight OK\033[0m\n' "${TN_STEPS:-82}"
  exit 0
fi
printf '  \033[36m 1\033[0m \033[33m▶\033[0m wipefs\n'
printf '\033[1;35m══ SUMMARY\033[0m\n  1 steps · ENCRYPTED · \033[32mAPPLIED\033[0m\n'
[ -n "$key_out" ] && printf 'ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH\n' > "$key_out"
exit "${TN_EXIT:-0}"
)SH";

// exec passes the arguments and the environment on unchanged, so TN_T still reaches the engine.
// That sudo.log exists at all is the sign that sudo was used.
const char* const k_fake_sudo = R"(#!/bin/sh
echo sudo >> "$TN_T/sudo.log"
exec "$@"
)";

// The disk probe Start repeats: the disk the tests pick, and no live medium.
const char* const k_fake_lsblk = R"(#!/bin/sh
printf 'NAME="/dev/nvme0n1" SIZE="512110190592" TYPE="disk" MODEL="NVMe"\n'
)";
// Prints nothing and succeeds, so the probe's two questions, about the live medium and about the
// root file system, both come back empty and rule out no disk.
const char* const k_fake_findmnt = "#!/bin/sh\n";

// Changes state of the whole process (working directory, PATH, TN_T, XDG_RUNTIME_DIR), so two of
// these must not be alive at once. Declare it before the system that uses it, so that it is
// destroyed last.
struct Sandbox_Dirs {
    fs::path t, cwd, r;
    std::string old_cwd, old_path;
    Sandbox_Dirs(const std::string& runtime_name) {
        char tmpl[] = "/tmp/tn-wizard-test-XXXXXX";
        // mkdtemp writes the final name over the X's, which is why the template is a local array
        // and not a pointer to a literal.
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
        spit(t / "bin/lsblk", k_fake_lsblk, fs::perms::owner_all);
        spit(t / "bin/findmnt", k_fake_findmnt, fs::perms::owner_all);
        old_cwd = fs::current_path();
        // Copied into a string, because the setenv below may invalidate the pointer that getenv
        // returned.
        old_path = std::getenv("PATH");
        fs::current_path(cwd);
        ::setenv("PATH", ((t / "bin").string() + ":" + old_path).c_str(), 1);
        ::setenv("TN_T", t.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", r.c_str(), 1);
    }
    ~Sandbox_Dirs() {
        // The working directory lies inside the tree removed below, so the process has to leave it
        // first.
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
            // The end marker is nine bytes long: the loop skips eight and its own ++i the ninth.
            // Matching the whole marker lets an argument contain a newline. For "--disk", NUL,
            // "/dev/x", NUL, marker, the NULs push two arguments and the marker closes the vector.
            // A record still being written has no marker yet and is not counted, so this can be
            // called while the engine runs.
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
    // Until the line around the engine has written its status in the run's folder.
    bool wait_done(const std::string& run_dir) const {
        // Gives up after 200 waits of 25 ms, about five seconds. The test is for content and not
        // existence, since the shell creates tn_done empty before echo fills it. The status is the
        // last thing the line writes, so on true the log is complete and the secrets have been
        // dealt with.
        for (int i = 0; i < 200; ++i) {
            if (!slurp(fs::path(run_dir) / "tn_done").empty()) return true;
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
    // Path and size must match what the fake probes report (512110190592 bytes), because a start
    // probes again and goes on only with the disk that was picked.
    s.disks = {{"/dev/nvme0n1", "512 GB", "NVMe", 512'110'190'592, false}};
    s.selected = 0;
    // Full of characters the shell would act on. If quoting failed, the command substitution would
    // create a file named pwned in the working directory, which the real-shell test looks for.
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

// A runtime folder, the disk the summary state picked, and an engine only root can change.
void ready_fake(Fake_System& f) {
    f.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";
    f.answer_disks({{"/dev/nvme0n1", "512110190592", "NVMe"}});
    // Both sets are needed: paths makes the file exist, root_paths says that only root can change
    // it. A live start refuses an engine that is only in the first.
    f.paths.insert("/usr/bin/tolvane-install-engine");
    f.root_paths.insert("/usr/bin/tolvane-install-engine");
}

// Runs all eight mixes of live, encrypted and btrfs, each in a fresh sandbox. It checks the exact
// shell lines first, then what the engine received, then the polling to the end and the clean-up.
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

                // start_install does not wait for the engine. It returns a delayed Tick, and with
                // no framework loop here the test later calls poll_install itself.
                EXPECT_EQ(cmd.kind, orvel::Command_Kind::Delay);
                EXPECT_TRUE(std::holds_alternative<Tick>(cmd.msg));
                EXPECT_FLOAT_EQ(cmd.seconds, 0.15f);
                EXPECT_EQ(s.page, Page_Installing);
                EXPECT_TRUE(s.running);
                EXPECT_EQ(s.status, "Starting…");
                // The total comes from the dry run made before the real one, where the fake engine
                // reports 82 steps.
                EXPECT_EQ(s.steps_total, 82);

                // Each run has a folder of its own, and the runtime folder records it until read.
                const std::string dir = s.run_dir;
                ASSERT_EQ(dir.rfind(d.r.string() + "/tn_run-", 0), 0u) << dir;
                // The record holds the folder's name without its path, a blank and the step total,
                // as in "tn_run-abc 82". The +1 drops the slash after the runtime folder. Another
                // wizard that joins the run takes both values from here.
                EXPECT_EQ(slurp(d.r / "tn_run"), dir.substr(d.r.string().size() + 1) + " 82");
                // Quotes a path in the run's own folder, dir, although the name suggests the
                // runtime folder r.
                auto in_r = [&](const char* f) { return shared::squote(dir + "/" + f); };
                const std::string r = shared::squote(d.r.string());
                // Live or not, the expected engine is the copy in the sandbox's bin, which stands
                // first on PATH; the relative copy in the working tree is not used.
                const std::string engine = (d.t / "bin/tolvane-install-engine").string();
                // The lines are compared as text, so the blanks count. Encrypted ext4 leaves this
                // empty and puts two blanks before --user; encrypted btrfs puts two before
                // --btrfs. The shell drops the extra ones.
                const std::string fs_opts = std::string(encrypt ? "" : "--no-encrypt") + (btrfs ? " --btrfs" : "");
                const std::string opts = "--disk '/dev/nvme0n1' " + fs_opts + " --user 'zoe' --fullname " +
                                         shared::squote(s.full_name) +
                                         " --hostname 'zoe-pc' --locale 'de_CH.UTF-8' --keymap 'ch' --timezone "
                                         "'Europe/Zurich'";
                std::string secrets;
                // Only a live run is given secrets. A dry run leaves this empty, which puts two
                // blanks before its closing --dry-run.
                if (live) secrets = "--password-file " + in_r("tn_pw");
                if (live && encrypt)
                    secrets +=
                        " --luks-passphrase-file " + in_r("tn_luks") + " --recovery-key-out " + in_r("tn_reckey");
                // The order matters. Old folders go before the new run starts, and the dry run
                // comes before the real one because it supplies the step total. In the last line
                // umask 077 keeps the new files private, and 9>&- closes the run lock for the
                // engine, so that the shell around it alone holds it. EXIT goes to the log first,
                // then the secrets are shredded, and tn_done is written last, so whoever sees it
                // finds the rest finished.
                const std::vector<std::string> want = {
                    // The disk is probed again: it must still be the one picked.
                    "findmnt -no SOURCE /run/live/medium 2>/dev/null",
                    "findmnt -no SOURCE / 2>/dev/null",
                    "lsblk -dPpbo NAME,SIZE,TYPE,MODEL 2>/dev/null",
                    "for d in " + r +
                        "/tn_run-*; do [ -e \"$d/tn_reckey\" ] && continue; shred -u \"$d\"/* 2>/dev/null; "
                        "rm -rf \"$d\"; done",
                    "rm -f " + in_r("tn_space"),
                    engine + " " + opts + " --dry-run",
                    "umask 077; (" + std::string(live ? "sudo " : "") + engine + " " + opts + " " + secrets + " " +
                        (live ? "--apply" : "--dry-run") + " 9>&- & echo $! > " + in_r("tn_pid") +
                        "; wait $!; rc=$?; printf '\\nEXIT=%s\\n' \"$rc\" >> " + in_r("tn_log") +
                        (live ? "; shred -u " + in_r("tn_pw") + " " + in_r("tn_luks") + " 2>/dev/null; rm -f " +
                                    in_r("tn_pw") + " " + in_r("tn_luks")
                              : "") +
                        "; echo \"$rc\" > " + in_r("tn_done") + ") >> " + in_r("tn_log") + " 2>&1 &",
                };
                // Can be compared while the engine is still at work, since each line was recorded
                // before it was run.
                EXPECT_EQ(rec.lines, want);
                ASSERT_TRUE(d.wait_done(dir));
                // The shell line itself destroyed the secrets once the engine had ended.
                EXPECT_FALSE(fs::exists(dir + "/tn_pw"));
                // Without a live session the line contains no shred, so there these two checks
                // show that the secrets were not left on disk by the start either.
                EXPECT_FALSE(fs::exists(dir + "/tn_luks"));
                EXPECT_EQ(slurp(dir + "/tn_done"), "0\n");

                // Each value arrived as one argument, intact.
                auto argvs = d.argvs();
                // One vector from the dry run that counts steps and one from the real run. When
                // not live the second is a dry run too, and both are equal.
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
                    real.insert(real.end(), {"--password-file", dir + "/tn_pw"});
                    if (encrypt)
                        real.insert(real.end(), {"--luks-passphrase-file", dir + "/tn_luks", "--recovery-key-out",
                                                 dir + "/tn_reckey"});
                }
                real.push_back(live ? "--apply" : "--dry-run");
                EXPECT_EQ(argvs[1], real);
                // Expects sudo exactly when live. The counting dry run goes without it, as the
                // expected lines above show.
                EXPECT_EQ(fs::exists(d.t / "sudo.log"), live);

                // The engine read the secrets from files only this user could read.
                std::string secrets_log = slurp(d.t / "secrets.log");
                // Each entry is the option, the mode and type reported by stat, and the file's
                // content. Mode 600 shows the file was private at the moment the engine read it.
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
                // The fake engine writes this file only if it inherits descriptor 9. An engine
                // holding the run lock could keep it taken after the wizard's line had ended.
                EXPECT_FALSE(fs::exists(d.t / "fd9.log"));
                const std::string log = slurp(dir + "/tn_log");
                EXPECT_NE(log.find("\nEXIT=0\n"), std::string::npos);
                EXPECT_EQ(log.find(s.password), std::string::npos);
                EXPECT_EQ(log.find(s.luks_pw), std::string::npos);

                // Follow the run to its end.
                rec.lines.clear();
                // tn_done is already there, so a few polls without any sleep must be enough; the
                // limit keeps a run that is never recognised as ended from hanging the test.
                for (int i = 0; i < 5 && s.running; ++i) poll_install(s);
                EXPECT_FALSE(s.running);
                EXPECT_FALSE(s.failed) << s.log_text;
                // A recovery key exists only after a live, encrypted run, because no other mode
                // passes --recovery-key-out.
                const bool key_page = live && encrypt;
                EXPECT_EQ(s.page, key_page ? Page_Recovery_Key : Page_Finished);
                EXPECT_EQ(s.recovery_key, key_page ? "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH" : "");
                for (const char* f : {"tn_pw", "tn_luks"}) EXPECT_FALSE(fs::exists(dir + "/" + f)) << f;
                // The key is kept until the user has confirmed it is saved; then the whole run goes,
                // its log with the key's box included.
                EXPECT_EQ(fs::exists(dir + "/tn_reckey"), key_page);
                const std::string two = in_r("tn_pw") + " " + in_r("tn_luks");
                const std::string three = two + " " + in_r("tn_reckey");
                // What the last poll runs. With a key to show it removes the two password files
                // and leaves tn_reckey and the record alone; otherwise all three files and then
                // the record go. The rm -f follows because shred fails on files that are already
                // gone.
                std::vector<std::string> want_end = {"shred -u " + (key_page ? two : three) + " 2>/dev/null; rm -f " +
                                                     (key_page ? two : three)};
                const std::string record = "rm -f " + shared::squote(d.r.string() + "/tn_run");
                if (!key_page) want_end.push_back(record);
                EXPECT_EQ(rec.lines, want_end);
                EXPECT_EQ(fs::exists(d.r / "tn_run"), key_page) << "the record stays until the result is read";
                if (key_page) {
                    rec.lines.clear();
                    auto [acked, none] = update(s, Ack_Key{});
                    EXPECT_EQ(acked.page, Page_Finished);
                    EXPECT_EQ(rec.lines, (std::vector<std::string>{"shred -u " + shared::squote(dir) +
                                                                       "/* 2>/dev/null; rm -rf " + shared::squote(dir),
                                                                   record}));
                    EXPECT_FALSE(fs::exists(dir));
                    EXPECT_FALSE(fs::exists(d.r / "tn_run"));
                }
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
    // The run's own folder is new; the record beside it is written through no link either.
    fs::create_symlink(d.t / "victim", d.r / "tn_run");
    State s = summary_state(true, true, false);
    ASSERT_EQ(start_install(s).kind, orvel::Command_Kind::Delay) << s.start_error;
    ASSERT_TRUE(d.wait_done(s.run_dir));
    // The unchanged text shows that the record was not written through the link, and the next
    // check that a plain file took the link's place.
    EXPECT_EQ(slurp(d.t / "victim"), "victim\n");
    EXPECT_FALSE(fs::is_symlink(d.r / "tn_run"));
    EXPECT_EQ(slurp(d.t / "secrets.log"), "--password-file 600 regular file " + s.password +
                                              "\n--luks-passphrase-file 600 regular file " + s.luks_pw + "\n");
}

TEST(Launch, ASecretThatCannotBeWrittenStopsTheStart) {
    Sandbox_Dirs d("run");
    struct Full_For_Luks : Recording_System {
        // Fails for the disk passphrase alone, so tn_pw has already been written when the start
        // has to give up. The length is tested first because substr would throw if its start
        // wrapped around on a path shorter than "/tn_luks", eight characters.
        bool write_secret(const std::string& path, std::string_view content) override {
            return path.size() < 8 || path.substr(path.size() - 8) != "/tn_luks" ? System::write_secret(path, content)
                                                                                 : false;
        }
    } rec;
    rec.live = true;
    Use_System use(rec);
    State s = summary_state(true, true, false);
    Command cmd = start_install(s);
    EXPECT_EQ(cmd.kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.page, Page_Ready);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.start_error.rfind("Could not write the password files in " + d.r.string() + "/tn_run-", 0), 0u)
        << s.start_error;
    // Not even the dry run that counts steps may have happened, so the secrets have to be written
    // before it.
    EXPECT_TRUE(d.argvs().empty()) << "the engine must not run";
    // The lock file may stay, but neither the run's folder, with the password already in it, nor a
    // record may be left.
    for (const auto& e : fs::directory_iterator(d.r))
        EXPECT_EQ(e.path().filename(), "tn_lock") << "what was written is removed again";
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
    // lstat and not stat, so a link to a directory would fail the check.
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
    for (int i = 0; i < 200 && slurp(s.run_dir + "/tn_done").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    while (s.running) poll_install(s);
    EXPECT_FALSE(s.failed) << s.log_text;
    EXPECT_EQ(s.page, Page_Finished);
    EXPECT_NE(s.log_text.find("EXIT=0"), std::string::npos);
    // With no runtime folder given, the private one is the wizard's own, so it goes with the run
    // it served.
    EXPECT_FALSE(fs::exists(dir)) << "the folder, and the log in it, outlived the run";
    // Another run gets a folder of its own.
    std::string next = runtime_dir();
    EXPECT_NE(next, dir);
    EXPECT_TRUE(fs::is_directory(next));
    // This folder lies in /tmp outside the sandbox, so the sandbox's destructor would not remove
    // it.
    fs::remove_all(next);
}

TEST(Launch, StartWithoutADiskDoesNothing) {
    Fake_System fake;
    Use_System use(fake);
    State s = summary_state(true, true, false);
    s.selected = -1;
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    // The list has one disk, so index 3 is out of range. With no calls recorded for either value,
    // the index must be checked before the disks are probed.
    s.selected = 3;  // past the list
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(s.page, Page_Ready);
}

TEST(Launch, WhereTheEngineIsLookedFor) {
    const std::string beside = "/opt/tolvane/bin/tolvane-install-engine",
                      tree = "/opt/tolvane/bin/../engine/tolvane-install-engine",
                      usr = "/usr/bin/tolvane-install-engine", local = "/usr/local/bin/tolvane-install-engine",
                      home = "/home/u/bin/tolvane-install-engine", sbin = "/sbin/tolvane-install-engine",
                      bare = "tolvane-install-engine";
    // present lists the files that exist, root those that only root can change. Not live, the
    // first present candidate wins; live, the first that is also in root. With home and sbin
    // present but only sbin in root, the answers are home and sbin.
    struct Case {
        const char* what;
        std::set<std::string> present, root;
        std::string not_live, live;
    };
    const Case cases[] = {
        {"beside the program first",
         {beside, tree, usr, local, sbin},
         {beside, tree, usr, local, sbin},
         beside,
         beside},
        {"then the build tree's engine folder", {tree, usr}, {tree, usr}, tree, tree},
        {"a copy anyone could change never runs as root", {beside, usr}, {usr}, beside, usr},
        {"the installed paths", {local}, {local}, local, local},
        {"then the search path, in its order", {home, sbin}, {sbin}, home, sbin},
        // What the working directory holds says nothing about where this program came from.
        {"nothing relative",
         {"relative/bin/tolvane-install-engine", "apps/tolvane-install/engine/tolvane-install-engine",
          "../engine/tolvane-install-engine"},
         {"relative/bin/tolvane-install-engine"},
         bare,
         ""},
        {"none at all", {}, {}, bare, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake_System fake;
        Use_System use(fake);
        // Holds a relative entry and, between the two colons, an empty one, which a shell takes as
        // the working directory. Both must be passed over.
        fake.envs["PATH"] = "/home/u/bin:relative/bin::/sbin";
        fake.paths = c.present;
        fake.root_paths = c.root;
        // With nothing found, a run that is not live falls back to the bare name, while a live one
        // gets an empty path and the start is refused.
        EXPECT_EQ(find_engine(false), c.not_live);
        EXPECT_EQ(find_engine(true), c.live);
    }
    // A live session with no engine it may trust starts nothing.
    Fake_System fake;
    Use_System use(fake);
    ready_fake(fake);
    // The engine still exists in paths, so the refusal below is about who can change it and not
    // about a missing file.
    fake.root_paths.clear();
    State s = summary_state(true, true, false);
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.start_error, "The installer (tolvane-install-engine) was not found where only root can change it.");
}

// sudo runs the path as found: a link to a root-only file, in a folder others may change, can be
// turned elsewhere once it has been looked at.
TEST(Launch, ALinkOthersMayTurnIsNotRootOnly) {
    // If the target itself did not count as root-only, the check on the link would pass without
    // saying anything about links.
    if (!System().root_only("/bin/sh")) GTEST_SKIP() << "no root-only /bin/sh here";
    char tmpl[] = "/tmp/tn-wizard-test-XXXXXX";
    const fs::path t = ::mkdtemp(tmpl);
    fs::create_symlink("/bin/sh", t / "tolvane-install-engine");
    EXPECT_FALSE(System().root_only((t / "tolvane-install-engine").string()));
    fs::remove_all(t);
}

TEST(Launch, AStartThatFindsTheRunLockTakenChangesNothing) {
    const std::pair<int, std::string> cases[] = {
        {k_lock_busy, "Another installation is already running."},
        {k_lock_failed, "Could not lock /run/user/1000/tn_lock."},
    };
    for (const auto& [answer, message] : cases) {
        Fake_System fake;
        Use_System use(fake);
        ready_fake(fake);
        fake.lock_result = answer;
        State s = summary_state(true, true, false);
        EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
        EXPECT_EQ(s.start_error, message);
        EXPECT_EQ(s.page, Page_Ready);
        EXPECT_FALSE(s.running);
        // Not even the old runs' files are touched.
        EXPECT_EQ(fake.calls.back(), "lock: /run/user/1000/tn_lock");
        // Reading the disks is allowed before the lock is asked for; running, writing or removing
        // anything is not.
        for (const auto& c : fake.calls) EXPECT_TRUE(c.rfind("capture: ", 0) == 0 || c.rfind("lock: ", 0) == 0) << c;
    }
    // A secret that can't be written gives the lock back.
    Fake_System fake;
    Use_System use(fake);
    ready_fake(fake);
    fake.secrets_fail = true;
    State s = summary_state(true, true, false);
    start_install(s);
    // The release is the last call, so any clean-up before it still happened under the lock.
    EXPECT_EQ(fake.calls.back(), "release 7");
}

// A background run that could not be started never creates its done-file: the wizard stays on the
// summary page and says so, and the secrets it wrote are gone, instead of following nothing forever.
TEST(Launch, ARunThatCannotStartStaysOnTheSummary) {
    Fake_System fake;
    Use_System use(fake);
    ready_fake(fake);
    // 127 is the status a shell gives when it can't find a command.
    fake.run_holding_result = 127;
    State s = summary_state(true, true, false);
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.page, Page_Ready);
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.run_dir.empty());
    EXPECT_EQ(s.start_error, "Could not start the installer.");
    // The run's folder with its secrets, and its record, go; the run lock went with the line.
    const std::vector<std::string> tail(fake.calls.end() - 3, fake.calls.end());
    // The order is folder, record, release: the lock is given up once nothing of the failed run is
    // left for another start to find.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "run: shred -u '/run/user/1000/tn_run-TEST'/* 2>/dev/null; rm -rf '/run/user/1000/tn_run-TEST'",
                        "run: rm -f '/run/user/1000/tn_run'", "release 8"}));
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

    // A second wizard's Start while the first run's engine is at work: it follows that run and
    // starts nothing.
    for (int i = 0; i < 200 && d.argvs().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(d.argvs().size(), 2u);
    const size_t lines = rec.lines.size();
    // Its choices differ from the first wizard's on purpose: they must have no effect on the run
    // it joins.
    State second = summary_state(true, false, true);
    EXPECT_EQ(start_install(second).kind, orvel::Command_Kind::Delay);
    EXPECT_EQ(second.page, Page_Installing);
    EXPECT_EQ(second.run_dir, first.run_dir);
    EXPECT_EQ(second.steps_total, 82);
    // The disk probe would have been recorded too, so a run in progress is found before the disks
    // are looked at.
    EXPECT_EQ(rec.lines.size(), lines) << "nothing ran";
    EXPECT_TRUE(fs::exists(first.run_dir + "/tn_pw")) << "the first run's secrets stay";
    poll_install(second);
    EXPECT_TRUE(second.running);

    fs::remove(d.t / "hold");
    ASSERT_TRUE(d.wait_done(first.run_dir));
    while (first.running) poll_install(first);
    EXPECT_FALSE(first.failed) << first.log_text;
    EXPECT_EQ(first.page, Page_Recovery_Key);
    // Both windows show the first run's end; the key until the one that started it has it saved.
    while (second.running) poll_install(second);
    // The second wizard had chosen no encryption, yet it shows the key: the page follows from what
    // the run left, not from this window's own settings.
    EXPECT_EQ(second.page, Page_Recovery_Key);
    EXPECT_EQ(second.recovery_key, first.recovery_key);
    State blocked = summary_state(true, false, false);
    EXPECT_EQ(start_install(blocked).kind, orvel::Command_Kind::Delay);
    // The engine has ended by now, but the record is still there, so this start joins the finished
    // run as well.
    EXPECT_EQ(blocked.run_dir, first.run_dir) << "no new run before the key was saved";
    State second_after = update(second, Ack_Key{}).first;
    EXPECT_TRUE(fs::exists(first.run_dir)) << "only the wizard that started the run removes it";
    first = update(first, Ack_Key{}).first;
    EXPECT_FALSE(fs::exists(d.r / "tn_run"));
    // The lock went with the line that held it, moments after its status.
    int lock = k_lock_busy;
    // The shell writes tn_done shortly before it exits and lets go of the lock, so the lock may
    // still be busy here. The loop retries for about two seconds, and any answer other than busy
    // ends it.
    for (int i = 0; i < 100 && lock == k_lock_busy; ++i) {
        lock = System().take_lock((d.r / "tn_lock").string());
        if (lock == k_lock_busy) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(lock, 0);
    // Given back at once, or the third start would find the lock taken by this test.
    System().release_lock(lock);
    State third = summary_state(true, false, false);
    EXPECT_EQ(start_install(third).kind, orvel::Command_Kind::Delay) << third.start_error;
    EXPECT_NE(third.run_dir, first.run_dir);
    ASSERT_TRUE(d.wait_done(third.run_dir));
    EXPECT_FALSE(fs::exists(d.t / "fd9.log"));
    while (third.running) poll_install(third);
    // update returned a new State for the second wizard, and that copy is the one listed. Listing
    // second as well could release the same descriptor twice.
    for (State* w : {&first, &second_after, &blocked, &third})
        if (w->owner_lock >= 0) System().release_lock(w->owner_lock);
}

// An unknown end keeps its key where its page says; the next Start clears only folders without one.
TEST(Launch, AStartKeepsTheKeyOfARunWhoseEndIsUnknown) {
    Sandbox_Dirs d("run");
    Recording_System rec;
    Use_System use(rec);
    const std::string key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH\n";
    // Two leftovers that differ in one thing: this folder holds a recovery key and must survive
    // the next start, while the other holds only a log and must go.
    fs::create_directory(d.r / "tn_run-kept");
    spit(d.r / "tn_run-kept/tn_reckey", key);
    fs::create_directory(d.r / "tn_run-read");
    spit(d.r / "tn_run-read/tn_log", "old log\n");
    State s = summary_state(false, true, false);
    ASSERT_EQ(start_install(s).kind, orvel::Command_Kind::Delay) << s.start_error;
    ASSERT_TRUE(d.wait_done(s.run_dir));
    EXPECT_EQ(slurp(d.r / "tn_run-kept/tn_reckey"), key);
    EXPECT_FALSE(fs::exists(d.r / "tn_run-read"));
    EXPECT_TRUE(fs::exists(s.run_dir));
    while (s.running) poll_install(s);
    if (s.owner_lock >= 0) System().release_lock(s.owner_lock);
}

TEST(Launch, TheRunLockIsNeverTakenThroughALink) {
    Sandbox_Dirs d("run");
    Recording_System rec;
    Use_System use(rec);
    fs::create_symlink(d.t / "victim", d.r / "tn_lock");
    State s = summary_state(false, false, false);
    EXPECT_EQ(start_install(s).kind, orvel::Command_Kind::None);
    EXPECT_EQ(s.start_error, "Could not lock " + d.r.string() + "/tn_lock.");
    // The link's target does not exist, so opening the lock through it with creation allowed would
    // have made this file.
    EXPECT_FALSE(fs::exists(d.t / "victim"));
    // Two findmnt lines and one lsblk line. The lock comes after the probe but before old folders
    // are cleared, so a failed lock leaves those folders alone.
    ASSERT_EQ(rec.lines.size(), 3u) << "the disk probed again, and nothing else";
    EXPECT_EQ(rec.lines.back(), "lsblk -dPpbo NAME,SIZE,TYPE,MODEL 2>/dev/null");
}

TEST(Launch, SeveralKeyboardLayoutsPassTheFirst) {
    State s = summary_state(false, false, false);
    s.keymap = "de,us";
    // The blanks on both sides of the quoted value show that nothing of ",us" slipped into the
    // option.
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
    // Whatever can't be read as a count gives 1, so the total is never zero: no number, 0, a
    // number too large for an int, or "82steps" without its blank. The header must begin its line;
    // inside a quoted name it doesn't count.
    for (const auto& [text, n] : cases) EXPECT_EQ(parse_step_count(text), n) << text;
}

TEST(Launch, StripAndAscii) {
    const std::pair<std::string, std::string> strip_cases[] = {
        {"\033[1;35m══ X\033[0m", "══ X"},
        {"a\033[31mb\033[0mc", "abc"},
        // As a terminal reads them: a CSI ends at its final byte (here the "n" after an
        // intermediate space), and only a byte that can't stand in it breaks it off.
        {"keep\033[31 no end", "keepo end"},
        {"\033[?25hdone \033[2K\033[1G", "done "},
        {"a\033[3\nb", "a\nb"},
        {"cut\033[31", "cut"},
        // A title ends at BEL or ST, not at the next "m", and swallows nothing after it.
        {"\033]0;my machine\a  12 \xe2\x96\xb6 mkfs", "  12 \xe2\x96\xb6 mkfs"},
        {"\033]2;x\033\\line", "line"},
        {"\033]2;broken\033[1mbold", "bold"},
        // Short sequences go whole; an escape before anything else goes alone.
        {"\033(Bplain\0337", "plain"},
        {"APPLIED\033\nEXIT=0\n", "APPLIED\nEXIT=0\n"},
        {"end\033", "end"},
        {"", ""},
    };
    // An unfinished sequence takes the bytes it has claimed and no more: "cut", escape, "[31"
    // gives "cut", and a newline within a sequence survives, so lines are not joined.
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
    // Known signs are replaced, a tick by two letters and a box corner by one blank. Other
    // characters outside ASCII vanish while the blanks around them stay, so "a — b" keeps two
    // blanks. A character cut short loses only its own bytes: the tab after \xe2\x82 is kept.
    for (const auto& [in, want] : ascii_cases) EXPECT_EQ(to_ascii(in), want) << in;
}

}  // namespace
}  // namespace wizard
