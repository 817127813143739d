// The DRAW commands over Cairo: painting a path with the pen and the fill, shadows, shapes,
// text and fonts, clips, transforms and push. Each reads its own arguments after the command
// word and leaves the cursor after the last one. Brushes are in draw-brushes.cpp, images in
// draw-images.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "ridi/draw/draw-context.h"
#include "ridi/draw/text-box.h"

namespace zuv::draw {

// ---------------------------------------------------------------------------------------------
// Argument helpers shared by the commands

const Words& words() {
    // One Words table is built on first use and shared by every command afterwards.
    static const Words table;
    return table;
}

// Returns 0 at the end of the block and never moves the cursor; callers step past the word
// themselves.
int32_t peek_word(const Cursor& c, Type t) { return c.more() ? word_symbol(c.here(), t) : 0; }

void need_point(Cursor& c, double& x, double& y) {
    // fail raises the error at the current value when no point is there.
    if (!read_point(c, x, y)) fail(c, c.index);
}

void need_number(Cursor& c, double& v) {
    if (!read_number(c, v)) fail(c, c.index);
}

// Appends consecutive points as flat x,y pairs and stops at the first value that is not a point,
// so an empty result means none was there.
void read_points(Cursor& c, std::vector<double>& pts) {
    double x, y;
    while (read_point(c, x, y)) {
        pts.push_back(x);
        pts.push_back(y);
    }
}

namespace {

constexpr double half_turn = std::numbers::pi;

// ---------------------------------------------------------------------------------------------
// Painting a path

void stroke_setup(Context& ctx) {
    // The pen's width, join, cap and dashes go to the Cairo context before each stroke, and before
    // paint_current_path measures stroke extents.
    cairo_t* cr = ctx.cr;
    const State& s = ctx.st;
    cairo_set_line_width(cr, s.line_width);
    // Join code 3 (miter-bevel) has no Cairo join of its own and strokes as a miter.
    static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_ROUND,
                                              CAIRO_LINE_JOIN_MITER};
    static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_ROUND};
    cairo_set_line_join(cr, joins[s.join]);
    cairo_set_line_cap(cr, caps[s.cap]);
    if (s.dashes.empty()) {
        // With no dashes, any dash pattern left from an earlier stroke is cleared, so lines draw
        // solid.
        cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        double d[64];
        // At most 64 lengths are passed on, each scaled by the width: 3 and 1 at width 2 become 6
        // on and 2 off.
        int n = std::min<int>(static_cast<int>(s.dashes.size()), 64);
        for (int i = 0; i < n; ++i) d[i] = s.dashes[i] * s.line_width;
        cairo_set_dash(cr, d, n, 0);
    }
}

}  // namespace

