// The real wizard in a sandboxed live session (session.sh inside the engine tests' sandbox),
// driven through its private X server with xdotool and read back from the server's frame buffer:
// pixels, and words with their boxes from tesseract.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool operator==(const Shot& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// One word tesseract read, its box in window pixels.
struct Word {
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
    int line = 0;  // words of one line share this
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

struct Page_Text {
    std::vector<Word> words;
    std::vector<std::string> lines;  // the words of each line joined by single spaces
    // Matching forgives OCR one slip in ten characters (none below eight characters).
    bool has_line(const std::string& l) const;
    // The first word sequence equal to `phrase` (words apart by single spaces), else a line that
    // holds it: the box around it.
    bool find(const std::string& phrase, Word* box) const;
    std::string all() const;
    // Whether a line holds the text, inside words too.
    bool has(const std::string& text) const;
};

using Env = std::map<std::string, std::string>;

struct Options {
    Env env;                 // sandbox and session knobs (TN_LIVE, TN_ENGINE, …) and anything for the wizard
    std::string lsblk;       // what lsblk answers at first
    std::string appearance;  // appearance.conf, or none when empty
};

// The live session the tests use: UEFI, Secure Boot off, booted from /dev/sdl1.
Env live_env();

class Session {
  public:
    explicit Session(const std::string& name);
    ~Session();
    // Starts the sandbox and waits for the wizard's window; false (with a failure added) otherwise.
    bool start(const Options& o);
    // Starts the sandbox and waits only for its X server (a benchmark run may end before its
    // window could be found).
    bool launch(const Options& o);
    // Starts wizard K (the session was told TN_WIZARDS) and waits for its window, which the
    // shots and input then go to.
    bool start_another(int k);
    // Shots and input go to wizard K's window (1 the first), raised above the others.
    void use(int k);
    // A signal to wizard K's process.
    void signal(int k, const std::string& sig);
    // A line of /proc/PID/status of wizard K ("VmHWM" gives its peak memory in kB); -1 when unread.
    long proc_status_kb(int k, const std::string& key);
    // A shell line in the session's namespaces (its /tmp, /run, /proc and X server); its status.
    int inside(const std::string& line);
    // xdotool in the session's namespaces; its exit status.
    int xdotool(const std::string& args);
    void click(int x, int y, int count = 1);  // window coordinates
    void key(const std::string& keys);        // xdotool key names, apart by spaces
    void type(const std::string& text);
    // The pointer out of the window, so hover looks and the cursor stay out of shots.
    void park_pointer();
    // Whether the theme's background is dark (its text is then read inverted).
    void set_dark(bool dark) { dark_ = dark; }

    Shot grab();
    // The next shot that holds still (the same over three reads), or the last one.
    Shot settle();
    // Waits until the screen differs from `before` and holds still.
    Shot settle_after(const Shot& before);
    // Words on the shot, saved as NAME.png (as seen), and NAME-ocr.png and NAME-ink.png (what
    // tesseract reads: enlarged three times, inverted on a dark theme; and as dark ink on white) in shots().
    // With `enough` given, the second reading is skipped when the first has that line or phrase.
    Page_Text read(const Shot& s, const std::string& name, const std::string& enough = "");
    // Waits (a bounded number of reads) until a line of the screen reads `line`.
    Page_Text wait_for_line(const std::string& line, const std::string& name);
    // Clicks the middle of the words that read `phrase` on the current screen.
    bool click_text(const std::string& phrase, const std::string& name, int count = 1);

    // Waits for the wizard to end and the session to wind down; the wizard's exit status, or -1.
    int finish(int seconds = 120);
    // Waits for wizard K alone to end; its exit status, or -1.
    int wizard_exit(int k, int seconds = 60);
    void kill_now();
    // The wizard still runs.
    bool running();

    std::filesystem::path work() const { return work_; }
    std::string file(const std::string& rel) const;
    void write(const std::string& rel, const std::string& content) const;
    bool exists(const std::string& rel) const;
    // Waits until a file exists in the work folder.
    bool wait_file(const std::string& rel, int seconds = 60);
    std::filesystem::path shots() const;
    std::vector<std::string> validation_problems() const;

  private:
    std::filesystem::path work_;
    std::string name_;
    pid_t pid_ = -1;
    int display_ = -1;
    int win_x_ = 0, win_y_ = 0, win_w_ = 0, win_h_ = 0;
    std::string xid_;
    struct Window_At {
        std::string xid;
        int x = 0, y = 0, w = 0, h = 0;
    };
    std::map<int, Window_At> windows_;  // by wizard
    int current_ = 1;
    bool find_window(int k);
    std::string suffix(int k) const { return k == 1 ? "" : "-" + std::to_string(k); }
    int inner_init_ = -1;  // the sandbox's first process, as this side numbers it
    bool finished_ = false;
    bool dark_ = true;
};

// The theme's colour as the screen shows it: linear light encoded to 8-bit sRGB.
std::array<int, 3> srgb8(const std::array<float, 4>& linear);
bool near(const uint8_t* px, const std::array<int, 3>& want, int tolerance = 2);
// The engine tests' readers: a whole file ("" when unreadable), and a text's lines.
std::string read_text(const std::filesystem::path& p);
std::vector<std::string> lines_of(const std::string& s);

}  // namespace e2e
