// The real engine binary, run as root in a private mount namespace with fake disk tools
// (sandbox/sandbox.sh): dry runs against reviewed golden plans, applied runs, aborts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox_run.h"

namespace fs = std::filesystem;

namespace {

using namespace engine_test;

// TN_GOLDEN_DIR has to be a string macro defined when this is compiled. With TN_UPDATE_GOLDEN set,
// the dry-run tests first write their output into this directory and then compare with what they
// wrote, so that comparison passes and the changed plans need reading in the diff. usage.txt is
// only read, so a change to the help text has to be made there by hand.
const std::string k_golden_dir = TN_GOLDEN_DIR;

class Sandbox : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so a machine without root or mount
    // namespaces reports these tests as skipped instead of failed. A green run there says nothing
    // about the engine.
    void SetUp() override {
        if (!sandbox_usable()) GTEST_SKIP() << "needs root and mount namespaces";
    }
};

// One disk layout the engine can plan. The dry-run test and the applied-run test both walk the
// same table, so the plan that is shown and the plan that is executed are held to the same step
// count.
struct Layout_Case {
    // Used in two more ways than as a label: it forms the golden file's name ("ext4-luks" gives
    // dry-ext4-luks.txt), and the applied test takes a name that begins with "btrfs" as the sign
    // to expect subvolumes.
    const char* name;
    std::vector<std::string> flags;
    // The exact number of step lines. Adding or removing an engine step changes it, and with it
    // the other fixed positions in this file: 73 and 83 in later tests, step 44 for bootctl, and
    // the steps_run values of the abort cases.
    int steps;
    bool encrypted;
};

// The counts can be checked against each other: encryption adds 10 steps to either filesystem (73
// to 83, 79 to 89) and btrfs adds 6 to either encryption setting (73 to 79, 83 to 89). Encryption
// is the default, so its rows carry no flag for it.
const Layout_Case k_layouts[] = {
    {"ext4", {"--no-encrypt"}, 73, false},
    {"ext4-luks", {}, 83, true},
    {"btrfs", {"--no-encrypt", "--btrfs"}, 79, false},
    {"btrfs-luks", {"--btrfs"}, 89, true},
};

// The base list is taken by value, so a caller's list stays as it was and can be extended again,
// as the applied test does to get a dry and an applied command line from one base. The extra
// arguments land at the end, in their order.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

