// The file, folder and font dialogs. A dialog is modal over the active window and runs its own
// loop until it answers; meanwhile the windows' input does not reach the faces (as a disabled
// owner would not), while timers, painting and window changes go on through the usual filter.
// Paths come back as file! values: on Linux the system's notation is the language's own.
#include "ridi/backend/gtk/dialogs.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/file.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "ridi/backend/gtk/backend.h"
#include "ridi/backend/gtk/gui.h"
#include "runtime/stdio.h"

namespace zuv::gui {

namespace {

std::function<void(GtkWidget*)> shown_hook;
std::string kept_dir;  // the folder last chosen with the keep flag
int32_t modal_depth = 0;  // dialogs running, one inside another when a timer opens one

namespace font_field {
constexpr int32_t name = 0, size = 1, style = 2;
}

// While a dialog runs, input goes straight to the toolkit, whose modal grab keeps it from the
// other windows; everything else takes the usual road.
void modal_filter(GdkEvent* e, gpointer) {
    if (input_event(e->type)) gtk_main_do_event(e);
    else filter_event(e, nullptr);
}

// gui/release-press-capture: the press being handled will not see its release, which goes to
// the dialog.
void release_press_capture() {
    View* p = view_of_handle(pressed_view);
    if (p && p->kind == Kind::base && p->capture > 0) --p->capture;
    else pressed_view = 0;
}

GtkWindow* foreground_window() {
    GtkWindow* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data)) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WINDOW(l->data);
    g_list_free(tops);
    return found;
}

struct Run {
    gint response = GTK_RESPONSE_NONE;
    bool done = false;
};

void on_response(GtkDialog*, gint response, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->response = response;
    run->done = true;
}

void on_gone(GtkWidget*, gpointer data) { static_cast<Run*>(data)->done = true; }

// Closing the dialog (its close button, Escape) answers it; the dialog stays until we free it.
gboolean on_dialog_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->response = GTK_RESPONSE_DELETE_EVENT;
    run->done = true;
    return TRUE;
}

// The answers that accept: our file dialogs' buttons, and the font dialog's own (its Select
// button and a double-clicked font).
bool accepted(gint response) { return response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK; }

// Keeps the windows' input from the faces while it lives: a dialog is on screen or going.
struct HoldInput {
    HoldInput() {
        if (modal_depth++ == 0) gdk_event_handler_set(modal_filter, nullptr, nullptr);
    }
    ~HoldInput() {
        if (--modal_depth == 0) gdk_event_handler_set(filter_event, nullptr, nullptr);
    }
    HoldInput(const HoldInput&) = delete;
    HoldInput& operator=(const HoldInput&) = delete;
};

// Shows the dialog modally and waits for its answer. Our own loop: the blocking loops of
// do-events keep their depth and quit counts, and a quit asked for meanwhile waits for them.
gint run_modal(GtkWidget* dialog) {
    Run run;
    gulong answered = g_signal_connect(dialog, "response", G_CALLBACK(on_response), &run);
    gulong gone = g_signal_connect(dialog, "destroy", G_CALLBACK(on_gone), &run);
    gulong closed = g_signal_connect(dialog, "delete-event", G_CALLBACK(on_dialog_delete), &run);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (GtkWindow* owner = foreground_window()) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
    HoldInput hold;
    gtk_window_present(GTK_WINDOW(dialog));
    if (shown_hook) shown_hook(dialog);
    while (!run.done) {
        stdio::flush_pending();
        gtk_main_iteration_do(TRUE);
    }
    if (g_signal_handler_is_connected(dialog, answered)) g_signal_handler_disconnect(dialog, answered);
    if (g_signal_handler_is_connected(dialog, gone)) g_signal_handler_disconnect(dialog, gone);
    if (g_signal_handler_is_connected(dialog, closed)) g_signal_handler_disconnect(dialog, closed);
    return run.response;
}

void find_list(GtkWidget* w, gpointer found) {
    auto* list = static_cast<GtkTreeView**>(found);
    if (*list) return;
    if (GTK_IS_TREE_VIEW(w)) *list = GTK_TREE_VIEW(w);
    else if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_list, found);
}

gboolean set_flag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

