// Shared pieces of the number datatypes: operator codes to slots and words, the errors
// they raise, and the hand-over of mixed operations to the datatype that computes them.
#include "datatypes/numeric.h"

#include <utility>

#include "datatypes/word.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "runtime/fatal.h"

namespace zuv::numeric {

namespace {

// Both tables are indexed by the Op code, so their order must follow the enum.
constexpr const char* op_names[] = {"add", "subtract", "multiply", "divide", "remainder", "or~", "and~", "xor~"};
constexpr int op_slots[] = {datatype::slot::add,       datatype::slot::subtract, datatype::slot::multiply,
                            datatype::slot::divide,    datatype::slot::remainder, datatype::slot::or_t,
                            datatype::slot::and_t,     datatype::slot::xor_t};

bool registered_q(Type t) { return datatype::registered_q(t); }

}  // namespace

int op_slot(int32_t op) {
    // A code outside 0..7 ends the runtime instead of reading past the tables.
    if (op < 0 || op > 7) [[unlikely]] runtime::quit(runtime::no_switch_match, 0);
    return op_slots[op];
}

bool text_type_q(Type t) {
    switch (t) {
        ZUV_CASES_ANY_STRING:
            return true;
        default:
            return false;
    }
}

void word(const char* name, Cell* out) {
    word::make_at(out, Type::word, 0, symbol::make(name), -1);
}

void op_word(int32_t op, Cell* out) {
    if (op < 0 || op > 7) [[unlikely]] runtime::quit(runtime::no_switch_match, 0);
    word(op_names[op], out);
}

void raise_invalid_type(Type t) {
    Cell type;
    datatype::make_at(&type, static_cast<int>(t));
    error::raise(error::id::script_invalid_type, &type);
}

void raise_not_related(const Cell* action, Type t) {
    Cell type;
    datatype::make_at(&type, static_cast<int>(t));
    error::raise(error::id::script_not_related, action, &type);
}

void raise_not_related(const char* action, Type t) {
    Cell w;
    word(action, &w);
    raise_not_related(&w, t);
}

void raise_bad_to_arg(Type target, const Cell* spec) {
    Cell type, value = *spec;
    datatype::make_at(&type, static_cast<int>(target));
    error::raise(error::id::script_bad_to_arg, &type, &value);
}

void raise_expect_arg(const Cell* value, const char* argument) {
    Cell action, type, arg;
    // The error names the word of the call now running.
    stack::get_call_word(&action);
    datatype::make_at(&type, static_cast<int>(value->type()));
    word(argument, &arg);
    error::raise(error::id::script_expect_arg, &action, &type, &arg);
}

void* action_of(Type owner, int slot, Type refused) {
    // A datatype built later fills its own slots; until then the mixed operation waits for it.
    if (!registered_q(owner)) [[unlikely]]
        error::raise(error::id::internal_not_done);
    void* f = datatype::action_of(owner, slot);
    // A datatype that is registered but has no entry for the slot refuses the operand, and the
    // error names the refused type.
    if (!f) raise_invalid_type(refused);
    return f;
}

Cell* hand_over(Cell* a, Cell* b, int32_t op, bool swap) {
    const Type owner = b->type();
    // The slot is looked up before any swap, so it belongs to b's original datatype. That datatype
    // is also the one named if the operation is refused.
    auto f = reinterpret_cast<slotfn::Binary>(action_of(owner, op_slot(op), owner));
    // After the swap the other datatype's value is the first operand of its own action.
    if (swap) std::swap(*a, *b);
    // Whatever cell the action returns, its value is copied into a, and a is returned.
    return cell::copy(f(a, b), a);
}

int32_t compare_reversed(Cell* a, Cell* b, Comparison code) {
    if (!registered_q(b->type())) [[unlikely]]
        error::raise(error::id::internal_not_done);
    auto f = reinterpret_cast<slotfn::Compare>(datatype::action_of(b->type(), datatype::slot::compare));
    // A missing compare entry gives -2, the same "not comparable" answer the action itself may
    // return.
    if (!f) return -2;
    const int32_t r = f(b, a, code);
    // -2 passes through unchanged; any other order is negated, so b < a (-1) becomes a > b (1).
    return r == -2 ? -2 : -r;
}

}  // namespace zuv::numeric
