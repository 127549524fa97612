// Which branding logo a theme shows, where it is found, and the view that shows it. The file
// system is asked each time: a logo installed while the wizard runs shows up on the next frame.
#include <sys/stat.h>

#include "frame.h"
#include "image.h"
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

orvel::View crown(orvel::Frame_Ctx& ctx, float height, [[maybe_unused]] bool force_dark) {
    const std::string path = logo_path(*ctx.theme);
    if (path.empty()) return orvel::View_Spacer{0};
    float width = 1005.0f * height / 838.0f;
    if ((width == 0 || height == 0) && ctx.renderer) {
        if (const orvel::Image_Entry* e = orvel::image_cache_get(*ctx.renderer, path)) {
            if (width == 0) width = float(e->width);
            if (height == 0) height = float(e->height);
        }
    }
    orvel::View_Image img;
    img.path = orvel::frame_string(path);
    img.size = {width, height};
    img.fit = orvel::Image_Fit::Contain;
    img.tint = {1, 1, 1, 1};
    return img;
}

}  // namespace tolvatheme
