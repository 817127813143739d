// Machine entries: C++ that answers the common calls of a few library functions (pad, split,
// rejoin, to-string, to-integer, to-float, empty?, mod) in place of their bodies, which stay the functions'
// own and run whenever an entry declines. An entry answers only while its function's body and
// the values of the words it stands for are as the library made them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/numeric.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "evaluator/arithmetic.h"
#include "evaluator/call-plan.h"
#include "evaluator/interpreter.h"
#include "library/routines.h"
#include "library/sections.h"
#include "memory/collector.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "memory/symbol.h"

namespace zuv::library {

namespace {

using interpreter::EntryWay;

// An entry's C++: the function's frame cells (its context's words in order), its value into
// out. False where the body is to run, with nothing done that anything could see.
using Run = bool (*)(const Cell* fn, Cell* frame, Cell* out, const Cell* guards);

struct EntryDefinition {
    const char* function;  // the global word of the library function
    const char* words;     // its context's words, in order: the frame the entry reads
    const char* guards;    // the words of its body whose values the entry stands for
    const char* starts;    // how its body starts, the part the entry stands for ("[" enters a block, "(" a paren)
    EntryWay way;          // the most of a call's setting it may do without
    Run run;
};

// What is kept of each function given an entry, in a block of its own under `kept`: the
// function, then for each guard word the word as the body binds it and its value then, then
// for each block of the body the block and a copy of its cells. The C++ side keeps the
// guards' values too (the block keeps what they refer to alive) and their slots, good while
// no buffer moves.
constexpr int32_t most_guards = 10;
struct State {
    Run run;          // the definition's, and its way, at hand: a call reads no more than this
    EntryWay way;
    bool intact;      // the body as made, when last looked at
    int32_t guards;
    // The counts of code_epoch and memory::moves when the body was last found as made and the
    // guards' slots found: while both hold, a call only compares the guards' values. Set only
    // where both were found, so that any other state takes the slow way.
    uint32_t epoch;
    uint32_t moves;
    uint32_t looked;  // code_epoch when the body was last looked at
    int32_t index;    // of its block in `kept`
    Cell expected[most_guards];
    const Cell* slots[most_guards];
};

// A few entries at most, in a table of their own: the call's number read against the count,
// with no vector's ends to load, and the state's address read, not worked out (a State's size
// is no power of two, and the compiler would work it out again for each guard).
constexpr int32_t most_entries = 16;
State states[most_entries];
State* state_at[most_entries];
int32_t state_count = 0;
Cell kept = none::shared;

// The same bits, flag and all: two words of 64 bits compared, the check every answered call
// makes for each guard. A value set anew with another new-line flag fails it once and is
// taken by same_value.
[[gnu::always_inline]] inline bool same_bits(const Cell* a, const Cell* b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// The same value, whatever its new-line flag.
bool same_value(const Cell* a, const Cell* b) {
    uint64_t x[2], y[2];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    constexpr uint64_t flag_bit = header::new_line;  // in the header, the low half of the first word
    static_assert(offsetof(Cell, header) == 0);
    return (((x[0] ^ y[0]) & ~flag_bit) | (x[1] ^ y[1])) == 0;
}

// Whether every block of the body holds the cells it was made with.
bool body_intact(const Cell* held, int32_t from, int32_t n) {
    for (int32_t i = from; i + 1 < n; i += 2) {
        const Cell code = held[i], copy = held[i + 1];
        const int32_t length = series::buffer_length(&copy);
        if (series::head(&code) != 0 || series::buffer_length(&code) != length) return false;
        if (length && std::memcmp(block::cell_at(&code, 0), block::cell_at(&copy, 0), size_t(length) * sizeof(Cell)) != 0)
            return false;
    }
    return true;
}

// The body looked at again after a step of code_epoch (a write into a block read as code
// counts one), and the guards' slots found again after a buffer moved. False where the body
// is not as made or a guard word has no value now; the state is then left stale, so that the
// next call looks again (the body, only after another step of code_epoch).
bool refresh(State& s) {
    if (s.looked != interpreter::code_epoch) {
        const Cell* entry = block::cell_at(&kept, s.index);
        s.intact = body_intact(block::head(entry), 1 + 2 * s.guards, series::length(const_cast<Cell*>(entry)));
        s.looked = interpreter::code_epoch;
    }
    if (!s.intact) return false;
    const Cell* held = block::head(block::cell_at(&kept, s.index));
    for (int32_t g = 0; g < s.guards; ++g)
        if (!(s.slots[g] = context::bound_value(held + 1 + 2 * g))) return false;
    s.epoch = interpreter::code_epoch;
    s.moves = memory::moves;
    return true;
}

// Whether the guards' values are those the entry stands for, a value set anew with only its
// new-line flag changed taken as the same (and its bits kept for the next calls).
bool guards_hold(State& s) {
    for (int32_t g = 0; g < s.guards; ++g) {
        if (!same_value(s.slots[g], &s.expected[g])) return false;
        s.expected[g] = *s.slots[g];
    }
    return true;
}

// The calls that do not find the state fresh, or a guard's bits as kept: out of line, so that
// the common call keeps to a few registers and saves none.
[[gnu::noinline]] bool run_looked_at(State& s, const Cell* fn, Cell* frame, Cell* out) {
    if ((s.epoch != interpreter::code_epoch || s.moves != memory::moves) && !refresh(s)) return false;
    if (!guards_hold(s)) return false;
    return s.run(fn, frame, out, s.expected);
}

bool run(const Cell* fn, Cell* frame, Cell* out, EntryWay way) {
    const uint32_t k = static_cast<uint32_t>(function::machine_entry(fn)) - 1;
    if (k >= static_cast<uint32_t>(state_count)) [[unlikely]]
        return false;
    State& s = *state_at[k];
    if (way > s.way) return false;
    if (s.epoch != interpreter::code_epoch || s.moves != memory::moves) [[unlikely]]
        return run_looked_at(s, fn, frame, out);
    // Unrolled from the last guard down: a loop's count and step would cost the entries of
    // one or two guards as much as their checks.
    static_assert(most_guards == 10);
    switch (s.guards) {
#define ZUV_GUARD(n)                                                  \
    case n:                                                           \
        if (!same_bits(s.slots[n - 1], &s.expected[n - 1])) [[unlikely]] \
            return run_looked_at(s, fn, frame, out);                  \
        [[fallthrough]];
        ZUV_GUARD(10) ZUV_GUARD(9) ZUV_GUARD(8) ZUV_GUARD(7) ZUV_GUARD(6)
        ZUV_GUARD(5) ZUV_GUARD(4) ZUV_GUARD(3) ZUV_GUARD(2) ZUV_GUARD(1)
#undef ZUV_GUARD
        default:
            break;
    }
    return s.run(fn, frame, out, s.expected);
}

// A routine of the helpers called on copies of frame cells, pushed (the routine may change
// them): its value into out unless it is none.
bool helper_on(Cell* (*routine)(Cell**), Cell* const* cells, int32_t count, Cell* out) {
    Cell* mark = stack::arguments_top;
    Cell* args[4];
    for (int32_t i = 0; i < count; ++i) args[i] = stack::push(cells[i]);
    const Cell* r = routine(args);
    const bool done = !r->is(Type::none);
    if (done) *out = *r;
    stack::arguments_top = mark;
    return done;
}

// pad [str n left with c]: `any [pad-text str n left c (...)]`.
bool pad(const Cell*, Cell* frame, Cell* out, const Cell*) {
    Cell* const cells[] = {frame + 0, frame + 1, frame + 2, frame + 4};
    return helper_on(pad_text, cells, 4, out);
}

// split [series dlm local size piece]: `any [split-text series dlm (...)]`.
bool split(const Cell*, Cell* frame, Cell* out, const Cell*) {
    Cell* const cells[] = {frame + 0, frame + 1};
    return helper_on(split_text, cells, 2, out);
}

Cell rejoin_word = none::shared;  // the word `reduce` as rejoin's body has it

// rejoin [block]: `block: reduce block` then `any [join-values block ...]`. The reduce is the
// native's own call, in a frame of its own named by the body's word, with the body as the
// code being run (an error's near), as the body's first statement makes it. What join-values
// leaves is done by the body's code after that statement.
bool rejoin(const Cell* fn, Cell* frame, Cell* out, const Cell* guards) {
    const Cell body = function::series_cells(fn)[0];
    const Cell reducer = guards[0];
    const Cell name = rejoin_word;
    const Cell saved = interpreter::current_block;
    interpreter::current_block = body;
    Cell* mark = stack::arguments_top;
    stack::push(&reducer);
    stack::mark_interp_native(&name);
    stack::push(frame);
    interpreter::run_native(reducer, interpreter::unused_refinements.refs);
    if (interpreter::pending) {
        interpreter::current_block = saved;
        return true;
    }
    stack::unwind();
    frame[0] = *stack::top();
    stack::arguments_top = mark;
    Cell* const cells[] = {frame};
    if (!helper_on(join_values, cells, 1, out)) {
        // The rest of the body, the reduced block set as its first statement sets it.
        Cell rest = body;
        series::set_head(&rest, 3);
        interpreter::eval_block_pushed(&rest);
        if (!interpreter::pending) {
            *out = *stack::top();
            stack::arguments_top = mark;
        }
    }
    interpreter::current_block = saved;
    return true;
}

// to-string [value]: `to string! :value`, for the values whose text cannot fail to be made.
bool to_string(const Cell*, Cell* frame, Cell* out, const Cell*) {
    const Type t = frame->type();
    switch (t) {
        case Type::integer: case Type::float_: case Type::percent: case Type::char_: case Type::logic:
        case Type::word: case Type::set_word: case Type::get_word: case Type::lit_word:
        case Type::tuple: case Type::pair: case Type::money: case Type::time:
            break;
        default:
            if (!in_family(family::any_string, t)) return false;
    }
    Cell* mark = stack::arguments_top;
    *out = *string::to(frame, frame, static_cast<int32_t>(Type::string));
    stack::arguments_top = mark;
    return true;
}

// The integer of a text of ASCII digits after an optional sign, at most nine of them; false
// for any other text (the conversion's own rules take it).
bool plain_digits(const Cell* text, int32_t* n) {
    const memory::SeriesBuffer* b = series::buffer(text);
    const int32_t head = series::head(text), length = series::buffer_length(text) - head;
    if (b->unit() != 1 || head < 0 || length < 1) return false;
    const uint8_t* p = b->head_ptr() + head;
    int32_t i = 0;
    const bool minus = p[0] == '-';
    if (p[0] == '-' || p[0] == '+') ++i;
    if (length - i < 1 || length - i > 9) return false;
    int32_t v = 0;
    for (; i < length; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *n = minus ? -v : v;
    return true;
}

// to-integer [value]: `to integer! :value`, for an integer, a character, a float in range
// (its whole part) and a text of plain digits.
bool to_integer(const Cell*, Cell* frame, Cell* out, const Cell*) {
    int32_t n;
    switch (frame->type()) {
        case Type::integer: n = integer::get(frame); break;
        case Type::char_: n = static_cast<int32_t>(char_::code_of(frame)); break;
        case Type::float_: {
            const std::optional<int32_t> whole = integer::from_double(float_::get(frame));
            if (!whole) return false;
            n = *whole;
            break;
        }
        case Type::string:
            if (!plain_digits(frame, &n)) return false;
            break;
        default:
            return false;
    }
    integer::make_at(out, n);
    return true;
}

// to-float [value]: `to float! :value`, for an integer or a float.
bool to_float(const Cell*, Cell* frame, Cell* out, const Cell*) {
    if (frame->is(Type::integer)) float_::make_at(out, static_cast<double>(integer::get(frame)));
    else if (frame->is(Type::float_)) float_::make_at(out, float_::get(frame));
    else return false;
    return true;
}

// empty? [data]: `either none? data [true] [zero? length? data]`, for none, the series of
// blocks and texts, and a map (its count of entries).
bool empty(const Cell*, Cell* frame, Cell* out, const Cell*) {
    const Type t = frame->type();
    bool yes;
    if (t == Type::none) yes = true;
    else if (in_family(family::any_block, t) || in_family(family::any_string, t) || t == Type::binary)
        yes = series::at_tail_q(frame);
    else if (t == Type::map)
        yes = map::size(frame) == 0;
    else
        return false;
    *out = yes ? logic::shared_true : logic::shared_false;
    return true;
}

// mod [a b local r]: `if (r: a % b) < 0 [r: r + b]`, `a: absolute a`, then `r - b` where `a + r`
// equals `a + b` and `r + r - b` is above zero, else `r`; for integers and floats. Each step
// is the operator's own rule: an integer's sums exact (declined where one leaves the range,
// which makes a float of it), a float's remainder the float action's, its equality the near
// equality of floats. Any step that would fail (a zero divisor, the least integer) is left to
// the body, whose error it is.
bool mod_integers(int32_t a, int32_t b, Cell* out) {
    constexpr int64_t least = INT32_MIN, most = INT32_MAX;
    if (b == 0 || a == INT32_MIN) return false;
    int64_t r = a % b;
    if (r < 0) r += b;
    const int64_t magnitude = a < 0 ? -int64_t(a) : int64_t(a);
    const int64_t with_r = magnitude + r, with_b = magnitude + b;
    if (r < least || r > most || with_r > most || with_b < least || with_b > most) return false;
    if (with_r == with_b) {
        const int64_t twice = r + r, over = twice - b, less = r - b;
        if (twice < least || twice > most || over < least || over > most || less < least || less > most) return false;
        if (over > 0) r = less;
    }
    integer::make_at(out, static_cast<int32_t>(r));
    return true;
}

bool mod(const Cell*, Cell* frame, Cell* out, const Cell*) {
    const Cell* a = frame;
    const Cell* b = frame + 1;
    const bool ai = a->is(Type::integer), bi = b->is(Type::integer);
    if (ai && bi) return mod_integers(integer::get(a), integer::get(b), out);
    if (!(ai || a->is(Type::float_)) || !(bi || b->is(Type::float_)) || (ai && integer::get(a) == INT32_MIN)) return false;
    const double x = ai ? double(integer::get(a)) : float_::get(a);
    const double y = bi ? double(integer::get(b)) : float_::get(b);
    double r = float_::do_math_op(x, y, numeric::remainder);
    if (r < 0.0) r = r + y;  // false for a NaN, as the comparison's order has it
    const double magnitude = ai ? double(integer::get(a) < 0 ? -integer::get(a) : integer::get(a)) : float_::abs(x);
    if (float_::almost_equal_q(magnitude + r, magnitude + y) && (r + r) - y > 0.0) r = r - y;
    float_::make_at(out, r);
    return true;
}

const EntryDefinition definitions[] = {
    {"pad", "str n left with c", "any pad-text", "any [ pad-text str n left c", EntryWay::frameless, pad},
    {"split", "series dlm local size piece", "any split-text", "any [ split-text series dlm", EntryWay::frameless, split},
    {"rejoin", "block", "reduce any join-values", "block: reduce block any [ join-values block", EntryWay::in_frame,
     rejoin},
    {"to-string", "value", "to string!", "to string! :value", EntryWay::frameless, to_string},
    {"to-integer", "value", "to integer!", "to integer! :value", EntryWay::pure, to_integer},
    {"to-float", "value", "to float!", "to float! :value", EntryWay::pure, to_float},
    {"empty?", "data", "either none? zero? length?", "either none? data [ true ] [ zero? length? data", EntryWay::pure,
     empty},
    {"mod", "a b local r", "if % < + absolute either all = - >",
     "if ( r: a % b ) < 0 [ r: r + b ] a: absolute a "
     "either all [ ( a + r ) = ( a + b ) ( ( r + r ) - b ) > 0 ] [ r - b ] [ r ]",
     EntryWay::pure, mod},
};

std::vector<std::string_view> names_in(const char* list) {
    std::vector<std::string_view> names;
    for (const char* p = list; *p;) {
        const char* e = std::strchr(p, ' ');
        if (!e) e = p + std::strlen(p);
        names.emplace_back(p, size_t(e - p));
        p = *e ? e + 1 : e;
    }
    return names;
}

bool named(const Cell* word, std::string_view name) {
    const int32_t sym = word::symbol_of(word);
    return std::string_view(symbol::name(sym), size_t(symbol::name_length(sym))) == name;
}

// Whether a body starts with these words, set-words (name:), get-words (:name) and integers,
// "[" or "(" for a block or paren entered, "]" or ")" for the rest of one skipped to the cell
// after it.
bool starts_as(const Cell& body, const char* starts) {
    Cell at[8];
    int32_t pos[8];
    int depth = 0;
    at[0] = body;
    pos[0] = 0;
    for (std::string_view token : names_in(starts)) {
        if (token == "]" || token == ")") {
            if (depth == 0) return false;
            --depth;
            continue;
        }
        if (pos[depth] >= series::buffer_length(&at[depth])) return false;
        const Cell c = *block::cell_at(&at[depth], pos[depth]++);
        if (token == "[" || token == "(") {
            if (!c.is(token == "[" ? Type::block : Type::paren) || depth + 1 >= 8) return false;
            at[++depth] = c;
            pos[depth] = 0;
            continue;
        }
        if (token.front() >= '0' && token.front() <= '9') {
            if (!c.is(Type::integer) || integer::get(&c) != std::atoi(std::string(token).c_str())) return false;
            continue;
        }
        const Type t = token.size() > 1 && token.back() == ':' ? Type::set_word
                       : token.size() > 1 && token.front() == ':' ? Type::get_word
                                                                   : Type::word;
        if (t == Type::set_word) token.remove_suffix(1);
        if (t == Type::get_word) token.remove_prefix(1);
        if (!c.is(t) || !named(&c, token)) return false;
    }
    return true;
}

// Whether the function's context has exactly these words, each at its own place.
bool frame_as_named(const Cell& fn, const char* words) {
    const Ref ctx = function::context_of(&fn);
    const std::vector<std::string_view> names = names_in(words);
    if (context::size_of(ctx) != static_cast<int32_t>(names.size())) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        const Cell* w = context::word_at(ctx, static_cast<int32_t>(i));
        if (word::index_of(w) != static_cast<int32_t>(i) || !named(w, names[i])) return false;
    }
    return true;
}

// The first word of that name in a body, its nested blocks and parens included.
bool find_word(const Cell* block, std::string_view name, Cell* found, int depth) {
    if (depth > 8) return false;
    for (int32_t i = 0, n = series::buffer_length(block); i < n; ++i) {
        const Cell c = *block::cell_at(block, i);
        if (c.is(Type::word) && named(&c, name)) {
            *found = c;
            return true;
        }
        if ((c.is(Type::block) || c.is(Type::paren)) && find_word(&c, name, found, depth + 1)) return true;
    }
    return false;
}

// Appends each block of a body (nested ones too) and a copy of its cells to `into`, each
// marked as code, so that a write into it counts a step of code_epoch.
void note_blocks(Cell* into, const Cell* block, int depth) {
    if (depth > 8) return;
    Cell* code = stack::push(block);
    const int32_t length = series::buffer_length(code);
    Cell copy;
    block::make_at(&copy, length);
    Cell* held = stack::push(&copy);
    for (int32_t i = 0; i < length; ++i) {
        Cell c = *block::cell_at(code, i);
        block::append(held, &c);
    }
    block::append(into, code);
    block::append(into, held);
    series::buffer(code)->flags |= memory::flag::code;
    for (int32_t i = 0; i < length; ++i) {
        Cell c = *block::cell_at(code, i);
        if (c.is(Type::block) || c.is(Type::paren)) note_blocks(into, &c, depth + 1);
    }
    stack::pop(2);
}

}  // namespace

void give_machine_entries() {
    if (std::getenv("ZUV_NO_ENTRIES")) return;
    block::make_at(&kept, 8);
    collector::add_root(&kept);
    collector::add_root(&rejoin_word);
    for (const EntryDefinition& d : definitions) {
        const int32_t symbol = symbol::resolve(symbol::make(d.function));
        const Cell* slot = context::get_value_slot(symbol, context::global);
        if (!slot || !slot->is(Type::function)) continue;
        const Cell fn = *slot;
        const Cell body = function::series_cells(&fn)[0];
        if (!body.is(Type::block) || series::head(&body) != 0 || !frame_as_named(fn, d.words) ||
            !starts_as(body, d.starts))
            continue;
        Cell entry;
        block::make_at(&entry, 16);
        Cell* held = stack::push(&entry);
        block::append(held, &fn);
        bool found = true;
        int32_t guards = 0;
        for (std::string_view name : names_in(d.guards)) {
            Cell w;
            const Cell* v = find_word(&body, name, &w, 0) ? context::bound_value(&w) : nullptr;
            if (!v) {
                found = false;
                break;
            }
            const Cell value = *v;
            block::append(held, &w);
            block::append(held, &value);
            ++guards;
        }
        if (found && guards <= most_guards && state_count < most_entries) {
            note_blocks(held, &body, 0);
            State& s = states[state_count];
            state_at[state_count++] = &s;
            s.run = d.run;
            s.way = d.way;
            s.intact = false;
            s.guards = guards;
            // Stale: the first call looks at the body and finds the slots.
            s.epoch = s.looked = interpreter::code_epoch - 1;
            s.moves = memory::moves - 1;
            s.index = series::length(&kept);
            for (int32_t g = 0; g < guards; ++g) s.expected[g] = *block::cell_at(held, 2 + 2 * g);
            if (d.run == rejoin) rejoin_word = *block::cell_at(held, 1);
            block::append(&kept, held);
            integer::make_at(&function::series_cells(&fn)[2], state_count);
            const uint32_t bits = function::flag::entry |
                                  (d.way >= EntryWay::frameless ? function::flag::frameless_entry : 0) |
                                  (d.way == EntryWay::pure ? function::flag::pure_entry : 0);
            // The cells that hold it: its global word's and the copy the library's bodies call.
            context::get_value_slot(symbol, context::global)->header |= bits;
            if (Ref calls = library_calls_context())
                if (Cell* copy = context::get_value_slot(symbol, calls); copy && copy->is(Type::function) &&
                                                                          function::series_of(copy) == function::series_of(&fn))
                    copy->header |= bits;
        }
        stack::pop(1);
    }
    if (state_count > 0) interpreter::run_machine_entry = run;
}

}  // namespace zuv::library