// A file chooser reads its folder in the background and gives its list of files the folder's
// model when the reading ends, or after half a second when it takes longer. A chooser destroyed
// before that but still held (the toolkit's own look-up of the folder holds it a moment) gets
// the model all the same, and lays it out in a list that is gone: a dozen calls the toolkit
// refuses. So an answered chooser is hidden at once and destroyed once its list holds the
// model; the limit is for a reading that never ends.
void close_dialog(GtkWidget* dialog) {
    GtkTreeView* list = nullptr;
    if (GTK_IS_FILE_CHOOSER(dialog)) find_list(dialog, &list);
    if (list && !gtk_tree_view_get_model(list)) {
        HoldInput hold;
        gtk_widget_hide(dialog);
        bool late = false;
        guint limit = g_timeout_add(2000, set_flag, &late);
        while (!gtk_tree_view_get_model(list) && !late) gtk_main_iteration_do(TRUE);
        if (!late) g_source_remove(limit);
    }
    gtk_widget_destroy(dialog);
}

// The location field of a file chooser completes what is typed from the folder the text names,
// and with inline completion each key queues a look for the common prefix of the matches. When
// that folder cannot be read (not there, not readable, a place that is not local) the field
// drops its list of matches and the completion is left with no model, while the keys still
// queue the look: each one then asks the toolkit for the first row of no model, a call it
// refuses. So the field is never left without a model: when it has none after a change, it
// gets an empty one, which matches nothing; the next folder read puts its own in its place.
void keep_a_model(GtkEditable* field, gpointer) {
    GtkEntryCompletion* completion = gtk_entry_get_completion(GTK_ENTRY(field));
    if (!completion || gtk_entry_completion_get_model(completion)) return;
    // As many text columns as the completion reads, though an empty list has no row to read.
    std::vector<GType> columns(std::max(gtk_entry_completion_get_text_column(completion), 0) + 1, G_TYPE_STRING);
    GtkListStore* none = gtk_list_store_newv(static_cast<gint>(columns.size()), columns.data());
    gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(none));
    g_object_unref(none);
}

// Runs after the field's own handling of a change, which is where it drops or renews its list,
// and before the queued look runs.
void guard_field(GtkWidget* w) {
    if (!GTK_IS_ENTRY(w) || !gtk_entry_get_completion(GTK_ENTRY(w))) return;
    if (g_object_get_data(G_OBJECT(w), "zuv-guarded")) return;
    g_object_set_data(G_OBJECT(w), "zuv-guarded", GINT_TO_POINTER(1));
    g_signal_connect_after(w, "changed", G_CALLBACK(keep_a_model), nullptr);
    keep_a_model(GTK_EDITABLE(w), nullptr);
}

void guard_fields_within(GtkWidget* w, gpointer) {
    guard_field(w);
    if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), guard_fields_within, nullptr);
}

// The chooser makes its location field when it is first wanted (Ctrl+L, or a key typed over
// the list) and gives it the focus before any text goes in; the save dialog's name field is
// there from the start.
void on_dialog_focus(GtkWindow*, GtkWidget* focus, gpointer) {
    if (focus) guard_field(focus);
}

void guard_location_fields(GtkWidget* dialog) {
    guard_fields_within(dialog, nullptr);
    g_signal_connect(dialog, "set-focus", G_CALLBACK(on_dialog_focus), nullptr);
}

std::string utf8_of(const Cell* c) { return string::to_text_utf8(c); }

// A path as the toolkit gives it (the file-name encoding) into a new file! on the stack.
Cell* push_file(const char* os_path, bool as_dir) {
    gchar* utf8 = g_filename_to_utf8(os_path, -1, nullptr, nullptr, nullptr);
    std::string p = utf8 ? utf8 : os_path;
    g_free(utf8);
    if (as_dir && (p.empty() || p.back() != '/')) p += '/';
    return file::load(reinterpret_cast<const uint8_t*>(p.data()), p.size());
}

std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    gchar* cwd = g_get_current_dir();
    std::string out = std::string(cwd) + "/" + path;
    g_free(cwd);
    return out;
}

bool is_dir(const std::string& path) { return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// The folder a dialog opens in: the one asked for when it exists, else the current one.
// The chooser reads it later; the folder is given back.
std::string open_in(GtkFileChooser* chooser, const std::string& folder) {
    std::string f = absolute(folder);
    if (!is_dir(f)) {
        gchar* cwd = g_get_current_dir();
        f = cwd;
        g_free(cwd);
    }
    gtk_file_chooser_set_current_folder(chooser, f.c_str());
    return f;
}

// "*.zuv;*.zuvs" is two patterns; "*.*" means every file, with or without a dot.
GtkFileFilter* make_filter(const std::string& name, const std::string& patterns) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, name.c_str());
    size_t at = 0;
    while (at <= patterns.size()) {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos) end = patterns.size();
        std::string p = patterns.substr(at, end - at);
        at = end + 1;
        while (!p.empty() && p.front() == ' ') p.erase(0, 1);
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (p.empty()) continue;
        gtk_file_filter_add_pattern(f, p == "*.*" ? "*" : p.c_str());
    }
    return f;
}

}  // namespace

