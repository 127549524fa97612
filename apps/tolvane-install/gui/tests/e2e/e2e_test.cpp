// The real tolvane-install-gui, end to end: run as root in a sandbox that looks like a live
// session, driven with xdotool through its own X server, every page read back by tesseract and
// checked for the theme's colours, with the real engine (on fake disk tools) or a fake one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "tolvatheme.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string k_password = "Tr0ub4dor&3 'quoted' $x";
const std::string k_fake_key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";

// The live stick, a disk too small to take the system, a usable one and an optical drive.
const std::string k_disks =
    "NAME=\"/dev/sdl\" SIZE=\"31914983424\" TYPE=\"disk\" MODEL=\"Live Stick\"\n"
    "NAME=\"/dev/sda\" SIZE=\"16013942784\" TYPE=\"disk\" MODEL=\"Tiny Flash\"\n"
    "NAME=\"/dev/vdx\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD 870\"\n"
    "NAME=\"/dev/sr0\" SIZE=\"1073741312\" TYPE=\"rom\" MODEL=\"DVD Drive\"\n";

bool usable() {
    static int ok = -1;
    if (ok < 0) ok = ::geteuid() == 0 && std::system("unshare --mount --net --pid --fork true 2>/dev/null") == 0;
    return ok == 1;
}

#define SKIP_UNLESS_ROOT() \
    if (!usable()) GTEST_SKIP() << "needs root and namespaces (the wizard runs in a sandbox)"

bool contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

class Wizard_E2e : public ::testing::Test {
  protected:
    std::unique_ptr<Session> s;
    orvel::Theme theme = tolvatheme::make_theme({});

    void SetUp() override {
        SKIP_UNLESS_ROOT();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        s = std::make_unique<Session>(std::string(info->name()));
    }
    void TearDown() override {
        if (s) s->kill_now();
    }

    bool start(Env env, const std::string& lsblk = k_disks, const std::string& appearance = "") {
        theme = tolvatheme::make_theme(tolvatheme::parse_appearance(appearance));
        s->set_dark(tolvatheme::luminance(theme.background) < 0.2f);
        return s->start({std::move(env), lsblk, appearance});
    }

    Page_Text page(const std::string& title, const std::string& shot) { return s->wait_for_line(title, shot); }
    Page_Text look(const std::string& shot) { return s->read(s->settle(), shot); }
    void click(const std::string& phrase, const std::string& shot) { s->click_text(phrase, shot + "-before-click"); }

    // The window's padding shows the theme's background.
    void expect_background(const Shot& shot) {
        const auto want = srgb8(theme.background);
        for (auto [x, y] : {std::pair{4, 4}, {shot.width - 5, 4}, {4, shot.height / 2}})
            EXPECT_TRUE(near(shot.at(x, y), want))
                << "background at " << x << "," << y << ": " << int(shot.at(x, y)[0]) << " " << int(shot.at(x, y)[1])
                << " " << int(shot.at(x, y)[2]) << " want " << want[0] << " " << want[1] << " " << want[2];
    }

    // The chosen disk's card has a 2-pixel ring of the accent colour just outside its body.
    void expect_ring(const Shot& shot, const Word& model) {
        const auto body = srgb8(theme.panel_raised), ring = srgb8(theme.primary), bg = srgb8(theme.background);
        int x = model.x - 1;
        const int y = model.cy();
        while (x > 0 && !near(shot.at(x, y), body, 3)) --x;  // the text's own edge
        while (x > 0 && near(shot.at(x, y), body, 3)) --x;   // the card's padding
        int ring_px = 0;
        while (x > 0 && near(shot.at(x, y), ring, 3)) {
            --x;
            ++ring_px;
        }
        EXPECT_EQ(ring_px, 2) << "ring pixels left of the chosen card";
        EXPECT_TRUE(near(shot.at(x, y), bg, 3)) << "outside the ring";
    }

    // On the welcome page with nothing focused, Tab reaches the first focusable widget: Quit.
    void quit_from_welcome(const std::string& shot) {
        page("Let's install Tolvane", shot);
        s->click(4, 4);
        s->key("Tab Return");
    }

