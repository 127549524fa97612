// The wizard's update as tables of (state, message) -> (state, command).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "fake_system.h"
#include "model.h"

namespace wizard {
namespace {

// A state whose every page may be left forwards.
State ready_state() {
    // State's own defaults matter here: encryption starts on and a separate disk passphrase off,
    // so the luks fields can stay empty and page 3 still lets Next through.
    State s;
    // The first disk must be accepted on page 2. The second, smaller and with its last field true,
    // is the one NextStaysWhenThePageIsNotDone expects to be refused.
    s.disks = {{"/dev/sda", "512 GB", "Samsung", 512'110'190'592, false},
               {"/dev/sdb", "16.0 GB", "USB", 16'013'942'784, true}};
    // selected is an index into disks; -1 stands for no choice.
    s.selected = 0;
    s.full_name = "Ada Lovelace";
    s.username = "ada";
    // Both copies must be equal or page 3 refuses Next. Six characters are enough to pass: short
    // passwords get a tip, not a refusal.
    s.password = s.password2 = "secret";
    s.hostname = "tolvane";
    return s;
}

// Takes the state by value, so the caller's copy keeps its page. The page is written directly and
// not reached through update, so tests that depend on the moment of arrival have to enter the page
// with a message instead.
State on_page(State s, int page) {
    s.page = page;
    return s;
}

// Walks pages 0 to 7 with Next and Back, each time from a fresh, fully filled-in state, so what is
// checked is the order of pages and not the conditions for leaving them. Page 4 keeps Next where
// it is because Start leaves it. Pages 5, 6 and 7 move for neither message, so a stray click can't
// leave a running install or skip the recovery key.
TEST(Navigation, NextAndBackOnEveryPage) {
    // page -> (after Next, after Back)
    const std::pair<int, int> want[8] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {4, 3}, {5, 5}, {6, 6}, {7, 7}};
    for (int page = 0; page < 8; ++page) {
        SCOPED_TRACE(page);
        // update returns a new state and a command and leaves its argument alone, so Next and Back
        // are both tried from the same page.
        auto [next, next_cmd] = update(on_page(ready_state(), page), Next{});
        EXPECT_EQ(next.page, want[page].first);
        EXPECT_EQ(next_cmd.kind, orvel::Command_Kind::None);
        auto [back, back_cmd] = update(on_page(ready_state(), page), Back{});
        EXPECT_EQ(back.page, want[page].second);
        EXPECT_EQ(back_cmd.kind, orvel::Command_Kind::None);
    }
    // Page 6 stays put on Next in the table above; acknowledging the key is what moves it to page
    // 7.
    EXPECT_EQ(update(on_page(ready_state(), 6), Ack_Key{}).first.page, 7);
}

// Next on an unfinished page must be swallowed, not moved on. Three of the states fail on the disk
// page and one on the account page.
TEST(Navigation, NextStaysWhenThePageIsNotDone) {
    State none = on_page(ready_state(), 2);
    none.selected = -1;
    State small = on_page(ready_state(), 2);
    // Index 1 is in range, so the refusal has to come from the disk itself.
    small.selected = 1;
    State past_end = on_page(ready_state(), 2);
    // With two disks the valid indexes are 0 and 1, so 2 is the first one past the end. It must be
    // refused, not used to read the list.
    past_end.selected = 2;
    State account = on_page(ready_state(), 3);
    // The first password is still "secret", so the two differ.
    account.password2 = "other";
    for (const State& s : {none, small, past_end, account}) EXPECT_EQ(update(s, Next{}).first.page, s.page);
}

// Starts from a state that passes and changes one thing per row, so a wrong answer points at one
// rule. Rows about the form of a password set both copies, since otherwise the mismatch alone
// would refuse and hide the rule under test. Lengths are tested on both sides of the limit: 32
// against 33 bytes for the user name, 63 against 64 for the host name.
TEST(CanNext, AccountPage) {
    using Edit = std::function<void(State&)>;
    const std::pair<const char*, std::pair<Edit, bool>> cases[] = {
        {"valid", {[](State&) {}, true}},
        {"no full name", {[](State& s) { s.full_name = ""; }, false}},
        {"full name with a colon", {[](State& s) { s.full_name = "Ada: root"; }, false}},
        {"full name with a line break", {[](State& s) { s.full_name = "Ada\nroot"; }, false}},
        {"non-ASCII full name", {[](State& s) { s.full_name = "Zoë Ångström"; }, true}},
        {"user name of 32 bytes", {[](State& s) { s.username = std::string(32, 'a'); }, true}},
        {"user name of 33 bytes", {[](State& s) { s.username = std::string(33, 'a'); }, false}},
        {"user name starting with a digit", {[](State& s) { s.username = "1ada"; }, false}},
        {"user name starting with _", {[](State& s) { s.username = "_ada-1"; }, true}},
        {"upper-case user name", {[](State& s) { s.username = "Ada"; }, false}},
        {"empty user name", {[](State& s) { s.username = ""; }, false}},
        {"host name with leading hyphen", {[](State& s) { s.hostname = "-box"; }, false}},
        {"host name with trailing hyphen", {[](State& s) { s.hostname = "box-"; }, false}},
        {"upper-case host name", {[](State& s) { s.hostname = "Box"; }, false}},
        {"host name of 63 bytes", {[](State& s) { s.hostname = std::string(63, 'h'); }, true}},
        {"host name of 64 bytes", {[](State& s) { s.hostname = std::string(64, 'h'); }, false}},
        {"host name with a dot", {[](State& s) { s.hostname = "box.lan"; }, false}},
        {"empty password", {[](State& s) { s.password = s.password2 = ""; }, false}},
        {"password of spaces", {[](State& s) { s.password = s.password2 = "   "; }, false}},
        {"password with a trailing space", {[](State& s) { s.password = s.password2 = "abc "; }, false}},
        {"password with a leading tab", {[](State& s) { s.password = s.password2 = "\tabc"; }, false}},
        {"password with inner spaces", {[](State& s) { s.password = s.password2 = "a b c"; }, true}},
        {"separate passphrase with a trailing newline",
         {[](State& s) {
              // The fields below count only with this switch on and encryption enabled, which is
              // the default.
              s.separate_luks = true;
              s.luks_pw = s.luks_pw2 = "disk\n";
          },
          false}},
        {"passwords differ", {[](State& s) { s.password2 = "secreT"; }, false}},
        {"LUKS fields ignored without a separate passphrase",
         {[](State& s) {
              // The two values differ, yet the page passes, because the separate passphrase was
              // not asked for.
              s.luks_pw = "a";
              s.luks_pw2 = "b";
          },
          true}},
        {"separate passphrase that differs",
         {[](State& s) {
              s.separate_luks = true;
              s.luks_pw = "a";
              s.luks_pw2 = "b";
          },
          false}},
        {"separate passphrase that is empty", {[](State& s) { s.separate_luks = true; }, false}},
        {"separate passphrase that matches",
         {[](State& s) {
              // Equal and not empty is what passes; the row before leaves both fields empty, which
              // are equal too but refused.
              s.separate_luks = true;
              s.luks_pw = s.luks_pw2 = "disk";
          },
          true}},
        {"separate passphrase without encryption",
         {[](State& s) {
              // Encryption off outranks the separate passphrase: both luks fields are empty here
              // and the page still passes.
              s.encrypt = false;
              s.separate_luks = true;
          },
          true}},
    };
    for (const auto& [what, c] : cases) {
        // A new state for each row, so no edit leaks into the next one.
        State s = on_page(ready_state(), 3);
        c.first(s);
        EXPECT_EQ(can_next(s), c.second) << what;
    }
}

// A true answer from can_next does not mean that Next moves: page 4 gives true here, while Next
// leaves it at 4. The answer covers what the user has filled in, not whether a following page may
// be reached that way.
TEST(CanNext, OtherPagesAlwaysTrue) {
    State s;  // nothing filled in
    for (int page : {0, 1, 4, 5, 6, 7}) EXPECT_TRUE(can_next(on_page(s, page))) << page;
    // A default State has no disk selected and no account data, so the two pages that ask for
    // input refuse it.
    EXPECT_FALSE(can_next(on_page(s, 2)));
    EXPECT_FALSE(can_next(on_page(s, 3)));
}

// The rows fix the rule: take the text before the first space, lower-case A to Z, keep letters and
// digits, and drop every other byte. "Mary-Kate Ketterby" gives "Mary-Kate" and then "marykate";
// "Zoë Ann" loses the two bytes of ë and gives "zo". A name that starts with a space or has no
// ASCII letters in its first word gives an empty user name, which CanNext shows to be refused
// until the user types one.
TEST(Account, DeriveUser) {
    const std::pair<const char*, const char*> cases[] = {
        {"Mary-Kate Ketterby", "marykate"},
        {"Zoë Ann", "zo"},
        {" Leading space", ""},
        {"ADA", "ada"},
        {"R2-D2 droid", "r2d2"},
        {"李小龍 Bruce", ""},
        {"", ""},
        {"o'neil", "oneil"},
    };
    for (const auto& [full, user] : cases) EXPECT_EQ(derive_user(full), user) << full;
}

// username_follows links the two fields. While it is set, each change of the full name rewrites
// the user name; the first edit of the user name clears it, so later changes of the full name
// can't overwrite what the user typed.
TEST(Account, UserNameFollowsTheFullNameUntilEdited) {
    State s;
    s = update(s, Set_Fullname{"Grace Hopper"}).first;
    EXPECT_EQ(s.username, "grace");
    // The first word is still "Grace", so the derived name does not change.
    s = update(s, Set_Fullname{"Grace B. Hopper"}).first;
    EXPECT_EQ(s.username, "grace");
    s = update(s, Set_Username{"gbh"}).first;
    EXPECT_FALSE(s.username_follows);
    // With the link still in place this would give "admiral".
    s = update(s, Set_Fullname{"Admiral Hopper"}).first;
    EXPECT_EQ(s.full_name, "Admiral Hopper");
    EXPECT_EQ(s.username, "gbh");
}

// Sends one message at a time to update and checks the field it should change. Pick_Locale,
// Pick_Keymap and Pick_Timezone carry the label shown to the user, and update stores the code that
// goes with it. A text that matches no label exactly is stored as it came: "Klingon" stays, and
// "Swiss " with its trailing space does not become "ch".
TEST(Update, FieldsAndToggles) {
    using Check = std::function<bool(const State&)>;
    const std::pair<Msg, Check> cases[] = {
        {Set_Password{"p1"}, [](const State& s) { return s.password == "p1"; }},
        {Set_Password2{"p2"}, [](const State& s) { return s.password2 == "p2"; }},
        {Set_Hostname{"box"}, [](const State& s) { return s.hostname == "box"; }},
        {Set_LuksPw{"l1"}, [](const State& s) { return s.luks_pw == "l1"; }},
        {Set_LuksPw2{"l2"}, [](const State& s) { return s.luks_pw2 == "l2"; }},
        {Pick_Disk{1}, [](const State& s) { return s.selected == 1; }},
        {Pick_Disk{99}, [](const State& s) { return s.selected == 99; }},  // Next checks the range
        {Toggle_Encrypt{}, [](const State& s) { return !s.encrypt; }},
        {Toggle_SepLuks{}, [](const State& s) { return s.separate_luks; }},
        {Toggle_Btrfs{}, [](const State& s) { return s.btrfs; }},
        {Toggle_Log{}, [](const State& s) { return s.show_log; }},
        {Pick_Locale{"German (Switzerland)"}, [](const State& s) { return s.locale == "de_CH.UTF-8"; }},
        {Pick_Locale{"Klingon"}, [](const State& s) { return s.locale == "Klingon"; }},
        {Pick_Keymap{"Swiss"}, [](const State& s) { return s.keymap == "ch"; }},
        {Pick_Keymap{"Swiss "}, [](const State& s) { return s.keymap == "Swiss "; }},
        {Pick_Timezone{"London (GMT/BST)"}, [](const State& s) { return s.timezone == "Europe/London"; }},
        {Pick_Timezone{"São Paulo"}, [](const State& s) { return s.timezone == "America/Sao_Paulo"; }},
        {Pick_Timezone{"Buenos Aires"}, [](const State& s) { return s.timezone == "America/Argentina/Buenos_Aires"; }},
        {Pick_Timezone{"UTC"}, [](const State& s) { return s.timezone == "Etc/UTC"; }},
        {Retry{}, [](const State& s) { return s.page == 4 && !s.running && !s.failed; }},
        {std::monostate{}, [](const State& s) { return s.page == 5; }},
    };
    for (const auto& [msg, check] : cases) {
        // Page 5 with running and failed both true differs from what Retry must produce in all
        // three fields, so the Retry row can't pass by doing nothing. The empty message, in turn,
        // must leave page 5 as it is.
        State s;
        s.page = 5;
        s.running = true;
        s.failed = true;
        auto [after, cmd] = update(s, msg);
        // The index is the position of the message type in the Msg variant, which tells failing
        // rows apart by type; two rows with the same type print the same number.
        EXPECT_TRUE(check(after)) << "message " << msg.index();
        EXPECT_EQ(cmd.kind, orvel::Command_Kind::None);
    }
    // A second toggle restores.
    State s;
    // Encryption is on by default, so one toggle turns it off and the second must bring it back.
    EXPECT_TRUE(update(update(s, Toggle_Encrypt{}).first, Toggle_Encrypt{}).first.encrypt);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns a table into pairs of std::string, so that comparing two lists compares text and not the
// pointers behind it, and a failure prints readable entries.
Pairs pairs_of(const std::vector<Choice>& table) {
    Pairs out;
    for (const auto& c : table) out.emplace_back(c.code, c.label);
    return out;
}

// The whole tables, entry by entry and in order: a swapped pair or a misspelt code must show.
TEST(Update, ChoiceTables) {
    // Order is part of the comparison, so an entry moved within k_keymaps fails as surely as a
    // wrong one.
    const Pairs keymaps = {{"gb", "English (UK)"}, {"us", "English (US)"}, {"de", "German"},     {"fr", "French"},
                           {"es", "Spanish"},      {"it", "Italian"},      {"pt", "Portuguese"}, {"nl", "Dutch"},
                           {"se", "Swedish"},      {"dk", "Danish"},       {"no", "Norwegian"},  {"fi", "Finnish"},
                           {"pl", "Polish"},       {"ch", "Swiss"},        {"cz", "Czech"},      {"ru", "Russian"}};
    EXPECT_EQ(pairs_of(k_keymaps), keymaps);
    // A language can appear twice with different countries, so the label has to name the country
    // for the way back from label to code to be unambiguous.
    const Pairs locales = {{"en_GB.UTF-8", "English (United Kingdom)"}, {"en_US.UTF-8", "English (United States)"},
                           {"de_DE.UTF-8", "German (Germany)"},         {"de_CH.UTF-8", "German (Switzerland)"},
                           {"fr_FR.UTF-8", "French (France)"},          {"es_ES.UTF-8", "Spanish (Spain)"},
                           {"it_IT.UTF-8", "Italian (Italy)"},          {"pt_PT.UTF-8", "Portuguese (Portugal)"},
                           {"pt_BR.UTF-8", "Portuguese (Brazil)"},      {"nl_NL.UTF-8", "Dutch (Netherlands)"},
                           {"sv_SE.UTF-8", "Swedish (Sweden)"},         {"da_DK.UTF-8", "Danish (Denmark)"},
                           {"nb_NO.UTF-8", "Norwegian (Norway)"},       {"fi_FI.UTF-8", "Finnish (Finland)"},
                           {"pl_PL.UTF-8", "Polish (Poland)"},          {"cs_CZ.UTF-8", "Czech (Czechia)"},
                           {"ru_RU.UTF-8", "Russian (Russia)"}};
    EXPECT_EQ(pairs_of(k_locales), locales);
    // A time zone's label is the last part of its name, underscores as spaces, but for three.
    const char* const zones[] = {"Europe/London",
                                 "Europe/Dublin",
                                 "Europe/Lisbon",
                                 "Europe/Paris",
                                 "Europe/Brussels",
                                 "Europe/Amsterdam",
                                 "Europe/Berlin",
                                 "Europe/Zurich",
                                 "Europe/Vienna",
                                 "Europe/Madrid",
                                 "Europe/Rome",
                                 "Europe/Copenhagen",
                                 "Europe/Oslo",
                                 "Europe/Stockholm",
                                 "Europe/Helsinki",
                                 "Europe/Prague",
                                 "Europe/Warsaw",
                                 "Europe/Budapest",
                                 "Europe/Bucharest",
                                 "Europe/Athens",
                                 "Europe/Kyiv",
                                 "Europe/Istanbul",
                                 "Europe/Moscow",
                                 "America/New_York",
                                 "America/Toronto",
                                 "America/Chicago",
                                 "America/Denver",
                                 "America/Los_Angeles",
                                 "America/Vancouver",
                                 "America/Anchorage",
                                 "Pacific/Honolulu",
                                 "America/Mexico_City",
                                 "America/Bogota",
                                 "America/Lima",
                                 "America/Santiago",
                                 "America/Sao_Paulo",
                                 "America/Argentina/Buenos_Aires",
                                 "Africa/Cairo",
                                 "Africa/Lagos",
                                 "Africa/Nairobi",
                                 "Africa/Johannesburg",
                                 "Asia/Jerusalem",
                                 "Asia/Riyadh",
                                 "Asia/Dubai",
                                 "Asia/Karachi",
                                 "Asia/Kolkata",
                                 "Asia/Dhaka",
                                 "Asia/Bangkok",
                                 "Asia/Jakarta",
                                 "Asia/Singapore",
                                 "Asia/Hong_Kong",
                                 "Asia/Shanghai",
                                 "Asia/Taipei",
                                 "Asia/Manila",
                                 "Asia/Seoul",
                                 "Asia/Tokyo",
                                 "Australia/Perth",
                                 "Australia/Brisbane",
                                 "Australia/Sydney",
                                 "Pacific/Auckland",
                                 "Etc/UTC"};
    // Keyed by the full zone name, not by the label. These labels have accents or an addition that
    // the zone name can't supply.
    const std::map<std::string, std::string> exceptions = {
        {"Europe/London", "London (GMT/BST)"}, {"America/Bogota", "Bogotá"}, {"America/Sao_Paulo", "São Paulo"}};
    Pairs timezones;
    for (std::string code : zones) {
        // Cuts after the last slash, not the first: "America/Argentina/Buenos_Aires" gives
        // "Buenos_Aires", and the next line makes it "Buenos Aires".
        std::string label = code.substr(code.rfind('/') + 1);
        std::replace(label.begin(), label.end(), '_', ' ');
        auto e = exceptions.find(code);
        timezones.emplace_back(code, e == exceptions.end() ? label : e->second);
    }
    // A second check on the list above: adding or removing a zone means changing the list, this
    // count and k_timezones together.
    ASSERT_EQ(timezones.size(), 61u);
    EXPECT_EQ(pairs_of(k_timezones), timezones);
    // Every code must be one the engine accepts.
    for (const auto* table : {&k_keymaps, &k_locales, &k_timezones})
        for (const auto& c : *table)
            for (const char* p = c.code; *p; ++p)
                EXPECT_NE(std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+/@:").find(*p),
                          std::string::npos)
                    << c.code;
}

// The text to copy must reach wl-copy through its input, while the command line stays constant. On
// a command line it could be seen in the process list, the quoted $(reboot) at the end of the log
// could be run by the shell, and 300,000 bytes would exceed what Linux allows for a single
// argument.
TEST(Update, ClipboardGetsSecretsOnStandardInputOnly) {
    Fake_System fake;
    // While this object lives, what update asks of the system is recorded in fake.calls. It is
    // declared after fake and so is destroyed before it.
    Use_System use(fake);
    State s;
    s.recovery_key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";
    s.log_text = std::string(300000, 'x') + "'$(reboot)'";
    update(s, Copy_Key{});
    update(s, Copy_Log{});
    // Stops the test here if a call is missing, since the next lines index into the list. Two
    // entries also mean that neither copy went on to the fallback.
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0], "input: wl-copy 2>/dev/null <- " + s.recovery_key);
    EXPECT_EQ(fake.calls[1], "input: wl-copy 2>/dev/null <- " + s.log_text);
}

// wl-copy is tried first; a status other than 0 leads to the framework's clipboard. The note
// reports the final outcome, so a failed first try that the fallback makes good still says
// "Copied."
TEST(Update, CopyFallsBackToTheFrameworkClipboardAndSaysHowItWent) {
    const std::string key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";
    // The two records a copy can leave in fake.calls, in the form Fake_System writes them.
    const std::string wl = "input: wl-copy 2>/dev/null <- " + key, fw = "clipboard: " + key;
    struct Case {
        int wl_copy;
        bool clipboard;
        std::vector<std::string> calls;
        std::string_view note;
    };
    // In the first row the framework's clipboard is set to fail and the copy still succeeds, which
    // shows that it is not consulted after a status of 0.
    const Case cases[] = {
        {0, false, {wl}, "Copied."},
        {1, true, {wl, fw}, "Copied."},    // no Wayland session: X11 through the framework
        {127, true, {wl, fw}, "Copied."},  // no wl-copy at all
        {1, false, {wl, fw}, "Couldn't copy — write the key down."},
    };
    for (const Case& c : cases) {
        // A new fake per row, as the whole list of calls is compared and must not hold those of
        // earlier rows.
        Fake_System fake;
        Use_System use(fake);
        fake.input_status = c.wl_copy;
        fake.clipboard_ok = c.clipboard;
        State s;
        s.page = Page_Recovery_Key;
        s.recovery_key = key;
        State after = update(s, Copy_Key{}).first;
        EXPECT_EQ(after.copy_note, c.note);
        EXPECT_EQ(fake.calls, c.calls);
    }
    // The log takes the same way, without a note.
    Fake_System fake;
    Use_System use(fake);
    // Any non-zero status would do; it forces the fallback so that both calls can be checked for
    // the log.
    fake.input_status = 1;
    State s;
    s.log_text = "log";
    EXPECT_EQ(update(s, Copy_Log{}).first.copy_note, "");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"input: wl-copy 2>/dev/null <- log", "clipboard: log"}));
}

