// The routines of system/ridi/platform (each calls one backend operation), the event!
// routines, the default backend used when no display is open, and Ridi's start-up binder.
// Without a display, what needs a window raises access/cannot-open "display".
#include "ridi/platform.h"
#include "ridi/native.h"

#include <sys/utsname.h>

#include <cassert>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/event.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "evaluator/interpreter.h"
#include "memory/symbol.h"
#include "library/boot-sections.h"
#include "library/boot.h"
#include "library/routines.h"
#include "library/sections.h"
#include "memory/datatype.h"
#include "memory/ownership.h"
#include "memory/stack.h"
#include "memory/upcalls.h"
#include "runtime/print.h"
#include "runtime/throw.h"

namespace zuv::ridi {

namespace {

// Pushes the message string first and then raises access/cannot-open with it; the NoDisplay
// operations that need a window or a dialog end here and never return.
[[noreturn]] void raise_no_display() {
    Cell* text = string::push_new(64);
    string::append_utf8(text, "display (no graphical display is available)");
    error::raise(error::id::access_cannot_open, text);
}

// Index is a 0-based field position, compared against the size of the object's context; callers
// use it before field_of on any object not already passed through require_face.
bool has_field(const Cell* object, int32_t index) { return index < context::size_of(object::context_of(object)); }

// A cell's field of an object, by 0-based position: of a face checked by require_face, or of
// an object whose size was asked first.
Cell* field_of(const Cell* object, int32_t index) {
    // The assert only guards debug builds, so every caller must have checked has_field or
    // require_face beforehand.
    assert(has_field(object, index));
    return context::value_at(object::context_of(object), index);
}

// The count of face! fields from the first up to and including the on-deep-change facet;
// face_shaped compares exactly this many leading positions.
constexpr int32_t face_words = facet::on_deep_change + 1;

// The words of face! in their places, read once from the template the boot defines; null
// before it is there.
const int32_t* face_template_words() {
    // The words live in static storage and `read` is set only after every one has been copied, so
    // a call made before face! exists returns null and a later call tries again.
    static int32_t words[face_words];
    static bool read = false;
    if (read) return words;
    const Cell* t = context::get_value_slot(symbol::make("face!"), context::global);
    // No face! in the global context yet, a face! that is not an object, or one with too few
    // words: null, and nothing is cached.
    if (!t || !t->is(Type::object) || object::word_count(t) < face_words) return nullptr;
    for (int32_t i = 0; i < face_words; ++i)
        words[i] = symbol::resolve(word::symbol_of(object::get_word(object::context_of(t), i)));
    read = true;
    return words;
}

// Whether a value is an object with face!'s words in face!'s places: the backend reads and
// writes a face's facets by position, so an object that merely has some of the names would
// have other fields read, or written, in their stead.
bool face_shaped(const Cell* value) {
    if (!value->is(Type::object) || object::word_count(value) < face_words) return false;
    const int32_t* words = face_template_words();
    // Before the template exists only the word count is checked, so any object with at least
    // face_words fields passes.
    if (!words) return true;
    const Ref ctx = object::context_of(value);
    for (int32_t i = 0; i < face_words; ++i)
        if (symbol::resolve(word::symbol_of(object::get_word(ctx, i))) != words[i]) return false;
    return true;
}

// The check a routine that takes a face makes at its entry: anything else raises face-type
// with the value, before any facet of it is read.
Cell* require_face(Cell* value) {
    // The value itself goes into the error, so the message shows what was passed instead of a
    // face.
    if (!face_shaped(value)) error::raise(error::id::script_face_type, value);
    return value;
}

// Only a word! counts: a lit-word or a string of the same name does not match.
bool typed_word(const Cell* c, const char* name) {
    return c->is(Type::word) && scalar::word_is(c, name);
}

// A rich-text face keeps its layout in its handles facet until told that what shaped it (its
// size, styles, font or para) changed: the flag at the block's end makes the next metric or
// drawing lay the text out again, shown or not.
void mark_relayout(const Cell* face) {
    // Faces that are not rich-text, or that have no handles field, are left untouched and raise
    // nothing.
    if (!has_field(face, facet::handles) || !typed_word(field_of(face, facet::type), "rich-text")) return;
    // The facet is copied by cell, and the flag is written through the copy's head into the last
    // slot of the block the facet holds.
    Cell handles = *field_of(face, facet::handles);
    // Handles that are not a block, or an empty block, mean no layout is kept yet, so there is no
    // flag to set and the next metric lays out anyway.
    if (!handles.is(Type::block) || series::length(&handles) == 0) return;
    *(block::head(&handles) + series::length(&handles) - 1) = logic::shared_true;
}

// ---- the backend without a display ----------------------------------------------------------

class NoDisplay final : public Backend {
public:
    bool has_display() const override { return false; }

