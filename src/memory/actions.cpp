// Action dispatch: an action's implementation chosen by the datatype of its first argument,
// through the registry's action table.
#include "memory/actions.h"

#include "memory/error.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/value-refs.h"
#include "runtime/fatal.h"

namespace zuv::actions {

using CompareFn = slotfn::Compare;

// Gives a signed order. Logic values and function values are settled here without asking their
// datatype; every other type goes to its datatype's compare action.
int32_t compare_dispatch(Cell* a, Cell* b, Comparison op) {
    switch (a->type()) {
        case Type::logic:
            if (!b->is(Type::logic)) return -2;
            // Two logic values are ordered by the difference of their values. A logic value
            // against any other type is refused with -2.
            return refs::logic_value(a) - refs::logic_value(b);
        case Type::native: case Type::action: case Type::op:
            if (!b->is(a->type())) return -2;
            // Two natives, two actions or two operators are ordered by their function numbers, so
            // an order of 0 means the same function.
            return refs::function_number(a) == refs::function_number(b) ? 0 : (refs::function_number(a) < refs::function_number(b) ? -1 : 1);
        default: {
            auto f = reinterpret_cast<CompareFn>(datatype::action_of(a->type(), datatype::slot::compare));
            if (!f) return -2;
            return f(a, b, op);
        }
    }
}

bool compare(Cell* a, Cell* b, Comparison op) {
    // The datatype's own comparison, which refuses orderings it does not define (true <
    // false); compare_dispatch is the integer order that sorting uses.
    auto f = reinterpret_cast<CompareFn>(datatype::action_of(a->type(), datatype::slot::compare));
    // Only a datatype with no compare action falls back to compare_dispatch.
    int32_t r = f ? f(a, b, op) : compare_dispatch(a, b, op);
    // Only the orderings raise. For the other codes, -2 passes on: equal then gives false and
    // not_equal gives true (-2 != 0).
    if (r == -2 && op >= op::lesser && op <= op::sort_case) error::raise(error::id::script_invalid_compare, a, b);
    switch (op) {
        case op::equal: case op::strict_equal: case op::same: case op::literal_strict: case op::literal: case op::find:
            return r == 0;
        case op::not_equal: return r != 0;
        case op::lesser: return r < 0;
        case op::lesser_or_equal: return r <= 0;
        case op::greater: return r > 0;
        case op::greater_or_equal: return r >= 0;
        // Both sort codes are true only when a orders after b.
        case op::sort: case op::sort_case: return r > 0;
        default: runtime::quit(runtime::no_switch_match, 0);
    }
}

void* get_action_ptr_of(const Cell* value, int slot) {
    void* f = datatype::action_of(value->type(), slot);
    if (!f) [[unlikely]] error::raise_expect_arg(value->type(), 0);
    return f;
}

int32_t form_dispatch(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    // Form and mold always fetch the action through get_action_ptr_of, so a datatype lacking it
    // raises rather than being skipped.
    auto f = reinterpret_cast<slotfn::Form>(get_action_ptr_of(value, datatype::slot::form));
    return f(value, buffer, part, budget);
}

int32_t mold_dispatch(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget,
                      int32_t indent) {
    auto f = reinterpret_cast<slotfn::Mold>(get_action_ptr_of(value, datatype::slot::mold));
    return f(value, buffer, only, all, flat, part, budget, indent);
}

}  // namespace zuv::actions
