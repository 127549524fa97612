// A private X server for one test process, and screenshots of its windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel_test {

class Xvfb {
  public:
    // Starts Xvfb on a display number it picks itself and points DISPLAY at it.
    bool start(const char* screen = "1024x768x24");
    void stop();
    ~Xvfb() { stop(); }
    int display() const { return display_; }

  private:
    pid_t pid_ = -1;
    int display_ = -1;
};

// A test's display: a deadline that ends a hung test (with SDL's signal handlers off, as SDL would
// turn the signal into a quit event), a private server, and SDL on it through X11. The end stops
// the server and lifts the deadline.
bool start_x11_session(Xvfb& xvfb, unsigned deadline_s, const char* screen = "1024x768x24");
void end_x11_session(Xvfb& xvfb);

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// What the X server holds for a window: its depth, where it lies on the screen and its
// _NET_WM_NAME property.
struct X_Window_Info {
    bool ok = false;
    int depth = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string net_wm_name;
    std::string net_wm_name_type;  // the property's type atom
};
X_Window_Info x11_window_info(unsigned long xid);

// Reads a binary PPM (P6, maxval 255).
bool read_ppm(const std::string& path, Image* out);
// Runs a shell command line; returns its exit status.
int run(const std::string& command);

}  // namespace orvel_test
