// Measuring views and the render pass: one top-down walk that lays a view tree out and draws it
// into the current window target, recording where widgets went; overlays, tooltips, toasts and
// dialogs are queued and drawn after the tree.
#pragma once

#include <cstddef>
#include <vector>

#include "orvel.h"
#include "view.h"

namespace orvel {

struct Renderer;

// ---- measuring (pure) ---------------------------------------------------------------------------

Vec2 view_size(Renderer& r, const View& v);
float view_height_for_width(Renderer& r, const View& v, float width);
float wrap_row_measure_height(Renderer& r, const View_Wrap_Row& row, float width);

// How a wrap row breaks its children into lines at `width`; the measuring and the render pass
// share it. `sizes` receives each child's natural size.
struct Wrap_Line {
    size_t first = 0, count = 0;
    float height = 0;
};
std::vector<Wrap_Line> wrap_row_lines(Renderer& r, const View_Wrap_Row& row, float width, std::vector<Vec2>* sizes);

// ---- render pass --------------------------------------------------------------------------------

// Renders `v` into (pos, size), logical pixels, on the renderer's current target.
void render_view(Renderer& r, const View& v, Vec2 pos, Vec2 size);
// Draws the overlays queued on the current target, including those queued while they draw.
void render_overlays(Renderer& r);

// One window's frame between frame_begin and frame_end: the root view over the whole window,
// then the overlay pass.
void render_window(Renderer& r, const View& root, Vec2 size);

}  // namespace orvel
