// Sections: points, contours and curves; the interpreter; glyph entry points.
#include "charstring.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "convert.h"

namespace parse {

// ---- Points, contours and curves ---------------------------------------------------------------

namespace {

// The first point replaces the box instead of widening it; otherwise the initial values would
// count as a point and could stretch the box.
void grow_box(Charstring_State& st, float x, float y) {
    if (!st.any_point) {
        st.x_min = st.x_max = x;
        st.y_min = st.y_max = y;
        st.any_point = true;
        return;
    }
    st.x_min = std::min(st.x_min, x), st.x_max = std::max(st.x_max, x);
    st.y_min = std::min(st.y_min, y), st.y_max = std::max(st.y_max, y);
}

// The values of one coordinate of a cubic at the turning points inside (0, 1), handed to `at`.
template <class At>
void cubic_extremes(float p0, float p1, float p2, float p3, At at) {
    // Control points between the ends: the curve stays between them too.
    const float lo = std::min(p0, p3), hi = std::max(p0, p3);
    if (p1 >= lo && p1 <= hi && p2 >= lo && p2 <= hi) return;
    // B'(t) / 3 = a·t² + b·t + c over the differences of the points.
    const double d0 = double(p1) - p0, d1 = double(p2) - p1, d2 = double(p3) - p2;
    // For 0, 10, 10, 0 the differences are 10, 0, -10, giving a = 0, b = -20, c = 10. The linear
    // case below finds t = 0.5, where the curve reaches 7.5, well short of the control points' 10.
    const double a = d0 - 2 * d1 + d2, b = 2 * (d1 - d0), c = d0;
    auto value = [&](double t) {
        // A turning point outside the drawn part does not matter, and the ends are already boxed
        // as on-curve points. Written as a negation, the test rejects NaN too.
        if (!(t > 0 && t < 1)) return;
        const double u = 1 - t;
        at(float(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3));
    };
    // With a near 0 the quadratic formula would divide by almost nothing, so the linear equation
    // is solved instead. If b is 0 as well, the derivative is constant and there is no turning
    // point.
    if (std::fabs(a) < 1e-12) {
        if (b != 0) value(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    // The derivative has no real root, so this coordinate runs in one direction from end to end.
    if (disc < 0) return;
    const double root = std::sqrt(disc);
    value((-b - root) / (2 * a));
    value((-b + root) / (2 * a));
}

}  // namespace

// At the limit the point is dropped and only a flag is set; run_cs checks it after the operator
// and fails the glyph. Helpers can therefore emit several points without testing each one.
void emit_point(Charstring_State& st, float x, float y, bool on_curve) {
    Outline& o = *st.out;
    if (o.points.size() >= max_outline_points) {
        st.too_many_points = true;
        return;
    }
    // No point is left outside a contour (the next contour would otherwise take it in).
    if (!st.contour_open) {
        st.contour_open = true;
        st.contour_start = o.points.size();
    }
    // The outline stores rounded coordinates, while the box below grows from the exact ones and is
    // rounded only in run_glyph.
    o.points.push_back({round_i32(x), round_i32(y), on_curve});
    // Off-curve points may lie outside the drawn shape, so they are left out here; emit_cubic adds
    // the curve's true extremes.
    if (on_curve) grow_box(st, x, y);
}

void close_contour(Charstring_State& st) {
    Outline& o = *st.out;
    // An opened contour that received no point gets no end entry. A second call does nothing,
    // which lets both endchar and run_glyph close the last contour. The 16-bit end index relies on
    // max_outline_points being no more than 65,536.
    if (st.contour_open && o.points.size() > st.contour_start) {
        o.contour_ends.push_back(std::uint16_t(o.points.size() - 1));
    }
    st.contour_open = false;
}

// Lets a line or curve follow without a moveto: the pen position becomes the first point of a new
// contour.
void start_at_pen(Charstring_State& st) {
    if (!st.contour_open) emit_point(st, st.x, st.y);
}

void emit_cubic(Charstring_State& st, float x1, float y1, float x2, float y2, float x3, float y3) {
    start_at_pen(st);
    // The curve starts at the pen, so the caller must move the pen only after this call, as
    // curve_to does.
    const float x0 = st.x, y0 = st.y;
    emit_point(st, x1, y1, false);
    emit_point(st, x2, y2, false);
    emit_point(st, x3, y3, true);
    if (st.too_many_points) return;
    // Each extreme is paired with the end point's other coordinate, which is already inside the
    // box, so only the axis in question can grow.
    cubic_extremes(x0, x1, x2, x3, [&](float x) { grow_box(st, x, y3); });
    cubic_extremes(y0, y1, y2, y3, [&](float y) { grow_box(st, x3, y); });
}

// ---- The interpreter ---------------------------------------------------------------------------

namespace {

// Every number of a glyph is bounded too, so subroutines made only of numbers cannot run forever.
constexpr std::int64_t charstring_number_limit = std::int64_t(charstring_op_limit) * cff_stack_limit;

void line_to(Charstring_State& st, float dx, float dy) {
    // Has to come before the pen moves, or a contour begun here would lose the starting point of
    // its first line.
    start_at_pen(st);
    st.x += dx;
    st.y += dy;
    emit_point(st, st.x, st.y);
}

void curve_to(Charstring_State& st, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    // The deltas chain: each point is relative to the one before it, not to the pen.
    const float x1 = st.x + dx1, y1 = st.y + dy1;
    const float x2 = x1 + dx2, y2 = y1 + dy2;
    const float x3 = x2 + dx3, y3 = y2 + dy3;
    emit_cubic(st, x1, y1, x2, y2, x3, y3);
    st.x = x3;
    st.y = y3;
}

void move_to(Charstring_State& st, float dx, float dy) {
    // Closing comes first, while contour_start still belongs to the old contour. It does not move
    // the pen, so the new start is relative to the last point drawn, not to the old contour's
    // start.
    close_contour(st);
    st.x += dx;
    st.y += dy;
    st.contour_open = true;
    st.contour_start = st.out->points.size();
    emit_point(st, st.x, st.y);
}

// The four flex operators draw their two curves; the depth argument is ignored.
void flex(Charstring_State& st, int op, const float* s, int n) {
    switch (op) {
        case 35:  // flex
            // With too few operands a flex operator draws nothing and the glyph goes on; run_cs
            // still clears the stack.
            if (n < 12) return;
            curve_to(st, s[0], s[1], s[2], s[3], s[4], s[5]);
            curve_to(st, s[6], s[7], s[8], s[9], s[10], s[11]);
            return;
        case 34:  // hflex
            if (n < 7) return;
            curve_to(st, s[0], 0, s[1], s[2], s[3], 0);
            // The second curve takes back the first one's vertical offset with -s[2], so the pen
            // ends at the height where it began.
            curve_to(st, s[4], 0, s[5], -s[2], s[6], 0);
            return;
        case 36: {  // flex1
            if (n < 11) return;
            // The last operand belongs to the axis with the larger total; the other axis returns
            // to its start. With dx = 50 and dy = 3 the final delta is (s[10], -3). On a tie s[10]
            // is vertical.
            const float dx = s[0] + s[2] + s[4] + s[6] + s[8], dy = s[1] + s[3] + s[5] + s[7] + s[9];
            curve_to(st, s[0], s[1], s[2], s[3], s[4], s[5]);
            if (std::fabs(dx) > std::fabs(dy)) {
                curve_to(st, s[6], s[7], s[8], s[9], s[10], -dy);
            } else {
                curve_to(st, s[6], s[7], s[8], s[9], -dx, s[10]);
            }
            return;
        }
        case 37:  // hflex1
            if (n < 9) return;
            curve_to(st, s[0], s[1], s[2], s[3], s[4], 0);
            // Sums the vertical deltas so far to return to the starting height: 5, 3 and -2 give a
            // last delta of -6.
            curve_to(st, s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
            return;
        default:
            return;
    }
}

// hvcurveto and vhcurveto: curves alternating between horizontal and vertical tangents; the last
// curve may take one more operand.
void alternating_curves(Charstring_State& st, const float* s, int n, bool horizontal) {
    for (int i = 0; i + 4 <= n; i += 4) {
        // Exactly five operands left means this is the last curve and has the extra one. With n =
        // 9, the curve at i = 0 sees 9 and gets 0; the one at i = 4 sees 5 and takes s[8].
        const float extra = (n - i == 5) ? s[i + 4] : 0;
        if (horizontal) {
            curve_to(st, s[i], 0, s[i + 1], s[i + 2], extra, s[i + 3]);
        } else {
            curve_to(st, 0, s[i], s[i + 1], s[i + 2], s[i + 3], extra);
        }
        horizontal = !horizontal;
    }
}

void alternating_lines(Charstring_State& st, const float* s, int n, bool horizontal) {
    for (int i = 0; i < n; ++i) {
        if (horizontal) {
            line_to(st, s[i], 0);
        } else {
            line_to(st, 0, s[i]);
        }
        horizontal = !horizontal;
    }
}

bool blend(Charstring_Context& ctx, Charstring_State& st) {
    if (st.count < 1) return false;
    const std::int32_t n = trunc_i32(st.stack[--st.count]);
    const std::int64_t k = ctx.num_regions;
    // The stack must hold n default values followed by k deltas for each. The product is computed
    // in 64 bits, so a huge n fails here instead of wrapping before `base` is derived.
    if (n < 0 || std::int64_t(st.count) < std::int64_t(n) * (k + 1)) return false;
    const int base = st.count - int(std::int64_t(n) * (k + 1));
    if (ctx.variations_active && std::int64_t(ctx.scalars.size()) >= k && n > 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            float sum = 0;
            // For n = 1, k = 2 and operands 100, 10, 20 with scalars 0.5 and 0.25, the result is
            // 100 + 5 + 5 = 110.
            for (std::int64_t j = 0; j < k; ++j) sum += st.stack[base + n + i * k + j] * ctx.scalars[std::size_t(j)];
            st.stack[base + i] += sum;
        }
    }
    // The deltas go even when no variation is active, leaving the n values as operands for the
    // next operator.
    st.count = base + n;
    return true;
}

bool vsindex(Charstring_Context& ctx, Charstring_State& st) {
    if (st.count < 1) return false;
    const std::int32_t v = trunc_i32(st.stack[--st.count]);
    ctx.vsindex = v;
    // Sets how many deltas per value the following blends expect. An index outside the list keeps
    // the previous count.
    if (v >= 0 && std::size_t(v) < ctx.region_counts.size()) ctx.num_regions = ctx.region_counts[std::size_t(v)];
    if (ctx.variations_active && ctx.font2) cff2_compute_scalars(*ctx.font2, v, ctx.coords, ctx.scalars);
    return true;
}

// The width comes first at the first stem, mask or moveto operator; it is dropped unused.
void take_width(Charstring_State& st, int op) {
    if (st.width_done) return;
    // Marked done whether or not a width is found, so extra operands at a later operator are not
    // taken for one.
    st.width_done = true;
    const bool moveto_with_width = (op == 21 && st.count == 3) || ((op == 22 || op == 4) && st.count == 2);
    // Only a lone operand needs removing here. With more, the callers' division by two already
    // ignores the width: 5 operands are a width and 2 stems.
    const bool stem_with_width = (op == 1 || op == 3 || op == 18 || op == 23) && st.count == 1;
    if (moveto_with_width) {
        for (int i = 1; i < st.count; ++i) st.stack[i - 1] = st.stack[i];
        --st.count;
    } else if (stem_with_width) {
        st.count = 0;
    }
}

}  // namespace

// Runs one charstring or subroutine; false fails the whole glyph. Nested calls share `st`, so the
// operand stack, pen, hint count and both work limits carry across subroutines. The glyph's own
// charstring is depth 0, which leaves room for ten levels of calls.
bool run_cs(Charstring_Context& ctx, Charstring_State& st, Bytes cs, int depth) {
    if (depth > 10) return false;
    std::size_t i = 0;
    const std::size_t len = cs.size();
    auto push = [&](float v) {
        // Operands beyond the limit are dropped without failing the glyph, which keeps every write
        // inside the stack.
        if (st.count < st.stack_limit) st.stack[st.count++] = v;
    };
    while (i < len) {
        const std::uint8_t b0 = cs[i];
        if (b0 >= 32 || b0 == 28) {
            if (++st.numbers > charstring_number_limit) return false;
            if (b0 <= 246 && b0 != 28) {
                // One byte covers -107 to 107; byte 139 is 0.
                push(float(b0 - 139));
                i += 1;
            } else if (b0 >= 247 && b0 <= 254) {
                if (i + 1 >= len) return false;
                const int b1 = cs[i + 1];
                // Two bytes continue from there: 247, 0 is 108 and 250, 255 is 1131; 251, 0 is
                // -108 and 254, 255 is -1131.
                push(float(b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108));
                i += 2;
            } else if (b0 == 28) {
                if (i + 2 >= len) return false;
                push(float(be_i16(cs.data() + i + 1)));
                i += 3;
            } else {  // 255: 16.16 fixed
                if (i + 4 >= len) return false;
                // The bytes 00 01 80 00 are 98304, which gives 1.5.
                push(float(std::int32_t(be_u32(cs.data() + i + 1))) / 65536.0f);
                i += 5;
            }
            continue;
        }
        if (++st.ops > charstring_op_limit) return false;
        i += 1;
        const int op = b0;
        float* s = st.stack;
        // Taken before the operator runs. take_width may change st.count, so the hint and moveto
        // cases read st.count and not `n`.
        const int n = st.count;
        // Most operators use up the whole stack. Those that leave operands for the next operator
        // set this to false.
        bool clear = true;
        switch (op) {
            case 1:
            case 3:
            case 18:
            case 23:
                take_width(st, op);
                st.stem_hints += st.count / 2;
                break;
            case 19:
            case 20: {
                take_width(st, op);
                // Operands waiting at a mask operator are stems with no operator of their own, and
                // must be counted before the mask's length is known.
                st.stem_hints += st.count / 2;
                // One bit per stem, rounded up to bytes: 9 stems take 2. If the mask were not
                // skipped exactly, its bytes would be read as numbers and operators.
                const std::size_t mask = (std::size_t(st.stem_hints) + 7) / 8;
                if (mask > len - i) return false;
                i += mask;
                break;
            }
            case 21:
                take_width(st, op);
                if (st.count < 2) return false;
                // Operands are taken from the top of the stack, so surplus ones below them are
                // ignored.
                move_to(st, s[st.count - 2], s[st.count - 1]);
                break;
            case 22:
            case 4:
                take_width(st, op);
                if (st.count < 1) return false;
                if (op == 22) {
                    move_to(st, s[st.count - 1], 0);
                } else {
                    move_to(st, 0, s[st.count - 1]);
                }
                break;
            case 5:
                for (int k = 0; k + 2 <= n; k += 2) line_to(st, s[k], s[k + 1]);
                break;
            case 6:
            case 7:
                alternating_lines(st, s, n, op == 6);
                break;
            case 8:
                for (int k = 0; k + 6 <= n; k += 6)
                    curve_to(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
                break;
            case 24: {  // rcurveline: curves, then one line
                int k = 0;
                // Stops early enough to keep two operands for the line: with n = 14, curves start
                // at 0 and 6 and the line uses s[12] and s[13].
                for (; k + 6 <= n - 2; k += 6) curve_to(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
                if (k + 2 <= n) line_to(st, s[k], s[k + 1]);
                break;
            }
            case 25: {  // rlinecurve: lines, then one curve
                int k = 0;
                // Keeps the last six for the curve: with n = 10, lines start at 0 and 2 and the
                // curve at 4.
                for (; k + 2 <= n - 6; k += 2) line_to(st, s[k], s[k + 1]);
                if (k + 6 <= n) curve_to(st, s[k], s[k + 1], s[k + 2], s[k + 3], s[k + 4], s[k + 5]);
                break;
            }
            case 26: {  // vvcurveto
                int k = 0;
                float dx1 = 0;
                // An odd count means a leading cross-axis delta, which applies to the first curve
                // only and is zeroed after it.
                if (n % 2 == 1) dx1 = s[k++];
                for (; k + 4 <= n; k += 4) {
                    curve_to(st, dx1, s[k], s[k + 1], s[k + 2], 0, s[k + 3]);
                    dx1 = 0;
                }
                break;
            }
            case 27: {  // hhcurveto
                int k = 0;
                float dy1 = 0;
                if (n % 2 == 1) dy1 = s[k++];
                for (; k + 4 <= n; k += 4) {
                    curve_to(st, s[k], dy1, s[k + 1], s[k + 2], s[k + 3], 0);
                    dy1 = 0;
                }
                break;
            }
            case 30:
            case 31:
                alternating_curves(st, s, n, op == 31);
                break;
            case 10:
            case 29: {
                // An empty stack names no subroutine: the glyph fails, as for vsindex and blend.
                if (st.count < 1) return false;
                const Cff_Index* subrs = op == 10 ? ctx.local_subrs : ctx.global_subrs;
                // Charstrings store the number less the bias: with a bias of 107, operand -107 is
                // subroutine 0. The operand is popped before the call, so the subroutine sees only
                // those beneath it.
                const std::int64_t number =
                    std::int64_t(trunc_i32(s[--st.count])) + (op == 10 ? ctx.local_bias : ctx.global_bias);
                if (!subrs || number < 0 || number >= subrs->count) return false;
                auto sub = cff_index_get(*subrs, number);
                if (!sub.ok() || !run_cs(ctx, st, sub.value, depth + 1)) return false;
                // Operands the subroutine leaves behind belong to the caller's next operator.
                clear = false;
                break;
            }
            case 11:
                // Ends this level only; the caller continues after its call operator.
                return true;
            case 14:
                close_contour(st);
                return true;
            case 12: {
                if (i >= len) return false;
                const int escaped = cs[i++];
                flex(st, escaped, s, n);
                break;
            }
            case 15:
                // Both this operator and blend exist only in CFF2, so in a version 1 font they
                // fail the glyph.
                if (!ctx.cff2 || !vsindex(ctx, st)) return false;
                clear = false;
                break;
            case 16:
                if (!ctx.cff2 || !blend(ctx, st)) return false;
                clear = false;
                break;
            default:
                clear = false;
                break;  // 0, 2, 9, 13, 17
        }
        if (st.too_many_points) return false;
        if (clear) st.count = 0;
    }
    // Running out of bytes is a normal end: CFF2 charstrings have neither return nor endchar.
    return true;
}

// ---- Glyph entry points ------------------------------------------------------------------------

namespace {

Parse_Error run_glyph(Charstring_Context& ctx, Bytes cs, Outline& out, int stack_limit) {
    Charstring_State st;
    st.out = &out;
    st.stack_limit = stack_limit;
    bool ok;
    try {
        ok = run_cs(ctx, st, cs, 0);
    } catch (const std::bad_alloc&) {
        return Parse_Error::Out_Of_Memory;
    }
    // Every interpreter failure is reported as Truncated, whatever its cause. Points emitted
    // before it stay in `out`.
    if (!ok) return Parse_Error::Truncated;
    // Closes the last contour when no endchar did, as in CFF2.
    close_contour(st);
    out.cubic = true;
    if (st.any_point) {
        // Whole units around the curves.
        out.x_min = clamp_i16(std::floor(st.x_min));
        // Minimums round down and maximums up, so a range of 10.4 to 20.2 becomes 10 to 21.
        // Without an on-curve point the box in `out` stays as the caller left it.
        out.y_min = clamp_i16(std::floor(st.y_min));
        out.x_max = clamp_i16(std::ceil(st.x_max));
        out.y_max = clamp_i16(std::ceil(st.y_max));
    }
    return Parse_Error::None;
}

}  // namespace

Parse_Error cff_glyph_outline(const Cff& cff, std::uint16_t glyph, Outline& out) {
    if (glyph >= cff.num_glyphs) return Parse_Error::Bad_Glyph;
    auto cs = cff_index_get(cff.charstrings_index, glyph);
    if (!cs.ok()) return Parse_Error::Truncated;
    // An empty charstring is a valid glyph without contours. `out` is not touched, so the caller
    // must have cleared it.
    if (cs.value.empty()) return Parse_Error::None;
    Charstring_Context ctx;
    ctx.global_subrs = &cff.global_subrs;
    ctx.global_bias = cff.global_subr_bias;
    if (cff.cid_keyed) {
        if (!cff.fdarray.empty()) {
            // The selector answers 0 when it cannot tell, which is a valid index only because the
            // array was found not to be empty.
            const Cff2_Fd& fd = cff.fdarray[cff_fd_select(cff, glyph)];
            ctx.local_subrs = &fd.local_subrs;
            ctx.local_bias = fd.local_subr_bias;
        }
    } else {
        ctx.local_subrs = &cff.local_subrs;
        ctx.local_bias = cff.local_subr_bias;
    }
    return run_glyph(ctx, cs.value, out, cff_stack_limit);
}

Parse_Error cff2_glyph_outline(const Cff2& cff2, std::uint16_t glyph, std::span<const float> coords, Outline& out) {
    if (glyph >= cff2.num_glyphs) return Parse_Error::Bad_Glyph;
    auto cs = cff_index_get(cff2.charstrings_index, glyph);
    if (!cs.ok()) return Parse_Error::Truncated;
    if (cs.value.empty()) return Parse_Error::None;
    Charstring_Context ctx;
    ctx.global_subrs = &cff2.global_subrs;
    ctx.global_bias = cff2.global_subr_bias;
    if (!cff2.fdarray.empty()) {
        const Cff2_Fd& fd = cff2.fdarray[cff2_fd_select(cff2, glyph)];
        ctx.local_subrs = &fd.local_subrs;
        ctx.local_bias = fd.local_subr_bias;
    }
    ctx.cff2 = true;
    ctx.font2 = &cff2;
    ctx.region_counts = cff2.region_counts;
    ctx.num_regions = cff2.default_num_regions;
    ctx.coords = coords;
    // No coordinates, or only zeros, mean the default instance: no scalars are computed and blend
    // keeps the default values.
    for (float c : coords) ctx.variations_active |= c != 0;
    if (ctx.variations_active) {
        ctx.scalars.reserve(16);
        // Variation data 0 applies until the charstring selects another with vsindex, so its
        // scalars must be ready before the first blend.
        cff2_compute_scalars(cff2, 0, coords, ctx.scalars);
    }
    return run_glyph(ctx, cs.value, out, cff2_stack_limit);
}

}  // namespace parse
