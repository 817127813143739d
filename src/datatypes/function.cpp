// function!, routine!, native!, action! and op! values.
#include "datatypes/function.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "memory/actions.h"
#include "memory/builtin-names.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/cycle-stack.h"
#include "memory/datatype.h"
#include "memory/hashtable.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "memory/words-builtin.h"

namespace zuv {

namespace {

using datatype::fn;

// The words these checks name are the runtime's own: their symbols are known from the start,
// where interning each name again on every word of every body made a good part of start-up.
int32_t local_sym() { return word::symbol_of(words::refine::local); }
int32_t extern_sym() { return word::symbol_of(words::refine::extern_); }
bool is_sym(const Cell* c, int32_t symbol) { return symbol::resolve(word::symbol_of(c)) == symbol::resolve(symbol); }
bool is_field(int32_t field, int32_t symbol) { return symbol::resolve(field) == symbol::resolve(symbol); }

// A copy of a block whose nested blocks, parens and paths are copied too (a block that holds
// itself keeps its reference).
Cell copy_deep(const Cell* source) {
    Cell src = *source;
    Cell copy = *block::clone(&src, true, true);
    stack::pop(1);
    copy.header = (source->header & ~header::type_mask) | static_cast<uint32_t>(source->type());
    return copy;
}

[[noreturn]] void bad_func_def(const Cell* c) { error::raise(error::id::script_bad_func_def, c); }

uint32_t attribute_flags(const Cell* block) {
    uint32_t flags = 0;
    int32_t n = series::length(const_cast<Cell*>(block));
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(block) + i;
        if (!c->is(Type::word)) return static_cast<uint32_t>(-1);
        if (is_sym(c, words::sym::trace)) flags |= function::flag::trace;
        else if (is_sym(c, words::sym::no_trace)) flags |= function::flag::no_trace;
    }
    return flags;
}

void check_type_block(const Cell* block) {
    int32_t n = series::length(const_cast<Cell*>(block));
    for (int32_t i = 0; i < n; ++i) {
        Cell c = *(block::head(block) + i);
        if (c.is(Type::word)) {
            const Cell* v = (word::binding_of(&c) && word::index_of(&c) >= 0) ? context::get(&c) : nullptr;
            if (v && (v->is(Type::datatype) || v->is(Type::typeset))) continue;
        } else if (c.is(Type::datatype) || c.is(Type::typeset)) {
            continue;
        }
        error::raise(error::id::script_invalid_type_spec, &c);
    }
}

bool spec_word_q(Type t) { return t == Type::word || t == Type::lit_word || t == Type::get_word || t == Type::refinement; }

// A word that comes again in a spec is named by its second coming, the earliest such. The
// words are sorted by symbol once (a spec of many words compared each with all before it).
void check_duplicates(const Cell* spec) {
    const int32_t n = series::length(const_cast<Cell*>(spec));
    const Cell* cells = block::head(spec);
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) count += spec_word_q(cells[i].type());
    // (resolved symbol, position). A spec names a few words as a rule: they are sorted on the
    // C++ stack, as start-up makes more than a thousand functions, left unset until filled and
    // sorted by insertion, which for a handful costs a fraction of the general sort; a long
    // spec's words go on the heap.
    struct Named {
        int32_t symbol;
        int32_t at;
        bool operator<(const Named& o) const { return symbol != o.symbol ? symbol < o.symbol : at < o.at; }
    };
    constexpr int32_t on_stack = 32;
    Named local[on_stack];
    std::vector<Named> heap;
    Named* words = local;
    if (count > on_stack) {
        heap.resize(static_cast<size_t>(count));
        words = heap.data();
    }
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (spec_word_q(cells[i].type())) words[k++] = {symbol::resolve(word::symbol_of(&cells[i])), i};
    if (count <= 16) {
        for (int32_t j = 1; j < count; ++j) {
            const Named w = words[j];
            int32_t m = j;
            for (; m > 0 && w < words[m - 1]; --m) words[m] = words[m - 1];
            words[m] = w;
        }
    } else {
        std::sort(words, words + count);
    }
    int32_t first_again = -1;
    for (int32_t j = 1; j < count; ++j)
        if (words[j].symbol == words[j - 1].symbol && (first_again < 0 || words[j].at < first_again))
            first_again = words[j].at;
    if (first_again >= 0) error::raise(error::id::script_dup_vars, cells + first_again);
}

}  // namespace

