// The camera face: its view paints the newest picture of the selected device, centred and kept
// in proportion on black; its `data` lists the device names and `selected` picks one (1-based).
// Frames reach the GUI thread through idle callbacks that name the record by a serial number,
// so a callback that comes after its camera was closed finds nothing.
#include <cairo.h>

#include <map>

#include "datatypes/block.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/float.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "ridi/backend/gtk/backend.h"
#include "ridi/backend/gtk/camera.h"
#include "ridi/backend/gtk/gui.h"
#include "runtime/print.h"

namespace zuv::gui {

namespace {

// Per-view camera state, reached from the view through v->camera and from idle callbacks through
// its serial in `live`. The view is kept as a handle and looked up again when a callback runs.
struct Record {
    uint64_t serial = 0;
    uint32_t view = 0;  // the camera view's handle
    std::vector<camera::Device> devices;
    std::unique_ptr<camera::Capture> capture;
    // The grabber thread sets this when it posts on_shown, and on_shown clears it on the GUI
    // thread.
    std::atomic<bool> redraw_posted{false};
};

std::map<uint64_t, Record*> live;  // GUI thread only
// Counts up from 1 and is never reset, so no serial is reused and a late callback cannot reach a
// newer record.
uint64_t next_grab_serial = 1;
// The aspect ratio (width / height) of the stream opened last; 0 before any.
double aspect = 0;

Record* record(View* v) { return v ? static_cast<Record*>(v->camera) : nullptr; }

Record* live_record(gpointer data) {
    auto it = live.find(GPOINTER_TO_SIZE(data));
    return it == live.end() ? nullptr : it->second;
}

// Compares resolved symbols, so a word or lit-word spelled like `name` matches. Null and any other
// type give false.
bool camera_word_is(const Cell* c, const char* name) {
    return c && (c->is(Type::word) || c->is(Type::lit_word)) &&
           symbol::resolve(word::symbol_of(c)) == symbol::resolve(symbol::make(name));
}

// A frame that was wanted is ready: it becomes the face's image when that is none.
void take_frame(View* v) {
    Record* r = record(v);
    Cell* face = view_face(v);
    if (!r || !r->capture || !face || r->capture->state.load() != camera::grab::ready) return;
    Cell f = *face;
    Cell* img = face_facet(&f, facet::image);
    // A face whose image is already set keeps it, and the frame is dropped.
    if (img && img->is(Type::none)) {
        Cell* made = image::push_from_memory(r->capture->width(), r->capture->height(), 0, r->capture->grabbed.data());
        if (Cell* slot = face_facet(&f, facet::image)) *slot = *made;
        stack::pop(1);
        gtk_widget_queue_draw(v->widget);
    }
    // Back to idle whether or not the frame was used, so camera_image or camera_snapshot can ask
    // again.
    r->capture->state.store(camera::grab::idle);
}

gboolean on_shown(gpointer data) {
    if (Record* r = live_record(data)) {
        // Cleared before the redraw is queued, so the grabber may post the next one as soon as
        // this runs.
        r->redraw_posted = false;
        if (View* v = view_of_handle(r->view)) gtk_widget_queue_draw(v->widget);
    }
    return G_SOURCE_REMOVE;
}

gboolean on_grabbed(gpointer data) {
    if (Record* r = live_record(data)) take_frame(view_of_handle(r->view));
    return G_SOURCE_REMOVE;
}

gboolean paint(GtkWidget* w, cairo_t* cr, gpointer) {
    double cw = gtk_widget_get_allocated_width(w), ch = gtk_widget_get_allocated_height(w);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    Record* r = record(static_cast<View*>(g_object_get_data(G_OBJECT(w), "zuv-view")));
    // A private copy of the newest frame stays unchanged while cairo reads it, even as the grabber
    // publishes newer ones.
    std::vector<uint8_t> px;
    if (!r || !r->capture || !r->capture->latest(&px)) return FALSE;
    int32_t fw = r->capture->width(), fh = r->capture->height();
    double x, y, vw, vh;
    // Example: a 640×480 frame in an 800×400 widget gives a ratio of 1.333. The fit is vw 533.3,
    // vh 400, x 133.3, y 0.
    camera_fit(cw, ch, double(fw) / fh, &x, &y, &vw, &vh);
    // BGRA bytes are cairo's RGB24 words on a little-endian machine; alpha is ignored.
    cairo_surface_t* s = cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_RGB24, fw, fh, fw * 4);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, vw / fw, vh / fh);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    // The surface points into px, so it is destroyed before px goes out of scope.
    cairo_surface_destroy(s);
    return FALSE;
}

