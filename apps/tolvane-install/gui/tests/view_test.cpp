// The wizard's pages as trees: every page's texts, ids, colours and gaps in drawing order, the
// live and dry-run variants, and what the widgets on them send.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "layout.h"
#include "pages.h"
#include "view_tree.h"

namespace wizard {
namespace {

using view_test::find_button;
using view_test::find_text;
using view_test::find_zone;
using view_test::Frames;
using view_test::sketch;

// The logos are looked for in "assets" under the working directory: run where they are.
struct At_Source_Top : testing::Environment {
    // googletest runs this once before the first test. The working directory belongs to the whole
    // process, so all tests of this program run with it. A fatal failure here keeps the tests from
    // running, which is easier to read than a long row of wrong sketches.
    void SetUp() override { ASSERT_EQ(::chdir(TN_SOURCE_DIR), 0); }
};
// Registered while the globals are set up, before the tests run. googletest owns the object from
// then on and deletes it, so nothing here may do so. The variable is there to make the call
// happen.
testing::Environment* const k_at_source_top = testing::AddGlobalTestEnvironment(new At_Source_Top);

// A state in which the pages up to the summary let the user go on: a usable disk is picked, the
// passwords match and the names are valid. Encryption is not set here, so the tests that show it
// as on rely on the State's own default.
State fixture() {
    State s;
    s.live = true;
    s.locale = "de_DE.UTF-8";
    s.keymap = "de";
    s.timezone = "Europe/Berlin";
    // One disk that can be used and one below the 20 GB the card asks for. The last value is the
    // too_small flag; it is set by hand, as nothing in these tests works it out from the size.
    s.disks = {{"/dev/nvme0n1", "2.0 TB", "WD Black SN850", 2'000'398'934'016, false},
               {"/dev/sdb", "16.0 GB", "Cruzer Blade", 16'013'942'784, true}};
    s.selected = 0;
    s.full_name = "Ada Lovelace";
    s.username = "ada";
    s.password = s.password2 = "correct horse";
    s.hostname = "analytical";
    // Otherwise a new full name sent through update would also replace the user name "ada".
    s.username_follows = false;
    return s;
}

// The page is set before the edit, so an edit may change it again. A plain function pointer takes
// only lambdas that capture nothing, so an edit can use constants and the state it is given.
State on_page(int page, void (*edit)(State&) = nullptr) {
    State s = fixture();
    s.page = page;
    if (edit) edit(s);
    return s;
}

// The navigation row under pages 0-4: the left button, five dots, the right button.
std::string nav(const std::string& left, int page, const std::string& right) {
    // Page 2, for example, gives the left button, two border dots, a primary dot, two more border
    // dots and the right button.
    std::string out = left + "\n";
    for (int i = 0; i < 5; ++i) out += std::string("rect 8x8 radius 4 ") + (i == page ? "primary" : "border") + "\n";
    return out + right + "\n";
}

// The "~" belongs to the raw string's end mark. Expected texts contain a bracket followed by a
// quote, as in "(hostname)" inside quotes, which would end a plain raw string too early.
const std::string k_back = R"~(button secondary "Back")~";
const std::string k_next = R"~(button accent "Next")~";

// Draws a single frame in a harness of its own, so no focus, open list or scroll position from an
// earlier sketch can show up in the text. Tests that need those keep their own Frames.
std::string sketch_of(const State& s, tolvatheme::Variant variant = tolvatheme::Variant::Dim) {
    Frames f({.variant = variant});
    f.frame([&](Ctx& c) { return view(s, c); });
    return sketch(f.built(), f.theme());
}

// This page stands alone: there is no navigation row below it, and Quit is the one button.
const char* const k_secure_boot = R"~(image 179.893x150
gap xl
text xl foreground "Please turn off Secure Boot first"
gap md
text sm foreground_muted "Tolvane's bootloader isn't signed for Secure Boot yet, so an install with"
text sm foreground_muted "Secure Boot enabled wouldn't be able to start up afterwards."
gap lg
text sm foreground_muted "1.  Restart and open your firmware / UEFI settings (tap F1, F2, Del or Esc"
text sm foreground_muted "    at the maker's logo)."
text sm foreground_muted "2.  Set Secure Boot to Disabled, then Save & Exit."
text sm foreground_muted "3.  Boot this USB again and re-open the installer."
gap xl
button panel/foreground "Quit"
)~";

// Stops before the line that tells a live session from a dry run, which the cases add themselves.
// The logo's 220.668x184 has the same ratio of width to height as the 179.893x150 on the Secure
// Boot page, about 1.1993.
const char* const k_welcome = R"~(image 220.668x184
gap xl
text xl foreground "Let's install Tolvane"
gap sm
text sm foreground_muted "A few choices and we'll set up your machine — about five minutes."
text sm foreground_muted "Tolvane installs onto a whole disk. Files on that disk will be erased."
gap md
)~";

// A plain char pointer, so one side of a "+" must be a std::string; this is why the cases wrap
// their pieces.
const char* const k_disk_head = R"~(text xl foreground "Where should Tolvane go?"
gap sm
text sm foreground_muted "Pick a disk to install onto. The whole disk is erased and re-partitioned."
gap lg
)~";

// Below the disk list with encryption on and ext4, up to the erase warning.
const std::string k_disk_defaults = R"~(gap md
zone #enc
  box primary radius 100
  text sm on_primary "Encrypt this disk:  ON"
gap sm
text sm foreground_muted "Full-disk encryption (LUKS2). You'll choose a passphrase; a recovery key is generated too."
gap md
zone #fs
  box panel radius 100
  text sm foreground_muted "Filesystem:  Performance (ext4)"
gap sm
text sm foreground_muted "Simple and fast, best raw disk speed. Recommended for most. (Automatic recovery from a boot-breaking update is built in either way.)" wrap 640
gap sm
)~";

// Thirteen dots stand for the thirteen characters of "correct horse". A "gap 0" after a field is
// its empty note. The text ends before the passphrase pill, which is there only while encryption
// is on.
const char* const k_account = R"~(text xl foreground "Create your account"
gap lg
text xs foreground_muted "Full name"
gap 4
input #in-full "Ada Lovelace" placeholder "Sam Ketterby"
gap 0
gap md
text xs foreground_muted "Username"
gap 4
input #in-user "ada" placeholder "sam"
gap 0
gap md
text xs foreground_muted "Password"
gap 4
input #in-pw "•••••••••••••"
gap 0
gap md
text xs foreground_muted "Confirm password"
gap 4
input #in-pw2 "•••••••••••••"
gap 4
gap 0
gap md
text xs foreground_muted "Computer name (hostname)"
gap 4
input #in-host "analytical" placeholder "tolvane"
gap 0
)~";

