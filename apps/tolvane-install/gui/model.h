// The wizard's model: its state, its messages and what each message does to the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "command.h"

namespace wizard {

struct Disk {
    std::string name;
    std::string size_label;
    std::string model;
    int64_t bytes = 0;
    bool too_small = false;
};

struct Choice {
    const char* code;
    const char* label;
};

// The longest texts the engine takes, in bytes; the account page's fields hold no more.
inline constexpr size_t k_max_full_name = 256;
inline constexpr size_t k_max_username = 32;
inline constexpr size_t k_max_hostname = 63;
inline constexpr size_t k_max_secret = 511;  // the password and the disk passphrase

extern const std::vector<Choice> k_keymaps;
extern const std::vector<Choice> k_locales;
extern const std::vector<Choice> k_timezones;

enum Page : int {
    Page_Welcome = 0,
    Page_Region = 1,
    Page_Disk = 2,
    Page_Account = 3,
    Page_Ready = 4,
    Page_Installing = 5,
    Page_Recovery_Key = 6,
    Page_Finished = 7,
};

// What the wizard has read of a run's log so far: it reads only what was added since.
struct Log_Follow {
    int64_t offset = 0;          // bytes of the log consumed
    std::string line;            // the line being read, not yet ended (at most k_log_line_max)
    bool line_cut = false;       // the line was longer than that: the rest is skipped
    bool after_summary = false;  // the last line was the summary's header
    std::string summary;         // the line after the last summary header
    std::string box_key;         // the recovery key in the engine's box
    bool tail_cut = false;       // log_text lost its oldest lines
};

// How a run ended, when the engine's status could not decide it.
enum class Run_End { Engine, Stopped, Unknown };

// A question that stands above the page until it is answered.
enum class Dialog { None, Close, Cancel };

struct State {
    int page = Page_Welcome;
    std::string locale;
    std::string keymap;
    std::string timezone;
    std::vector<Disk> disks;
    int selected = -1;
    bool encrypt = true;
    bool separate_luks = false;
    bool btrfs = false;
    std::string full_name;
    std::string username;
    std::string password;
    std::string password2;
    std::string hostname = "tolvane";
    std::string luks_pw;
    std::string luks_pw2;
    bool username_follows = true;
    bool live = false;
    bool secure_boot = false;
    bool running = false;
    bool failed = false;
    float progress = 0;
    float progress_target = 0;
    std::string_view status;  // always one of the constant status texts
    int steps_done = 0;
    int steps_total = 0;
    std::string recovery_key;
    std::string log_text;
    bool show_log = false;
    // Why the last Start could not begin a run (shown on the summary page); empty otherwise.
    std::string start_error;
    // When the current page appeared (monotonic ns). The install button stands where "Next"
    // stood, and "Restart now" near "I've saved it": a Start or Reboot right after its page
    // appeared is the second click of a double click.
    std::optional<int64_t> page_since_ns;
    // What Copy on the key page achieved, shown under its buttons; empty before any Copy.
    std::string_view copy_note;
    // Why the disk page was shown again: the chosen disk is not the one it was.
    std::string disk_note;

