// Fonts and para on native widgets: a font! object's native description kept in its state
// block (made on demand, re-made when a field that shapes the glyphs changes), and a face's
// font, colours and para turned into its widget's style, alignment and wrapping.
#include <cmath>
#include <cstdio>
#include <string>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "memory/symbol.h"
#include "memory/stack.h"
#include "ridi/backend/gtk/backend.h"
#include "ridi/backend/gtk/widget-record.h"
#include "ridi/backend/gtk/widgets.h"
#include "runtime/external.h"

namespace zuv::gui::widgets {

namespace {

namespace font_field {
// Positions of a font! object's fields as field() reads them; state holds the block of native
// handles that make_font fills, and parent holds the faces that link_face collects.
constexpr int32_t name = 0, size = 1, style = 2, angle = 3, color = 4, anti_alias = 5, shadow = 6, state = 7,
                  parent = 8;
}
namespace para_field {
// Positions of a para's alignment, vertical alignment and wrap? fields; para_style reads only
// these three.
constexpr int32_t align = 3, v_align = 4, wrap = 5;
}

// A native font: its description and its place in the handle registry.
struct NativeFont {
    // Owned by this record once native_handle takes it, and freed only in release_font.
    PangoFontDescription* description = nullptr;
    // The handle-registry id; 0 means none was entered, and release_font then skips leaving the
    // registry.
    uint32_t registry = 0;
};

// The external kind id for fonts. It stays -1 until native_handle first registers it, so
// release_font is bound once and serves every font record.
int32_t font_kind = -1;

// Finaliser for a font record: it leaves the handle registry when an id was taken, then frees the
// description and the record itself, so no other code may free a description after native_handle
// has taken it.
void release_font(uintptr_t value) {
    auto* f = reinterpret_cast<NativeFont*>(value);
    if (f->registry) handle::leave(f->registry);
    pango_font_description_free(f->description);
    delete f;
}

// Field n of an object by position, or null.
Cell* field(const Cell* object, int32_t n) {
    // Non-objects, including none, give null. This lets callers pass a none cell for "no font" or
    // "no para" and get every default.
    if (!object || !object->is(Type::object)) return nullptr;
    return face_facet(object, n);
}

// True when c is a word or lit-word whose symbol resolves to the same symbol as name; null or any
// other type gives false.
bool word_named(const Cell* c, const char* name) {
    return c && (c->is(Type::word) || c->is(Type::lit_word)) &&
           symbol::resolve(word::symbol_of(c)) == symbol::resolve(symbol::make(name));
}

// style may be one word or a block of words, so a lone bold word and the block [italic bold] both
// answer true for "bold"; any other type gives false.
bool style_has(const Cell* style, const char* word) {
    if (!style) return false;
    if (word_named(style, word)) return true;
    if (!style->is(Type::block)) return false;
    Cell b = *style;
    int32_t n = series::length(&b);
    for (int32_t i = 0; i < n; ++i)
        if (word_named(block::head(&b) + i, word)) return true;
    return false;
}

// The system font's name and size (system/ridi/fonts), or the toolkit's.
void default_font(std::string* name, int32_t* points) {
    *name = "Sans";
    *points = 9;
    // Each field of system/ridi/fonts overrides its default on its own: a string system sets the
    // name and a positive integer size sets the points, so a size of 0 keeps 9.
    Cell* fonts = object::system_field({"ridi", "fonts"});
    if (!fonts || !fonts->is(Type::object)) return;
    Cell f = *fonts;
    Cell* n = object::find_value(&f, symbol::make("system"));
    if (n && n->is(Type::string)) *name = string::to_utf8(n);
    Cell* s = object::find_value(&f, symbol::make("size"));
    if (s && s->is(Type::integer) && integer::get(s) > 0) *points = integer::get(s);
}

// What a font! asks for, with the defaults filled in.
struct FontAsked {
    std::string name;
    int32_t points = 9;
    bool bold = false, italic = false, underline = false, strike = false;
    int32_t angle = 0;
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT;
    bool has_color = false;
    uint32_t color = 0;
};

// Starts from the system defaults and overrides each part the font gives with a valid value; a
// missing or none font yields the defaults unchanged.
FontAsked asked_of(const Cell* font) {
    FontAsked s;
    default_font(&s.name, &s.points);
    if (!font || !font->is(Type::object)) return s;
    Cell f = *font;
    Cell* n = field(&f, font_field::name);
    if (n && n->is(Type::string)) {
        std::string given = string::to_utf8(n);
        // Font names are cut where the system's are: 31 characters.
        if (g_utf8_strlen(given.c_str(), -1) > 31) {
            const char* end = g_utf8_offset_to_pointer(given.c_str(), 31);
            given.resize(static_cast<size_t>(end - given.c_str()));
        }
        // An empty name keeps the system font.
        if (!given.empty()) s.name = given;
    }
    Cell* size = field(&f, font_field::size);
    // Sizes outside 1..9999 keep the default points.
    if (size && size->is(Type::integer) && integer::get(size) > 0 && integer::get(size) < 10000) s.points = integer::get(size);
    Cell* style = field(&f, font_field::style);
    s.bold = style_has(style, "bold");
    s.italic = style_has(style, "italic");
    s.underline = style_has(style, "underline");
    s.strike = style_has(style, "strike");
    Cell* angle = field(&f, font_field::angle);
    if (angle && angle->is(Type::integer)) s.angle = integer::get(angle);
    Cell* aa = field(&f, font_field::anti_alias);
    // Logic true gives grayscale smoothing and false gives the toolkit default; the one word
    // checked below gives subpixel; anything else leaves the default.
    if (aa && aa->is(Type::logic)) s.antialias = logic::get(aa) ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_DEFAULT;
    else if (word_named(aa, "ClearType")) s.antialias = CAIRO_ANTIALIAS_SUBPIXEL;
    Cell* color = field(&f, font_field::color);
    // has_color tells an explicit colour apart from the packed value 0, which is itself a valid
    // colour.
    if (color && color->is(Type::tuple)) s.has_color = true, s.color = tuple_to_color(color);
    return s;
}

// A description of what is asked, at a DPI: sizes in points, the pixel size following the DPI.
PangoFontDescription* describe(const FontAsked& s, int32_t at_dpi) {
    // The caller owns the result until it is handed to native_handle.
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, s.name.c_str());
    // The absolute size is in device units: 9 points at 96 DPI give 9*96/72 = 12 pixels, set as
    // 12*PANGO_SCALE; at 144 DPI the same font gets 18 pixels.
    pango_font_description_set_absolute_size(d, s.points * at_dpi / 72.0 * PANGO_SCALE);
    pango_font_description_set_weight(d, s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

void native_handle(Cell* at, PangoFontDescription* d) {
    if (font_kind < 0) font_kind = external::register_kind("font", release_font);
    auto* f = new NativeFont;
    f->description = d;
    // The record is entered in the handle registry so it can be found by id, and it is added as an
    // external of the font kind so release_font runs when it is removed; the handle cell keeps
    // both ids.
    f->registry = handle::enter(reinterpret_cast<uintptr_t>(f));
    int32_t record = external::add(reinterpret_cast<uintptr_t>(f), font_kind);
    handle::make_at(at, f->registry, handle::subtype::font);
    handle::set_record(at, record);
}

PangoFontDescription* description_at(const Cell* h) {
    // A non-handle, or a handle whose record is negative, gives null, which face_font treats as
    // "make it again".
    if (!h || !h->is(Type::handle) || handle::record_of(h) < 0) return nullptr;
    auto* f = reinterpret_cast<NativeFont*>(handle::object(handle::value_of(h)));
    return f ? f->description : nullptr;
}

// gui/make-font: the native fonts into the font's state block [current-DPI none 96-DPI].
PangoFontDescription* make_font(Cell* font_in) {
    // Works on a copy of the font cell. A font with no state field at all gets nothing made, and
    // null is returned.
    Cell font = *font_in;
    FontAsked s = asked_of(&font);
    Cell* st = field(&font, font_field::state);
    if (!st) return nullptr;
    // A state that is not a block of at least three cells is replaced by [none none none], with
    // the 96-DPI description in its third slot. The new block sits on the stack while it is filled
    // and is popped once the font's field holds it.
    if (!st->is(Type::block) || series::length(st) < 3) {
        Cell* made = block::push_new(3);
        Cell none_;
        cell::make(&none_, Type::none);
        for (int i = 0; i < 3; ++i) block::append(made, &none_);
        Cell b = *made;
        if (Cell* slot = field(&font, font_field::state)) *slot = b;
        stack::pop(1);
        Cell* cells = block::head(&b);
        native_handle(cells + 2, describe(s, 96));
    }
    // The state field is read again because it may just have been replaced. Slot 0 always gets a
    // fresh description at the current dpi, and that same description, owned by its handle, is
    // returned.
    Cell b = *field(&font, font_field::state);
    PangoFontDescription* d = describe(s, dpi);
    native_handle(block::head(&b), d);
    return d;
}

}  // namespace

// Releases live handles in at most the first three slots of the state block and sets each of those
// slots to none. It returns false when none were live, and then leaves the state as it was.
bool free_font(Cell* font_in) {
    Cell font = *font_in;
    Cell* st = field(&font, font_field::state);
    if (!st || !st->is(Type::block)) return false;
    Cell b = *st;
    bool freed = false;
    int32_t n = series::length(&b);
    for (int32_t i = 0; i < n && i < 3; ++i) {
        Cell* h = block::head(&b) + i;
        if (h->is(Type::handle) && handle::record_of(h) >= 0) {
            external::remove(handle::record_of(h), true);
            cell::make(h, Type::none);
            freed = true;
        }
    }
    // Once anything was released, the whole state becomes none, so the next make_font builds a new
    // block with both descriptions.
    if (freed) cell::make(field(&font, font_field::state), Type::none);
    return freed;
}

namespace {

// The face put into the font's parent block unless it is there already.
void link_face(Cell* font_in, Cell* face_in) {
    // Works on copies of both cells; a font with no parent field is left alone.
    Cell font = *font_in, face = *face_in;
    Cell* p = field(&font, font_field::parent);
    if (!p) return;
    // A parent that is not a block becomes a new empty block with room for four, before the face
    // is added.
    if (!p->is(Type::block)) {
        Cell* made = block::push_new(4);
        Cell b = *made;
        if (Cell* slot = field(&font, font_field::parent)) *slot = b;
        stack::pop(1);
    }
    Cell b = *field(&font, font_field::parent);
    // Scans from the block's start whatever its current index. A face counts as present when an
    // object in the block shares its context, so linking the same face twice adds it once.
    series::set_head(&b, 0);
    int32_t n = series::length(&b);
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(&b) + i;
        if (c->is(Type::object) && object::context_of(c) == object::context_of(&face)) return;
    }
    block::append(&b, &face);
}

// Colours are packed with red in the low byte, then green, then blue, and an inverted alpha in the
// top byte: 0x000000FF gives rgba(255,0,0,1.000) and 0x80FF0000 gives rgba(0,0,255,0.498).
std::string css_color(uint32_t c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3f)", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF,
                  1.0 - ((c >> 24) & 0xFF) / 255.0);
    return buf;
}