void expect_numbered_one_to_n(const std::vector<Step>& steps, int n) {
    // The size has to be settled before the loop indexes the vector. A failed ASSERT leaves only
    // this helper, not the calling test, which goes on with its own checks after it.
    ASSERT_EQ(static_cast<int>(steps.size()), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(steps[static_cast<size_t>(i)].number, i + 1);
}

// The full name holds an apostrophe on purpose, so the golden plans also pin how the engine quotes
// it inside a nested shell command.
TEST_F(Sandbox, DryRunsMatchTheReviewedPlans) {
    for (const auto& c : k_layouts) {
        SCOPED_TRACE(c.name);
        Engine_Run r =
            run_engine(with({"--disk", k_disk, "--fullname", "Ada O'Brien", "--user", "ada"}, c.flags), live_env());
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.err, "");
        auto steps = r.steps();
        expect_numbered_one_to_n(steps, c.steps);
        for (const auto& s : steps) EXPECT_FALSE(s.applied);
        // The marker stands on the lines of steps that are really executed, so a dry run may not
        // print it even once. The applied test expects it exactly once per step.
        EXPECT_EQ(count(r.out, "▶"), 0u);
        // This looks in the raw output, colour codes included, because the colour is part of what
        // is checked. For the first row the line reads "  73 steps · unencrypted · preflight OK",
        // with the last part in green.
        EXPECT_NE(r.out.find("  " + std::to_string(c.steps) + " steps · " +
                             (c.encrypted ? "ENCRYPTED" : "unencrypted") + " · \033[32mpreflight OK\033[0m\n"),
                  std::string::npos);
        // A dry run has no unpacked target to read the kernel version from, so the plan shows a
        // placeholder. The applied test replaces it with the sandbox's version before it compares
        // the two plans.
        EXPECT_NE(r.out.find("<kver>"), std::string::npos);
        // A dry run changes nothing: it starts no shell but its read-only queries.
        EXPECT_TRUE(r.shells.empty()) << r.shells.front();
        fs::path golden = fs::path(k_golden_dir) / (std::string("dry-") + c.name + ".txt");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next line reads it back. A named stream living on to the end of the
        // block could leave the comparison reading an incomplete file.
        if (std::getenv("TN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << r.out;
        EXPECT_EQ(r.out, read_file(golden)) << "golden plan " << golden;
    }
}

// Without a disk there is nothing to plan: the run prints its defaults and the preflight, then a
// summary of 0 steps, and still exits with 0. A disk that is named but fails a check is different:
// PreflightChecks expects the plan to go on to stage 10.
TEST_F(Sandbox, DryRunWithoutDiskStopsAfterThePreflight) {
    Engine_Run r = run_engine({}, live_env());
    EXPECT_EQ(r.rc, 0);
    std::string out = strip_ansi(r.out);
    EXPECT_NE(out.find("  target=<unset>  encrypt=true  user=tolvane  host=tolvane  locale=en_GB.UTF-8\n"),
              std::string::npos);
    // Nothing follows the colon because no disk was given. The space before the line break is part
    // of the expected text.
    EXPECT_NE(out.find("  ✗  Target disk exists: \n"), std::string::npos);
    EXPECT_NE(out.find("\n  Preflight FAILED.\n"), std::string::npos);
    // The first stage's heading must be missing, which shows that the run stopped before planning
    // and did not just count zero steps.
    EXPECT_EQ(out.find("PARTITION"), std::string::npos);
    EXPECT_NE(out.find("══ SUMMARY\n  0 steps · ENCRYPTED · preflight FAILED\n  dry-run only — nothing was written.\n"),
              std::string::npos);
    fs::path golden = fs::path(k_golden_dir) / "dry-no-disk.txt";
    if (std::getenv("TN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << r.out;
    EXPECT_EQ(r.out, read_file(golden));
}

// Which check lines a run prints, as "✓ text" / "✗ text".
std::vector<std::string> checks(const Engine_Run& r) {
    std::vector<std::string> v;
    // A return value of 0 from rfind with start position 0 means "begins with". Cutting two
    // characters drops only the indentation, so "  ✓  Username provided" becomes "✓  Username
    // provided" with two spaces after the mark; expected lines have to be written with both.
    for (const auto& l : split_lines(strip_ansi(r.out)))
        if (l.rfind("  ✓  ", 0) == 0 || l.rfind("  ✗  ", 0) == 0) v.push_back(l.substr(2));
    return v;
}

// The whole line has to be equal. A check that appends a detail, such as the live device or a
// reason, must be expected together with that detail.
bool has_line(const std::vector<std::string>& v, const std::string& line) {
    return std::find(v.begin(), v.end(), line) != v.end();
}

// Each row is a dry run that departs from a passing setup in one respect, so a failed mark can be
// traced to that respect. The expected lines are looked up one by one, which lets other checks be
// added without touching these rows.
TEST_F(Sandbox, PreflightChecks) {
    struct Case {
        const char* what;
        Env env;
        std::vector<std::string> args;
        std::vector<std::string> want;    // lines that must be printed
        // Searched as a substring of each check line, so "cryptsetup available" is found behind
        // either mark: the check has to be left out, not merely pass or fail.
        std::vector<std::string> absent;  // check texts (prefix after the mark) that must not be
        // Whether the preflight as a whole passes. It says nothing about the exit code, which is 0
        // for these dry runs either way.
        bool ok;
    };
    Env no_efi = live_env();
    no_efi.erase("TN_EFI");
    Env sb_on = live_env();
    sb_on["TN_SECUREBOOT"] = "1";
    Env sb_other = live_env();
    // A value of 2 has to be read as off: the row using it expects the check and the whole
    // preflight to pass, while the row with 1 fails both.
    sb_other["TN_SECUREBOOT"] = "2";
    Env nvme_live = live_env();
    // The live medium is mounted from a partition, while the target is given as a whole disk. The
    // engine has to reduce /dev/nvme0n1p1 to /dev/nvme0n1 before comparing; the expected check
    // line prints the reduced name.
    nvme_live["TN_LIVE_SRC"] = "/dev/nvme0n1p1";
    Env no_answer = live_env();
    no_answer.erase("TN_LIVE_SRC");
    // With neither the live medium's source nor the root's source known, the check prints "live=?"
    // and passes. Not knowing the boot device does not block the install in this row.
    no_answer["TN_ROOT_SRC"] = "";
    Env not_live = live_env();
    not_live.erase("TN_LIVE");
    // Kept in one place because the same text is expected behind both marks in different rows.
    const std::string sb_text =
        "Secure Boot is OFF (Tolvane's bootloader is unsigned for now — turn Secure Boot off in firmware)";
    // The first row also pins what a dry run leaves out: the two secret-file checks. They belong
    // to applied runs, where GatesTouchNothing expects both to appear and fail.
    const Case cases[] = {
        {"all pass",
         live_env(),
         {"--disk", k_disk},
         {"✓  Firmware is UEFI (/sys/firmware/efi)", "✓  " + sb_text, "✓  Target disk exists: " + k_disk,
          "✓  Target is NOT the live/boot device (live=/dev/sdl)", "✓  Username provided", "✓  Hostname provided",
          "✓  Source rootfs present: /run/live/medium/live/filesystem.squashfs",
          "✓  bootctl (systemd-boot) available in the live environment",
          "✓  cryptsetup available in the live environment"},
         {"User password file present", "LUKS passphrase file present"},
         true},
        {"no UEFI",
         no_efi,
         {"--disk", k_disk},
         {"✗  Firmware is UEFI (/sys/firmware/efi)", "✓  " + sb_text},
         {},
         false},
        {"Secure Boot on", sb_on, {"--disk", k_disk}, {"✗  " + sb_text}, {}, false},
        {"Secure Boot other value", sb_other, {"--disk", k_disk}, {"✓  " + sb_text}, {}, true},
        {"missing disk", live_env(), {"--disk", "/dev/none"}, {"✗  Target disk exists: /dev/none"}, {}, false},
        {"target is the live disk",
         nvme_live,
         {"--disk", k_nvme},
         {"✗  Target is NOT the live/boot device (live=/dev/nvme0n1)"},
         {},
         false},
        {"no live source at all",
         no_answer,
         {"--disk", k_disk},
         {"✓  Target is NOT the live/boot device (live=?)"},
         {},
         true},
        {"empty names",
         live_env(),
         {"--disk", k_disk, "--user", "", "--hostname", ""},
         {"✗  Username provided", "✗  Hostname provided"},
         {},
         false},
        {"no source image",
         not_live,
         {"--disk", k_disk},
         {"✗  Source rootfs present: /run/live/medium/live/filesystem.squashfs"},
         {},
         false},
        {"no encryption", live_env(), {"--disk", k_disk, "--no-encrypt"}, {}, {"cryptsetup available"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine_Run r = run_engine(c.args, c.env);
        // A failed preflight in a dry run is told in the output, not by the exit status. A caller
        // that wants the verdict has to read the text.
        EXPECT_EQ(r.rc, 0);
        auto got = checks(r);
        for (const auto& w : c.want) EXPECT_TRUE(has_line(got, w)) << "missing: " << w << "\n" << strip_ansi(r.out);
        for (const auto& a : c.absent)
            for (const auto& g : got) EXPECT_EQ(g.find(a), std::string::npos) << g;
        // Compares two truth values: the text is missing exactly when the row expects success. The
        // next line looks for the summary's own wording, which differs in its small p, so the
        // preflight section and the summary are checked separately and cannot disagree unnoticed.
        EXPECT_EQ(r.out.find("Preflight FAILED.") == std::string::npos, c.ok);
        EXPECT_EQ(r.out.find(c.ok ? "preflight OK" : "preflight FAILED") != std::string::npos, true);
        // A failed preflight still plans every step in a dry run.
        EXPECT_NE(r.out.find("══ 10. CLEANUP"), std::string::npos);
    }
}

// The cleanup an abort runs in an applied run, in order.
const std::vector<std::string> k_abort_cleanup = {
    "shred -u /run/tn_luks_pass /run/tn_luks_reco 2>/dev/null || rm -f /run/tn_luks_pass /run/tn_luks_reco",
    "umount /mnt/tn-btrfs-top 2>/dev/null; umount -R /mnt/tolvane-target 2>/dev/null",
    "sync; udevadm settle 2>/dev/null; cryptsetup close tolvane_inst 2>/dev/null",
};

// What the password step prints, which is not the command it runs. The abort table below keeps a
// pointer from c_str() to it; that pointer holds because this string lives at namespace scope and
// is not changed.
const std::string k_chpasswd_text = "chroot /mnt/tolvane-target: chpasswd  < user password (from --password-file)";

// The shells an applied run started must be its printed steps, in order, and nothing else.
void expect_shells_are_steps(const Engine_Run& r, const std::vector<std::string>& tail = {}) {
    std::vector<std::string> want;
    for (const auto& s : r.steps()) {
        if (s.text.rfind("write ", 0) == 0) continue;  // written directly, no shell
        // The password step is the one whose printed text is a description, so it is translated
        // into the real command. For steps "write X", "wipefs -a D" and the password text, the
        // expected shells are "wipefs -a D" and "chroot /mnt/tolvane-target chpasswd".
        want.push_back(s.text == k_chpasswd_text ? "chroot /mnt/tolvane-target chpasswd" : s.text);
    }
    // For an aborted run the tail is the clean-up. The failed step needs no special case: its line
    // is printed before the command starts, so it is among the steps and among the shells alike.
    want.insert(want.end(), tail.begin(), tail.end());
    // Comparing whole lists catches a command that ran without being announced, one that was
    // announced and not run, and a changed order, in a single check.
    EXPECT_EQ(r.shells, want);
}

// Searches for the text of the two constants, so it suits runs that leave TN_PASSWORD and TN_LUKS
// as apply_env sets them. What chpasswd received on standard input is not searched, because the
// password has to arrive there.
void expect_no_secret_leaks(const Engine_Run& r) {
    for (const std::string& secret : {k_password, k_luks}) {
        for (const auto* where : {&r.out, &r.err, &r.tools})
            EXPECT_EQ(where->find(secret), std::string::npos) << secret;
        for (const auto& s : r.shells) EXPECT_EQ(s.find(secret), std::string::npos);
        for (const auto& q : r.queries) EXPECT_EQ(q.find(secret), std::string::npos);
    }
}

// Runs the same arguments twice, dry and applied, and requires the same steps. After that it
// checks what the applied run left in the target, so a step that ran but wrote the wrong content
// is caught as well.
TEST_F(Sandbox, AppliedRunsExecuteExactlyThePlan) {
    for (const auto& c : k_layouts) {
        SCOPED_TRACE(c.name);
        Env env = apply_env();
        // The ids sudo would pass on. They show up again as the owner 1234:4321 of the recovery
        // key copy; a run without them leaves that copy with 0:0.
        env["SUDO_UID"] = "1234";
        env["SUDO_GID"] = "4321";
        const std::vector<std::string> base = {"--disk",
                                               k_nvme,
                                               "--user",
                                               "ada",
                                               "--fullname",
                                               "Ada O'Brien",
                                               "--hostname",
                                               "lovelace",
                                               "--keymap",
                                               "de",
                                               "--password-file",
                                               "/run/tn-test/pw",
                                               "--luks-passphrase-file",
                                               "/run/tn-test/luks",
                                               "--recovery-key-out",
                                               "/run/tn-test/reckey"};
        Engine_Run dry = run_engine(with(base, c.flags), env);
        Engine_Run r = run_engine(with(with(base, c.flags), {"--apply"}), env);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto steps = r.steps();
        expect_numbered_one_to_n(steps, c.steps);
        for (const auto& s : steps) EXPECT_TRUE(s.applied);
        EXPECT_EQ(count(r.out, "▶"), static_cast<size_t>(c.steps));
        // The same plan, placeholders aside.
        auto dry_steps = dry.steps();
        // Has to be an ASSERT: the loop walks both lists with one index and would read past the
        // end of the shorter one.
        ASSERT_EQ(dry_steps.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            std::string t = dry_steps[i].text;
            // Each pass searches from the start again and replaces the 6 characters of "<kver>".
            // It ends because the version put in its place does not contain the placeholder.
            for (size_t at; (at = t.find("<kver>")) != std::string::npos;) t.replace(at, 6, "6.1.0-10-amd64");
            // An applied write also names its size.
            EXPECT_EQ(std::regex_replace(steps[i].text, std::regex(R"(^(write .*) \(\d+ bytes\)$)"), "$1"), t);
        }
        std::string applied_tag = "  " + std::to_string(c.steps) + " steps · " +
                                  (c.encrypted ? "ENCRYPTED" : "unencrypted") + " · \033[32mAPPLIED\033[0m\n";
        EXPECT_NE(r.out.find(applied_tag), std::string::npos);
        expect_shells_are_steps(r);
        // The password reaches chpasswd on standard input as "user:password" and a line break.
        // Together with the search for secrets on the next line, this shows it was delivered
        // without being part of a logged command.
        EXPECT_EQ(r.chpasswd_stdin, "ada:" + k_password + "\n");
        expect_no_secret_leaks(r);
        EXPECT_NE(r.after.find("/run/tn_luks_pass absent"), std::string::npos);
        EXPECT_NE(r.after.find("/run/tn_luks_reco absent"), std::string::npos);
        // What the queries captured (the recovery key among it) leaves no file behind.
        EXPECT_EQ(r.after.find("capture "), std::string::npos) << r.after;

        // With encryption the root filesystem sits inside the mapping and has a different UUID
        // from the bare partition's. The sandbox's ids all differ, with the container's own
        // 33333333-luks as the third, so taking the UUID of the wrong device shows up in fstab,
        // crypttab or the boot entry.
        const std::string root_uuid = c.encrypted ? "11111111-inner" : "22222222-plain";
        EXPECT_EQ(r.target("etc/hostname"), "lovelace\n");
        EXPECT_EQ(r.target("etc/hosts"),
                  "127.0.0.1 localhost\n127.0.1.1 lovelace\n::1 localhost ip6-localhost ip6-loopback\n");
        EXPECT_EQ(r.target("etc/default/keyboard"),
                  "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT=\"\"\nXKBOPTIONS=\"\"\nBACKSPACE=\"guess\"\n");
        EXPECT_EQ(r.target("etc/vconsole.conf"), "XKBLAYOUT=de\nXKBMODEL=pc105\n");
        EXPECT_EQ(r.target("etc/systemd/zram-generator.conf"),
                  "[zram0]\nzram-size = min(ram, 8192)\ncompression-algorithm = zstd\n");
        EXPECT_EQ(r.target("etc/apt/apt.conf.d/20auto-upgrades"),
                  "APT::Periodic::Update-Package-Lists \"1\";\nAPT::Periodic::Unattended-Upgrade \"1\";\n");
        EXPECT_EQ(r.target("boot/efi/loader/loader.conf"), "default tolvane.conf\ntimeout 0\nconsole-mode max\n");
        // On btrfs the system lives in the subvolume "@", so the kernel has to be told to mount
        // that one as root. The row btrfs-luks gives "root=UUID=11111111-inner rootflags=subvol=@
        // rw quiet splash"; the ext4 rows have no rootflags part.
        const std::string cmdline = "root=UUID=" + root_uuid +
                                    (std::string(c.name).find("btrfs") == 0 ? " rootflags=subvol=@" : "") +
                                    " rw quiet splash";
        EXPECT_EQ(r.target("boot/efi/loader/entries/tolvane.conf"),
                  "title   Tolvane OS\nlinux   /tolvane/vmlinuz\ninitrd  /tolvane/initrd\noptions " + cmdline + "\n");
        // What kernel-install's own entries are built from: the same command line, never the live one.
        EXPECT_EQ(r.target("etc/kernel/cmdline"), cmdline + "\n");
        // The same script goes into three hook directories. If the sync tool is missing or not
        // executable, the test before exec is false and the script ends with 0, so the hook does
        // not make a kernel or initramfs update fail.
        for (const char* hook_dir : {"etc/kernel/postinst.d", "etc/kernel/postrm.d", "etc/initramfs/post-update.d"})
            EXPECT_EQ(r.target(std::string(hook_dir) + "/zz-tolvane-esp"),
                      "#!/bin/sh\n[ -x /usr/local/lib/tolvane/tolvane-esp-sync ] && exec "
                      "/usr/local/lib/tolvane/tolvane-esp-sync \"$@\"\nexit 0\n");
        // The highest kernel by version sort, not by plain sort.
        EXPECT_EQ(r.target("boot/efi/tolvane/vmlinuz"), "kernel 6.1.0-10-amd64\n");
        // On btrfs the three subvolumes are mounts of one filesystem, so they share one UUID and
        // differ in their subvol option. The swap file line is expected in the ext4 table only.
        if (std::string(c.name).find("btrfs") == 0) {
            EXPECT_EQ(r.target("etc/fstab"),
                      "# Tolvane — generated by the installer (btrfs / Resilient)\n"
                      "UUID=" +
                          root_uuid +
                          "  /          btrfs  subvol=@,noatime,compress=zstd:1         0 0\n"
                          "UUID=" +
                          root_uuid +
                          "  /home      btrfs  subvol=@home,noatime,compress=zstd:1     0 0\n"
                          "UUID=" +
                          root_uuid +
                          "  /var/log   btrfs  subvol=@var_log,noatime,compress=zstd:1  0 0\n"
                          "UUID=ABCD-EF01  /boot/efi  vfat   umask=0077          0 2\n");
        } else {
            EXPECT_EQ(r.target("etc/fstab"),
                      "# Tolvane — generated by the installer\n"
                      "UUID=" +
                          root_uuid +
                          "  /          ext4  defaults,noatime  0 1\n"
                          "UUID=ABCD-EF01  /boot/efi  vfat  umask=0077        0 2\n"
                          "/swapfile  none  swap  sw  0 0\n");
        }
        if (c.encrypted) {
            EXPECT_EQ(r.target("etc/crypttab"),
                      "# Tolvane — generated by the installer\ncryptroot UUID=33333333-luks none luks,initramfs\n");
            std::smatch m;
            // The match result holds iterators into the searched string, so the stripped output
            // needs a name that lives as long as the match is read.
            std::string out = strip_ansi(r.out);
            ASSERT_TRUE(std::regex_search(out, m, std::regex("  │   ([A-Z2-7-]+)\n"))) << out;
            std::string key = m[1];
            // The first search is loose and only finds the line in the box; this one pins the
            // shape. Seven groups of five with a dash and one last group make 40 key characters,
            // 47 with the dashes. The digits stop at 7 because base32 uses A to Z and 2 to 7.
            EXPECT_TRUE(std::regex_match(key, std::regex("([A-Z2-7]{5}-){7}[A-Z2-7]{5}"))) << key;
            EXPECT_NE(out.find("  recovery key also saved to /run/tn-test/reckey\n"), std::string::npos);
            // Readable by the invoking user only.
            EXPECT_NE(r.after.find("/run/tn-test/reckey 600 1234:4321 regular file " + key), std::string::npos)
                << r.after;
            EXPECT_EQ(count(r.out, key), 1u);  // the box, nowhere else
            // The key must not show in the fake tools' log either, which records their arguments.
            // The copy on disk and the box are the two places where it is expected.
            EXPECT_EQ(r.tools.find(key), std::string::npos);
            for (const auto& s : r.shells) EXPECT_EQ(s.find(key), std::string::npos);
        } else {
            // An unencrypted install must not leave even an empty crypttab, so the path itself is
            // checked and not its content.
            EXPECT_FALSE(fs::exists(r.work / "target/etc/crypttab"));
            EXPECT_EQ(r.out.find("RECOVERY KEY"), std::string::npos);
        }
    }
}

// The wizard follows one log of standard output and error: each step line must be in it before
// anything its command prints, and the abort after the failing step.
TEST_F(Sandbox, LinesReachTheLogBeforeTheirCommandsRun) {
    Env env = apply_env();
    // Merging puts standard error into the same log as standard output, which is what makes the
    // order between the engine's lines and the tools' lines visible. The second setting makes each
    // fake tool print a "[fake] name" line to look for.
    env["TN_MERGED"] = "1";
    env["TN_CHATTY"] = "1";
    env["TN_FAIL"] = "bootctl install *";
    Engine_Run r = run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    EXPECT_EQ(r.rc, 1);
    auto lines = split_lines(strip_ansi(r.out));
    // Counts the step lines that were really compared. Without it the test would pass if the
    // pattern stopped matching anything, for example after a change in how step lines are printed.
    int checked = 0;
    // The bound is written as i + 1 < size because the body reads the following line, and because
    // size() - 1 would wrap to a huge number for an empty log.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        static const std::regex step(R"(^\s+\d+ ▶ (wipefs|sfdisk|mkfs\.vfat|mkfs\.ext4|unsquashfs|blkid|bootctl) .*)");
        std::smatch m;
        if (!std::regex_match(lines[i], m, step)) continue;
        // The tool's name is captured from the step line and must be the whole next line. If the
        // engine held its output in a buffer while the command ran, the tool's line would come
        // first and the pair would not match.
        EXPECT_EQ(lines[i + 1], "[fake] " + m[1].str()) << lines[i];
        ++checked;
    }
    EXPECT_GE(checked, 5);
    // The failed step, its output, then the abort and the clean-up's own commands.
    const std::vector<std::string> tail = {
        "  44 ▶ bootctl install --esp-path=/mnt/tolvane-target/boot/efi --no-variables",
        "[fake] bootctl",
        "",
        "ENGINE ABORT: command failed (exit 1): bootctl install --esp-path=/mnt/tolvane-target/boot/efi --no-variables",
        "  cleaning up — unmounting /mnt/tolvane-target…",
        "[fake] umount",
        "[fake] umount",
        "[fake] udevadm",
        "[fake] cryptsetup",
    };
    // Needed before the next line steps back from the end by the tail's length: in a shorter log
    // that would point before the beginning, which is undefined.
    ASSERT_GE(lines.size(), tail.size());
    // The last nine lines have to match with nothing after them. The cast makes the count signed
    // before it is negated, since the negative of an unsigned size would be a very large number.
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);
}

// Losing the copy must not lose the key: even when the copy's directory does not exist, the run
// succeeds and prints the box. It just may not claim that a copy was saved.
TEST_F(Sandbox, TheKeyBoxStandsWithOrWithoutACopy) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "no copy asked for"},
        {{"--recovery-key-out", "/run/no/such/dir/reckey"}, "copy that can't be written"},
    };
    for (const auto& [extra, what] : cases) {
        SCOPED_TRACE(what);
        Engine_Run r =
            run_engine(with({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--apply"}, extra), apply_env());
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out.find("recovery key also saved"), std::string::npos);
        std::string out = strip_ansi(r.out);
        // The line of the box is written as a group, (─){80}, because the character is several
        // bytes long in UTF-8 and this regex works on bytes. Without the parentheses the
        // repetition would apply to its last byte only.
        EXPECT_TRUE(std::regex_search(
            out, std::regex("\n\n  ┌─ RECOVERY KEY — write this down NOW \\(the only backup if the passphrase is "
                            "lost\\) ─┐\n  │   ([A-Z2-7]{5}-){7}[A-Z2-7]{5}\n  └(─){80}┘\n$")))
            << out;
    }
}

// The name passes through two levels of quoting: once as the value of useradd's -c option and once
// inside the argument of bash -c. It holds both kinds of quotes, a command substitution in each
// notation, and separators, so a gap at either level changes the result.
TEST_F(Sandbox, FullNameReachesUseraddIntact) {
    const std::string name = "Zoë \"Z\" O'Brien; $(id) `id` & |";
    Engine_Run r = run_engine(
        {"--disk", k_disk, "--no-encrypt", "--fullname", name, "--password-file", "/run/tn-test/pw", "--apply"},
        apply_env());
    ASSERT_EQ(r.rc, 0) << r.err;
    // The fake chroot logged its argument vector: bash -c gets the command in one argument. Run
    // that command's useradd through a real bash and look at the -c value it receives.
    std::string line;
    // Keeps the last logged line that mentions useradd; the ASSERT after the loop tells the case
    // where there was none.
    for (const auto& l : split_lines(r.tools))
        if (l.find("useradd") != std::string::npos) line = l;
    ASSERT_NE(line, "");
    const std::string prefix = "chroot /mnt/tolvane-target /bin/bash -c ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // What follows the prefix is the single argument bash would get, as the fake logged it. It can
    // be run again by a real shell without undoing any quoting first.
    std::string inner = line.substr(prefix.size());
    // Replace the tool by printf of its arguments, one per line.
    std::string probe = "useradd() { printf '%s\\n' \"$@\"; }; " + inner;
    // popen hands its string to a shell, so the probe has to be quoted once more to arrive as one
    // argument. In single quotes only the quote itself needs care: O'Brien becomes O'\''Brien,
    // which closes the string, adds a literal quote and opens it again. In the probe, bash finds
    // the function before a program of the same name, so no account is created.
    std::string cmd = "bash -c " + std::string("'") + std::regex_replace(probe, std::regex("'"), "'\\''") + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string got;
    char buf[512];
    // Reads until fread returns 0. The length is passed to append because fread puts no
    // terminating zero behind the data.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    ::pclose(p);
    // One argument per line, so the name has to fill exactly one line between "-c" and the login
    // name. A word split, a dropped quote or an executed $(id) would each change this text. The
    // login name is the default, as no --user was given.
    EXPECT_EQ(got, "-m\n-s\n/bin/bash\n-G\nsudo,video,audio,input,render,netdev\n-c\n" + name + "\ntolvane\n");
}

// One command is made to fail in each of the ten stages, with a second case for the password step,
// whose command differs from its text. Each run has to report that command, run nothing of the
// plan after it and go through the same clean-up.
TEST_F(Sandbox, AFailingStepInEachStageAborts) {
    struct Case {
        const char* stage;
        std::vector<std::string> flags;
        const char* fail;  // glob over the fake tool's "name args"
        // The status the fake tool exits with. It appears in the abort message only: the engine's
        // own exit code is 1 whether the tool gave 1, 32 or 100.
        int code;
        // Null where the step's long command is not pinned. The message is then still compared
        // with the last printed step, so the two have to agree with each other.
        const char* command;  // the step that must be reported
    };
    const Case cases[] = {
        {"1", {}, "wipefs *", 1, "wipefs -a /dev/vdx"},
        {"2",
         {},
         "cryptsetup luksFormat *",
         2,
         "cryptsetup luksFormat --type luks2 --pbkdf argon2id --batch-mode "
         "--key-file /run/tn_luks_pass /dev/vdx2"},
        {"3",
         {"--btrfs"},
         "btrfs subvolume create /mnt/tn-btrfs-top/@home",
         3,
         "btrfs subvolume create /mnt/tn-btrfs-top/@home"},
        {"4", {"--no-encrypt"}, "mount /dev/vdx2 /mnt/tolvane-target", 32, "mount /dev/vdx2 /mnt/tolvane-target"},
        {"5", {}, "unsquashfs *", 1, "unsquashfs -f -d /mnt/tolvane-target /run/live/medium/live/filesystem.squashfs"},
        {"6", {}, "chroot * useradd *", 9, nullptr},
        {"6 password", {"--no-encrypt"}, "chroot /mnt/tolvane-target chpasswd", 1, k_chpasswd_text.c_str()},
        {"7", {}, "bootctl install *", 1, "bootctl install --esp-path=/mnt/tolvane-target/boot/efi --no-variables"},
        {"8", {}, "chroot * touch /.live-build*", 1, "chroot /mnt/tolvane-target /bin/bash -c 'touch /.live-build'"},
        {"9", {"--btrfs"}, "chroot * apt-get purge *", 100, nullptr},
        {"10", {}, "umount -R /mnt/tolvane-target", 32, "umount -R /mnt/tolvane-target"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stage ") + c.stage);
        Env env = apply_env();
        env["TN_FAIL"] = c.fail;
        env["TN_FAIL_CODE"] = std::to_string(c.code);
        Engine_Run r = run_engine(with({"--disk", k_disk, "--password-file", "/run/tn-test/pw",
                                        "--luks-passphrase-file", "/run/tn-test/luks", "--apply"},
                                       c.flags),
                                  env);
        EXPECT_EQ(r.rc, 1);
        auto steps = r.steps();
        ASSERT_FALSE(steps.empty());
        // No step is started after the failing one, so the last printed step is the one that
        // failed. The ASSERT before it is needed because back() on an empty vector is undefined.
        const Step& last = steps.back();
        if (c.command) {
            EXPECT_EQ(last.text, c.command);
        }
        // The abort came in the stage it was meant for.
        std::string stage_no = std::string(c.stage).substr(0, std::string(c.stage).find(' '));
        size_t header = r.out.rfind("══ ");
        // Without this check a missing heading would go unnoticed here: npos + 7 wraps round to 6,
        // and the comparison below would read from near the start of the output.
        ASSERT_NE(header, std::string::npos);
        // The mark "══ " takes 7 bytes: two characters of three bytes each and a space. Stage "10"
        // is compared as "10. " and stage "1" as "1. ", so including the dot keeps 1 from matching
        // 10. For "6 password" only the part before the space is the stage.
        EXPECT_EQ(r.out.substr(header + 7, stage_no.size() + 2), stage_no + ". ");
        // The whole of standard error is compared, so the abort is reported once, and a second
        // message or a complaint from the clean-up would show.
        EXPECT_EQ(r.err, "\n\033[31mENGINE ABORT: command failed (exit " + std::to_string(c.code) + "): " + last.text +
                             "\033[0m\n  cleaning up — unmounting /mnt/tolvane-target…\n");
        // As the steps are numbered from 1, the failed step's number is also how many were
        // started. A gap or a repeated number would break the equality.
        EXPECT_EQ(count(r.out, "▶"), static_cast<size_t>(last.number));
        EXPECT_EQ(r.out.find("SUMMARY"), std::string::npos);
        expect_shells_are_steps(r, k_abort_cleanup);
        EXPECT_NE(r.after.find("/run/tn_luks_pass absent"), std::string::npos);
        EXPECT_NE(r.after.find("/run/tn_luks_reco absent"), std::string::npos);
        expect_no_secret_leaks(r);
    }
}

// Here most of the trouble lies in an answer the engine asked for and cannot use, such as an empty
// UUID, not in a failed step. It has to stop at that point, because going on would write files
// that leave the installed system unable to boot.
TEST_F(Sandbox, AbortsBeforeTheStepThatWouldGoWrong) {
    struct Case {
        const char* what;
        Env env;
        std::vector<std::string> flags;
        std::string message;
        int steps_run;  // executed steps before the abort
    };
    // Starts from the full apply environment and then assigns each pair, so a given value replaces
    // one that is already set instead of being ignored.
    auto env_with = [](std::initializer_list<std::pair<const std::string, std::string>> kv) {
        Env e = apply_env();
        for (const auto& [k, v] : kv) e[k] = v;
        return e;
    };
    // The last number in a row is how many steps had been started when the bad answer came. For
    // the missing filesystem UUID it is 21 in the unencrypted plan and for the LUKS UUID 28 in the
    // encrypted one, so a step added earlier in a plan shifts its rows.
    const Case cases[] = {
        // (A blank or multi-line password or passphrase is refused by the preflight: see
        // SecretFilesAreCheckedBeforeTheDiskIsTouched.)
        {"broken key generator", env_with({{"TN_BAD_BASE32", "1"}}), {}, "could not generate the recovery key", 7},
        {"no filesystem UUID",
         env_with({{"TN_NO_UUID", "1"}}),
         {"--no-encrypt"},
         "could not read the filesystem UUID of /dev/vdx2 — refusing to write an fstab that can't mount it",
         21},
        {"no LUKS UUID",
         env_with({{"TN_FAIL", "cryptsetup luksUUID *"}}),
         {},
         "could not read the LUKS UUID of /dev/vdx2 — refusing to write a crypttab that can't unlock the disk",
         28},
        {"initramfs without cryptroot",
         env_with({{"TN_CRYPTTAB", ""}}),
         {},
         "regenerated initramfs has an EMPTY crypttab (no cryptroot entry) — encrypted disk would boot to a no-unlock "
         "dead end (the LUKS UUID lookup or the cryptsetup-initramfs hook failed)",
         75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine_Run r = run_engine(with({"--disk", k_disk, "--password-file", "/run/tn-test/pw",
                                        "--luks-passphrase-file", "/run/tn-test/luks", "--apply"},
                                       c.flags),
                                  c.env);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, "\n\033[31mENGINE ABORT: " + c.message +
                             "\033[0m\n  cleaning up — unmounting /mnt/tolvane-target…\n");
        EXPECT_EQ(count(r.out, "▶"), static_cast<size_t>(c.steps_run));
        expect_shells_are_steps(r, k_abort_cleanup);
        // Two truth values again: if the password step was never printed, chpasswd must have
        // received nothing, and if it was printed, its input must be there. This way one line
        // serves both the early aborts and the late one.
        EXPECT_EQ(r.chpasswd_stdin.empty(), r.out.find(k_chpasswd_text) == std::string::npos);
        EXPECT_NE(r.after.find("/run/tn_luks_pass absent"), std::string::npos);
        EXPECT_NE(r.after.find("/run/tn_luks_reco absent"), std::string::npos);
    }
}

// Three ways an applied run is turned down, in the order the engine meets them: the live-session
// gate, the preflight's hardware checks, and the preflight's checks of the secret files. In none
// of them may a step run.
TEST_F(Sandbox, GatesTouchNothing) {
    Env not_live = apply_env();
    not_live.erase("TN_LIVE");
    // --squashfs is given because the default image is absent once TN_LIVE is removed, as the "no
    // source image" row above shows. It names a file that apply_env puts in place.
    const std::vector<std::string> args = {
        "--disk", k_disk, "--squashfs", "/run/tn-test/pw", "--password-file", "/run/tn-test/pw", "--apply"};
    {
        SCOPED_TRACE("outside a live session");
        Engine_Run r = run_engine(args, not_live);
        EXPECT_EQ(r.rc, 1);
        // Even the banner is missing, so the gate refuses before the run announces itself. The
        // next block shows the banner once the gate is overridden.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "\n\033[31mENGINE ABORT: refusing --apply outside a live session (no /run/live/medium) — this guards "
                  "against erasing a real disk. Use the live ISO, or --allow-non-live to override.\033[0m\n");
        // Not even the clean-up: it would reach the host's own mounts and mappings.
        EXPECT_TRUE(r.shells.empty());
    }
    {
        SCOPED_TRACE("overridden gate, then a failed preflight");
        // The override opens only the live-session gate. Removing UEFI then shows that the
        // preflight still stands between the override and the disk.
        Env no_efi = not_live;
        no_efi.erase("TN_EFI");
        Engine_Run r = run_engine(with(args, {"--allow-non-live"}), no_efi);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find("APPLY (this WILL erase the target)"), std::string::npos);
        EXPECT_NE(r.out.find("Preflight FAILED."), std::string::npos);
        EXPECT_NE(r.err.find("ENGINE ABORT: preflight failed — refusing to touch the disk"), std::string::npos);
        EXPECT_TRUE(r.steps().empty());
        // Past the gate, an abort runs the full clean-up although no step was executed. That
        // differs from the refusal in the first block, which must leave mounts and mappings alone.
        EXPECT_EQ(r.shells, k_abort_cleanup);
    }
    {
        SCOPED_TRACE("applied run without a password file");
        // One missing option fails two checks, because the LUKS passphrase falls back to the
        // password file when it has no file of its own.
        Engine_Run r = run_engine({"--disk", k_disk, "--apply"}, apply_env());
        EXPECT_EQ(r.rc, 1);
        EXPECT_TRUE(has_line(checks(r), "✗  User password file present (--password-file): not given"));
        EXPECT_TRUE(has_line(
            checks(r), "✗  LUKS passphrase file present (--luks-passphrase-file, else --password-file): not given"));
        EXPECT_EQ(r.shells, k_abort_cleanup);
    }
}

TEST_F(Sandbox, PlantedLinksAreNeverFollowed) {
    Env env = apply_env();
    env["TN_PLANT"] = "1";
    Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--recovery-key-out",
                               "/run/tn-test/reckey", "--apply"},
                              env);
    ASSERT_EQ(r.rc, 0) << r.err;
    // The file's content has to be unchanged after the run: a write that went through a planted
    // link would have replaced it.
    EXPECT_NE(r.after.find("victim victim\n"), std::string::npos) << r.after;
    EXPECT_EQ(r.after.find("capture "), std::string::npos) << r.after;
    // The key copy has to be a regular file readable by its owner alone. It belongs to 0:0 here
    // because no SUDO_UID and SUDO_GID were set.
    EXPECT_NE(r.after.find("/run/tn-test/reckey 600 0:0 regular file "), std::string::npos) << r.after;
    // The queries still answered through the capture file.
    EXPECT_NE(r.target("boot/efi/loader/entries/tolvane.conf").find("root=UUID=11111111-inner"), std::string::npos);
}

