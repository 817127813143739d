// DRAW brushes and line styles: solid colours, gradients (placed on each shape or with their
// own geometry), pattern brushes recorded from DRAW blocks, bitmap brushes, and the pen's width,
// joins, caps and dashes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "ridi/draw/draw-context.h"
#include "ridi/draw/text-box.h"

namespace zuv::draw {

namespace {

// Half a turn in radians, used to turn a gradient's angle from degrees into radians.
constexpr double pi = std::numbers::pi;

// ---------------------------------------------------------------------------------------------
// Gradients

struct Stop {
    // Position along the gradient; it can lie outside 0..1 here, and add_stops clamps it.
    double at;
    // Packed as 0xAARRGGBB: add_stops takes alpha from the top byte and blue from the bottom byte.
    uint32_t color;
};

// Colour stops: colours each optionally followed by a float! position.
bool read_stops(Cursor& c, std::vector<Stop>& stops) {
    // One colour as it was read, with placed telling whether a float! position followed it.
    struct Raw {
        uint32_t color;
        bool placed;
        double at;
    };
    std::vector<Raw> raw;
    uint32_t color;
    // Each colour can take its own position; reading ends at the first value that is not a colour.
    while (read_color(c, color)) {
        Raw r{color, false, 0};
        if (c.more() && c.here()->is(Type::float_)) {
            r.at = float_::get(c.here());
            // A position that is infinite or NaN is an error at that value.
            if (!std::isfinite(r.at)) fail(c, c.index);
            r.placed = true;
            ++c.index;
        }
        raw.push_back(r);
    }
    // Fewer than two colours is not a gradient; the cursor is left after what was read, and
    // callers raise the error at the first colour.
    if (raw.size() < 2) return false;
    // An unplaced stop sits where the last stop left off, and then moves the running position on
    // by 1/(n-1). For three unplaced colours the step is 0.5, giving 0, 0.5 and 1. For red 0.2,
    // blue, green the result is 0.2, 0.2 and 0.7, since blue starts at red's position.
    double step = 1.0 / double(raw.size() - 1), running = 0;
    for (const Raw& r : raw) {
        if (r.placed) {
            stops.push_back({r.at, r.color});
            running = r.at;
        } else {
            stops.push_back({running, r.color});
            running += step;
        }
    }
    return true;
}

void add_stops(cairo_pattern_t* p, const std::vector<Stop>& stops) {
    for (const Stop& s : stops) {
        uint32_t c = s.color;
        // Positions are clamped to Cairo's 0..1 range; each 8-bit channel is divided by 255.
        cairo_pattern_add_color_stop_rgba(p, std::clamp(s.at, 0.0, 1.0), ((c >> 16) & 0xFF) / 255.0,
                                          ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0);
    }
}

cairo_extend_t read_spread(Cursor& c) {
    // The spread word is optional: with no known word nothing is consumed and the result is pad.
    int32_t s = peek_word(c);
    if (s == words().pad) {
        ++c.index;
        return CAIRO_EXTEND_PAD;
    }
    if (s == words().repeat) {
        ++c.index;
        return CAIRO_EXTEND_REPEAT;
    }
    if (s == words().reflect) {
        ++c.index;
        return CAIRO_EXTEND_REFLECT;
    }
    return CAIRO_EXTEND_PAD;
}

void read_gradient(Context&, Cursor& c, Brush& b, int32_t type) {
    cairo_pattern_t* p = nullptr;
    std::vector<Stop> stops;
    // Every gradient starts with an identity brush transform, so turns from an earlier gradient do
    // not carry over.
    cairo_matrix_init_identity(&b.transform);
    double x, y;
    // A leading point selects the offset form: offset point, integer start and end, up to three
    // extras, then colours. Otherwise the colours come first and the geometry follows them.
    if (read_point(c, x, y)) {
        // Offset point, start and end, up to three numbers, then the colours.
        auto need_integer = [&](double& v) {
            // Start and end must be integer! values; anything else is an error at the current
            // value.
            if (!c.more() || !c.here()->is(Type::integer)) fail(c, c.index);
            v = integer::get(c.here());
            ++c.index;
        };
        double start, end, angle = 0, scale_x = 1, scale_y = 1;
        need_integer(start);
        need_integer(end);
        double* extra[] = {&angle, &scale_x, &scale_y};
        for (double* e : extra)
            if (!c.more() || c.here()->is(Type::float_) || !read_number(c, *e)) break;
        int32_t at = c.index;
        if (!read_stops(c, stops)) fail(c, at);
        if (type == words().linear) {
            // The gradient runs horizontally through the offset point: x 10, start 0 and end 100
            // run from (10,y) to (110,y).
            p = cairo_pattern_create_linear(x + start, y, x + end, y);
        } else {
            // A radial gradient here is centred on the offset point; its radius is the distance
            // between start and end, growing from a zero radius.
            double r = std::abs(end - start);
            p = cairo_pattern_create_radial(x, y, 0, x, y, r);
        }
        // The transform maps pattern space to user space. The angle, in degrees, turns it about
        // the origin, and any scale acts after the turn.
        if (angle != 0) cairo_matrix_rotate(&b.transform, angle * pi / 180);
        if (scale_x != 1 || scale_y != 1) {
            cairo_matrix_t s;
            cairo_matrix_init_scale(&s, scale_x, scale_y);
            cairo_matrix_multiply(&b.transform, &b.transform, &s);
        }
        add_stops(p, stops);
        // The offset form reads no spread word and always pads past its ends.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        b.kind = kind::gradient;
    } else {
        int32_t at = c.index;
        if (!read_stops(c, stops)) fail(c, at);
        double x1, y1, x2, y2;
        // Explicit geometry is fixed in user space. Without geometry the brush is a unit gradient
        // that set_source fits to each painted shape's box (placed_gradient).
        b.kind = kind::gradient;
        if (type == words().linear) {
            if (read_point(c, x1, y1)) {
                need_point(c, x2, y2);
                p = cairo_pattern_create_linear(x1, y1, x2, y2);
            } else {
                // A unit line from 0 to 1, which set_source stretches across the shape's width.
                p = cairo_pattern_create_linear(0, 0, 1, 0);
                b.kind = kind::placed_gradient;
            }
        } else if (type == words().radial) {
            double r;
            // Centre, radius and focus are each optional, and the focus defaults to the centre. A
            // centre given without a radius is an error.
            bool centre = read_point(c, x1, y1);
            if (!centre) x1 = y1 = 0;
            if (read_number(c, r)) {
                double fx = x1, fy = y1;
                read_point(c, fx, fy);
                p = cairo_pattern_create_radial(fx, fy, 0, x1, y1, std::abs(r));
            } else if (centre) {
                fail(c, c.index);
            } else {
                // A unit circle at the origin, which set_source scales to the shape's box.
                p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
                b.kind = kind::placed_gradient;
            }
        } else {
            // diamond: the box of its two points; centred in it, reaching its nearer sides.
            if (read_point(c, x1, y1)) {
                need_point(c, x2, y2);
                double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
                // For corners (0,0) and (100,40), the centre is (50,20) and the radius is 20; an
                // optional third point moves the focus.
                double r = std::min(std::abs(x2 - x1), std::abs(y2 - y1)) / 2;
                double fx = cx, fy = cy;
                read_point(c, fx, fy);
                p = cairo_pattern_create_radial(fx, fy, 0, cx, cy, r);
            } else {
                p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
                b.kind = kind::placed_gradient;
            }
        }
        add_stops(p, stops);
        // The spread word comes after the geometry.
        cairo_pattern_set_extend(p, read_spread(c));
    }
    // The brush's pattern is replaced by the one just built.
    b.pattern.reset(p);
    // A diamond is kept as radial; set_source's placement tells only linear apart from every other
    // gradient word.
    b.gradient_word = type == words().diamond ? words().radial : type;
}

// ---------------------------------------------------------------------------------------------
// Pattern and bitmap brushes

// Tile mode after the points: the extend of the brush, and mirror flags per axis.
void read_tile_mode(Cursor& c, bool& mx, bool& my, bool& clamp) {
    int32_t s = peek_word(c);
    // All flags are cleared first, so with no mode word the brush repeats the tile unmirrored;
    // tile is consumed with no flag set.
    mx = my = clamp = false;
    if (s == words().tile) ++c.index;
    else if (s == words().flip_x) mx = true, ++c.index;
    else if (s == words().flip_y) my = true, ++c.index;
    else if (s == words().flip_xy) mx = my = true, ++c.index;
    else if (s == words().clamp) clamp = true, ++c.index;
}

// An image brush from a tile surface; mirrored axes become a doubled tile repeated.
void image_brush(Brush& b, cairo_surface_t* tile, bool mx, bool my, bool clamp) {
    // Called by read_pattern and read_bitmap with a tile that they destroy afterwards. The Cairo
    // pattern holds its own reference to the surface it is made from.
    int tw = cairo_image_surface_get_width(tile), th = cairo_image_surface_get_height(tile);
    cairo_surface_t* src = tile;
    if (mx || my) {
        // A mirrored axis doubles the surface: the plain tile goes in the first half and its
        // mirror image in the second.
        src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw * (mx ? 2 : 1), th * (my ? 2 : 1));
        cairo_t* t = cairo_create(src);
        for (int i = 0; i < (mx ? 2 : 1); ++i)
            for (int j = 0; j < (my ? 2 : 1); ++j) {
                cairo_save(t);
                // Translating by twice the size and then scaling by -1 maps 0..tw onto 2tw..tw.
                // With tw 10, x 0 lands at 20 and x 10 lands at 10, filling the second half
                // mirrored.
                cairo_translate(t, i ? 2.0 * tw : 0, j ? 2.0 * th : 0);
                cairo_scale(t, i ? -1 : 1, j ? -1 : 1);
                cairo_set_source_surface(t, tile, 0, 0);
                cairo_paint(t);
                cairo_restore(t);
            }
        cairo_destroy(t);
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(src);
    // Only the doubled surface is owned here; the pattern keeps its own reference to it.
    if (src != tile) cairo_surface_destroy(src);
    // Clamp repeats the edge pixels outward; every other mode tiles endlessly.
    cairo_pattern_set_extend(p, clamp ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    b.pattern.reset(p);
    // The tile starts at the user origin until a pen or fill-pen transform moves it.
    cairo_matrix_init_identity(&b.transform);
    b.kind = kind::image;
}

void read_pattern(Context& ctx, Cursor& c, Brush& b) {
    double w_, h_;
    // The tile's full size comes first; two optional points then crop a part of it.
    need_point(c, w_, h_);
    double x1 = 0, y1 = 0, x2 = w_, y2 = h_;
    // The second crop point is read only after a first; without one the crop keeps ending at the
    // full size.
    if (read_point(c, x1, y1)) read_point(c, x2, y2);
    // The crop's far corner cannot pass the full size; its near corner is not clamped.
    x2 = std::min(x2, w_);
    y2 = std::min(y2, h_);
    bool mx, my, clamp;
    read_tile_mode(c, mx, my, clamp);
    if (!c.more() || !c.here()->is(Type::block)) fail(c, c.index);
    Cell tile_commands = *c.here();
    ++c.index;
    // Fractional sizes round up: a crop 10.2 by 5 gives an 11 by 5 tile.
    int tw = static_cast<int>(std::ceil(x2 - x1)), th = static_cast<int>(std::ceil(y2 - y1));
    // An empty tile, or one of more than 2^26 pixels, gives an off brush rather than an error.
    if (tw < 1 || th < 1 || int64_t(tw) * th > (int64_t(1) << 26)) {
        b.kind = kind::off;
        b.pattern.reset(nullptr);
        return;
    }
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    Context sub;
    sub.cr = cairo_create(tile);
    sub.surface = tile;
    // The commands draw with the caller's pens and settings. Their transform only shifts the
    // crop's corner to the tile's (0,0): with x1 5, user x 5 lands in column 0.
    sub.st = ctx.st;
    cairo_matrix_init_translate(&sub.st.ctm, -x1, -y1);
    apply_transform(sub);
    // If the block raises an error, the context and tile are destroyed before the error goes on,
    // so neither leaks.
    try {
        interpret(sub, &tile_commands);
    } catch (...) {
        cairo_destroy(sub.cr);
        cairo_surface_destroy(tile);
        throw;
    }
    cairo_destroy(sub.cr);
    image_brush(b, tile, mx, my, clamp);
    cairo_surface_destroy(tile);
}

void read_bitmap(Context& ctx, Cursor& c, Brush& b) {
    if (!c.more() || !c.here()->is(Type::word)) fail(c, c.index);
    // The image must be named by a word whose value is an image!; a literal image is an error.
    const Cell* v = word_value(c.here());
    if (!v || !v->is(Type::image)) fail(c, c.index);
    Cell img = *v;
    ++c.index;
    // The crop defaults to the whole image and is clamped to its size, as in read_pattern.
    double x1 = 0, y1 = 0, x2 = image::width(&img), y2 = image::height(&img);
    double iw = x2, ih = y2;
    if (read_point(c, x1, y1)) read_point(c, x2, y2);
    x2 = std::min(x2, iw);
    y2 = std::min(y2, ih);
    bool mx, my, clamp;
    read_tile_mode(c, mx, my, clamp);
    cairo_surface_t* whole = surface_of_image(&img);
    int tw = static_cast<int>(std::ceil(x2 - x1)), th = static_cast<int>(std::ceil(y2 - y1));
    // When there is no surface for the image, or the crop is empty, the brush turns off; the
    // surface is destroyed only if it exists.
    if (!whole || tw < 1 || th < 1) {
        if (whole) cairo_surface_destroy(whole);
        b.kind = kind::off;
        b.pattern.reset(nullptr);
        return;
    }
    (void)ctx;
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    cairo_t* t = cairo_create(tile);
    // Painting the whole image offset by the crop's corner copies just the cropped part into the
    // tile.
    cairo_set_source_surface(t, whole, -x1, -y1);
    cairo_paint(t);
    cairo_destroy(t);
    cairo_surface_destroy(whole);
    image_brush(b, tile, mx, my, clamp);
    cairo_surface_destroy(tile);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Brushes and line styles

void cmd_brush(Context& ctx, Cursor& c, bool pen) {
    // pen chooses the stroke brush; otherwise the fill brush changes.
    Brush& b = pen ? ctx.st.pen : ctx.st.fill;
    uint32_t color;
    int32_t s = peek_word(c);
    if (read_color(c, color)) {
        // A plain pen colour also becomes the text colour, unless a font set its own colour.
        if (pen && !ctx.st.font_color_set) ctx.st.text_color = color;
        b.kind = kind::solid;
        b.color = color;
        // A solid brush drops any pattern, so set_source paints its colour.
        b.pattern.reset(nullptr);
    } else if (s == words().off) {
        ++c.index;
        // Off keeps the brush's colour and pattern; only its kind changes.
        b.kind = kind::off;
    } else if (s == words().linear || s == words().radial || s == words().diamond) {
        ++c.index;
        read_gradient(ctx, c, b, s);
    } else if (s == words().pattern) {
        ++c.index;
        read_pattern(ctx, c, b);
    } else if (s == words().bitmap) {
        ++c.index;
        read_bitmap(ctx, c, b);
    } else {
        // Any other value is an error at that value, with the cursor not moved.
        fail(c, c.index);
    }
    // While the line width is zero the pen stays off. Its new kind waits in pen_before_zero until
    // cmd_line_width gives it a width again.
    if (pen && ctx.st.line_width == 0 && b.kind != kind::off) {
        ctx.st.pen_before_zero = b.kind;
        b.kind = kind::off;
    }
}

void cmd_line_width(Context& ctx, Cursor& c) {
    double v;
    need_number(c, v);
    State& s = ctx.st;
    // Zero turns the pen off and keeps its kind. The check on the old width stops a second zero
    // from saving off over the kept kind. A solid pen given width 0 and then 2 comes back solid.
    if (v == 0) {
        if (s.line_width != 0) s.pen_before_zero = s.pen.kind;
        s.pen.kind = kind::off;
    } else if (s.line_width == 0) {
        s.pen.kind = s.pen_before_zero;
    }
    // A negative width is stored as its magnitude.
    s.line_width = std::abs(v);
}

void cmd_line_join(Context& ctx, Cursor& c) {
    if (!c.more() || !c.here()->is(Type::word)) fail(c, c.index);
    int32_t s = word_symbol(c.here());
    ++c.index;
    // The codes index stroke_setup's joins table: 0 miter, 1 bevel, 2 round, 3 miter-bevel. An
    // unknown word gives miter.
    ctx.st.join = s == words().bevel ? 1 : s == words().round ? 2 : s == words().miter_bevel ? 3 : 0;
}

void cmd_line_cap(Context& ctx, Cursor& c) {
    if (!c.more() || !c.here()->is(Type::word)) fail(c, c.index);
    int32_t s = word_symbol(c.here());
    ++c.index;
    // The codes index stroke_setup's caps table: 0 butt, 1 square, 2 round. An unknown word gives
    // butt.
    ctx.st.cap = s == words().square ? 1 : s == words().round ? 2 : 0;
}

void cmd_line_pattern(Context& ctx, Cursor& c) {
    std::vector<double> dashes;
    bool usable = false;
    // Only integer! values are read; the first other value ends the pattern. The lengths are in
    // line widths, since stroke_setup multiplies them by the width.
    while (c.more() && c.here()->is(Type::integer)) {
        int32_t v = integer::get(c.here());
        dashes.push_back(v);
        if (v < 0) usable = false, dashes.push_back(-1);
        else if (v > 0) usable = true;
        ++c.index;
    }
    // Cairo refuses negative lengths and an all-zero pattern: those draw solid lines.
    if (!usable || std::any_of(dashes.begin(), dashes.end(), [](double d) { return d < 0; })) dashes.clear();
    ctx.st.dashes = std::move(dashes);
}

}  // namespace zuv::draw
