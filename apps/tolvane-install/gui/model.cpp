#include "model.h"

#include "common.h"
#include "system.h"

namespace wizard {

namespace {

// Inherits from every lambda and pulls each operator() into one overload set, so std::visit picks
// the handler by message type; a message without a handler fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Plain range tests keep this independent of the locale, and the bytes of non-ASCII characters
// match neither range.
bool is_lower_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The engine's own rules, so that what the page takes its preflight takes too.
bool valid_username(const std::string& u) {
    return shared::is_login_name(u);
}

bool valid_fullname(const std::string& name) {
    return shared::is_valid_fullname(name) && shared::is_printable_fullname(name);
}

bool valid_hostname(const std::string& h) {
    if (h.empty() || h.size() > k_max_hostname || h.front() == '-' || h.back() == '-') return false;
    for (char c : h)
        if (!(is_lower_or_digit(c) || c == '-')) return false;
    return true;
}

// The engine trims white space around the secrets it is given, so a secret with any would not be
// the one the user types at the login or the disk prompt.
bool valid_secret(const std::string& p) {
    return !p.empty() && shared::trim(p) == p;
}

// wl-copy needs a Wayland session; under X11 the framework's clipboard serves.
bool copy_to_clipboard(std::string_view text) {
    // The fallback runs only when wl-copy exits non-zero, which includes the shell not finding it.
    return sys().run_with_input("wl-copy 2>/dev/null", text) == 0 || sys().set_clipboard(text);
}

}  // namespace

// Takes the first word, lowercased: "Ann-Marie Lee" gives "annmarie". A leading space gives "",
// and a leading digit is kept, so the result must still pass valid_username before Next works.
std::string derive_user(std::string_view full_name) {
    std::string out;
    for (char c : full_name) {
        if (c == ' ') break;
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if (is_lower_or_digit(c))
            out += c;
        // Everything else, the bytes of non-ASCII code points included, is dropped.
    }
    return out;
}

bool can_next(const State& s) {
    switch (s.page) {
        case Page_Disk:
            return s.selected >= 0 && s.selected < static_cast<int>(s.disks.size()) &&
                   !s.disks[static_cast<size_t>(s.selected)].too_small;
        case Page_Account:
            // The full name lands in the account's passwd entry, where the engine refuses what breaks it.
            return !s.full_name.empty() && valid_fullname(s.full_name) && valid_username(s.username) &&
                   valid_hostname(s.hostname) && valid_secret(s.password) && s.password == s.password2 &&
                   (!(s.encrypt && s.separate_luks) || (valid_secret(s.luks_pw) && s.luks_pw == s.luks_pw2));
        default:
            return true;
    }
}

Account_Notes account_notes(const State& s) {
    Account_Notes n;
    // An empty field's grey placeholder reads as a value: say that something is wanted there.
    const std::string_view required = "Required.";
    if (s.full_name.empty())
        n.full_name = required;
    else if (!valid_fullname(s.full_name))
        n.full_name = "The full name can't contain ':' or control characters.";
    if (s.username.empty())
        n.username = required;
    else if (!valid_username(s.username))
        n.username = "Use lowercase letters, digits, - or _ (must start with a letter).";
    const std::string_view spaces = "Passwords can't begin or end with a space.";
    if (s.password.empty())
        n.password = required;
    else if (!valid_secret(s.password))
        n.password = spaces;
    if (s.password != s.password2) {
        n.password_match = "Passwords don't match";
    } else if (!s.password.empty() && s.password.size() < 8) {
        n.password_match = "Tip: 8+ characters makes a stronger password.";
        n.password_tip = true;
    }
    if (s.hostname.empty())
        n.hostname = required;
    else if (!valid_hostname(s.hostname))
        n.hostname = "Use lowercase letters, digits or hyphens (no spaces).";
    if (s.encrypt && s.separate_luks) {
        if (s.luks_pw.empty())
            n.luks = required;
        else if (!valid_secret(s.luks_pw))
            n.luks = spaces;
        if (s.luks_pw != s.luks_pw2) n.luks_match = "Disk passphrases don't match";
    }
    return n;
}

// Without a match the result views the caller's own `code`, so that text must outlive the returned
// view.
std::string_view choice_label(const std::vector<Choice>& table, std::string_view code) {
    for (const auto& c : table)
        if (code == c.code) return c.label;
    return code;
}

std::string choice_code(const std::vector<Choice>& table, std::string_view label) {
    for (const auto& c : table)
        if (label == c.label) return c.code;
    return std::string(label);
}

namespace {

bool within_guard(const std::optional<int64_t>& since) {
    return since && sys().now_ns() - *since < k_double_click_guard_ns;
}

// Whether the current page appeared so recently that a click on it is a double click's second.
bool just_appeared(const State& s) {
    return within_guard(s.page_since_ns);
}

void open_dialog(State& s, Dialog d) {
    s.dialog = d;
    s.dialog_since_ns = sys().now_ns();
}

}  // namespace

std::pair<State, Command> update(State s, const Msg& msg) {
    const int page_before = s.page;
    Command cmd = std::visit(
        Overloaded{
            [&](const std::monostate&) { return Command{}; },
            [&](const Next&) {
                if (s.page <= Page_Account && can_next(s)) ++s.page;
                return Command{};
            },
            [&](const Back&) {
                if (s.page >= Page_Region && s.page <= Page_Ready) --s.page;
                return Command{};
            },
            [&](const Quit&) {
                sys().exit_process(0);
                return Command{};
            },
            [&](const Reboot&) {
                // Only the finished page of a live session offers it.
                if (s.page != Page_Finished || !s.live || just_appeared(s)) return Command{};
                sys().run("(sleep 1; systemctl reboot || sudo systemctl reboot || sudo reboot) >/dev/null 2>&1 &");
                sys().exit_process(0);
                return Command{};
            },
            [&](const Rescan&) {
                s.disks = detect_disks(detect_live_dev());
                s.selected = -1;
                return Command{};
            },
            [&](const Ack_Key&) {
                if (s.page != Page_Recovery_Key) return Command{};
                s.page = Page_Finished;
                result_read(s, true);
                return Command{};
            },
            [&](const Start&) {
                // A second Start handled in the same batch finds the run going: it is not a new request.
                if (s.page != Page_Ready || s.running) return Command{};
                if (just_appeared(s)) return Command{};
                return start_install(s);
            },
            [&](const Tick&) { return poll_install(s); },
            [&](const Toggle_Log&) {
                s.show_log = !s.show_log;
                return Command{};
            },
            [&](const Copy_Key&) {
                // The key goes to the clipboard on standard input, never on a command line.
                s.copy_note = copy_to_clipboard(s.recovery_key) ? k_copied : k_copy_failed;
                return Command{};
            },
            [&](const Copy_Log&) {
                // On standard input: a long log would pass the kernel's argument limit.
                copy_to_clipboard(s.log_text);
                return Command{};
            },
            [&](const Retry&) {
                // Only after a failure: an unknown outcome may have installed.
                if (!s.failed) return Command{};
                s.running = false;
                s.failed = false;
                s.page = Page_Ready;
                return Command{};
            },
            [&](const Pick_Disk& m) {
                s.selected = m.index;
                s.disk_note.clear();
                return Command{};
            },
            [&](const Toggle_Encrypt&) {
                s.encrypt = !s.encrypt;
                return Command{};
            },
            [&](const Toggle_SepLuks&) {
                s.separate_luks = !s.separate_luks;
                return Command{};
            },
            [&](const Toggle_Btrfs&) {
                s.btrfs = !s.btrfs;
                return Command{};
            },
            [&](const Set_Fullname& m) {
                s.full_name = m.text;
                if (s.username_follows) s.username = derive_user(s.full_name);
                return Command{};
            },
            [&](const Set_Username& m) {
                s.username = m.text;
                s.username_follows = false;
                return Command{};
            },
            [&](const Set_Password& m) {
                s.password = m.text;
                return Command{};
            },
            [&](const Set_Password2& m) {
                s.password2 = m.text;
                return Command{};
            },
            [&](const Set_Hostname& m) {
                s.hostname = m.text;
                return Command{};
            },
            [&](const Set_LuksPw& m) {
                s.luks_pw = m.text;
                return Command{};
            },
            [&](const Set_LuksPw2& m) {
                s.luks_pw2 = m.text;
                return Command{};
            },
            [&](const Pick_Locale& m) {
                s.locale = choice_code(k_locales, m.text);
                return Command{};
            },
            [&](const Pick_Keymap& m) {
                s.keymap = choice_code(k_keymaps, m.text);
                return Command{};
            },
            [&](const Pick_Timezone& m) {
                s.timezone = choice_code(k_timezones, m.text);
                return Command{};
            },
            [&](const Close_Request&) {
                // The run goes on without the window: the user says so first.
                if (!s.running) return Command::quit();
                if (s.dialog != Dialog::Close) open_dialog(s, Dialog::Close);
                return Command{};
            },
            [&](const Ask_Cancel&) {
                if (s.running && s.stalled && !s.cancelled) open_dialog(s, Dialog::Cancel);
                return Command{};
            },
            [&](const Confirm_Dialog&) {
                // The dialog's button may stand where the one that opened it stood.
                if (s.dialog == Dialog::None || within_guard(s.dialog_since_ns)) return Command{};
                const Dialog d = s.dialog;
                s.dialog = Dialog::None;
                if (d == Dialog::Close) sys().exit_process(0);
                if (d == Dialog::Cancel && s.running) cancel_run(s);
                return Command{};
            },
            [&](const Dismiss_Dialog&) {
                s.dialog = Dialog::None;
                return Command{};
            },
        },
        msg);
    if (s.page != page_before) s.page_since_ns = sys().now_ns();
    return {std::move(s), std::move(cmd)};
}

}  // namespace wizard