TEST_F(Sandbox, StagedSecretsAreWhatTheUserGaveAndTheBoxShows) {
    Env env = apply_env();
    // White space at both ends is to be dropped and the spaces between the words kept, so the
    // staged text is "pass phrase with spaces" without the final line break.
    env["TN_LUKS"] = "  pass phrase with spaces \n";
    Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--luks-passphrase-file",
                               "/run/tn-test/luks", "--apply"},
                              env);
    ASSERT_EQ(r.rc, 0) << r.err;
    // Read from the sandbox's work directory, since the engine's own staged files are gone by the
    // end of the run.
    EXPECT_EQ(read_file(r.work / "staged-pass"), "pass phrase with spaces");
    std::smatch m;
    std::string out = strip_ansi(r.out);
    ASSERT_TRUE(std::regex_search(out, m, std::regex("  │   (\\S+)\n")));
    // The staged key has to equal the text in the box byte for byte, dashes included. cryptsetup
    // takes a key file's bytes as they are, so a trailing line break would enrol a key that the
    // user could not type from the box.
    EXPECT_EQ(read_file(r.work / "staged-reco"), m[1].str());
    // One line for each of the two staged files: both are readable and writable by root only.
    EXPECT_EQ(read_file(r.work / "staged-modes"), "600\n600\n");
}