void set_source(Context& ctx, Brush& b, double x1, double y1, double x2, double y2) {
    // Solid brushes, and brushes with no pattern (as after an off pattern or bitmap), paint their
    // colour.
    if (b.kind == kind::solid || !b.pattern.get()) {
        set_color(ctx.cr, b.color);
        return;
    }
    cairo_matrix_t to_user = b.transform;  // pattern space to user space
    // A placed gradient's unit geometry is fitted to the box (x1,y1)-(x2,y2). A linear one spans
    // the box's width. A radial one gets a radius of half the smaller side, centred in the box.
    // For the box (10,20)-(110,60) that is radius 20 at (60,40) in user space. The brush transform
    // acts in box-relative units, before the shift to the box's corner.
    if (b.kind == kind::placed_gradient) {
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        // A floor of 1e-6 keeps a flat box's matrix invertible.
        double bw = std::max(x2 - x1, 1e-6), bh = std::max(y2 - y1, 1e-6);
        cairo_matrix_t shape;
        if (b.gradient_word == words().linear) {
            cairo_matrix_init(&shape, bw, 0, 0, bw, 0, 0);
        } else {
            double r = std::max(std::min(bw, bh) / 2, 1e-6);
            cairo_matrix_init(&shape, r, 0, 0, r, bw / 2, bh / 2);
        }
        cairo_matrix_t placed;
        cairo_matrix_multiply(&placed, &shape, &b.transform);
        cairo_matrix_t shift;
        cairo_matrix_init_translate(&shift, x1, y1);
        cairo_matrix_multiply(&to_user, &placed, &shift);
    }
    cairo_matrix_t to_pattern = to_user;
    // A transform that cannot be inverted paints fully transparent rather than raising an error.
    if (cairo_matrix_invert(&to_pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_set_source_rgba(ctx.cr, 0, 0, 0, 0);
        return;
    }
    // Cairo's pattern matrix maps user space to pattern space, hence the inverse.
    cairo_pattern_set_matrix(b.pattern.get(), &to_pattern);
    cairo_set_source(ctx.cr, b.pattern.get());
}

void paint_path(Context& ctx, double x1, double y1, double x2, double y2, bool fill_allowed) {
    cairo_t* cr = ctx.cr;
    // A singular transform draws nothing; the path is dropped so it cannot reach the next shape.
    if (ctx.st.singular) {
        cairo_new_path(cr);
        return;
    }
    // The fill goes first and the stroke second, both on the preserved path, so the stroke lies
    // over the fill. The box given places gradients on this shape.
    if (fill_allowed && ctx.st.fill.kind != kind::off) {
        set_source(ctx, ctx.st.fill, x1, y1, x2, y2);
        cairo_fill_preserve(cr);
    }
    if (ctx.st.pen.kind != kind::off) {
        stroke_setup(ctx);
        set_source(ctx, ctx.st.pen, x1, y1, x2, y2);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

void paint_current_path(Context& ctx, bool fill_allowed) {
    double x1, y1, x2, y2;
    // The stroke settings go first so that the extents include the pen's width, joins and caps; a
    // placed gradient then spans the stroked outline.
    stroke_setup(ctx);
    cairo_stroke_extents(ctx.cr, &x1, &y1, &x2, &y2);
    paint_path(ctx, x1, y1, x2, y2, fill_allowed);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Shadows: the shape drawn into an image of its own, its alpha blurred and painted in the shadow colour

void blur_alpha(std::vector<uint8_t>& a, int w, int h, double sigma) {
    // Under half a pixel, blurring is skipped.
    if (sigma < 0.5) return;
    // Three box blurs approach a Gaussian of that deviation.
    int r = std::max(1, static_cast<int>(std::lround(std::sqrt(12.0 * sigma * sigma / 3 + 1) / 2)));
    std::vector<uint8_t> tmp(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            int sum = 0;
            const uint8_t* row = &a[size_t(y) * w];
            // Samples past the edges repeat the edge pixel, so the sum starts as the window
            // centred on x 0.
            for (int x = -r; x <= r; ++x) sum += row[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                tmp[size_t(y) * w + x] = static_cast<uint8_t>(sum / (2 * r + 1));
                // A sliding window: the next sample comes in and the oldest goes out, so each
                // pixel costs constant time whatever the radius.
                sum += row[std::min(x + r + 1, w - 1)] - row[std::max(x - r, 0)];
            }
        }
        // The vertical pass reads the horizontal result from tmp and writes back into a.
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int y = -r; y <= r; ++y) sum += tmp[size_t(std::clamp(y, 0, h - 1)) * w + x];
            for (int y = 0; y < h; ++y) {
                a[size_t(y) * w + x] = static_cast<uint8_t>(sum / (2 * r + 1));
                sum += tmp[size_t(std::min(y + r + 1, h - 1)) * w + x] - tmp[size_t(std::max(y - r, 0)) * w + x];
            }
        }
    }
}

// Shadows of a shape that draw_shape paints, with (x,y,w,h) its user box. draw_shape paints
// through ctx.cr, so pointing ctx.cr at an offscreen context redirects it.
template <class Draw>
void with_shadows(Context& ctx, double x, double y, double w, double h, Draw&& draw_shape) {
    // No shadows, shadows turned off, or a singular transform: the shape is drawn directly.
    if (!ctx.st.shadow_on || ctx.st.shadows.empty() || ctx.st.singular) {
        draw_shape();
        return;
    }
    // The shape is drawn alone into an image of its own device box, whatever the target's
    // surface is (a window's may not be an image), and its alpha makes the shadows.
    cairo_t* cr = ctx.cr;
    // The box grows by a whole line width when the pen is on, so the stroke fits inside.
    double lw = ctx.st.pen.kind != kind::off ? ctx.st.line_width : 0;
    double xs[4] = {x - lw, x + w + lw, x + w + lw, x - lw}, ys[4] = {y - lw, y - lw, y + h + lw, y + h + lw};
    double dx1 = 1e18, dy1 = 1e18, dx2 = -1e18, dy2 = -1e18;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        dx1 = std::min(dx1, xs[i]), dx2 = std::max(dx2, xs[i]);
        dy1 = std::min(dy1, ys[i]), dy2 = std::max(dy2, ys[i]);
    }
    // A pixel of margin on each side, and coordinates clamped to ±1e6, keep the integer conversion
    // in range.
    dx1 -= 1, dy1 -= 1, dx2 += 1, dy2 += 1;
    dx1 = std::max(dx1, -1.0e6), dy1 = std::max(dy1, -1.0e6);
    dx2 = std::min(dx2, 1.0e6), dy2 = std::min(dy2, 1.0e6);
    int ox = static_cast<int>(std::floor(dx1)), oy = static_cast<int>(std::floor(dy1));
    int gw = static_cast<int>(std::ceil(dx2)) - ox, gh = static_cast<int>(std::ceil(dy2)) - oy;
    // A box that is empty or over 2^24 pixels drops the shadows and draws the shape alone.
    if (gw <= 0 || gh <= 0 || int64_t(gw) * gh > (int64_t(1) << 24)) {
        draw_shape();
        return;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gw, gh);
    cairo_t* g = cairo_create(s);
    // The offscreen uses the drawing's transform shifted by (-ox,-oy), so device pixel (ox,oy)
    // becomes its pixel (0,0).
    cairo_matrix_t placed = ctx.st.ctm;
    placed.x0 -= ox;
    placed.y0 -= oy;
    cairo_set_matrix(g, &placed);
    cairo_set_antialias(g, ctx.st.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    ctx.cr = g;
    try {
        draw_shape();
    } catch (...) {
        ctx.cr = cr;
        cairo_destroy(g);
        cairo_surface_destroy(s);
        throw;
    }
    ctx.cr = cr;
    cairo_destroy(g);
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    const cairo_matrix_t& m = ctx.st.ctm;
    // The square root of the determinant is the transform's mean scale; it turns user blur into
    // device pixels. At scale 2, a blur of 5 gives a pad of 12.
    double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
    double sx = x, sy = y;
    cairo_user_to_device(cr, &sx, &sy);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    for (const Shadow& sh : ctx.st.shadows) {
        // The pad leaves room for the blur to spread past the shape.
        int pad = static_cast<int>(std::ceil(sh.blur * scale)) + 2;
        int aw = gw + 2 * pad, ah = gh + 2 * pad;
        if (aw <= 0 || ah <= 0 || int64_t(aw) * ah > (int64_t(1) << 26)) continue;
        std::vector<uint8_t> alpha(size_t(aw) * ah, 0);
        const uint8_t* data = cairo_image_surface_get_data(s);
        for (int yy = 0; yy < gh; ++yy) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(yy) * stride);
            // Only the top byte, the alpha of each ARGB32 pixel, goes into the mask, placed inside
            // the padding.
            for (int xx = 0; xx < gw; ++xx) alpha[size_t(yy + pad) * aw + xx + pad] = row[xx] >> 24;
        }
        blur_alpha(alpha, aw, ah, sh.blur * scale / 1.88);
        // An A8 row can be longer than its width, so rows are copied one by one at the surface's
        // stride.
        int astride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, aw);
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, aw, ah);
        if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(mask);
            uint8_t* md = cairo_image_surface_get_data(mask);
            for (int yy = 0; yy < ah; ++yy) std::memcpy(md + size_t(yy) * astride, &alpha[size_t(yy) * aw], aw);
            cairo_surface_mark_dirty(mask);
            // The offset is in user units: turned by the transform's linear part.
            double dx = sh.dx - sh.spread, dy = sh.dy - sh.spread;
            double ddx = m.xx * dx + m.xy * dy, ddy = m.yx * dx + m.yy * dy;
            double grow_x = 1, grow_y = 1;
            // The shape's own box grows by the spread on every side.
            if (sh.spread != 0 && w > 0 && h > 0) {
                grow_x = (w + 2 * sh.spread) / w;
                grow_y = (h + 2 * sh.spread) / h;
            }
            cairo_save(cr);
            // The shadow grows about the shape's device origin, then moves by the offset.
            cairo_translate(cr, sx + ddx, sy + ddy);
            // A spread of less than minus half the size would give a negative scale; the shadow is
            // then left unscaled.
            if (grow_x > 0 && grow_y > 0) cairo_scale(cr, grow_x, grow_y);
            cairo_translate(cr, -sx, -sy);
            set_color(cr, sh.color);
            // The source is the identity, so the mask is placed in device pixels, offset up and
            // left by the pad.
            cairo_mask_surface(cr, mask, ox - pad, oy - pad);
            cairo_restore(cr);
        }
        cairo_surface_destroy(mask);
    }
    // Then the shape itself over its shadows.
    cairo_set_source_surface(cr, s, ox, oy);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