void on_widget_destroy(GtkWidget* w, gpointer) {
    if (auto* v = static_cast<View*>(g_object_get_data(G_OBJECT(w), "zuv-view"))) camera_close(v);
}

// gui/camera-select: the device at a 0-based index opened in place of the one before.
bool select(View* v, int32_t index) {
    Record* r = record(v);
    int32_t count = r ? static_cast<int32_t>(r->devices.size()) : 0;
    // With no record the count is 0, so every index fails. The error names the 1-based number the
    // face used.
    if (index < 0 || index >= count) {
        Cell n;
        integer::make_at(&n, index + 1);
        error::raise(error::id::access_cannot_open, &n);
    }
    // The old capture is released before the new one opens, so after a failed open the view has
    // none and paint draws only black.
    r->capture.reset();
    std::string why;
    auto c = camera::Capture::open(r->devices[size_t(index)], &why);
    if (!c) {
        runtime::print_line({"This device cannot preview!"});
        runtime::print_line({why.c_str()});
        return false;
    }
    // aspect changes only when an open succeeds; camera_open copies it into the face's ratio.
    aspect = double(c->width()) / c->height();
    r->capture = std::move(c);
    return true;
}

// gui/camera-run: the grabber started or stopped.
void run(View* v, bool on) {
    Record* r = record(v);
    if (!r || !r->capture) return;
    if (!on) {
        r->capture->stop();
        return;
    }
    // The frame-grabbed callback reaches the record only through its serial, so it finds nothing
    // once camera_close has erased it.
    uint64_t serial = r->serial;
    std::atomic<bool>* posted = &r->redraw_posted;
    std::string why;
    bool started = r->capture->start(
        [serial, posted] {
            // One redraw waits at a time: a slow GUI thread skips pictures, never queues them.
            if (!posted->exchange(true)) g_idle_add(on_shown, GSIZE_TO_POINTER(serial));
        },
        [serial] { g_idle_add(on_grabbed, GSIZE_TO_POINTER(serial)); }, &why);
    // Capture::start returns true when already running, so a repeated run(v, true) prints nothing.
    if (!started) {
        runtime::print_line({"This graph cannot preview"});
        runtime::print_line({why.c_str()});
    }
}

}  // namespace

bool camera_q(const Cell* type) { return camera_word_is(type, "camera"); }

