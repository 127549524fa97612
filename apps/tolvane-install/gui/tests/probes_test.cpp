// The probes through a real shell against fake lsblk, findmnt, od and setxkbmap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common.h"
#include "fake_system.h"
#include "model.h"

namespace fs = std::filesystem;

namespace wizard {
namespace {

// Each fake prints the environment variable named after it.
const char* const k_fake = R"SH(#!/bin/sh
case ${0##*/} in
  lsblk) printf '%s' "$TN_LSBLK" ;;
  findmnt) case "$3" in /run/live/medium) printf '%s' "$TN_MEDIUM" ;; /) printf '%s' "$TN_ROOT" ;; esac ;;
  od) printf '%s\n' "$TN_OD" ;;
  setxkbmap) printf '%s\n' "$TN_XKB" ;;
esac
)SH";

// Replaces only the check for the live medium and passes any other path to System, so commands
// still run through a real shell and the live flag can be set without a mounted medium.
class Probe_System : public System {
  public:
    bool live = false;
    bool exists(const std::string& path) override { return path == "/run/live/medium" ? live : System::exists(path); }
};

// Puts the fakes first on PATH for its lifetime. The old PATH stays behind them because the
// probes' pipelines also need real tools such as awk. Create it before the first probe runs, and
// keep it alive until the last one has finished.
struct Fake_Tools {
    fs::path dir;
    std::string old_path;
    Fake_Tools() {
        char tmpl[] = "/tmp/tn-probe-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so tmpl has to be a writable array and not
        // a string literal.
        dir = ::mkdtemp(tmpl);
        for (const char* t : {"lsblk", "findmnt", "od", "setxkbmap"}) {
            // The temporary stream closes at the end of this statement, so the script is complete
            // and no longer open for writing when a shell runs it.
            std::ofstream(dir / t) << k_fake;
            fs::permissions(dir / t, fs::perms::owner_all);
        }
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        old_path = std::getenv("PATH");
        ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    }
    // Also clears the variables the tests set, so one test's answers don't reach the next.
    ~Fake_Tools() {
        ::setenv("PATH", old_path.c_str(), 1);
        for (const char* v : {"TN_LSBLK", "TN_MEDIUM", "TN_ROOT", "TN_OD", "TN_XKB"}) ::unsetenv(v);
        fs::remove_all(dir);
    }
};

// Ten rows, of which seven are disks: sr0 and loop0 drop out by type and the last row for its
// empty name. The blank model, the trailing space and the odd sizes each exercise a parsing rule
// checked below.
const char* const k_lsblk =
    "NAME=\"/dev/sda\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD 860 \"\n"
    "NAME=\"/dev/sdb\" SIZE=\"64023257088\" TYPE=\"disk\" MODEL=\"Cruzer Blade\"\n"
    "NAME=\"/dev/sr0\" SIZE=\"1073741312\" TYPE=\"rom\" MODEL=\"DVD-RW\"\n"
    "NAME=\"/dev/loop0\" SIZE=\"2147483648\" TYPE=\"loop\" MODEL=\"\"\n"
    "NAME=\"/dev/nvme0n1\" SIZE=\"2000398934016\" TYPE=\"disk\" MODEL=\"   \"\n"
    "NAME=\"/dev/sdc\" SIZE=\"16013942784\" TYPE=\"disk\" MODEL=\"Small\"\n"
    "NAME=\"/dev/sdd\" SIZE=\"500000000\" TYPE=\"disk\" MODEL=\"Tiny\"\n"
    "NAME=\"/dev/sde\" SIZE=\"lots\" TYPE=\"disk\" MODEL=\"Odd\"\n"
    "NAME=\"/dev/sdf\" SIZE=\"0x4A817C800\" TYPE=\"disk\" MODEL=\"Hex\"\n"
    "NAME=\"\" SIZE=\"1\" TYPE=\"disk\" MODEL=\"Nameless\"\n";