TEST_F(Sandbox, QueriesAskWhatTheyShould) {
    Engine_Run r =
        run_engine({"--disk", k_nvme, "--btrfs", "--password-file", "/run/tn-test/pw", "--apply"}, apply_env());
    ASSERT_EQ(r.rc, 0) << r.err;
    // The order is part of the check: first the preflight's questions, then those asked between
    // steps. The 25 random bytes are 200 bits, exactly 40 base32 characters. The filesystem UUID
    // is read from the mapping, the ESP's from p1 and the container's from p2. The version sort
    // puts 6.1.0-10 after 6.1.0-9, where a plain sort would not.
    const std::vector<std::string> want = {
        "od -An -t u1 /sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c 2>/dev/null | awk "
        "'{print $NF}'",
        "findmnt -no SOURCE /run/live/medium",
        "unsquashfs -cat '/run/live/medium/live/filesystem.squashfs' etc/passwd",
        "unsquashfs -cat '/run/live/medium/live/filesystem.squashfs' etc/group",
        "unsquashfs -cat '/run/live/medium/live/filesystem.squashfs' usr/share/i18n/SUPPORTED",
        "unsquashfs -lls '/run/live/medium/live/filesystem.squashfs' 'usr/share/X11/xkb/symbols/gb'",
        "unsquashfs -lls '/run/live/medium/live/filesystem.squashfs' 'usr/share/zoneinfo/Europe/London'",
        "command -v bootctl",
        "command -v cryptsetup",
        "head -c 25 /dev/urandom | base32 | tr -d = | head -c 40",
        "blkid -s UUID -o value /dev/mapper/tolvane_inst",
        "blkid -s UUID -o value /dev/nvme0n1p1",
        "cryptsetup luksUUID /dev/nvme0n1p2",
        "ls /mnt/tolvane-target/boot/vmlinuz-* | sed 's#.*/vmlinuz-##' | sort -V | tail -1",
        "chroot /mnt/tolvane-target sh -c 'rm -rf /tmp/tn_ir && mkdir -p /tmp/tn_ir && unmkinitramfs "
        "/boot/initrd.img-6.1.0-10-amd64 /tmp/tn_ir 2>/dev/null; cat /tmp/tn_ir/cryptroot/crypttab "
        "/tmp/tn_ir/main/cryptroot/crypttab 2>/dev/null; rm -rf /tmp/tn_ir'",
    };
    std::vector<std::string> got = r.queries;
    // Whether bootctl or cryptsetup is asked for depends on what this machine has installed.
    got.erase(
        std::remove_if(got.begin(), got.end(), [](const std::string& q) { return q.rfind("command -v ", 0) == 0; }),
        got.end());
    std::vector<std::string> want_here = want;
    // Positions 7 and 8 are the two "command -v" entries; the end of the range is exclusive. A
    // query added before them in the list moves them, and these numbers have to move along.
    want_here.erase(want_here.begin() + 7, want_here.begin() + 9);
    EXPECT_EQ(got, want_here);
}

