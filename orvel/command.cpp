/*
 * Holds the parts of command handling that do not depend on the message type: due times, the
 * dropped-command line and the window operations. The host's functions all work on the renderer's
 * own target list, whose first entry is the main window. They capture the renderer and theme by
 * reference, so both must outlive the host.
 */
#include "command.h"

#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orvel {

int64_t delay_due_ns(int64_t now_ns, float seconds) {
    double ns = double(seconds) * 1e9;
    if (!(ns > 0)) return now_ns;  // NaN, zero, negative
    // As a double, max rounds up to 2^63; a delay of 1e10 seconds (1e19 ns) passes that and
    // returns max.
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    // Compare in double before converting: a cast of an out-of-range double is undefined.
    if (ns >= double(max) - double(now_ns)) return max;
    return now_ns + int64_t(ns);
}

void report_dropped_command(Command_Kind kind) {
    if (kind == Command_Kind::Async)
        std::fputs("orvel: Async command dropped: no file-I/O loop to run it\n", stderr);
    else
        std::fputs("orvel: Run_Thread command dropped: no worker pool to run it\n", stderr);
}

bool window_host_is_secondary(const Window_Host& host, Window_Id id) {
    if (!id || !host.target_ids) return false;
    std::vector<Window_Id> ids = host.target_ids();
    // The size test comes first: on an empty list, begin() + 1 would be invalid.
    return ids.size() > 1 && std::find(ids.begin() + 1, ids.end(), id) != ids.end();
}

Window_Host renderer_window_host(Renderer& r, const Theme& live_theme) {
    Window_Host h;
    h.open_secondary = [&r, &live_theme](const Window_Open_Request& req) -> std::optional<Window_Id> {
        auto* w = new Window{};
        if (!window_open(*w, req.title, req.size, req.geometry, req.flags)) {
            // No target has taken the record yet, so it is freed here.
            delete w;
            return std::nullopt;
        }
        if (req.on_created) req.on_created(w);
        // From here the target owns the window record, also when it fails.
        Window_Target* t = window_target_open(r, w, live_theme.background);
        if (!t) return std::nullopt;
        return t->id;
    };
    h.destroy_secondary = [&r](Window_Id id) {
        // Starts at 1 so that the main window's id never matches.
        for (size_t i = 1; i < r.targets.size(); ++i)
            if (r.targets[i]->id == id) {
                window_target_close(r, r.targets[i]);
                return;
            }
    };
    h.target_ids = [&r] {
        std::vector<Window_Id> ids;
        ids.reserve(r.targets.size());
        for (const Window_Target* t : r.targets) ids.push_back(t->id);
        return ids;
    };
    h.window_of = [&r](Window_Id id) -> Window* {
        for (Window_Target* t : r.targets)
            if (t->id == id) return t->platform;
        return nullptr;
    };
    return h;
}

}  // namespace orvel
