// The root of every frame, the navigation row, the style vocabulary the pages share, and the
// two pages that only talk: the Secure Boot stop and the welcome.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "frame.h"
#include "layout.h"
#include "pages.h"
#include "renderer.h"
#include "tolvatheme.h"
#include "view_builders.h"

namespace wizard {

// ---- style --------------------------------------------------------------------------------------

namespace {

// The window's size in logical pixels, as this frame draws it.
orvel::Vec2 window_of(const Ctx& ctx) {
    if (!ctx.target) return {};
    return {float(ctx.target->fb_size[0]), float(ctx.target->fb_size[1])};
}

}  // namespace

float page_width(Ctx& ctx) {
    // The scroll bar's room on both sides keeps the page centred whether it scrolls or not.
    return std::clamp(window_of(ctx)[0] - 2 * ctx.theme->space_xl - 2 * orvel::scroll_bar_room, 0.0f, 640.0f);
}

orvel::View page_text(Ctx& ctx, std::string_view str, float size, const orvel::Color& colour) {
    orvel::View v = wrapped_text(ctx, str, size, colour, page_width(ctx));
    std::get<orvel::View_Text>(v.v).align = orvel::Cross_Align::Center;
    return v;
}

orvel::View title(Ctx& ctx, std::string_view str) {
    return page_text(ctx, str, ctx.theme->font_size_xl, ctx.theme->foreground);
}

orvel::View lead(Ctx& ctx, std::string_view str) {
    return page_text(ctx, str, ctx.theme->font_size_sm, ctx.theme->foreground_muted);
}

orvel::View gap(float size) {
    return orvel::View_Spacer{size};
}

orvel::View outlined(Ctx& ctx, const orvel::View& button, const orvel::Color& fill, float radius) {
    const orvel::Theme& th = *ctx.theme;
    // A control must stand out from the background at 3:1 (the usual least for a control's edge):
    // where its fill does not and the theme's border does (the high-contrast palette, whose
    // panels are near black on black), the border draws its edge.
    constexpr float k_edge_contrast = 3;
    if (tolvatheme::contrast(fill, th.background) >= k_edge_contrast ||
        tolvatheme::contrast(th.border, th.background) < k_edge_contrast)
        return button;
    return orvel::col({button}, {.padding = 2, .bg = th.border, .radius = radius + 2});
}

orvel::View page_button(Ctx& ctx, std::string_view label, const Msg& msg, const Button_Shape& shape) {
    const orvel::Theme& th = *ctx.theme;
    orvel::Button_Opts o;
    switch (shape.look) {
        case Look::Accent:
            o.bg = th.primary;
            o.fg = th.on_primary;
            break;
        case Look::Secondary:
            o.bg = th.panel_raised;
            o.fg = th.foreground;
            break;
        case Look::Quiet:
            o.bg = th.panel;
            o.fg = th.foreground_muted;
            break;
    }
    o.radius = shape.radius > 0 ? shape.radius : th.radius_sm;
    o.padding = shape.padding[0] > 0 ? shape.padding : orvel::Vec2{th.space_lg, th.space_sm};
    return outlined(ctx, orvel::button(ctx, label, msg, shape.id, o), o.bg, o.radius);
}

std::string_view frame_format(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass needs a copy taken before it. Both
    // lists have to be ended on every path.
    va_copy(again, args);
    // Sized first: a cut text could end inside a character.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A format error gives a negative count and an empty text gives zero; both return an empty
    // view without taking frame memory.
    if (n <= 0) {
        va_end(again);
        return {};
    }
    // One byte more than the text, for the terminator vsnprintf writes: "abc" takes 4 bytes and
    // the view covers 3. The text lives in frame memory, so the view must not be kept past the
    // frame.
    char* p = static_cast<char*>(orvel::frame_memory()->allocate(size_t(n) + 1, 1));
    std::vsnprintf(p, size_t(n) + 1, format, again);
    va_end(again);
    return {p, size_t(n)};
}

namespace {

// ---- navigation row -----------------------------------------------------------------------------

// The steps still to come, at most half as strong against the background as the current one:
// the border colour, unless it is the stronger (the high-contrast palette's), then a mix of
// background and border (linear light, so luminance mixes alike) at that contrast.
orvel::Color inactive_dot(const orvel::Theme& th) {
    const float want = tolvatheme::contrast(th.primary, th.background) / 2;
    if (tolvatheme::contrast(th.border, th.background) <= want) return th.border;
    const float yb = tolvatheme::luminance(th.background), yd = tolvatheme::luminance(th.border);
    const float y = yd > yb ? want * (yb + 0.05f) - 0.05f : (yb + 0.05f) / want - 0.05f;
    const float t = (y - yb) / (yd - yb);
    orvel::Color c;
    for (size_t i = 0; i < 3; ++i) c[i] = th.background[i] + t * (th.border[i] - th.background[i]);
    c[3] = 1;
    return c;
}

// The install button has an id of its own: under an automatic id it would inherit the focus
// that "Next" had on the page before, and a second Enter would start the installation.
const orvel::Widget_ID k_install_button = orvel::hash_id("install");

orvel::View navigation(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View left = s.page == Page_Welcome ? page_button(ctx, "Quit", Quit{}, {.look = Look::Quiet})
                                              : page_button(ctx, "Back", Back{}, {.look = Look::Secondary});
    const orvel::Color inactive = inactive_dot(th);
    std::vector<orvel::View> dots;
    for (int i = 0; i < 5; ++i) dots.push_back(orvel::View_Rect{{8, 8}, i == s.page ? th.primary : inactive, 4});
    orvel::View middle = orvel::flex(orvel::row(
        dots, {.spacing = 6, .main_align = orvel::Main_Align::Center, .cross_align = orvel::Cross_Align::Center}));
    orvel::View right;
    if (s.page == Page_Ready)
        right = page_button(ctx, s.live ? "Install Tolvane" : "Show plan (dry run)", Start{},
                            {.look = Look::Accent, .id = k_install_button});
    else
        right = page_button(ctx, s.page == Page_Welcome ? "Get started" : "Next", Next{},
                            {.look = can_next(s) ? Look::Accent : Look::Quiet});
    return orvel::row({left, middle, right}, {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_of(const State& s, Ctx& ctx) {
    // Comes before the page switch, so the stop shows whatever page the state is on.
    if (s.secure_boot) return page_secure_boot(ctx);
    switch (s.page) {
        case Page_Welcome:
            return page_welcome(s, ctx);
        case Page_Region:
            return page_region(s, ctx);
        case Page_Disk:
            return page_disk(s, ctx);
        case Page_Account:
            return page_account(s, ctx);
        case Page_Ready:
            return page_summary(s, ctx);
        case Page_Installing:
            // A failure is a flag on the installing page, not a page of its own; on other pages
            // s.failed is not looked at here.
            return s.failed ? page_failed(s, ctx) : page_installing(s, ctx);
        case Page_Recovery_Key:
            return page_recovery_key(s, ctx);
        // A new page needs a case above, or it silently shows as the finished page.
        default:
            return page_finished(s, ctx);
    }
}

// The page in a scroll area of `room`: centred both ways while it fits, from the top and
// scrolled when taller. The focused field is revealed as Tab moves. Each page keeps an offset
// of its own, so that the next page does not open halfway down.
orvel::View page_area(const State& s, Ctx& ctx, const orvel::View& page, orvel::Vec2 room) {
    const float height = ctx.renderer ? orvel::view_size(*ctx.renderer, page)[1] : 0;
    orvel::View centred = orvel::col({page}, {.height = std::max(height, room[1]),
                                              .main_align = orvel::Main_Align::Center,
                                              .cross_align = orvel::Cross_Align::Center});
    const std::string_view key = s.secure_boot                           ? std::string_view("page-secure-boot")
                                 : s.failed && s.page == Page_Installing ? std::string_view("page-failed")
                                                                         : frame_format("page-%d", s.page);
    return orvel::flex(
        orvel::scroll(ctx, room, centred, orvel::hash_id(key), {.wheel_step = 40, .reveal_focus = true}));
}

}  // namespace

// ---- view ---------------------------------------------------------------------------------------

orvel::View view(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    const bool navigates = !s.secure_boot && s.page <= Page_Ready;
    // Built in this order, the page's widgets come before the row's in the Tab order.
    orvel::View page = page_of(s, ctx);
    orvel::View nav = navigates ? navigation(s, ctx) : orvel::View{};
    // The room between the window's padding and the navigation row: the page is centred in it
    // while it fits and scrolls when it is taller, so the row is never drawn over.
    const orvel::Vec2 window = window_of(ctx);
    const float nav_h = navigates && ctx.renderer ? orvel::view_size(*ctx.renderer, nav)[1] + th.space_md : 0;
    const orvel::Vec2 room{std::max(0.0f, window[0] - 2 * th.space_xl),
                           std::max(0.0f, window[1] - 2 * th.space_xl - nav_h)};
    orvel::View area = page_area(s, ctx, page, room);
    const orvel::Stack_Opts root{.spacing = th.space_md,
                                 .padding = th.space_xl,
                                 .cross_align = orvel::Cross_Align::Stretch,
                                 .bg = th.background};
    if (!navigates) return orvel::col({area}, root);
    return orvel::col({area, nav}, root);
}

// ---- pages that only talk -----------------------------------------------------------------------

orvel::View page_secure_boot(Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    return orvel::col(
        {
            tolvatheme::crown(ctx, 150, false),
            gap(th.space_xl),
            title(ctx, "Please turn off Secure Boot first"),
            gap(th.space_md),
            lead(ctx, "Tolvane's bootloader isn't signed for Secure Boot yet, so an install with"),
            lead(ctx, "Secure Boot enabled wouldn't be able to start up afterwards."),
            gap(th.space_lg),
            lead(ctx, "1.  Restart and open your firmware / UEFI settings (tap F1, F2, Del or Esc"),
            lead(ctx, "    at the maker's logo)."),
            lead(ctx, "2.  Set Secure Boot to Disabled, then Save & Exit."),
            lead(ctx, "3.  Boot this USB again and re-open the installer."),
            gap(th.space_xl),
            outlined(ctx,
                     orvel::button(ctx, "Quit", Msg{Quit{}}, 0,
                                   {.bg = th.panel,
                                    .fg = th.foreground,
                                    .radius = th.radius_sm,
                                    .padding = {th.space_lg, th.space_sm}}),
                     th.panel, th.radius_sm),
        },
        {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_welcome(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View dry_run_note =
        s.live ? gap(0)
               : page_text(ctx, "Not a live session — this run is a safe DRY RUN (nothing is installed).",
                           th.font_size_xs, th.warning);
    return orvel::col(
        {
            tolvatheme::crown(ctx, 184, false),
            gap(th.space_xl),
            title(ctx, "Let's install Tolvane"),
            gap(th.space_sm),
            lead(ctx, "A few choices and we'll set up your machine — about five minutes."),
            lead(ctx, "Tolvane installs onto a whole disk. Files on that disk will be erased."),
            gap(th.space_md),
            dry_run_note,
            gap(96),
        },
        {.cross_align = orvel::Cross_Align::Center});
}

}  // namespace wizard