// The guard is counted from the moment update brings up the summary and lasts 600,000,000 ns, or
// 0.6 s. Its end is inclusive: 599,999,999 ns after arrival Start is ignored, at 600,000,000 it
// goes through.
TEST(Navigation, StartRightAfterTheSummaryAppearsDoesNothing) {
    // The install button stands where "Next" stood: the second click of a double click on
    // "Next" reaches it within the guard.
    struct Case {
        const char* what;
        int64_t after_ns;
        bool starts;
    };
    const Case cases[] = {
        {"second click of a double click", 250'000'000, false},
        {"just inside the guard", 599'999'999, false},
        {"at the guard", 600'000'000, true},
        {"a deliberate click", 2'000'000'000, true},
    };
    for (const Case& c : cases) {
        Fake_System fake;
        Use_System use(fake);
        // The runtime directory and the disk answer are there for the rows in which Start goes
        // ahead, so that the time is the one thing that differs between rows.
        fake.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";
        fake.answer_disks({{"/dev/sda", "512110190592", "Samsung"}});
        // The summary has to be entered with Next: setting the page by hand would not mark the
        // time from which the guard counts.
        State s = update(on_page(ready_state(), Page_Account), Next{}).first;
        ASSERT_EQ(s.page, Page_Ready);
        fake.now += c.after_ns;
        auto [after, cmd] = update(s, Start{});
        EXPECT_EQ(after.page == Page_Installing, c.starts) << c.what;
        // An accepted Start hands back a Delay command together with the new page; an ignored one
        // must ask for nothing.
        EXPECT_EQ(cmd.kind, c.starts ? orvel::Command_Kind::Delay : orvel::Command_Kind::None) << c.what;
        if (!c.starts) {
            // An ignored Start must not even probe the system.
            EXPECT_TRUE(fake.calls.empty()) << c.what;
        }
    }
    // Coming back to the summary, from the account page or from a failed run, starts the guard again.
    Fake_System fake;
    Use_System use(fake);
    fake.answer_disks({{"/dev/sda", "512110190592", "Samsung"}});
    State s = update(on_page(ready_state(), Page_Account), Next{}).first;
    // Five seconds would satisfy the first guard, so the refusal after Back and Next can only come
    // from a guard that has begun anew.
    fake.now += 5'000'000'000;
    s = update(update(s, Back{}).first, Next{}).first;
    EXPECT_EQ(update(s, Start{}).first.page, Page_Ready);
    // Puts together a failed run by hand, as only Retry's way back to the summary matters here.
    s.page = Page_Installing;
    s.failed = true;
    // The clock moves before Retry, not after it, so Start comes at the very moment the summary
    // returns and must be ignored.
    fake.now += 5'000'000'000;
    s = update(s, Retry{}).first;
    EXPECT_EQ(update(s, Start{}).first.page, Page_Ready);
    EXPECT_TRUE(fake.calls.empty());
    fake.envs["XDG_RUNTIME_DIR"] = "/run/user/1000";

    // A Start that reaches update off the summary page, or while a run is going (two clicks handled
    // in one batch), is no new request: nothing runs and no stale refusal is left for the summary.
    fake.now += 5'000'000'000;
    // Five seconds after Retry the guard is over and this Start is accepted; its state is the
    // basis for the repeated clicks below.
    State installing = update(s, Start{}).first;
    ASSERT_EQ(installing.page, Page_Installing);
    // Drops the calls of the accepted Start, so the final check for an empty list covers the
    // ignored ones alone.
    fake.calls.clear();
    const State again = update(installing, Start{}).first;
    EXPECT_EQ(again.page, Page_Installing);
    EXPECT_EQ(again.start_error, "");
    // Combines the summary page with a run in progress, to show that the page by itself is not
    // enough for Start to be accepted.
    State running_on_summary = installing;
    running_on_summary.page = Page_Ready;
    EXPECT_EQ(update(running_on_summary, Start{}).second.kind, orvel::Command_Kind::None);
    EXPECT_EQ(update(on_page(ready_state(), Page_Account), Start{}).first.page, Page_Account);
    EXPECT_TRUE(fake.calls.empty());
}

// Ties can_next to account_notes: whatever makes the account page refuse must also give the user a
// reason. A rule added to one of them needs its counterpart in the other, and a row here.
TEST(Account, EveryRefusalHasANote) {
    using Edit = std::function<void(State&)>;
    // What makes page 3 refuse Next, and the note that says why (by field).
    struct Case {
        const char* what;
        Edit edit;
        // A pointer to a member, so that each row can name the note it expects and one loop can
        // read it from any Account_Notes.
        std::string_view Account_Notes::*field;
        std::string_view note;
    };
    // Only the named note is compared. Clearing just the password, for instance, also leaves it
    // different from its confirmation, and the row makes no claim about that second note.
    const Case cases[] = {
        {"empty full name", [](State& s) { s.full_name.clear(); }, &Account_Notes::full_name, "Required."},
        {"empty user name", [](State& s) { s.username.clear(); }, &Account_Notes::username, "Required."},
        {"empty password", [](State& s) { s.password.clear(); }, &Account_Notes::password, "Required."},
        {"empty host name", [](State& s) { s.hostname.clear(); }, &Account_Notes::hostname, "Required."},
        {"empty disk passphrase",
         [](State& s) {
             // Encryption is on by default, so this switch is enough to make the disk passphrase
             // required.
             s.separate_luks = true;
             s.luks_pw = s.luks_pw2 = "";
         },
         &Account_Notes::luks, "Required."},
        {"colon in the full name", [](State& s) { s.full_name = "Ada: root"; }, &Account_Notes::full_name,
         "The full name can't contain ':' or control characters."},
        {"tab in the full name", [](State& s) { s.full_name = "Ada\tL"; }, &Account_Notes::full_name,
         "The full name can't contain ':' or control characters."},
        // What the engine's preflight would refuse after the dry run: the page says so first.
        {"bidi override in the full name", [](State& s) { s.full_name = "Ada \u202Eevol"; }, &Account_Notes::full_name,
         "The full name can't contain ':' or control characters."},
        {"C1 control in the full name", [](State& s) { s.full_name = "Ada\u0085L"; }, &Account_Notes::full_name,
         "The full name can't contain ':' or control characters."},
        {"broken UTF-8 in the full name", [](State& s) { s.full_name = "Ada \xC3"; }, &Account_Notes::full_name,
         "The full name can't contain ':' or control characters."},
        {"user name of 32 bytes and a digit first", [](State& s) { s.username = "1" + std::string(31, 'a'); },
         &Account_Notes::username, "Use lowercase letters, digits, - or _ (must start with a letter)."},
        {"capital in the user name", [](State& s) { s.username = "Ada"; }, &Account_Notes::username,
         "Use lowercase letters, digits, - or _ (must start with a letter)."},
        {"user name of 33 bytes", [](State& s) { s.username = std::string(33, 'a'); }, &Account_Notes::username,
         "Use lowercase letters, digits, - or _ (must start with a letter)."},
        {"password ending in a space", [](State& s) { s.password = s.password2 = "secret "; }, &Account_Notes::password,
         "Passwords can't begin or end with a space."},
        {"password of spaces", [](State& s) { s.password = s.password2 = "   "; }, &Account_Notes::password,
         "Passwords can't begin or end with a space."},
        {"passwords differ", [](State& s) { s.password2 = "secreT"; }, &Account_Notes::password_match,
         "Passwords don't match"},
        {"empty confirmation", [](State& s) { s.password2 = ""; }, &Account_Notes::password_match,
         "Passwords don't match"},
        {"host name with a leading hyphen", [](State& s) { s.hostname = "-box"; }, &Account_Notes::hostname,
         "Use lowercase letters, digits or hyphens (no spaces)."},
        {"disk passphrase beginning with a tab",
         [](State& s) {
             // Both copies are the same, so the tab is the one ground for refusal. The note speaks
             // of a space but serves for other white space as well.
             s.separate_luks = true;
             s.luks_pw = s.luks_pw2 = "\tdisk";
         },
         &Account_Notes::luks, "Passwords can't begin or end with a space."},
        {"disk passphrases differ",
         [](State& s) {
             s.separate_luks = true;
             s.luks_pw = "disk";
             s.luks_pw2 = "disc";
         },
         &Account_Notes::luks_match, "Disk passphrases don't match"},
    };
    for (const Case& c : cases) {
        State s = on_page(ready_state(), Page_Account);
        c.edit(s);
        EXPECT_FALSE(can_next(s)) << c.what;
        EXPECT_EQ(account_notes(s).*c.field, c.note) << c.what;
    }
}

// The other half of EveryRefusalHasANote: acceptable fields stay without a note, and a note may
// also be mere advice.
TEST(Account, NotesForAcceptableFields) {
    State s = on_page(ready_state(), Page_Account);
    // Thirteen characters; the "secret" of ready_state has six and would bring up the tip about
    // length.
    s.password = s.password2 = "longer secret";
    Account_Notes none = account_notes(s);
    for (auto f :
         {&Account_Notes::full_name, &Account_Notes::username, &Account_Notes::password, &Account_Notes::password_match,
          &Account_Notes::hostname, &Account_Notes::luks, &Account_Notes::luks_match})
        EXPECT_EQ(none.*f, "");
    // Short but equal passwords get the tip, which does not refuse.
    s.password = s.password2 = "abc";
    // The tip shares the password_match field with the mismatch message, so password_tip is what
    // tells advice from refusal.
    Account_Notes tip = account_notes(s);
    EXPECT_EQ(tip.password_match, "Tip: 8+ characters makes a stronger password.");
    EXPECT_TRUE(tip.password_tip);
    EXPECT_TRUE(can_next(s));
    // An empty required field says so: its grey placeholder would read as a value. Two empty
    // passwords are equal, so there is no mismatch to report.
    s.full_name = s.username = s.password = s.password2 = s.hostname = "";
    Account_Notes empty = account_notes(s);
    for (auto f :
         {&Account_Notes::full_name, &Account_Notes::username, &Account_Notes::password, &Account_Notes::hostname})
        EXPECT_EQ(empty.*f, "Required.");
    EXPECT_EQ(empty.password_match, "");
    EXPECT_FALSE(can_next(s));
    // The disk passphrase is only looked at when it is asked for.
    s = on_page(ready_state(), Page_Account);
    // Wrong in two ways, a leading space and a mismatch, so a note would appear if the fields were
    // looked at.
    s.luks_pw = " a";
    s.luks_pw2 = "b";
    EXPECT_EQ(account_notes(s).luks_match, "");
    s.separate_luks = true;
    // Without encryption there is nothing to unlock, so the switch for a separate passphrase has
    // no effect.
    s.encrypt = false;
    EXPECT_EQ(account_notes(s).luks, "");
}

// The way back from a stored code to its label. As with the Pick messages, a value that isn't in
// the table passes through unchanged, so there is always something to show, if only an empty text
// for an empty code.
TEST(Choices, LabelOfACode) {
    EXPECT_EQ(choice_label(k_locales, "de_CH.UTF-8"), "German (Switzerland)");
    EXPECT_EQ(choice_label(k_timezones, "America/Sao_Paulo"), "São Paulo");
    EXPECT_EQ(choice_label(k_keymaps, "us,de"), "us,de");  // not in the table: the code itself
    EXPECT_EQ(choice_label(k_keymaps, ""), "");
}

// The fake's exit throws Exit_Called instead of ending the process, which lets the test see the
// status. FAIL is reached only if update returns, that is, if no exit was asked for.
TEST(Update, QuitAndReboot) {
    Fake_System fake;
    Use_System use(fake);
    try {
        update(State{}, Quit{});
        FAIL() << "Quit returned";
    } catch (const Exit_Called& e) {
        EXPECT_EQ(e.status, 0);
    }
    // Quitting ends the program without running any command.
    EXPECT_TRUE(fake.calls.empty());
    State finished = on_page(State{}, Page_Finished);
    // Both conditions for a restart are set by hand here: the finished page and a live session.
    finished.live = true;
    try {
        update(finished, Reboot{});
        FAIL() << "Reboot returned";
    } catch (const Exit_Called& e) {
        EXPECT_EQ(e.status, 0);
    }
    ASSERT_EQ(fake.calls.size(), 1u);
    // The final & puts the whole group in the background, so the wizard can exit with 0 while the
    // restart follows a second later. Each further command is tried only if the one before it
    // failed.
    EXPECT_EQ(fake.calls[0],
              "run: (sleep 1; systemctl reboot || sudo systemctl reboot || sudo reboot) >/dev/null 2>&1 &");
}

// Three things must hold before Reboot acts: the finished page, a live session and at least 0.6 s
// since that page came up. Each refused row breaks exactly one of them.
TEST(Update, RestartOnlyFromTheFinishedPageOfALiveSessionAndNotByADoubleClick) {
    // "Restart now" appears close to where "I've saved it — continue" stood.
    struct Case {
        const char* what;
        bool live;
        int from_page;
        // The message that brings the state to the page under test, sent through update so that
        // the time of arrival is recorded.
        Msg into_page;
        int64_t after_ns;
        bool reboots;
    };
    // The last two rows wait two seconds, well beyond the guard, so that time can't be the ground
    // for refusing. In the last, Back leads from the summary to the account page.
    const Case cases[] = {
        {"second click of a double click", true, Page_Recovery_Key, Ack_Key{}, 250'000'000, false},
        {"just inside the guard", true, Page_Recovery_Key, Ack_Key{}, 599'999'999, false},
        {"a deliberate click", true, Page_Recovery_Key, Ack_Key{}, 600'000'000, true},
        {"a dry run's end offers no restart", false, Page_Recovery_Key, Ack_Key{}, 2'000'000'000, false},
        {"not on the finished page", true, Page_Ready, Back{}, 2'000'000'000, false},
    };
    for (const Case& c : cases) {
        Fake_System fake;
        Use_System use(fake);
        State s = on_page(ready_state(), c.from_page);
        s.live = c.live;
        s = update(s, c.into_page).first;
        fake.now += c.after_ns;
        // Set in the handler, as an accepted Reboot leaves update by the exception and an ignored
        // one returns normally.
        bool exited = false;
        try {
            update(s, Reboot{});
        } catch (const Exit_Called& e) {
            exited = true;
            EXPECT_EQ(e.status, 0) << c.what;
        }
        EXPECT_EQ(exited, c.reboots) << c.what;
        // An ignored restart must leave no command behind, and an accepted one exactly one.
        EXPECT_EQ(fake.calls.size(), c.reboots ? 1u : 0u) << c.what;
    }
}

// Rescan replaces the list of disks, so an index into the old one may point at another disk or
// past the end. It is therefore reset to -1, and the user has to choose again before Next works.
TEST(Update, RescanProbesAgainAndDeselects) {
    Fake_System fake;
    Use_System use(fake);
    // The live medium is mounted from the partition /dev/sdb1, so its whole disk /dev/sdb must be
    // left out of the choice.
    fake.answers["findmnt -no SOURCE /run/live/medium 2>/dev/null"] = "/dev/sdb1";
    // Answers are looked up by the command text, so a change to the lsblk or findmnt call in the
    // model has to be made here too.
    fake.answers["lsblk -dPpbo NAME,SIZE,TYPE,MODEL 2>/dev/null"] =
        "NAME=\"/dev/sda\" SIZE=\"512110190592\" TYPE=\"disk\" MODEL=\"Samsung SSD\"\n"
        "NAME=\"/dev/sdb\" SIZE=\"16013942784\" TYPE=\"disk\" MODEL=\"USB\"";
    State s = ready_state();
    // Points at the USB disk, which the new list no longer contains.
    s.selected = 1;
    s = update(s, Rescan{}).first;
    EXPECT_EQ(s.selected, -1);
    // Of the two disks reported one is left. The check must stop the test if the list is empty,
    // because the next line reads its first entry.
    ASSERT_EQ(s.disks.size(), 1u);
    EXPECT_EQ(s.disks[0].name, "/dev/sda");
}

}  // namespace
}  // namespace wizard
