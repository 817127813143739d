// The room the toolkit's controls take around their text (a check's box, a list's arrow, an
// entry's frame), measured on controls made off screen with the backend's own theme, so that
// the sizes the layout dialect gives faces (their text as size-text measures it, plus this
// room) hold what the controls draw. In logical pixels, whole ones.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "ridi/backend/gtk/backend.h"
#include "ridi/backend/gtk/widgets.h"

namespace zuv::gui::widgets {

namespace {

// A sample with ascenders, descenders and a space.
constexpr const char* sample = "Sample Tgjy";
// What the layout dialect measures for a calendar (misc/calendar-month): a row of day names
// over the lines of a month, which grows with the font as the month does.
constexpr const char* month = "Wed Wed Wed Wed Wed Wed Wed\n1\n2\n3\n4\n5\n6\n7";

struct Extent {
    double w = 0, h = 0;
};

// A text as the layout dialect measures it for native widgets (size-text), in the system
// font at a size in points, logical pixels.
Extent measured(const char* text, int points) {
    Extent e;
    system_text_size(points, text, &e.w, &e.h);
    return e;
}

// A control's least size, in logical pixels.
Extent least(GtkWidget* w) {
    int mw = 0, mh = 0;
    gtk_widget_get_preferred_width(w, &mw, nullptr);
    gtk_widget_get_preferred_height_for_width(w, mw, &mh, nullptr);
    return {to_logical(mw), to_logical(mh)};
}

// A room in whole logical pixels that holds the device pixels it stands for.
double whole(double logical) { return std::max(0.0, std::ceil(logical - 1e-6)); }

void mark(GtkWidget* w) { gtk_style_context_add_class(gtk_widget_get_style_context(w), "zuv-native"); }

// A control in a window of its own off screen, shown so that its theme applies.
struct OffScreen {
    GtkWidget* window = gtk_offscreen_window_new();
    explicit OffScreen(GtkWidget* w) {
        gtk_container_add(GTK_CONTAINER(window), w);
        gtk_widget_show_all(window);
    }
    ~OffScreen() { gtk_widget_destroy(window); }
};

// A control to measure: the widget, and the entry it shows its text in, if any.
struct Probe {
    GtkWidget* control;
    GtkWidget* entry = nullptr;
};

// The face's font reaches a control as its style (fonts.cpp) and an entry's text as
// attributes; a control made for measuring gets its size the same ways, before it is shown.
void set_points(const Probe& p, int points) {
    std::string rule = "* { font-size: " + std::to_string(points) + "pt; }";
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(p.control), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_unref(css);
    if (!p.entry) return;
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new(points * PANGO_SCALE));
    gtk_entry_set_attributes(GTK_ENTRY(p.entry), attrs);
    pango_attr_list_unref(attrs);
}

// The room of a control around the sample: what its least size has beyond the sample's
// measure. The toolkit rounds its text's extent, which a larger font can round further: the
// larger room of the system size and of three times it wins.
Extent room_around(const std::function<Probe()>& make, int points, const char* text = sample) {
    Extent room;
    for (int p : {points, points * 3}) {
        Probe probe = make();
        set_points(probe, p);
        OffScreen off(probe.control);
        Extent all = least(probe.control), t = measured(text, p);
        room.w = std::max(room.w, all.w - t.w);
        room.h = std::max(room.h, all.h - t.h);
        if (probe.entry) {
            // An entry's least width is no measure of its text: the room is its width less
            // the area it shows its text in, one pixel more for the caret at the text's end.
            const int width = 400;
            GtkAllocation at = {0, 0, width, to_device(all.h)};
            gtk_widget_size_allocate(probe.control, &at);
            GdkRectangle area;
            gtk_entry_get_text_area(GTK_ENTRY(probe.entry), &area);
            room.w = to_logical(width - area.width + 1);
        }
    }
    return {whole(room.w), whole(room.h)};
}

// A type's paddings from a room: the width at its end (a list's arrow) or at its start (a
// check's box), less what the layout adds itself (a scroll bar's width), and the height
// shared between top and bottom.
Room padding(const char* type, Extent room, double less_x, bool leading) {
    double w = std::max(0.0, room.w - less_x), top = std::floor(room.h / 2);
    return leading ? Room{type, w, 0, top, room.h - top} : Room{type, 0, w, top, room.h - top};
}

Probe with_label(GtkWidget* control) {
    mark(control);
    return {control};
}

Probe entry_probe(bool in_combo) {
    GtkWidget* control = in_combo ? gtk_combo_box_text_new_with_entry() : gtk_entry_new();
    GtkWidget* entry = in_combo ? gtk_bin_get_child(GTK_BIN(control)) : control;
    mark(control);
    mark(entry);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    gtk_entry_set_text(GTK_ENTRY(entry), sample);
    return {control, entry};
}

// A tab panel of the sample's tab and, when asked, a second one with an empty title.
GtkWidget* tabs(bool second) {
    GtkWidget* nb = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(nb), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), gtk_label_new(sample));
    if (second) gtk_notebook_append_page(GTK_NOTEBOOK(nb), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), gtk_label_new(""));
    return nb;
}

}  // namespace