    // Welcome to the summary, the way a user would: keyboard where the framework takes it.
    struct Walk {
        bool live = true;
        bool btrfs = false;
        std::string prefix;
    };
    void walk_to_summary(const Walk& w) {
        page("Let's install Tolvane", w.prefix + "welcome");
        // No focus yet: Shift+Tab reaches the last focusable widget, the page's forward button.
        s->click(4, 4);
        s->key("shift+Tab Return");
        page("Language & region", w.prefix + "region");
        click("Next", w.prefix + "region");
        Page_Text disk = page("Where should Tolvane go?", w.prefix + "disk");
        click("Samsung SSD 870", w.prefix + "disk");
        page("This ERASES everything on /dev/vdx", w.prefix + "disk-picked");
        if (w.btrfs) {
            click("Performance (ext4)", w.prefix + "disk-picked");
            page("Filesystem: Resilient (btrfs + snapshots)", w.prefix + "disk-btrfs");
        }
        click("Next", w.prefix + "disk-picked");
        page("Create your account", w.prefix + "account");
        click("Sam Ketterby", w.prefix + "account");
        s->type("Ada Lovelace");
        s->key("Tab Tab");
        s->type(k_password);
        s->key("Tab");
        s->type(k_password);
        click("Next", w.prefix + "account-filled");
        page("Ready to install", w.prefix + "summary");
    }

    // A live session whose engine is the fake one in MODE (and the knobs given), taken to the
    // summary page.
    bool summary_with_fake_engine(const std::string& mode, const Env& more = {}) {
        Env env = live_env();
        env["TN_ENGINE"] = "fake";
        env["TN_FAKE_ENGINE"] = mode;
        for (const auto& [k, v] : more) env[k] = v;
        if (!start(env)) return false;
        walk_to_summary({});
        return true;
    }
    // The same, and past the install button.
    bool install_with_fake_engine(const std::string& mode, const Env& more = {}) {
        if (!summary_with_fake_engine(mode, more)) return false;
        click("Install Tolvane", "summary");
        return true;
    }

    // How many applied runs the engine saw.
    size_t applied_runs() {
        size_t n = 0;
        for (const auto& l : lines_of(s->file("argv.log")))
            n += l.rfind("engine\t", 0) == 0 && contains(l, "\t--apply");
        return n;
    }

    // The key on a page, read without the spaces OCR puts into it.
    bool shows_key(const Page_Text& t) {
        std::string read = t.all();
        read.erase(std::remove(read.begin(), read.end(), ' '), read.end());
        return contains(read, k_fake_key);
    }

    // Every argument vector the session recorded: the wizard's tools, its shell lines, the
    // engine's shell lines and the fake disk tools.
    std::string every_argv() { return s->file("argv.log") + s->file("sh.log") + s->file("tools.log"); }

    void expect_clean_end() {
        const std::string left = s->file("left");
        EXPECT_TRUE(contains(left, "background-left 0")) << left;
        for (const char* f : {"tn_pw", "tn_luks", "tn_reckey"}) EXPECT_FALSE(contains(left, f)) << f << "\n" << left;
        // The log holds the recovery key's box: the user's alone.
        for (const auto& l : lines_of(left)) {
            if (contains(l, "/tn_log ")) {
                EXPECT_TRUE(contains(l, "/tn_log 600 ")) << l;
            }
        }
        const auto problems = s->validation_problems();
        EXPECT_TRUE(problems.empty()) << problems.size() << " validation reports, first: " << problems[0];
        EXPECT_EQ(s->file("gui.err").find("ERROR: AddressSanitizer"), std::string::npos) << s->file("gui.err");
    }
};

// ---- the whole road with the real engine ----