const std::vector<std::string>& default_file_filter() {
    static const std::vector<std::string> list = {"All files",      "*.*",  "Zuv scripts", "*.zuv;*.zuvs",
                                                  "BIVANE scripts", "*.bv", "Text files",  "*.txt"};
    return list;
}

std::vector<std::string> request_file_filter(const Cell* block_in) {
    Cell b = *block_in;
    std::vector<std::string> out;
    int32_t n = series::length(&b);
    for (int32_t i = 0; i < n; ++i) {
        Cell v = *(block::head(&b) + i);
        if (!v.is(Type::string) && !v.is(Type::file)) error::raise(error::id::script_invalid_arg, &v);
        out.push_back(utf8_of(&v));
    }
    return out;
}

void set_dialog_hook(std::function<void(GtkWidget*)> hook) { shown_hook = std::move(hook); }

void request_file(Cell* title, Cell* name, Cell* filter, bool save, bool multi, Cell* out) {
    release_press_capture();
    // A bad filter is reported before anything shows.
    std::vector<std::string> filters =
        filter->is(Type::block) ? request_file_filter(filter) : default_file_filter();
    std::string folder, file;
    if (name->is(Type::file) || name->is(Type::string)) {
        std::string p = file::to_os_path(name);
        size_t slash = p.rfind('/');
        if (slash == std::string::npos) {
            file = p;
        } else {
            folder = slash == 0 ? "/" : p.substr(0, slash);
            file = p.substr(slash + 1);
        }
    }
    std::string caption = title->is(Type::string) ? utf8_of(title) : save ? "Save As" : "Open";
    GtkWidget* d = gtk_file_chooser_dialog_new(caption.c_str(), nullptr,
                                               save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                               "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                               GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    guard_location_fields(d);
    // A save dialog names one file; with multi its answer is still a block.
    gtk_file_chooser_set_select_multiple(chooser, multi && !save);
    // A description without its patterns at the end shows nothing and is left out.
    for (size_t i = 0; i + 1 < filters.size(); i += 2)
        gtk_file_chooser_add_filter(chooser, make_filter(filters[i], filters[i + 1]));
    std::string in = open_in(chooser, folder);
    if (!file.empty()) {
        std::string full = in + (in.back() == '/' ? "" : "/") + file;
        if (save) gtk_file_chooser_set_current_name(chooser, file.c_str());
        else if (g_file_test(full.c_str(), G_FILE_TEST_EXISTS)) gtk_file_chooser_select_filename(chooser, full.c_str());
    }
    if (accepted(run_modal(d))) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        if (names && multi) {
            Cell* blk = block::push_new(static_cast<int32_t>(g_slist_length(names)));
            for (GSList* l = names; l; l = l->next) {
                Cell* f = push_file(static_cast<const char*>(l->data), false);
                block::append(blk, f);
                stack::pop(1);
            }
            *out = *blk;
            stack::pop(1);
        } else if (names) {
            *out = *push_file(static_cast<const char*>(names->data), false);
            stack::pop(1);
        }
        g_slist_free_full(names, g_free);
    }
    close_dialog(d);
}

void request_dir(Cell* title, Cell* dir, Cell*, bool keep, bool, Cell* out) {
    release_press_capture();
    std::string start;
    if (keep && !kept_dir.empty()) start = kept_dir;
    else if (dir->is(Type::file) || dir->is(Type::string)) start = file::to_os_path(dir);
    std::string caption = title->is(Type::string) ? utf8_of(title) : "Select Folder";
    GtkWidget* d = gtk_file_chooser_dialog_new(caption.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                               "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    guard_location_fields(d);
    open_in(chooser, start);
    if (accepted(run_modal(d))) {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        if (!chosen) chosen = gtk_file_chooser_get_current_folder(chooser);
        if (chosen) {
            if (keep) kept_dir = chosen;
            *out = *push_file(chosen, true);
            stack::pop(1);
            g_free(chosen);
        }
    }
    close_dialog(d);
}

namespace {

gboolean monospace_only(const PangoFontFamily* family, const PangoFontFace*, gpointer) {
    return pango_font_family_is_monospace(const_cast<PangoFontFamily*>(family));
}

// A family the chooser lists: the one asked for when installed, else the one the font
// configuration puts in its place ("Courier New" becomes the mono font that stands for it).
std::string installed_family(const std::string& asked) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(map, &families, &n);
    std::string found;
    for (int i = 0; i < n && found.empty(); ++i)
        if (g_ascii_strcasecmp(pango_font_family_get_name(families[i]), asked.c_str()) == 0)
            found = pango_font_family_get_name(families[i]);
    g_free(families);
    if (!found.empty()) return found;
    PangoContext* ctx = pango_font_map_create_context(map);
    PangoFontDescription* d = pango_font_description_from_string(asked.c_str());
    pango_font_description_set_size(d, 11 * PANGO_SCALE);
    if (PangoFont* f = pango_font_map_load_font(map, ctx, d)) {
        PangoFontDescription* got = pango_font_describe(f);
        if (const char* fam = pango_font_description_get_family(got)) found = fam;
        pango_font_description_free(got);
        g_object_unref(f);
    }
    pango_font_description_free(d);
    g_object_unref(ctx);
    return found.empty() ? asked : found;
}

bool style_has(const Cell* style, const char* word) {
    auto named = [&](const Cell* c) {
        return (c->is(Type::word) || c->is(Type::lit_word)) &&
               symbol::resolve(word::symbol_of(c)) == symbol::resolve(symbol::make(word));
    };
    if (named(style)) return true;
    if (!style->is(Type::block)) return false;
    Cell b = *style;
    for (int32_t i = 0; i < series::length(&b); ++i)
        if (named(block::head(&b) + i)) return true;
    return false;
}

Cell dialog_word(const char* name) {
    Cell w;
    word::make_at(&w, Type::word, context::global, symbol::make(name), -1);
    return w;
}

}  // namespace

