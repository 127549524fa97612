// Which branding logo a theme shows, and where it is found. The file system is asked each
// time: a logo installed while the wizard runs shows up on the next frame.
#include <sys/stat.h>

#include "tolvatheme.h"

namespace tolvatheme {

std::string logo_path(const orvel::Theme& theme, const std::function<bool(const std::string&)>& exists) {
    const char* file = luminance(theme.background) < 0.2f ? "branding-logo-dark.png" : "branding-logo.png";
    for (const char* dir : {"/usr/share/tolvane", "assets"}) {
        std::string path = std::string(dir) + "/" + file;
        struct stat st;
        if (exists ? exists(path) : ::stat(path.c_str(), &st) == 0) return path;
    }
    return "";
}

}  // namespace tolvatheme