// Quotes a family name for CSS: quotes and backslashes get a backslash and newlines are dropped,
// so My "Font" becomes "My \"Font\"".
std::string css_string(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        if (ch == '\n') continue;
        out += ch;
    }
    return out + "\"";
}

// The selectors of the nodes that show a widget's background.
const char* background_nodes(Widget w) {
    // Unlisted widget kinds fall back to "*", which matches every node of the widget.
    switch (w) {
        case Widget::button: case Widget::toggle: return "button";
        case Widget::field: return "entry";
        case Widget::area: return "textview text";
        case Widget::text_list: return "treeview.view";
        case Widget::drop_down: case Widget::drop_list: return "combobox button, combobox entry";
        case Widget::calendar: return "calendar";
        case Widget::check: return "checkbutton";
        case Widget::radio: return "radiobutton";
        case Widget::tab_panel: return "notebook header, notebook stack";
        case Widget::slider: return "scale";
        case Widget::scroller: return "scrollbar";
        case Widget::progress: return "progressbar trough";
        default: return "*";
    }
}

// One above application priority, so a widget's own rules override the screen-wide rules that
// compact_theme adds at application priority.
void add_provider(GtkWidget* w, GtkCssProvider* p) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(p),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

}  // namespace

// Native widgets are as small as their faces say: the theme's minimum sizes and paddings are
// brought down to what a 23-pixel row holds.
void compact_theme() {
    // Runs once per process and every later call returns at once, so style_widget can call it each
    // time.
    static bool done = false;
    if (done) return;
    done = true;
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p,
                                    ".zuv-native { min-height: 0; min-width: 0; }\n"
                                    "combobox.zuv-native button, combobox.zuv-native entry, .zuv-native label"
                                    " { min-height: 0; min-width: 0; }\n"
                                    "button.zuv-native, combobox.zuv-native button { padding: 0 6px; }\n"
                                    "entry.zuv-native, combobox.zuv-native entry { padding: 0 4px; }\n"
                                    "checkbutton.zuv-native, radiobutton.zuv-native { padding: 0; }\n"
                                    "notebook.zuv-native tab { padding: 2px 8px; min-height: 0; min-width: 0; }\n"
                                    "calendar.zuv-native { padding: 0; }\n"
                                    "frame.zuv-group > label { margin: 0 2px 0 6px; }\n"
                                    "progressbar.zuv-native trough, progressbar.zuv-native progress"
                                    " { min-height: 6px; min-width: 6px; }\n",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(p);
}