namespace function {

uint32_t check_spec(const Cell* spec) {
    int32_t n = series::length(const_cast<Cell*>(spec));
    uint32_t flags = 0;
    int32_t i = 0;
    Cell* head = block::head(spec);
    if (n > 0 && head->is(Type::block)) {
        flags = attribute_flags(head);
        if (flags == static_cast<uint32_t>(-1)) bad_func_def(head);
        i = 1;
    }
    bool after_local = false;
    while (i < n) {
        Cell* c = block::head(spec) + i;
        switch (c->type()) {
            case Type::word: case Type::lit_word: case Type::get_word: {
                ++i;
                if (after_local) break;
                if (i < n && (block::head(spec) + i)->is(Type::string)) ++i;
                if (i < n && (block::head(spec) + i)->is(Type::block)) {
                    check_type_block(block::head(spec) + i);
                    ++i;
                }
                if (i < n && (block::head(spec) + i)->is(Type::string)) ++i;
                break;
            }
            case Type::set_word:
                if (!is_sym(c, words::sym::return_) || i + 1 >= n || !(block::head(spec) + i + 1)->is(Type::block)) bad_func_def(c);
                check_type_block(block::head(spec) + i + 1);
                i += 2;
                break;
            case Type::refinement:
                if (is_sym(c, local_sym())) after_local = true;
                ++i;
                if (!after_local && i < n && (block::head(spec) + i)->is(Type::string)) ++i;
                break;
            case Type::string:
                if (after_local) bad_func_def(c);
                ++i;
                break;
            default:
                bad_func_def(c);
        }
        if (after_local && i < n) {
            Cell* w = block::head(spec) + i;
            if (!w->is(Type::word) && !w->is(Type::set_word)) bad_func_def(w);
        }
    }
    check_duplicates(spec);
    return flags;
}

bool take_boot_bodies = false;

namespace {

// The body a function is made with: a deep copy, or while the boot sections run, a body of
// their top-level code as it stands. That code runs once and nothing else refers to the body
// (each literal block of the boot data has one place), so no one could tell a copy from it;
// start-up made and then dropped a copy of nearly every library function's body.
Cell body_of(const Cell* source) {
    memory::SeriesBuffer* b = series::buffer(source);
    if (take_boot_bodies && (b->flags & memory::flag::boot_body) && series::head(source) == 0) {
        b->flags &= ~memory::flag::boot_body;
        return *source;
    }
    return copy_deep(source);
}

}  // namespace

Cell* push(const Cell* spec_in, const Cell* body_in, Ref context, uint32_t flags, Ref object, bool bind_body) {
    Cell spec = *spec_in;
    if (series::head(&spec) != 0) {
        Cell s = copy_deep(&spec);
        spec = s;
    }
    Cell* spec_held = stack::push(&spec);
    Cell body = none::shared;
    if (body_in && body_in->is(Type::block)) body = body_of(body_in);
    Cell* body_held = stack::push(&body);
    // The context node is kept alive by this local until the function value holds it.
    if (!context) context = context::make_from_spec(spec_held, true, false, context::kind_function);
    if (bind_body && body_held->is(Type::block)) context::bind(body_held, context, false);
    Ref fs = memory::alloc_cells(series_length);
    memory::SeriesBuffer* b = memory::buffer_of(fs);
    Cell* c = b->cells();
    c[0] = *body_held;
    c[1] = none::shared;
    integer::make_at(&c[2], 0);
    c[3] = unset::shared;
    if (object) integer::make_at(&c[4], object);
    else c[4] = unset::shared;
    b->tail = b->head + series_length * sizeof(Cell);
    Cell f;
    function::make_at(&f, Type::function, context, series::node(spec_held), fs);
    f.header |= flags;
    *context::owner_of(context) = f;
    stack::pop(2);
    return stack::push(&f);
}

Cell argument_word(const Cell* fn, int32_t place) {
    Cell spec = spec_block(fn);
    int32_t n = series::buffer_length(&spec);
    int32_t local_sym = symbol::resolve(word::symbol_of(words::refine::local));
    int32_t seen = -1;
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::cell_at(&spec, i);
        switch (c->type()) {
            case Type::refinement:
                if (symbol::resolve(word::symbol_of(c)) == local_sym) return none::shared;
                [[fallthrough]];
            case Type::word: case Type::lit_word: case Type::get_word:
                if (++seen == place) {
                    Cell w = *c;
                    w.set_type(Type::word);
                    return w;
                }
                break;
            default:
                break;
        }
    }
    return none::shared;
}

