// Faces' boxes on screen, for windows laid out with the layout dialect: every native widget
// stays inside its face's box at any size, the sizes the dialect computes hold what the toolkit
// draws, labels are placed as their para says, fonts reach every widget, and a window's image
// is opaque. Checked in images of the windows, at scale 1 and 1.5, and in the dark theme too
// (gui.backend.dark runs these under it).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "datatypes/image.h"
#include "datatypes/pair.h"
#include "datatypes/string.h"
#include "gui_fixture.h"
#include "ridi/backend/gtk/widget-record.h"
#include "ridi/backend/gtk/widgets.h"

namespace zuv::testing::boxes_test {
namespace {

// A window's image: its pixels (0xAARRGGBB) copied out, so that no collection moves them.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// A face's box in its window's image, device pixels: [x, x + w) by [y, y + h).
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

double luma(uint32_t p) { return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF); }

// What is drawn in a box: the pixels that stand out from its most common colour (its
// background) by a luma of `contrast` or more, and their bounds.
struct Ink {
    int count = 0, left = 0, top = 0, right = -1, bottom = -1;
    uint32_t background = 0;
    double strongest = 0;  // the largest luma difference from the background
};

Ink ink_in(const Shot& s, Box b, double contrast = 80) {
    std::map<uint32_t, int> seen;
    for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x) ++seen[s.at(x, y) | 0xFF000000u];
    Ink ink;
    ink.background = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& c) { return a.second < c.second; })->first;
    double back = luma(ink.background);
    ink.left = b.x + b.w, ink.top = b.y + b.h;
    for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x) {
            double d = std::abs(luma(s.at(x, y)) - back);
            ink.strongest = std::max(ink.strongest, d);
            if (d < contrast) continue;
            ++ink.count;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

class Boxes : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Where a face lies in its window: its offset and those of its parents below the window.
        eval("in-window: func [f /local o][o: f/offset  while [all [object? f: f/parent  f/type <> 'window]]"
             " [o: o + f/offset]  o]");
    }
    void TearDown() override {
        eval("if block? system/ridi/screens [unview/all]");
        GuiTest::TearDown();
    }
    // Lays a block of the dialect out into window `win` and shows it.
    void show_layout(const std::string& spec) {
        eval("win: layout [" + spec + "]  view/no-wait win");
        pump();
    }
    Shot shot(const std::string& window = "win") {
        pump();
        Cell img = eval("to image! " + window);
        Shot s;
        s.w = image::width(&img), s.h = image::height(&img);
        for (int64_t i = 0, n = int64_t(s.w) * s.h; i < n; ++i) s.px.push_back(image::get_pixel(&img, i));
        return s;
    }
    Box box(const std::string& face) {
        Cell o = eval("in-window " + face), z = eval(face + "/size");
        double x = 0, y = 0, w = 0, h = 0;
        gui::planar(&o, &x, &y);
        gui::planar(&z, &w, &h);
        return {dev(x), dev(y), dev(w), dev(h)};
    }
    gui::widgets::Record* native(const std::string& face) {
        Cell f = eval(face);
        return gui::widgets::record_of(view(f));
    }
    std::string molded(const std::string& expr) {
        Cell r = eval("mold " + expr);
        return string::to_utf8(&r);
    }
};

// Widgets given less room than the toolkit's least size for them are cut at their faces'
// edges: nothing is drawn in the ring of pixels just outside each box, while inside the
// widget shows.
TEST_F(Boxes, NativeWidgetsStayInsideTheirBoxesAtAnySize) {
    const char* faces[] = {
        "text-list 50x30 data [\"alpha\" \"beta\" \"gamma\"]",
        "area 250x40 \"hello^/world^/three^/four\"",
        "field 30x10 \"xy\"",
        "button 30x12 \"A very long caption\"",
        "toggle 30x12 \"Toggle me\"",
        "check 30x12 \"Check label\"",
        "radio 30x12 \"Radio label\"",
        "drop-list 30x12 data [\"one\" \"two\"] select 1",
        "drop-down 30x12 data [\"x\"]",
        "tab-panel 60x40 [\"A long long tab title\" [] \"Another\" []]",
        "group-box 40x20 \"Group box caption\" []",
        "calendar 60x40",
        "progress 20x4 50%",
        "slider 20x10",
        "scroller 20x8",
    };
    std::string spec = "backdrop 255.0.255 ";
    int i = 0;
    for (const char* f : faces) {
        spec += "f" + std::to_string(i) + ": " + f + (i % 3 == 2 ? " return " : " ");
        ++i;
    }
    show_layout(spec);
    Shot s = shot();
    const uint32_t magenta = 0xFFFF00FFu;
    for (int n = 0; n < i; ++n) {
        SCOPED_TRACE(faces[n]);
        Box b = box("f" + std::to_string(n));
        ASSERT_LE(b.x + b.w + 1, s.w);
        ASSERT_LE(b.y + b.h + 1, s.h);
        int outside = 0;
        for (int x = b.x - 1; x <= b.x + b.w; ++x) {
            outside += s.at(x, b.y - 1) != magenta;
            outside += s.at(x, b.y + b.h) != magenta;
        }
        for (int y = b.y - 1; y <= b.y + b.h; ++y) {
            outside += s.at(b.x - 1, y) != magenta;
            outside += s.at(b.x + b.w, y) != magenta;
        }
        EXPECT_EQ(outside, 0) << "pixels drawn just outside the box";
        Ink inside = ink_in(s, b, 30);
        EXPECT_GT(inside.count + (inside.background != magenta), 0) << "the widget shows in its box";
    }
}