TEST(Probes, DisksLeaveOutTheLiveDiskAndWhatIsNoDisk) {
    struct Case {
        const char* medium;
        const char* root;
        std::vector<std::string> names;
    };
    // The partition has to be traced to its disk: /dev/sdb1 excludes /dev/sdb, while
    // /dev/nvme0n1p1 must lose "p1" and keep the 1 of "n1". With no medium, the root's disk is
    // left out instead; with neither, all seven remain.
    const Case cases[] = {
        {"/dev/sdb1", "", {"/dev/sda", "/dev/nvme0n1", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf"}},
        {"/dev/nvme0n1p1", "", {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf"}},
        {"", "/dev/sda2", {"/dev/sdb", "/dev/nvme0n1", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf"}},
        {"", "", {"/dev/sda", "/dev/sdb", "/dev/nvme0n1", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdf"}},
    };
    Fake_Tools tools;
    Probe_System real;
    Use_System use(real);
    ::setenv("TN_LSBLK", k_lsblk, 1);
    for (const auto& c : cases) {
        ::setenv("TN_MEDIUM", c.medium, 1);
        ::setenv("TN_ROOT", c.root, 1);
        std::vector<std::string> names;
        for (const auto& d : detect_disks(detect_live_dev())) names.push_back(d.name);
        EXPECT_EQ(names, c.names) << c.medium << c.root;
    }
    ::setenv("TN_MEDIUM", "", 1);
    auto disks = detect_disks("");
    ASSERT_EQ(disks.size(), 7u);
    // Sizes use decimal units: 64023257088 bytes gives "64.0 GB", and 512110190592 gives "512 GB"
    // without a decimal. About 16 GB is too small and exactly 20 GB is not. An unreadable size
    // counts as 0, a hex size is accepted (0x4A817C800 is 20000000000), and a blank model becomes
    // "Disk".
    const std::tuple<std::string, std::string, int64_t, bool> want[] = {
        {"512 GB", "Samsung SSD 860", 512110190592, false},
        {"64.0 GB", "Cruzer Blade", 64023257088, false},
        {"2.0 TB", "Disk", 2000398934016, false},
        {"16.0 GB", "Small", 16013942784, true},
        {"500 MB", "Tiny", 500000000, true},
        {"0 MB", "Odd", 0, true},
        {"20.0 GB", "Hex", 20000000000, false},
    };
    for (size_t i = 0; i < disks.size(); ++i) {
        EXPECT_EQ(disks[i].size_label, std::get<0>(want[i]));
        EXPECT_EQ(disks[i].model, std::get<1>(want[i]));
        EXPECT_EQ(disks[i].bytes, std::get<2>(want[i]));
        EXPECT_EQ(disks[i].too_small, std::get<3>(want[i]));
    }
}

// The answer that decides which disk is erased must come from the command itself, never from a
// file another user could have left in a shared directory.
TEST(Probes, AnswersDoNotPassThroughSharedFiles) {
    const fs::path planted = "/tmp/tn_gui_q";
    // symlink_status doesn't follow links, so even a dangling link counts as existing and the test
    // skips instead of writing through it.
    if (fs::exists(fs::symlink_status(planted))) GTEST_SKIP() << planted << " exists already";
    { std::ofstream(planted) << "NAME=\"/dev/evil\" SIZE=\"999999999999\" TYPE=\"disk\" MODEL=\"Planted\"\n"; }
    Fake_Tools tools;
    Probe_System real;
    Use_System use(real);
    ::setenv("TN_LSBLK", "NAME=\"/dev/sda\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Real\"", 1);
    auto disks = detect_disks("");
    // Read the file and remove it before the assertions, since a failing ASSERT returns at once
    // and would leave it behind to make later runs skip.
    std::string left = shared::read_file_or(planted.string());
    fs::remove(planted);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].name, "/dev/sda");
    EXPECT_EQ(left.find("/dev/sda"), std::string::npos) << "nothing is written there either";
}

TEST(Probes, SecureBootAndKeyboard) {
    struct Case {
        bool live;
        const char* od;
        bool secure_boot;
    };
    // Secure boot needs both a live system and a last field of exactly 1. The row ending in 11
    // rules out a match on the final character alone, and empty output means off.
    const Case cases[] = {
        {true, "   6   0   0   0   1", true},   {true, "   6   0   0   0   0", false},  {true, "", false},
        {false, "   6   0   0   0   1", false}, {true, "   6   0   0   0   11", false},
    };
    Fake_Tools tools;
    ::setenv("TN_XKB", "rules:      evdev\nmodel:      pc105\nlayout:     de,us\nvariant:    ,", 1);
    for (const auto& c : cases) {
        Probe_System real;
        real.live = c.live;
        Use_System use(real);
        ::setenv("TN_OD", c.od, 1);
        State s = init();
        EXPECT_EQ(s.live, c.live);
        EXPECT_EQ(s.secure_boot, c.secure_boot) << c.od;
        // The whole layout list is kept, not just its first entry.
        EXPECT_EQ(s.keymap, "de,us");
        // Locale and time zone are read from the machine running the test, so only their presence
        // can be checked.
        EXPECT_FALSE(s.locale.empty());
        EXPECT_FALSE(s.timezone.empty());
    }
}

TEST(Probes, InitDefaultsAndFirstState) {
    Fake_System fake;  // every probe answers nothing
    Use_System use(fake);
    State s = init();
    EXPECT_EQ(s.locale, "en_GB.UTF-8");
    EXPECT_EQ(s.keymap, "gb");
    EXPECT_EQ(s.timezone, "Europe/London");
    EXPECT_FALSE(s.live);
    EXPECT_FALSE(s.secure_boot);
    EXPECT_TRUE(s.disks.empty());
    EXPECT_EQ(s.page, 0);
    EXPECT_EQ(s.selected, -1);
    EXPECT_TRUE(s.encrypt);
    EXPECT_EQ(s.hostname, "tolvane");
    EXPECT_TRUE(s.username_follows);
    // The probes, as the live system's tools are asked.
    const std::vector<std::string> want = {
        "capture: od -An -t u1 /sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c 2>/dev/null "
        "| awk '{print $NF}'",
        "capture: sh -c '. /etc/default/locale 2>/dev/null; echo ${LANG:-en_GB.UTF-8}'",
        "capture: sh -c 'setxkbmap -query 2>/dev/null | awk \"/layout/{print \\$2}\"'",
        "capture: sh -c 'cat /etc/timezone 2>/dev/null || readlink -f /etc/localtime 2>/dev/null | sed "
        "\"s#.*/zoneinfo/##\"'",
        "capture: findmnt -no SOURCE /run/live/medium 2>/dev/null",
        "capture: findmnt -no SOURCE / 2>/dev/null",
        "capture: lsblk -dPpbo NAME,SIZE,TYPE,MODEL 2>/dev/null",
    };
    // Compares the whole list, so an added, dropped, reordered or reworded command fails. findmnt
    // asks about / only after the medium gave nothing, and both come before lsblk because the disk
    // list needs the live device to exclude.
    EXPECT_EQ(fake.calls, want);
}

// A missing key, an unclosed quote and an empty value all give an empty string, so callers can't
// tell them apart.
TEST(Probes, KeyValue) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"NAME=\"/dev/sda\" SIZE=\"1\"", "NAME", "/dev/sda"},
        {"NAME=\"/dev/sda\" SIZE=\"1\"", "SIZE", "1"},
        {"NAME=\"/dev/sda\" SIZE=\"1\"", "MODEL", ""},
        {"MODEL=\"unclosed", "MODEL", ""},
        {"MODEL=\"\"", "MODEL", ""},
    };
    for (const auto& [line, key, want] : cases) EXPECT_EQ(kv(line, key), want) << line << " " << key;
}

}  // namespace
}  // namespace wizard
