// The DRAW interpreter: running a drawing onto an image! or a Cairo context, the command
// table with its argument readers, nested blocks, set-words, push and pop of the state, and
// the DRAW errors (draw-invalid, draw-infinite, and the quiet stop of silent mode).
#include "ridi/draw/draw.h"

#include <cmath>
#include <unordered_map>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "library/boot.h"
#include "memory/cycle-stack.h"
#include "memory/stack.h"
#include "ridi/draw/draw-context.h"
#include "ridi/draw/text-box.h"
#include "runtime/print.h"
#include "runtime/throw.h"

namespace zuv::draw {

// ---------------------------------------------------------------------------------------------
// Cells, words and arguments

Cell* Cursor::at(int32_t i) const { return series::buffer(&block)->cells() + i; }

// Builds a cursor from the block's head to its buffer's end. A head past the end is pulled back to
// the end, so the cursor starts with nothing left to read and never reads past the cells.
Cursor cursor_of(const Cell* block) {
    Cursor c{*block, series::head(block), series::buffer_length(block)};
    if (c.index > c.end) c.index = c.end;
    return c;
}

// Interns the name and resolves it to its canonical symbol id. That is the form the command table
// is keyed by, and the form word lookups compare against.
int32_t sym(const char* name) { return symbol::resolve(symbol::make(name)); }

// Gives 0 for a cell that is not of type t, so callers comparing the result with sym(...) get a
// mismatch for anything that is not such a word.
int32_t word_symbol(const Cell* c, Type t) {
    return c->is(t) ? symbol::resolve(word::symbol_of(c)) : 0;
}

// Returns null for an unbound word, a word with a negative index, or a word whose value is unset.
// Callers treat null as "no value" rather than raising.
const Cell* word_value(const Cell* word) {
    if (!word::binding_of(word) || word::index_of(word) < 0) return nullptr;
    const Cell* v = context::get(word);
    return v->is(Type::unset) ? nullptr : v;
}

namespace {

// Silent mode is on only when system/ridi/silent? exists, is a logic! and is true. A missing field
// or any other type counts as off.
bool quiet_q() {
    const Cell* silent = object::system_field({"ridi", "silent?"});
    return silent && silent->is(Type::logic) && logic::get(silent);
}

// Coordinates far beyond any surface are held where Cairo's fixed-point geometry (24.8 bits)
// still holds them; values that are not numbers at all are refused by the readers.
constexpr double coordinate_limit = 4.0e6;
// Clamps into [-4e6, 4e6]: 1e9 becomes 4e6 and -5e6 becomes -4e6. NaN fails both comparisons and
// passes through unchanged, so readers check finiteness before calling this.
double held(double v) { return v > coordinate_limit ? coordinate_limit : v < -coordinate_limit ? -coordinate_limit : v; }

}  // namespace

// The error's argument is a copy of the block cell with its head moved to index, so the message
// shows the drawing from the offending value on. In silent mode a QuietStop is thrown instead,
// which run swallows to end the drawing without an error.
[[noreturn]] void raise_at(const Cell* block, int32_t index, bool infinite) {
    if (quiet_q()) throw QuietStop{};
    Cell at = *block;
    series::set_head(&at, index);
    error::raise(infinite ? error::id::script_draw_infinite : error::id::script_draw_invalid, &at);
}

// Reads one integer! or float! at the cursor and advances past it. It returns false without
// advancing when the block is exhausted or the cell is another type, so callers can probe for
// optional arguments. Non-finite values fail at their own position; finite ones are clamped by
// held.
bool read_number(Cursor& c, double& v) {
    if (!c.more()) return false;
    const Cell* x = c.here();
    if (x->is(Type::integer)) v = integer::get(x);
    else if (x->is(Type::float_)) v = static_cast<float>(float_::get(x));
    else return false;
    if (!std::isfinite(v)) fail(c, c.index);
    v = held(v);
    ++c.index;
    return true;
}

// A percent! is read as its stored value, with the same finiteness check and clamp. Any other cell
// falls back to read_number.
bool read_number_or_percent(Cursor& c, double& v) {
    if (c.more() && c.here()->is(Type::percent)) {
        v = percent::get(c.here());
        if (!std::isfinite(v)) fail(c, c.index);
        v = held(v);
        ++c.index;
        return true;
    }
    return read_number(c, v);
}

// Accepts a pair! or a point2D!; the finiteness check is made only for point2D!. Both coordinates
// are clamped, and the cursor advances only on success.
bool read_point(Cursor& c, double& x, double& y) {
    if (!c.more()) return false;
    const Cell* p = c.here();
    if (p->is(Type::pair)) {
        x = pair::x(p);
        y = pair::y(p);
    } else if (p->is(Type::point2D)) {
        x = point::get(p, 0);
        y = point::get(p, 1);
        if (!std::isfinite(x) || !std::isfinite(y)) fail(c, c.index);
    } else {
        return false;
    }
    x = held(x);
    y = held(y);
    ++c.index;
    return true;
}

// A word is looked up first and must hold a tuple!. Anything else, including an unset word, yields
// false and leaves color untouched.
bool color_of(const Cell* value, uint32_t& color) {
    if (value->is(Type::word)) {
        value = word_value(value);
        if (!value) return false;
    }
    if (!value->is(Type::tuple)) return false;
    color = image::pixel_of_tuple(value);
    return true;
}

// Advances only when the cell is a usable colour, so a missing colour leaves the cursor on the
// next argument.
bool read_color(Cursor& c, uint32_t& color) {
    if (!c.more() || !color_of(c.here(), color)) return false;
    ++c.index;
    return true;
}

// The pixel holds alpha in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7, each scaled to
// 0..1. For example, 0x80FF0000 gives red 1.0 with alpha 128/255, about 0.502.
void set_color(cairo_t* cr, uint32_t color) {
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                          (color >> 24) / 255.0);
}

