// The stack-level entries of the actions: each reads its arguments and refinement
// slots from the current frame, turns them into the plain arguments of the datatype's
// implementation (chosen by the first argument's datatype) and leaves the result in the
// frame's result slot.
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/natives-list.h"
#include "evaluator/refinements.h"
#include "memory/symbol.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "runtime/fatal.h"

namespace zuv::actions {

Entry table[count];
Writes writes[count];

namespace {

using namespace datatype::slot;

// The n-th argument of the current frame, counted from stack::arguments_base; arg(0) is the first
// argument, and its datatype chooses the implementation in every entry that goes through impl.
inline Cell* arg(int n) { return stack::arguments_base + n; }
// A refinement is present when its slot in refs holds a nonnegative value, so a slot of -1 reads
// as absent.
inline bool flag(const int32_t* refs, int i) { return refs[i] >= 0; }

// Looks up the implementation kept in the given action slot of arg(0)'s datatype and casts it to
// the signature F, which each caller must choose to match that slot's implementations.
template <class F>
inline F impl(int slot) {
    return reinterpret_cast<F>(get_action_ptr_of(arg(0), slot));
}

// The cell is copied into a local before it goes to stack::keep_last, because r is often one of
// the frame's own arguments (result(series) hands over arg(0)).
inline void result(Cell* r) {
    Cell v = *r;
    stack::keep_last(&v);
}

// A `part` word, bound to the global context with index -1. It is built only to name the
// refinement in the invalid-refine-arg error.
inline Cell part_word() {
    Cell w;
    word::make_at(&w, Type::word, context::global, symbol::make("part"), -1);
    return w;
}

// True for every series datatype and for map!. These are the values whose /part may be a position
// rather than a count.
bool series_like(Type t) {
    switch (t) {
        ZUV_CASES_SERIES: case Type::map:
            return true;
        default:
            return false;
    }
}

// The /part count of append, insert and change, measured on `measured`; -2 means that
// nothing is to be done.
int32_t normalize_part(Cell* measured, Cell* part, bool check_series) {
    // With no /part the answer is -1, which is passed on to the implementation as it stands.
    if (!part) return -1;
    // An image's head never passes its pixel count, and one with no pixels has no buffer.
    bool image = measured->is(Type::image);
    // Only append and insert ask for this check, and there `measured` is the value being added. A
    // /part on a value that is not series-like, or on an image without a buffer, raises
    // invalid-part.
    if (check_series && (!series_like(measured->type()) || (image && !series::node(measured))))
        error::raise(error::id::script_invalid_part, part);
    if (series_like(measured->type()) && !image) series::length(measured);
    int32_t count;
    if (part->is(Type::integer)) {
        count = integer::get(part);
    } else {
        // A /part that is not an integer must be a position in the same series: same type, same
        // node, and not a port. The count is then the distance between the two heads, so with
        // measured at head 2 and part at head 5 the count is 3.
        if (part->type() != measured->type() || series::node(part) != series::node(measured) || part->is(Type::port)) {
            Cell w = part_word();
            error::raise(error::id::script_invalid_refine_arg, &w, part);
        }
        count = series::head(part) - series::head(measured);
    }
    // A zero count gives -2, and each caller then returns the series unchanged without calling the
    // implementation.
    if (count == 0) return -2;
    // A negative count moves measured's head back by that much, clamped at 0, and returns the
    // distance actually moved as a positive count. For example, head 3 and count -5 set head 0 and
    // return 3. A count that cannot move anything gives -2.
    if (count < 0) {
        // A port has no head to move back: its first data word is its context.
        if (!series_like(measured->type()) || series::head(measured) == 0) return -2;
        int32_t head = series::head(measured) + count;
        if (head < 0) head = 0;
        count = series::head(measured) - head;
        series::set_head(measured, head);
    }
    return count;
}

// Serves both make and to. A datatype! prototype names the target type directly; any other value
// stands for its own type. If that type has nothing in the slot, the call raises an expect-arg
// error on argument 0. Otherwise the implementation receives the prototype, the spec in arg(1) and
// the numeric type id.
void make_or_to(int slot) {
    Cell* proto = arg(0);
    int32_t type = proto->is(Type::datatype) ? static_cast<int32_t>(datatype::id_of(proto)) : static_cast<int32_t>(proto->type());
    void* f = datatype::action_of(static_cast<Type>(type), slot);
    if (!f) error::raise_expect_arg(static_cast<Type>(type), 0);
    result(reinterpret_cast<slotfn::Make>(f)(proto, arg(1), type));
}

void form_or_mold(const int32_t* refs, bool mold) {
    Cell* part = mold ? args::mold::limit(refs) : args::form::limit(refs);
    // An integer /part gives the limit, for example 5. A /part of any other type gives 0, so the
    // result is an empty string. With no /part there is no limit.
    int32_t limit = part ? (part->is(Type::integer) ? integer::get(part) : 0) : no_limit;
    Cell* s = string::push_new(16);
    // When the limit is below 1, nothing is formed or molded and the empty string is still
    // returned. When a /part is given, the buffer is cut to the limit after dispatch, whatever the
    // dispatch wrote.
    if (!part || limit >= 1) {
        if (mold) mold_dispatch(arg(0), s, flag(refs, refine::mold::only), flag(refs, refine::mold::all),
                                flag(refs, refine::mold::flat), part, limit, 0);
        else form_dispatch(arg(0), s, part, limit);
        if (part) string::truncate(series::buffer(s), limit);
    }
    result(s);
}

// These three helpers cover the actions whose implementations take only their arguments: two for
// binary, one for unary and series_op.
void binary(int slot) { result(impl<slotfn::Binary>(slot)(arg(0), arg(1))); }
void unary(int slot) { result(impl<slotfn::Unary>(slot)(arg(0))); }
void series_op(int slot) { result(impl<slotfn::Series>(slot)(arg(0))); }

// The index turned into a number for pick and poke: logic true gives 1 and false gives 2, a char
// gives its code point, an integer stays as it is, and any other type gives 0. The index cell
// itself is passed as well, so the implementation can still read it.
int32_t pick_index(const Cell* index) {
    switch (index->type()) {
        case Type::logic: return logic::get(index) ? 1 : 2;
        case Type::char_: return static_cast<int32_t>(char_::code_of(index));
        case Type::integer: return integer::get(index);
        default: return 0;
    }
}

// append and insert have the same refinements.
static_assert(refine::append::part == refine::insert::part && refine::append::only == refine::insert::only &&
              refine::append::dup == refine::insert::dup);
void append_or_insert(const int32_t* refs, int slot) {
    Cell* series = arg(0);
    Cell* value = arg(1);
    // The datatype is checked before its series is measured: a type without the action may
    // have no buffer to measure (an image with no pixels).
    auto f = impl<slotfn::Append>(slot);
    if (slot == insert && !series->is(Type::port) && series_like(series->type())) series::length(series);
    // /part is measured on the value being added, not on the target series, so it limits how much
    // of the value goes in. A -2 leaves the series untouched.
    int32_t part = normalize_part(value, args::append::length(refs), true);
    if (part == -2) {
        result(series);
        return;
    }
    int32_t dup = 1;
    // /dup defaults to one copy. A count below 1 returns the series unchanged.
    if (Cell* d = args::append::count(refs)) {
        dup = integer::get(d);
        if (dup < 1) {
            result(series);
            return;
        }
    }
    result(f(series, value, part, flag(refs, refine::append::only), dup));
}

// Entries ---------------------------------------------------------------------------------

void e_make(const int32_t*) {
    // An object made from a prototype copies its functions: each copy called would otherwise
    // make its own argument cache, where those made from one that has a cache share it.
    if (arg(0)->is(Type::object)) interpreter::give_arg_caches(arg(0));
    // Runs after the argument caches are handed out, so the made object's functions start with
    // them.
    make_or_to(make);
}
void e_random(const int32_t* r) {
    result(impl<slotfn::Random>(datatype::slot::random)(arg(0), flag(r, refine::random::seed),
                                                        flag(r, refine::random::secure), flag(r, refine::random::only)));
}
void e_reflect(const int32_t*) {
    // The field argument is a word, and only its symbol id reaches the implementation.
    result(impl<slotfn::Reflect>(reflect)(arg(0), word::symbol_of(args::reflect::field())));
}
void e_to(const int32_t*) { make_or_to(to); }
void e_form(const int32_t* r) { form_or_mold(r, false); }
void e_mold(const int32_t* r) { form_or_mold(r, true); }
void e_eval_path(const int32_t*) {
    result(impl<slotfn::EvalPath>(eval_path)(arg(0), arg(1), nullptr, false, nullptr, nullptr, -1, true, false));
}
void e_absolute(const int32_t*) { unary(absolute); }
void e_add(const int32_t*) { binary(add); }
void e_divide(const int32_t*) { binary(divide); }
void e_multiply(const int32_t*) { binary(multiply); }
void e_negate(const int32_t*) { unary(negate); }
void e_power(const int32_t*) { binary(power); }
void e_remainder(const int32_t*) { binary(remainder); }
void e_round(const int32_t* r) {
    namespace rf = refine::round;
    // Each flag of round becomes a boolean in the options. Scale is the /to argument cell as
    // args::round::scale gives it.
    slotfn::RoundOptions o;
    o.scale = args::round::scale(r);
    o.even = flag(r, rf::even);
    o.down = flag(r, rf::down);
    o.half_down = flag(r, rf::half_down);
    o.floor = flag(r, rf::floor);
    o.ceiling = flag(r, rf::ceiling);
    o.half_ceiling = flag(r, rf::half_ceiling);
    result(impl<slotfn::Round>(round)(arg(0), o));
}
void e_subtract(const int32_t*) { binary(subtract); }
// The predicate answers a plain bool. It is boxed as a logic! and kept with stack::keep instead of
// going through result.
void e_even_q(const int32_t*) { logic::box(impl<slotfn::Predicate>(even_q)(arg(0))); stack::keep(); }
void e_odd_q(const int32_t*) { logic::box(impl<slotfn::Predicate>(odd_q)(arg(0))); stack::keep(); }
void e_and_t(const int32_t*) { binary(and_t); }
void e_complement(const int32_t*) { unary(complement); }
void e_or_t(const int32_t*) { binary(or_t); }
void e_xor_t(const int32_t*) { binary(xor_t); }
void e_append(const int32_t* r) {
    // One value at the tail, with room for it, is most appends: they skip the dispatch, the
    // /part and /dup handling and the owner check.
    if (!flag(r, refine::append::part) && !flag(r, refine::append::dup)) {
        Cell* series = arg(0);
        // Only block! and string! have the in-place path, and each may answer false. Every other
        // type answers false here, and all those cases fall through to the full append below.
        bool done = series->is(Type::block)    ? block::append_in_place(series, arg(1), flag(r, refine::append::only))
                    : series->is(Type::string) ? string::append_in_place(series, arg(1))
                                               : false;
        if (done) {
            result(series);
            return;
        }
    }
    append_or_insert(r, append);
}
void e_at(const int32_t*) { result(impl<slotfn::Offset>(at)(arg(0), arg(1))); }
void e_back(const int32_t*) { series_op(back); }
void e_change(const int32_t* r) {
    Cell* series = arg(0);
    // Unlike append, /part here is measured on the series being changed, with no series check. A
    // negative count therefore moves the target's own head back before the implementation runs.
    int32_t part = normalize_part(series, args::change::range(r), false);
    if (part == -2) {
        result(series);
        return;
    }
    int32_t dup = 1;
    if (Cell* d = args::change::count(r)) {
        dup = integer::get(d);
        if (dup < 1) {
            result(series);
            return;
        }
    }
    result(impl<slotfn::Change>(change)(series, arg(1), part, flag(r, refine::change::only), dup));
}
void e_clear(const int32_t*) { series_op(clear); }
void e_copy(const int32_t* r) {
    Cell* types = args::copy::kind(r);
    // the argument of /types: value /part length /deep /types kind
    if (types && !types->is(Type::datatype) && !types->is(Type::typeset)) error::raise_expect_arg(types->type(), 5);
    // The first argument is passed twice, as the value to copy and as the cell the implementation
    // is given next to it.
    result(
        impl<slotfn::Copy>(copy)(arg(0), arg(0), args::copy::length(r), flag(r, refine::copy::deep), types));
}
// find takes select's refinements, in the same places, and two more after them.
static_assert(refine::find::part == refine::select::part && refine::find::only == refine::select::only &&
              refine::find::case_ == refine::select::case_ && refine::find::same == refine::select::same &&
              refine::find::any == refine::select::any && refine::find::with == refine::select::with &&
              refine::find::skip == refine::select::skip && refine::find::last == refine::select::last &&
              refine::find::reverse == refine::select::reverse);

// Shared by select and find, which is valid because the static_assert above shows that find keeps
// select's refinement slots. The cells for /part, /with and /skip are passed as they are.
void fill_select_options(slotfn::SelectOptions& o, const int32_t* r) {
    namespace rf = refine::select;
    o.part = args::select::length(r);
    o.only = flag(r, rf::only);
    o.case_ = flag(r, rf::case_);
    o.same = flag(r, rf::same);
    o.any = flag(r, rf::any);
    o.with = args::select::wild(r);
    o.skip = args::select::size(r);
    o.last = flag(r, rf::last);
    o.reverse = flag(r, rf::reverse);
}

void e_find(const int32_t* r) {
    slotfn::FindOptions o;
    // A charset asked about a character reads no refinement: none are decoded for it.
    if (arg(0)->is(Type::bitset)) {
        // A bitset gets default-constructed options, so its refinements are never read.
        result(impl<slotfn::Find>(find)(arg(0), arg(1), o));
        return;
    }
    fill_select_options(o, r);
    o.tail = flag(r, refine::find::tail);
    o.match = flag(r, refine::find::match);
    result(impl<slotfn::Find>(find)(arg(0), arg(1), o));
}
void e_head(const int32_t*) { series_op(head); }
void e_head_q(const int32_t*) { series_op(head_q); }
void e_index_q(const int32_t*) { series_op(index_q); }
void e_insert(const int32_t* r) { append_or_insert(r, insert); }
void e_length_q(const int32_t*) {
    // A negative length from the implementation becomes none!. Any other length becomes an
    // integer!.
    int32_t n = impl<slotfn::Length>(length_q)(arg(0));
    Cell v;
    if (n < 0) v = none::shared;
    else integer::make_at(&v, n);
    stack::keep_last(&v);
}
void e_move(const int32_t* r) { result(impl<slotfn::Move>(move)(arg(0), arg(1), args::move::length(r))); }
void e_next(const int32_t*) { series_op(next); }
void e_pick(const int32_t*) { result(impl<slotfn::Pick>(pick)(arg(0), pick_index(arg(1)), arg(1))); }
void e_poke(const int32_t*) { result(impl<slotfn::Poke>(poke)(arg(0), pick_index(arg(1)), arg(2), arg(1))); }
void e_put(const int32_t* r) {
    // Without /case, the false flag goes to map::put.
    if (arg(0)->is(Type::map)) {  // the common store goes straight to the map
        result(map::put(arg(0), arg(1), arg(2), flag(r, refine::put::case_), nullptr));
        return;
    }
    result(impl<slotfn::Put>(put)(arg(0), arg(1), arg(2), flag(r, refine::put::case_)));
}
void e_remove(const int32_t* r) {
    result(impl<slotfn::Remove>(remove)(arg(0), args::remove::length(r), args::remove::key_arg(r)));
}
void e_reverse(const int32_t* r) {
    result(impl<slotfn::Reverse>(reverse)(arg(0), args::reverse::length(r), args::reverse::size(r)));
}
void e_select(const int32_t* r) {
    // The map path ignores /part, /skip, /with, /any, /last, /reverse and /only.
    if (arg(0)->is(Type::map)) {  // a map reads only /case and /same
        result(map::select(arg(0), arg(1), flag(r, refine::select::case_), flag(r, refine::select::same)));
        return;
    }
    slotfn::SelectOptions o;
    fill_select_options(o, r);
    result(impl<slotfn::Select>(select)(arg(0), arg(1), o));
}
void e_sort(const int32_t* r) {
    namespace rf = refine::sort;
    slotfn::SortOptions o;
    o.case_ = flag(r, rf::case_);
    o.skip = args::sort::size(r);
    o.compare = args::sort::comparator(r);
    o.part = args::sort::length(r);
    o.all = flag(r, rf::all);
    o.reverse = flag(r, rf::reverse);
    o.stable = flag(r, rf::stable);
    result(impl<slotfn::Sort>(sort)(arg(0), o));
}
void e_skip(const int32_t*) { result(impl<slotfn::Offset>(skip)(arg(0), arg(1))); }
void e_swap(const int32_t*) { result(impl<slotfn::Swap>(swap)(arg(0), arg(1))); }
void e_tail(const int32_t*) { series_op(tail); }
void e_tail_q(const int32_t*) { series_op(tail_q); }
void e_take(const int32_t* r) {
    result(impl<slotfn::Take>(take)(arg(0), args::take::length(r), flag(r, refine::take::deep),
                                    flag(r, refine::take::last)));
}
void e_trim(const int32_t* r) {
    namespace rf = refine::trim;
    slotfn::TrimOptions o;
    o.head = flag(r, rf::head);
    o.tail = flag(r, rf::tail);
    o.auto_ = flag(r, rf::auto_);
    o.lines = flag(r, rf::lines);
    o.all = flag(r, rf::all);
    o.with = args::trim::str(r);
    result(impl<slotfn::Trim>(trim)(arg(0), o));
}
void e_create(const int32_t*) { result(impl<slotfn::Port>(create)(arg(0))); }
void e_close(const int32_t*) { result(impl<slotfn::Port>(close)(arg(0))); }
void e_delete_(const int32_t*) { result(impl<slotfn::Port>(delete_)(arg(0))); }
void e_modify(const int32_t* r) {
    result(impl<slotfn::Modify>(modify)(arg(0), word::symbol_of(args::modify::field()), arg(2),
                                        flag(r, refine::modify::case_)));
}
void e_open(const int32_t* r) {
    namespace rf = refine::open;
    slotfn::OpenOptions o;
    o.new_ = flag(r, rf::new_);
    o.read = flag(r, rf::read);
    o.write = flag(r, rf::write);
    o.seek = flag(r, rf::seek);
    o.allow = args::open::access(r);
    result(impl<slotfn::Open>(open)(arg(0), o));
}
void e_open_q(const int32_t*) { result(impl<slotfn::Port>(open_q)(arg(0))); }
void e_query(const int32_t*) { result(impl<slotfn::Port>(query)(arg(0))); }
void e_read(const int32_t* r) {
    namespace rf = refine::read;
    slotfn::ReadOptions o;
    o.part = args::read::length(r);
    o.seek = args::read::index(r);
    o.binary = flag(r, rf::binary);
    o.lines = flag(r, rf::lines);
    o.info = flag(r, rf::info);
    o.as = args::read::encoding(r);
    result(impl<slotfn::Read>(read)(arg(0), o));
}
void e_rename(const int32_t*) { result(impl<slotfn::Rename>(rename)(arg(0), arg(1))); }
void e_update(const int32_t*) { result(impl<slotfn::Port>(update)(arg(0))); }
void e_write(const int32_t* r) {
    namespace rf = refine::write;
    slotfn::WriteOptions o;
    o.binary = flag(r, rf::binary);
    o.lines = flag(r, rf::lines);
    o.info = flag(r, rf::info);
    o.append = flag(r, rf::append);
    o.part = args::write::length(r);
    o.seek = args::write::index(r);
    o.allow = args::write::access(r);
    o.as = args::write::encoding(r);
    result(impl<slotfn::Write>(write)(arg(0), arg(1), o));
}

}  // namespace

// Must run before any action is called: it fills both tables, which are indexed by slot minus 1.
void init() {
    // Each entry in its slot by name; a slot with no entry (the path write, comparison) stays
    // null, and an action! of it is refused where it is made.
    for (Entry& e : table) e = nullptr;
// Slot numbers start at 1, so the entry for slot n sits at table[n - 1].
#define ZUV_ACTION_ENTRY(name) table[datatype::slot::name - 1] = e_##name;
    ZUV_ACTION_ENTRIES(ZUV_ACTION_ENTRY)
#undef ZUV_ACTION_ENTRY
    // What each action may write (see Writes), as the list of actions says, and make; the
    // others (the path set, the ports) are taken to write any.
    for (int i = 0; i < count; ++i) writes[i] = Writes::always;
#define ZUV_ACTION_WRITE(name, what) writes[name - 1] = Writes::what;
    ZUV_ACTION_WRITES(ZUV_ACTION_WRITE)
#undef ZUV_ACTION_WRITE
    writes[datatype::slot::make - 1] = Writes::spec_block;
}

}  // namespace zuv::actions