// The sizes the dialect gives faces from their content hold the toolkit's least size for
// their controls: labels of checks and radios, lists and fields in large fonts, tab titles,
// a month of the calendar in the face's font.
TEST_F(Boxes, LaidOutSizesHoldWhatTheControlsNeed) {
    const char* faces[] = {
        "check \"Check label\"",
        "radio \"Radio label\"",
        "check \"A check in a large font\" font-size 16",
        "drop-list data [\"one\" \"two\"] select 1 font-size 20",
        "drop-down data [\"x\"] \"Dropped\" font-size 20",
        "field \"Field text\" font-size 20",
        "button \"Large\" font-size 20",
        "toggle \"Large\" font-size 20",
        "calendar",
        "calendar font-size 14",
    };
    std::string spec;
    int i = 0;
    for (const char* f : faces) spec += "f" + std::to_string(i++) + ": " + f + " return ";
    show_layout(spec);
    for (int n = 0; n < i; ++n) {
        SCOPED_TRACE(faces[n]);
        auto* r = native("f" + std::to_string(n));
        ASSERT_NE(r, nullptr);
        Box b = box("f" + std::to_string(n));
        int mw = 0, mh = 0;
        gtk_widget_get_preferred_width(r->body, &mw, nullptr);
        gtk_widget_get_preferred_height_for_width(r->body, b.w, &mh, nullptr);
        EXPECT_LE(mw, b.w);
        EXPECT_LE(mh, b.h);
    }
}

// A tab panel sized by its pages is as wide as its tab titles need, in its font, with every
// title shown whole: no scrolling arrows.
TEST_F(Boxes, ATabPanelFitsItsTitles) {
    for (const char* font : {"", "font-size 16"}) {
        SCOPED_TRACE(font);
        show_layout(std::string("t: tab-panel [\"A long long tab title\" [text \"p1\"] \"Another very long title\" "
                                "[text \"p2\"]] ") +
                    font);
        auto* r = native("t");
        ASSERT_NE(r, nullptr);
        GtkNotebook* nb = GTK_NOTEBOOK(r->inner);
        gtk_notebook_set_scrollable(nb, FALSE);
        int mw = 0, mh = 0;
        gtk_widget_get_preferred_width(r->inner, &mw, nullptr);
        gtk_widget_get_preferred_height(r->inner, &mh, nullptr);
        gtk_notebook_set_scrollable(nb, TRUE);
        Box b = box("t");
        EXPECT_LE(mw, b.w);
        EXPECT_LE(mh, b.h);
        eval("unview/all");
    }
}

// A text-list sized by its items shows the longest one whole beside its scroll bar, whose
// width is the toolkit's own; one narrower than its items shortens them, as a combo does.
TEST_F(Boxes, ATextListsLongestItemClearsTheScrollBar) {
    GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
    GtkWidget* holder = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(holder), bar);
    gtk_widget_show_all(holder);
    int thick = 0;
    gtk_widget_get_preferred_width(bar, &thick, nullptr);
    gtk_widget_destroy(holder);
    EXPECT_EQ(molded("system/ridi/metrics/misc/scroller/x"), std::to_string(int(std::ceil(gui::to_logical(thick) - 1e-6))));
    const char* longest = "a rather long item in the list";
    show_layout(std::string("l: text-list data [\"alpha\" \"") + longest + "\"] narrow: text-list 60x60 data [\"" + longest +
                "\" \"b\"]");
    auto* r = native("l");
    ASSERT_NE(r, nullptr);
    int tree = 0;
    gtk_widget_get_preferred_width(r->inner, &tree, nullptr);
    // The tree, the bar beside it, the frame around both.
    EXPECT_LE(tree + thick + 2, box("l").w);
    // Its column is as wide as the longest row would be whole.
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(r->inner), 0);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    ASSERT_NE(cells, nullptr);
    auto* cell = GTK_CELL_RENDERER(cells->data);
    g_list_free(cells);
    g_object_set(cell, "text", longest, nullptr);
    int whole = 0;
    gtk_cell_renderer_get_preferred_width(cell, r->inner, nullptr, &whole);
    EXPECT_LE(whole, gtk_tree_view_column_get_width(column));
    // A list narrower than its rows shortens them where it ends: nothing to scroll sideways.
    auto* n = native("narrow");
    ASSERT_NE(n, nullptr);
    GtkAdjustment* sideways = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(n->body));
    EXPECT_LE(gtk_adjustment_get_upper(sideways), gtk_adjustment_get_page_size(sideways));
    EXPECT_LE(gtk_tree_view_column_get_width(gtk_tree_view_get_column(GTK_TREE_VIEW(n->inner), 0)),
              gtk_widget_get_allocated_width(n->inner));
}