TEST_F(Sandbox, TargetFilesAreReadableWhateverTheUmask) {
    Env env = apply_env();
    // Under this umask a file created with mode 666 or 644 comes out as 600. The expected 644
    // therefore shows that the engine sets the mode itself and does not rely on what it inherited.
    env["TN_UMASK"] = "077";
    env["TN_EXISTING_HOSTNAME"] = "600";
    Engine_Run r = run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.after.find("mode etc/hostname 644\n"), std::string::npos) << r.after;
    EXPECT_NE(r.after.find("mode etc/fstab 644\n"), std::string::npos) << r.after;
    EXPECT_NE(r.after.find("mode boot/efi/loader/loader.conf 644\n"), std::string::npos) << r.after;
    EXPECT_EQ(r.target("etc/hostname"), "tolvane\n");
}

// An ordinary user's dry run (the wizard's step count) works even when another user holds the
// capture file's name.
TEST_F(Sandbox, OrdinaryUserDryRun) {
    // Starts from live_env because a dry run needs no secret files. The 83 steps expected below
    // are the ext4-luks row of the layout table, which is the default layout.
    Env env = live_env();
    env["TN_AS_NOBODY"] = "1";
    env["TN_PLANT_FILES"] = "1";
    Engine_Run r = run_engine({"--disk", k_disk}, env);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  83 steps · ENCRYPTED · \033[32mpreflight OK\033[0m\n"), std::string::npos);
}

// On a systemd live system mounts are shared: the target's mounts must stay the engine's own,
// or other namespaces keep copies that hold the disk after stage 10's unmount.
TEST_F(Sandbox, TheTargetsMountsStayTheEnginesOwn) {
    Env env = apply_env();
    env["TN_SHARED"] = "1";
    env["TN_REAL_TARGET_MOUNT"] = "1";
    Engine_Run r = run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    ASSERT_EQ(r.rc, 0) << r.err;
    // Both lines are needed: "private" alone would not show that the target was a real mount at
    // the time. As the surrounding mounts are shared here, the engine has to make its own private;
    // it cannot inherit that.
    EXPECT_EQ(read_file(r.work / "propagation"), "private\nmounted-here\n");
}

// A disk given by a link is the device node it leads to, for every check and step.
TEST_F(Sandbox, ADiskNamedByALinkIsItsDeviceNode) {
    struct Case {
        const char* what;
        std::string disk;
        std::string node;       // the banner's target
        std::string efi, root;  // partitions in the plan ("" when no plan is checked)
        std::string check;      // a check line that must be printed
        bool ok;
    };
    // The rows cover both ways partitions are named: sda gives sda1, while names ending in a digit
    // take a p first, so nvme0n1 gives nvme0n1p1 and mmcblk0 gives mmcblk0p1. The lower rows must
    // fail even though some of them do exist: a partition or a plain file is not accepted as a
    // disk.
    const Case cases[] = {
        {"SATA disk by id", "/dev/disk/by-id/ata-Target_Disk", "/dev/sda", "/dev/sda1", "/dev/sda2",
         "✓  Target disk exists: /dev/sda", true},
        {"NVMe disk by id", "/dev/disk/by-id/nvme-Target_Disk", "/dev/nvme0n1", "/dev/nvme0n1p1", "/dev/nvme0n1p2",
         "✓  Target disk exists: /dev/nvme0n1", true},
        {"MMC disk by id", "/dev/disk/by-id/mmc-Target_Disk", "/dev/mmcblk0", "/dev/mmcblk0p1", "/dev/mmcblk0p2",
         "✓  Target disk exists: /dev/mmcblk0", true},
        {"the live stick by id", "/dev/disk/by-id/usb-Live_Stick-0:0", "/dev/sdl", "", "",
         "✗  Target is NOT the live/boot device (live=/dev/sdl)", false},
        {"the live stick's partition by id", "/dev/disk/by-id/usb-Live_Stick-0:0-part1", "/dev/sdl1", "", "",
         "✗  Target disk exists: /dev/sdl1", false},
        {"a partition of the target", "/dev/nvme0n1p2", "/dev/nvme0n1p2", "", "",
         "✗  Target disk exists: /dev/nvme0n1p2", false},
        {"a link to nothing", "/dev/disk/by-id/none", "/dev/disk/by-id/none", "", "",
         "✗  Target disk exists: /dev/disk/by-id/none", false},
        {"not a block device", "/run/live/medium/live/filesystem.squashfs", "/run/live/medium/live/filesystem.squashfs",
         "", "", "✗  Target disk exists: /run/live/medium/live/filesystem.squashfs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine_Run r = run_engine({"--disk", c.disk, "--no-encrypt"}, live_env());
        EXPECT_EQ(r.rc, 0);
        // The two spaces behind the name end it. Without them "/dev/sda" would also be found in a
        // banner that shows /dev/sda1.
        EXPECT_NE(r.out.find("  target=" + c.node + "  "), std::string::npos) << r.out;
        EXPECT_TRUE(has_line(checks(r), c.check)) << strip_ansi(r.out);
        EXPECT_EQ(r.out.find("preflight OK") != std::string::npos, c.ok);
        // Rows that fail the preflight carry no partition names, and their plan is not looked at.
        // A row that does carry them has to name the disk by a link, as the last check of the loop
        // forbids its given text anywhere in the output.
        if (c.efi.empty()) continue;
        const std::vector<std::string> want = {"wipefs -a " + c.node, "mkfs.vfat -F32 -n TOLVANE-ESP " + c.efi,
                                               "mkfs.ext4 -F -L tolvane-root " + c.root,
                                               "mount " + c.efi + " /mnt/tolvane-target/boot/efi"};
        std::vector<std::string> texts;
        for (const auto& s : r.steps()) texts.push_back(s.text);
        for (const auto& w : want) EXPECT_TRUE(has_line(texts, w)) << w;
        EXPECT_EQ(r.out.find(c.disk), std::string::npos) << "the link's own text is used somewhere";
    }
    {
        SCOPED_TRACE("applied onto the live stick through a link");
        Engine_Run r = run_engine(
            {"--disk", "/dev/disk/by-id/usb-Live_Stick-0:0", "--password-file", "/run/tn-test/pw", "--apply"},
            apply_env());
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("ENGINE ABORT: preflight failed — refusing to touch the disk"), std::string::npos);
        EXPECT_TRUE(r.steps().empty());
        EXPECT_EQ(r.shells, k_abort_cleanup);
    }
    {
        SCOPED_TRACE("a link to a name that can't stand in a shell line");
        // The link's own name consists of allowed characters, so this refusal has to come from the
        // name it resolves to. That means the character rule is applied after the link is
        // followed, and before the first query is run.
        Engine_Run r = run_engine({"--disk", "/dev/disk/by-id/odd-Disk", "--apply"}, apply_env());
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err,
                  "invalid value for --disk: only letters, digits and ._-+/@: are allowed, and it may not start "
                  "with -\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.queries.empty());
    }
}

// Stage 1 releases the chosen disk and its partitions, never a neighbour whose name it begins.
TEST_F(Sandbox, ReleasingTheDiskLeavesItsNeighboursAlone) {
    struct Case {
        std::string disk;
        std::vector<std::string> released;
    };
    const Case cases[] = {
        {"/dev/sda", {"/dev/sda", "/dev/sda1", "/dev/sda2"}},                    // not /dev/sdaa, /dev/sdaa1
        {"/dev/nvme0n1", {"/dev/nvme0n1", "/dev/nvme0n1p1", "/dev/nvme0n1p2"}},  // not /dev/nvme0n10p1
        {"/dev/mmcblk0", {"/dev/mmcblk0", "/dev/mmcblk0p1", "/dev/mmcblk0p2"}},  // not /dev/mmcblk0boot0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        Engine_Run r = run_engine({"--disk", c.disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"},
                                  apply_env());
        ASSERT_EQ(r.rc, 0) << r.err;
        std::vector<std::string> want, got;
        // For each device the unmount comes before the swapoff, and the whole disk comes before
        // its partitions. The comparison below is exact, so this order is fixed too.
        for (const auto& d : c.released) {
            want.push_back("umount -A " + d);
            want.push_back("swapoff " + d);
        }
        // Matches complete log lines of the two releasing commands on a /dev path and leaves out
        // unmounts by directory. A neighbour such as /dev/sdaa would be collected as well and make
        // the lists differ.
        static const std::regex release(R"(^(umount -A|swapoff) /dev/\S+$)");
        for (const auto& l : split_lines(r.tools))
            if (std::regex_match(l, release)) got.push_back(l);
        EXPECT_EQ(got, want);
    }
}

// The staged secrets, the mounts and the mapping must not outlive a run stopped by a signal.
TEST_F(Sandbox, ASignalMidCopyEndsTheRunThroughTheAbort) {
    // The same scenario for four signals: each has to end in the ordinary abort, with exit code 1
    // and a message naming the signal, and not in the process simply being killed.
    for (const char* sig : {"INT", "TERM", "HUP", "QUIT"}) {
        SCOPED_TRACE(sig);
        Env env = apply_env();
        env["TN_REAL_TARGET_MOUNT"] = "1";
        env["TN_HOOK_AT"] = "unsquashfs *";
        // The hook runs while the fake copy tool is at work and signals the engine from there. It
        // would write copy-finished only after 60 more seconds, so a missing file shows that the
        // engine stopped the copy and did not wait for it.
        env["TN_HOOK"] = std::string("kill -s ") + sig + " $engine; sleep 60; echo done > $TN_BOX/work/copy-finished";
        Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--apply"}, env);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.err, std::string("\n\033[31mENGINE ABORT: interrupted by SIG") + sig +
                             "\033[0m\n  cleaning up — unmounting /mnt/tolvane-target…\n");
        ASSERT_FALSE(r.steps().empty());
        EXPECT_EQ(r.steps().back().text,
                  "unsquashfs -f -d /mnt/tolvane-target /run/live/medium/live/filesystem.squashfs");
        EXPECT_FALSE(fs::exists(r.work / "copy-finished")) << "the copy was not stopped";
        // The count of mounts left on the target after the unmount, which has to be zero. A copy
        // still running inside the target would keep it busy.
        EXPECT_EQ(read_file(r.work / "mounted-after-umount"), "0\n");
        expect_shells_are_steps(r, k_abort_cleanup);
        EXPECT_NE(r.after.find("/run/tn_luks_pass absent"), std::string::npos);
        EXPECT_NE(r.after.find("/run/tn_luks_reco absent"), std::string::npos);
    }
    {
        SCOPED_TRACE("SIGINT ignored at start, as for a shell's background job");
        Env env = apply_env();
        // A process started with SIGINT ignored is expected to leave it so. Installing a handler
        // regardless would let an interrupt meant for the foreground job end an install running in
        // the background.
        env["TN_IGNORE"] = "INT";
        env["TN_HOOK_AT"] = "unsquashfs *";
        // The second of sleep leaves time for an unwanted reaction to the signal to show. After
        // that the copy completes, and both the marker file and the summary have to be there.
        env["TN_HOOK"] = "kill -s INT $engine; sleep 1; echo done > $TN_BOX/work/copy-finished";
        Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--apply"}, env);
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_TRUE(fs::exists(r.work / "copy-finished"));
        EXPECT_NE(r.out.find("\033[32mAPPLIED\033[0m"), std::string::npos);
    }
}

// A second applied run while one is under way refuses before it runs anything; a dry run goes on.
TEST_F(Sandbox, OneAppliedRunAtATime) {
    const std::string args = " --disk /dev/vdx --no-encrypt --password-file /run/tn-test/pw";
    Env env = apply_env();
    env["TN_HOOK_AT"] = "unsquashfs *";
    // While the first run is in its copy step, the hook starts the engine twice more, one after
    // the other, once applied and once dry. Output, errors and exit code go to files named after
    // the mode, and TN_TAG marks the lines these runs add to the shared tool log. The args string
    // begins with a space because it is joined directly to the program's path.
    env["TN_HOOK"] = "for m in apply dry-run; do TN_TAG=$m $TN_BOX/bin/tolvane-install-engine" + args +
                     " --$m > $TN_BOX/work/$m.out 2> $TN_BOX/work/$m.err; echo $? > $TN_BOX/work/$m.rc; done";
    Engine_Run r = run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\033[32mAPPLIED\033[0m"), std::string::npos);
    EXPECT_EQ(read_file(r.work / "apply.rc"), "1\n");
    // The message has no clean-up line after it. That matters here: a clean-up by the refused run
    // would unmount the target the first run is still filling.
    EXPECT_EQ(read_file(r.work / "apply.err"),
              "\n\033[31mENGINE ABORT: another applied run is in progress (it holds "
              "/run/tolvane-install-engine.lock) — refusing to start a second one\033[0m\n");
    EXPECT_EQ(read_file(r.work / "apply.out"), "");
    EXPECT_EQ(r.tools.find("apply: "), std::string::npos) << "the second applied run ran a tool";
    EXPECT_EQ(read_file(r.work / "dry-run.rc"), "0\n");
    EXPECT_NE(read_file(r.work / "dry-run.out").find("preflight OK"), std::string::npos);
    // The dry run's tagged line also proves that the tags work; without it, the missing "apply: "
    // lines above would prove nothing.
    EXPECT_NE(r.tools.find("dry-run: findmnt"), std::string::npos);
}

// Files written into the target resolve their links as the installed system would.
TEST_F(Sandbox, TargetFilesStayInsideTheTarget) {
    Env env = apply_env();
    env["TN_TARGET_LINKS"] = "1";
    Engine_Run r = run_engine(
        {"--disk", k_disk, "--no-encrypt", "--hostname", "box", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    ASSERT_EQ(r.rc, 0) << r.err;
    // The link's path exists both on the live side and inside the target. The live file has to
    // keep its content while the file of the same path below the target receives the host name, as
    // if the target were the root directory.
    EXPECT_NE(r.after.find("/tmp/victim-hostname live\n"), std::string::npos) << r.after;
    EXPECT_NE(r.after.find("/tmp/victim-hosts live\n"), std::string::npos) << r.after;
    EXPECT_EQ(r.target("tmp/victim-hostname"), "box\n");
    EXPECT_EQ(r.target("tmp/victim-hosts"),
              "127.0.0.1 localhost\n127.0.1.1 box\n::1 localhost ip6-localhost ip6-loopback\n");
    // The engine writes through the link and does not replace it, so the target's own arrangement
    // of the file survives.
    EXPECT_TRUE(fs::is_symlink(r.work / "target/etc/hostname"));

    // The live /run is bound into the target while it is configured: a link into it resolves inside
    // the target's root and still reaches the live system, so the write is refused and the run ends.
    env["TN_TARGET_BIND_RUN"] = "1";
    // Reuses the same environment, so the links from the first part are still in place and the
    // bound /run comes on top of them.
    r = run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ENGINE ABORT: could not write /mnt/tolvane-target/etc/vconsole.conf"), std::string::npos)
        << r.err;
    EXPECT_NE(r.after.find("/run/victim-run live\n"), std::string::npos) << r.after;

    // The same with a link to a file that is not there yet: the refused write creates nothing.
    env["TN_TARGET_BIND_RUN"] = "absent";
    r = run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("ENGINE ABORT: could not write /mnt/tolvane-target/etc/vconsole.conf"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.after.find("/run/made-by-engine"), std::string::npos) << r.after;
}

// The wizard counts the step lines by their start: output a command leaves without a newline must
// not hide the next one.
TEST_F(Sandbox, OutputWithoutANewlineHidesNoStepLine) {
    struct Case {
        const char* chatty;
        bool merged;
    };
    // Output without a line break is tried on standard output in the merged log, and on standard
    // error both merged and apart, because the engine has to complete an unfinished line on
    // whichever stream carries it.
    for (const Case c : {Case{"nonl", true}, Case{"nonl-err", true}, Case{"nonl-err", false}}) {
        SCOPED_TRACE(std::string(c.chatty) + (c.merged ? " merged" : " apart"));
        Env env = apply_env();
        env["TN_CHATTY"] = c.chatty;
        if (c.merged) env["TN_MERGED"] = "1";
        Engine_Run r =
            run_engine({"--disk", k_disk, "--no-encrypt", "--password-file", "/run/tn-test/pw", "--apply"}, env);
        ASSERT_EQ(r.rc, 0) << r.err;
        expect_numbered_one_to_n(r.steps(), 73);
        // Picks the stream the tools' output ends up in: standard output when the log is merged or
        // the tool writes there, standard error otherwise. Both are strings of the same type, so
        // this binds a reference and copies nothing.
        const std::string& chatter = c.merged || std::string(c.chatty) == "nonl" ? r.out : r.err;
        // has_line needs the whole line to match. The tool's text must therefore have been ended
        // with a line break before the engine printed its next line, not run into it.
        EXPECT_TRUE(has_line(split_lines(chatter), "[fake] wipefs")) << chatter;
        EXPECT_TRUE(has_line(split_lines(chatter), "[fake] unsquashfs"));
    }
}

TEST_F(Sandbox, UsageErrorsRunNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        // Whether the help text is printed on standard output besides the error. Only an unknown
        // argument does that; a missing or invalid value gives the error line alone.
        bool usage;
    };
    // The values are refused for where they would end up: the disk name goes into shell commands,
    // where a semicolon starts another one, and the full name goes into a passwd entry, where the
    // colon separates the fields.
    const Case cases[] = {
        {{"--disk"}, "missing value for --disk\n", false},
        {{"--disk", k_disk, "--bogus"}, "unknown arg: --bogus\n", true},
        {{"--disk", "/dev/sda;reboot", "--apply"},
         "invalid value for --disk: only letters, digits and ._-+/@: are allowed, and it may not start with -\n",
         false},
        {{"--fullname", "root:x:0:0", "--apply"},
         "invalid value for --fullname: control characters and ':' are not allowed\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Engine_Run r = run_engine(c.args, apply_env());
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("tolvane-install-engine — Tolvane OS installer engine\n") == 0, c.usage);
        if (!c.usage) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(r.shells.empty());
        EXPECT_TRUE(r.queries.empty());
    }
    // The unknown argument behind --help is not reported, so --help takes effect as soon as it is
    // read and the rest of the line does not matter.
    Engine_Run help = run_engine({"--disk", k_disk, "--help", "--bogus"}, apply_env());
    EXPECT_EQ(help.rc, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, read_file(fs::path(k_golden_dir) / "usage.txt"));
}

// What an applied run leaves on the live side when the preflight refuses it: the abort, the
// clean-up's own commands and nothing else; no step, no tool, no file.
void expect_refused_before_the_disk(const Engine_Run& r) {
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err,
              "\n\033[31mENGINE ABORT: preflight failed — refusing to touch the disk\033[0m\n"
              "  cleaning up — unmounting /mnt/tolvane-target…\n");
    EXPECT_TRUE(r.steps().empty());
    // No step ran, so the clean-up is the complete list of shells. It runs even though there is
    // nothing to undo.
    EXPECT_EQ(r.shells, k_abort_cleanup);
    // Names the tools that change the disk or fill the target. unsquashfs counts only with -f,
    // since the preflight reads the image with -cat and -lls, and cryptsetup only with luksFormat,
    // since the clean-up calls its close.
    static const std::regex disk_work(R"(^(wipefs|sfdisk|cryptsetup luksFormat|mkfs\.\S+|unsquashfs -f) )");
    for (const auto& l : split_lines(r.tools)) EXPECT_FALSE(std::regex_search(l, disk_work)) << l;
    EXPECT_FALSE(fs::exists(r.work / "target")) << "the run made the target";
    EXPECT_EQ(r.after.find("left in /run/tn-test"), std::string::npos) << r.after;
    EXPECT_NE(r.after.find("/run/tn_luks_pass absent"), std::string::npos);
}

// Values that would make the install fail after the disk is erased are refused by the preflight,
// which a dry run shows as well; values just inside the rules pass.
TEST_F(Sandbox, ThePreflightRefusesWhatALaterStepWouldFailOn) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after --disk (replaced when the case names its own disk)
        std::string line;               // the check line, with its mark
        // Rows that leave it out get 1. It is compared only for refused rows; an accepted row must
        // have no failed check at all.
        size_t failed = 1;              // failed checks, when the line is one
    };
    const std::string long_name(33, 'a');
    // One underscore, 30 letters and a dash make 32 characters, the longest name allowed. It
    // begins and ends with the less usual permitted characters, so those rules are tried at the
    // same time.
    const std::string longest_name = "_" + std::string(30, 'a') + "-";
    // The last letter takes two bytes in UTF-8, so this is 255 characters but 256 bytes. It
    // passes, and one more byte fails, which shows that the limit is applied to bytes.
    const std::string name_256 = std::string(254, 'x') + "é";
    // Near each limit one row stands on either side: 32 and 33 characters, 256 and 257 bytes. In
    // the bidi row the escape takes exactly four hexadecimal digits, so the letter e after it
    // belongs to the text although it could be read as a digit.
    const Case cases[] = {
        {"an account of the image",
         {"--user", "root"},
         "✗  Username is not an account or group of the source image: root"},
        {"a group of the image",
         {"--user", "sudo"},
         "✗  Username is not an account or group of the source image: sudo"},
        {"a colon in the name",
         {"--user", "a:b"},
         "✗  Username is a valid login name (a-z or _ first, then a-z, 0-9, _ or -; at most 32)"},
        {"a plus first",
         {"--user", "+foo"},
         "✗  Username is a valid login name (a-z or _ first, then a-z, 0-9, _ or -; at most 32)"},
        {"capitals",
         {"--user", "Ada"},
         "✗  Username is a valid login name (a-z or _ first, then a-z, 0-9, _ or -; at most 32)"},
        {"33 characters",
         {"--user", long_name},
         "✗  Username is a valid login name (a-z or _ first, then a-z, 0-9, _ or -; at most 32)"},
        {"32 characters",
         {"--user", longest_name},
         "✓  Username is not an account or group of the source image: " + longest_name},
        {"a full name of 30,000 characters",
         {"--fullname", std::string(30000, 'x')},
         "✗  Full name is at most 256 bytes of UTF-8 text without control or bidi override characters"},
        {"a full name of 257 bytes",
         {"--fullname", name_256 + "x"},
         "✗  Full name is at most 256 bytes of UTF-8 text without control or bidi override characters"},
        {"a full name of 256 bytes",
         {"--fullname", name_256},
         "✓  Full name is at most 256 bytes of UTF-8 text without control or bidi override characters"},
        {"a bidi override",
         {"--fullname", "Ada \u202Eecalevol"},
         "✗  Full name is at most 256 bytes of UTF-8 text without control or bidi override characters"},
        {"a C1 control",
         {"--fullname", "Ada \u0085Lovelace"},
         "✗  Full name is at most 256 bytes of UTF-8 text without control or bidi override characters"},
        {"invalid UTF-8",
         {"--fullname", "Ada \xc3"},
         "✗  Full name is at most 256 bytes of UTF-8 text without control or bidi override characters"},
        {"an empty locale", {"--locale", ""}, "✗  Locale is supported by the source image: "},
        {"an unknown locale", {"--locale", "xx_XX.UTF-8"}, "✗  Locale is supported by the source image: xx_XX.UTF-8"},
        {"an empty keymap", {"--keymap", ""}, "✗  Keymap is known to the source image: "},
        {"an unknown keymap", {"--keymap", "qq"}, "✗  Keymap is known to the source image: qq"},
        {"a keymap that is a directory", {"--keymap", "."}, "✗  Keymap is known to the source image: ."},
        {"an empty time zone", {"--timezone", ""}, "✗  Time zone is a zone of the source image: "},
        {"a region, not a zone", {"--timezone", "Europe"}, "✗  Time zone is a zone of the source image: Europe"},
        {"a path out of the zones",
         {"--timezone", "../../../etc/passwd"},
         "✗  Time zone is a zone of the source image: ../../../etc/passwd"},
        {"a zone that is a link", {"--timezone", "UTC"}, "✓  Time zone is a zone of the source image: UTC"},
        {"zram", {"--disk", "/dev/zram0"}, "✗  Target is a real disk (not a zram, ram or loop device)"},
        {"a ram disk", {"--disk", "/dev/ram0"}, "✗  Target is a real disk (not a zram, ram or loop device)"},
        {"an unattached loop device",
         {"--disk", "/dev/loop0"},
         "✗  Target is a real disk (not a zram, ram or loop device)",
         2},  // and it holds 0 GB
        {"below 20 GB", {"--disk", "/dev/vdsmall"}, "✗  Target disk holds at least 20 GB (19.9 GB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A row that names its own disk replaces the default one; the others have it put in front.
        // Reading the first argument needs no check because each row has at least two.
        const bool own_disk = c.args[0] == "--disk";
        std::vector<std::string> args = own_disk ? c.args : with({"--disk", k_disk}, c.args);
        args = with(args, {"--no-encrypt", "--password-file", "/run/tn-test/pw"});
        const bool refused = c.line.rfind("✗", 0) == 0;
        // live_env puts no password file in place although one is named. Accepted rows still
        // expect no failed check, as a dry run does not look at that file.
        Engine_Run dry = run_engine(args, live_env());
        EXPECT_EQ(dry.rc, 0);
        EXPECT_TRUE(has_line(checks(dry), c.line)) << strip_ansi(dry.out);
        // Each bad value is one failed check.
        size_t failed = 0;
        // The comparison gives true or false, which counts as 1 or 0, so this adds up the lines
        // that begin with the failing mark.
        for (const auto& l : checks(dry)) failed += l.rfind("✗", 0) == 0;
        // Ties a bad value to its own check: an empty keymap, for instance, must not make a second
        // line fail as well. The unattached loop device is the row with two.
        EXPECT_EQ(failed, refused ? c.failed : 0u) << strip_ansi(dry.out);
        EXPECT_NE(dry.out.find(refused ? "preflight FAILED" : "preflight OK"), std::string::npos);
        // Accepted rows end here, so no full install is run for them. Refused rows go on to show
        // that the applied run stops at the same line.
        if (!refused) continue;
        Engine_Run r = run_engine(with(args, {"--apply"}), apply_env());
        EXPECT_TRUE(has_line(checks(r), c.line)) << strip_ansi(r.out);
        expect_refused_before_the_disk(r);
    }
}

// The secret files are read in the preflight: never through a link, never blocking, never more
// than 4 KiB, and what they hold must be usable where it goes (chpasswd, the unlock prompt).
TEST_F(Sandbox, SecretFilesAreCheckedBeforeTheDiskIsTouched) {
    const char* pw_line = "✗  User password file present (--password-file): ";
    const char* luks_line = "✗  LUKS passphrase file present (--luks-passphrase-file, else --password-file): ";
    struct Case {
        const char* what;
        Env env;  // on top of apply_env()
        std::string line;
    };
    // The white-space passphrase counts as empty because both ends are trimmed. A line break
    // inside the password matters because chpasswd reads one "user:password" entry per line: in
    // "first\nroot:owned" the second line would set the password of root.
    const Case cases[] = {
        {"the password file is /dev/zero",
         {{"TN_SECRET_KIND", "zero:pw"}},
         std::string(pw_line) + "not a regular file"},
        {"the password file is a FIFO", {{"TN_SECRET_KIND", "fifo:pw"}}, std::string(pw_line) + "not a regular file"},
        {"the password file is a link", {{"TN_SECRET_KIND", "link:pw"}}, std::string(pw_line) + "a link"},
        {"the password file is a directory",
         {{"TN_SECRET_KIND", "dir:pw"}},
         std::string(pw_line) + "not a regular file"},
        {"the passphrase file is a FIFO",
         {{"TN_SECRET_KIND", "fifo:luks"}},
         std::string(luks_line) + "not a regular file"},
        {"the passphrase file is over 4 KiB",
         {{"TN_SECRET_KIND", "big:luks"}},
         std::string(luks_line) + "larger than 4 KiB"},
        {"a blank password", {{"TN_PASSWORD", "\n"}}, std::string(pw_line) + "empty"},
        {"a blank passphrase", {{"TN_LUKS", " \n\t\n"}}, std::string(luks_line) + "empty"},
        {"a password of 512 bytes",
         {{"TN_PASSWORD", std::string(512, 'p')}},
         std::string(pw_line) + "longer than 511 bytes"},
        {"a multi-line password",
         {{"TN_PASSWORD", "first\nroot:owned"}},
         std::string(pw_line) + "it holds a line break"},
        {"a passphrase with a line break",
         {{"TN_LUKS", "first line\nsecond line"}},
         std::string(luks_line) + "it holds a line break"},
        {"a passphrase with a carriage return",
         {{"TN_LUKS", "first\rsecond"}},
         std::string(luks_line) + "it holds a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's values are laid over the complete environment, so the other secret file stays
        // valid and only the one under test can fail.
        Env env = apply_env();
        for (const auto& [k, v] : c.env) env[k] = v;
        Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--luks-passphrase-file",
                                   "/run/tn-test/luks", "--apply"},
                                  env);
        EXPECT_TRUE(has_line(checks(r), c.line)) << strip_ansi(r.out);
        expect_refused_before_the_disk(r);
    }
    {
        SCOPED_TRACE("a password and a passphrase of 511 bytes");
        Env env = apply_env();
        // 511 characters and a line break make 512 bytes in the file, yet this is accepted: the
        // final line break is removed before the length is judged. The table above has 512
        // characters refused, so the limit is tried from both sides.
        env["TN_PASSWORD"] = std::string(511, 'p') + "\n";
        env["TN_LUKS"] = std::string(511, 'l');
        Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--luks-passphrase-file",
                                   "/run/tn-test/luks", "--apply"},
                                  env);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.chpasswd_stdin, "tolvane:" + std::string(511, 'p') + "\n");
        EXPECT_EQ(read_file(r.work / "staged-pass"), std::string(511, 'l'));
    }
}