void cmd_box(Context& ctx, Cursor& c) {
    // Two corners and an optional corner radius.
    double x1, y1, x2, y2, r = 0;
    need_point(c, x1, y1);
    need_point(c, x2, y2);
    read_number(c, r);
    // The corners are put in order, so the box and its shadow box have positive sizes.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    with_shadows(ctx, x1, y1, x2 - x1, y2 - y1, [&] {
        cairo_t* cr = ctx.cr;
        // The radius cannot pass half the shorter side: a 100 by 40 box with radius 30 gets 20.
        r = std::min({std::abs(r), (x2 - x1) / 2, (y2 - y1) / 2});
        if (r > 0) {
            cairo_new_sub_path(cr);
            // The four quarter arcs go clockwise (y downward) from the top-right corner; Cairo
            // joins them with the straight edges.
            cairo_arc(cr, x2 - r, y1 + r, r, -half_turn / 2, 0);
            cairo_arc(cr, x2 - r, y2 - r, r, 0, half_turn / 2);
            cairo_arc(cr, x1 + r, y2 - r, r, half_turn / 2, half_turn);
            cairo_arc(cr, x1 + r, y1 + r, r, half_turn, 3 * half_turn / 2);
            cairo_close_path(cr);
        } else {
            cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
        }
        paint_path(ctx, x1, y1, x2, y2);
    });
}