void request_font(Cell* font_in, Cell* selected, bool mono, Cell* out) {
    release_press_capture();
    Cell font = *font_in;
    std::string family = "Courier New";
    int32_t points = 11;
    bool bold = false, italic = false;
    if (selected->is(Type::object)) {
        Cell sel = *selected;
        Cell* n = face_facet(&sel, font_field::name);
        if (n && n->is(Type::string) && string::char_count(n) > 0) family = utf8_of(n);
        Cell* s = face_facet(&sel, font_field::size);
        if (s && s->is(Type::integer) && integer::get(s) > 0 && integer::get(s) < 10000) points = integer::get(s);
        if (Cell* st = face_facet(&sel, font_field::style)) bold = style_has(st, "bold"), italic = style_has(st, "italic");
    }
    PangoFontDescription* start = pango_font_description_new();
    pango_font_description_set_family(start, installed_family(family).c_str());
    pango_font_description_set_size(start, points * PANGO_SCALE);
    pango_font_description_set_weight(start, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(start, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The chooser's template names Pango's font types, which the toolkit finds by looking their
    // functions up among the program's global symbols: this library's are not among them, as the
    // program opens it privately. Registered first, the types are found by name.
    g_type_ensure(PANGO_TYPE_FONT_FAMILY);
    g_type_ensure(PANGO_TYPE_FONT_FACE);
    GtkWidget* d = gtk_font_chooser_dialog_new("Font", nullptr);
    GtkFontChooser* chooser = GTK_FONT_CHOOSER(d);
    if (mono) gtk_font_chooser_set_filter_func(chooser, monospace_only, nullptr, nullptr);
    gtk_font_chooser_set_font_desc(chooser, start);
    pango_font_description_free(start);
    if (accepted(run_modal(d))) {
        if (PangoFontDescription* got = gtk_font_chooser_get_font_desc(chooser)) {
            const char* fam = pango_font_description_get_family(got);
            double size = pango_font_description_get_size(got) / double(PANGO_SCALE);
            if (pango_font_description_get_size_is_absolute(got)) size = size * 72.0 / 96.0;
            bool b = pango_font_description_get_weight(got) >= PANGO_WEIGHT_BOLD;
            bool i = pango_font_description_get_style(got) != PANGO_STYLE_NORMAL;
            Cell* name = string::push_new(32);
            string::append_utf8(name, fam ? fam : "");
            if (Cell* slot = face_facet(&font, font_field::name)) *slot = *name;
            stack::pop(1);
            if (Cell* slot = face_facet(&font, font_field::size)) integer::make_at(slot, int32_t(size + 0.5));
            Cell style;
            cell::make(&style, Type::none);
            if (b && i) {
                Cell* blk = block::push_new(2);
                Cell w = dialog_word("bold");
                block::append(blk, &w);
                w = dialog_word("italic");
                block::append(blk, &w);
                style = *blk;
                stack::pop(1);
            } else if (b || i) {
                style = dialog_word(b ? "bold" : "italic");
            }
            if (Cell* slot = face_facet(&font, font_field::style)) *slot = style;
            pango_font_description_free(got);
            *out = font;
        }
    }
    close_dialog(d);
}

}  // namespace zuv::gui