// --recovery-key-out names a file to make or replace, nothing else: the key goes to a new file
// beside it that is renamed into place.
TEST_F(Sandbox, TheRecoveryKeyCopyReplacesNothingButARegularFile) {
    const std::string refused_line = "✗  Recovery key copy goes to a new or regular file (--recovery-key-out): ";
    struct Case {
        const char* what;
        std::string path;
        const char* kind;  // TN_SECRET_KIND for /run/tn-test/reckey, or ""
    };
    const Case refused[] = {
        {"/dev/null", "/dev/null", ""},
        {"/dev/stdout", "/dev/stdout", ""},
        {"a link", "/run/tn-test/reckey", "link:reckey"},
        {"a directory", "/run/tn-test/reckey", "dir:reckey"},
        {"a FIFO", "/run/tn-test/reckey", "fifo:reckey"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Env env = apply_env();
        // Dereferencing tests the first character, so an empty string counts as "nothing to
        // prepare" for the two device paths.
        if (*c.kind) env["TN_SECRET_KIND"] = c.kind;
        std::vector<std::string> args = {"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--recovery-key-out",
                                         c.path};
        Engine_Run dry = run_engine(args, env);
        EXPECT_TRUE(has_line(checks(dry), refused_line + c.path)) << strip_ansi(dry.out);
        Engine_Run r = run_engine(with(args, {"--apply"}), env);
        EXPECT_TRUE(has_line(checks(r), refused_line + c.path)) << strip_ansi(r.out);
        expect_refused_before_the_disk(r);
        // The run is root, so renaming a new file onto /dev/null would succeed and replace the
        // device. It has to be a character device still.
        EXPECT_NE(r.after.find("/dev/null character special file\n"), std::string::npos) << r.after;
        // Turned into a std::string so that the text is compared; with two plain pointers == would
        // compare addresses. The link must still be a link, and what it leads to must still read
        // "a secret".
        if (std::string(c.kind) == "link:reckey") {
            EXPECT_NE(r.after.find("/run/tn-test/reckey 777 0:0 symbolic link a secret\n"), std::string::npos)
                << r.after;
        }
    }
    // The two accepted situations, no file yet and an old copy, have to end alike: mode 600, the
    // invoking user as owner, and the key from the box as the content.
    for (const char* kind : {"", "file:reckey"}) {
        SCOPED_TRACE(*kind ? "an old copy" : "no file yet");
        Env env = apply_env();
        env["SUDO_UID"] = "1234";
        env["SUDO_GID"] = "4321";
        if (*kind) env["TN_SECRET_KIND"] = kind;
        Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--recovery-key-out",
                                   "/run/tn-test/reckey", "--apply"},
                                  env);
        ASSERT_EQ(r.rc, 0) << r.err;
        std::smatch m;
        const std::string out = strip_ansi(r.out);
        ASSERT_TRUE(std::regex_search(out, m, std::regex("  │   (\\S+)\n")));
        EXPECT_NE(r.after.find("/run/tn-test/reckey 600 1234:4321 regular file " + m[1].str() + "\n"),
                  std::string::npos)
            << r.after;
        // The key is written to a temporary file before it is renamed, so this checks that no such
        // file with the key in it stays behind.
        EXPECT_EQ(r.after.find("left in /run/tn-test"), std::string::npos) << r.after;
    }
}