    // The first start-up asks for the native backend, which takes over when a display opens.
    void init() override {
        // native_backend answers only once; when it gives a backend, that backend becomes current
        // and runs its own init, skipping this fallback set-up entirely.
        if (Backend* native = native_backend()) {
            set_backend(native);
            native->init();
            return;
        }
        // Without a display the fonts object gets a fixed system face name and size 9. The name
        // string is pushed, copied into the field, and only then popped, so the field keeps its
        // own copy.
        if (Cell* fonts = object::system_field({"ridi", "fonts"}); fonts && fonts->is(Type::object)) {
            Cell f = *fonts;
            Cell* name = string::push_new(16);
            string::append_utf8(name, "DejaVu Sans");
            if (Cell* system = object::find_value(&f, symbol::make("system"))) *system = *name;
            stack::pop(1);
            if (Cell* size = object::find_value(&f, symbol::make("size"))) integer::make_at(size, 9);
        }
        Cell* platform = object::system_field({"ridi", "platform"});
        if (!platform || !platform->is(Type::object)) return;
        struct utsname u {};
        int major = 0, minor = 0;
        if (::uname(&u) == 0) kernel_version(u.release, major, minor);
        Cell v;
        // Major goes in the first byte and minor in the second, each masked to 8 bits: a release
        // of "6.8.0-generic" gives major 6, minor 8 and the tuple 6.8.0, while a major of 300
        // would show as 44.
        tuple::make_at(&v, 3, static_cast<uint32_t>(major & 0xFF) | static_cast<uint32_t>(minor & 0xFF) << 8, 0, 0);
        // A platform object too short to hold the product field keeps its fields as they were.
        if (!has_field(platform, platform_word::product)) return;
        *field_of(platform, platform_word::version) = v;
        integer::make_at(field_of(platform, platform_word::build), 0);
        integer::make_at(field_of(platform, platform_word::product), 1);
    }

    // A fresh block is pushed, copied into out and popped, so out holds the block and the stack is
    // left as it was.
    void fetch_all_screens(Cell* out) override {
        *out = *block::push_new(1);
        stack::pop(1);
    }
    // Screen 0, typed as a monitor handle; get_screen_size likewise answers 0x0.
    void get_current_screen(Cell* out) override { handle::make_at(out, 0, handle::subtype::monitor); }
    void get_screen_size(int32_t, Cell* out) override { pair::make_at(out, 0, 0); }
    // Text is measured through the drawing engine, which needs no display.
    bool get_text_size(Cell* face, Cell* text, Cell* size) override { return size_text(face, text, size); }

