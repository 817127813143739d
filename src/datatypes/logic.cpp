// unset!, none! and logic!.
#include "datatypes/float.h"
#include "datatypes/logic.h"

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "runtime/random.h"
#include "memory/datatype.h"
#include "memory/stack.h"

namespace zuv {

namespace {


// Actions leave their result in the first argument cell.
Cell* result_slot() { return stack::arguments_base; }

// Shared by unset!, none! and logic!. A b of another type, or an ordering operator, gives -2. An
// equality, sort or find operator gives the difference, 0 meaning equal.
int32_t compare_same_kind(Cell* a, Cell* b, Comparison op, int32_t difference) {
    if (!b->is(a->type())) return -2;
    switch (op) {
        case Comparison::equal: case Comparison::not_equal: case Comparison::strict_equal: case Comparison::sort: case Comparison::sort_case: case Comparison::same: case Comparison::find: return difference;
        default: return -2;
    }
}

}  // namespace

namespace unset {

// One constant cell that box, push and make_in copy into the result slot, onto the argument stack
// or onto a block's tail.
const Cell shared = cell::empty(Type::unset);

Cell* box() { return stack::set_last(&shared); }
Cell* push() { return stack::push(&shared); }
Cell* make_in(Cell* b) { return block::append(b, &shared); }

// make and to ignore their arguments and push a new unset.
static Cell* make(Cell*, Cell*, int32_t) { return push(); }
// Forming unset writes nothing, so the budget is returned unchanged.
static int32_t form(Cell*, Cell*, Cell*, int32_t budget) { return budget; }
static int32_t mold(Cell*, Cell* buffer, bool, bool all, bool, Cell*, int32_t budget, int32_t) {
    const char* text = all ? "#(unset)" : "unset";
    string::append_ascii(buffer, text);
    // The budget drops by the characters written: 8 for "#(unset)", 5 for "unset".
    return budget - (all ? 8 : 5);
}
static int32_t compare(Cell* a, Cell* b, Comparison op) { return compare_same_kind(a, b, op, 0); }

void init() {
    datatype::register_type(Type::unset, {
        .make = make,
        .to = make,
        .form = form,
        .mold = mold,
        .compare = compare,
    });
}

}  // namespace unset

namespace none {

const Cell shared = cell::empty(Type::none);

Cell* box() { return stack::set_last(&shared); }
Cell* push() { return stack::push(&shared); }
Cell* make_in(Cell* b) { return block::append(b, &shared); }

static Cell* make(Cell*, Cell*, int32_t) { return push(); }
// The budget drops by 4 for "none".
static int32_t form(Cell*, Cell* buffer, Cell*, int32_t budget) {
    string::append_ascii(buffer, "none");
    return budget - 4;
}
static int32_t mold(Cell*, Cell* buffer, bool, bool all, bool, Cell*, int32_t budget, int32_t) {
    string::append_ascii(buffer, all ? "#(none)" : "none");
    // "#(none)" costs 7 characters and "none" costs 4.
    return budget - (all ? 7 : 4);
}
static int32_t compare(Cell* a, Cell* b, Comparison op) { return compare_same_kind(a, b, op, 0); }
// clear, find, remove, select, take: none answers none.
static Cell* clear(Cell* v) { return v; }
static Cell* find(Cell* v, Cell*, const slotfn::FindOptions&) { return v; }
static Cell* remove(Cell* v, Cell*, Cell*) { return v; }
static Cell* select(Cell* v, Cell*, const slotfn::SelectOptions&) { return v; }
static Cell* take(Cell* v, Cell*, bool, bool) { return v; }
static int32_t length(Cell*) { return -1; }

void init() {
    datatype::register_type(Type::none, {
        .make = make,
        .to = make,
        .form = form,
        .mold = mold,
        .compare = compare,
        .clear = clear,
        .find = find,
        .length_q = length,
        .remove = remove,
        .select = select,
        .take = take,
    });
}

}  // namespace none

namespace logic {

// The two logic cells that box, push and make_in copy, so no logic! is built field by field on
// those paths.
const Cell shared_true = constant(true);
const Cell shared_false = constant(false);

Cell* box(bool value) { return stack::set_last(value ? &shared_true : &shared_false); }
Cell* push(bool value) { return stack::push(value ? &shared_true : &shared_false); }
Cell* make_in(Cell* b, bool value) { return block::append(b, value ? &shared_true : &shared_false); }

// Without check, an unset! counts as true, since truth rejects only none and false.
bool true_q(const Cell* c, bool check, const Cell* argument) {
    if (check && c->is(Type::unset)) error::raise(error::id::script_no_value, argument);
    return truth(c);
}

bool true_result_q() {
    Cell* r = result_slot();
    // An unset result, such as a condition that produced nothing, raises script/no-return instead
    // of counting as true.
    if (r->is(Type::unset)) error::raise(error::id::script_no_return);
    return truth(r);
}

bool top_false_q() {
    // An empty argument stack answers true here and in top_true_q alike.
    if (stack::arguments_top == stack::arguments_base) return true;
    return !truth(stack::top());
}

bool top_true_q() {
    if (stack::arguments_top == stack::arguments_base) return true;
    return truth(stack::top());
}

// A logic! spec is handed back as the spec cell itself, not written to target. none gives false,
// and every other value, 0 and unset included, gives true.
static Cell* to(Cell* target, Cell* spec, int32_t) {
    if (spec->is(Type::logic)) return spec;
    return const_cast<Cell*>(spec->is(Type::none) ? &shared_false : &shared_true);
}

// make differs from to only for numbers. Integer 0 and 0.0 (also -0.0) give false; any other
// number gives true, NaN included, since !(NaN == 0.0) holds.
static Cell* make(Cell* target, Cell* spec, int32_t type) {
    switch (spec->type()) {
        case Type::integer:
            make_at(target, integer::get(spec) != 0);
            return target;
        case Type::float_: case Type::percent: {
            double d = float_::get(spec);
            make_at(target, !(d == 0.0));
            return target;
        }
        default:
            return to(target, spec, type);
    }
}

static Cell* random(Cell* value, bool seed, bool secure, bool only) {
    if (seed) {
        // Seeding reseeds with 1 for true or 0 for false and leaves unset as the result.
        random::seed(get(value) ? 1 : 0);
        cell::make(value, Type::unset);
        return value;
    }
    int32_t n = secure ? random::secure_int() : random::next();
    make_at(value, n > 0x3FFFFFFF);
    return value;
}

static int32_t form(Cell* v, Cell* buffer, Cell*, int32_t budget) {
    bool t = get(v);
    string::append_ascii(buffer, t ? "true" : "false");
    // The budget drops by 4 for true and 5 for false.
    return budget - (t ? 4 : 5);
}

static int32_t mold(Cell* v, Cell* buffer, bool, bool all, bool, Cell*, int32_t budget, int32_t) {
    bool t = get(v);
    if (all) string::append_ascii(buffer, t ? "#(true)" : "#(false)");
    else string::append_ascii(buffer, t ? "true" : "false");
    // With all, "#(" and ")" add 3, so "#(false)" costs 8.
    return budget - (t ? 4 : 5) - (all ? 3 : 0);
}

static int32_t compare(Cell* a, Cell* b, Comparison op) {
    if (!b->is(Type::logic)) return -2;
    // Once b is known to be a logic!, the difference is 1 for true against false and -1 for false
    // against true. compare_same_kind passes it on only for the operators it accepts.
    return compare_same_kind(a, b, op, int32_t{get(a)} - int32_t{get(b)});
}

// The second argument must be a logic! too: script/expect-arg otherwise.
static void expect_logic(Cell* b) {
    if (!b->is(Type::logic)) error::raise_expect_arg(b->type(), 1);
}

// and, or and xor rewrite a in place through set, keeping its header, and return it. b is not
// converted by truth, so a non-logic b raises instead.
static Cell* and_t(Cell* a, Cell* b) {
    expect_logic(b);
    set(a, get(a) && get(b));
    return a;
}
static Cell* or_t(Cell* a, Cell* b) {
    expect_logic(b);
    set(a, get(a) || get(b));
    return a;
}
static Cell* xor_t(Cell* a, Cell* b) {
    expect_logic(b);
    set(a, get(a) != get(b));
    return a;
}
// Flips a in place.
static Cell* complement(Cell* a) {
    set(a, !get(a));
    return a;
}

void init() {
    // Unlike none!, logic! registers no series-like actions such as clear, find, select or take.
    datatype::register_type(Type::logic, {
        .make = make,
        .random = random,
        .to = to,
        .form = form,
        .mold = mold,
        .compare = compare,
        .and_t = and_t,
        .complement = complement,
        .or_t = or_t,
        .xor_t = xor_t,
    });
}

}  // namespace logic
}  // namespace zuv