GtkWidget* camera_widget() {
    GtkWidget* w = gtk_drawing_area_new();
    gtk_widget_add_events(w, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                 GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                 GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(w, "draw", G_CALLBACK(paint), nullptr);
    g_signal_connect(w, "destroy", G_CALLBACK(on_widget_destroy), nullptr);
    return w;
}

void camera_open(View* v, Cell* face_in) {
    // Closing first drops any record from an earlier open, so reopening a view does not leave two
    // entries in live.
    camera_close(v);
    Cell face = *face_in;
    std::vector<camera::Device> devices = camera::list_devices();
    Cell* names = block::push_new(static_cast<int32_t>(devices.size()) + 1);
    for (const auto& d : devices) {
        Cell* s = string::push_new(static_cast<int32_t>(d.name.size()));
        string::append_utf8(s, d.name);
        block::append(names, s);
        stack::pop(1);
    }
    if (Cell* data = face_facet(&face, facet::data)) *data = *names;
    stack::pop(1);
    // With no devices there is no record, so an integer selection below reaches select with a
    // count of 0 and raises.
    if (devices.empty()) {
        runtime::print_line({"No video capture hardware"});
    } else {
        auto* r = new Record;
        r->serial = next_grab_serial++;
        r->view = v->handle;
        r->devices = std::move(devices);
        live[r->serial] = r;
        v->camera = r;
    }
    Cell* sel = face_facet(&face, facet::selected);
    if (sel && sel->is(Type::integer)) {
        if (select(v, integer::get(sel) - 1)) run(v, true);
        // ratio is written even when select failed. aspect then holds the last stream that opened,
        // or 0 if none has.
        Cell* ratio = object::find_value(&face, symbol::make("ratio"));
        if (ratio && ratio->is(Type::float_)) float_::make_at(ratio, aspect);
    }
}

void camera_selected(View* v, Cell* face_in) {
    Cell face = *face_in;
    Cell* sel = face_facet(&face, facet::selected);
    if (sel && sel->is(Type::integer)) {
        if (select(v, integer::get(sel) - 1)) run(v, true);
    } else if (sel && sel->is(Type::none)) {
        run(v, false);
    }
    gtk_widget_queue_draw(v->widget);
}

void camera_image(View* v, Cell* face_in) {
    Record* r = record(v);
    Cell face = *face_in;
    Cell* img = face_facet(&face, facet::image);
    if (!r || !r->capture || !r->capture->running() || !img || !img->is(Type::none)) return;
    int32_t idle = camera::grab::idle;
    // Moves idle to wanted only. A grab already wanted, copying or ready is left alone.
    r->capture->state.compare_exchange_strong(idle, camera::grab::wanted);
}

Cell* camera_snapshot(View* v) {
    Record* r = record(v);
    if (!r || !r->capture) return none::push();
    camera::Capture& c = *r->capture;
    // Unlike camera_image, this overwrites any grab state. It then blocks the calling thread,
    // polling every 10 ms for about 3 seconds.
    c.state.store(camera::grab::wanted);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (double waited = 0; c.state.load() != camera::grab::ready && waited <= 3.0; waited += 0.01) g_usleep(10000);
    int32_t expected = camera::grab::wanted;
    // If wanted cannot be swapped back to idle, the grabber has taken the request. Its copy is
    // waited out so the check below sees ready.
    if (!c.state.compare_exchange_strong(expected, camera::grab::idle))
        while (c.state.load() == camera::grab::copying) g_usleep(1000);
    Cell* out = c.state.load() == camera::grab::ready ? image::push_from_memory(c.width(), c.height(), 0, c.grabbed.data())
                                                      : none::push();
    c.state.store(camera::grab::idle);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return out;
}

void camera_close(View* v) {
    Record* r = record(v);
    if (!r) return;
    // Detached and erased from live before deletion, so idle callbacks already queued with this
    // serial find nothing.
    v->camera = nullptr;
    live.erase(r->serial);
    delete r;  // stops the grabber first
}

void camera_fit(double w, double h, double r, double* x, double* y, double* vw, double* vh) {
    if (r <= 0) r = 1;
    // Wide frames take the full width and shrink to the height if too tall; narrow ones do the
    // reverse. Example: w 640, h 480, r 0.5 gives vh 480, vw 240, x 200, y 0.
    if (r >= 1.0) {
        *vw = w, *vh = w / r;
        if (*vh > h) *vh = h, *vw = h * r;
    } else {
        *vh = h, *vw = h * r;
        if (*vw > w) *vw = w, *vh = w / r;
    }
    *x = *vw < w ? (w - *vw) / 2 : 0;
    *y = *vh < h ? (h - *vh) / 2 : 0;
}

}  // namespace zuv::gui
