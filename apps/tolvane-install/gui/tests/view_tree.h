// Scripted frames of the wizard's views (the framework's widget harness: no display, the
// fallback text back end for real metrics) and a look into the trees they build.
//
//   frames ..... one frame of a view built from the wizard's own context; clicks on widgets
//   walking .... every view of a tree, and the first of a kind that matches
//   sketch ..... a tree's leaves in drawing order, one line each, in the theme's own names
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "layout.h"
#include "pieces.h"
#include "tolvatheme.h"
#include "widget_harness.h"

namespace wizard::view_test {

// ---- frames -------------------------------------------------------------------------------------

using Build = std::function<orvel::View(Ctx&)>;

struct Frames {
    orvel_test::Widget_Harness h;
    std::vector<Msg> msgs;
    explicit Frames(const tolvatheme::Appearance& a = {}) { h.theme = tolvatheme::make_theme(a); }
    // The window's size in logical pixels (the harness starts at 800 x 600).
    void window(uint32_t w, uint32_t height) {
        h.t.fb_size = {w, height};
        h.t.fb_size_px = {w, height};
    }
    const orvel::Theme& theme() const { return h.theme; }
    // The context outlives the frame's render pass, as the run loop's does: a deferred view
    // reaches it there.
    void frame(const Build& build) {
        h.frame([&](orvel::Ctx<int>& c) {
            ctx = Ctx{};
            static_cast<orvel::Frame_Ctx&>(ctx) = c;
            ctx.msgs = &msgs;
            return build(ctx);
        });
    }
    Ctx ctx;
    const orvel::View& built() const { return h.last_built; }
    // A left click in the middle of where the last frame laid out `id`: a frame with the
    // press, one with the release. False when the widget was not laid out.
    bool click(orvel::Widget_ID id, const Build& build) {
        const orvel::Rect r = h.state(id).last_rect;
        if (r.w <= 0 || r.h <= 0) return false;
        h.move(r.x + r.w / 2, r.y + r.h / 2);
        frame(build);
        h.press();
        frame(build);
        h.release();
        frame(build);
        return true;
    }
};

// ---- walking ------------------------------------------------------------------------------------

template <class F>
void walk(const orvel::View& v, const F& visit) {
    visit(v);
    auto one = [&](const orvel::View* c) {
        if (c) walk(*c, visit);
    };
    if (auto* s = v.as<orvel::View_Stack>())
        for (const orvel::View& c : s->children) walk(c, visit);
    if (auto* f = v.as<orvel::View_Flex>()) one(f->child);
    if (auto* z = v.as<orvel::View_Zone>()) one(z->child);
    if (auto* s = v.as<orvel::View_Scroll>()) one(s->content);
    if (auto* c = v.as<orvel::View_Clip>()) one(c->child);
    if (auto* o = v.as<orvel::View_Opacity>()) one(o->child);
    if (auto* o = v.as<orvel::View_Overlay>()) one(o->child);
    if (auto* d = v.as<orvel::View_Dialog>()) one(d->child);
}

// The result points into the tree and copies nothing, so root has to outlive it. What was found in
// built() has to be looked up again after another frame or click.
template <class T>
std::vector<const T*> all_of(const orvel::View& root) {
    std::vector<const T*> out;
    walk(root, [&](const orvel::View& v) {
        if (const T* t = v.as<T>()) out.push_back(t);
    });
    return out;
}

// Matches the whole string. With duplicates the first in walk order wins, and null means no match.
inline const orvel::View_Text* find_text(const orvel::View& root, std::string_view str) {
    for (const orvel::View_Text* t : all_of<orvel::View_Text>(root))
        if (t->str == str) return t;
    return nullptr;
}

inline const orvel::View_Button* find_button(const orvel::View& root, std::string_view label) {
    for (const orvel::View_Button* b : all_of<orvel::View_Button>(root))
        if (b->label == label) return b;
    return nullptr;
}

inline const orvel::View_Zone* find_zone(const orvel::View& root, std::string_view key) {
    for (const orvel::View_Zone* z : all_of<orvel::View_Zone>(root))
        if (z->id == orvel::hash_id(key)) return z;
    return nullptr;
}

// ---- sketch -------------------------------------------------------------------------------------

inline std::string num(float f) {
    char b[32];
    // %g keeps six significant digits and drops trailing zeros, so 16.0 prints as 16.
    std::snprintf(b, sizeof b, "%g", double(f));
    return b;
}

inline std::string colour_name(const orvel::Theme& th, const orvel::Color& c) {
    const std::pair<const char*, const orvel::Color*> names[] = {
        {"background", &th.background}, {"panel", &th.panel},           {"panel_raised", &th.panel_raised},
        {"border", &th.border},         {"foreground", &th.foreground}, {"foreground_muted", &th.foreground_muted},
        {"primary", &th.primary},       {"on_primary", &th.on_primary}, {"primary_soft", &th.primary_soft},
        {"success", &th.success},       {"warning", &th.warning},       {"danger", &th.danger},
    };
    // Colours are compared exactly and the first name wins, so two theme colours with equal values
    // both show under the earlier name.
    for (const auto& [name, colour] : names)
        if (*colour == c) return name;
    if (c[3] == 0) return "transparent";
    return "(" + num(c[0]) + "," + num(c[1]) + "," + num(c[2]) + "," + num(c[3]) + ")";
}

inline std::string size_name(const orvel::Theme& th, float size) {
    const std::pair<const char*, float> names[] = {{"xs", th.font_size_xs}, {"sm", th.font_size_sm},
                                                   {"md", th.font_size_md}, {"lg", th.font_size_lg},
                                                   {"xl", th.font_size_xl}, {"xxl", th.font_size_xxl}};
    // The first match wins here too. xs to lg follow the font scale and xl and xxl do not, so at
    // scale 2 lg is 18 * 2 = 36, the same as xxl, and both print as lg.
    for (const auto& [name, s] : names)
        if (s == size) return name;
    return num(size);
}

// Gaps by the theme spacing they use (the pages use space_sm to space_xl), else in pixels.
inline std::string gap_name(const orvel::Theme& th, float size) {
    const std::pair<const char*, float> names[] = {
        {"sm", th.space_sm}, {"md", th.space_md}, {"lg", th.space_lg}, {"xl", th.space_xl}};
    // A literal that equals a spacing takes its name: 16 prints as lg, while 6 or 96 stays a
    // number.
    for (const auto& [name, s] : names)
        if (s == size) return name;
    return num(size);
}

// The string keys the wizard's widgets use; automatic ids have none.
inline std::string id_name(orvel::Widget_ID id) {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = {"sel-loc",    "sel-km",      "sel-tz",         "enc",         "fs",
                                      "seplu",      "in-full",     "in-user",        "in-pw",       "in-pw2",
                                      "in-host",    "in-lpw",      "in-lpw2",        "failure-log", "progress-log",
                                      "install",    "plan-log",    "details-switch", "unknown-log", "cancel",
                                      "run-dialog", "dialog-keep", "dialog-go"};
        for (int i = 0; i < 8; ++i) k.push_back("disk-" + std::to_string(i));
        for (int i = 0; i < 8; ++i) k.push_back("page-" + std::to_string(i));
        k.push_back("page-failed");
        k.push_back("page-secure-boot");
        return k;
    }();
    for (const std::string& k : keys)
        if (orvel::hash_id(k) == id || (orvel::hash_id(k) | orvel::widget_id_top_bit) == id) return k;
    return "auto";
}

