// Pure pieces of the engine: option parsing, naming, quoting and the recovery key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"

using engine::Parse_Action;
using engine::parse_args;

namespace {

using Args = std::vector<std::string>;

// An empty argument list is valid input and gives a run, not an error. The defaults lean towards
// the harmless side: encryption is on, while apply and allow_non_live stay off until they are
// asked for.
TEST(ParseArgs, DefaultsWithNoArguments) {
    auto r = parse_args({});
    // ASSERT ends the test here on a mismatch, because the option fields are only worth checking
    // once parsing has ended in Run.
    ASSERT_EQ(r.action, Parse_Action::Run);
    const auto& o = r.options;
    EXPECT_EQ(o.disk, "");
    EXPECT_TRUE(o.encrypt);
    EXPECT_FALSE(o.btrfs);
    EXPECT_FALSE(o.apply);
    EXPECT_FALSE(o.allow_non_live);
    EXPECT_EQ(o.user, "tolvane");
    EXPECT_EQ(o.fullname, "");
    EXPECT_EQ(o.hostname, "tolvane");
    EXPECT_EQ(o.locale, "en_GB.UTF-8");
    EXPECT_EQ(o.keymap, "gb");
    EXPECT_EQ(o.timezone, "Europe/London");
    EXPECT_EQ(o.squashfs, "/run/live/medium/live/filesystem.squashfs");
    // luks_file() falls back to the password file, so an empty result shows that neither of the
    // two paths has a default.
    EXPECT_EQ(o.luks_file(), "");
}

TEST(ParseArgs, EveryOptionReachesItsField) {
    // Each value differs from its default and from the other values, so an option that is dropped
    // or stored in the wrong field fails a check below. The full name carries an apostrophe, a
    // comma, spaces and non-ASCII text, which the check on the other value options would refuse.
    auto r = parse_args({"--disk",
                         "/dev/nvme0n1",
                         "--no-encrypt",
                         "--btrfs",
                         "--user",
                         "ada",
                         "--fullname",
                         "Ada O'Brien, Ph.D. — «Ünïcode»",
                         "--hostname",
                         "box-1",
                         "--locale",
                         "de_DE.UTF-8",
                         "--keymap",
                         "de",
                         "--timezone",
                         "America/Argentina/Buenos_Aires",
                         "--squashfs",
                         "/media/x.squashfs",
                         "--password-file",
                         "/run/user/1000/tn_pw",
                         "--luks-passphrase-file",
                         "/run/user/1000/tn_luks",
                         "--recovery-key-out",
                         "/run/user/1000/tn_reckey",
                         "--apply",
                         "--allow-non-live"});
    // The parser's message is added to the failure output, since the action alone would not tell
    // which option was refused.
    ASSERT_EQ(r.action, Parse_Action::Run) << r.error;
    const auto& o = r.options;
    EXPECT_EQ(o.disk, "/dev/nvme0n1");
    EXPECT_FALSE(o.encrypt);
    EXPECT_TRUE(o.btrfs);
    EXPECT_EQ(o.user, "ada");
    EXPECT_EQ(o.fullname, "Ada O'Brien, Ph.D. — «Ünïcode»");
    EXPECT_EQ(o.hostname, "box-1");
    EXPECT_EQ(o.locale, "de_DE.UTF-8");
    EXPECT_EQ(o.keymap, "de");
    EXPECT_EQ(o.timezone, "America/Argentina/Buenos_Aires");
    EXPECT_EQ(o.squashfs, "/media/x.squashfs");
    EXPECT_EQ(o.password_file, "/run/user/1000/tn_pw");
    EXPECT_EQ(o.luks_passphrase_file, "/run/user/1000/tn_luks");
    EXPECT_EQ(o.recovery_key_out, "/run/user/1000/tn_reckey");
    EXPECT_TRUE(o.apply);
    EXPECT_TRUE(o.allow_non_live);
}

TEST(ParseArgs, LuksFileFallsBackToPasswordFile) {
    EXPECT_EQ(parse_args({"--password-file", "/p"}).options.luks_file(), "/p");
    // A passphrase file of its own wins over the password file. The wizard names both on a live
    // encrypted run, even when the two hold the same secret.
    EXPECT_EQ(parse_args({"--password-file", "/p", "--luks-passphrase-file", "/l"}).options.luks_file(), "/l");
}

// One argument list with the three results that a caller of parse_args acts on.
struct Outcome_Case {
    Args args;
    Parse_Action action;
    std::string error;  // expected standard-error line, or prefix of it when ending in "…"
    // True in the table for unknown arguments, where the list of options helps; a missing value
    // names its option in the error and goes without the usage text.
    bool show_usage;
};

TEST(ParseArgs, Outcomes) {
    // Reading stops at the first argument that settles the outcome: in "--disk /dev/sda --help
    // --bogus" help wins and --bogus is never reported. A value has to be an argument of its own,
    // so "--disk=/dev/sda" is unknown as a whole, and names are case-sensitive.
    const Outcome_Case cases[] = {
        {{"--help"}, Parse_Action::Help, "", false},
        {{"-h"}, Parse_Action::Help, "", false},
        {{"--disk", "/dev/sda", "--help", "--bogus"}, Parse_Action::Help, "", false},
        {{"--disk"}, Parse_Action::Usage_Error, "missing value for --disk", false},
        {{"--user", "a", "--recovery-key-out"},
         Parse_Action::Usage_Error,
         "missing value for --recovery-key-out",
         false},
        {{"--disk", "/dev/sda", "--frobnicate"}, Parse_Action::Usage_Error, "unknown arg: --frobnicate", true},
        {{"--disk=/dev/sda"}, Parse_Action::Usage_Error, "unknown arg: --disk=/dev/sda", true},
        {{"--DISK", "/dev/sda"}, Parse_Action::Usage_Error, "unknown arg: --DISK", true},
        {{"--no-encrypt", "--btrfs", "--apply", "--dry-run"}, Parse_Action::Run, "", false},
    };
    for (const auto& c : cases) {
        auto r = parse_args(c.args);
        // The trace lasts until the end of the loop body, so a failure in any of the three checks
        // names the arguments it came from.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.show_usage, c.show_usage);
    }
}

TEST(ParseArgs, OrderAndRepetition) {
    // --apply and --dry-run set the same field in opposite directions, and the later one wins. The
    // same holds for a repeated value option: the second --disk replaces the first without an
    // error.
    EXPECT_FALSE(parse_args({"--apply", "--dry-run"}).options.apply);
    EXPECT_TRUE(parse_args({"--dry-run", "--apply"}).options.apply);
    EXPECT_EQ(parse_args({"--disk", "/dev/sda", "--disk", "/dev/sdb"}).options.disk, "/dev/sdb");
    // A value option takes whatever follows, even an option name; the plain-value check then
    // rejects names that start with "-".
    auto r = parse_args({"--fullname", "--btrfs"});
    ASSERT_EQ(r.action, Parse_Action::Run);
    EXPECT_EQ(r.options.fullname, "--btrfs");
    // The swallowed name must count once, as the value, and not switch the flag on as well.
    EXPECT_FALSE(r.options.btrfs);
    // Help is recognised only where an option is expected; as the value of --fullname, "-h" is
    // ordinary text.
    auto help_as_value = parse_args({"--fullname", "-h"});
    EXPECT_EQ(help_as_value.action, Parse_Action::Run);
    EXPECT_EQ(help_as_value.options.fullname, "-h");
    EXPECT_EQ(parse_args({"--user", "--btrfs"}).action, Parse_Action::Usage_Error);
}

// Values placed unquoted into root shell lines.
TEST(ValueCheck, PlainValues) {
    // Letters, digits and the punctuation found in paths, locales, time zones and keymaps pass,
    // and so does the empty string. Anything a shell could split, expand or redirect fails, as
    // does a leading "-", which a command would read as an option. The NUL case needs the explicit
    // length 3: built from the bare literal, the string would end at "a" and be accepted.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"/dev/sda", true},
        {"/dev/disk/by-id/nvme-Samsung_SSD_970_EVO_1TB_S5H9NS0N123456K", true},
        {"en_GB.UTF-8", true},
        {"sr_RS.UTF-8@latin", true},
        {"America/Port-au-Prince", true},
        {"Etc/GMT+5", true},
        {"us:intl", true},
        {"/run/user/1000/tn_pw", true},
        {"-rf", false},
        {"--apply", false},
        {"/dev/sda;reboot", false},
        {"/dev/sda reboot", false},
        {"$(reboot)", false},
        {"`reboot`", false},
        {"a|b", false},
        {"a&b", false},
        {"a>b", false},
        {"a'b", false},
        {"a\"b", false},
        {"a\\b", false},
        {"a\nb", false},
        {"a*", false},
        {"a?", false},
        {"~root", false},
        {"a=b", false},
        {"a,b", false},
        {"caf\xc3\xa9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(engine::is_plain_value(value), ok) << "value: " << value;
}

TEST(ValueCheck, FullName) {
    // Shell characters are allowed here because a full name is free text that gets quoted; the
    // wizard passes it through squote. A colon is refused since it separates the fields of a
    // passwd entry, and so are control characters, including the escape that starts a terminal
    // sequence.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"Ada Lovelace", true},
        {"O'Brien \"Bob\" $(x) `y` ; & | \\", true},
        {"Zoë Ångström 李小龍", true},
        {"a:b", false},
        {"a\nb", false},
        {"a\tb", false},
        {"a\rb", false},
        {"a\x7f", false},
        {"\x1b[31mred", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(shared::is_valid_fullname(value), ok) << "value: " << value;
}

// What the preflight lets through to useradd -c: UTF-8 text as a passwd entry shows it.
TEST(ValueCheck, PrintableFullName) {
    // The limit counts bytes, not characters: 李 takes three bytes in UTF-8, so 253 + 3 = 256 still
    // fits, while 254 + 3 = 257 does not.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"Zoë Ångström 李小龍 🙂", true},
        {std::string(256, 'x'), true},
        {std::string(257, 'x'), false},
        {std::string(253, 'x') + "李", true},  // 256 bytes
        {std::string(254, 'x') + "李", false},
        {"a\u0085b", false},  // C1 control
        {"a\u009fb", false},
        {"a\u00a0b", true},   // the first character after C1
        {"a\u202ab", false},  // LRE to RLO
        {"a\u202eb", false},
        {"a\u2066b", false},  // LRI to PDI
        {"a\u2069b", false},
        {"a\u200fb", true},           // a mark, no override
        {"\xc3", false},              // cut short
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // a lone continuation byte
        {"a\tb", false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(shared::is_printable_fullname(value), ok) << "value: " << value;
}

// Debian's useradd rule: ^[a-z_][a-z0-9_-]*$, at most 32 characters.
TEST(ValueCheck, LoginName) {
    // A digit or hyphen fails only in first place, as "a-d_a9" shows. The empty name fails too,
    // unlike in is_plain_value, because the rule demands a first character.
    const std::pair<std::string, bool> cases[] = {
        {"ada", true},
        {"_ada", true},
        {"a-d_a9", true},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"", false},
        {"9ada", false},
        {"-ada", false},
        {"Ada", false},
        {"a:b", false},
        {"+foo", false},
        {"a.b", false},
        {"ada$", false},
        {"a b", false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(shared::is_login_name(value), ok) << "value: " << value;
}

TEST(ValueCheck, RejectedValuesAreUsageErrorsNamingTheOption) {
    // The options held to the plain-value check. A new option whose value must be plain belongs in
    // this list; --fullname has a rule of its own and is tried separately below.
    const char* plain[] = {"--disk",
                           "--user",
                           "--hostname",
                           "--locale",
                           "--keymap",
                           "--timezone",
                           "--squashfs",
                           "--password-file",
                           "--luks-passphrase-file",
                           "--recovery-key-out"};
    for (const char* opt : plain) {
        // The semicolon and the spaces each make this value unacceptable, whichever option it is
        // given to.
        auto r = parse_args({opt, "x;rm -rf /"});
        EXPECT_EQ(r.action, Parse_Action::Usage_Error) << opt;
        EXPECT_NE(r.error.find(opt), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("rm -rf"), std::string::npos) << "the rejected value is not echoed: " << r.error;
        EXPECT_FALSE(r.show_usage);
    }
    // The colon is what fails here: the plain-value check lets colons through, as in "us:intl", so
    // this error shows that --fullname goes through the full-name rule.
    auto r = parse_args({"--fullname", "x:0:0"});
    EXPECT_EQ(r.action, Parse_Action::Usage_Error);
    EXPECT_NE(r.error.find("--fullname"), std::string::npos);
    // An empty user or host name is no usage error: the preflight reports it.
    EXPECT_EQ(parse_args({"--user", "", "--hostname", ""}).action, Parse_Action::Run);
}

TEST(Naming, PartName) {
    // A disk name that ends in a digit gets a "p" before the partition number, and any other name
    // gets the number directly. Without the "p", partition 2 of /dev/nvme0n1 would become
    // /dev/nvme0n12, which reads as a different disk.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"/dev/sda", 1, "/dev/sda1"},          {"/dev/sda", 2, "/dev/sda2"},   {"/dev/nvme0n1", 2, "/dev/nvme0n1p2"},
        {"/dev/mmcblk0", 1, "/dev/mmcblk0p1"}, {"/dev/vdb", 12, "/dev/vdb12"}, {"/dev/loop7", 1, "/dev/loop7p1"},
    };
    for (const auto& [disk, n, want] : cases) EXPECT_EQ(engine::part_name(disk, n), want);
}

TEST(Naming, ParentDisk) {
    // Trailing digits go first, then a "p" that they followed, but only if a digit stands before
    // it: "/dev/nvme0n1p3" loses "3" and then "p", while "/dev/sdp1" loses only "1" because its
    // "p" follows a letter. With no trailing digits nothing is removed, so "/dev/nvme0n1p" stays
    // whole. Digits are dropped even when they are no partition number, as in "/dev/sr0".
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/nvme0n1p3", "/dev/nvme0n1"},
        {"/dev/mmcblk0p2", "/dev/mmcblk0"},
        {"/dev/sdb1", "/dev/sdb"},
        {"/dev/sda", "/dev/sda"},
        {"/dev/sr0", "/dev/sr"},
        {"overlay", "overlay"},
        {"/dev/sdp1", "/dev/sdp"},
        {"/dev/sdp", "/dev/sdp"},
        {"12345", ""},
        {"", ""},
        {"p1", "p"},  // a "p" at the start is no partition separator
        {"/dev/nvme0n1p", "/dev/nvme0n1p"},
        {"/dev/nvme10n12p15", "/dev/nvme10n12"},
        {"/dev/loop0p1", "/dev/loop0"},
    };
    for (const auto& [src, want] : cases) EXPECT_EQ(engine::parent_disk(src), want) << src;
}

TEST(Quoting, Squote) {
    // Nothing can be escaped inside single quotes, so an apostrophe closes the quotes, stands
    // escaped on its own and opens them again: a'b becomes 'a'\''b'. Empty text still needs its
    // pair of quotes, or the shell would see no argument at all.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"}, {"abc", "'abc'"}, {"a'b", "'a'\\''b'"}, {"'", "''\\'''"}, {"a b", "'a b'"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(engine::squote(in), want);
}

// What a real shell makes of the quoted text: it must come back byte for byte.
std::string through_sh(const std::string& word) {
    // Two shells read this line: popen starts one, which starts the second. The inner squote
    // protects the word from the second shell and the outer one protects the whole command from
    // the first, so quoting is tested nested as well. printf %s adds no newline that would spoil
    // the comparison.
    std::string cmd = "/bin/sh -c " + engine::squote("printf %s " + engine::squote(word));
    FILE* p = ::popen(cmd.c_str(), "r");
    // The marker differs from every test word. An empty string would match the empty case and hide
    // the failure.
    if (!p) return "<popen failed>";
    std::string out;
    char buf[256];
    // Bytes delivered by each fread. The buffer is not null-terminated, so it is appended by this
    // length; zero ends the loop.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(Quoting, RoundTripsThroughARealShell) {
    // The output is read from a pipe and not through command substitution, which would strip the
    // final newline of the two-line case.
    const std::string cases[] = {
        "",
        "plain",
        "it's",
        "''''",
        "a\\'b",
        "$HOME ${PATH} $(id -u) `id -u`",
        "line one\nline two\n",
        "tab\there; rm -rf / & | > < * ? [a] ~ # !",
        "\"double\" and 'single'",
        "trailing backslash\\",
        "Zoë — «unicode»",
    };
    for (const auto& s : cases) EXPECT_EQ(through_sh(s), s);
}

TEST(RecoveryKey, Format) {
    // The 32 base32 characters, A to Z and 2 to 7, followed by the first eight again, make 40:
    // eight groups of five. With seven hyphens between them the formatted key has 47 characters.
    std::string raw = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567ABCDEFGH";
    ASSERT_EQ(raw.size(), 40u);
    std::string key = engine::format_recovery_key(raw);
    EXPECT_EQ(key, "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH");
    EXPECT_EQ(key.size(), 47u);
    for (size_t pos = 6; pos <= 42; pos += 6) EXPECT_EQ(key[pos - 1], '-') << pos;  // 1-based positions
    EXPECT_NE(key.front(), '-');
    EXPECT_NE(key.back(), '-');
    // The formatter and the checker have to agree, because the wizard shows a key only if
    // is_recovery_key accepts it, whether it comes from the key file or from the log.
    EXPECT_TRUE(shared::is_recovery_key(key));
    // A last group may be short, and no hyphen follows it: seven characters give five, a hyphen
    // and two.
    EXPECT_EQ(engine::format_recovery_key("ABCDEFG"), "ABCDE-FG");
    EXPECT_EQ(engine::format_recovery_key(""), "");
}

TEST(RecoveryKey, Validity) {
    // Each bad key departs from the good one in a single way. In the fifth the first hyphen is
    // replaced by "F", so the length is still 47 and only a check of the separator positions can
    // refuse it.
    const std::pair<std::string, bool> cases[] = {
        {"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH", true},
        {"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFG", false},   // short
        {"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFG1", false},  // 1 is not base32
        {"abcde-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH", false},
        {"ABCDEFFGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH", false},
        {"", false},
    };
    for (const auto& [key, ok] : cases) EXPECT_EQ(shared::is_recovery_key(key), ok) << key;
}

TEST(Primitives, TrimAndExitCodes) {
    // Whitespace goes from both ends, carriage returns included, while a space between other
    // characters stays.
    EXPECT_EQ(engine::trim("  \t\nsecret \r\n"), "secret");
    EXPECT_EQ(engine::trim(" \n "), "");
    EXPECT_EQ(engine::trim("a b"), "a b");
    // std::system returns a wait status and not the exit code itself, so exit_code_of has to
    // unpack it.
    EXPECT_EQ(shared::exit_code_of(std::system("exit 0")), 0);
    EXPECT_EQ(shared::exit_code_of(std::system("exit 1")), 1);
    EXPECT_EQ(shared::exit_code_of(std::system("exit 42")), 42);
    // $$ is the shell's own process id, so the shell dies from signal 9 and has no exit code. The
    // result follows the shell convention of 128 plus the signal number: 128 + 9 = 137.
    EXPECT_EQ(shared::exit_code_of(std::system("kill -9 $$")), 137);
}

}  // namespace