// A combo narrower than its longest item keeps its face's width and its arrow: the item ends
// in an ellipsis before the arrow. At each width the combo's right end, where the arrow is,
// looks as it does with an item of one letter.
TEST_F(Boxes, ACombosLongItemLeavesItsArrowAndWidth) {
    const int widths[] = {60, 120, 300};
    for (const char* type : {"drop-list", "drop-down"}) {
        SCOPED_TRACE(type);
        std::string spec = "backdrop 255.255.255 ";
        for (int w : widths) {
            std::string n = std::to_string(w), t = std::string(type) + " " + n;
            spec += "long" + n + ": " + t + " data [\"litres -> US gallons, and a good deal more\"] select 1 ";
            spec += "short" + n + ": " + t + " data [\"a\"] select 1 return ";
        }
        show_layout(spec);
        Shot s = shot();
        for (int w : widths) {
            SCOPED_TRACE(w);
            std::string n = std::to_string(w);
            Box lb = box("long" + n), sb = box("short" + n);
            auto* r = native("long" + n);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(lb.w, dev(w));
            EXPECT_EQ(gtk_widget_get_allocated_width(r->body), lb.w);
            ASSERT_EQ(sb.w, lb.w);
            ASSERT_EQ(sb.h, lb.h);
            // The arrow's part of the combo: its icon and the padding after it, in device
            // pixels whatever the fonts' resolution (the toolkit scales text alone).
            const int strip = 22;
            Box arrow{sb.x + sb.w - strip, sb.y, strip, sb.h};
            EXPECT_GT(ink_in(s, arrow, 60).count, dev(4)) << "the arrow shows";
            int differ = 0;
            for (int y = 0; y < lb.h; ++y)
                for (int x = lb.w - strip; x < lb.w; ++x) differ += s.at(lb.x + x, lb.y + y) != s.at(sb.x + x, sb.y + y);
            EXPECT_EQ(differ, 0) << "the long item's combo ends as the short one's does";
        }
        eval("unview/all");
    }
}

// Labels (text faces) start at their top left unless their para says otherwise, and have no
// bottom alignment; a base face centres its text; a label too narrow for its text shows the
// text's start.
TEST_F(Boxes, LabelsArePlacedAsTheirParaSays) {
    struct Case {
        const char* face;
        char h, v;  // l c r; t m
    };
    const Case cases[] = {
        {"text 120x40 \"Xg\"", 'l', 't'},
        {"text 120x40 \"Xg\" left top", 'l', 't'},
        {"text 120x40 \"Xg\" center", 'c', 't'},
        {"text 120x40 \"Xg\" right middle", 'r', 'm'},
        {"text 120x40 \"Xg\" center middle", 'c', 'm'},
        {"text 120x40 \"Xg\" bottom", 'l', 't'},
        {"base 120x40 \"Xg\" 255.255.255", 'c', 'm'},
        {"text 30x23 \"Xa label too narrow for its text\"", 'l', 't'},
    };
    std::string spec = "backdrop 255.255.255 ";
    int i = 0;
    for (const Case& c : cases) spec += "f" + std::to_string(i++) + ": " + c.face + " return ";
    show_layout(spec);
    Shot s = shot();
    for (int n = 0; n < i; ++n) {
        SCOPED_TRACE(cases[n].face);
        Box b = box("f" + std::to_string(n));
        Ink ink = ink_in(s, b);
        ASSERT_GT(ink.count, 0);
        int left = ink.left - b.x, right = b.x + b.w - 1 - ink.right;
        int top = ink.top - b.y, bottom = b.y + b.h - 1 - ink.bottom;
        switch (cases[n].h) {
            case 'l': EXPECT_LE(left, dev(3)); break;
            case 'r': EXPECT_LE(right, dev(3)); break;
            default: EXPECT_LE(std::abs(left - right), dev(2) + 1);
        }
        if (cases[n].v == 't') EXPECT_LE(top, dev(5));
        else EXPECT_LE(std::abs(top - bottom), dev(4) + 1);
    }
}