// Stage 1 frees the disk where the live session mounted it, and closes the mappings on it; the
// engine's own mounts from stage 3 on stay private.
TEST_F(Sandbox, StageOneFreesTheDiskInTheLiveSession) {
    Env env = apply_env();
    env["TN_NS"] = "1";
    // Puts a mapping left by an earlier install on the second partition. In the expected list it
    // shows up as /dev/dm-7 and is closed by its name, luks-old-install.
    env["TN_HOLDER"] = "vdx2:luks-old-install";
    Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--apply"}, env);
    ASSERT_EQ(r.rc, 0) << r.err;
    // The order follows what holds what: an old target mount goes first, then the disk and its
    // partitions, then what is mounted or swapped on the mapping, and only then the mapping
    // itself, which cannot be removed while it is in use. The two fixed mapping names come last.
    const std::vector<std::string> live_release = {
        "live umount -R /mnt/tolvane-target",
        "live umount -A /dev/vdx",
        "live swapoff /dev/vdx",
        "live umount -A /dev/vdx1",
        "live swapoff /dev/vdx1",
        "live umount -A /dev/vdx2",
        "live swapoff /dev/vdx2",
        "live umount -A /dev/dm-7",
        "live swapoff /dev/dm-7",
        "live dmsetup remove luks-old-install",
        "live dmsetup remove --force tolvane_inst",
        "live dmsetup remove --force cryptroot",
    };
    auto ns = split_lines(read_file(r.work / "ns.log"));
    // Guards the next line, which takes the first twelve entries and would run past the end of a
    // shorter log.
    ASSERT_GE(ns.size(), live_release.size());
    EXPECT_EQ(std::vector<std::string>(ns.begin(), ns.begin() + static_cast<long>(live_release.size())), live_release);
    // Everything after stage 1: the engine's own namespace.
    for (size_t i = live_release.size(); i < ns.size(); ++i) EXPECT_EQ(ns[i].rfind("private ", 0), 0u) << ns[i];
    // The loop above would also pass with nothing left to look at. Stage 10's unmount has to be
    // among the private lines, so the log does reach beyond stage 1.
    EXPECT_TRUE(has_line(ns, "private umount -R /mnt/tolvane-target"));
}