// A button by its colour pair: the three looks of the pages, else its two colours.
inline std::string look_name(const orvel::Theme& th, const orvel::View_Button& b) {
    // These pairs have to stay in step with page_button. The Quit button of the Secure Boot page
    // matches none of them and comes out as panel/foreground.
    if (b.color == th.primary && b.fg == th.on_primary) return "accent";
    if (b.color == th.panel_raised && b.fg == th.foreground) return "secondary";
    if (b.color == th.panel && b.fg == th.foreground_muted) return "quiet";
    return colour_name(th, b.color) + "/" + colour_name(th, b.fg);
}

inline void sketch_into(const orvel::View& v, const orvel::Theme& th, const std::string& indent,
                        std::vector<std::string>& out) {
    auto line = [&](const std::string& s) { out.push_back(indent + s); };
    auto inner = [&](const orvel::View* c) {
        if (c) sketch_into(*c, th, indent + "  ", out);
    };
    if (auto* sp = v.as<orvel::View_Spacer>()) {
        line("gap " + gap_name(th, sp->size));
    } else if (auto* t = v.as<orvel::View_Text>()) {
        std::string s =
            "text " + size_name(th, t->size) + " " + colour_name(th, t->color) + " \"" + std::string(t->str) + "\"";
        if (t->max_width > 0) s += " wrap " + num(t->max_width);
        line(s);
    } else if (auto* b = v.as<orvel::View_Button>()) {
        std::string s = "button " + look_name(th, *b) + " \"" + std::string(b->label) + "\"";
        if (b->radius != th.radius_sm) s += " radius " + num(b->radius);
        if (b->padding[0] != th.space_lg || b->padding[1] != th.space_sm)
            s += " padding " + num(b->padding[0]) + "," + num(b->padding[1]);
        if (id_name(b->id) != "auto") s += " #" + id_name(b->id);
        line(s);
    } else if (auto* r = v.as<orvel::View_Rect>()) {
        line("rect " + num(r->size[0]) + "x" + num(r->size[1]) + " radius " + num(r->radius) + " " +
             colour_name(th, r->color));
    } else if (auto* i = v.as<orvel::View_Text_Input>()) {
        std::string s = "input #" + id_name(i->id) + " \"" + std::string(i->text) + "\"";
        if (!i->placeholder.empty()) s += " placeholder \"" + std::string(i->placeholder) + "\"";
        line(s);
    } else if (auto* sel = v.as<orvel::View_Select>()) {
        line("select #" + id_name(sel->id) + " \"" + std::string(sel->value) + "\"");
    } else if (auto* img = v.as<orvel::View_Image>()) {
        line("image " + num(img->size[0]) + "x" + num(img->size[1]));
    } else if (auto* p = v.as<orvel::View_Progress>()) {
        line("progress " + num(p->value));
    } else if (auto* spin = v.as<orvel::View_Spinner>()) {
        line("spinner " + num(spin->size) + " " + colour_name(th, spin->color));
    } else if (auto* z = v.as<orvel::View_Zone>()) {
        line("zone #" + id_name(z->id));
        inner(z->child);
    } else if (auto* sc = v.as<orvel::View_Scroll>()) {
        // The area every page scrolls in is the frame, not part of the page.
        if (id_name(sc->id).starts_with("page-")) {
            if (sc->content) sketch_into(*sc->content, th, indent, out);
            return;
        }
        line("scroll #" + id_name(sc->id) + " " + num(sc->size[0]) + "x" + num(sc->size[1]) + " wheel " +
             num(sc->wheel_step));
        inner(sc->content);
    } else if (auto* st = v.as<orvel::View_Stack>()) {
        // Stacks only show where they paint: the cards, boxes and rings.
        if (st->bg[3] > 0 && st->bg != th.background)
            line("box " + colour_name(th, st->bg) + " radius " + num(st->radius));
        for (const orvel::View& c : st->children) sketch_into(c, th, indent, out);
    } else if (auto* f = v.as<orvel::View_Flex>()) {
        if (f->child) sketch_into(*f->child, th, indent, out);
    } else if (auto* d = v.as<orvel::View_Dialog>()) {
        line("dialog #" + id_name(d->id) + (d->open ? "" : " closed") + " " + colour_name(th, d->color_bg) +
             " radius " + num(d->radius));
        inner(d->child);
    } else {
        line("tag " + std::to_string(v.tag()));
    }
}