namespace {

void path_through(Context& ctx, const std::vector<double>& p, bool close) {
    // Expects at least one point; callers check that before calling.
    cairo_move_to(ctx.cr, p[0], p[1]);
    for (size_t i = 2; i + 1 < p.size(); i += 2) cairo_line_to(ctx.cr, p[i], p[i + 1]);
    if (close) cairo_close_path(ctx.cr);
}

void bounds_of(const std::vector<double>& p, double& x1, double& y1, double& x2, double& y2) {
    x1 = x2 = p[0];
    y1 = y2 = p[1];
    // Starting from the first point, each pair widens the box; the result is the box given to
    // placed gradients.
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
        x1 = std::min(x1, p[i]);
        x2 = std::max(x2, p[i]);
        y1 = std::min(y1, p[i + 1]);
        y2 = std::max(y2, p[i + 1]);
    }
}

}  // namespace

void cmd_line(Context& ctx, Cursor& c) {
    std::vector<double> p;
    int32_t first = c.index;
    read_points(c, p);
    // With no point there, nothing is drawn and the cursor does not move; a single point is an
    // error at that point.
    if (p.empty()) return;
    if (p.size() == 2) fail(c, first);
    double x1, y1, x2, y2;
    bounds_of(p, x1, y1, x2, y2);
    path_through(ctx, p, false);
    // Two points are a line alone; more make a figure that a fill closes.
    paint_path(ctx, x1, y1, x2, y2, p.size() > 4);
}

void cmd_polygon(Context& ctx, Cursor& c, int min_points, bool exact3) {
    std::vector<double> p;
    double x, y;
    // exact3 requires exactly three points. Otherwise any number of at least min_points is read,
    // and fewer is an error after them.
    if (exact3) {
        for (int i = 0; i < 3; ++i) {
            need_point(c, x, y);
            p.push_back(x);
            p.push_back(y);
        }
    } else {
        read_points(c, p);
        if (p.size() < size_t(min_points) * 2) fail(c, c.index);
    }
    double x1, y1, x2, y2;
    bounds_of(p, x1, y1, x2, y2);
    // The figure is always closed, so its stroke returns to the first point.
    path_through(ctx, p, true);
    paint_path(ctx, x1, y1, x2, y2);
}

namespace {

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
    // A flat ellipse is the line through its centre: with rx 0 it runs from (cx,cy-ry) to
    // (cx,cy+ry).
    if (rx <= 0 || ry <= 0) {
        // A flat ellipse is its diameter: nothing to fill, a line to stroke.
        cairo_move_to(cr, cx - rx, cy - ry);
        cairo_line_to(cr, cx + rx, cy + ry);
        return;
    }
    // The scale shapes only the path. Cairo keeps the path in device space, so after the restore
    // the stroke uses the unscaled pen width.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * half_turn);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void draw_ellipse(Context& ctx, double cx, double cy, double rx, double ry) {
    // Negative radii act as positive ones.
    rx = std::abs(rx);
    ry = std::abs(ry);
    with_shadows(ctx, cx - rx, cy - ry, 2 * rx, 2 * ry, [&] {
        ellipse_path(ctx.cr, cx, cy, rx, ry);
        paint_path(ctx, cx - rx, cy - ry, cx + rx, cy + ry);
    });
}

}  // namespace

void cmd_circle(Context& ctx, Cursor& c) {
    double cx, cy, rx, ry;
    need_point(c, cx, cy);
    // One radius gives a circle; a second number gives an ellipse's y radius.
    need_number(c, rx);
    ry = rx;
    read_number(c, ry);
    draw_ellipse(ctx, cx, cy, rx, ry);
}

void cmd_ellipse(Context& ctx, Cursor& c) {
    double x, y, w_, h_;
    need_point(c, x, y);
    need_point(c, w_, h_);
    // A corner and size become centre and radii: (10,10) with size (40,20) gives centre (30,20)
    // and radii 20 and 10.
    draw_ellipse(ctx, x + w_ / 2, y + h_ / 2, w_ / 2, h_ / 2);
}