namespace {

// The canonical symbols met so far, open-addressed: a body of many set-words looked each up
// among all before it, and a node-based set took an allocation for each one it held. Most
// functions know a few dozen words, which the table holds in place.
class SymbolSet {
  public:
    // True when the symbol was not in the set yet.
    bool insert(int32_t symbol) {
        if (2 * (count_ + 1) > capacity_) grow();
        uint32_t* at = slot(static_cast<uint32_t>(symbol) + 1);
        if (*at) return false;
        *at = static_cast<uint32_t>(symbol) + 1;
        ++count_;
        return true;
    }

  private:
    // The slot of key (a symbol + 1: 0 is empty), or the empty one where it would go.
    uint32_t* slot(uint32_t key) {
        const uint32_t mask = capacity_ - 1;
        for (uint32_t i = (key * 0x9E3779B1u) >> 7;; ++i) {
            uint32_t* at = table_ + (i & mask);
            if (*at == key || *at == 0) return at;
        }
    }
    void grow() {
        std::vector<uint32_t> old(table_, table_ + capacity_);
        capacity_ *= 2;
        more_.assign(capacity_, 0);
        table_ = more_.data();
        for (uint32_t key : old)
            if (key) *slot(key) = key;
    }

    uint32_t in_place_[64] = {};
    std::vector<uint32_t> more_;
    uint32_t* table_ = in_place_;
    uint32_t capacity_ = 64;
    uint32_t count_ = 0;
};

}  // namespace

// The locals of `function`: set-words of the body and the words of foreach, remove-each
// and repeat, unless they are arguments, refinements or excluded.
// known: the words of the spec and the excluded ones, and those collected so far.
static void collect(const Cell* block, Cell* spec, SymbolSet& known) {
    // A body that holds itself is walked once.
    if (cycle_stack::find(series::node(block))) return;
    cycle_stack::Scope scope;
    cycle_stack::push(series::node(block));
    int32_t n = series::length(const_cast<Cell*>(block));
    auto add = [&](const Cell* w) {
        if (!known.insert(symbol::resolve(word::symbol_of(w)))) return;
        Cell word = *w;
        word.set_type(Type::word);
        word.header &= ~header::new_line;
        block::append(spec, &word);
    };
    for (int32_t i = 0; i < n; ++i) {
        Cell c = *(block::head(block) + i);
        switch (c.type()) {
            case Type::set_word:
                add(&c);
                break;
            case Type::word:
                if ((is_sym(&c, words::sym::foreach) || is_sym(&c, words::sym::remove_each) || is_sym(&c, words::sym::repeat)) && i + 1 < n) {
                    Cell next = *(block::head(block) + i + 1);
                    if (next.is(Type::word) || next.is(Type::lit_word)) add(&next);
                    else if (next.is(Type::block) && !is_sym(&c, words::sym::repeat)) {
                        int32_t m = series::length(&next);
                        for (int32_t k = 0; k < m; ++k) {
                            Cell w = *(block::head(&next) + k);
                            if (w.is(Type::word)) add(&w);
                        }
                    }
                }
                break;
            case Type::block: case Type::paren:
                collect(&c, spec, known);
                break;
            default:
                break;
        }
    }
}

