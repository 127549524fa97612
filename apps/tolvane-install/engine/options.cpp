/*
 * Turns the command line into an Options value and vets the text that later lands in shell
 * commands. parse_args looks each argument up in two tables, first the flags and then the options
 * that take a value, and stops at the first error. It prints nothing itself: the caller acts on
 * the returned action and error line. resolve_disk comes after it, because it replaces the disk's
 * name and has to check the new one again.
 */
#include <cstdio>
#include <cstdlib>

#include "engine.h"

namespace engine {

namespace {

const char* const k_usage_lines[] = {
    "tolvane-install-engine — Tolvane OS installer engine",
    "",
    "usage: tolvane-install-engine --disk DEV [options]",
    "  --disk DEV         whole-disk target (ERASED), e.g. /dev/sda or /dev/nvme0n1",
    "  --no-encrypt       skip full-disk encryption (default: LUKS2 ON)",
    "  --btrfs            Resilient: btrfs + subvolumes (@ @home @var_log) + snapshots (default: ext4)",
    "  --user NAME        login username (default: tolvane)",
    "  --fullname STR     display name",
    "  --hostname NAME    (default: tolvane)",
    "  --locale STR       (default: en_GB.UTF-8)",
    "  --keymap STR       (default: gb)",
    "  --timezone STR     (default: Europe/London)",
    "  --squashfs PATH    source rootfs (default: /run/live/medium/live/filesystem.squashfs)",
    "  --password-file F  file holding the user's password (apply only; not on argv)",
    "  --luks-passphrase-file F  LUKS disk passphrase (apply; default = --password-file)",
    "  --recovery-key-out F  ALSO save the generated recovery key here (a LIVE path:",
    "                        USB/GUI — it is NEVER written to the target disk)",
    "  --dry-run          print the plan, write NOTHING (default)",
    "  --apply            EXECUTE (erases the target). Only from a live ISO session.",
    "  --allow-non-live   override the live-session gate on --apply (DANGEROUS; dev only)",
};

// Ties an option's name to the Options string it fills through a member pointer, so a new option
// of this kind needs a table row and a usage line but no parsing code.
struct Value_Option {
    const char* name;
    std::string Options::*field;
    bool plain;  // false: the full name, which is free text
};

const Value_Option k_value_options[] = {
    {"--disk", &Options::disk, true},
    {"--user", &Options::user, true},
    {"--fullname", &Options::fullname, false},
    {"--hostname", &Options::hostname, true},
    {"--locale", &Options::locale, true},
    {"--keymap", &Options::keymap, true},
    {"--timezone", &Options::timezone, true},
    {"--squashfs", &Options::squashfs, true},
    {"--password-file", &Options::password_file, true},
    {"--luks-passphrase-file", &Options::luks_passphrase_file, true},
    {"--recovery-key-out", &Options::recovery_key_out, true},
};

// A flag stores a fixed value rather than simply true, which lets --no-encrypt clear a field that
// starts as true.
struct Flag_Option {
    const char* name;
    bool Options::*field;
    bool value;
};

// --dry-run and --apply write the same field, so whichever comes last on the command line decides.
const Flag_Option k_flag_options[] = {
    {"--no-encrypt", &Options::encrypt, false},
    {"--btrfs", &Options::btrfs, true},
    {"--dry-run", &Options::apply, false},
    {"--apply", &Options::apply, true},
    {"--allow-non-live", &Options::allow_non_live, true},
};

std::string not_plain_error(const char* option) {
    return strf("invalid value for %s: only letters, digits and ._-+/@: are allowed, and it may not start with -",
                option);
}

Parse_Result usage_error(std::string line, bool show_usage) {
    Parse_Result r;
    r.action = Parse_Action::Usage_Error;
    r.error = std::move(line);
    r.show_usage = show_usage;
    return r;
}

}  // namespace

// A leading "-" is refused because a command would read the value as an option. Spaces, quotes,
// "$" and ";" fail the character test, so an accepted value stays one literal word in a shell
// line. An empty value passes; the preflight catches an empty user or hostname.
bool is_plain_value(std::string_view value) {
    if (!value.empty() && value.front() == '-') return false;
    for (char c : value) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-' || c == '+' || c == '/' || c == '@' || c == ':';
        if (!ok) return false;
    }
    return true;
}

void usage() {
    for (const char* line : k_usage_lines) std::printf("%s\n", line);
    std::fflush(stdout);
}

Parse_Result parse_args(const std::vector<std::string>& args) {
    Parse_Result r;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            // Help wins over everything parsed so far, but an error in an earlier argument has
            // already returned by then.
            r.action = Parse_Action::Help;
            return r;
        }
        bool matched = false;
        for (const auto& f : k_flag_options) {
            if (a == f.name) {
                r.options.*f.field = f.value;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        for (const auto& v : k_value_options) {
            // Names must match exactly, so the form --disk=/dev/sda ends as an unknown argument.
            if (a != v.name) continue;
            if (i + 1 >= args.size()) return usage_error(strf("missing value for %s", v.name), false);
            // The next argument is taken as the value whatever it looks like, and the index moves
            // past it. "--disk --apply" therefore fails as an invalid disk instead of switching
            // apply on.
            const std::string& value = args[++i];
            if (v.plain && !is_plain_value(value)) return usage_error(not_plain_error(v.name), false);
            if (!v.plain && !shared::is_valid_fullname(value))
                return usage_error(strf("invalid value for %s: control characters and ':' are not allowed", v.name),
                                   false);
            // A repeated option overwrites the earlier value.
            r.options.*v.field = value;
            matched = true;
            break;
        }
        if (!matched) return usage_error("unknown arg: " + a, true);
    }
    return r;
}

// Every check and step then sees the node itself: a link's own text would pass the live-disk check
// for the live disk and give partition names the kernel never made.
bool resolve_disk(Options& o, std::string& error) {
    // An empty disk is allowed here: a dry run without one still prints the preflight.
    if (o.disk.empty()) return true;
    // With a null buffer realpath allocates the result, which is freed below once it has been
    // copied.
    char* real = ::realpath(o.disk.c_str(), nullptr);
    // The name stays as typed, and parse_args has already checked that text.
    if (!real) return true;  // the preflight reports it missing
    o.disk = real;
    std::free(real);
    // The resolved path never went through parse_args, and a link with a plain name can lead to
    // one with other characters.
    if (is_plain_value(o.disk)) return true;
    error = not_plain_error("--disk");
    return false;
}

}  // namespace engine