void cmd_arc(Context& ctx, Cursor& c) {
    // Centre, radii, start and sweep (in degrees), then optional closed, which gives a pie slice
    // through the centre.
    double cx, cy, rx, ry, start, sweep;
    need_point(c, cx, cy);
    need_point(c, rx, ry);
    need_number(c, start);
    need_number(c, sweep);
    bool closed = peek_word(c) == words().closed;
    if (closed) ++c.index;
    rx = std::abs(rx);
    ry = std::abs(ry);
    cairo_t* cr = ctx.cr;
    // A sweep of a full turn or more, either way, draws the whole ellipse.
    if (sweep >= 359.999 || sweep <= -359.999) {
        ellipse_path(cr, cx, cy, rx, ry);
        paint_path(ctx, cx - rx, cy - ry, cx + rx, cy + ry);
        return;
    }
    // The angles are those of the ellipse's own points: turned into its parametric angles.
    auto parametric = [&](double deg) {
        // An angle a becomes the parameter t with (rx cos t, ry sin t) on the ray at a. With rx 2
        // and ry 1, 45° gives t = atan 2 ≈ 63.4°, the point (0.894,0.894). t is then moved into
        // the same turn as a, within half a turn of it.
        double a = deg * half_turn / 180;
        if (rx == ry || rx == 0 || ry == 0) return a;
        double t = std::atan2(std::sin(a) * rx, std::cos(a) * ry);
        double turns = std::floor((a + half_turn) / (2 * half_turn));
        t += turns * 2 * half_turn;
        if (t - a > half_turn) t -= 2 * half_turn;
        if (a - t > half_turn) t += 2 * half_turn;
        return t;
    };
    double a1 = parametric(start), a2 = parametric(start + sweep);
    // A flat ellipse draws the chord between the two end points.
    if (rx <= 0 || ry <= 0) {
        cairo_move_to(cr, cx + rx * std::cos(a1), cy + ry * std::sin(a1));
        cairo_line_to(cr, cx + rx * std::cos(a2), cy + ry * std::sin(a2));
    } else {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        // A closed arc starts at the centre, so close_path returns there. An open one starts a new
        // sub-path, so no line joins it to an earlier point.
        if (closed) cairo_move_to(cr, 0, 0);
        else cairo_new_sub_path(cr);
        if (sweep >= 0) cairo_arc(cr, 0, 0, 1, a1, a2);
        else cairo_arc_negative(cr, 0, 0, 1, a1, a2);
        if (closed) cairo_close_path(cr);
        cairo_restore(cr);
    }
    // Only a closed arc is filled.
    paint_path(ctx, cx - rx, cy - ry, cx + rx, cy + ry, closed);
}

void cmd_curve(Context& ctx, Cursor& c) {
    std::vector<double> p;
    double x, y;
    // At most four points are taken; a fifth is left for the next command.
    while (p.size() < 8 && read_point(c, x, y)) {
        p.push_back(x);
        p.push_back(y);
    }
    if (p.size() < 6) fail(c, c.index);
    cairo_t* cr = ctx.cr;
    cairo_move_to(cr, p[0], p[1]);
    if (p.size() == 8) {
        cairo_curve_to(cr, p[2], p[3], p[4], p[5], p[6], p[7]);
    } else {
        // Three points form a quadratic curve, raised to a cubic with controls (P0+2P1)/3 and
        // (P2+2P1)/3. For (0,0), (30,30), (60,0) these are (20,20) and (40,20).
        cairo_curve_to(cr, (p[0] + 2 * p[2]) / 3, (p[1] + 2 * p[3]) / 3, (p[4] + 2 * p[2]) / 3,
                       (p[5] + 2 * p[3]) / 3, p[4], p[5]);
    }
    // A curve is never filled.
    paint_current_path(ctx, false);
}

void cmd_spline(Context& ctx, Cursor& c) {
    std::vector<double> p;
    read_points(c, p);
    // At least two points are needed; the closed word comes after all of them.
    if (p.size() < 4) fail(c, c.index);
    bool closed = peek_word(c) == words().closed;
    if (closed) ++c.index;
    cairo_t* cr = ctx.cr;
    size_t n = p.size() / 2;
    // Two points make a straight line.
    if (n == 2) {
        cairo_move_to(cr, p[0], p[1]);
        cairo_line_to(cr, p[2], p[3]);
        paint_current_path(ctx, false);
        return;
    }
    auto pt = [&](long i, int k) {
        // A closed spline wraps indices (-1 becomes n-1). An open one repeats its end points, so
        // the curve starts and ends on them.
        if (closed) i = ((i % long(n)) + long(n)) % long(n);
        else i = std::clamp(i, 0L, long(n) - 1);
        return p[size_t(i) * 2 + k];
    };
    cairo_move_to(cr, p[0], p[1]);
    // An open spline has n-1 spans; a closed one adds the span from the last point back to the
    // first.
    long spans = closed ? long(n) : long(n) - 1;
    for (long i = 0; i < spans; ++i) {
        // Each span becomes 25 straight segments, with t stepping by 0.04 up to 1.
        for (int s = 1; s <= 25; ++s) {
            double t = s * 0.04, t2 = t * t, t3 = t2 * t;
            double v[2];
            for (int k = 0; k < 2; ++k) {
                double p0 = pt(i - 1, k), p1 = pt(i, k), p2 = pt(i + 1, k), p3 = pt(i + 2, k);
                // Catmull-Rom: the value is p1 at t 0 and p2 at t 1, so the curve passes through
                // every point.
                v[k] = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                              (3 * p1 - p0 - 3 * p2 + p3) * t3);
            }
            cairo_line_to(cr, v[0], v[1]);
        }
    }
    if (closed) cairo_close_path(cr);
    paint_current_path(ctx, closed);
}

