// A value formed or molded into a new string!.
#include "datatypes/form.h"

#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "memory/actions.h"
#include "memory/stack.h"

namespace zuv::actions {

void form_to(Cell* value, Cell* out) {
    Cell v = *value;
    Cell* held = stack::push(&v);
    Cell* s = string::push_new(16);
    form_dispatch(held, s, nullptr, no_limit);
    *out = *s;
    stack::pop(2);
}

void mold_to(Cell* value, Cell* out, bool all) {
    Cell v = *value;
    Cell* held = stack::push(&v);
    Cell* s = string::push_new(16);
    mold_dispatch(held, s, false, all, false, nullptr, no_limit, 0);
    *out = *s;
    stack::pop(2);
}

namespace {

// The text of a value cut to limit characters, made by form or mold with /part.
template <class Write>
void part_to(Cell* value, Cell* out, int32_t limit, Write write) {
    Cell v = *value;
    Cell* held = stack::push(&v);
    Cell* s = string::push_new(16);
    Cell part;
    integer::make_at(&part, limit);
    write(held, s, &part, limit);
    string::truncate(series::buffer(s), limit);
    *out = *s;
    stack::pop(2);
}

}  // namespace

void form_part_to(Cell* value, Cell* out, int32_t limit) {
    part_to(value, out, limit, [](Cell* v, Cell* s, Cell* part, int32_t n) { form_dispatch(v, s, part, n); });
}

void mold_part_to(Cell* value, Cell* out, int32_t limit, bool only, bool flat) {
    part_to(value, out, limit,
            [&](Cell* v, Cell* s, Cell* part, int32_t n) { mold_dispatch(v, s, only, false, flat, part, n, 0); });
}

}  // namespace zuv::actions
