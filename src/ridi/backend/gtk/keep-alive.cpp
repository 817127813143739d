// A window kept alive while the program runs on with no loop taking its events (the console's
// window while a typed command runs). Polled from the evaluator, it repaints, follows its
// size and can be closed at once; a person's input to it is held until a loop takes events
// again, so keys typed meanwhile reach the next prompt in their order; Ctrl+C is taken out
// and told to the poller, Escape dropped. Other windows' events stay queued for the program's
// own loop. A program that runs a loop of its own meanwhile gets the held input then, and the
// rest of the window's input as it comes.
#include <deque>
#include <vector>

#include "ridi/backend/gtk/backend.h"
#include "ridi/backend/gtk/gui.h"

namespace zuv::gui {

uint32_t kept_window = 0;

namespace {

bool holding = false;           // from a command's start until the program runs a loop
std::deque<GdkEvent*> held;     // the kept window's input, oldest first
std::vector<GdkEvent*> others;  // other windows' events met during a poll
bool halt_typed = false;
uint16_t halt_key = 0;          // the key of a Ctrl+C still down: its release goes too

// Enough for what a person types during a long command; a pointer moving all the while is
// kept as its last place.
constexpr size_t most_held = 20000;

GtkWidget* toplevel_of(const GdkEvent* e) {
    GtkWidget* w = nullptr;
    if (e->any.window) gdk_window_get_user_data(e->any.window, reinterpret_cast<gpointer*>(&w));
    return w ? gtk_widget_get_toplevel(w) : nullptr;
}

// Escape typed while the command runs is no key for the next prompt, which it would end at
// once with its line dropped: it goes, as a control key no prompt takes does.
bool escape(const GdkEvent* e) {
    return (e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE) && e->key.keyval == GDK_KEY_Escape;
}

bool control_c(const GdkEventKey* k) {
    const auto state = GdkModifierType(k->state);
    return (state & GDK_CONTROL_MASK) && !(state & (GDK_MOD1_MASK | GDK_SHIFT_MASK)) &&
           key_char(k->keyval, k->hardware_keycode) == 'C';
}

void hold(const GdkEvent* e) {
    if (e->type == GDK_MOTION_NOTIFY && !held.empty() && held.back()->type == GDK_MOTION_NOTIFY &&
        held.back()->any.window == e->any.window) {
        gdk_event_free(held.back());
        held.back() = gdk_event_copy(e);
        return;
    }
    if (held.size() < most_held) held.push_back(gdk_event_copy(e));
}

// The filter while a poll runs: what the kept window must do now goes the usual road.
void keep_filter(GdkEvent* e, gpointer) {
    View* kept = view_of_handle(kept_window);
    GtkWidget* top = toplevel_of(e);
    if (!kept || !top) {
        filter_event(e, nullptr);
        return;
    }
    if (top != kept->widget) {
        // The toolkit's own windows (the clipboard's, a menu's) answer at once; the program's
        // other windows wait for its loop.
        View* v = view_of_widget(top);
        if (v && v->kind == Kind::window) others.push_back(gdk_event_copy(e));
        else filter_event(e, nullptr);
        return;
    }
    if (e->type == GDK_KEY_PRESS && control_c(&e->key)) {
        halt_typed = true;
        halt_key = e->key.hardware_keycode;
        return;
    }
    if (e->type == GDK_KEY_RELEASE && halt_key && e->key.hardware_keycode == halt_key) {
        halt_key = 0;
        return;
    }
    if (holding && (input_event(e->type) || e->type == GDK_FOCUS_CHANGE)) {
        if (!escape(e)) hold(e);
        return;
    }
    filter_event(e, nullptr);
}

}  // namespace

bool keep_alive(const Cell* window) {
    // Inside a loop or a handler the loop takes the events; inside a poll, this poll does.
    if (!available() || kept_window || loop_depth > 0 || handler_depth > 0) return false;
    const uint32_t h = face_handle(window);
    if (!view_of_handle(h)) return false;
    kept_window = h;
    gdk_event_handler_set(keep_filter, nullptr, nullptr);
    // What is pending now, painting included; a bounded number of rounds, so that a window
    // that keeps asking for more never holds the program here.
    for (int32_t i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    gdk_event_handler_set(filter_event, nullptr, nullptr);
    kept_window = 0;
    for (GdkEvent* e : others) {
        gdk_event_put(e);
        gdk_event_free(e);
    }
    others.clear();
    const bool typed = halt_typed;
    halt_typed = false;
    return typed;
}

void hold_input() { holding = true; }

void release_input() {
    holding = false;
    halt_key = 0;
    // Each event goes as the loop would have sent it; an Enter among them ends the prompt
    // that takes them, and the rest waits for the next one.
    while (!held.empty() && quit_requests == 0) {
        GdkEvent* e = held.front();
        held.pop_front();
        filter_event(e, nullptr);
        gdk_event_free(e);
    }
}

}  // namespace zuv::gui