// ---------------------------------------------------------------------------------------------
// Text and fonts

void cmd_font(Context& ctx, Cursor& c) {
    if (!c.more()) fail(c, c.index);
    const Cell* v = c.here();
    // A word is replaced by its value, which must be an object!.
    if (v->is(Type::word)) v = word_value(v);
    if (!v || !v->is(Type::object)) fail(c, c.index);
    Cell font = *v;
    ++c.index;
    ctx.st.font = text_box::font_description(&font);
    ctx.st.font_decorations = text_box::font_decorations(&font);
    const Cell* angle = object::find_value(&font, sym("angle"));
    // The font's angle may be an integer or a float; any other value, or one that is not finite,
    // gives 0.
    ctx.st.font_angle = angle->is(Type::integer) ? integer::get(angle) : angle->is(Type::float_) ? float_::get(angle) : 0;
    if (!std::isfinite(ctx.st.font_angle)) ctx.st.font_angle = 0;
    uint32_t color;
    const Cell* fc = object::find_value(&font, sym("color"));
    // A font with a colour tuple sets the text colour and stops pen changes from overriding it.
    // Without one, text follows the pen's colour.
    if (fc->is(Type::tuple) && color_of(fc, color)) {
        ctx.st.text_color = color;
        ctx.st.font_color_set = true;
    } else {
        ctx.st.text_color = ctx.st.pen.color;
        ctx.st.font_color_set = false;
    }
}

void cmd_text(Context& ctx, Cursor& c) {
    double x, y;
    need_point(c, x, y);
    // Position, then a string or a face object, either literal or as a word's value.
    if (!c.more()) fail(c, c.index);
    // A face is named by a word in practice: the block is not evaluated.
    const Cell* given = c.here();
    if (given->is(Type::word)) given = word_value(given);
    if (!given || (!given->is(Type::string) && !given->is(Type::object))) fail(c, c.index);
    Cell v = *given;
    ++c.index;
    // Under a singular transform the argument is still consumed and nothing is drawn.
    if (ctx.st.singular) return;
    cairo_t* cr = ctx.cr;
    if (v.is(Type::string)) {
        PangoLayout* layout = text_box::plain_layout(&v, ctx.st.font, ctx.st.font_decorations);
        int lw, lh;
        pango_layout_get_size(layout, &lw, &lh);
        // A pen of the gradient kinds, or later ones, paints the text when the font has no colour
        // of its own. It is placed over the layout's box, whose size Pango gives in PANGO_SCALE
        // units.
        if (ctx.st.pen.kind >= kind::gradient && !ctx.st.font_color_set)
            set_source(ctx, ctx.st.pen, x, y, x + lw / double(PANGO_SCALE), y + lh / double(PANGO_SCALE));
        else
            set_color(cr, ctx.st.text_color);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // The angle is taken modulo 360 and turns the text about its position.
        if (ctx.st.font_angle != 0) cairo_rotate(cr, std::fmod(ctx.st.font_angle, 360.0) * half_turn / 180);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        // The path is cleared so that nothing from the layout reaches the next shape.
        cairo_new_path(cr);
        cairo_restore(cr);
        g_object_unref(layout);
        return;
    }
    // A face object is drawn by text_box in the current text colour.
    text_box::draw_face_text(cr, &v, x, y, ctx.st.text_color);
}