namespace {

// A button's label: its child, or the label beside its image.
GtkWidget* label_of(GtkWidget* button) {
    // A bin that holds a label directly gives that label; a container child, such as an
    // image-and-label box, gives its first label; no child or any other child gives null.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
    if (!child || GTK_IS_LABEL(child)) return child;
    if (!GTK_IS_CONTAINER(child)) return nullptr;
    GtkWidget* found = nullptr;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* k = kids; k && !found; k = k->next)
        if (GTK_IS_LABEL(k->data)) found = GTK_WIDGET(k->data);
    // Only the list is freed; its widgets stay with their container.
    g_list_free(kids);
    return found;
}

}  // namespace

// Used for buttons, toggles, checks and radios: it aligns and wraps the button's label by the para
// bits, then gives the label the face's font attributes.
void dress_label(Record* r, const Cell* face) {
    GtkWidget* label = label_of(r->inner);
    if (!label) return;
    Cell* type = face_facet(face, facet::type);
    Cell* para = face_facet(face, facet::para);
    uint32_t bits = para_style(type, para && para->is(Type::object) ? para : nullptr);
    // Horizontal 0x100 means left and 0x200 right; vertical 0x400 means top and 0x800 bottom.
    // Anything else, 0x300 and 0xC00 included, centres the text.
    uint32_t h = bits & 0x300, v = bits & 0xC00;
    // Filling the button lets the x and y alignment place the text within the whole button instead
    // of shrinking the label to fit its text.
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    gtk_widget_set_valign(label, GTK_ALIGN_FILL);
    gtk_label_set_xalign(GTK_LABEL(label), h == 0x100 ? 0.0f : h == 0x200 ? 1.0f : 0.5f);
    gtk_label_set_yalign(GTK_LABEL(label), v == 0x400 ? 0.0f : v == 0x800 ? 1.0f : 0.5f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    style_label(label, face);
}

namespace {

// Alignment and wrapping from the para's style bits.
void apply_para(Record* r, const Cell* face) {
    Cell* type = face_facet(face, facet::type);
    Cell* para = face_facet(face, facet::para);
    uint32_t bits = para_style(type, para && para->is(Type::object) ? para : nullptr);
    // Widget kinds not listed here get no alignment or wrapping.
    switch (r->widget) {
        case Widget::button: case Widget::toggle: case Widget::check: case Widget::radio:
            dress_label(r, face);
            break;
        case Widget::field:
            // The low two bits decide: 1 centres (0.5), 2 right-aligns (1.0), and 0 or 3
            // left-aligns (0.0).
            gtk_entry_set_alignment(GTK_ENTRY(r->inner), (bits & 3) == 1 ? 0.5f : (bits & 3) == 2 ? 1.0f : 0.0f);
            break;
        case Widget::area: {
            GtkTextView* tv = GTK_TEXT_VIEW(r->inner);
            gtk_text_view_set_justification(tv, (bits & 3) == 1   ? GTK_JUSTIFY_CENTER
                                                : (bits & 3) == 2 ? GTK_JUSTIFY_RIGHT
                                                                  : GTK_JUSTIFY_LEFT);
            // Without a para an area does not wrap; with one its wrap? decides.
            bool wrap = para && para->is(Type::object) && !(bits & 0xC0);
            // The field/area row sets 0xC0 only when wrap? is off, so a para whose wrap? is none
            // or true wraps at words, falling back to characters.
            gtk_text_view_set_wrap_mode(tv, wrap ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
            area_bars(view_of_widget(r->outer), face);
            break;
        }
        default: break;
    }
}

// Declared ahead because style_widget, which is defined before it, calls it.
std::string css_of(Record* r, const FontAsked& s, const Cell* face);

}  // namespace

// Packs a para into style bits using the row for the face's type; type words outside the table
// give 0. A none para acts like one with every field missing.
uint32_t para_style(const Cell* type, const Cell* para) {
    Cell p;
    cell::make(&p, Type::none);
    if (para && para->is(Type::object)) p = *para;
    Cell* align = field(&p, para_field::align);
    Cell* v_align = field(&p, para_field::v_align);
    Cell* w = field(&p, para_field::wrap);
    // A missing or none wrap? counts as true; only logic false, or a value of another type, turns
    // wrapping off.
    bool wrap = !w || w->is(Type::none) || (w->is(Type::logic) && logic::get(w));
    auto pick = [&](const Cell* word, const char* a, const char* b, const char* c, uint32_t va, uint32_t vb,
                    uint32_t vc, uint32_t otherwise) {
        if (word_named(word, a)) return va;
        if (word_named(word, b)) return vb;
        if (word_named(word, c)) return vc;
        return otherwise;
    };
    struct Row {
        const char* types[2];
        uint32_t left, center, right, h_other, top, middle, bottom, v_other, with_wrap, without_wrap;
    };
    // Columns: left, center, right and other for align; top, middle, bottom and other for v-align;
    // then the bits used with and without wrap. For example, a button with align right and no
    // v-align gives 0x200|0|0xC00 = 0xE00, and base with center, bottom and wrap gives 1|0x10|8 =
    // 0x19.
    static const Row rows[] = {
        {{"base", nullptr}, 0, 1, 2, 1, 0, 4, 8, 4, 0x10, 0},
        {{"rich-text", nullptr}, 0, 1, 2, 0, 0, 4, 8, 0, 0x10, 0},
        {{"button", "toggle"}, 0x100, 0x300, 0x200, 0x300, 0x400, 0xC00, 0x800, 0xC00, 0, 0},
        {{"check", "radio"}, 0x100, 0x300, 0x200, 0x100, 0x400, 0xC00, 0x800, 0xC00, 0, 0},
        {{"field", "area"}, 0, 1, 2, 0, 0, 0x200, 0, 0, 0, 0xC0},
        {{"text", nullptr}, 0, 1, 2, 0, 0, 0x200, 0, 0, 0, 0x4000},
    };
    for (const Row& r : rows) {
        // The first row that matches wins; each row names one or two type words.
        if (!word_named(type, r.types[0]) && !(r.types[1] && word_named(type, r.types[1]))) continue;
        uint32_t h = pick(align, "left", "center", "right", r.left, r.center, r.right, r.h_other);
        uint32_t v = pick(v_align, "top", "middle", "bottom", r.top, r.middle, r.bottom, r.v_other);
        return h | (wrap ? r.with_wrap : r.without_wrap) | v;
    }
    return 0;
}

// Reuses the description in slot 0 of the font's state while its handle is live, and calls
// make_font only otherwise; either way an object face is added to the font's parent block. A
// non-object font gives null.
PangoFontDescription* face_font(Cell* face_in, Cell* font_in) {
    if (!font_in || !font_in->is(Type::object)) return nullptr;
    Cell face = *face_in, font = *font_in;
    Cell* st = field(&font, font_field::state);
    PangoFontDescription* d = st && st->is(Type::block) && series::length(st) >= 1 ? description_at(block::head(st))
                                                                                    : nullptr;
    if (!d) d = make_font(&font);
    if (face.is(Type::object)) link_face(&font, &face);
    return d;
}

// Does nothing when the face's font is not an object.
void link_font(Cell* face_in) {
    Cell face = *face_in;
    Cell* font = face_facet(&face, facet::font);
    if (!font || !font->is(Type::object)) return;
    Cell f = *font;
    face_font(&face, &f);
}

// Only name, size, style, angle and anti-alias cause the native fonts to be made again; a change
// to colour, shadow, state or parent returns at once. The old handles are released first, so
// make_font builds a new state block.
void update_font(Cell* font_in, int32_t which) {
    if (!(which == font_field::name || which == font_field::size || which == font_field::style ||
          which == font_field::angle || which == font_field::anti_alias))
        return;
    Cell font = *font_in;
    free_font(&font);
    make_font(&font);
}

// A face without a state block is left alone. A face with a native record is restyled; any other
// face's view is only redrawn, and a window is redrawn through its container.
void update_para(Cell* face_in, int32_t) {
    Cell face = *face_in;
    Cell* st = face_facet(&face, facet::state);
    if (!st || !st->is(Type::block)) return;
    if (View* v = view_of_handle(face_handle(&face))) {
        if (record_of(v)) style_widget(v, &face);
        else gtk_widget_queue_draw(v->kind == Kind::window ? v->container : v->widget);
    }
    Cell b = *face_facet(&face, facet::state);
    // The para facet's bit is then set in the integer at the state's bits position, but only when
    // the block reaches that far and the cell there is an integer.
    if (series::length(&b) > ridi::state::bits) {
        Cell* bits = block::head(&b) + ridi::state::bits;
        if (bits->is(Type::integer)) integer::set(bits, integer::get(bits) | (1 << facet::para));
    }
}

namespace {

// The face's font as text attributes: family, size, weight, slant, underline, strike-through
// and colour; null when the face has no font object.
PangoAttrList* font_attributes(const Cell* face_in) {
    Cell face = *face_in;
    Cell* font = face_facet(&face, facet::font);
    if (!font || !font->is(Type::object)) return nullptr;
    Cell f = *font;
    FontAsked s = asked_of(&f);
    // The size is set in points here, unlike describe's absolute pixels, so the widget's own
    // resolution applies.
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_family_new(s.name.c_str()));
    pango_attr_list_insert(list, pango_attr_size_new(s.points * PANGO_SCALE));
    pango_attr_list_insert(list, pango_attr_weight_new(s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
    pango_attr_list_insert(list, pango_attr_style_new(s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL));
    if (s.underline) pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (s.strike) pango_attr_list_insert(list, pango_attr_strikethrough_new(TRUE));
    if (s.has_color) {
        // Widens an 8-bit channel to 16 bits, so 0xFF*257 = 0xFFFF and 0x80*257 = 0x8080; the top
        // byte, the inverted alpha, is not used.
        auto c16 = [](uint32_t v) { return static_cast<guint16>((v & 0xFF) * 257); };
        pango_attr_list_insert(list, pango_attr_foreground_new(c16(s.color), c16(s.color >> 8), c16(s.color >> 16)));
    }
    return list;
}

// An entry's text takes the face's font as attributes: the entry lays its text out with the
// font it had when it was made, whatever its style says later.
void style_entry(GtkWidget* entry, const Cell* face) {
    PangoAttrList* list = font_attributes(face);
    // An empty list is used instead of none, so a face that loses its font also clears attributes
    // set earlier.
    if (!list) list = pango_attr_list_new();
    gtk_entry_set_attributes(GTK_ENTRY(entry), list);
    pango_attr_list_unref(list);
}

// Sizes in points, at the resolution the toolkit lays its text out with: the widgets' own
// measure, which rounds its glyphs at the device's size.
bool measure_natively(const FontAsked& s, const std::string& text, double* width, double* height) {
    PangoContext* pc = gdk_pango_context_get();
    // Returns false, leaving width and height untouched, when no context can be had.
    if (!pc) return false;
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, s.name.c_str());
    // Set in points rather than absolute pixels, so the context's resolution turns the points into
    // pixels, as it does for widget text.
    pango_font_description_set_size(d, s.points * PANGO_SCALE);
    pango_font_description_set_weight(d, s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    PangoLayout* l = pango_layout_new(pc);
    pango_layout_set_font_description(l, d);
    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
    PangoRectangle r;
    // Logical extents, so the height covers the line's full ascent and descent, not only the inked
    // glyphs.
    pango_layout_get_extents(l, nullptr, &r);
    g_object_unref(l);
    g_object_unref(pc);
    pango_font_description_free(d);
    *width = to_logical(r.width / double(PANGO_SCALE));
    *height = to_logical(r.height / double(PANGO_SCALE));
    return true;
}

}  // namespace

// A face without a font object is measured with the system font and size.
bool native_text_size(const Cell* face_in, const std::string& text, double* width, double* height) {
    Cell face = *face_in;
    Cell* font = face_facet(&face, facet::font);
    Cell f;
    cell::make(&f, Type::none);
    if (font && font->is(Type::object)) f = *font;
    return measure_natively(asked_of(&f), text, width, height);
}

// A points value of 0 or below keeps the system size.
bool system_text_size(int32_t points, const std::string& text, double* width, double* height) {
    FontAsked s;
    default_font(&s.name, &s.points);
    if (points > 0) s.points = points;
    return measure_natively(s, text, width, height);
}

// The system size, or 9 when system/ridi/fonts gives none.
int32_t system_points() {
    FontAsked s;
    default_font(&s.name, &s.points);
    return s.points;
}

void style_label(GtkWidget* label, const Cell* face) {
    // Anything that is not a label is ignored; a face without a font gives null attributes, which
    // clears the label's existing ones.
    if (!label || !GTK_IS_LABEL(label)) return;
    PangoAttrList* list = font_attributes(face);
    gtk_label_set_attributes(GTK_LABEL(label), list);
    if (list) pango_attr_list_unref(list);
}

// Views without a native record are skipped. The steps run in order: the compact theme, then the
// font made or reused with the face linked to it, then the CSS, the entry attributes, the font
// options, and the alignment last.
void style_widget(View* v, const Cell* face_in) {
    Record* r = record_of(v);
    if (!r) return;
    compact_theme();
    Cell face = *face_in;
    Cell* font = face_facet(&face, facet::font);
    Cell font_value;
    cell::make(&font_value, Type::none);
    if (font && font->is(Type::object)) {
        font_value = *font;
        face_font(&face, &font_value);
    }
    FontAsked s = asked_of(&font_value);
    std::string css = css_of(r, s, &face);
    // The provider is made once per record and attached to its body, to its inner widget when that
    // differs, and to a drop-down's entry; later calls only reload it, which replaces the earlier
    // CSS.
    if (!r->style) {
        r->style = gtk_css_provider_new();
        add_provider(r->body, r->style);
        if (r->inner != r->body) add_provider(r->inner, r->style);
        if (r->widget == Widget::drop_down) add_provider(gtk_bin_get_child(GTK_BIN(r->inner)), r->style);
    }
    gtk_css_provider_load_from_data(r->style, css.c_str(), -1, nullptr);
    if (r->widget == Widget::field) style_entry(r->inner, &face);
    if (r->widget == Widget::drop_down) style_entry(gtk_bin_get_child(GTK_BIN(r->inner)), &face);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, s.antialias);
    // Null returns the widget to the default options when no smoothing was asked for; otherwise
    // the asked smoothing is set.
    gtk_widget_set_font_options(r->inner, s.antialias == CAIRO_ANTIALIAS_DEFAULT ? nullptr : o);
    cairo_font_options_destroy(o);
    // Alignment comes last, and dress_label sets the label attributes after the CSS has been
    // loaded.
    apply_para(r, &face);
}

namespace {

std::string css_of(Record* r, const FontAsked& s, const Cell* face) {
    // One rule for every node carries the font, with sans-serif after the asked family as a
    // fallback.
    std::string css = "* { font-family: " + css_string(s.name) + ", sans-serif; font-size: " +
                      std::to_string(s.points) + "pt; font-weight: " + (s.bold ? "bold" : "normal") +
                      "; font-style: " + (s.italic ? "italic" : "normal") + ";";
    // Labels and entries take underline and strike as attributes (dress_label, style_entry);
    // the rest only through their style, where the toolkit draws one line: underline wins.
    bool attributed = r->widget == Widget::button || r->widget == Widget::toggle || r->widget == Widget::check ||
                      r->widget == Widget::radio || r->widget == Widget::field || r->widget == Widget::drop_down;
    // When both underline and strike are asked, this path gives only the underline.
    if ((s.underline || s.strike) && !attributed)
        css += std::string(" text-decoration-line: ") + (s.underline ? "underline;" : "line-through;");
    Cell* color = face_facet(face, facet::color);
    uint32_t back = color && color->is(Type::tuple) ? tuple_to_color(color) : 0;
    // The face colour counts as painted when its top byte, the inverted alpha, is below 0x80, that
    // is, more opaque than not.
    bool painted = color && color->is(Type::tuple) && (back >> 24) < 0x80;
    if (s.has_color) {
        css += " color: " + css_color(s.color) + ";";
    } else if (painted) {
        // A colour of the face's own (a tab page's white, say) under the theme's text colour
        // could hide it (a dark theme's light text): the text takes black or white, whichever
        // stands out.
        double luma = 0.299 * (back & 0xFF) + 0.587 * ((back >> 8) & 0xFF) + 0.114 * ((back >> 16) & 0xFF);
        // A white face (255,255,255) gives a luma of 255 and so black text; a navy (0,0,128) gives
        // 0.114*128 ≈ 14.6 and so white text.
        css += luma < 128 ? " color: white;" : " color: black;";
    }
    css += " }\n";
    // Any tuple colour, even a mostly transparent one, sets the background of the widget's
    // background nodes and removes the theme's background image.
    if (color && color->is(Type::tuple)) {
        std::string c = css_color(back);
        css += std::string(background_nodes(r->widget)) + " { background-image: none; background-color: " + c + "; }\n";
    }
    return css;
}

}  // namespace

}  // namespace zuv::gui::widgets