// A label told to wrap, given a width, is as tall as its wrapped lines: the first starts at
// its top, the last ends inside its bottom.
TEST_F(Boxes, AWrappedLabelIsAsTallAsItsLines) {
    show_layout("backdrop 255.255.255 w: text 100 wrap \"A wrapped label that is long enough to take three lines "
                "or more in its box.\"");
    Shot s = shot();
    Box b = box("w");
    EXPECT_EQ(b.w, dev(100));
    EXPECT_GE(b.h, dev(45)) << "three lines of text at least";
    Ink ink = ink_in(s, b);
    EXPECT_LE(ink.top - b.y, dev(5));
    // The last line shows whole: its ink reaches into the box's last line height, and stops
    // inside it.
    EXPECT_GT(ink.bottom, b.y + b.h - 1 - dev(15));
    EXPECT_LT(ink.bottom, b.y + b.h - 1);
}

// Labels whose text starts with a number (loaded as data) show their text.
TEST_F(Boxes, LabelsThatStartWithANumberShow) {
    show_layout("a: text \"5 apples\" b: text \"0 item(s)\" c: h3 \"1. Intro\"");
    Shot s = shot();
    for (const char* f : {"a", "b", "c"}) {
        SCOPED_TRACE(f);
        EXPECT_GT(ink_in(s, box(f)).count, dev(20));
    }
    EXPECT_EQ(molded("a/data"), "[5 apples]");
}

// Underline and strike of a font show on buttons, toggles, checks and radios: their labels
// get the lines a plain label lacks.
TEST_F(Boxes, UnderlineAndStrikeShowOnButtonsAndChecks) {
    for (const char* type : {"button", "toggle", "check", "radio"}) {
        SCOPED_TRACE(type);
        std::string t = type;
        show_layout("p: " + t + " 130 \"Ab xyz mno\" u: " + t + " 130 \"Ab xyz mno\" font [style: 'underline] s: " + t +
                    " 130 \"Ab xyz mno\" font [style: 'strike]");
        Shot s = shot();
        int plain = ink_in(s, box("p")).count;
        EXPECT_GT(ink_in(s, box("u")).count, plain + dev(10));
        EXPECT_GT(ink_in(s, box("s")).count, plain + dev(10));
        eval("unview/all");
    }
}

// A window's image is opaque where no face paints, as on screen.
TEST_F(Boxes, AWindowsImageIsOpaque) {
    show_layout("text \"Label\" button \"OK\"");
    Shot s = shot();
    int clear = 0;
    for (uint32_t p : s.px) clear += (p >> 24) != 0xFF;
    EXPECT_EQ(clear, 0);
}

// Tab titles, and checks and labels on a tab page, stand out from what is behind them, in a
// light theme and in a dark one.
TEST_F(Boxes, TabTitlesAndLabelsOnTabPagesAreReadable) {
    show_layout("t: tab-panel [\"Title\" [c: check \"On the page\" l: text \"Label\"] \"Other\" []]");
    Shot s = shot();
    for (const char* f : {"c", "l"}) {
        SCOPED_TRACE(f);
        EXPECT_GE(ink_in(s, box(f), 255).strongest, 100);
    }
    // The row of titles, above the selected tab's underline.
    Box t = box("t");
    EXPECT_GE(ink_in(s, {t.x + dev(2), t.y + dev(2), t.w - dev(4), dev(13)}, 255).strongest, 100);
}

// The calendar shows its month in the face's font; a group box's caption starts inside its
// frame's corner; an area's text keeps off its frame.
TEST_F(Boxes, CalendarsGroupBoxesAndAreasLookAsTheToolkitsOwn) {
    show_layout("backdrop 255.255.255 k: calendar g: group-box \"Caption\" [text \"in\"] a: area 100x40 \"Text\"");
    auto* cal = native("k");
    ASSERT_NE(cal, nullptr);
    PangoFontDescription* font = nullptr;
    GtkStyleContext* ctx = gtk_widget_get_style_context(cal->inner);
    gtk_style_context_get(ctx, gtk_style_context_get_state(ctx), "font", &font, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(pango_font_description_get_size(font) / PANGO_SCALE, eval("system/ridi/fonts/size").int2());
    pango_font_description_free(font);
    Shot s = shot();
    Box g = box("g");
    Ink caption = ink_in(s, {g.x, g.y, g.w, dev(12)});
    ASSERT_GT(caption.count, 0);
    EXPECT_GE(caption.left - g.x, 5);
    Box a = box("a");
    Ink text = ink_in(s, {a.x + 2, a.y + 2, a.w - 4, a.h - 4});
    ASSERT_GT(text.count, 0);
    EXPECT_GE(text.left - a.x, 5);
}

}  // namespace
}  // namespace zuv::testing::boxes_test