// An abort stops every process of the running step, also one that ignores SIGTERM or starts after
// it, and cleans up only once none is left: one still inside the target would keep it mounted.
TEST_F(Sandbox, AnAbortWaitsForEveryProcessOfTheStep) {
    // It holds the target and ignores SIGTERM once it has said so.
    const std::string survivor =
        "(trap '' TERM; cd /mnt/tolvane-target && : > $TN_BOX/work/holding && exec sleep 30) &";
    // In the first case the child marks itself as ready before the engine is signalled, so SIGTERM
    // cannot reach it before it is ignored. In the second the child does not exist until the
    // step's shell handles SIGTERM, so stopping the processes known at that moment is not enough.
    // An ignored signal stays ignored across exec, which is why the sleep survives too.
    const std::pair<const char*, std::string> cases[] = {
        {"a child that ignores SIGTERM",
         survivor + " until [ -e $TN_BOX/work/holding ]; do sleep 0.01; done; kill -s TERM $engine; sleep 60"},
        {"a child started on SIGTERM", "trap \"" + survivor + " exit 0\" TERM; kill -s TERM $engine; sleep 60"},
    };
    for (const auto& [what, hook] : cases) {
        SCOPED_TRACE(what);
        Env env = apply_env();
        env["TN_REAL_TARGET_MOUNT"] = "1";
        // Names the extraction only; the preflight reads the image with -cat and -lls, and the
        // hook must not fire there.
        env["TN_HOOK_AT"] = "unsquashfs -f *";
        env["TN_HOOK"] = hook;
        Engine_Run r = run_engine({"--disk", k_disk, "--password-file", "/run/tn-test/pw", "--apply"}, env);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("ENGINE ABORT: interrupted by SIGTERM"), std::string::npos) << r.err;
        // The child's working directory is inside the target, which keeps the mount busy. Zero
        // mounts after the unmount therefore means that the child was gone before the clean-up
        // began.
        EXPECT_EQ(read_file(r.work / "mounted-after-umount"), "0\n");
        expect_shells_are_steps(r, k_abort_cleanup);
        EXPECT_NE(r.after.find("/run/tn_luks_pass absent"), std::string::npos);
    }
}

}  // namespace