    // The run being followed. Its files live in a folder of their own; the wizard that started
    // it (or took it over from a wizard that is gone) holds the owner lock and removes its record
    // once the result has been read.
    std::string run_dir;
    int owner_lock = -1;
    int engine_pid = 0;
    Log_Follow log;
    bool stalled = false;    // no new output for k_stall_ns: Cancel is offered
    bool cancelled = false;  // Cancel was confirmed and the engine told to stop
    Run_End run_end = Run_End::Engine;
    std::string end_note;  // what the failure or unknown-outcome page says about the end
    std::string key_path;  // where a kept recovery key file is (unknown outcome)
    Dialog dialog = Dialog::None;
    std::optional<int64_t> dialog_since_ns;
};

// Messages: each variant a type of its own; index 0 is no message.
struct Next {};
struct Back {};
struct Quit {};
struct Reboot {};
struct Rescan {};
struct Ack_Key {};
struct Start {};
struct Tick {};
struct Toggle_Log {};
struct Copy_Key {};
struct Copy_Log {};
struct Retry {};
struct Pick_Disk {
    int index;
};
struct Toggle_Encrypt {};
struct Toggle_SepLuks {};
struct Toggle_Btrfs {};
struct Set_Fullname {
    std::string text;
};
struct Set_Username {
    std::string text;
};
struct Set_Password {
    std::string text;
};
struct Set_Password2 {
    std::string text;
};
struct Set_Hostname {
    std::string text;
};
struct Set_LuksPw {
    std::string text;
};
struct Set_LuksPw2 {
    std::string text;
};
struct Pick_Locale {
    std::string text;
};
struct Pick_Keymap {
    std::string text;
};
struct Pick_Timezone {
    std::string text;
};
struct Close_Request {};   // the window manager or a signal asks the window to close
struct Ask_Cancel {};      // Cancel on a run that makes no progress
struct Confirm_Dialog {};  // the dialog's action: close the window, or stop the run
struct Dismiss_Dialog {};

using Msg = std::variant<std::monostate, Next, Back, Quit, Reboot, Rescan, Ack_Key, Start, Tick, Toggle_Log, Copy_Key,
                         Copy_Log, Retry, Pick_Disk, Toggle_Encrypt, Toggle_SepLuks, Toggle_Btrfs, Set_Fullname,
                         Set_Username, Set_Password, Set_Password2, Set_Hostname, Set_LuksPw, Set_LuksPw2, Pick_Locale,
                         Pick_Keymap, Pick_Timezone, Close_Request, Ask_Cancel, Confirm_Dialog, Dismiss_Dialog>;
using Command = orvel::Command<Msg>;

std::pair<State, Command> update(State state, const Msg& msg);
// What the program does first: follow a run that another wizard left going or unread.
Command first_command(const State& s);
bool can_next(const State& s);

// What page 3 says under its fields, so that every refusal of Next has a reason on screen;
// each "" when there is nothing to say.
struct Account_Notes {
    std::string_view full_name;
    std::string_view username;
    std::string_view password;        // about the password itself
    std::string_view password_match;  // the mismatch, or else the length tip
    bool password_tip = false;        // password_match is the tip, not a refusal
    std::string_view hostname;
    std::string_view luks;  // the separate disk passphrase, when there is one
    std::string_view luks_match;
};
Account_Notes account_notes(const State& s);
std::string derive_user(std::string_view full_name);
// The code of the entry whose label is `label`, else the label itself.
std::string choice_code(const std::vector<Choice>& table, std::string_view label);
// The label of the entry whose code is `code`, else the code itself.
std::string_view choice_label(const std::vector<Choice>& table, std::string_view code);

// ---- probes ----
State init();
std::string detect_live_dev();
std::vector<Disk> detect_disks(const std::string& live_disk);
std::string_view kv(std::string_view line, std::string_view key);
std::string size_label(int64_t bytes);

// ---- the engine run ----
Command start_install(State& s);
Command poll_install(State& s);
// Takes up a run that is going or whose result nobody has read yet; false when there is none.
bool follow_existing_run(State& s);
// The result of the followed run has been read: its record goes, and with it (after the key
// page) every file that held a secret.
void result_read(State& s, bool key_confirmed);
// Asks the engine to stop through its abort path.
void cancel_run(State& s);
// Whether the run's processes are still there.
bool run_alive(const State& s);
std::string strip_ansi(std::string_view text);
std::string to_ascii(std::string_view text);
// Where the exchange files live: the runtime directory, or a private one; "" when neither.
std::string runtime_dir();
// In a live session the engine runs as root: only the installed paths and the search path count.
std::string find_engine(bool live);
// The engine's options for a run of this state, every value quoted, up to the time zone.
std::string engine_options(const State& s);
int parse_step_count(std::string_view dry_run_output);
std::string_view status_for_log(std::string_view log);

inline constexpr float k_tick_seconds = 0.15f;
inline constexpr size_t k_log_line_max = 2000;          // longer lines are cut for the view
inline constexpr size_t k_log_tail_max = 128 * 1024;    // the view keeps the log's end only
inline constexpr size_t k_log_read_max = 4 << 20;       // read per Tick, so a flood can't stall a frame
inline constexpr int64_t k_stall_ns = 600'000'000'000;  // 10 minutes without new output
// What the runtime folder must take before a run: the log and the key.
inline constexpr int64_t k_runtime_free_min = 8 << 20;
inline constexpr size_t k_runtime_probe_bytes = 1 << 20;
inline constexpr int64_t k_double_click_guard_ns = 600'000'000;
inline constexpr std::string_view k_copied = "Copied.";
inline constexpr std::string_view k_copy_failed = "Couldn't copy — write the key down.";
inline constexpr std::string_view k_another_run = "Another installation is already running.";

}  // namespace wizard