// Compares the whole text of a page, so a changed word, gap, colour, id or order fails the case
// that shows it. What the widgets do is left to the tests further down.
TEST(Pages, EachPageInDrawingOrder) {
    struct Case {
        const char* what;
        State state;
        std::string expected;
    };
    // An edit changes just what sets its variant apart from the fixture. Whatever a case does not
    // mention comes from there.
    const Case cases[] = {
        {"welcome, live", on_page(Page_Welcome),
         std::string(k_welcome) + "gap 0\ngap 96\n" +
             nav(R"~(button quiet "Quit")~", 0, R"~(button accent "Get started")~")},
        {"welcome, dry run", on_page(Page_Welcome, [](State& s) { s.live = false; }),
         std::string(k_welcome) +
             "text xs warning \"Not a live session — this run is a safe DRY RUN (nothing is installed).\"\n"
             "gap 96\n" +
             nav(R"~(button quiet "Quit")~", 0, R"~(button accent "Get started")~")},
        {"region", on_page(Page_Region), R"~(text xl foreground "Language & region"
gap sm
text sm foreground_muted "Auto-detected from your session — adjust anything that looks wrong."
gap lg
text xs foreground_muted "Language"
gap 4
select #sel-loc "German (Germany)"
gap md
text xs foreground_muted "Keyboard layout"
gap 4
select #sel-km "German"
gap md
text xs foreground_muted "Timezone"
gap 4
select #sel-tz "Berlin"
)~" + nav(k_back, 1, k_next)},
        {"disk: one usable and chosen, one too small", on_page(Page_Disk),
         k_disk_head + std::string(R"~(zone #disk-0
  box primary radius 10
  box panel_raised radius 8
  text md foreground "WD Black SN850"
  gap 0
  text md foreground "2.0 TB"
  text xs foreground_muted "/dev/nvme0n1"
box panel_raised radius 8
text md foreground_muted "Cruzer Blade"
gap 0
text md foreground_muted "16.0 GB"
text xs danger "/dev/sdb  ·  too small (needs 20 GB+)"
)~") + k_disk_defaults +
             "text sm danger \"This ERASES everything on /dev/nvme0n1\"\n" + nav(k_back, 2, k_next)},
        {"disk: none chosen, no encryption, btrfs",
         on_page(Page_Disk,
                 [](State& s) {
                     // Without a selection the erase warning turns into a gap of 0 and Next is
                     // drawn quiet. Dropping the last disk leaves the usable one alone.
                     s.selected = -1;
                     s.encrypt = false;
                     s.btrfs = true;
                     s.disks.pop_back();
                 }),
         k_disk_head + std::string(R"~(zone #disk-0
  box panel_raised radius 8
  text md foreground "WD Black SN850"
  gap 0
  text md foreground "2.0 TB"
  text xs foreground_muted "/dev/nvme0n1"
gap md
zone #enc
  box panel radius 100
  text sm foreground_muted "Encrypt this disk:  off"
gap sm
text sm foreground_muted "Unencrypted — anyone with the disk can read your files. Encryption is recommended."
gap md
zone #fs
  box primary radius 100
  text sm on_primary "Filesystem:  Resilient (btrfs + snapshots)"
gap sm
text sm foreground_muted "One-click undo of a bad update (automatic snapshots). Same gaming speed — game folders are optimised for you, and the whole disk is used with no partition sizing." wrap 640
gap sm
gap 0
)~") + nav(k_back, 2, R"~(button quiet "Next")~")},
        {"disk: none found", on_page(Page_Disk, [](State& s) { s.disks.clear(); }),
         k_disk_head +
             std::string(
                 R"~(text sm foreground_muted "No installable disk found. (The disk you booted from is excluded.)"
gap md
button secondary "Rescan"
)~") + k_disk_defaults +
             "gap 0\n" + nav(k_back, 2, R"~(button quiet "Next")~")},
        {"account, same passphrase", on_page(Page_Account), k_account + std::string(R"~(gap md
zone #seplu
  box panel radius 100
  text sm foreground_muted "Disk passphrase: same as login"
)~") + nav(k_back, 3, k_next)},
        {"account, separate passphrases that differ",
         on_page(Page_Account,
                 [](State& s) {
                     // The confirmation stays empty and so differs from "abc", which brings the
                     // note and makes Next quiet. The login passwords still match, so nothing is
                     // said under them.
                     s.separate_luks = true;
                     s.luks_pw = "abc";
                 }),
         k_account + std::string(R"~(gap md
zone #seplu
  box primary radius 100
  text sm on_primary "Disk passphrase: different from login"
gap md
text xs foreground_muted "Disk passphrase"
gap 4
input #in-lpw "•••"
gap 0
gap md
text xs foreground_muted "Confirm disk passphrase"
gap 4
input #in-lpw2 ""
gap 4
text xs danger "Disk passphrases don't match"
)~") + nav(k_back, 3, R"~(button quiet "Next")~")},
        {"account, no encryption: no passphrase block", on_page(Page_Account, [](State& s) { s.encrypt = false; }),
         k_account + nav(k_back, 3, k_next)},
        {"summary, live", on_page(Page_Ready), R"~(text xl foreground "Ready to install"
gap sm
text sm foreground_muted "This is the last step before the disk is erased and Tolvane is installed."
gap lg
box panel radius 8
text sm foreground_muted "Disk"
text sm foreground "/dev/nvme0n1  (ERASED)"
text sm foreground_muted "Encryption"
text sm foreground "LUKS2 — login passphrase"
text sm foreground_muted "Filesystem"
text sm foreground "Performance (ext4)"
text sm foreground_muted "User"
text sm foreground "Ada Lovelace  (ada)"
text sm foreground_muted "Computer name"
text sm foreground "analytical"
text sm foreground_muted "Language"
text sm foreground "German (Germany)"
text sm foreground_muted "Keyboard"
text sm foreground "German"
text sm foreground_muted "Timezone"
text sm foreground "Berlin"
)~" + nav(k_back, 4, R"~(button accent "Install Tolvane" #install)~")},
        {"summary, dry run, another run going",
         on_page(Page_Ready,
                 [](State& s) {
                     // Several variants in one: no disk gives a dash, a locale that is not in the
                     // table is shown as its code, and the start error stands between the box and
                     // the buttons.
                     s.live = false;
                     s.selected = -1;
                     s.separate_luks = true;
                     s.btrfs = true;
                     s.locale = "xx_YY.UTF-8";
                     s.start_error = k_another_run;
                 }),
         R"~(text xl foreground "Ready to install"
gap sm
text sm foreground_muted "Dry run (not a live session) — clicking Install just shows the plan."
gap lg
box panel radius 8
text sm foreground_muted "Disk"
text sm foreground "—  (ERASED)"
text sm foreground_muted "Encryption"
text sm foreground "LUKS2 — separate passphrase"
text sm foreground_muted "Filesystem"
text sm foreground "Resilient (btrfs + snapshots)"
text sm foreground_muted "User"
text sm foreground "Ada Lovelace  (ada)"
text sm foreground_muted "Computer name"
text sm foreground "analytical"
text sm foreground_muted "Language"
text sm foreground "xx_YY.UTF-8"
text sm foreground_muted "Keyboard"
text sm foreground "German"
text sm foreground_muted "Timezone"
text sm foreground "Berlin"
gap md
text sm danger "Another installation is already running."
)~" + nav(k_back, 4, R"~(button accent "Show plan (dry run)" #install)~")},
        {"failed",
         on_page(Page_Installing,
                 [](State& s) {
                     // The log's last line end is part of the text, so the closing quote stands on
                     // a line of its own in the sketch.
                     s.failed = true;
                     s.log_text = "step 3 failed\nEXIT=1\n";
                 }),
         R"~(text xl foreground "Installation failed"
gap sm
text sm foreground_muted "Something went wrong. The log below has the details; nothing was left mounted."
gap md
scroll #failure-log 640x260 wheel 40
  box panel radius 0
  text xs foreground "step 3 failed
EXIT=1
" wrap 606
gap md
button secondary "Copy log"
button accent "Try again"
button quiet "Close"
)~"},
        {"installing",
         on_page(Page_Installing,
                 [](State& s) {
                     s.running = true;
                     s.status = "Copying the system";
                     // 99.6 is rounded up, so the page says 100% while step 41 of 42 is running.
                     s.progress = 0.996f;
                     s.steps_done = 41;
                     s.steps_total = 42;
                 }),
         R"~(spinner 30 primary
gap lg
text xl foreground "Installing Tolvane OS"
gap md
text md foreground_muted "Copying the system"
gap md
progress 0.996
gap sm
text xs foreground_muted "100%   ·   step 41 of 42"
gap md
zone #details-switch
  text xs foreground_muted "Show details"
gap 0
)~"},
        {"installing, details shown",
         on_page(Page_Installing,
                 [](State& s) {
                     s.running = true;
                     s.show_log = true;
                     // Just below the half, so it stays at 99%; together with the case before it
                     // this pins the rounding on the page.
                     s.progress = 0.994f;
                     s.steps_done = 3;
                     s.steps_total = 42;
                     s.log_text = "[ 3/42] mkfs";
                 }),
         R"~(spinner 30 primary
gap lg
text xl foreground "Installing Tolvane OS"
gap md
text md foreground_muted ""
gap md
progress 0.994
gap sm
text xs foreground_muted "99%   ·   step 3 of 42"
gap md
zone #details-switch
  text xs foreground_muted "Hide details"
gap md
scroll #progress-log 620x200 wheel 40
  box panel radius 0
  text xs foreground_muted "[ 3/42] mkfs" wrap 586
)~"},
        {"failed dry run, stopped",
         on_page(Page_Installing,
                 [](State& s) {
                     // Compared with the failed live run the title changes, and the end note gets
                     // a line of its own above the log.
                     s.live = false;
                     s.failed = true;
                     s.end_note = "The installer stopped unexpectedly.";
                     s.log_text = "x\n";
                 }),
         R"~(text xl foreground "Dry run failed"
gap sm
text sm foreground_muted "Something went wrong. The log below has the details; nothing was left mounted."
text sm danger "The installer stopped unexpectedly."
gap md
scroll #failure-log 640x260 wheel 40
  box panel radius 0
  text xs foreground "x
" wrap 606
gap md
button secondary "Copy log"
button accent "Try again"
button quiet "Close"
)~"},
        {"installing, quiet for long",
         on_page(Page_Installing,
                 [](State& s) {
                     s.running = true;
                     // Adds the warning and the Cancel button between the steps and the switch for
                     // the details; an ordinary running page offers no Cancel.
                     s.stalled = true;
                     s.steps_done = 3;
                     s.steps_total = 42;
                 }),
         R"~(spinner 30 primary
gap lg
text xl foreground "Installing Tolvane OS"
gap md
text md foreground_muted ""
gap md
progress 0
gap sm
text xs foreground_muted "0%   ·   step 3 of 42"
gap md
text sm warning "No new output for 10 minutes — the installer may be stuck."
gap sm
button secondary "Cancel" #cancel
gap md
zone #details-switch
  text xs foreground_muted "Show details"
gap 0
)~"},
        {"installing, asked to close",
         on_page(Page_Installing,
                 [](State& s) {
                     s.running = true;
                     // The dialog comes last in drawing order, after the whole page, which stays
                     // as it was beneath it.
                     s.dialog = Dialog::Close;
                 }),
         R"~(spinner 30 primary
gap lg
text xl foreground "Installing Tolvane OS"
gap md
text md foreground_muted ""
gap md
progress 0
gap sm
text xs foreground_muted "0%   ·   step 0 of 0"
gap md
zone #details-switch
  text xs foreground_muted "Show details"
gap 0
dialog #run-dialog panel_raised radius 8
  text lg foreground "Close the window?"
  gap sm
  text sm foreground_muted "The installation goes on without the window."
  text sm foreground_muted "Open the installer again to follow it to the end."
  gap lg
  button secondary "Keep the window open" #dialog-keep
  button quiet "Close the window" #dialog-go
)~"},
        {"outcome unknown, with the key",
         on_page(Page_Installing,
                 [](State& s) {
                     // Neither running nor failed is set here: the unknown end alone selects this
                     // page.
                     s.run_end = Run_End::Unknown;
                     s.end_note = "The folder /run/user/1000 is full, so the installer could not record how it ended.";
                     s.recovery_key = "1234-5678-9012";
                     s.key_path = "/run/user/1000/tn_run-x/tn_reckey";
                     s.log_text = "x\n";
                     // Brings the first line inside the scroll area, which names the whole log.
                     // That path is made from run_dir, so the case has to set it too.
                     s.log.tail_cut = true;
                     s.run_dir = "/run/user/1000/tn_run-x";
                 }),
         R"~(text xl foreground "The installation's result is unknown"
gap sm
text sm foreground_muted "The installer ended, but how it ended could not be read. It may have finished."
text sm warning "The folder /run/user/1000 is full, so the installer could not record how it ended."
gap md
text sm foreground_muted "Save the recovery key in case it did:"
gap sm
box panel radius 8
text lg foreground "1234-5678-9012"
text xs foreground_muted "It is kept in /run/user/1000/tn_run-x/tn_reckey."
gap md
scroll #unknown-log 640x140 wheel 40
  box panel radius 0
  text xs foreground_muted "(Earlier lines are left out here; the whole log is /run/user/1000/tn_run-x/tn_log.)" wrap 606
  text xs foreground "x
" wrap 606
gap md
button secondary "Copy key"
button secondary "Copy log"
button quiet "Close"
)~"},
        {"disk changed at Start",
         on_page(Page_Disk,
                 [](State& s) {
                     // The note stands above the cards. With nothing picked the rest of the page
                     // looks as it does before a first choice.
                     s.selected = -1;
                     s.disk_note =
                         "The disk at /dev/nvme0n1 is not the X (1 TB) you picked any more. Pick the disk again.";
                 }),
         std::string(k_disk_head) +
             "text sm danger \"The disk at /dev/nvme0n1 is not the X (1 TB) you picked any more. Pick the disk "
             "again.\"\ngap sm\n" +
             std::string(R"~(zone #disk-0
  box panel_raised radius 8
  text md foreground "WD Black SN850"
  gap 0
  text md foreground "2.0 TB"
  text xs foreground_muted "/dev/nvme0n1"
box panel_raised radius 8
text md foreground_muted "Cruzer Blade"
gap 0
text md foreground_muted "16.0 GB"
text xs danger "/dev/sdb  ·  too small (needs 20 GB+)"
)~") + k_disk_defaults +
             "gap 0\n" + nav(k_back, 2, R"~(button quiet "Next")~")},
        {"recovery key", on_page(Page_Recovery_Key, [](State& s) { s.recovery_key = "1234-5678-9012"; }),
         R"~(text xl foreground "Save your recovery key"
gap sm
text sm foreground_muted "The ONLY way back in if you forget your disk passphrase. It is NOT stored on this computer."
text sm foreground_muted "Write it down or copy it somewhere safe before you continue."
gap lg
box panel radius 8
text lg foreground "1234-5678-9012"
gap md
button secondary "Copy"
button accent "I've saved it — continue"
)~"},
        {"finished, live", on_page(Page_Finished), R"~(text xl foreground "Tolvane OS is installed"
gap sm
text sm foreground_muted "Remove the install media and restart. You'll set up your desktop on first boot."
gap lg
button accent "Restart now" radius 8 padding 24,12
)~"},
        {"finished, dry run",
         on_page(Page_Finished,
                 [](State& s) {
                     // A dry run shows its log as the plan and ends with Close; a live run offers
                     // Restart and shows no log.
                     s.live = false;
                     s.log_text = "[ 1/42] sgdisk";
                 }),
         R"~(text xl foreground "Dry run finished — nothing was installed"
gap sm
text sm foreground_muted "This is the plan an installation would follow."
gap md
scroll #plan-log 640x260 wheel 40
  box panel radius 0
  text xs foreground "[ 1/42] sgdisk" wrap 606
gap lg
button accent "Close" radius 8 padding 24,12
)~"},
    };
    // EXPECT lets the loop go on, so one broken page does not hide the others.
    for (const Case& c : cases) EXPECT_EQ(sketch_of(c.state), c.expected) << c.what;
}

// Secure Boot outranks the page and a failure alike, so the same tree must come out of every
// combination. The loop counts through the page numbers from the welcome page to the finished one,
// so they must follow each other without a gap.
TEST(Pages, SecureBootStopsEveryPage) {
    for (int page = Page_Welcome; page <= Page_Finished; ++page)
        for (bool failed : {false, true}) {
            State s = on_page(page);
            s.failed = failed;
            s.secure_boot = true;
            EXPECT_EQ(sketch_of(s), k_secure_boot) << "page " << page << (failed ? ", failed" : "");
        }
}

// Checks what a sketch leaves out: paddings, alignments, and the sizes and positions the layout
// gives.
TEST(Pages, TheRootAndTheCards) {
    Frames f;
    const orvel::Theme& th = f.theme();
    const State s = on_page(Page_Disk);
    f.frame([&](Ctx& c) { return view(s, c); });
    const orvel::View_Stack* root = f.built().as<orvel::View_Stack>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->direction, orvel::Stack_Direction::Column);
    EXPECT_EQ(root->padding, th.space_xl);
    EXPECT_EQ(root->bg, th.background);
    EXPECT_EQ(root->cross_align, orvel::Cross_Align::Stretch);
    // ASSERT, because the two children are indexed right after.
    ASSERT_EQ(root->children.size(), 2u) << "the page and the navigation row";
    EXPECT_EQ(root->spacing, th.space_md) << "the page's scroll area stops short of the navigation row";
    // The weight gives the page the height that is left once the navigation row has taken its own.
    const orvel::View_Flex* page = root->children[0].as<orvel::View_Flex>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->weight, 1);
    // The page scrolls in the room between the padding and the navigation row, and is centred
    // in it while it fits.
    const orvel::View_Scroll* area = page->child->as<orvel::View_Scroll>();
    ASSERT_NE(area, nullptr);
    // The id contains the page's number, so widget state kept under one page's id is not taken
    // over by the next page.
    EXPECT_EQ(view_test::id_name(area->id), "page-2");
    // Measured by the framework, as the row's height depends on the theme's font and paddings; the
    // second value of a size is the height.
    const float nav_h = orvel::view_size(f.h.r, root->children[1])[1];
    // The harness window is 800x600 here. With a padding of 32, say, the area would be 736 wide.
    EXPECT_EQ(area->size[0], 800 - 2 * th.space_xl);
    // What is left of the height after the padding at top and bottom, the spacing between the two
    // children and the navigation row.
    EXPECT_EQ(area->size[1], 600 - 2 * th.space_xl - th.space_md - nav_h);
    const orvel::View_Stack* centre = area->content->as<orvel::View_Stack>();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->main_align, orvel::Main_Align::Center);
    EXPECT_EQ(centre->cross_align, orvel::Cross_Align::Center);
    // The content is stretched to the area's full height; without that there would be no room to
    // centre the page in.
    EXPECT_EQ(centre->height, area->size[1]) << "the disk page fits";

    // The chosen card's ring: 420 wide, 2 of padding in the accent colour around the card body.
    const orvel::View_Zone* card = find_zone(f.built(), "disk-0");
    ASSERT_NE(card, nullptr);
    const orvel::View_Stack* ring = card->child->as<orvel::View_Stack>();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->width, 420);
    // The ring is the card's outer box, and its padding is the strip that shows its colour around
    // the body. Its corner is larger than the theme's by the same 2, so that both curves run side
    // by side.
    EXPECT_EQ(ring->padding, 2);
    EXPECT_EQ(ring->radius, th.radius_md + 2);
    const orvel::View_Stack* body = ring->children[0].as<orvel::View_Stack>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->spacing, 4);
    EXPECT_EQ(body->padding, th.space_md);
    EXPECT_EQ(body->cross_align, orvel::Cross_Align::Stretch);
    // The width from the layout, which a click is tested against; the ring's record alone would
    // not prove it.
    const orvel::Rect laid = f.h.state(orvel::hash_id("disk-0")).last_rect;
    EXPECT_EQ(laid.w, 420);
}