void cmd_anti_alias(Context& ctx, Cursor& c) {
    if (!c.more() || !c.here()->is(Type::word)) fail(c, c.index);
    // Any word but off turns antialiasing on; the state keeps it for with_shadows' offscreen
    // images.
    ctx.st.antialias = word_symbol(c.here()) != words().off;
    ++c.index;
    cairo_set_antialias(ctx.cr, ctx.st.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// ---------------------------------------------------------------------------------------------
// Shadows

void cmd_shadow(Context& ctx, Cursor& c) {
    if (!c.more()) fail(c, c.index);
    // The word off removes every shadow; any other word is an error.
    if (c.here()->is(Type::word)) {
        if (word_symbol(c.here()) != words().off) fail(c, c.index);
        ++c.index;
        ctx.st.shadow_on = false;
        ctx.st.shadows.clear();
        return;
    }
    if (!c.here()->is(Type::pair)) fail(c, c.index);
    // Offset pair, then an optional blur in 0..1000. A spread in -1000..1000 can follow only after
    // a blur. The colour defaults to opaque black.
    Shadow sh{double(pair::x(c.here())), double(pair::y(c.here())), 0, 0, 0xFF000000};
    ++c.index;
    if (c.more() && c.here()->is(Type::integer)) {
        sh.blur = std::clamp(integer::get(c.here()), 0, 1000);
        ++c.index;
        if (c.more() && c.here()->is(Type::integer)) {
            sh.spread = std::clamp(integer::get(c.here()), -1000, 1000);
            ++c.index;
        }
    }
    // The colour is read only when a tuple or word follows; one that does not read as a colour is
    // an error.
    if (c.more() && (c.here()->is(Type::tuple) || c.here()->is(Type::word))) {
        if (!read_color(c, sh.color)) fail(c, c.index);
        if (peek_word(c) == words().inset) ++c.index;  // accepted, no effect
    }
    // Consecutive shadow commands stack their shadows; after shadows were turned off, a new list
    // is started.
    if (!ctx.st.shadow_on) ctx.st.shadows.clear();
    ctx.st.shadow_on = true;
    ctx.st.shadows.push_back(sh);
}

// ---------------------------------------------------------------------------------------------
// Clips, transforms and push

namespace {

void run_block_in_state(Context& ctx, const Cell* block, void (*apply)(Context&, void*), void* data) {
    // The state is saved before apply, so the change lasts only while the block runs. It is
    // restored even when the block raises an error.
    State saved;
    push_state(ctx, saved);
    try {
        apply(ctx, data);
        interpret(ctx, block);
    } catch (...) {
        pop_state(ctx, saved);
        throw;
    }
    pop_state(ctx, saved);
}

bool optional_block(Cursor& c, Cell& block) {
    // Only a block is taken; anything else is left, and the cursor does not move.
    if (!c.more() || !c.here()->is(Type::block)) return false;
    block = *c.here();
    ++c.index;
    return true;
}

}  // namespace

void cmd_clip(Context& ctx, Cursor& c) {
    struct Clip {
        bool shape;
        double x1, y1, x2, y2;
        Cell path;
    } clip{};
    // Either two corners of a rectangle or a block of shape commands; anything else is an error.
    if (read_point(c, clip.x1, clip.y1)) {
        need_point(c, clip.x2, clip.y2);
    } else if (c.more() && c.here()->is(Type::block)) {
        clip.shape = true;
        clip.path = *c.here();
        ++c.index;
    } else {
        fail(c, c.index);
    }
    int32_t mode = peek_word(c);
    if (mode == words().replace || mode == words().intersect || mode == words().union_ || mode == words().xor_ || mode == words().exclude)
        ++c.index;  // every clip narrows the one in force
    // The lambda captures nothing, so it converts to run_block_in_state's function pointer, with
    // the Clip as its data.
    auto apply = [](Context& cx, void* data) {
        auto* k = static_cast<Clip*>(data);
        if (k->shape) {
            shape_build(cx, &k->path, true);
            cairo_close_path(cx.cr);
        } else {
            cairo_rectangle(cx.cr, std::min(k->x1, k->x2), std::min(k->y1, k->y2), std::abs(k->x2 - k->x1),
                            std::abs(k->y2 - k->y1));
        }
        // Under a singular transform the clip becomes an empty rectangle, so nothing later shows
        // through it.
        if (cx.st.singular) {
            cairo_new_path(cx.cr);
            cairo_rectangle(cx.cr, 0, 0, 0, 0);
        }
        cairo_clip(cx.cr);
    };
    Cell block;
    // With a block the clip holds only inside it; without one it stays until the state is popped.
    if (optional_block(c, block)) run_block_in_state(ctx, &block, apply, &clip);
    else apply(ctx, &clip);
}

namespace {

enum Target { t_drawing, t_pen, t_fill };

Target read_target(Cursor& c) {
    // The lit-words 'pen and 'fill-pen point a transform at that brush instead of the drawing.
    int32_t s = peek_word(c, Type::lit_word);
    if (s == words().pen) return ++c.index, t_pen;
    if (s == words().fill_pen) return ++c.index, t_fill;
    return t_drawing;
}

struct Transform {
    Target target;
    cairo_matrix_t m;
    // How apply_matrix uses m: op 0 multiplies by it, and ops 1 and 2 ignore it.
    int op;  // 0 multiply, 1 reset, 2 invert
};

void apply_matrix(Context& ctx, void* data) {
    auto* t = static_cast<Transform*>(data);
    cairo_matrix_t* into;
    if (t->target == t_drawing) {
        into = &ctx.st.ctm;
    } else {
        Brush& b = t->target == t_pen ? ctx.st.pen : ctx.st.fill;
        // Solid and off brushes have no transform to change, so the command does nothing for them.
        if (b.kind < kind::gradient) return;
        into = &b.transform;
    }
    if (t->op == 0) {
        cairo_matrix_t r;
        // m acts before the transform already there, so it works in the current user space.
        cairo_matrix_multiply(&r, &t->m, into);
        *into = r;
    } else if (t->op == 1) {
        cairo_matrix_init_identity(into);
        if (t->target == t_drawing) {
            // The drawing's identity is the user space it began with (a face's own origin).
            *into = ctx.base_ctm;
        }
    } else {
        cairo_matrix_t r = *into;
        // A matrix that cannot be inverted is left as it is.
        if (cairo_matrix_invert(&r) == CAIRO_STATUS_SUCCESS) *into = r;
    }
    // Only the drawing's matrix is then pushed to the Cairo context through apply_transform.
    if (t->target == t_drawing) apply_transform(ctx);
}

void about(cairo_matrix_t& m, double cx, double cy, const cairo_matrix_t& core) {
    cairo_matrix_t to, back, tmp;
    cairo_matrix_init_translate(&to, -cx, -cy);
    cairo_matrix_init_translate(&back, cx, cy);
    // Moves c to the origin, applies core, and moves back. Rotating (20,0) by 90° about (10,0)
    // gives (10,0), then (0,10), then (10,10).
    cairo_matrix_multiply(&tmp, &to, &core);
    cairo_matrix_multiply(&m, &tmp, &back);
}

void finish(Context& ctx, Cursor& c, Transform& t) {
    Cell block;
    if (optional_block(c, block)) run_block_in_state(ctx, &block, apply_matrix, &t);
    else apply_matrix(ctx, &t);
}

}  // namespace

void cmd_transform(Context& ctx, Cursor& c, int32_t which) {
    // which is 0 rotate, 1 scale, 2 translate, 3 skew, and any other value the full transform.
    Transform t{read_target(c), {}, 0};
    double cx = 0, cy = 0, a, sx, sy, dx, dy;
    cairo_matrix_t core;
    switch (which) {
        case 0:  // rotate
            need_number(c, a);
            read_point(c, cx, cy);
            cairo_matrix_init_rotate(&core, a * half_turn / 180);
            about(t.m, cx, cy, core);
            break;
        case 1:  // scale
            if (!read_number_or_percent(c, sx)) fail(c, c.index);
            if (!read_number_or_percent(c, sy)) fail(c, c.index);
            read_point(c, cx, cy);
            cairo_matrix_init_scale(&core, sx, sy);
            about(t.m, cx, cy, core);
            break;
        case 2:  // translate
            need_point(c, dx, dy);
            cairo_matrix_init_translate(&t.m, dx, dy);
            break;
        case 3: {  // skew
            double ya = 0;
            need_number(c, a);
            read_number(c, ya);
            read_point(c, cx, cy);
            // A point becomes (x + y·tan a, y + x·tan ya). The y angle is optional and defaults to
            // 0.
            cairo_matrix_init(&core, 1, std::tan(ya * half_turn / 180), std::tan(a * half_turn / 180), 1, 0, 0);
            about(t.m, cx, cy, core);
            break;
        }
        default: {  // transform: rotate, then scale, then translate, each acting first
            read_point(c, cx, cy);
            need_number(c, a);
            if (!read_number_or_percent(c, sx)) fail(c, c.index);
            if (!read_number_or_percent(c, sy)) fail(c, c.index);
            need_point(c, dx, dy);
            cairo_matrix_t r, s, tr, rs;
            cairo_matrix_init_rotate(&core, a * half_turn / 180);
            about(r, cx, cy, core);
            cairo_matrix_init_scale(&core, sx, sy);
            about(s, cx, cy, core);
            cairo_matrix_init_translate(&tr, dx, dy);
            // A point is first translated, then scaled about the centre, then rotated about it.
            cairo_matrix_multiply(&rs, &s, &r);
            cairo_matrix_multiply(&t.m, &tr, &rs);
            break;
        }
    }
    finish(ctx, c, t);
}

void cmd_matrix(Context& ctx, Cursor& c, int32_t which) {
    Transform t{read_target(c), {}, which};
    // Only which 0 reads a block of exactly six numbers, in Cairo's xx, yx, xy, yy, x0, y0 order.
    // Reset (1) and invert (2) read nothing.
    if (which == 0) {
        if (!c.more() || !c.here()->is(Type::block)) fail(c, c.index);
        Cell b = *c.here();
        int32_t at = c.index;
        Cursor inner = cursor_of(&b);
        double v[6];
        int n = 0;
        while (inner.more() && n < 6 && read_number(inner, v[n])) ++n;
        // Fewer or more than six numbers, or any other value in the block, is an error at the
        // block.
        if (n != 6 || inner.more()) fail(c, at);
        ++c.index;
        cairo_matrix_init(&t.m, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    apply_matrix(ctx, &t);
}

void cmd_push(Context& ctx, Cursor& c) {
    Cell block;
    // The block is required. With no change applied, it still runs with the state saved and
    // restored around it.
    if (!optional_block(c, block)) fail(c, c.index);
    run_block_in_state(ctx, &block, [](Context&, void*) {}, nullptr);
}

void cmd_shape(Context& ctx, Cursor& c) {
    if (!c.more() || !c.here()->is(Type::block)) fail(c, c.index);
    Cell block = *c.here();
    ++c.index;
    // The block's commands build the current path, which is then painted with the pen and fill.
    shape_build(ctx, &block, false);
    paint_current_path(ctx);
}

}  // namespace zuv::draw
