// The desktop's clipboard, through the toolkit, for read-clipboard, write-clipboard and the
// console's copy and paste while a display is open: text, lists of files and images go to
// other programs and come from them. Reading waits for the program that holds the clipboard
// (the toolkit serves the display meanwhile); what this program put there is served to others
// from the event loop, for as long as the program runs.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "io/clipboard.h"
#include "ridi/backend/gtk/backend.h"
#include "ridi/backend/gtk/gui.h"

namespace zuv::gui {

namespace {

using Content = clipboard::Content;

// What a list of files is offered as: a list of URIs, the list the desktop's file managers
// paste from, and the paths as plain text.
enum Offer : guint { uri_list = 1, file_manager = 2, plain_text = 3 };

struct Files {
    std::vector<std::string> uris;  // file:// URIs of absolute paths
    std::string text;               // the paths, one a line
};

// A system path as a file URI; a relative one counts from the current folder.
std::string file_uri(const std::string& path) {
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

void serve_files(GtkClipboard*, GtkSelectionData* data, guint info, gpointer p) {
    const auto* files = static_cast<const Files*>(p);
    std::string out;
    switch (info) {
        case uri_list:
            for (const std::string& u : files->uris) out += u + "\r\n";
            break;
        case file_manager:
            out = "copy";
            for (const std::string& u : files->uris) out += "\n" + u;
            break;
        default:
            gtk_selection_data_set_text(data, files->text.c_str(), static_cast<gint>(files->text.size()));
            return;
    }
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(out.data()),
                           static_cast<gint>(out.size()));
}

void drop_files(GtkClipboard*, gpointer p) { delete static_cast<Files*>(p); }

void serve_nothing(GtkClipboard*, GtkSelectionData*, guint, gpointer) {}
void drop_nothing(GtkClipboard*, gpointer) {}

bool set_files(GtkClipboard* cb, const std::vector<std::string>& paths) {
    auto files = std::make_unique<Files>();
    for (const std::string& path : paths) {
        std::string uri = file_uri(path);
        if (!uri.empty()) files->uris.push_back(uri);
        if (!files->text.empty()) files->text += '\n';
        files->text += path;
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, uri_list);
    gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0, file_manager);
    gtk_target_list_add_text_targets(list, plain_text);
    gint n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    gtk_target_list_unref(list);
    Files* held = files.get();
    bool ok = gtk_clipboard_set_with_data(cb, targets, static_cast<guint>(n), serve_files, drop_files, held);
    gtk_target_table_free(targets, n);
    if (ok) files.release();  // the clipboard frees it when it lets go
    return ok;
}

bool set_image(GtkClipboard* cb, const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return false;
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) gtk_clipboard_set_image(cb, pixbuf);
    g_object_unref(loader);
    return pixbuf != nullptr;
}

// The files of a list of URIs, when every one of them names a local file.
bool files_of(gchar** uris, std::vector<std::string>* out) {
    for (gchar** u = uris; u && *u; ++u) {
        gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
        if (!path) return false;
        out->emplace_back(path);
        g_free(path);
    }
    return !out->empty();
}

std::string png_of(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    std::string out;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) out.assign(buffer, size);
    g_free(buffer);
    return out;
}

class DesktopClipboard final : public clipboard::Backend {
public:
    std::optional<Content> get() override {
        // Each wait runs the toolkit's loop until the holder answers: no actor may run meanwhile.
        struct Hold {
            Hold() { pause_input(); }
            ~Hold() { resume_input(); }
        } hold;
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        Content c;
        GdkAtom* targets = nullptr;
        gint n = 0;
        // No program holds it, or the one that does offers nothing: empty.
        if (!gtk_clipboard_wait_for_targets(cb, &targets, &n)) return c;
        bool uris = gtk_targets_include_uri(targets, n), text = gtk_targets_include_text(targets, n);
        bool image = gtk_targets_include_image(targets, n, FALSE);
        g_free(targets);
        // A file manager's files come as files, though their names are offered as text too.
        if (uris) {
            gchar** list = gtk_clipboard_wait_for_uris(cb);
            bool files = files_of(list, &c.files);
            g_strfreev(list);
            if (files) {
                c.kind = Content::Kind::files;
                return c;
            }
            c.files.clear();
        }
        if (text) {
            if (gchar* t = gtk_clipboard_wait_for_text(cb)) {
                c.kind = Content::Kind::text;
                c.text = t;
                g_free(t);
                return c;
            }
        }
        if (image) {
            if (GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(cb)) {
                c.png = png_of(pixbuf);
                g_object_unref(pixbuf);
                if (!c.png.empty()) c.kind = Content::Kind::image;
            }
        }
        return c;
    }

    bool set(const Content& c) override {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        switch (c.kind) {
            case Content::Kind::text:
                gtk_clipboard_set_text(cb, c.text.data(), static_cast<gint>(c.text.size()));
                return true;
            case Content::Kind::files: return set_files(cb, c.files);
            case Content::Kind::image: return set_image(cb, c.png);
            case Content::Kind::empty: {
                // Held with nothing to offer: other programs find it empty.
                static const GtkTargetEntry nothing[1] = {};
                return gtk_clipboard_set_with_data(cb, nothing, 0, serve_nothing, drop_nothing, nullptr);
            }
        }
        return false;
    }
};

DesktopClipboard desktop_clipboard;

}  // namespace

void use_desktop_clipboard() { clipboard::set_backend(&desktop_clipboard); }

}  // namespace zuv::gui
