#include "wayland_dragout_linux.h"

namespace orvel {

void dragout_service(Dragout&) {}
void dragout_start_if_wanted(Dragout&, Renderer&, Window_Target&) {}
void dragout_render_icon(Dragout&, Renderer&, Window_Target&) {}
void dragout_ensure_connection(Dragout&, Window_Target&) {}
bool dragout_in_progress(const Dragout&) {
    return false;
}
void dragout_release(Dragout&) {}

}  // namespace orvel
