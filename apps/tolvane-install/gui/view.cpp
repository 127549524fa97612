// The root of every frame, the navigation row, the style vocabulary the pages share, and the
// two pages that only talk: the Secure Boot stop and the welcome.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "frame.h"
#include "pages.h"
#include "tolvatheme.h"
#include "view_builders.h"

namespace wizard {

// ---- style --------------------------------------------------------------------------------------

orvel::View title(Ctx& ctx, std::string_view str) {
    return text_view(str, ctx.theme->font_size_xl, ctx.theme->foreground);
}

orvel::View lead(Ctx& ctx, std::string_view str) {
    return text_view(str, ctx.theme->font_size_sm, ctx.theme->foreground_muted);
}

orvel::View gap(float size) {
    return orvel::View_Spacer{size};
}

// The look sets colours only: msg is handed on whatever the look, so Quiet does not mean disabled.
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
    // Zero means the theme's value, so a square corner can't be asked for this way. For the
    // padding only the first number is tested: {0, 12} gives the theme's pair, not 12.
    o.radius = shape.radius > 0 ? shape.radius : th.radius_sm;
    o.padding = shape.padding[0] > 0 ? shape.padding : orvel::Vec2{th.space_lg, th.space_sm};
    return orvel::button(ctx, label, msg, shape.id, o);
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

// The install button has an id of its own: under an automatic id it would inherit the focus
// that "Next" had on the page before, and a second Enter would start the installation.
const orvel::Widget_ID k_install_button = orvel::hash_id("install");

orvel::View navigation(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View left = s.page == Page_Welcome ? page_button(ctx, "Quit", Quit{}, {.look = Look::Quiet})
                                              : page_button(ctx, "Back", Back{}, {.look = Look::Secondary});
    std::vector<orvel::View> dots;
    // The loop index is compared with s.page itself, so the five pages that show this row have to
    // be numbered 0 to 4 in order. A radius of 4 on 8x8 makes a circle.
    for (int i = 0; i < 5; ++i) dots.push_back(orvel::View_Rect{{8, 8}, i == s.page ? th.primary : th.border, 4});
    // The flex takes the width the two buttons leave, which puts them at the edges and centres the
    // dots between them.
    orvel::View middle = orvel::flex(orvel::row(
        dots, {.spacing = 6, .main_align = orvel::Main_Align::Center, .cross_align = orvel::Cross_Align::Center}));
    orvel::View right;
    // Start goes out for a live run and a dry run alike; s.live picks only the label here. Next
    // likewise goes out when can_next is false, since only the look depends on it.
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

}  // namespace

// ---- view ---------------------------------------------------------------------------------------

orvel::View view(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View page = page_of(s, ctx);
    // The flex gives the page the height the navigation row leaves, and the column centres it
    // there.
    orvel::View centred = orvel::flex(
        orvel::col({page}, {.main_align = orvel::Main_Align::Center, .cross_align = orvel::Cross_Align::Center}));
    const orvel::Stack_Opts root{
        .padding = th.space_xl, .cross_align = orvel::Cross_Align::Stretch, .bg = th.background};
    // Relies on the order of the page values: those after Page_Ready get no Back or Next. The
    // Secure Boot page brings its own Quit button.
    if (s.secure_boot || s.page > Page_Ready) return orvel::col({centred}, root);
    return orvel::col({centred, navigation(s, ctx)}, root);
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
            orvel::button(
                ctx, "Quit", Msg{Quit{}}, 0,
                {.bg = th.panel, .fg = th.foreground, .radius = th.radius_sm, .padding = {th.space_lg, th.space_sm}}),
        },
        {.cross_align = orvel::Cross_Align::Center});
}

orvel::View page_welcome(const State& s, Ctx& ctx) {
    const orvel::Theme& th = *ctx.theme;
    // In a live session gap(0) fills the note's place without taking height.
    orvel::View dry_run_note =
        s.live ? gap(0)
               : text_view("Not a live session — this run is a safe DRY RUN (nothing is installed).", th.font_size_xs,
                           th.warning);
    // The column is centred as a whole, so the 96 pixels at its end lift the visible part by 48.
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