void collect_locals(Cell* spec, const Cell* body) {
    // spec is a fresh copy, held by the caller.
    Cell excluded;
    block::make_at(&excluded, 4);
    Cell* ex = stack::push(&excluded);
    int32_t n = series::length(spec);
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(spec) + i;
        if (c->is(Type::refinement) && is_sym(c, extern_sym())) {
            int32_t j = i + 1;
            for (; j < n; ++j) {
                Cell* w = block::head(spec) + j;
                if (w->is(Type::refinement)) break;
                if (!w->is(Type::word)) error::raise(error::id::script_bad_func_extern, w);
                block::append(ex, w);
            }
            // Remove /extern and its words from the spec.
            memory::SeriesBuffer* b = series::buffer(spec);
            Cell* from = b->cells() + series::head(spec) + i;
            Cell* to = b->cells() + series::head(spec) + j;
            std::memmove(from, to, static_cast<size_t>(b->cells_end() - to) * sizeof(Cell));
            b->tail -= static_cast<uint32_t>(j - i) * sizeof(Cell);
            break;
        }
    }
    bool has_local = false;
    n = series::length(spec);
    for (int32_t i = 0; i < n; ++i)
        if ((block::head(spec) + i)->is(Type::refinement) && is_sym(block::head(spec) + i, local_sym())) has_local = true;
    int32_t before = series::length(spec);
    if (!has_local) {
        Cell local;
        word::make_at(&local, Type::refinement, 0, local_sym(), -1);
        block::append(spec, &local);
    }
    SymbolSet known;
    for (Cell* list : {spec, ex}) {
        int32_t m = series::length(list);
        for (int32_t i = 0; i < m; ++i) {
            Cell* c = block::head(list) + i;
            if (spec_word_q(c->type())) known.insert(symbol::resolve(word::symbol_of(c)));
        }
    }
    collect(body, spec, known);
    if (!has_local && series::length(spec) == before + 1) {
        // Nothing collected: no /local needed.
        series::buffer(spec)->tail -= sizeof(Cell);
    }
    stack::pop(1);
}

static Cell* make(Cell*, Cell* spec, int32_t) {
    if (!spec->is(Type::block) || series::length(spec) < 2 || !block::head(spec)->is(Type::block) ||
        !(block::head(spec) + 1)->is(Type::block))
        error::raise(error::id::script_bad_func_def, spec);
    Cell s = *block::head(spec), b = *(block::head(spec) + 1);
    uint32_t flags = check_spec(&s);
    return push(&s, &b, 0, flags, 0);
}

static Cell* reflect(Cell* f, int32_t field) {
    Cell r;
    if (is_field(field, words::sym::spec)) {
        r = spec_block(f);
    } else if (is_field(field, words::sym::body)) {
        r = series_cells(f)[0];
    } else if (is_field(field, words::sym::words)) {
        Ref ctx = context_of(f);
        int32_t n = context::size_of(ctx);
        block::make_at(&r, n);
        Cell* held = stack::push(&r);
        for (int32_t i = 0; i < n; ++i) {
            Cell w = *context::word_at(ctx, i);
            w.set_type(Type::word);
            block::append(held, &w);
        }
        r = *held;
        stack::pop(1);
    } else {
        error::raise(error::id::internal_not_done);
    }
    *f = r;
    return f;
}

static int32_t form(Cell* f, Cell* buffer, Cell*, int32_t budget) {
    const char* text = f->is(Type::routine) ? "?routine?" : "?function?";
    string::append_ascii(buffer, text);
    return budget - static_cast<int32_t>(std::strlen(text));
}

static int32_t mold(Cell* f, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent) {
    Cell spec = spec_block(f);
    if (f->is(Type::routine)) {
        string::append_ascii(buffer, "routine ");
        return actions::mold_dispatch(&spec, buffer, false, all, flat, part, budget - 8, indent);
    }
    string::append_ascii(buffer, "func ");
    budget = actions::mold_dispatch(&spec, buffer, false, all, flat, part, budget - 5, indent);
    Cell body = series_cells(f)[0];
    if (!body.is(Type::block)) {
        string::append_ascii(buffer, " none");
        return budget - 5;
    }
    string::append_ascii(buffer, " ");
    return actions::mold_dispatch(&body, buffer, false, all, flat, part, budget - 1, indent);
}

static int32_t compare(Cell* a, Cell* b, Comparison op) {
    if (b->type() != a->type() || ordering_q(op)) return -2;
    // Functions are the same when they share their internal series; the node orders others.
    if (series_of(a) == series_of(b)) return 0;
    return series_of(a) < series_of(b) ? -1 : 1;
}

void init() {
    datatype::register_type(Type::function, {
        .make = make,
        .reflect = reflect,
        .form = form,
        .mold = mold,
        .compare = compare,
    });
}

}  // namespace function

