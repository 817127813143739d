// The drawing engine's entries for Ridi's platform object (drawing onto images, text metrics
// of faces and rich-text boxes), through which the native backend answers them.
#include <cairo.h>

#include "memory/stack.h"
#include "memory/upcalls.h"
#include "ridi/draw/draw.h"
#include "ridi/draw/text-box.h"
#include "ridi/platform.h"

namespace zuv::draw {

// Each answer is pushed by the engine and copied out.
void platform_draw_image(Cell* image, Cell* commands) {
    text_box::trim_cache();
    draw_image(image, commands);
}

// Lays a rich-text face out into its handles; the layout of a face that keeps none is only
// made (its errors reported) and freed.
void platform_text_box_layout(Cell* box) {
    std::unique_ptr<text_box::FaceLayout> owned;
    text_box::layout_face(box, owned);
}

void platform_text_box_metrics(Cell* box, Cell* argument, int32_t kind, Cell* out) {
    *out = *text_box::metrics(box, argument, kind);
    stack::pop(1);
}

bool platform_size_text(Cell* face, Cell* text, Cell* size) {
    Cell answer = *text_box::size_text(face, text);
    stack::pop(1);
    if (!answer.is(Type::point2D)) return false;
    *size = answer;
    return true;
}

void start() {
    text_box::init();
    upcall::calls.release_image_cache = [](uintptr_t surface) {
        cairo_surface_destroy(reinterpret_cast<cairo_surface_t*>(surface));
    };
}

}  // namespace zuv::draw