TEST_F(Wizard_E2e, LiveInstallWithTheRealEngine) {
    ASSERT_TRUE(start(live_env()));

    Page_Text welcome = page("Let's install Tolvane", "0-welcome");
    Shot shot = s->settle();
    expect_background(shot);
    Word w;
    EXPECT_TRUE(welcome.find("Quit", &w));
    EXPECT_TRUE(welcome.find("Get started", &w));
    EXPECT_FALSE(contains(welcome.all(), "DRY RUN")) << "a live session is no dry run";

    s->click(4, 4);
    s->key("shift+Tab Return");
    Page_Text region = page("Language & region", "1-region");
    // The session's locale, layout and time zone, as the probes found them.
    for (const char* want : {"German (Switzerland)", "Swiss", "Zurich", "Back", "Next"})
        EXPECT_TRUE(region.find(want, &w)) << want << "\n" << region.all();
    // A select changed with the pointer: open it, pick a label.
    click("Swiss", "1-region");
    Page_Text open = page("Danish", "1-region-open");
    // The list shows the options around the current one.
    ASSERT_TRUE(open.find("Dutch", &w)) << open.all();
    s->click(w.cx(), w.cy());
    region = look("1-region-changed");
    EXPECT_FALSE(region.find("Swiss", &w)) << region.all();
    EXPECT_TRUE(region.find("Dutch", &w)) << region.all();
    EXPECT_FALSE(region.has_line("Danish")) << "the list closed";

    click("Next", "1-region-changed");
    Page_Text disk = page("Where should Tolvane go?", "2-disk");
    // (The device names under the models are muted 11 px text, which OCR reads unreliably; the
    // erase warning names the chosen disk.)
    for (const char* want : {"Samsung SSD 870", "512 GB", "Tiny Flash", "16.0 GB", "too small (needs 20 GB+)"})
        EXPECT_TRUE(disk.has(want)) << want << "\n" << disk.all();
    EXPECT_FALSE(contains(disk.all(), "Live Stick")) << "the disk the session booted from is left out";
    EXPECT_FALSE(contains(disk.all(), "DVD")) << "only disks are listed";
    EXPECT_FALSE(contains(disk.all(), "ERASES")) << "no disk picked yet";
    // The too-small card takes no click, and Next does not leave the page.
    click("Tiny Flash", "2-disk");
    click("Next", "2-disk-small-clicked");
    disk = look("2-disk-small-clicked");
    EXPECT_TRUE(disk.has_line("Where should Tolvane go?")) << disk.all();
    EXPECT_FALSE(contains(disk.all(), "ERASES")) << disk.all();

    click("Samsung SSD 870", "2-disk-small-clicked");
    disk = page("This ERASES everything on /dev/vdx", "2-disk-picked");
    ASSERT_TRUE(disk.find("Samsung SSD 870", &w));
    expect_ring(s->settle(), w);
    click("Performance (ext4)", "2-disk-picked");
    page("Filesystem: Resilient (btrfs + snapshots)", "2-disk-btrfs");

    click("Next", "2-disk-btrfs");
    page("Create your account", "3-account");
    click("Sam Ketterby", "3-account");
    s->type("Ada Lovelace");
    s->key("Tab Tab");
    s->type("Tr0");
    Page_Text account = page("Passwords don't match", "3-account-mismatch");
    EXPECT_TRUE(account.find("ada", &w)) << "the user name follows the full name\n" << account.all();
    s->key("Tab");
    s->type("Tr0");
    account = page("Tip: 8+ characters makes a stronger password.", "3-account-tip");
    EXPECT_FALSE(contains(account.all(), "don't match"));
    // Both fields completed: the password starts with what they hold.
    s->key("shift+Tab End");
    s->type(k_password.substr(3));
    s->key("Tab End");
    s->type(k_password.substr(3));
    account = look("3-account-filled");
    EXPECT_FALSE(contains(account.all(), "Tip:")) << account.all();
    EXPECT_FALSE(contains(account.all(), "match")) << account.all();
    EXPECT_FALSE(contains(account.all(), "Tr0ub4dor")) << "passwords are masked";

    click("Next", "3-account-filled");
    Page_Text summary = page("Ready to install", "4-summary");
    for (const char* want : {"dev/vdx (ERASED)", "LUKS2", "login passphrase", "Resilient (btrfs + snapshots)",
                             "Ada Lovelace (ada)", "tolvane", "German (Switzerland)", "Dutch", "Zurich", "Back"})
        EXPECT_TRUE(summary.has(want)) << want << "\n" << summary.all();
    EXPECT_TRUE(summary.find("Install Tolvane", &w)) << summary.all();

    click("Install Tolvane", "4-summary");
    Page_Text key_page = page("Save your recovery key", "6-key");
    EXPECT_TRUE(key_page.find("Copy", &w));
    EXPECT_TRUE(key_page.find("I've saved it", &w)) << key_page.all();
    click("Copy", "6-key");
    page("Copied.", "6-key-copied");
    ASSERT_TRUE(s->exists("wl-copy.1"));
    const std::string key = s->file("wl-copy.1");
    EXPECT_EQ(key.size(), 47u) << "the key alone, no newline: " << key;

    click("I've saved it", "6-key-copied");
    page("Tolvane OS is installed", "7-finished");
    click("Restart now", "7-finished");
    EXPECT_EQ(s->finish(), 0);

    const std::string argv = s->file("argv.log");
    EXPECT_TRUE(contains(argv, "systemctl\treboot\n")) << argv;
    // The engine by the path where it was found, on the search path.
    EXPECT_TRUE(contains(argv, "sudo\t/mnt/.sandbox/engine/tolvane-install-engine\t--disk\t/dev/vdx\t--btrfs\t"))
        << argv;
    EXPECT_TRUE(contains(argv, "\t--keymap\tnl\t")) << argv;
    EXPECT_TRUE(contains(argv, "\t--apply\n")) << argv;
    // The engine really applied its plan, as root, on the fake disk tools.
    EXPECT_TRUE(contains(s->file("tools.log"), "cryptsetup luksFormat")) << s->file("tools.log");
    // The key reached wl-copy on its standard input only; no secret is in any argument vector.
    const std::string all = every_argv();
    EXPECT_FALSE(contains(all, key));
    EXPECT_FALSE(contains(all, "Tr0ub4dor"));
    expect_clean_end();
}