namespace routine {

namespace {
std::vector<Entry> table;
}

int32_t register_entry(const Entry& entry) {
    table.push_back(entry);
    return static_cast<int32_t>(table.size());
}

const Entry* entry_at(int32_t index) {
    return index >= 1 && index <= static_cast<int32_t>(table.size()) ? &table[static_cast<size_t>(index - 1)] : nullptr;
}

void count_args(Cell* routine, const Cell* spec) {
    int32_t n = 0, count = series::length(const_cast<Cell*>(spec));
    for (int32_t i = 0; i < count; ++i) {
        Cell* c = block::head(const_cast<Cell*>(spec)) + i;
        if (c->is(Type::refinement)) break;
        if (c->is(Type::word)) ++n;
    }
    routine->header = (routine->header & ~arg_count_mask) | (static_cast<uint32_t>(n) << arg_count_shift);
}

Cell* push(const Cell* spec, int32_t entry, uint32_t flags, int32_t return_kind) {
    Cell* f = function::push(spec, nullptr, 0, flags, 0);
    f->set_type(Type::routine);
    Cell* c = function::series_cells(f);
    integer::make_at(&c[2], entry);
    integer::make_at(&c[4], return_kind);
    Cell s = function::spec_block(f);
    count_args(f, &s);
    *context::owner_of(function::context_of(f)) = *f;
    return f;
}

void init() {
    datatype::register_type(Type::routine, {
        .others = datatype::inherit,
    });
}

}  // namespace routine

// native!, action! and op! ----------------------------------------------------------------

namespace {

// Whether two names are the same word: the same but for the case of ASCII letters.
bool same_name(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The index of the native or action a word names, 0 when none of the kind has its name. The
// boot code names them in the list's order, so the search starts after the last name found.
int32_t builtin_index(const Cell* word, bool native) {
    static size_t next_native = 0, next_action = 0;
    const int32_t sym = word::symbol_of(word);
    const std::string_view name(symbol::name(sym), static_cast<size_t>(symbol::name_length(sym)));
    const builtins::Named* list = native ? builtins::natives : builtins::actions;
    const size_t count = native ? std::size(builtins::natives) : std::size(builtins::actions);
    size_t& next = native ? next_native : next_action;
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (next + k) % count;
        if (same_name(list[i].name, name)) {
            next = i + 1;
            return list[i].index;
        }
    }
    return 0;
}

// Whether an action slot has a stack-level entry: a call of an action! of a slot without one
// would run nothing at all.
bool slot_has_entry(int32_t slot) {
    switch (slot) {
#define ZUV_ENTRY_CASE(name) case datatype::slot::name:
        ZUV_ACTION_ENTRIES(ZUV_ENTRY_CASE)
#undef ZUV_ENTRY_CASE
        return true;
        default: return false;
    }
}

// [spec-block index] or [spec-block word] -> a native! or action! value. The boot code names
// each native or action by its word, so that no index is written twice. Only a place of the
// tables that holds an entry is taken: the natives fill theirs from 1 up, each action slot
// has one but those the runtime calls only from C++.
Cell* make_builtin(Cell* proto, Cell* spec, int32_t type) {
    const bool native = type == static_cast<int32_t>(Type::native);
    int32_t limit = native ? builtins::native_count : actions::count;
    Cell t;
    datatype::make_at(&t, type);
    if (!spec->is(Type::block) || series::length(spec) < 2 || !block::head(spec)->is(Type::block))
        error::raise(error::id::script_bad_make_arg, &t, spec);
    const Cell* which = block::head(spec) + 1;
    int32_t index = which->is(Type::integer) ? integer::get(which)
                    : which->is(Type::word)  ? builtin_index(which, native)
                                             : 0;
    if (index < 1 || index > limit || (!native && !slot_has_entry(index)))
        error::raise(error::id::script_bad_make_arg, &t, spec);
    Cell s = *block::head(spec);
    Cell* spec_held = stack::push(&s);
    Ref ctx = context::make_from_spec(spec_held, true, false, context::kind_function);
    Ref series = memory::alloc_cells(2);
    memory::SeriesBuffer* b = memory::buffer_of(series);
    b->cells()[0] = *context::cell_of(ctx);
    b->cells()[1] = none::shared;
    b->tail = b->head + 2 * sizeof(Cell);
    Cell v;
    function::make_at(&v, static_cast<Type>(type), static_cast<uint32_t>(index), series::node(spec_held), series);
    stack::pop(1);
    return stack::push(&v);
}

int32_t builtin_form(Cell* v, Cell* buffer, Cell*, int32_t budget) {
    const char* text = v->is(Type::native) ? "?native?" : v->is(Type::action) ? "?action?" : "?op?";
    string::append_ascii(buffer, text);
    return budget - static_cast<int32_t>(std::strlen(text));
}

int32_t builtin_mold(Cell* v, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget,
                     int32_t indent) {
    Cell spec = function::spec_block(v);
    const char* prefix = v->is(Type::native) ? "make native! [" : v->is(Type::action) ? "make action! [" : "make op! [";
    string::append_ascii(buffer, prefix);
    budget = actions::mold_dispatch(&spec, buffer, false, all, flat, part, budget - static_cast<int32_t>(std::strlen(prefix)),
                                    indent);
    string::append_ascii(buffer, "]");
    return budget - 1;
}

int32_t builtin_compare(Cell* a, Cell* b, Comparison op) {
    if (a->type() != b->type()) return -2;
    int32_t x = function::number_of(a), y = function::number_of(b);
    return x == y ? 0 : (x < y ? -1 : 1);
}

Cell* builtin_reflect(Cell* v, int32_t field) {
    Cell r;
    if (is_field(field, words::sym::spec)) {
        r = function::spec_block(v);
    } else if (is_field(field, words::sym::body)) {
        integer::make_at(&r, function::number_of(v));
    } else if (is_field(field, words::sym::words)) {
        // Cell 0 of the value's series is a copy of its context's context! cell.
        Ref words = hashtable::record_of(context::table_in(function::series_cells(v)))->series;
        int32_t n = static_cast<int32_t>(memory::buffer_of(words)->used_bytes() / sizeof(Cell));
        block::make_at(&r, n);
        Cell* held = stack::push(&r);
        for (int32_t i = 0; i < n; ++i) {
            Cell w = memory::buffer_of(words)->cells()[i];
            w.set_type(Type::word);
            block::append(held, &w);
        }
        r = *held;
        stack::pop(1);
    } else {
        error::raise(error::id::internal_not_done);
    }
    *v = r;
    return v;
}

}  // namespace