// A set-word gets the block positioned just after itself, so it refers to the rest of the drawing
// from there on; an unbound word raises not-defined. Only the set-word is skipped: the commands
// after it still run.
void set_word_here(Cursor& c) {
    Cell word = *c.here();
    Cell rest = c.block;
    series::set_head(&rest, c.index + 1);
    if (!word::binding_of(&word) || word::index_of(&word) < 0) error::raise(error::id::script_not_defined, &word);
    context::set(&word, &rest);
    ++c.index;
}

// ---------------------------------------------------------------------------------------------
// Transforms and state

void apply_transform(Context& ctx) {
    // Works on a copy because cairo_matrix_invert overwrites its argument; the stored ctm itself
    // is what goes to Cairo.
    cairo_matrix_t m = ctx.st.ctm;
    // A transform that throws shapes past the fixed-point range, or folds the plane, draws
    // nothing rather than garbage.
    auto tame = [](const cairo_matrix_t& t) {
        // The negated <= also rejects NaN. Linear terms above 1e4 in magnitude, or translations
        // beyond coordinate_limit, make the matrix unusable.
        for (double v : {t.xx, t.yx, t.xy, t.yy})
            if (!(std::abs(v) <= 1.0e4)) return false;
        return std::abs(t.x0) <= coordinate_limit && std::abs(t.y0) <= coordinate_limit;
    };
    // A matrix that fails the check or cannot be inverted (a zero scale, say) marks the state
    // singular and leaves Cairo's current matrix unchanged.
    if (tame(m) && cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
        cairo_set_matrix(ctx.cr, &ctx.st.ctm);
        ctx.st.singular = false;
    } else {
        ctx.st.singular = true;
    }
}

// Saves the engine state and Cairo's state together. Each push must be matched by a pop_state with
// the same saved value, so that the two stacks stay in step.
void push_state(Context& ctx, State& saved) {
    saved = ctx.st;
    cairo_save(ctx.cr);
}