// ---- runs of a fake engine: a failure, and a run at the test's pace ----

TEST_F(Wizard_E2e, FailedRunShowsTheLogCopiesItAndTriesAgain) {
    ASSERT_TRUE(install_with_fake_engine("fail"));
    Page_Text failed = page("Installation failed", "5-failed");
    Word w;
    for (const char* want : {"Copy log", "Try again", "Close"})
        EXPECT_TRUE(failed.find(want, &w)) << want << "\n" << failed.all();
    EXPECT_TRUE(failed.has("ENGINE ABORT")) << "the log is on the page\n" << failed.all();
    click("Copy log", "5-failed");
    ASSERT_TRUE(s->wait_file("wl-copy.1", 10));
    const std::string copied = s->file("wl-copy.1");
    EXPECT_TRUE(contains(copied, "ENGINE ABORT: step 3 failed")) << copied;
    EXPECT_TRUE(contains(copied, "EXIT=1")) << copied;
    EXPECT_FALSE(contains(copied, "\033")) << "the log as shown, without colours";

    click("Try again", "5-failed-copied");
    page("Ready to install", "4-summary-again");
    // The first run's lock ended with it: a second run starts, and fails alike.
    click("Install Tolvane", "4-summary-again");
    page("Installation failed", "5-failed-again");
    click("Close", "5-failed-again");
    EXPECT_EQ(s->finish(), 0);
    const std::string argv = s->file("argv.log");
    size_t applies = 0;
    for (const auto& l : lines_of(argv)) applies += l.rfind("engine\t", 0) == 0 && contains(l, "\t--apply");
    EXPECT_EQ(applies, 2u) << argv;
    EXPECT_FALSE(contains(every_argv(), "Tr0ub4dor"));
    expect_clean_end();
}

TEST_F(Wizard_E2e, SlowRunShowsEachStageAndItsShare) {
    ASSERT_TRUE(install_with_fake_engine("slow"));
    // Each stage of the fake engine: its status text and the share of its 12 steps done.
    struct Stage {
        const char* status;
        const char* steps;
        const char* percent;
    };
    const Stage stages[] = {
        {"Partitioning the disk", "step 2 of 12", "17%"},
        {"Creating filesystems", "step 3 of 12", "25%"},
        {"Copying Tolvane OS", "step 7 of 12", "58%"},
        {"Installing the bootloader", "step 12 of 12", "100%"},
    };
    for (int i = 0; i < 4; i++) {
        const std::string n = std::to_string(i + 1);
        ASSERT_TRUE(s->wait_file("engine-at-" + n)) << "stage " << n;
        Page_Text t = page("Installing Tolvane OS", "5-installing-" + n);
        // The bar eases towards its share: read until the line shows it.
        for (int k = 0; k < 10 && !(t.has(stages[i].steps) && t.has(stages[i].percent)); k++)
            t = look("5-installing-" + n);
        EXPECT_TRUE(t.has(stages[i].status)) << stages[i].status << "\n" << t.all();
        EXPECT_TRUE(t.has(stages[i].steps)) << t.all();
        EXPECT_TRUE(t.has(stages[i].percent)) << t.all();
        if (i == 1) {
            click("Show details", "5-installing-2");
            Page_Text details = page("Hide details", "5-installing-details");
            EXPECT_TRUE(details.has("work of 3. FILESYSTEMS")) << details.all();
        }
        s->write("go-" + n, "");
    }
    Page_Text key = page("Save your recovery key", "6-key");
    EXPECT_TRUE(shows_key(key)) << key.all();
    click("I've saved it", "6-key");
    page("Tolvane OS is installed", "7-finished");
    click("Restart now", "7-finished");
    EXPECT_EQ(s->finish(), 0);
    EXPECT_TRUE(contains(s->file("argv.log"), "systemctl\treboot\n"));
    expect_clean_end();
}

// ---- further sessions ----

TEST_F(Wizard_E2e, SecureBootOnShowsOnlyItsPage) {
    Env env = live_env();
    env["TN_SECUREBOOT"] = "1";
    ASSERT_TRUE(start(env));
    Page_Text t = page("Please turn off Secure Boot first", "secure-boot");
    expect_background(s->settle());
    Word w;
    EXPECT_TRUE(t.find("Quit", &w));
    EXPECT_TRUE(t.has("Set Secure Boot to Disabled, then Save & Exit.")) << t.all();
    EXPECT_FALSE(t.find("Next", &w)) << "no navigation";
    EXPECT_FALSE(t.find("Get started", &w)) << "no navigation";
    click("Quit", "secure-boot");
    EXPECT_EQ(s->finish(), 0);
    EXPECT_FALSE(contains(s->file("argv.log"), "engine")) << s->file("argv.log");
    expect_clean_end();
}