namespace op {

bool check_spec(const Cell* spec) {
    int32_t n = series::length(const_cast<Cell*>(spec));
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        Cell* c = block::head(spec) + i;
        switch (c->type()) {
            case Type::word:
                ++count;
                break;
            case Type::lit_word: case Type::get_word:
                if (count == 0) return false;
                ++count;
                break;
            case Type::set_word:
                i = n;
                break;
            case Type::refinement:
                if (!is_sym(c, local_sym()) && !is_sym(c, extern_sym())) return false;
                i = n;
                break;
            default:
                break;
        }
    }
    return count == 2;
}

static Cell* make(Cell*, Cell* source, int32_t) {
    switch (source->type()) {
        case Type::native: case Type::action: case Type::function: case Type::routine: {
            Cell spec = function::spec_block(source);
            if (!check_spec(&spec)) error::raise(error::id::script_bad_op_spec);
            Cell v = *source;
            v.header = (static_cast<uint32_t>(source->type()) << 16) | static_cast<uint32_t>(Type::op);
            if (source->is(Type::function) || source->is(Type::routine)) function::series_cells(source)[3] = *source;
            return stack::push(&v);
        }
        default: {
            Cell t;
            datatype::make_at(&t, static_cast<int>(source->type()));
            error::raise(error::id::script_invalid_type, &t);
        }
    }
}

void init() {
    datatype::register_type(Type::op, {
        .make = make,
        .reflect = datatype::inherit,
        .form = builtin_form,
        .mold = builtin_mold,
        .compare = builtin_compare,
    });
}

}  // namespace op

namespace native {

void init() {
    datatype::register_type(Type::native, {
        .make = make_builtin,
        .reflect = builtin_reflect,
        .form = builtin_form,
        .mold = builtin_mold,
        .compare = builtin_compare,
    });
}

}  // namespace native

namespace action {

void init() {
    datatype::register_type(Type::action, {
        .others = datatype::inherit,
    });
}

}  // namespace action

}  // namespace zuv