// Cairo's restore brings back its own settings; the engine state is then copied back. Its
// transform and antialias are set on Cairo again, so Cairo agrees with the restored state,
// including its singular flag.
void pop_state(Context& ctx, State& saved) {
    cairo_restore(ctx.cr);
    ctx.st = saved;
    apply_transform(ctx);
    cairo_set_antialias(ctx.cr, ctx.st.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// ---------------------------------------------------------------------------------------------
// The command table

namespace {

// The order matters: rotate..transform and matrix..invert-matrix are consecutive runs, so
// run_command passes each command's offset within its run as a sub-kind.
enum Command {
    c_pen, c_fill_pen, c_line_width, c_line_join, c_line_cap, c_line_pattern, c_box, c_line, c_triangle,
    c_polygon, c_circle, c_ellipse, c_anti_alias, c_font, c_text, c_arc, c_curve, c_spline, c_image,
    c_shadow, c_clip, c_shape, c_rotate, c_scale, c_translate, c_skew, c_transform, c_push, c_matrix,
    c_reset_matrix, c_invert_matrix,
};

// The table is built once, on first use, as a static local. It is keyed by resolved symbol id, so
// it matches the value of symbol::resolve(word::symbol_of(word)) in interpret.
const std::unordered_map<int32_t, Command>& commands() {
    static const std::unordered_map<int32_t, Command> table = [] {
        std::unordered_map<int32_t, Command> t;
        const std::pair<const char*, Command> names[] = {
            {"pen", c_pen}, {"fill-pen", c_fill_pen}, {"line-width", c_line_width}, {"line-join", c_line_join},
            {"line-cap", c_line_cap}, {"line-pattern", c_line_pattern}, {"box", c_box}, {"line", c_line},
            {"triangle", c_triangle}, {"polygon", c_polygon}, {"circle", c_circle}, {"ellipse", c_ellipse},
            {"anti-alias", c_anti_alias}, {"font", c_font}, {"text", c_text}, {"arc", c_arc}, {"curve", c_curve},
            {"spline", c_spline}, {"image", c_image}, {"shadow", c_shadow}, {"clip", c_clip}, {"shape", c_shape},
            {"rotate", c_rotate}, {"scale", c_scale}, {"translate", c_translate}, {"skew", c_skew},
            {"transform", c_transform}, {"push", c_push}, {"matrix", c_matrix}, {"reset-matrix", c_reset_matrix},
            {"invert-matrix", c_invert_matrix},
        };
        for (auto& [name, command] : names) t.emplace(sym(name), command);
        return t;
    }();
    return table;
}

void run_command(Context& ctx, Cursor& c, Command command) {
    switch (command) {
        // pen and fill-pen share one reader; the flag picks the pen rather than the fill.
        case c_pen: return cmd_brush(ctx, c, true);
        case c_fill_pen: return cmd_brush(ctx, c, false);
        case c_line_width: return cmd_line_width(ctx, c);
        case c_line_join: return cmd_line_join(ctx, c);
        case c_line_cap: return cmd_line_cap(ctx, c);
        case c_line_pattern: return cmd_line_pattern(ctx, c);
        case c_box: return cmd_box(ctx, c);
        case c_line: return cmd_line(ctx, c);
        // triangle and polygon share one reader with 3 as the point count argument; the flag is
        // true only for triangle.
        case c_triangle: return cmd_polygon(ctx, c, 3, true);
        case c_polygon: return cmd_polygon(ctx, c, 3, false);
        case c_circle: return cmd_circle(ctx, c);
        case c_ellipse: return cmd_ellipse(ctx, c);
        case c_anti_alias: return cmd_anti_alias(ctx, c);
        case c_font: return cmd_font(ctx, c);
        case c_text: return cmd_text(ctx, c);
        case c_arc: return cmd_arc(ctx, c);
        case c_curve: return cmd_curve(ctx, c);
        case c_spline: return cmd_spline(ctx, c);
        case c_image: return cmd_image(ctx, c);
        case c_shadow: return cmd_shadow(ctx, c);
        case c_clip: return cmd_clip(ctx, c);
        case c_shape: return cmd_shape(ctx, c);
        case c_push: return cmd_push(ctx, c);
        case c_rotate: case c_scale: case c_translate: case c_skew: case c_transform:
            // Sub-kinds: rotate 0, scale 1, translate 2, skew 3, transform 4.
            return cmd_transform(ctx, c, command - c_rotate);
        case c_matrix: case c_reset_matrix: case c_invert_matrix:
            // Sub-kinds: matrix 0, reset-matrix 1, invert-matrix 2.
            return cmd_matrix(ctx, c, command - c_matrix);
    }
}

}  // namespace

// Runs a block's values in order: command words read their own arguments and advance the cursor,
// set-words capture the rest of the block, and nested blocks recurse. A block whose series node is
// already being run further up raises draw-infinite, so a block that contains itself cannot
// recurse forever.
void interpret(Context& ctx, const Cell* block) {
    Cursor c = cursor_of(block);
    Ref node = series::node(block);
    if (cycle_stack::find(node)) raise_at(block, series::head(block), true);
    cycle_stack::push(node);
    const auto& table = commands();
    while (c.more()) {
        Cell v = *c.here();
        switch (v.type()) {
            case Type::word: {
                // A word that names no command fails at its own position.
                auto found = table.find(symbol::resolve(word::symbol_of(&v)));
                if (found == table.end()) fail(c, c.index);
                // The cursor moves past the command word first, so the command starts reading at
                // its first argument.
                ++c.index;
                run_command(ctx, c, found->second);
                break;
            }
            case Type::set_word:
                set_word_here(c);
                break;
            case Type::block:
                // The nested block is run from its own head; the outer cursor moves past it only
                // after it returns.
                interpret(ctx, &v);
                ++c.index;
                break;
            default:
                fail(c, c.index);
        }
    }
    // Reached only when nothing was thrown; otherwise the cycle_stack::Scope held by the caller
    // undoes the pushes.
    cycle_stack::pop();
}

// ---------------------------------------------------------------------------------------------
// Begin, run, end

namespace {

// Sets the defaults: a solid pen, no fill, identity brush transforms, and matching Cairo line and
// fill settings. The context's current matrix becomes the starting ctm and is kept as base_ctm, so
// for a face it is the face's user space.
void begin(Context& ctx, cairo_t* cr) {
    ctx.cr = cr;
    ctx.st = State{};
    ctx.st.pen.kind = kind::solid;
    ctx.st.fill.kind = kind::off;
    cairo_matrix_init_identity(&ctx.st.pen.transform);
    cairo_matrix_init_identity(&ctx.st.fill.transform);
    cairo_get_matrix(cr, &ctx.st.ctm);
    ctx.base_ctm = ctx.st.ctm;
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr, 10.0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

// Runs the block; errors other than the quiet stop pass on with the cycle stack restored.
void run(Context& ctx, const Cell* commands) {
    cycle_stack::Scope scope;
    try {
        interpret(ctx, commands);
    } catch (const QuietStop&) {
    }
}

}  // namespace

// Converts straight ARGB to Cairo's premultiplied form by multiplying each channel by alpha/255
// with rounding. For example, 0x80FF0000 gives (255*128+127)/255 = 128, so 0x80800000. Opaque
// pixels are copied as they are, and fully transparent ones become 0.
void premultiply(const uint32_t* from, uint32_t* to, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        uint32_t p = from[i], a = p >> 24;
        if (a == 255) {
            to[i] = p;
        } else if (a == 0) {
            to[i] = 0;
        } else {
            auto m = [a](uint32_t v) { return (v * a + 127) / 255; };
            to[i] = (a << 24) | (m((p >> 16) & 0xFF) << 16) | (m((p >> 8) & 0xFF) << 8) | m(p & 0xFF);
        }
    }
}

// Reverses premultiply: each channel is scaled by 255/alpha with rounding and capped at 255. For
// example, 0x80800000 gives (128*255+64)/128 = 255, so 0x80FF0000. A fully transparent pixel
// becomes 0, losing its colour.
void unpremultiply(const uint32_t* from, uint32_t* to, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        uint32_t p = from[i], a = p >> 24;
        if (a == 255) {
            to[i] = p;
        } else if (a == 0) {
            to[i] = 0;
        } else {
            auto d = [a](uint32_t v) {
                uint32_t r = (v * 255 + a / 2) / a;
                return r > 255 ? 255u : r;
            };
            to[i] = (a << 24) | (d((p >> 16) & 0xFF) << 16) | (d((p >> 8) & 0xFF) << 8) | d(p & 0xFF);
        }
    }
}

namespace {

// Back from the drawing: a pixel the drawing left as it found it keeps its straight colour
// exactly (the trip through premultiplied form loses the colour of transparent pixels).
void store_back(const uint32_t* drawn, uint32_t* pixels, int64_t count) {
    // The image's old pixel is premultiplied and compared with what Cairo holds; only changed
    // pixels are converted back. For example, an untouched 0x00FF0000 premultiplies to 0, matching
    // Cairo's 0, and so stays 0x00FF0000.
    for (int64_t i = 0; i < count; ++i) {
        uint32_t was = pixels[i], found;
        premultiply(&was, &found, 1);
        if (drawn[i] != found) unpremultiply(drawn + i, pixels + i, 1);
    }
}

}  // namespace

// An empty image or one without pixels returns before any command runs. The surface is made fresh
// for each call; if it cannot be made, it is freed and no-memory is raised.
void draw_image(Cell* image_cell, Cell* commands) {
    int32_t w = image::width(image_cell), h = image::height(image_cell);
    if (w <= 0 || h <= 0 || !image::pixels(image_cell)) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        error::raise(error::id::internal_no_memory);
    }
    // Rows are copied one at a time because Cairo's stride may be wider than the image's packed
    // rows of w pixels.
    auto copy_rows = [&](bool into_surface) {
        uint32_t* pixels = image::pixels(image_cell);
        uint8_t* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + int64_t(y) * stride);
            if (into_surface) premultiply(pixels + int64_t(y) * w, row, w);
            else store_back(row, pixels + int64_t(y) * w, w);
        }
    };
    // Direct access to the surface's data is bracketed by a flush before writing and mark_dirty
    // after, as Cairo requires.
    cairo_surface_flush(surface);
    copy_rows(true);
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    Context ctx;
    ctx.surface = surface;
    ctx.target_image = *image_cell;
    begin(ctx, cr);
    // What was drawn stays in the image, also when an error ends the drawing.
    auto finish = [&] {
        // Runs on both the normal and the error path. The surface is flushed so its data is final
        // before the copy back, and the image is marked changed before the surface is freed.
        ctx.st = State{};
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        copy_rows(false);
        image::mark_dirty(image_cell);
        cairo_surface_destroy(surface);
    };
    try {
        run(ctx, commands);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

namespace {

// The theme's text colour (system/ridi/metrics/colors/text), as a pixel.
bool theme_ink(uint32_t* color) {
    // Walks system/ridi/metrics, then its colors map, then the text key. Any missing or wrongly
    // typed step returns false and leaves color as it was.
    Cell* metrics = object::system_field({"ridi", "metrics"});
    if (!metrics || !metrics->is(Type::object)) return false;
    Cell m = *metrics;
    Cell* colors = object::find_value(&m, sym("colors"));
    if (!colors || !colors->is(Type::map)) return false;
    Cell c = *colors, key;
    word::make_at(&key, Type::word, context::global, symbol::make("text"), -1);
    map::select(&c, &key, false, false);
    if (!c.is(Type::tuple)) return false;
    *color = image::pixel_of_tuple(&c);
    return true;
}

// The ink of a label without a font colour: black or white, whichever stands out from its
// own opaque colour; on the window's background (no colour of its own) the theme's text
// colour, light in a dark theme.
uint32_t label_ink(const Cell* color) {
    // Starts as opaque black. Alpha below 0x80 counts as having no colour of its own. With luma
    // weights 0.299, 0.587 and 0.114, navy (0,0,128) scores 14.6 and gets white ink, while yellow
    // (255,255,0) scores 225.9 and gets black.
    uint32_t ink = 0xFF000000;
    if (color && color->is(Type::tuple)) {
        uint32_t c = image::pixel_of_tuple(color);
        if ((c >> 24) < 0x80) return theme_ink(&ink) ? ink : 0xFF000000;
        double luma = 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
        return luma < 128 ? 0xFFFFFFFF : 0xFF000000;
    }
    return theme_ink(&ink) ? ink : 0xFF000000;
}

// The face's own look under its drawing: its colour (or transparency), its image scaled to its
// size, and its text laid out by the text-box engine (not for windows).
void paint_face_body(Context& ctx, const Cell* face) {
    cairo_t* cr = ctx.cr;
    Cell f = *face;
    // Gives a facet's value only when the face has a field of that name, and null otherwise.
    auto facet = [&](const char* name) -> Cell* {
        int32_t i = object::find_index(&f, sym(name));
        return i < 0 ? nullptr : object::find_value(&f, sym(name));
    };
    cairo_save(cr);
    // SOURCE replaces the area's pixels instead of blending. With no colour, color stays 0, which
    // clears the area to fully transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    uint32_t color = 0;
    const Cell* c = facet("color");
    if (c && c->is(Type::tuple)) color = image::pixel_of_tuple(c);
    set_color(cr, color);
    cairo_paint(cr);
    cairo_restore(cr);
    double w = 0, h = 0;
    // The size comes from a pair or a point2D. Otherwise it stays 0 and no image is drawn.
    if (const Cell* size = facet("size")) {
        if (size->is(Type::pair)) w = pair::x(size), h = pair::y(size);
        else if (size->is(Type::point2D)) w = point::get(size, 0), h = point::get(size, 1);
    }
    if (Cell* img = facet("image"); img && img->is(Type::image) && w > 0 && h > 0) {
        Cell held = *img;
        if (cairo_surface_t* s = surface_of_image(&held)) {
            cairo_save(cr);
            // Maps the image's pixel size onto the face size: for example, a 50x25 image on a
            // 100x100 face is scaled by 2 and 4.
            cairo_scale(cr, w / cairo_image_surface_get_width(s), h / cairo_image_surface_get_height(s));
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(s);
        }
    }
    const Cell* type = facet("type");
    const Cell* text = facet("text");
    if (text && text->is(Type::string) && !(type && word_symbol(type) == sym("window"))) {
        // Only text faces take their ink from label_ink; other faces start from black. A tuple
        // color in a font object overrides either.
        uint32_t ink = type && word_symbol(type) == sym("text") ? label_ink(facet("color")) : 0xFF000000;
        if (const Cell* font = facet("font"); font && font->is(Type::object)) {
            Cell held = *font;
            const Cell* fc = object::find_value(&held, sym("color"));
            if (fc->is(Type::tuple)) ink = image::pixel_of_tuple(fc);
        }
        // The colour is painted already, and the image over it: the text goes over both.
        text_box::draw_face_text(cr, &f, 0, 0, ink, false);
    }
}

// Runs a drawing onto a Cairo context inside its own saved state; errors are printed (catch)
// or passed on.
bool run_on_cairo(cairo_t* cr, const Cell* face, Cell* commands, bool catch_errors) {
    // A context that is already in error draws nothing and counts as success.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return true;
    text_box::trim_cache();
    cairo_save(cr);
    Context ctx;
    cell::make(&ctx.target_image, Type::none);
    begin(ctx, cr);
    // The argument and call stack positions are recorded, so that when errors are caught they can
    // be reset to this point after an error unwinds past them.
    Cell* arguments = stack::arguments_top;
    Cell* base = stack::arguments_base;
    stack::CallFrame* calls = stack::calls_top;
    // An error caught here unrolls no further than this frame: the frames below it (a function
    // whose event loop repainted the face, say) stay as they are and go on.
    if (catch_errors) {
        Cell word;
        word::make_at(&word, Type::word, context::global, symbol::make("draw"), -1);
        stack::mark_try(&word);
    }
    bool ok = true;
    try {
        error::no_memory_as_error([&] {
            if (face) {
                // The face body has its own cycle scope and its own quiet-stop catch, so a silent
                // stop while painting the body still lets the DRAW block run.
                cycle_stack::Scope scope;
                try {
                    paint_face_body(ctx, face);
                } catch (const QuietStop&) {
                }
            }
            if (commands && commands->is(Type::block)) run(ctx, commands);
        });
    } catch (const runtime::Throw& t) {
        ok = false;
        // When errors are not caught, the state is cleared and the opening cairo_save undone
        // before rethrowing, leaving the caller's context balanced.
        if (!catch_errors) {
            ctx.st = State{};
            cairo_restore(cr);
            throw;
        }
        // An error is described from the value on top of the stack; any other throw prints a fixed
        // line.
        std::string text = t.code == runtime::throw_error ? boot::describe_error(stack::top()) : "*** Throw";
        runtime::print_line({text.c_str()});
    }
    if (catch_errors) {
        stack::arguments_top = arguments;
        stack::arguments_base = base;
        stack::calls_top = calls;
    }
    // Both the normal and the caught path end here, clearing the state and undoing the opening
    // cairo_save.
    ctx.st = State{};
    cairo_restore(cr);
    return ok;
}

}  // namespace

// A drawing without a face: only the DRAW block is run.
bool draw_on_cairo(cairo_t* cr, Cell* commands, bool catch_errors) {
    return run_on_cairo(cr, nullptr, commands, catch_errors);
}

// The face's body is painted first, then its DRAW block, inside the same saved state.
bool draw_face(cairo_t* cr, Cell* face, Cell* commands, bool catch_errors) {
    return run_on_cairo(cr, face, commands, catch_errors);
}

}  // namespace zuv::draw