TEST_F(Wizard_E2e, OutsideALiveSessionOnlyTheDryRunIsShown) {
    Env env = live_env();
    env.erase("TN_LIVE");
    ASSERT_TRUE(start(env));
    Page_Text t = page("Let's install Tolvane", "welcome-not-live");
    EXPECT_TRUE(t.has("live session — this run is a safe DRY RUN (nothing is installed).")) << t.all();
    walk_to_summary({.live = false, .prefix = "dry-"});
    Page_Text summary = look("dry-summary");
    EXPECT_TRUE(summary.has("Dry run (not a live session)")) << summary.all();
    click("Show plan (dry run)", "dry-summary");
    Page_Text done = page("Dry run finished — nothing was installed", "7-dry-finished");
    Word w;
    EXPECT_TRUE(done.find("Close", &w)) << done.all();
    EXPECT_FALSE(done.find("Restart now", &w)) << done.all();
    EXPECT_TRUE(done.has("PARTITION")) << "the plan is on the page\n" << done.all();
    click("Close", "7-dry-finished");
    EXPECT_EQ(s->finish(), 0);
    const std::string argv = s->file("argv.log");
    EXPECT_FALSE(contains(argv, "sudo")) << argv;
    EXPECT_FALSE(contains(argv, "systemctl")) << argv;
    EXPECT_FALSE(contains(s->file("tools.log"), "wipefs")) << "nothing was applied";
    EXPECT_FALSE(contains(every_argv(), "--password-file")) << "no secrets outside a live session";
    expect_clean_end();
}

TEST_F(Wizard_E2e, NoDiskUntilRescanFindsOne) {
    ASSERT_TRUE(start(live_env(), "NAME=\"/dev/sdl\" SIZE=\"31914983424\" TYPE=\"disk\" MODEL=\"Live Stick\"\n"));
    page("Let's install Tolvane", "welcome");
    click("Get started", "welcome");
    click("Next", "region");
    Page_Text t = page("Where should Tolvane go?", "2-no-disk");
    EXPECT_TRUE(t.has("No installable disk found.")) << t.all();
    EXPECT_FALSE(t.has("ERASES")) << t.all();
    click("Next", "2-no-disk");
    t = look("2-no-disk-next");
    EXPECT_TRUE(t.has_line("Where should Tolvane go?")) << "Next needs a disk\n" << t.all();
    s->write("lsblk", k_disks);
    click("Rescan", "2-no-disk-next");
    t = page("Samsung SSD 870", "2-rescanned");
    EXPECT_FALSE(t.has("No installable disk found.")) << t.all();
    click("Back", "2-rescanned");
    click("Back", "1-back");
    quit_from_welcome("0-back");
    EXPECT_EQ(s->finish(), 0);
    size_t scans = 0;
    for (const auto& l : lines_of(s->file("argv.log"))) scans += l.rfind("lsblk\t", 0) == 0;
    EXPECT_EQ(scans, 2u) << "the start-up probe and the rescan";
    expect_clean_end();
}