inline std::string sketch(const orvel::View& root, const orvel::Theme& th) {
    std::vector<std::string> lines;
    sketch_into(root, th, "", lines);
    std::string out;
    // Each line ends in a newline, the last one too, so an expected text needs it as well.
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// ---- laid out ------------------------------------------------------------------------------------

// Where the render pass put a text or a widget, in window coordinates.
struct Box {
    std::string what;       // the text, or the widget's label
    orvel::Rect rect;       // a text at its own size (its slot may be wider), a widget at its slot
    orvel::Rect visible;    // the part the clip in force lets through (zero when none)
    orvel::Rect column;     // the fixed-width column or scroll area it lies in; w = 0: none
    orvel::Widget_ID area;  // the scroll area whose content holds it, 0 for none
};

inline orvel::Rect intersect(orvel::Rect a, orvel::Rect b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

inline std::string rect_text(orvel::Rect r) {
    return "(" + num(r.x) + "," + num(r.y) + " " + num(r.w) + "x" + num(r.h) + ")";
}

// A copy of a tree in which every text, and every column of a fixed width, sits in a zone of its
// own: a zone lays out exactly as its child does, and the render pass records its rectangle.
class Box_Tagger {
  public:
    orvel::View tag(const orvel::View& v, orvel::Widget_ID column) {
        if (auto* t = v.as<orvel::View_Text>()) {
            const orvel::Widget_ID id = next_id();
            texts_.push_back({std::string(t->str), id, column, v});
            return orvel::View_Zone{id, orvel::frame_new(v)};
        }
        if (auto* b = v.as<orvel::View_Button>()) widgets_.push_back({std::string(b->label), b->id, column});
        if (auto* i = v.as<orvel::View_Text_Input>()) widgets_.push_back({"input " + id_name(i->id), i->id, column});
        if (auto* sel = v.as<orvel::View_Select>()) widgets_.push_back({std::string(sel->value), sel->id, column});
        if (auto* st = v.as<orvel::View_Stack>()) {
            orvel::View_Stack copy = *st;
            const orvel::Widget_ID inner = st->width > 0 ? next_id() : column;
            std::span<orvel::View> children = orvel::frame_array<orvel::View>(st->children.size());
            for (size_t i = 0; i < children.size(); ++i) children[i] = tag(st->children[i], inner);
            copy.children = children;
            if (inner == column) return copy;
            return orvel::View_Zone{inner, orvel::frame_new(orvel::View(copy))};
        }
        if (auto* f = v.as<orvel::View_Flex>()) {
            orvel::View_Flex copy = *f;
            if (f->child) copy.child = orvel::frame_new(tag(*f->child, column));
            return copy;
        }
        if (auto* z = v.as<orvel::View_Zone>()) {
            orvel::View_Zone copy = *z;
            if (z->child) copy.child = orvel::frame_new(tag(*z->child, column));
            return copy;
        }
        if (auto* sc = v.as<orvel::View_Scroll>()) {
            orvel::View_Scroll copy = *sc;
            if (sc->content) copy.content = orvel::frame_new(tag(*sc->content, sc->id));
            return copy;
        }
        return v;
    }

    // After the render pass: every box, read from the store.
    std::vector<Box> boxes(orvel_test::Widget_Harness& h) const {
        std::vector<Box> out;
        for (const Noted& n : texts_) out.push_back(box_of(h, n, orvel::view_size(h.r, n.view)));
        for (const Noted& n : widgets_) out.push_back(box_of(h, n, {}));
        return out;
    }

  private:
    struct Noted {
        std::string what;
        orvel::Widget_ID id;
        orvel::Widget_ID column;
        orvel::View view{};
    };

    orvel::Widget_ID next_id() { return orvel::hash_id("box-" + std::to_string(count_++)); }

    static Box box_of(orvel_test::Widget_Harness& h, const Noted& n, orvel::Vec2 own) {
        const orvel::Widget_State st = h.state(n.id);
        Box b;
        b.what = n.what;
        b.rect = st.last_rect;
        if (own[0] > 0 || own[1] > 0) b.rect.w = own[0], b.rect.h = own[1];
        b.visible = st.clipped ? intersect(b.rect, st.clip_rect) : b.rect;
        b.area = st.scroll_parent;
        if (n.column != 0) b.column = h.state(n.column).last_rect;
        return b;
    }

    int count_ = 0;
    std::vector<Noted> texts_, widgets_;
};

}  // namespace wizard::view_test