    // Without a display no face has a native view, so there is nothing to update.
    void update_facet(Cell*, Cell*, Cell*, Cell*, Cell*, int32_t, int32_t) override {}
    void get_text_alt(Cell*, int32_t) override {}
    void update_font(Cell*, int32_t) override {}
    void update_para(Cell*, int32_t) override {}
    void update_scroller(Cell*, int32_t) override {}
    // Five operations raise instead of answering: make-ridi, the three requesters and
    // face-to-image. Each needs a window or a rendered view.
    uint32_t make_ridi(Cell*, uint32_t) override { raise_no_display(); }
    void destroy_ridi(Cell*, bool) override {}
    void update_views(Cell*) override {}
    void update_ridi(Cell*) override {}
    void refresh_window(uint32_t) override {}
    void redraw(Cell*) override {}
    void show_window(uint32_t) override {}
    // There is no event loop to run, so do-events answers false at once.
    bool do_events(bool) override { return false; }
    void exit_event_loop() override {}
    void request_font(Cell*, Cell*, bool, Cell*) override { raise_no_display(); }
    void request_file(Cell*, Cell*, Cell*, bool, bool, Cell*) override { raise_no_display(); }
    void request_dir(Cell*, Cell*, Cell*, bool, bool, Cell*) override { raise_no_display(); }
    void set_dark_mode(Cell*, bool) override {}
    bool support_dark_mode() override { return false; }
    void create_device() override {}
    bool send_event(Cell*, bool) override { return false; }
    void event_field(const Cell*, int32_t, Cell* out) override { *out = none::shared; }
    Cell* face_to_image(Cell*) override { raise_no_display(); }
};

// The fallback backend is current from start-up; set_backend with null returns to it.
NoDisplay no_display;
Backend* current = &no_display;

// ---- routines ------------------------------------------------------------------------------

Cell* result_slot() { return stack::push_slot(); }

// A null handle: value 0 with the none subtype.
Cell* make_null_handle(Cell**) { return handle::box(0, handle::subtype::none); }

// The result slot starts as none, so a backend that writes nothing into it makes the routine
// answer none.
Cell* fetch_all_screens(Cell**) {
    Cell* out = result_slot();
    *out = none::shared;
    backend().fetch_all_screens(out);
    return out;
}

Cell* get_current_screen(Cell**) {
    Cell* out = result_slot();
    *out = none::shared;
    backend().get_current_screen(out);
    return out;
}

Cell* get_screen_size(Cell** a) {
    Cell* out = result_slot();
    *out = none::shared;
    backend().get_screen_size(integer::get(a[0]), out);
    return out;
}

// A none value measures the face's text facet; any other value that is not a string raises
// invalid-type. When the face's text is not a string, or the backend declines, the answer is none.
// For "abc" the size starts at 0x0 and the backend overwrites it.
Cell* size_text(Cell** a) {
    require_face(a[0]);
    Cell* text = a[1];
    if (text->is(Type::none)) text = field_of(a[0], facet::text);
    else if (!text->is(Type::string)) scalar::raise_type(error::id::script_invalid_type, text->type());
    if (!text->is(Type::string)) return none::box();
    Cell* t = stack::push(text);  // held: the face's facet may change meanwhile
    Cell* size = stack::push_slot();
    point2D::make_at(size, 0.0f, 0.0f);
    // The backend's false covers both a font it cannot use and a text it cannot measure; the
    // pushed size is then dropped from the answer.
    if (!backend().get_text_size(a[0], t, size)) return none::box();
    return size;
}

// The face is marked before the backend hears of the change, so the next metric or drawing lays a
// rich-text face out again with the new facet value.
Cell* on_change_facet(Cell** a) {
    mark_relayout(require_face(a[0]));
    // A none for the new value reaches the backend as a null pointer rather than a none cell.
    Cell* new_value = a[4]->is(Type::none) ? nullptr : a[4];
    backend().update_facet(a[0], a[1], a[2], a[3], new_value, integer::get(a[5]), integer::get(a[6]));
    return unset::box();
}

// The -1 is passed through unchanged to get_text_alt.
Cell* update_text(Cell** a) {
    backend().get_text_alt(require_face(a[0]), -1);
    return none::box();
}

// No face check here: the first argument is a font! object, not a face.
Cell* update_font(Cell** a) {
    backend().update_font(a[0], integer::get(a[1]));
    return none::box();
}

Cell* update_para(Cell** a) {
    backend().update_para(require_face(a[0]), integer::get(a[1]));
    return none::box();
}

Cell* destroy_ridi(Cell** a) {
    backend().destroy_ridi(require_face(a[0]), logic::truth(a[1]));
    return none::box();
}

Cell* detach_image(Cell** a) {
    ownership::unset(a[0]);
    return none::box();
}

// For a block, every element is checked before any is marked. One non-object raises invalid-type
// and one non-face raises face-type, and in both cases no face in the block is marked and the
// backend is not called.
Cell* update_ridi(Cell** a) {
    Cell* face = a[0];
    if (face->is(Type::block)) {
        int32_t n = series::length(face);
        for (int32_t i = 0; i < n; ++i) {
            Cell f = *(block::head(face) + i);
            if (!f.is(Type::object)) scalar::raise_type(error::id::script_invalid_type, f.type());
            require_face(&f);
        }
        for (int32_t i = 0; i < n; ++i) mark_relayout(block::head(face) + i);
        backend().update_views(face);
    } else if (face->is(Type::object)) {
        mark_relayout(require_face(face));
        // A screen face is still marked for relayout, but it is not handed to update_ridi.
        if (!typed_word(field_of(face, facet::type), "screen")) backend().update_ridi(face);
    } else {
        scalar::raise_type(error::id::script_invalid_type, face->type());
    }
    return none::box();
}

Cell* refresh_window(Cell** a) {
    backend().refresh_window(handle::value_of(a[0]));
    return unset::box();
}

Cell* redraw(Cell** a) {
    backend().redraw(require_face(a[0]));
    return unset::box();
}

Cell* show_window(Cell** a) {
    backend().show_window(handle::value_of(a[0]));
    return none::box();
}

Cell* make_ridi(Cell** a) {
    // The backend's number comes back wrapped as a window handle; under NoDisplay the call raises
    // before this.
    uint32_t h = backend().make_ridi(require_face(a[0]), handle::value_of(a[1]));
    return handle::box(h, handle::subtype::window);
}

Cell* draw_image(Cell** a) {
    // An image with zero width or height is neither drawn nor passed to the ownership check.
    if (image::width(a[0]) == 0 || image::height(a[0]) == 0) return unset::box();
    backend().draw_image(a[0], a[1]);
    ownership::check(a[0], symbol::make("poke"), nullptr, -1, -1);
    return unset::box();
}

Cell* draw_face(Cell** a) {
    require_face(a[0]);
    backend().draw_face(a[0], a[1]);
    return unset::box();
}

Cell* do_event_loop(Cell** a) { return library::answer(backend().do_events(logic::truth(a[0]))); }

Cell* exit_event_loop(Cell**) {
    backend().exit_event_loop();
    return unset::box();
}

Cell* request_font(Cell** a) {
    Cell* out = result_slot();
    *out = none::shared;
    backend().request_font(a[0], a[1], logic::truth(a[2]), out);
    return out;
}

Cell* request_file(Cell** a) {
    Cell* out = result_slot();
    *out = none::shared;
    backend().request_file(a[0], a[1], a[2], logic::truth(a[3]), logic::truth(a[4]), out);
    return out;
}

Cell* request_dir(Cell** a) {
    Cell* out = result_slot();
    *out = none::shared;
    backend().request_dir(a[0], a[1], a[2], logic::truth(a[3]), logic::truth(a[4]), out);
    return out;
}

// Only a rich-text face has metrics: any other type raises face-type with the type facet's value.
// A face whose text is not a string answers none without laying anything out.
Cell* text_box_metrics(Cell** a) {
    Cell* box = require_face(a[0]);
    Cell type = *field_of(box, facet::type);
    if (!typed_word(&type, "rich-text")) error::raise(error::id::script_face_type, &type);
    if (!field_of(box, facet::text)->is(Type::string)) return none::box();
    // A relayout happens unless the handles block ends in a logic false. Handles [h false] reuse
    // the kept layout, [h true] as left by mark_relayout lay out again, and a missing, empty or
    // non-logic tail also lays out again.
    bool rebuild = true;
    if (has_field(box, facet::handles)) {
        Cell handles = *field_of(box, facet::handles);
        if (handles.is(Type::block) && series::length(&handles) > 0) {
            const Cell* last = block::head(&handles) + series::length(&handles) - 1;
            rebuild = last->is(Type::logic) ? logic::get(last) : true;
        }
    }
    // The layout is rebuilt first, so the metric is read from text shaped by the current size,
    // styles, font and para.
    if (rebuild) backend().text_box_layout(box, nullptr, 0, false);
    Cell* out = result_slot();
    *out = none::shared;
    backend().text_box_metrics(box, a[1], integer::get(a[2]), out);
    return out;
}

Cell* update_scroller(Cell** a) {
    backend().update_scroller(a[0], integer::get(a[1]));
    return none::box();
}

Cell* set_dark_mode(Cell** a) {
    backend().set_dark_mode(require_face(a[0]), logic::truth(a[1]));
    return unset::box();
}

Cell* support_dark_mode_q(Cell**) { return library::answer(backend().support_dark_mode()); }

// The GPU toggle only asks the backend to create its device; NoDisplay does nothing.
Cell* toggle_gpu(Cell**) {
    backend().create_device();
    return unset::box();
}

// Under NoDisplay this is where the native backend may take over, through NoDisplay::init.
Cell* gui_init(Cell**) {
    backend().init();
    return unset::box();
}

// ---- event! routines -----------------------------------------------------------------------

Cell* event_q(Cell** a) { return library::answer(a[0]->is(Type::event)); }

Cell* send_event_os(Cell** a) { return library::answer(backend().send_event(a[0], logic::truth(a[1]))); }

// Words are compared by resolved symbol, the same key find-flag? computes for the flag.
bool same_symbol(const Cell* w, int32_t flag) { return symbol::resolve(word::symbol_of(w)) == flag; }

// A word facet matches only if it is the flag itself, and a block matches if any word or lit-word
// in it is the flag. Any other facet, none included, answers false: [resize no-min] with 'no-min
// is true, 'resize with 'no-min is false.
Cell* find_flag_q(Cell** a) {
    int32_t flag = symbol::resolve(word::symbol_of(a[1]));
    Cell* facet = a[0];
    if (facet->is(Type::word)) return library::answer(same_symbol(facet, flag));
    if (facet->is(Type::block)) {
        int32_t n = series::length(facet);
        for (int32_t i = 0; i < n; ++i) {
            const Cell* c = block::head(facet) + i;
            if ((c->is(Type::word) || c->is(Type::lit_word)) && same_symbol(c, flag)) return library::answer(true);
        }
    }
    return library::answer(false);
}

// ---- start-up -----------------------------------------------------------------------------

Cell* render_face(Cell* face) { return backend().face_to_image(require_face(face)); }

// Installed as the event-field upcall, it goes through backend() at each call, so it follows the
// current backend after set_backend.
void read_event_field(const Cell* e, int32_t code, Cell* out) { backend().event_field(e, code, out); }

// The private context of the platform section: the routines that system/ridi/platform holds,
// under names of their own (os- and the platform word).
Ref platform_context() {
    // The context is built once and cached; both the section binding and awake's lookup of
    // awake-entry get this same context.
    static Ref made = 0;
    if (made) return made;
    library::PrivateContext p(40);
    p.add_routines({
        {"os-make-null-handle", make_null_handle, "", "handle/box 0 handle/CLASS_NULL"},
        {"os-fetch-all-screens", fetch_all_screens, "", "gui/OS-fetch-all-screens"},
        {"os-get-current-screen", get_current_screen, "", "gui/OS-get-current-screen"},
        {"os-get-screen-size", get_screen_size, "id [integer!]", "gui/get-screen-size id"},
        {"os-size-text", size_text, "face [object!] value [any-type!]", "gui/get-text-size face value"},
        {"os-on-change-facet", on_change_facet,
         "owner [object!] word [any-word!] value [any-type!] action [word!] new [any-type!] index [integer!] part [integer!]",
         "gui/OS-update-facet owner word value action new index part"},
        {"os-update-text", update_text, "face [object!]", "gui/get-text-alt face -1"},
        {"os-update-font", update_font, "font [object!] flags [integer!]", "gui/update-font font flags"},
        {"os-update-para", update_para, "face [object!] flags [integer!]", "gui/update-para face flags"},
        {"os-destroy-ridi", destroy_ridi, "face [object!] empty? [logic!]", "gui/OS-destroy-ridi face empty?"},
        {"os-detach-image", detach_image, "img [image!]", "ownership/unbind img"},
        {"os-update-ridi", update_ridi, "face [any-type!]", "gui/OS-update-ridi face"},
        {"os-refresh-window", refresh_window, "h [handle!]", "gui/OS-refresh-window h"},
        {"os-redraw", redraw, "face [object!]", "gui/OS-redraw face"},
        {"os-show-window", show_window, "id [handle!]", "gui/OS-show-window id"},
        {"os-make-ridi", make_ridi, "face [object!] parent [handle!]", "gui/OS-make-ridi face parent"},
        {"os-draw-image", draw_image, "image [image!] cmds [block!]", "gui/OS-do-draw image cmds"},
        {"os-draw-face", draw_face, "face [object!] cmds [block!]", "gui/OS-draw-face face cmds"},
        {"os-do-event-loop", do_event_loop, "no-wait? [logic!]", "gui/do-events no-wait?"},
        {"os-exit-event-loop", exit_event_loop, "", "gui/exit-event-loop"},
        {"os-request-font", request_font, "font [object!] selected [any-type!] mono? [logic!]",
         "gui/OS-request-font font selected mono?"},
        {"os-request-file", request_file,
         "title [any-type!] name [any-type!] filter [any-type!] save? [logic!] multi? [logic!]",
         "gui/OS-request-file title name filter save? multi?"},
        {"os-request-dir", request_dir,
         "title [any-type!] dir [any-type!] filter [any-type!] keep? [logic!] multi? [logic!]",
         "gui/OS-request-dir title dir filter keep? multi?"},
        {"os-text-box-metrics", text_box_metrics, "box [object!] arg0 [any-type!] type [integer!]",
         "gui/OS-text-box-metrics box arg0 type"},
        {"os-update-scroller", update_scroller, "scroller [object!] flags [integer!]",
         "gui/update-scroller scroller flags"},
        {"os-set-dark-mode", set_dark_mode, "face [object!] dark? [logic!]", "gui/set-dark-mode face dark?"},
        {"os-support-dark-mode?", support_dark_mode_q, "return: [logic!]", "gui/support-dark-mode?"},
        {"os-toggle-GPU", toggle_gpu, "", "gui/DX-create-dev"},
        {"os-gui-init", gui_init, "", "gui/init"},
    });
    p.add("awake-entry", &none::shared);  // set by the section: awake under do-safe
    made = p.context();
    return made;
}

// event::init must come first: the event! datatype's value and record word can only be set once
// the type has registered.
void bind_ridi() {
    event::init();
    // The datatype's word was made before event! registered: give it its value now.
    Cell* w = context::add_global(symbol::make("event!"));
    // The word is given the datatype as its value and also stored in the type's record, so event!
    // names its own type.
    Cell word = *w, type;
    datatype::make_at(&type, static_cast<int>(Type::event));
    context::set(&word, &type);
    datatype::records[static_cast<int>(Type::event)].word = word;
    // Both upcalls forward through backend(), so after gui/init they reach the native backend
    // without being installed again.
    upcall::calls.event_field = read_event_field;
    upcall::calls.face_to_image = render_face;
    library::define_routines({
        {"event?", event_q, R"~("Returns true if the value is this type")~"
         R"~( value [any-type!] "The value to test" return: [logic!])~",
         "event/is? value"},
        {"send-event-os", send_event_os,
         R"~("Internal Use Only: send-event's work" event [event!] "The event")~"
         R"~( queued? [logic!] "Post it" return: [logic!])~",
         "gui/send-event event queued?"},
        {"find-flag?", find_flag_q, R"~("Checks a flag in a face object" facet [any-type!] "The face's flags")~"
         R"~( flag [word!] "The flag" return: [logic!])~",
         "find-flag? facet flag"},
    });
}

// The platform section's private context, built by platform_context when that section runs.
constexpr upcall::SectionContext platform_contexts[] = {{library::section::platform, platform_context}};

}  // namespace

Backend& backend() { return *current; }

// A null backend falls back to no_display, so backend() never dereferences null.
void set_backend(Backend* b) { current = b ? b : &no_display; }

// The answer is unset when awake-entry holds no function. An error or throw inside the handler is
// printed on one line, the argument stack is reset to its mark, and unset is answered, so the
// event loop keeps running.
void awake(Cell* event, Cell* out) {
    *out = unset::shared;
    Cell* slot = context::get_value_slot(symbol::make("awake-entry"), platform_context());
    if (!slot || !slot->is(Type::function)) return;
    Cell fn = *slot, args[1] = {*event};
    Cell name = scalar::word_of("awake-entry");
    Cell* mark = stack::arguments_top;
    try {
        // no_memory_as_error turns running out of memory during the handler into an error, which
        // the catch below then prints like any other.
        error::no_memory_as_error([&] { interpreter::apply_function(&fn, &name, args, 1, out); });
    } catch (const runtime::Throw& t) {
        // An error is described from the value at the stack top; any other throw code gives a
        // fixed line.
        std::string text = t.code == runtime::throw_error ? boot::describe_error(stack::top()) : "*** Throw in awake";
        stack::arguments_top = mark;
        runtime::print_line({text.c_str()});
        *out = unset::shared;
    }
}

// Ridi's own sections, a quarter of the boot: a script that makes no face, draws nothing and
// names none of their words runs without them (its routines above are bound either way).
constexpr std::string_view ridi_sections[] = {
    "20-colors", "21-face",   "22-ridi",        "23-helpers",    "24-deep-change",     library::section::platform,
    "26-show",   "27-events", "28-utilities",   "29-start",      "30-rld",             "31-rld-options",
    "32-rld-sizing",          "33-rld-rules",   "34-layout",     library::section::rich_text};

// The binder, the platform section's context and Ridi's later sections are handed to the boot
// together.
upcall::Room room() { return {.bind = bind_ridi, .contexts = platform_contexts, .later = ridi_sections}; }

// Not by sscanf itself, whose first call at every start mapped and ran its code for two numbers.
void kernel_version(const char* release, int& major, int& minor) {
    // major and minor are left as the caller set them when there is nothing to parse.
    // "6.8.0-generic" gives 6 and 8, "5" sets only major to 5, and "abc" changes neither.
    char* end = nullptr;
    const long a = std::strtol(release, &end, 10);
    if (end == release) return;
    major = static_cast<int>(a);
    if (*end != '.') return;
    const char* from = end + 1;
    const long b = std::strtol(from, &end, 10);
    if (end != from) minor = static_cast<int>(b);
}

}  // namespace zuv::ridi