// Draws a page for each row, clicks one widget and compares which message comes out. The state is
// not updated, so the rows do not depend on each other.
TEST(Pages, EachWidgetSendsItsMessage) {
    struct Case {
        const char* what;
        State state;
        // A row sets either this or zone and leaves the other null.
        const char* button;  // a button's label, or
        const char* zone;    // a click zone's key
        // Holds the kind of message and not its content; which disk a card stands for is checked
        // in the next test.
        size_t message;      // the Msg alternative sent
    };
    // Turns a message into the variant and gives the place of its type in it.
    auto index = [](const Msg& m) { return m.index(); };
    // A Next that is drawn quiet still sends its message, so refusing it is up to whoever handles
    // the message, not to the button.
    const Case cases[] = {
        {"Quit", on_page(Page_Welcome), "Quit", nullptr, index(Quit{})},
        {"Get started", on_page(Page_Welcome), "Get started", nullptr, index(Next{})},
        {"Back", on_page(Page_Region), "Back", nullptr, index(Back{})},
        {"Next, refused", on_page(Page_Disk, [](State& s) { s.selected = -1; }), "Next", nullptr, index(Next{})},
        {"Rescan", on_page(Page_Disk, [](State& s) { s.disks.clear(); }), "Rescan", nullptr, index(Rescan{})},
        {"a usable disk", on_page(Page_Disk), nullptr, "disk-0", index(Pick_Disk{})},
        {"encryption", on_page(Page_Disk), nullptr, "enc", index(Toggle_Encrypt{})},
        {"btrfs", on_page(Page_Disk), nullptr, "fs", index(Toggle_Btrfs{})},
        {"separate passphrase", on_page(Page_Account), nullptr, "seplu", index(Toggle_SepLuks{})},
        {"install", on_page(Page_Ready), "Install Tolvane", nullptr, index(Start{})},
        {"details", on_page(Page_Installing), nullptr, "details-switch", index(Toggle_Log{})},
        {"Copy log", on_page(Page_Installing, [](State& s) { s.failed = true; }), "Copy log", nullptr,
         index(Copy_Log{})},
        {"Try again", on_page(Page_Installing, [](State& s) { s.failed = true; }), "Try again", nullptr,
         index(Retry{})},
        {"Close after a failure", on_page(Page_Installing, [](State& s) { s.failed = true; }), "Close", nullptr,
         index(Quit{})},
        {"Cancel on a quiet run", on_page(Page_Installing, [](State& s) { s.running = s.stalled = true; }), "Cancel",
         nullptr, index(Ask_Cancel{})},
        {"Keep waiting", on_page(Page_Installing, [](State& s) { s.running = true, s.dialog = Dialog::Cancel; }),
         "Keep waiting", nullptr, index(Dismiss_Dialog{})},
        {"Stop installation", on_page(Page_Installing, [](State& s) { s.running = true, s.dialog = Dialog::Cancel; }),
         "Stop installation", nullptr, index(Confirm_Dialog{})},
        {"Keep the window open", on_page(Page_Installing, [](State& s) { s.running = true, s.dialog = Dialog::Close; }),
         "Keep the window open", nullptr, index(Dismiss_Dialog{})},
        {"Close the window", on_page(Page_Installing, [](State& s) { s.running = true, s.dialog = Dialog::Close; }),
         "Close the window", nullptr, index(Confirm_Dialog{})},
        {"Copy key after an unknown end",
         on_page(Page_Installing,
                 [](State& s) {
                     // Without a key there would be nothing to copy on this page, so the row sets
                     // one.
                     s.run_end = Run_End::Unknown;
                     s.recovery_key = "KEY";
                 }),
         "Copy key", nullptr, index(Copy_Key{})},
        {"Close after an unknown end", on_page(Page_Installing, [](State& s) { s.run_end = Run_End::Unknown; }),
         "Close", nullptr, index(Quit{})},
        {"Copy", on_page(Page_Recovery_Key), "Copy", nullptr, index(Copy_Key{})},
        {"I've saved it", on_page(Page_Recovery_Key), "I've saved it — continue", nullptr, index(Ack_Key{})},
        {"Restart now", on_page(Page_Finished), "Restart now", nullptr, index(Reboot{})},
        {"Close after a dry run", on_page(Page_Finished, [](State& s) { s.live = false; }), "Close", nullptr,
         index(Quit{})},
        {"Quit on the Secure Boot page", on_page(Page_Ready, [](State& s) { s.secure_boot = true; }), "Quit", nullptr,
         index(Quit{})},
    };
    for (const Case& c : cases) {
        Frames f;
        auto build = [&](Ctx& ctx) { return view(c.state, ctx); };
        f.frame(build);
        orvel::Widget_ID id = 0;
        if (c.button) {
            const orvel::View_Button* b = find_button(f.built(), c.button);
            ASSERT_NE(b, nullptr) << c.what;
            // Copied out now, because the click draws new frames and the button belongs to the old
            // tree.
            id = b->id;
        } else {
            // A zone's id is the hash of its key, so it needs no search in the tree.
            id = orvel::hash_id(c.zone);
        }
        // The click draws frames of its own, so it needs the function that builds the page.
        ASSERT_TRUE(f.click(id, build)) << c.what;
        // Exactly one: a widget that sends its message twice would fail here as well.
        ASSERT_EQ(f.msgs.size(), 1u) << c.what;
        EXPECT_EQ(f.msgs[0].index(), c.message) << c.what;
    }
}