ControlMetrics measure_controls() {
    compact_theme();
    ControlMetrics m;
    const int points = system_points();
    {
        GtkWidget* v = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
        OffScreen off(v);
        GtkWidget* h = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
        OffScreen off2(h);
        m.scroller_x = whole(least(v).w);
        m.scroller_y = whole(least(h).h);
    }
    auto check = [] { return with_label(gtk_check_button_new_with_label(sample)); };
    auto radio = [] { return with_label(gtk_radio_button_new_with_label(nullptr, sample)); };
    auto drop_list = [] {
        GtkWidget* c = gtk_combo_box_text_new();
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c), sample);
        gtk_combo_box_set_active(GTK_COMBO_BOX(c), 0);
        return with_label(c);
    };
    auto text_list = [] {
        // A tree of one row in a framed scrolled window, as widgets.cpp makes a text-list.
        GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, sample, -1);
        GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree), -1, "", gtk_cell_renderer_text_new(), "text",
                                                    0, nullptr);
        GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(sw), tree);
        return with_label(sw);
    };
    auto button = [] { return with_label(gtk_button_new_with_label(sample)); };
    auto toggle = [] { return with_label(gtk_toggle_button_new_with_label(sample)); };
    m.paddings.push_back(padding("button", room_around(button, points), 0, false));
    m.paddings.push_back(padding("toggle", room_around(toggle, points), 0, false));
    m.paddings.push_back(padding("check", room_around(check, points), 0, true));
    m.paddings.push_back(padding("radio", room_around(radio, points), 0, true));
    // The layout adds a scroll bar's width to the text of lists and combos: a combo's arrow
    // stands in it, which its room does not count twice; the list was measured without its bar.
    m.paddings.push_back(padding("drop-list", room_around(drop_list, points), m.scroller_x, false));
    m.paddings.push_back(padding("text-list", room_around(text_list, points), 0, false));
    m.paddings.push_back(padding("field", room_around([] { return entry_probe(false); }, points), 0, false));
    m.paddings.push_back(padding("drop-down", room_around([] { return entry_probe(true); }, points), m.scroller_x, false));
    auto calendar = [] {
        GtkWidget* c = gtk_calendar_new();
        gtk_calendar_set_display_options(GTK_CALENDAR(c),
                                         GtkCalendarDisplayOptions(GTK_CALENDAR_SHOW_HEADING | GTK_CALENDAR_SHOW_DAY_NAMES));
        return with_label(c);
    };
    m.paddings.push_back(padding("calendar", room_around(calendar, points, month), 0, false));
    m.calendar_month = month;
    // A tab panel: one tab, then a second with an empty title, tell the room of a tab and of
    // the row besides its tabs; the height is that of the row of tabs besides a title's.
    Extent one = room_around([] { return with_label(tabs(false)); }, points);
    Extent two = room_around([] { return with_label(tabs(true)); }, points);
    m.tab_x = whole(two.w - one.w);
    m.tab_y = one.h;
    m.tab_row = whole(one.w - m.tab_x);
    return m;
}

}  // namespace zuv::gui::widgets