TEST_F(Wizard_E2e, LightThemeFromTheAppearanceFile) {
    ASSERT_TRUE(start(live_env(), k_disks, "theme=light\naccent=#ff8800\n"));
    page("Let's install Tolvane", "light-welcome");
    expect_background(s->settle());
    click("Get started", "light-welcome");
    click("Next", "light-region");
    page("Where should Tolvane go?", "light-disk");
    click("Samsung SSD 870", "light-disk");
    Page_Text t = page("This ERASES everything on /dev/vdx", "light-disk-picked");
    Word w;
    ASSERT_TRUE(t.find("Samsung SSD 870", &w));
    expect_ring(s->settle(), w);
    click("Back", "light-disk-picked");
    click("Back", "light-region-back");
    quit_from_welcome("light-welcome-back");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// The install button stands where "Next" stood: the second click of a double click on "Next"
// must not start an installation before the summary has been read.
TEST_F(Wizard_E2e, DoubleClickOnNextStopsAtTheSummary) {
    ASSERT_TRUE(start(live_env()));
    page("Let's install Tolvane", "welcome");
    click("Get started", "welcome");
    click("Next", "region");
    page("Where should Tolvane go?", "disk");
    click("Samsung SSD 870", "disk");
    click("Next", "disk-picked");
    page("Create your account", "account");
    click("Sam Ketterby", "account");
    s->type("Ada Lovelace");
    s->key("Tab Tab");
    s->type(k_password);
    s->key("Tab");
    s->type(k_password);
    s->click_text("Next", "account-filled", 2);
    Page_Text t = page("Ready to install", "summary-after-double-click");
    // Still there once everything has settled, and nothing started.
    t = look("summary-still");
    EXPECT_TRUE(t.has_line("Ready to install")) << t.all();
    EXPECT_FALSE(contains(s->file("argv.log"), "engine")) << s->file("argv.log");
    click("Back", "summary-still");
    click("Back", "account-back");
    click("Back", "disk-back");
    click("Back", "region-back");
    quit_from_welcome("welcome-back");
    EXPECT_EQ(s->finish(), 0);
    EXPECT_FALSE(contains(s->file("left"), "tn_log")) << s->file("left");
    expect_clean_end();
}

// ---- runs whose output, process or folder misbehave ----

// The engine aborts, then prints a summary that says APPLIED, "EXIT=0" and a lone escape: only its
// exit status counts.
TEST_F(Wizard_E2e, PrintedWordsCannotTurnAnAbortIntoASuccess) {
    ASSERT_TRUE(install_with_fake_engine("forged"));
    Page_Text t = page("Installation failed", "forged-failed");
    EXPECT_TRUE(t.has("ENGINE ABORT")) << t.all();
    EXPECT_FALSE(t.has("Tolvane OS is installed")) << t.all();
    Word w;
    EXPECT_FALSE(t.find("Restart now", &w));
    click("Close", "forged-failed");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// A title sequence before a step line, the cursor shown again and a last line without a newline:
// the step is counted, the run succeeds and its key is shown, not shredded.
TEST_F(Wizard_E2e, TerminalSequencesAndAnUnendedLastLineKeepASuccess) {
    ASSERT_TRUE(install_with_fake_engine("escapes"));
    ASSERT_TRUE(s->wait_file("engine-at-4"));
    Page_Text t = page("Installing Tolvane OS", "escapes-installing");
    for (int k = 0; k < 10 && !(t.has("step 12 of 12") && t.has("100%")); k++) t = look("escapes-installing");
    EXPECT_TRUE(t.has("step 12 of 12")) << t.all();
    click("Show details", "escapes-installing");
    Page_Text details = page("Hide details", "escapes-details");
    EXPECT_TRUE(details.has("mkfs.ext4 -F /dev/vdx2")) << "the step line after the title\n" << details.all();
    EXPECT_FALSE(details.has("mkfs on vdx2")) << "the title itself is no text\n" << details.all();
    s->write("go-end", "");
    Page_Text key = page("Save your recovery key", "escapes-key");
    EXPECT_TRUE(shows_key(key)) << key.all();
    click("I've saved it", "escapes-key");
    page("Tolvane OS is installed", "escapes-finished");
    click("Restart now", "escapes-finished");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
    // Once the key was saved the run's log, which had the key's box, went too.
    EXPECT_FALSE(contains(s->file("left"), "tn_log")) << s->file("left");
}

// Ten minutes without output: the page says so and offers Cancel, which asks first and then stops
// the engine through its abort path. The clock is the log's own: its time is set back.
TEST_F(Wizard_E2e, AQuietRunOffersCancelWhichStopsTheEngine) {
    ASSERT_TRUE(install_with_fake_engine("hang"));
    ASSERT_TRUE(s->wait_file("engine-at-1"));
    Page_Text t = page("Installing Tolvane OS", "hang-installing");
    Word w;
    EXPECT_FALSE(t.find("Cancel", &w)) << "no Cancel while output comes\n" << t.all();
    EXPECT_EQ(s->inside("touch -d '-11 minutes' /run/user/1000/tn_run-*/tn_log"), 0);
    page("No new output for 10 minutes — the installer may be stuck.", "hang-quiet");
    click("Cancel", "hang-quiet");
    Page_Text ask = page("Stop the installation?", "hang-ask");
    EXPECT_TRUE(ask.find("Keep waiting", &w)) << ask.all();
    // Escape keeps waiting; Cancel asks again.
    s->key("Escape");
    Page_Text kept = look("hang-kept");
    EXPECT_FALSE(kept.has("Stop the installation?")) << kept.all();
    click("Cancel", "hang-kept");
    page("Stop the installation?", "hang-ask-again");
    // By keyboard: the first Tab lands on the safe answer, the second on the other.
    s->key("Tab Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    s->key("Return");
    Page_Text failed = page("Installation failed", "hang-failed");
    EXPECT_TRUE(failed.has("The installation was cancelled.")) << failed.all();
    EXPECT_TRUE(failed.has("ENGINE ABORT: terminated by signal")) << failed.all();
    click("Close", "hang-failed");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// The shell line around the engine is killed with it: no status will come. The page says so and
// the wizard destroys the secret files itself.
TEST_F(Wizard_E2e, AKilledRunEndsOnTheFailurePage) {
    ASSERT_TRUE(install_with_fake_engine("killed"));
    Page_Text t = page("Installation failed", "killed-failed");
    EXPECT_TRUE(t.has("The installer stopped unexpectedly.")) << t.all();
    click("Close", "killed-failed");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// Another stick now answers to the chosen name: Start erases nothing and says why.
TEST_F(Wizard_E2e, ASwappedDiskIsRefusedAtStart) {
    ASSERT_TRUE(summary_with_fake_engine("slow"));
    std::string swapped = k_disks;
    const std::string ssd = "NAME=\"/dev/vdx\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD 870\"";
    swapped.replace(swapped.find(ssd), ssd.size(),
                    "NAME=\"/dev/vdx\" SIZE=\"31914983424\" TYPE=\"disk\" MODEL=\"Cruzer Blade\"");
    s->write("lsblk", swapped);
    click("Install Tolvane", "swap-summary");
    Page_Text t = page("Where should Tolvane go?", "swap-disk");
    EXPECT_TRUE(t.has("is not the Samsung SSD 870 (512 GB) you picked any more")) << t.all();
    EXPECT_TRUE(t.has("Cruzer Blade")) << "the list as it is now\n" << t.all();
    EXPECT_FALSE(t.has("ERASES")) << "nothing chosen\n" << t.all();
    EXPECT_FALSE(contains(s->file("argv.log"), "engine\t")) << s->file("argv.log");
    click("Back", "swap-disk");
    click("Back", "swap-region");
    quit_from_welcome("swap-welcome");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// 100 MB of output and a line of 1 MB without an end: the wizard reads each byte once and keeps
// the log's end only.
TEST_F(Wizard_E2e, AFloodOfOutputLeavesTheWizardSmall) {
    // The sanitizer keeps freed memory aside for a while; here it must come back as the wizard's would.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ASSERT_TRUE(summary_with_fake_engine(
        "big", {{"ASAN_OPTIONS",
                 std::string(asan ? asan : "") + ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64"}}));
    const long before = s->proc_status_kb(1, "VmHWM");
    ASSERT_GT(before, 0);
    click("Install Tolvane", "big-summary");
    Page_Text key = page("Save your recovery key", "big-key");
    EXPECT_TRUE(shows_key(key)) << key.all();
    const long after = s->proc_status_kb(1, "VmHWM");
    std::printf("wizard peak memory: %ld kB before the run, %ld kB after 100 MB of output\n", before, after);
    EXPECT_LT(after - before, 64 * 1024) << "peak memory grew by " << (after - before) << " kB";
    click("I've saved it", "big-key");
    page("Tolvane OS is installed", "big-finished");
    click("Restart now", "big-finished");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// A runtime folder too small for the log refuses Start; one the run fills ends with an unknown
// outcome, never "failed", and the key is shown and kept.
TEST_F(Wizard_E2e, AFullRuntimeFolderIsNoFailure) {
    ASSERT_TRUE(summary_with_fake_engine("fill", {{"TN_RUNTIME_SIZE", "6m"}}));
    click("Install Tolvane", "full-summary");
    Page_Text refused =
        page("There is not enough free space in /run/user/1000 for the installer's log.", "full-refused");
    EXPECT_TRUE(refused.has_line("Ready to install")) << refused.all();
    EXPECT_EQ(applied_runs(), 0u);
    ASSERT_EQ(s->inside("mount -o remount,size=24m /run/user/1000"), 0);
    click("Install Tolvane", "full-refused");
    Page_Text t = page("The installation's result is unknown", "full-unknown");
    EXPECT_TRUE(t.has("is full, so the installer could not record how it ended.")) << t.all();
    EXPECT_FALSE(t.has("Installation failed")) << t.all();
    EXPECT_TRUE(shows_key(t)) << t.all();
    EXPECT_TRUE(t.has("It is kept in /run/user/1000/tn_run-")) << t.all();
    Word w;
    EXPECT_FALSE(t.find("Try again", &w)) << "a run that may have installed is not offered again";
    click("Close", "full-unknown");
    EXPECT_EQ(s->finish(), 0);
    const std::string left = s->file("left");
    EXPECT_TRUE(contains(left, "/tn_reckey 600 ")) << "the key is kept\n" << left;
    for (const char* f : {"tn_pw", "tn_luks"}) EXPECT_FALSE(contains(left, f)) << f << "\n" << left;
}

// Two wizards: the second, on its summary page, presses Install as the first one's run ends. It
// follows that run to its key instead of starting a second one, and only the first removes it.
TEST_F(Wizard_E2e, TwoWizardsAtARunsEnd) {
    Env env = live_env();
    env["TN_ENGINE"] = "fake";
    env["TN_FAKE_ENGINE"] = "end-on-go";
    env["TN_WIZARDS"] = "2";
    ASSERT_TRUE(start(env));
    ASSERT_TRUE(s->start_another(2));
    walk_to_summary({.prefix = "w2-"});
    s->use(1);
    walk_to_summary({.prefix = "w1-"});
    click("Install Tolvane", "w1-summary");
    ASSERT_TRUE(s->wait_file("engine-at-1"));
    s->use(2);
    page("Ready to install", "w2-summary-again");
    s->write("go-end", "");
    ASSERT_TRUE(s->wait_file("engine-ended"));
    click("Install Tolvane", "w2-summary-again");
    Page_Text second = page("Save your recovery key", "w2-key");
    EXPECT_TRUE(shows_key(second)) << second.all();
    s->use(1);
    Page_Text first = page("Save your recovery key", "w1-key");
    EXPECT_TRUE(shows_key(first)) << first.all();
    EXPECT_EQ(applied_runs(), 1u) << s->file("argv.log");
    click("I've saved it", "w1-key");
    page("Tolvane OS is installed", "w1-finished");
    s->use(2);
    click("I've saved it", "w2-key");
    page("Tolvane OS is installed", "w2-finished");
    click("Restart now", "w2-finished");
    EXPECT_EQ(s->wizard_exit(2), 0);
    s->use(1);
    click("Restart now", "w1-finished");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

// Closing the window during a run asks first and says the run goes on; a wizard started later
// follows that run to its end.
TEST_F(Wizard_E2e, AClosedWindowLeavesTheRunToTheNextWizard) {
    ASSERT_TRUE(install_with_fake_engine("end-on-go", {{"TN_WIZARDS", "2"}}));
    ASSERT_TRUE(s->wait_file("engine-at-1"));
    page("Installing Tolvane OS", "closing-installing");
    // A close request (SIGTERM reaches the window as one): the question, answered by keyboard.
    s->signal(1, "TERM");
    Page_Text ask = page("Close the window?", "closing-ask");
    EXPECT_TRUE(ask.has("The installation goes on without the window.")) << ask.all();
    s->key("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    s->key("Return");
    Page_Text stayed = look("closing-stayed");
    EXPECT_FALSE(stayed.has("Close the window?")) << stayed.all();
    EXPECT_TRUE(s->running());
    s->signal(1, "TERM");
    page("Close the window?", "closing-ask-again");
    click("Close the window", "closing-ask-again");
    EXPECT_EQ(s->wizard_exit(1), 0);
    EXPECT_FALSE(s->exists("engine-ended")) << "the run went on without the window";

    ASSERT_TRUE(s->start_another(2));
    Page_Text follows = page("Installing Tolvane OS", "next-following");
    Word w;
    EXPECT_FALSE(follows.find("Get started", &w)) << follows.all();
    s->write("go-end", "");
    Page_Text key = page("Save your recovery key", "next-key");
    EXPECT_TRUE(shows_key(key)) << key.all();
    click("I've saved it", "next-key");
    page("Tolvane OS is installed", "next-finished");
    click("Restart now", "next-finished");
    EXPECT_EQ(s->finish(), 0);
    EXPECT_EQ(applied_runs(), 1u);
    expect_clean_end();
}

// ---- the way `./dev gui` starts it ----

// From the repository's top, the program where it was built, no engine on the search path: the
// engine is found beside the program, in the build tree, and the dry run finishes.
TEST_F(Wizard_E2e, TheDryRunOfDevGuiFindsTheBuiltEngine) {
    Env env = live_env();
    env.erase("TN_LIVE");
    env["TN_ENGINE"] = "none";
    env["TN_FROM_TREE"] = TN_WIZARD_PATH;
    env["TN_TOP"] = TN_REPO_DIR;
    env["TN_KEEP_DIR"] = TN_REPO_DIR;  // a clone may live under /tmp, which the sandbox covers
    ASSERT_TRUE(start(env));
    walk_to_summary({.live = false, .prefix = "tree-"});
    click("Show plan (dry run)", "tree-summary");
    Page_Text done = page("Dry run finished — nothing was installed", "tree-finished");
    EXPECT_TRUE(done.has("PARTITION")) << "the plan is on the page\n" << done.all();
    EXPECT_FALSE(done.has("not found")) << done.all();
    click("Close", "tree-finished");
    EXPECT_EQ(s->finish(), 0);
    expect_clean_end();
}

}  // namespace