// Checks the card that can't be used in two ways: it has no click zone, and a click on the place
// where it stands sends nothing.
TEST(Pages, OnlyUsableDisksTakeClicks) {
    Frames f;
    State s = on_page(Page_Disk);
    // A third disk, so that the one that is too small lies between two cards whose positions are
    // known.
    s.disks.push_back({"/dev/sdc", "512 GB", "Samsung SSD", 512'110'190'592, false});
    auto build = [&](Ctx& c) { return view(s, c); };
    f.frame(build);
    EXPECT_EQ(find_zone(f.built(), "disk-1"), nullptr) << "the too-small card has no click zone";
    ASSERT_NE(find_zone(f.built(), "disk-2"), nullptr);
    ASSERT_TRUE(f.click(orvel::hash_id("disk-2"), build));
    ASSERT_EQ(f.msgs.size(), 1u);
    // The index counts all disks in the state, including the one that can't be picked. Counting
    // just the usable cards would give 1 and mean the wrong disk.
    EXPECT_EQ(std::get<Pick_Disk>(f.msgs[0]).index, 2);

    // A click in the middle of the too-small card, between the two usable ones.
    f.msgs.clear();
    // The card in the middle has no zone and so no rectangle to ask for; its place is worked out
    // from its neighbours.
    const orvel::Rect a = f.h.state(orvel::hash_id("disk-0")).last_rect,
                      b = f.h.state(orvel::hash_id("disk-2")).last_rect;
    // Half way between the first card's lower edge and the third card's upper one: edges at 160
    // and 240 give 200.
    f.h.move(a.x + a.w / 2, (a.y + a.h + b.y) / 2);
    f.frame(build);
    f.h.press();
    f.frame(build);
    f.h.release();
    f.frame(build);
    EXPECT_TRUE(f.msgs.empty());
}

// Without a mouse: Tab reaches every usable card and pill, a fresh Enter or Space works it, a
// held key's repeats do not, and the one focused shows a ring.
TEST(Pages, KeyboardAloneChoosesTheDisk) {
    // First records where Tab goes, then works the widgets by key.
    Frames f;
    const orvel::Theme& th = f.theme();
    // With nothing picked, no card has the chosen card's accent ring, so a ring that shows must
    // come from the focus.
    State s = on_page(Page_Disk, [](State& st) { st.selected = -1; });
    auto build = [&](Ctx& c) { return view(s, c); };
    f.frame(build);
    // One Tab cycle: the order focus takes, by key.
    std::vector<std::string> order;
    // The page has five stops, so twelve Tabs go round twice and two further, which also shows
    // that the focus wraps from Next to the first card.
    for (int i = 0; i < 12; ++i) {
        f.h.key(orvel::Key::Tab);
        f.frame(build);
        order.push_back(view_test::id_name(f.h.s->focused_id));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"disk-0", "enc", "fs", "auto", "auto", "disk-0", "enc", "fs", "auto",
                                               "auto", "disk-0", "enc"}))
        << "the too-small card is never focused; Back and Next are the automatic ids";

    struct Case {
        const char* key;
        orvel::Key press;
        bool repeat;
        // 0 is also the index of the variant's first message type, so a row that expects a message
        // may not use that type.
        size_t message;  // 0: none
    };
    const Case cases[] = {
        {"disk-0", orvel::Key::Enter, false, Msg(Pick_Disk{}).index()},
        {"disk-0", orvel::Key::Space, false, Msg(Pick_Disk{}).index()},
        {"disk-0", orvel::Key::Enter, true, 0},
        {"enc", orvel::Key::Space, false, Msg(Toggle_Encrypt{}).index()},
        {"fs", orvel::Key::Enter, false, Msg(Toggle_Btrfs{}).index()},
    };
    // The messages are not passed to update, so the page stays the same from row to row; the focus
    // does carry over.
    for (const Case& c : cases) {
        // Twelve Tabs are more than two rounds, enough to reach any stop from any other.
        for (int i = 0; i < 12 && f.h.s->focused_id != orvel::hash_id(c.key); ++i) {
            f.h.key(orvel::Key::Tab);
            f.frame(build);
        }
        // The key press below goes to whatever has the focus, so going on without it would test
        // the wrong widget.
        ASSERT_EQ(f.h.s->focused_id, orvel::hash_id(c.key));
        const orvel::View_Stack* ring = find_zone(f.built(), c.key)->child->as<orvel::View_Stack>();
        ASSERT_NE(ring, nullptr);
        // This is the colour of the focus; a chosen card's ring has the accent colour.
        EXPECT_EQ(ring->bg, th.foreground_muted) << c.key;
        // Drops whatever came before, so that what is counted below comes from this key alone.
        f.msgs.clear();
        f.h.key(c.press, c.repeat);
        f.frame(build);
        if (c.message == 0) {
            EXPECT_TRUE(f.msgs.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(f.msgs.size(), 1u) << c.key;
        EXPECT_EQ(f.msgs[0].index(), c.message) << c.key;
    }
}

// The install button stands where "Next" stood: focus and a second Enter must not carry over.
TEST(Pages, EnterOnNextDoesNotReachTheInstallButton) {
    // One harness for both pages, because the focus that must not carry over lives in it.
    Frames f;
    State s = on_page(Page_Account);
    auto build = [&](Ctx& c) { return view(s, c); };
    f.frame(build);
    const orvel::View_Button* next = find_button(f.built(), "Next");
    ASSERT_NE(next, nullptr);
    // Copied, since the button belongs to a tree that the next frame replaces.
    const orvel::Widget_ID next_id = next->id;
    // The click also leaves the focus on Next, which the Enter below depends on.
    ASSERT_TRUE(f.click(next_id, build));
    ASSERT_EQ(f.msgs.size(), 1u);
    f.msgs.clear();
    f.h.key(orvel::Key::Enter);
    f.frame(build);
    ASSERT_EQ(f.msgs.size(), 1u) << "Enter works the focused Next";
    EXPECT_TRUE(std::holds_alternative<Next>(f.msgs[0]));

    f.msgs.clear();
    // Changed by hand between two frames, as it would be after update had handled the message.
    s.page = Page_Ready;
    f.frame(build);
    const orvel::View_Button* install = find_button(f.built(), "Install Tolvane");
    ASSERT_NE(install, nullptr);
    // The two buttons share a place on the screen. With the same id the focus would stay, and the
    // next Enter would start to erase the disk.
    EXPECT_NE(install->id, next_id);
    EXPECT_FALSE(install->focused);
    // Still sent to the id that had the focus before, which no longer belongs to any button on the
    // page.
    f.h.key(orvel::Key::Enter);
    f.frame(build);
    EXPECT_TRUE(f.msgs.empty()) << "a second Enter starts nothing";
}

// Changes one thing per row in a state that is otherwise fine, and compares which notes stand on
// the page, in which colour, and whether Next is allowed.
TEST(Pages, AccountNotes) {
    struct Case {
        const char* what;
        void (*edit)(State&);
        // Any note that is not listed must be absent, so an empty list means a page without notes.
        std::vector<std::pair<std::string_view, bool>> notes;  // text, in danger (else muted)
    };
    const std::string_view user = "Use lowercase letters, digits, - or _ (must start with a letter).";
    const std::string_view host = "Use lowercase letters, digits or hyphens (no spaces).";
    const std::string_view spaces = "Passwords can't begin or end with a space.";
    const std::string_view differ = "Passwords don't match";
    const std::string_view tip = "Tip: 8+ characters makes a stronger password.";
    const std::string_view colon = "The full name can't contain ':' or control characters.";
    const std::string_view required = "Required.";
    // The lengths are one above what is allowed: 33 bytes for a limit of 32, and 64 for 63. A
    // short password gets a tip and does not stop anyone. An empty confirmation counts as a
    // difference, and when both are empty just the first field says that it is required.
    const Case cases[] = {
        {"all fine", nullptr, {}},
        {"a capital in the user name", [](State& s) { s.username = "Ada"; }, {{user, true}}},
        {"user name ab-1", [](State& s) { s.username = "ab-1"; }, {}},
        {"user name starting with a digit", [](State& s) { s.username = "1ab"; }, {{user, true}}},
        {"user name of 33 bytes", [](State& s) { s.username = std::string(33, 'a'); }, {{user, true}}},
        {"empty user name", [](State& s) { s.username.clear(); }, {{required, true}}},
        {"empty full name", [](State& s) { s.full_name.clear(); }, {{required, true}}},
        {"empty host name", [](State& s) { s.hostname.clear(); }, {{required, true}}},
        {"host name starting with a hyphen", [](State& s) { s.hostname = "-box"; }, {{host, true}}},
        {"host name with a space", [](State& s) { s.hostname = "my box"; }, {{host, true}}},
        {"host name of 64 bytes", [](State& s) { s.hostname = std::string(64, 'a'); }, {{host, true}}},
        {"three-letter password, confirmed", [](State& s) { s.password = s.password2 = "abc"; }, {{tip, false}}},
        {"confirmation differs", [](State& s) { s.password2 = "correct horsE"; }, {{differ, true}}},
        {"empty confirmation", [](State& s) { s.password2.clear(); }, {{differ, true}}},
        {"both empty", [](State& s) { s.password.clear(), s.password2.clear(); }, {{required, true}}},
        {"password ending in a space", [](State& s) { s.password = s.password2 = "correct horse "; }, {{spaces, true}}},
        {"colon in the full name", [](State& s) { s.full_name = "Ada: root"; }, {{colon, true}}},
        {"separate passphrase with a leading space",
         [](State& s) {
             // Both passphrases are the same, so the space at the start is the one thing left to
             // complain about.
             s.separate_luks = true;
             s.luks_pw = s.luks_pw2 = " disk secret";
         },
         {{spaces, true}}},
        {"separate passphrase left empty", [](State& s) { s.separate_luks = true; }, {{required, true}}},
    };
    // "Required." is missing here because it can stand under several fields at once; it is counted
    // further down. The last note is not expected by any row and must therefore never appear.
    const std::string_view all[] = {user, host, spaces, differ, tip, colon, "Disk passphrases don't match"};
    for (const Case& c : cases) {
        Frames f;
        const orvel::Theme& th = f.theme();
        // For the first row edit is null, which on_page accepts.
        State s = on_page(Page_Account, c.edit);
        f.frame([&](Ctx& ctx) { return view(s, ctx); });
        for (std::string_view note : all) {
            // Looks for the note in the row's list. The end of the list means that it must not be
            // on the page.
            auto want = std::find_if(c.notes.begin(), c.notes.end(), [&](auto& n) { return n.first == note; });
            const orvel::View_Text* t = find_text(f.built(), note);
            if (want == c.notes.end()) {
                EXPECT_EQ(t, nullptr) << c.what << ": " << note;
                continue;
            }
            ASSERT_NE(t, nullptr) << c.what << ": " << note;
            EXPECT_EQ(t->size, th.font_size_xs) << c.what;
            // A note in danger blocks Next, a muted one is advice; the check at the end of the
            // loop relies on the same flag.
            EXPECT_EQ(t->color, want->second ? th.danger : th.foreground_muted) << c.what;
        }
        // "Required." under exactly the empty fields.
        const std::vector<const orvel::View_Text*> texts = view_test::all_of<orvel::View_Text>(f.built());
        // Counted over all texts of the page, since finding one would not show a second.
        const size_t empty =
            size_t(std::count_if(texts.begin(), texts.end(), [&](auto* t) { return t->str == required; }));
        const size_t want_empty =
            size_t(std::count_if(c.notes.begin(), c.notes.end(), [&](auto& n) { return n.first == required; }));
        EXPECT_EQ(empty, want_empty) << c.what;
        // Next is refused exactly when the page says why.
        const bool refused = std::any_of(c.notes.begin(), c.notes.end(), [](auto& n) { return n.second; });
        // The row with "abc" has just the muted tip, so nothing is refused and can_next must be
        // true. One note in danger is enough to turn it round.
        EXPECT_EQ(!can_next(s), refused) << c.what;
    }
}

// The whole road without a mouse, at font scale 2 in the default window, where the account page
// is taller than its room: Tab to each control, Enter or Space to work it, text typed into the
// fields, every message through update as the run loop would hand it on. Each field Tab reaches
// is scrolled into view. Start, Copy, Restart and Close are only checked for their message: they
// would run the engine, the clipboard or leave.
TEST(Pages, KeyboardAloneWalksEveryPage) {
    // One harness and one state go through all pages, so the focus and the typed text carry on as
    // they would for a user.
    Frames f({.font_scale = 2.0f});
    f.window(860, 640);
    State s = fixture();
    // Now the first two disks are both too small, and the one added below gets index 2.
    s.disks[0].too_small = true;  // the first card is passed over
    s.disks.push_back({"/dev/sdc", "512 GB", "Samsung SSD", 512'110'190'592, false});
    s.selected = -1;
    // The host name stays filled in, so the walk does not have to visit its field.
    s.full_name = s.username = s.password = s.password2 = "";
    // Lets the user name grow out of the full name, so that field is not typed into either.
    s.username_follows = true;
    auto build = [&](Ctx& c) { return view(s, c); };
    std::vector<size_t> kept;  // messages not handed on
    int revealed = 0;          // fields checked inside the page's area
    // Passes the frame's messages on in their order. The commands that update returns are dropped,
    // and the list is cleared so that no message is handed on twice.
    auto deliver = [&] {
        for (const Msg& m : f.msgs) {
            if (std::holds_alternative<Start>(m) || std::holds_alternative<Copy_Key>(m) ||
                std::holds_alternative<Reboot>(m) || std::holds_alternative<Quit>(m))
                kept.push_back(m.index());
            else
                s = update(s, m).first;
        }
        f.msgs.clear();
    };
    // A function, because the page changes during the walk. The id must be formed just as the
    // page's scroll area has it, top bit included; otherwise no widget would count as part of the
    // page, and the count of revealed ones would stay at 0.
    auto page_area = [&] { return orvel::hash_id("page-" + std::to_string(s.page)) | orvel::widget_id_top_bit; };
    // Tab until `id` has the focus; when it is part of the page, it must then lie inside the
    // page's area.
    auto reach = [&](orvel::Widget_ID id, const std::string& what) {
        // The limit ends the search when the widget can't be reached by Tab.
        for (int i = 0; i < 40 && f.h.s->focused_id != id; ++i) {
            f.h.key(orvel::Key::Tab);
            f.frame(build);
            deliver();
        }
        // Within a lambda ASSERT leaves the lambda and not the test, so the steps after it still
        // run.
        ASSERT_EQ(f.h.s->focused_id, id) << what << " is never reached on page " << s.page;
        // One more frame, so that the scrolling caused by the focus is in the positions read
        // below.
        f.frame(build);
        const orvel::Widget_State w = f.h.state(id);
        // The buttons of the navigation row lie outside the scroll area and are always in view, so
        // there is nothing to check for them.
        if (w.scroll_parent != page_area()) return;
        const orvel::Rect r = w.last_rect, area = f.h.state(page_area()).last_rect;
        // Both edges are compared: a widget that sticks out above or below is not fully revealed.
        EXPECT_GE(r.y, area.y) << what << " is not revealed";
        EXPECT_LE(r.y + r.h, area.y + area.h) << what << " is not revealed";
        ++revealed;
    };
    // Looked up in the current tree each time, since the pages have different buttons with
    // automatic ids.
    auto button_id = [&](const char* label) {
        const orvel::View_Button* b = find_button(f.built(), label);
        return b ? b->id : orvel::Widget_ID(0);
    };
    // The first frame takes in the key, deliver changes the state, and the second frame draws what
    // has changed. Without it the next search would still look at the old page.
    auto press = [&](orvel::Key k) {
        f.h.key(k);
        f.frame(build);
        deliver();
        f.frame(build);
    };
    // Reaches the field by Tab, then gives it the whole text in one frame, with the same second
    // frame at the end as in press.
    auto type = [&](const char* key, const char* text) {
        reach(orvel::hash_id(key), key);
        f.h.in.text = text;
        f.frame(build);
        deliver();
        f.frame(build);
    };

    f.frame(build);
    reach(button_id("Get started"), "Get started");
    press(orvel::Key::Enter);
    ASSERT_EQ(s.page, Page_Region);
    reach(button_id("Next"), "Next");
    press(orvel::Key::Enter);
    ASSERT_EQ(s.page, Page_Disk);
    reach(orvel::hash_id("disk-2"), "the usable card");
    press(orvel::Key::Space);
    // The index in the full list; the two cards that are too small are counted.
    EXPECT_EQ(s.selected, 2);
    reach(orvel::hash_id("fs"), "the filesystem pill");
    press(orvel::Key::Enter);
    EXPECT_TRUE(s.btrfs);
    reach(button_id("Next"), "Next");
    press(orvel::Key::Enter);
    ASSERT_EQ(s.page, Page_Account);
    // This needs the empty fields set above and shows that the notes are there before anything has
    // been typed.
    EXPECT_NE(find_text(f.built(), "Required."), nullptr) << "the empty fields say so";
    type("in-full", "Ada Lovelace");
    // "Ada Lovelace" becomes the first name in lower case.
    EXPECT_EQ(s.username, "ada");
    type("in-pw", "correct horse");
    type("in-pw2", "correct horse");
    reach(orvel::hash_id("seplu"), "the passphrase pill");
    press(orvel::Key::Space);
    // The next two fields exist only after this, so going on without it would be pointless.
    ASSERT_TRUE(s.separate_luks);
    type("in-lpw", "disk secret");
    type("in-lpw2", "disk secret");
    // Every field on the page is filled now, the user name without having been typed.
    EXPECT_EQ(find_text(f.built(), "Required."), nullptr);
    reach(button_id("Next"), "Next");
    press(orvel::Key::Enter);
    ASSERT_EQ(s.page, Page_Ready);
    reach(orvel::hash_id("install"), "the install button");
    press(orvel::Key::Enter);
    // Start is the only message held back on the way, and it came once.
    EXPECT_EQ(kept, std::vector<size_t>{Msg(Start{}).index()});
    // The card, the filesystem pill, three account fields, the passphrase pill and the two fields
    // below it make eight. A lower count means that some widget was not recognised as part of its
    // page and so went unchecked.
    EXPECT_GE(revealed, 8);

    // The pages after the run, each from its state.
    struct After {
        const char* what;
        void (*edit)(State&);
        const char* button;
        // The message's place in the variant, compared with the one that Enter sends.
        size_t message;
        int page_after;  // -1: the message is not handed on
    };
    // Each row starts from the state the one before it left, so the row that turns live off comes
    // last.
    const After after[] = {
        {"failed: Try again", [](State& st) { st.page = Page_Installing, st.failed = true; }, "Try again",
         Msg(Retry{}).index(), Page_Ready},
        {"key: Copy", [](State& st) { st.page = Page_Recovery_Key; }, "Copy", Msg(Copy_Key{}).index(), -1},
        {"key: saved", [](State& st) { st.page = Page_Recovery_Key; }, "I've saved it — continue",
         Msg(Ack_Key{}).index(), Page_Finished},
        {"finished: Restart", [](State& st) { st.page = Page_Finished; }, "Restart now", Msg(Reboot{}).index(), -1},
        {"dry run finished: Close", [](State& st) { st.page = Page_Finished, st.live = false; }, "Close",
         Msg(Quit{}).index(), -1},
    };
    for (const After& a : after) {
        State st = s;
        a.edit(st);
        s = st;
        kept.clear();
        f.msgs.clear();
        // Draws the new page first, because button_id searches the tree as it stands.
        f.frame(build);
        reach(button_id(a.button), a.what);
        // Not done through press, which would hand the message on and clear the list before it
        // could be counted.
        f.h.key(orvel::Key::Enter);
        f.frame(build);
        ASSERT_EQ(f.msgs.size(), 1u) << a.what;
        EXPECT_EQ(f.msgs[0].index(), a.message) << a.what;
        // Retry and Ack_Key go through update and lead to the next page; the others are put aside
        // in kept.
        deliver();
        if (a.page_after >= 0) {
            EXPECT_EQ(s.page, a.page_after) << a.what;
        }
    }
}

// The high-contrast palette's border is brighter than its accent: the steps still to come must
// still look dimmer than the current one, and the buttons whose fill is near black on black get
// an outline. The other themes keep their border-coloured dots and plain buttons.
TEST(Pages, HighContrastDotsAndOutlines) {
    // Draws the region page in all four themes. The limits for the dots hold in each of them,
    // while the outlines may appear in high contrast alone.
    for (tolvatheme::Variant v : {tolvatheme::Variant::Light, tolvatheme::Variant::Dim, tolvatheme::Variant::Dark,
                                  tolvatheme::Variant::High_Contrast}) {
        const bool hc = v == tolvatheme::Variant::High_Contrast;
        Frames f({.variant = v});
        const orvel::Theme& th = f.theme();
        State s = on_page(Page_Region);
        f.frame([&](Ctx& c) { return view(s, c); });
        const std::vector<const orvel::View_Rect*> dots = view_test::all_of<orvel::View_Rect>(f.built());
        ASSERT_EQ(dots.size(), 5u);
        // The region page is step 1, so the second dot is the current one. The ratio is measured
        // against the background the dots lie on.
        const float active = tolvatheme::contrast(dots[1]->color, th.background);
        // The four dots that are not the current step.
        for (size_t i : {0u, 2u, 3u, 4u}) {
            const float inactive = tolvatheme::contrast(dots[i]->color, th.background);
            // At most half the contrast of the current dot: with 8 for that one, the others may
            // have 4. The 0.01 allows for rounding.
            EXPECT_LE(inactive, active / 2 + 0.01f) << int(v) << ": dot " << i;
            // A ratio of 1 would be the background colour itself, so a little more than that is
            // asked for.
            EXPECT_GE(inactive, 1.1f) << int(v) << ": dot " << i << " must still be seen";
            if (!hc) {
                EXPECT_EQ(dots[i]->color, th.border) << int(v);
            }
        }
        // Back (secondary) and Next (accent) on the region page, Quit (quiet) on the welcome page.
        const std::string tree = sketch(f.built(), th);
        // Compares two truth values, so the outline must be there in high contrast and must be
        // missing in the other themes.
        EXPECT_EQ(tree.find("box border radius 6\nbutton secondary \"Back\"") != std::string::npos, hc) << tree;
        // The accent button gets no outline in any theme; its fill stands out by itself.
        EXPECT_EQ(tree.find("box border radius 6\nbutton accent"), std::string::npos) << tree;
        s.page = Page_Welcome;
        // This sketch uses a harness of its own, so the theme has to be named again.
        const std::string welcome = sketch_of(s, v);
        EXPECT_EQ(welcome.find("box border radius 6\nbutton quiet \"Quit\"") != std::string::npos, hc) << welcome;
    }
}

// Uses secrets with a common beginning that occurs nowhere else in the pages, then searches the
// whole text for it.
TEST(Pages, SecretsNeverReachTheTree) {
    State s = on_page(Page_Account);
    s.password = s.password2 = "hunter2-pw";
    s.separate_luks = true;
    // Different from the login password after the common part, so a failing tree shows which of
    // the two got out.
    s.luks_pw = s.luks_pw2 = "hunter2-disk";
    // The account page draws the fields themselves, the summary a line about the passphrase; these
    // are the places where a secret could slip into a text.
    for (int page : {Page_Account, Page_Ready}) {
        s.page = page;
        const std::string tree = sketch_of(s);
        EXPECT_EQ(tree.find("hunter2"), std::string::npos) << tree;
    }
}

TEST(Pages, PercentRoundsHalfUp) {
    // 0.016 is 1.6 and becomes 2. 0.125 can be held exactly by a float, so it really is 12.5 and
    // must become 13; rounding to the even neighbour would give 12. 0.996 already shows as 100.
    const std::pair<float, int> cases[] = {{0, 0},     {0.004f, 0},  {0.016f, 2},   {0.125f, 13},
                                           {0.5f, 50}, {0.994f, 99}, {0.996f, 100}, {1, 100}};
    for (auto [progress, percent] : cases) EXPECT_EQ(progress_percent(progress), percent) << progress;
}

// The note's text decides its colour: copied is a success, the other one a danger.
TEST(Pages, CopyStatusUnderTheKeyButtons) {
    const std::pair<std::string_view, const char*> cases[] = {{k_copied, "success"}, {k_copy_failed, "danger"}};
    for (auto [note, colour] : cases) {
        State s = on_page(Page_Recovery_Key);
        s.copy_note = note;
        const std::string tree = sketch_of(s);
        // Starts at the last button, so the note's place directly below the buttons is checked
        // along with its colour.
        const std::string tail = "button accent \"I've saved it — continue\"\ngap sm\ntext xs " + std::string(colour) +
                                 " \"" + std::string(note) + "\"\n";
        // Guards the subtraction below: the sizes are unsigned, so a tree shorter than the tail
        // would wrap round to a huge position.
        ASSERT_GE(tree.size(), tail.size());
        EXPECT_EQ(tree.substr(tree.size() - tail.size()), tail);
    }
}

// The recovery key breaks only after a group's "-", on as few lines as its box allows: whole on
// one line at the default scale, on two at font scale 2.
TEST(Pages, RecoveryKeyBreaksBetweenGroups) {
    // Eight groups of five and seven hyphens, 47 characters in all.
    const std::string key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";
    // On two lines the hyphen stays at the end of the first, which makes 24 and 23 characters. Put
    // together, the lines give the key unchanged.
    const std::pair<float, std::vector<std::string>> cases[] = {
        {1.0f, {key}},
        {2.0f, {"ABCDE-FGHIJ-KLMNO-PQRST-", "UVWXY-Z2345-67ABC-DEFGH"}},
    };
    for (const auto& [scale, want] : cases) {
        Frames f({.font_scale = scale});
        State s = on_page(Page_Recovery_Key);
        s.recovery_key = key;
        f.frame([&](Ctx& c) { return view(s, c); });
        std::vector<std::string> lines;
        // The key is the one text on this page in the large size, so the size picks out its lines
        // in order, whatever their number.
        for (const orvel::View_Text* t : view_test::all_of<orvel::View_Text>(f.built()))
            if (t->size == f.theme().font_size_lg) lines.emplace_back(t->str);
        EXPECT_EQ(lines, want) << "scale " << scale;
    }
}

// Formatted texts are never cut: a cut could also end inside a character.
TEST(Pages, LongValuesAreShownWhole) {
    // The accented letter takes two bytes, the 301st and 302nd of 602, so a cut after 301 bytes
    // would split it. The name is longer than its field accepts; it is set in the state directly
    // to get past that limit.
    State s = on_page(Page_Ready);
    s.full_name = std::string(300, 'a') + "\u00e9" + std::string(300, 'b');
    const std::string tree = sketch_of(s);
    // The quote on either side shows that nothing was left out at the ends.
    EXPECT_NE(tree.find("\"" + s.full_name + "  (ada)\""), std::string::npos);
}

// A locale or timezone without an entry in the table must stay visible as its code instead of
// leaving the select empty or showing another region's label.
TEST(Pages, ARegionMissingFromTheTableShowsRaw) {
    State s = on_page(Page_Region);
    s.locale = "eo.UTF-8";
    s.timezone = "Mars/Olympus";
    const std::string tree = sketch_of(s);
    // The closing quote and the line end are part of the search, so nothing may follow the code.
    EXPECT_NE(tree.find("select #sel-loc \"eo.UTF-8\"\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("select #sel-tz \"Mars/Olympus\"\n"), std::string::npos) << tree;
}

// Each account field takes in no more than the engine accepts: a long typed text is cut there.
TEST(Pages, AccountFieldsTakeWhatTheEngineAccepts) {
    struct Case {
        const char* id;
        // Written as numbers and not taken from the wizard's constants, so a limit that changes
        // there fails here.
        size_t max;
        std::string (*text_of)(const Msg&);
    };
    const Case cases[] = {
        {"in-full", 256, [](const Msg& m) { return std::get<Set_Fullname>(m).text; }},
        {"in-user", 32, [](const Msg& m) { return std::get<Set_Username>(m).text; }},
        {"in-pw", 511, [](const Msg& m) { return std::get<Set_Password>(m).text; }},
        {"in-pw2", 511, [](const Msg& m) { return std::get<Set_Password2>(m).text; }},
        {"in-host", 63, [](const Msg& m) { return std::get<Set_Hostname>(m).text; }},
        {"in-lpw", 511, [](const Msg& m) { return std::get<Set_LuksPw>(m).text; }},
        {"in-lpw2", 511, [](const Msg& m) { return std::get<Set_LuksPw2>(m).text; }},
    };
    // Emptied because text already in a field would use up part of its limit. Encryption and the
    // separate passphrase are both on, as the last two fields exist only then.
    State s = on_page(Page_Account, [](State& st) {
        st.full_name = st.username = st.password = st.password2 = st.hostname = "";
        st.encrypt = st.separate_luks = true;
    });
    Frames f;
    auto build = [&](Ctx& c) { return view(s, c); };
    f.frame(build);
    // Longer than the largest limit, 511, and all of one byte per letter, so counting bytes or
    // letters gives the same cut.
    const std::string typed(2000, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Sets the focus directly, since the way there is tested elsewhere. The frame after it
        // lets the field take the focus, and clearing drops anything sent on the way.
        f.h.s->focused_id = orvel::hash_id(c.id);
        f.frame(build);
        f.msgs.clear();
        f.h.in.text = typed;
        f.frame(build);
        // The messages are not passed to update, so the fields stay empty and one row's text can't
        // shorten the next one's.
        ASSERT_EQ(f.msgs.size(), 1u);
        // For the user name this is the first 32 of the 2000 letters: the text is shortened, not
        // refused.
        EXPECT_EQ(c.text_of(f.msgs[0]), typed.substr(0, c.max));
    }
}

// A select by keyboard alone: Tab to it, Enter opens the list, Tab walks its options, Enter
// chooses one and Escape leaves from any; both close the list with the focus back on the select.
TEST(Pages, KeyboardAloneChoosesFromASelect) {
    // Opens the list twice, once with Enter to choose and once with Space to leave by Escape.
    Frames f;
    State s = on_page(Page_Region);
    auto build = [&](Ctx& c) { return view(s, c); };
    f.frame(build);
    const orvel::Widget_ID sel = orvel::hash_id("sel-loc");
    // Reads the widget's state anew at each call, since every frame may change it.
    auto open = [&] { return f.h.state(sel).open; };
    auto press = [&](orvel::Key k) {
        f.h.key(k);
        f.frame(build);
    };
    // Stops as soon as the select has the focus; the limit ends the search if Tab never gets
    // there.
    for (int i = 0; i < 12 && f.h.s->focused_id != sel; ++i) press(orvel::Key::Tab);
    ASSERT_EQ(f.h.s->focused_id, sel);

    press(orvel::Key::Enter);
    ASSERT_TRUE(open());
    // One more frame with the list open, so that its options have been drawn before the next keys
    // arrive.
    f.frame(build);
    press(orvel::Key::Down);
    EXPECT_EQ(f.h.s->focused_id, sel) << "arrow keys stay out";
    // The first Tab goes to the first option, the second to the next one, which is index 1 in the
    // table.
    press(orvel::Key::Tab);
    press(orvel::Key::Tab);
    ASSERT_TRUE(open());
    // The options have automatic ids, so the name shows just that the focus has left the select.
    // Which option it is on comes out of the message below.
    EXPECT_EQ(view_test::id_name(f.h.s->focused_id), "auto") << "on the list's second option";
    f.msgs.clear();
    press(orvel::Key::Enter);
    ASSERT_EQ(f.msgs.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Pick_Locale>(f.msgs[0]));
    // The message carries the label, not the code; update turns it into the code the state keeps.
    EXPECT_EQ(std::get<Pick_Locale>(f.msgs[0]).text, k_locales[1].label);
    EXPECT_FALSE(open());
    // If the focus were lost with the closed list, a keyboard user would have to start again from
    // the top of the page.
    EXPECT_EQ(f.h.s->focused_id, sel);

    press(orvel::Key::Space);
    ASSERT_TRUE(open());
    f.frame(build);
    // Moves the focus from the select to an option, so that Escape is tried from inside the list.
    press(orvel::Key::Tab);
    f.msgs.clear();
    press(orvel::Key::Escape);
    // Leaving is no choice: the option that had the focus must not be sent.
    EXPECT_TRUE(f.msgs.empty());
    EXPECT_FALSE(open());
    EXPECT_EQ(f.h.s->focused_id, sel);
}

}  // namespace
}  // namespace wizard
