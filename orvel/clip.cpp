/*
 * Keeps a stack of nested clip rectangles for the current window, each already cut to its parent,
 * and opens a new clip range at each change.
 */
#include <algorithm>

#include "draw.h"
#include "renderer.h"

namespace orvel {

void push_clip(Renderer& r, Rect rect) {
    std::vector<Rect>& stack = r.cur->batch.clip_stack;
    Rect top = rect;
    if (!stack.empty()) {
        const Rect& c = stack.back();
        float left = std::max(c.x, rect.x), t = std::max(c.y, rect.y);
        float right = std::min(c.x + c.w, rect.x + rect.w), bottom = std::min(c.y + c.h, rect.y + rect.h);
        // Rectangles that do not overlap still push an empty entry, so each push keeps its
        // matching pop.
        top = (right > left && bottom > t) ? Rect{left, t, right - left, bottom - t} : Rect{};
    }
    stack.push_back(top);
    clip_open_range(r, top);
}

void pop_clip(Renderer& r) {
    Window_Target& t = *r.cur;
    std::vector<Rect>& stack = t.batch.clip_stack;
    if (stack.empty()) return;
    stack.pop_back();
    // With no clip left, drawing covers the whole framebuffer again.
    clip_open_range(r, stack.empty() ? Rect{0, 0, static_cast<float>(t.fb_size[0]), static_cast<float>(t.fb_size[1])}
                                     : stack.back());
}

}  // namespace orvel
