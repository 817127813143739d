// block!: the series of value cells, its helpers and its actions (searching, comparing,
// molding, sorting, inserting several cells at once); positions and single elements come
// from series!. Any allocation, and any call that may evaluate or compare words, can move
// buffers: loops keep indexes and copy each cell out before working on it.
#include "datatypes/block.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>
#include <vector>

#include "datatypes/char.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/mold.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "datatypes/vector.h"
#include "datatypes/word.h"
#include "memory/upcalls.h"
#include "memory/actions.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/action-types.h"
#include "memory/case-folding.h"
#include "memory/collector.h"
#include "memory/cycle-stack.h"
#include "memory/datatype.h"
#include "memory/hashtable.h"
#include "memory/memory.h"
#include "memory/sorting.h"
#include "memory/stack.h"

namespace zuv::series {

Cell* alloc_tail_cell(memory::SeriesBuffer* b) {
    if (b->tail_ptr() + sizeof(Cell) > b->data_end()) [[unlikely]]
        b = memory::expand_series(b, 0, int64_t(b->tail_ptr() - b->data()) + int64_t(sizeof(Cell)));
    Cell* c = b->cells_end();
    cell::make(c, Type::unset);
    b->tail += sizeof(Cell);
    return c;
}

uint8_t* alloc_tail_bytes(memory::SeriesBuffer* b, uint32_t n) {
    if (b->tail_ptr() + n > b->data_end()) {
        int64_t capacity = n > b->capacity ? int64_t(n) * 2 : int64_t(b->capacity) * 2;
        b = memory::expand_series(b, capacity);
    }
    uint8_t* old = b->tail_ptr();
    b->tail += n;
    return old;
}

Ref copy_part(Ref node, int32_t offset, int32_t length) {
    memory::SeriesBuffer* b = memory::buffer_of(node);
    uint32_t unit = b->unit();
    // An empty copy of a block takes no room for cells (most stay empty: the leaves of a
    // tree, the blocks a loop resets), the 16 bytes of a cell coming with the first value
    // put in it; one of a string keeps 16 bytes of room for its first units.
    int32_t room = length > 0 ? length : unit == 16 ? 0 : std::max<int32_t>(1, 16 / static_cast<int32_t>(unit ? unit : 1));
    Ref copy = memory::alloc_series(room, unit, 0);
    b = memory::buffer_of(node);
    memory::SeriesBuffer* nb = memory::buffer_of(copy);
    nb->flags = (b->flags & ~(memory::flag::owned | memory::flag::library | memory::flag::big | memory::flag::fixed |
                          memory::flag::mark | memory::flag::boot_body | memory::flag::code)) |
                (nb->flags & (memory::flag::big | memory::flag::mark));
    uint32_t bytes = static_cast<uint32_t>(length) * unit;
    if (bytes) std::memcpy(nb->head_ptr(), b->head_ptr() + static_cast<size_t>(offset) * unit, bytes);
    nb->tail = nb->head + bytes;
    return copy;
}

}  // namespace zuv::series

namespace zuv::mold {

int32_t depth = 0;

int32_t indent(Cell* buffer, int32_t n, int32_t budget) {
    for (int32_t i = 0; i < n; ++i) string::append_ascii(buffer, "    ");
    return budget - 4 * std::max(n, 0);
}

bool cycle(const Cell* value, Cell* buffer, int32_t* budget, bool molding) {
    Ref node = value->is(Type::object) ? object::context_of(value) : series::node(value);
    if (!cycle_stack::find(node)) return false;
    std::string_view text = "...";
    if (molding) {
        switch (value->type()) {
            case Type::block: case Type::hash: text = "[...]"; break;
            case Type::paren: text = "(...)"; break;
            case Type::map: text = "#[...]"; break;
            case Type::object: text = "make object! [...]"; break;
            default: break;
        }
    }
    string::append_ascii(buffer, text);
    *budget -= static_cast<int32_t>(text.size());
    return true;
}

}  // namespace zuv::mold

namespace zuv::block {

namespace {

using memory::SeriesBuffer;
namespace op = actions::op;

constexpr uint64_t max_bytes = 0x7FFFFFF0;

Cell* none_result() { return const_cast<Cell*>(&none::shared); }
inline Ref hash_table(const Cell* b) { return b->is(Type::hash) ? hash_table_of(b) : 0; }
inline Cell cell_copy(const Cell* b, int32_t index) { return *cell_at(b, index); }

[[noreturn]] void raise_bad_make(int32_t type, const Cell* spec) {
    Cell t;
    datatype::make_at(&t, type);
    error::raise(error::id::script_bad_make_arg, &t, spec);
}

bool equality_op(Comparison code) {
    return code == op::equal || code == op::not_equal || code == op::strict_equal || code == op::same ||
           code == op::literal_strict || code == op::literal || code == op::find;
}

bool word_type_q(Type t) { return t >= Type::word && t <= Type::issue; }
bool number_q(Type t) { return t == Type::integer || t == Type::float_ || t == Type::percent; }

// Series whose values a deep copy replaces by copies.
bool deep_copied_q(Type t) {
    return family_q(t) || string::family_q(t) || t == Type::vector || t == Type::binary || t == Type::image;
}

// Values that copy/types may copy.
bool copyable_q(Type t) {
    return deep_copied_q(t) || t == Type::bitset || t == Type::object || t == Type::error || t == Type::map;
}

bool type_in_q(Type t, const Cell* types) {
    if (types->is(Type::datatype)) return datatype::id_of(types) == static_cast<uint32_t>(t);
    return typeset::has(types, static_cast<uint32_t>(t));
}

// The mold depth counter follows the element being molded, also when molding it fails.
struct DepthStep {
    DepthStep() { ++mold::depth; }
    ~DepthStep() { --mold::depth; }
};

// Bytes of a block of n cells, or internal/no-memory when they do not fit.
uint32_t checked_bytes(uint64_t cells) {
    if (cells * 16 > max_bytes) error::raise(error::id::internal_no_memory);
    return static_cast<uint32_t>(cells * 16);
}

// Makes room for a block to hold `cells` cells from its buffer's first unit: the size asked,
// or twice that with doubling.
void reserve(Cell* b, uint32_t cells, bool doubling) {
    SeriesBuffer* buf = series::buffer(b);
    uint64_t bytes = uint64_t(checked_bytes(cells)) + (buf->head - memory::ref(buf->data()));
    if (bytes <= buf->capacity) return;
    const uint64_t least = bytes;
    if (doubling && bytes * 2 <= max_bytes) bytes *= 2;
    memory::expand_series(buf, static_cast<int64_t>(bytes), static_cast<int64_t>(least));
}

// The value as the cells it contributes to append, insert and change: a block-family value
// without /only its cells from its head (copied out first when they lie in the target's own
// buffer, which the edit is about to move), anything else one cell.
struct Source {
    Cell cell;     // the block, or the value itself
    bool many;
    int32_t count;
};

Source source_of(const Cell* target, const Cell* value, bool only) {
    Source s{*value, !only && family_q(value->type()), 1};
    if (!s.many) return s;
    s.count = series::length(&s.cell);
    if (series::node(&s.cell) == series::node(target) && s.count > 0) {
        Ref copy = series::copy_part(series::node(&s.cell), series::head(&s.cell), s.count);
        series::make_at(&s.cell, Type::block, copy);
    }
    return s;
}

// Writes n cells of the source (or the single value) at an index, then replicates them.
void write_cells(Cell* target, int32_t at, const Source& s, int32_t n, int32_t dup) {
    Cell* to = cell_at(target, at);
    if (s.many) std::memcpy(to, head(&s.cell), size_t(n) * 16);
    else *to = s.cell;
    if (dup > 1) memory::replicate(reinterpret_cast<uint8_t*>(to), size_t(n) * 16, size_t(dup));
}

// Indexes the cells [from, to) of a hash! (stopping when an insertion rebuilt the table).
void index_cells(Cell* b, int32_t from, int32_t to) {
    Ref table = hash_table(b);
    if (!table) return;
    for (int32_t k = from; k < to; ++k) {
        int32_t status;
        hashtable::insert(table, cell_at(b, k), &status);
        if (status == hashtable::rebuilt) return;
    }
}

// The copy action of any value: the copy replaces the value in its cell (a stack cell).
void copy_value(Cell* v, bool deep, Cell* types) {
    auto f = reinterpret_cast<slotfn::Copy>(actions::get_action_ptr_of(v, datatype::slot::copy));
    Cell* r = f(v, v, nullptr, deep, types);
    if (r != v) *v = *r;
}

// Replaces every nested series among the cells [from, to) by its deep copy.
void copy_nested(Cell* b, int32_t from, int32_t to) {
    for (int32_t k = from; k < to && k < series::buffer_length(b); ++k) {
        if (!deep_copied_q(cell_at(b, k)->type())) continue;
        Cell* held = stack::push(cell_at(b, k));
        copy_value(held, true, nullptr);
        *cell_at(b, k) = *held;
        stack::pop(1);
    }
}

}  // namespace

// =============================================================================================
// Making

Cell root;

namespace {

// The shared block of the gathers, a collector root; its cell is unset until the first gather.
Cell gathered;
int32_t gather_depth = 0;
// A shared block grown past this is dropped when the last gather ends, so one large reduce
// leaves no large buffer behind.
constexpr uint32_t gather_kept_bytes = 256 * sizeof(Cell);

}  // namespace

void make_root() {
    Ref node = memory::alloc_fixed_series(root_cells, 16, 0);
    series::make_at(&root, Type::block, node);
    collector::register_fixed(memory::buffer_ref(node));
    collector::add_root(&root);
    cell::make(&gathered, Type::unset);
    gather_depth = 0;
    collector::add_root(&gathered);
}

Gather::Gather() {
    if (!gathered.is(Type::block)) make_at(&gathered, 16);
    ++gather_depth;
    start_ = buffer_length(&gathered);
}

Gather::~Gather() {
    SeriesBuffer* b = series::buffer(&gathered);
    if (buffer_length(&gathered) > start_) b->tail = memory::ref(b->cells() + start_);
    if (--gather_depth == 0 && b->capacity > gather_kept_bytes) cell::make(&gathered, Type::unset);
}

void Gather::add(const Cell* value) { append(&gathered, value); }

int32_t Gather::count() const { return buffer_length(&gathered) - start_; }

void Gather::make(Cell* out) {
    const int32_t n = count();
    make_at(out, n);  // may collect: the gathered values stay in the shared block meanwhile
    SeriesBuffer* b = series::buffer(out);
    std::memcpy(b->cells(), cell_at(&gathered, start_), size_t(n) * sizeof(Cell));
    b->tail = b->head + static_cast<uint32_t>(n) * sizeof(Cell);
    SeriesBuffer* g = series::buffer(&gathered);
    g->tail = memory::ref(g->cells() + start_);
}

void make_at(Cell* c, int32_t n, Type t) {
    cell::make(c, Type::unset);  // a collection during the allocation must not see half a value
    Ref node = memory::alloc_cells(n > 0 ? n : 1);
    series::make_at(c, t, node);
}

Cell* push_new(int32_t n) {
    Cell* c = stack::push_slot();
    make_at(c, n);
    return c;
}

Cell* push(const Cell* b) { return stack::push(b); }

Cell* make_in(Cell* parent, int32_t n) {
    if (!parent) parent = &root;
    alloc_tail_cell(parent);
    Ref node = memory::alloc_cells(n > 0 ? n : 1);
    Cell* c = tail(parent) - 1;
    series::make_at(c, Type::block, node);
    return c;
}

// =============================================================================================
// Cell helpers

Cell* alloc_tail_cell(Cell* block) { return series::alloc_tail_cell(series::buffer(block)); }

Cell* append(Cell* block, const Cell* value) {
    Cell copy = *value;
    Cell* c = alloc_tail_cell(block);
    *c = copy;
    return c;
}

void copy_cells_in(Cell* target, Cell* source) {
    Cell src = *source;
    int32_t n = series::length(&src);
    reserve(target, static_cast<uint32_t>(series::buffer_length(target) + n), false);
    std::memcpy(tail(target), head(&src), size_t(n) * 16);
    series::buffer(target)->tail += static_cast<uint32_t>(n) * 16;
}

void insert_value(Cell* block, const Cell* value, bool advance, bool at_start) {
    Cell v = *value;
    series::length(block);
    int32_t at = at_start ? 0 : series::head(block);
    int32_t n = series::buffer_length(block);
    alloc_tail_cell(block);
    Ref table = hash_table(block);
    int32_t declined = table ? hashtable::refresh(table, 1, at, n - at, true) : 0;
    std::memmove(cell_at(block, at + 1), cell_at(block, at), size_t(n - at) * 16);
    *cell_at(block, at) = v;
    if (declined) hashtable::rebuild(table, n + 1);
    else if (table) hashtable::put(table, cell_at(block, at));
    if (advance) series::set_head(block, at + 1);
}

SeriesBuffer* truncate_at(Cell* block, int32_t index) {
    SeriesBuffer* b = series::buffer(block);
    b->tail = memory::ref(b->cells() + index);
    return b;
}

void remove_last(Cell* block) {
    SeriesBuffer* b = series::buffer(block);
    if (b->tail == b->head) return;
    b->tail -= 16;
    series::length(block);
}

bool remove_value(Cell* block, const Cell* value, bool from_start) {
    Cell v = *value;
    int32_t start = from_start ? 0 : series::head(block);
    for (int32_t k = start; k < series::buffer_length(block); ++k) {
        Cell c = cell_copy(block, k);
        if (actions::compare_dispatch(&v, &c, op::find) != 0) continue;
        Ref table = hash_table(block);
        if (table) hashtable::delete_(table, cell_at(block, k));
        int32_t n = series::buffer_length(block);
        std::memmove(cell_at(block, k), cell_at(block, k + 1), size_t(n - k - 1) * 16);
        series::buffer(block)->tail -= 16;
        if (table && hashtable::refresh(table, -1, k + 1, n - k - 1, false)) hashtable::rebuild(table, n - 1);
        return true;
    }
    return false;
}

const Cell* find_word(Cell* block, const Cell* word, bool strict) {
    int32_t sym = strict ? word::symbol_of(word) : symbol::resolve(word::symbol_of(word));
    int32_t n = series::length(block);
    for (int32_t k = 0; k < n; ++k) {
        const Cell* c = cell_at(block, series::head(block) + k);
        Type t = c->type();
        if (t != Type::word && t != Type::set_word && t != Type::lit_word && t != Type::get_word) continue;
        if ((strict ? word::symbol_of(c) : symbol::resolve(word::symbol_of(c))) != sym) continue;
        return k + 1 < n ? c + 1 : &none::shared;
    }
    return &none::shared;
}

Cell* clone(Cell* block, bool deep, bool paths) {
    Cell src = *block;
    int32_t n = series::length(&src);
    Cell* result = push_new(n);
    result->set_type(src.type());
    std::memcpy(head(result), head(&src), size_t(n) * 16);
    series::buffer(result)->tail += static_cast<uint32_t>(n) * 16;
    if (!deep) return result;
    cycle_stack::Scope scope;
    cycle_stack::push(series::node(&src));
    for (int32_t k = 0; k < n; ++k) {
        Cell c = cell_copy(result, k);
        bool nested = c.is(Type::block) || (paths && family_q(c.type()) && !c.is(Type::hash));
        // A block that holds itself keeps its reference: there is nothing finite to copy.
        if (!nested || cycle_stack::find(series::node(&c))) continue;
        Cell* copy = clone(&c, true, paths);
        copy->header |= c.header & header::new_line;
        *cell_at(result, k) = *copy;
        stack::pop(1);
    }
    return result;
}

void copy_deep_types(Cell* block, int32_t start, int32_t end, int32_t step, bool deep, Cell* types) {
    Cell t = *types;
    for (int32_t k = start; k < end && k < series::buffer_length(block); k += std::max(step, 1)) {
        Type type = cell_at(block, k)->type();
        if (!copyable_q(type) || !type_in_q(type, &t)) continue;
        Cell* held = stack::push(cell_at(block, k));
        copy_value(held, deep, deep ? &t : nullptr);
        *cell_at(block, k) = *held;
        stack::pop(1);
    }
}

// =============================================================================================
// make, to

Cell* make(Cell* proto, Cell* spec, int32_t type) {
    Type t = static_cast<Type>(type);
    switch (spec->type()) {
        case Type::integer: case Type::float_: {
            int32_t n = integer::from_number(spec);
            make_at(proto, n < 1 ? 1 : n, t);
            return proto;
        }
        case Type::object: case Type::map: {
            auto reflect = reinterpret_cast<slotfn::Reflect>(actions::get_action_ptr_of(spec, datatype::slot::reflect));
            Cell* body = reflect(spec, words::sym::body);
            *proto = *body;
            proto->set_type(t);
            return proto;
        }
        case Type::vector:
            vector::to_block(spec, proto);
            proto->set_type(t);
            return proto;
        default:
            if (!family_q(spec->type())) raise_bad_make(type, spec);
            *proto = *clone(spec, false, false);
            proto->set_type(t);
            proto->header &= ~header::new_line;
            return proto;
    }
}

Cell* to(Cell* proto, Cell* spec, int32_t type) {
    Type t = static_cast<Type>(type);
    switch (spec->type()) {
        case Type::object: case Type::map: case Type::vector:
            return make(proto, spec, type);
        case Type::string: {
            Cell* made = push_new(series::length(spec) / 4 + 1);
            int32_t consumed = 0;
            upcall::calls.scan_string(made, spec, false, &consumed);
            *proto = *made;
            break;
        }
        case Type::typeset: {
            Cell made;
            typeset::to_block(spec, &made);
            *proto = made;
            break;
        }
        default:
            if (family_q(spec->type())) {
                *proto = *clone(spec, false, false);
            } else {
                Cell v = *spec;
                v.header &= ~header::new_line;
                Cell* made = push_new(1);
                append(made, &v);
                *proto = *made;
            }
    }
    proto->set_type(t);
    proto->header &= ~header::new_line;
    return proto;
}

// =============================================================================================
// form, mold

int32_t join_cells(Cell* value, Cell* buffer, bool molding, bool only, bool all, bool flat, Cell* part,
                   int32_t budget, char separator) {
    if (mold::cycle(value, buffer, &budget, molding)) return budget;
    cycle_stack::Scope scope;
    cycle_stack::push(series::node(value));
    Cell b = *value;
    int32_t n = series::length(&b);
    for (int32_t k = 0; k < n && k < series::length(&b); ++k) {
        stack::check_limit();  // a stop asked from outside is heard in a long block
        if (k > 0 && separator == ' ') {
            // No space after a value that ended its text with a tab or a line break.
            SeriesBuffer* sb = series::buffer(buffer);
            uint32_t unit = sb->unit();
            uint32_t last = sb->tail > sb->head ? string::get_char(sb->tail_ptr() - unit, unit) : 0;
            if (last != '\t' && last != '\n' && last != '\r') {
                string::append_char(buffer, ' ');
                --budget;
            }
        } else if (k > 0) {
            string::append_char(buffer, static_cast<uint32_t>(separator));
            --budget;
        }
        Cell c = cell_copy(&b, series::head(&b) + k);
        budget = molding ? actions::mold_dispatch(&c, buffer, only, all, flat, part, budget, 0)
                         : actions::form_dispatch(&c, buffer, part, budget);
        if (part && budget < 1) break;
    }
    return budget;
}

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    return join_cells(value, buffer, false, false, false, false, part, budget, ' ');
}

int32_t mold_each(Cell* block, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget,
                  int32_t indent) {
    Cell b = *block;
    int32_t level = indent;
    bool closing_break = false;
    {
        cycle_stack::Scope scope;
        cycle_stack::push(series::node(&b));
        int32_t n = series::length(&b);
        for (int32_t k = 0; k < n && k < series::length(&b); ++k) {
            if (part && budget < 1) break;
            stack::check_limit();  // a stop asked from outside is heard in a long block
            Cell c = cell_copy(&b, series::head(&b) + k);
            DepthStep step;
            if (!flat && (c.header & header::new_line)) {
                if (k == 0 && !only) {
                    ++level;
                    closing_break = true;
                }
                if (k > 0 || !only) {
                    string::append_char(buffer, '\n');
                    --budget;
                }
                budget = mold::indent(buffer, level, budget);
            } else if (k > 0) {
                string::append_char(buffer, ' ');
                --budget;
            }
            budget = actions::mold_dispatch(&c, buffer, false, all, flat, part, budget, level);
        }
    }
    if (closing_break) {
        string::append_char(buffer, '\n');
        budget = mold::indent(buffer, --level, budget - 1);
    }
    return budget;
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent) {
    if (mold::cycle(value, buffer, &budget, true)) return budget;
    if (!only) {
        string::append_char(buffer, '[');
        --budget;
    }
    budget = mold_each(value, buffer, only, all, flat, part, budget, indent);
    if (!only) {
        string::append_char(buffer, ']');
        --budget;
    }
    return budget;
}

// =============================================================================================
// compare

namespace {

int32_t compare_each(Cell* a, Cell* b, Comparison code) {
    if (series::node(a) == series::node(b) && series::head(a) == series::head(b)) return 0;
    if (code == op::same) return -1;
    if (cycle_stack::find(series::node(a))) return cycle_stack::find(series::node(b)) ? 0 : -1;
    Cell x = *a, y = *b;
    int32_t n = series::length(&x), m = series::length(&y);
    if (n != m && equality_op(code)) return 1;
    cycle_stack::Scope scope;
    cycle_stack::push(series::node(&x));
    cycle_stack::push(series::node(&y));
    int32_t r = 0;
    for (int32_t k = 0; k < std::min(n, m) && r == 0; ++k) {
        if (k >= series::length(&x) || k >= series::length(&y)) break;  // a compare changed them
        Cell ca = cell_copy(&x, series::head(&x) + k), cb = cell_copy(&y, series::head(&y) + k);
        Type ta = ca.type(), tb = cb.type();
        if (ta != tb && !(word_type_q(ta) && word_type_q(tb)) && !(number_q(ta) && number_q(tb))) {
            r = ta < tb ? -1 : 1;
            break;
        }
        r = actions::compare_dispatch(&ca, &cb, code);
    }
    if (r == 0) r = n < m ? -1 : n > m ? 1 : 0;
    return r;
}

}  // namespace

int32_t compare(Cell* a, Cell* b, Comparison code) {
    if (a->type() != b->type()) {
        bool path_pair = (a->is(Type::path) && b->is(Type::lit_path)) || (a->is(Type::lit_path) && b->is(Type::path));
        if (!path_pair || (code != Comparison::literal_strict && code != Comparison::literal)) return -2;
    }
    return compare_each(a, b, code);
}

// =============================================================================================
// append, insert, change

namespace {

Cell* append_or_insert(Cell* series, Cell* value, int32_t part, bool only, int32_t dup, bool appending) {
    Cell v = *value;
    bool many = !only && family_q(v.type());
    int32_t n = many ? series::length(&v) : 1;
    if (n == 0) return series;
    if (part >= 0 && part < n) n = part;
    uint64_t total = uint64_t(n) * uint64_t(std::max(dup, 1));
    if (total > 0x7FFFFFFF) error::raise(error::id::internal_no_memory);
    series::length(series);
    int32_t length = series::buffer_length(series);
    int32_t at = appending || series::head(series) >= length ? length : series::head(series);
    checked_bytes(uint64_t(length) + total);
    auto count = static_cast<int32_t>(total);
    bool told = series::notify_before(series, appending ? words::global::append : words::global::insert, value,
                                      appending ? length : series::head(series), count);
    Source s = source_of(series, &v, only);
    reserve(series, static_cast<uint32_t>(length + count), dup < 5);
    std::memmove(cell_at(series, at + count), cell_at(series, at), size_t(length - at) * 16);
    Ref table = hash_table(series);
    int32_t declined = table ? hashtable::refresh(table, count, at, length - at, true) : 0;
    write_cells(series, at, s, n, dup);
    series::buffer(series)->tail += static_cast<uint32_t>(count) * 16;
    if (declined) hashtable::rebuild(table, length + count);
    else index_cells(series, at, at + count);
    series::notify_after(told, series, appending ? words::global::appended : words::global::inserted, value,
                         appending ? length : at, count);
    series::set_head(series, appending ? 0 : std::min(at + count, series::buffer_length(series)));
    return series;
}

Cell* append_(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    return append_or_insert(series, value, part, only, dup, true);
}

Cell* insert(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    return append_or_insert(series, value, part, only, dup, false);
}

Cell* change(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
    Cell v = *value;
    bool many = !only && family_q(v.type());
    int32_t n = many ? series::length(&v) : 1;
    uint64_t total = uint64_t(n) * uint64_t(std::max(dup, 1));
    if (total > 0x7FFFFFFF) error::raise(error::id::internal_no_memory);
    int32_t left = series::length(series);
    int32_t at = series::head(series);
    auto range = static_cast<int32_t>(std::min<int64_t>(part < 0 ? int64_t(total) : part, left));
    int32_t length = series::buffer_length(series);
    auto count = static_cast<int32_t>(total);
    bool told = series::notify_before(series, words::global::change, value, at, range);
    uint64_t new_length = uint64_t(length) - range + total;
    checked_bytes(new_length);
    Source s = source_of(series, &v, only);
    reserve(series, static_cast<uint32_t>(new_length), false);
    std::memmove(cell_at(series, at + count), cell_at(series, at + range), size_t(length - at - range) * 16);
    if (count) write_cells(series, at, s, n, dup);
    series::buffer(series)->tail = memory::ref(cell_at(series, static_cast<int32_t>(new_length)));
    if (Ref table = hash_table(series)) hashtable::rebuild(table, static_cast<int32_t>(new_length));
    series::notify_after(told, series, words::global::changed, value, at, count);
    series::set_head(series, std::min<int64_t>(at + count, new_length));
    return series;
}

}  // namespace

namespace {

// append_in_place for the cells of a block-family value, kept out of line so that the one
// cell's way needs no saved registers.
[[gnu::noinline]] bool splice_in_place(Cell* block, SeriesBuffer* b, const Cell* value) {
    Cell v = *value;
    int32_t n = series::length(&v);
    if (n == 0) return true;  // nothing spliced: the series stays at its position
    uint32_t bytes = static_cast<uint32_t>(n) * sizeof(Cell);
    if (b->tail_ptr() + bytes > b->data_end()) return false;
    std::memcpy(b->cells_end(), head(&v), bytes);
    b->tail += bytes;
    series::set_head(block, 0);
    return true;
}

}  // namespace

bool append_in_place(Cell* block, const Cell* value, bool only) {
    SeriesBuffer* b = series::buffer(block);
    // An owned buffer has an owner to tell: that takes the whole append. A full buffer grows,
    // and may move the cells to splice if they are its own: so does that.
    if (b->flags & memory::flag::owned) [[unlikely]]
        return false;
    if (!only && family_q(value->type())) return splice_in_place(block, b, value);
    if (b->tail_ptr() + sizeof(Cell) > b->data_end()) return false;
    *b->cells_end() = *value;
    b->tail += sizeof(Cell);
    // Written whole: the caller most often copies the value on at once.
    series::set_head_whole(block, 0);
    return true;
}

bool poke_in_place(Cell* b, int32_t k, const Cell* value) {
    if (b->is(Type::hash)) return false;  // its index follows each cell stored
    const int64_t p = series::pick_position(b, k);
    if (p < 0 || (series::buffer(b)->flags & memory::flag::owned)) return false;
    *cell_at(b, static_cast<int32_t>(p)) = *value;
    return true;
}

// =============================================================================================
// find, select, put

namespace {

// What find looks for, and how it compares.
struct Needle {
    Cell value;
    Comparison code;
    enum Kind { single, type, types, sequence } kind;
    int32_t size;  // cells a match covers
    int32_t key;   // a single word's symbol as resolved (its letter case aside), a text's length
};

Needle needle_of(const Cell* value, bool only, bool case_, bool same) {
    Needle nd{*value, same ? op::same : case_ ? op::strict_equal : op::find, Needle::single, 1, 0};
    if (only) return nd;
    if (value->is(Type::datatype)) nd.kind = Needle::type;
    else if (value->is(Type::typeset)) nd.kind = Needle::types;
    else if (family_q(value->type())) {
        nd.kind = Needle::sequence;
        nd.size = series::length(&nd.value);
    }
    return nd;
}

// True when the needle matches the block at an absolute position (end: one past the last
// cell a match may use).
bool matches_at(const Cell* b, int32_t p, const Needle& nd, int32_t end) {
    if (p < 0 || p + nd.size > end) return false;
    Cell c = cell_copy(b, p);
    switch (nd.kind) {
        case Needle::type: return c.type() == static_cast<Type>(datatype::id_of(&nd.value));
        case Needle::types: return typeset::has(&nd.value, static_cast<uint32_t>(c.type()));
        case Needle::single: {
            Cell v = nd.value;
            return actions::compare(&c, &v, nd.code);
        }
        case Needle::sequence:
            for (int32_t j = 0; j < nd.size; ++j) {
                if (p + j >= series::buffer_length(b) || j >= series::buffer_length(&nd.value) - series::head(&nd.value))
                    return false;
                Cell x = cell_copy(b, p + j), y = cell_copy(&nd.value, series::head(&nd.value) + j);
                if (!actions::compare(&x, &y, nd.code)) return false;
            }
            return true;
    }
    return false;
}

// What a cell of the block answers for a single needle before any comparison is called:
// most cells of the blocks searched are of the needle's own kind or of one that can never
// equal it, and these are told in place.
enum class Answer { no, yes, ask };
enum class Quick { none, integer, word, text };

Quick quick_kind(const Needle& nd) {
    const Type t = nd.value.type();
    if (t == Type::integer) return Quick::integer;
    if (t >= Type::word && t <= Type::issue) return Quick::word;
    if (t == Type::string && nd.code != op::same) return Quick::text;
    return Quick::none;
}

// Cells of these types never equal a needle of another type under the comparisons find makes
// (each type's comparison refuses a value of another), the word kinds aside.
inline bool foreign_kind(Type cell, Type needle) {
    switch (cell) {
        case Type::integer: case Type::float_: case Type::string: case Type::block: return cell != needle;
        default: return false;
    }
}

// An integer needle: integers are equal by value under every comparison find makes.
inline Answer integer_answer(const Cell* c, const Needle& nd) {
    if (c->is(Type::integer)) return integer::get(c) == integer::get(&nd.value) ? Answer::yes : Answer::no;
    return Answer::ask;
}

// A word needle, as the words' own comparison has it: under find any word kind equals any
// other of the same name in either letter case (an issue only an issue), under /case only a
// word of its kind and spelling, under /same only one of its binding too.
inline Answer word_answer(const Cell* c, const Needle& nd) {
    const Type t = c->type();
    if (t >= Type::word && t <= Type::issue) {
        const Cell* w = &nd.value;
        const int32_t a = word::symbol_of(c), b = word::symbol_of(w);
        switch (nd.code) {
            case op::find:
                if ((t == Type::issue) != w->is(Type::issue)) return Answer::no;
                return a == b || symbol::resolve(a) == nd.key ? Answer::yes : Answer::no;
            case op::strict_equal: return t == w->type() && a == b ? Answer::yes : Answer::no;
            default: return Answer::ask;
        }
    }
    return foreign_kind(t, nd.value.type()) ? Answer::no : Answer::ask;
}

// A text needle (not /same): a text of another length is not equal under any comparison find
// makes here; texts of the length are compared as texts.
inline Answer text_answer(const Cell* c, const Needle& nd) {
    if (!c->is(Type::string)) return Answer::ask;
    if (series::length_of(c) != nd.key) return Answer::no;
    Cell x = *c, v = nd.value;
    // Most texts of the length differ in their first character: two ASCII bytes that differ
    // in letter case aside (or at all, under /case) tell it without the whole comparison.
    const memory::SeriesBuffer* bx = series::buffer(&x);
    const memory::SeriesBuffer* bv = series::buffer(&v);
    // The text found is mostly the needle's very bytes, equal under every comparison.
    if (nd.key > 0 && bx->unit() == 1 && bv->unit() == 1 && series::head(&x) >= 0 && series::head(&v) >= 0) {
        const uint8_t* px = bx->head_ptr() + series::head(&x);
        const uint8_t* pv = bv->head_ptr() + series::head(&v);
        uint32_t a = px[0], b = pv[0];
        if (a != b && (a | b) < 0x80) {
            if (nd.code == op::strict_equal) return Answer::no;
            if (a - 'A' < 26u) a += 0x20;
            if (b - 'A' < 26u) b += 0x20;
            if (a != b) return Answer::no;
        } else if (a == b && std::memcmp(px, pv, size_t(nd.key)) == 0) {
            return Answer::yes;
        }
    }
    return string::compare(&x, &v, nd.code) == 0 ? Answer::yes : Answer::no;
}

// The cells from first to stop, dir apart (64 bits: a /skip near the largest integer steps
// past the stop, not round), each answered in place where it can be and compared the general
// way where not; with /match only the first. The commonest walk, one cell at a time from the
// head, has a loop of its own.
template <class AnswerOf>
[[gnu::always_inline]] inline int32_t scan(Cell* series, const Needle& nd, int64_t first, int64_t stop, int32_t dir,
                                           int32_t end, bool match, AnswerOf answer_of) {
    if (dir == 1 && !match) {
        // The cells are reached from one pointer while each is answered in place; a stop served
        // or a comparison made the general way may allocate, and the pointer is taken again.
        const Cell* cells = cell_at(series, 0);
        for (auto p = static_cast<int32_t>(first); p <= stop; ++p) {
            if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < runtime::stack_limit) [[unlikely]] {
                stack::limit_reached();  // a stop asked from outside is heard in a long search
                cells = cell_at(series, 0);
            }
            const Answer a = answer_of(cells + p, nd);
            if (a == Answer::yes) return p;
            if (a == Answer::ask) {
                if (matches_at(series, p, nd, end)) return p;
                cells = cell_at(series, 0);
            }
        }
        return -1;
    }
    for (int64_t p = first; dir > 0 ? p <= stop : p >= stop; p += dir) {
        stack::check_limit();
        const auto at = static_cast<int32_t>(p);
        const Answer a = answer_of(cell_at(series, at), nd);
        if (a == Answer::yes || (a == Answer::ask && matches_at(series, at, nd, end))) return at;
        if (match) break;
    }
    return -1;
}

// The search of find and select: the absolute position of the match, or -1.
// The needle is the caller's, filled here.
int32_t search(Cell* series, Cell* value, const slotfn::SelectOptions& o, bool match, Needle& nd) {
    Cell* const part = o.part;
    Cell* const skip = o.skip;
    const bool last = o.last, reverse = o.reverse;
    int32_t total = series::buffer_length(series);
    if (total == 0 || (series::head(series) >= total && !reverse)) return -1;
    if (series::head(series) > total) series::set_head(series, total);
    int32_t head_at = series::head(series);
    int32_t step = 1;
    if (skip) {
        if (!skip->is(Type::integer)) error::raise_refine_arg(words::refine::skip, skip);
        step = integer::get(skip);
        if (step < 1) error::raise(error::id::script_out_of_range, skip);
    }
    int32_t limit = total - 1;  // the last cell examined
    if (part) {
        int32_t count = series::part_count(series, part);
        if (count < 1) return -1;
        limit = static_cast<int32_t>(std::min<int64_t>(int64_t(head_at) + count - 1, limit));
    }
    nd = needle_of(value, o.only, o.case_, o.same);
    if (nd.kind == Needle::sequence && nd.size == 0) return -1;

    Ref table = hash_table(series);
    bool by_index = table && !part && !match && !(nd.kind == Needle::type || nd.kind == Needle::types) &&
                    !(nd.value.is(Type::object) && !o.same);
    if (by_index && nd.kind == Needle::single) {
        Cell* found = hashtable::find(table, &nd.value, head_at, step, nd.code, last, reverse);
        return found ? static_cast<int32_t>(found - cell_at(series, 0)) : -1;
    }
    if (by_index && !last && !reverse) {
        // Candidates for the first cell of the sequence, each checked in full.
        Cell first = cell_copy(&nd.value, series::head(&nd.value));
        for (int32_t start = head_at;;) {
            stack::check_limit();
            Cell* found = hashtable::find(table, &first, start, step, nd.code, false, false);
            if (!found) return -1;
            auto p = static_cast<int32_t>(found - cell_at(series, 0));
            if (matches_at(series, p, nd, total)) return p;
            if (int64_t(p) + step > total) return -1;
            start = p + step;
        }
    }

    int32_t end = limit + 1;
    int32_t first, stop, dir;
    if (reverse) {
        end = total;
        first = head_at - nd.size;
        stop = 0;
        dir = -step;
    } else if (last) {
        first = end - nd.size;
        first = first < head_at ? first : head_at + (first - head_at) / step * step;
        stop = head_at;
        dir = -step;
    } else {
        first = head_at;
        stop = end - nd.size;
        dir = step;
    }
    if (first < 0) return -1;
    const int64_t from = first;
    switch (nd.kind == Needle::single ? quick_kind(nd) : Quick::none) {
        case Quick::integer:
            return scan(series, nd, from, stop, dir, end, match, [](const Cell* c, const Needle& n) { return integer_answer(c, n); });
        case Quick::word:
            nd.key = symbol::resolve(word::symbol_of(&nd.value));
            return scan(series, nd, from, stop, dir, end, match, [](const Cell* c, const Needle& n) { return word_answer(c, n); });
        case Quick::text:
            nd.key = series::length(&nd.value);
            return scan(series, nd, from, stop, dir, end, match, [](const Cell* c, const Needle& n) { return text_answer(c, n); });
        case Quick::none: break;
    }
    return scan(series, nd, from, stop, dir, end, match, [](const Cell*, const Needle&) { return Answer::ask; });
}

}  // namespace

Cell* find(Cell* series, Cell* value, const slotfn::FindOptions& o) {
    Needle nd{};
    int32_t p = search(series, value, o, o.match, nd);
    if (p < 0) return none_result();
    if (o.tail) {
        int32_t step = o.skip && o.skip->is(Type::integer) ? integer::get(o.skip) : 1;
        if (nd.kind == Needle::sequence) p += nd.size;
        else p += o.last || o.reverse ? 1 : step;
        p = std::min(p, series::buffer_length(series));
    }
    series::set_head(series, p);
    return series;
}

namespace {

Cell* select(Cell* series, Cell* value, const slotfn::SelectOptions& o) {
    Needle nd{};
    int32_t p = search(series, value, o, false, nd);
    if (p < 0) return none_result();
    p += nd.kind == Needle::sequence ? nd.size : 1;
    if (p >= series::buffer_length(series)) return none_result();
    *series = cell_copy(series, p);
    return series;
}

Cell* put(Cell* series, Cell* key, Cell* value, bool case_) {
    Cell k = *key, v = *value;
    Cell at = *series;
    Needle nd{};
    slotfn::SelectOptions as_key;
    as_key.only = true;
    as_key.case_ = case_;
    int32_t p = search(&at, &k, as_key, false, nd);
    int32_t length = series::buffer_length(series);
    bool told = series::notify_before(series, words::global::put, value, p < 0 ? length : p, p < 0 ? 2 : 1);
    Ref table = hash_table(series);
    if (p < 0) {
        append(series, &k);
        int32_t status = 0;
        if (table) hashtable::insert(table, cell_at(series, length), &status);
        append(series, &v);
        if (table && status != hashtable::rebuilt) hashtable::put(table, cell_at(series, length + 1));
    } else if (p + 1 < length) {
        Cell old = cell_copy(series, p + 1);
        if (!actions::compare(&old, &v, op::find)) {
            if (table) hashtable::delete_(table, cell_at(series, p + 1));
            *cell_at(series, p + 1) = v;
            if (table) hashtable::put(table, cell_at(series, p + 1));
        }
    } else {
        append(series, &v);
        if (table) hashtable::put(table, cell_at(series, length));
    }
    series::notify_after(told, series, words::global::put_ed, value, p < 0 ? length : p, p < 0 ? 2 : 1);
    return value;
}

// =============================================================================================
// take, swap, trim, copy

Cell* take(Cell* series, Cell* part, bool deep, bool last) {
    if (!part && !deep && series->is(Type::block)) return series::take_value(series, last);
    Cell* r = series::take(series, part, deep, last);
    if (r->is(Type::none)) return r;
    if (deep) copy_nested(r, 0, series::buffer_length(r));
    if (!part) *r = cell_copy(r, 0);
    return r;
}

Cell* swap(Cell* a, Cell* b) {
    if (!family_q(b->type())) error::raise(error::id::script_invalid_arg, b);
    if (series::length(a) < 1 || series::length(b) < 1) return a;
    bool told_a = series::notify_before(a, words::global::swap, b, series::head(a), 1);
    bool told_b = series::notify_before(b, words::global::swap, a, series::head(b), 1);
    Ref ta = hash_table(a), tb = hash_table(b);
    if (ta) hashtable::delete_(ta, head(a));
    if (tb) hashtable::delete_(tb, head(b));
    std::swap(*head(a), *head(b));
    if (ta) hashtable::put(ta, head(a));
    if (tb) hashtable::put(tb, head(b));
    series::notify_after(told_a, a, words::global::swaped, b, series::head(a), 1);
    series::notify_after(told_b, b, words::global::swaped, a, series::head(b), 1);
    return a;
}

Cell* trim(Cell* series, const slotfn::TrimOptions&) {
    int32_t n = series::length(series);
    int32_t from = series::head(series);
    bool told = series::notify_before(series, words::global::trim, nullptr, from, n);
    Cell* cells = cell_at(series, 0);
    int32_t kept = from;
    for (int32_t k = from; k < from + n; ++k)
        if (!cells[k].is(Type::none)) cells[kept++] = cells[k];
    series::buffer(series)->tail = memory::ref(cells + kept);
    if (Ref table = hash_table(series)) hashtable::rebuild(table, kept);
    series::notify_after(told, series, words::global::trimmed, nullptr, from, n);
    return series;
}

}  // namespace

Cell* copy(Cell* series, Cell* result, Cell* part, bool deep, Cell* types) {
    Ref source = series::node(series);
    series::copy(series, result, part);
    if (!deep && !types) return result;
    if (result->is(Type::hash)) result->set_type(Type::block);
    cycle_stack::Scope scope;
    if (deep) {
        if (cycle_stack::find(source)) {
            cycle_stack::reset();
            error::raise(error::id::internal_no_cycle);
        }
        cycle_stack::push(source);
    }
    int32_t n = series::buffer_length(result);
    if (types) copy_deep_types(result, 0, n, 1, deep, types);
    else copy_nested(result, 0, n);
    return result;
}

// =============================================================================================
// sort

namespace {

constexpr int32_t sort_reverse = 1, sort_all = 2;

// One sort: the records are sorted as a list of their indexes and the cells are put in that
// order at the end, so a comparison that evaluates code (and lets the collector move or
// reclaim buffers) never meets records that are half moved or held outside the series.
struct SortRun {
    Cell series;      // the block, head at the first record
    int32_t size;     // cells per record
    int32_t offset;   // the compared cell in a record
    int32_t flags;
    Comparison code;
    Cell function;    // none, or the /compare function
    Cell* work_a;     // the two blocks a /compare function gets whole records in
    Cell* work_b;
    // A /compare function worked out from keys read from each record once
    // (upcall::Calls::comparator_keys) after its first calls (which make its argument cache
    // and read its body); the calls made, and the comparisons left before the next look at a
    // stop asked from outside.
    std::unique_ptr<upcall::KeyedComparator> keyed{};
    int32_t calls = 0;
    uint32_t left_before_check = 0;
    int32_t records = 0;  // how many records the sort orders
};

SortRun* running = nullptr;

int32_t answer_of(const Cell& r) {
    switch (r.type()) {
        case Type::logic: return logic::get(&r) ? 1 : -1;
        case Type::integer: return integer::get(&r);
        case Type::float_: {
            double d = float_::get(&r);
            return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
        }
        case Type::none: return -1;
        default: return 1;
    }
}

// Fills a work block with the cells of a record.
void fill_record(Cell* work, const SortRun& run, int32_t record) {
    series::buffer(work)->tail = series::buffer(work)->head;
    for (int32_t k = 0; k < run.size; ++k) {
        Cell c = cell_copy(&run.series, series::head(&run.series) + record * run.size + k);
        append(work, &c);
    }
}

// Values that order by their number against one another.
bool numeric_order_q(Type t) {
    return t == Type::integer || t == Type::float_ || t == Type::percent || t == Type::time || t == Type::money;
}

// The kind a value of one type takes when it is ordered against a value of another: a
// character by its code point as an integer, a time by its seconds and a percent by its
// fraction as floats, so that each pair of these is ordered by its numbers.
void as_number(Cell* v) {
    switch (v->type()) {
        case Type::char_: v->set_type(Type::integer); break;
        case Type::time: case Type::percent: v->set_type(Type::float_); break;
        default: break;
    }
}

// The order of two values in a sort: one total order, whatever the order the values come in.
// Numbers, times and characters of different types order by their numbers (so
// 96 < #"a" < 97.5, and no character sits before one number and after a smaller one); values
// that no comparison orders, and equal values of different types (1 and 1.0, 97 and #"a"),
// follow the order of their types.
int32_t sort_order(Cell x, Cell y, Comparison code) {
    const Type tx = x.type(), ty = y.type();
    if (tx != ty && (numeric_order_q(tx) || tx == Type::char_) && (numeric_order_q(ty) || ty == Type::char_)) {
        as_number(&x);
        as_number(&y);
    }
    const int32_t r = actions::compare_dispatch(&x, &y, code);
    if (r == -2 || (r == 0 && tx != ty)) return static_cast<int32_t>(tx) - static_cast<int32_t>(ty);
    return r;
}

// The order of two records by the sort's /compare function, which is called with the later
// record first (the answer says whether it goes after the other); /reverse gives them the
// other way round.
[[gnu::noinline, gnu::cold]] void check_stop();

// The sort's function worked out from keys, where comparator_keys takes it: false, with
// nothing done, where it does not (yet: its first calls make its argument cache and read its
// body).
[[gnu::noinline]] bool take_keys(SortRun& run) {
    if (!upcall::calls.comparator_keys) return false;
    const int32_t base = series::head(&run.series);
    const int32_t records = run.records;
    // The first calls may have shortened the block (their records past its tail are equal).
    if (base + records * run.size > series::buffer_length(&run.series)) return false;
    std::vector<Cell> values(static_cast<size_t>(records));
    for (int32_t k = 0; k < records; ++k) values[size_t(k)] = cell_copy(&run.series, base + k * run.size + run.offset);
    run.keyed = upcall::calls.comparator_keys(&run.function, values.data(), records);
    run.left_before_check = 1024;
    return run.keyed != nullptr;
}

// The function's answer from its keys, as answer_of takes the logic! its call gives: one
// comparison of two keys where the function is worked out as one.
[[gnu::always_inline]] inline int32_t answer_by_keys(SortRun& run, int32_t a, int32_t b) {
    if (--run.left_before_check == 0) [[unlikely]] {
        run.left_before_check = 1024;
        check_stop();
    }
    const upcall::KeyedComparator& k = *run.keyed;
    if (k.first_keys) return sorting::holds(k.relation, k.first_keys[a], k.second_keys[b]) ? 1 : -1;
    return k.truth(a, b) ? 1 : -1;
}

// Thrown by the comparison that found the function worked out from keys, in a sort of enough
// records: the sort starts again on the keys alone (sorting::KeyOrder), which makes the same
// comparisons with the same answers, without a call for each.
struct KeysTaken {};
constexpr int32_t records_to_start_again = 32;

bool keyed_truth(const void* program, int32_t first, int32_t second) {
    return static_cast<const upcall::KeyedComparator*>(program)->truth(first, second);
}

int32_t compare_by_function(const uint8_t* pa, const uint8_t* pb, int32_t, int32_t) {
    SortRun& run = *running;
    int32_t a, b;
    std::memcpy(&a, pa, 4);
    std::memcpy(&b, pb, 4);
    if (!(run.flags & sort_reverse)) std::swap(a, b);
    // A comparison of the records' integers, numbers or texts, once found so, is made on keys
    // read from each record once: the answers are the calls' own, so the sort goes on as it
    // would have.
    if (run.keyed) return answer_by_keys(run, a, b);
    if (!(run.flags & sort_all) && (run.calls == 2 || run.calls == 8) && take_keys(run)) {
        if (run.records >= records_to_start_again) throw KeysTaken{};
        return answer_by_keys(run, a, b);
    }
    ++run.calls;
    const int32_t base = series::head(&run.series);
    // The function may have shortened the block: records past its tail are equal.
    if (base + (std::max(a, b) + 1) * run.size > series::buffer_length(&run.series)) return 0;
    Cell r;
    if (run.flags & sort_all) {
        fill_record(run.work_a, run, a);
        fill_record(run.work_b, run, b);
        Cell args[2] = {*run.work_a, *run.work_b};
        upcall::calls.apply(&run.function, words::global::compare_callback_tag, args, 2, &r, nullptr,
                            upcall::callback::sort);
    } else {
        Cell args[2] = {cell_copy(&run.series, base + a * run.size + run.offset),
                        cell_copy(&run.series, base + b * run.size + run.offset)};
        upcall::calls.apply(&run.function, words::global::compare_callback_tag, args, 2, &r, nullptr,
                            upcall::callback::sort | upcall::callback::wrote_nothing);
    }
    return answer_of(r);
}

// The order of records a and b by their compared cells (every cell with /all), /reverse aside.
int32_t record_order(const SortRun& run, int32_t a, int32_t b) {
    int32_t base = series::head(&run.series);
    // A /compare function may have shortened the block: records past its tail are equal.
    if (base + (std::max(a, b) + 1) * run.size > series::buffer_length(&run.series)) return 0;
    int32_t from = run.flags & sort_all ? 0 : run.offset;
    int32_t to = run.flags & sort_all ? run.size : run.offset + 1;
    for (int32_t k = from; k < to; ++k) {
        Cell x = cell_copy(&run.series, base + a * run.size + k);
        Cell y = cell_copy(&run.series, base + b * run.size + k);
        const int32_t r = sort_order(x, y, run.code);
        if (r != 0) return r;
    }
    return 0;
}

int32_t compare_records(const uint8_t* pa, const uint8_t* pb, int32_t, int32_t) {
    const SortRun& run = *running;
    int32_t a, b;
    std::memcpy(&a, pa, 4);
    std::memcpy(&b, pb, 4);
    if (run.flags & sort_reverse) std::swap(a, b);
    return record_order(run, a, b);
}

// Comparisons made by the sorts of plain values between two looks at a stop asked from
// outside (Ctrl+C): some microseconds of work.
constexpr uint32_t compares_per_check = 1024;

// Out of line: the check reads the frame's address, which would cost the comparisons a
// register of their own.
[[gnu::noinline, gnu::cold]] void check_stop() { stack::check_limit(); }

// Counts a comparison of a sort of plain values and hears a stop at the pace above. Each
// comparison object counts its own (kept in a register while the sort's loops run). The sorts
// work on copies outside the arena: a stop thrown from a comparison leaves the block as it
// was, and the front end's work at a look may let the collector move it.
[[gnu::always_inline]] inline void pace(uint32_t& left) {
    if (--left == 0) [[unlikely]] {
        left = compares_per_check;
        check_stop();
    }
}

// The key that orders an integer! or a char! as sort_order orders them among one another: the
// number, then the datatype, so that 97 and #"a" keep the order of their types.
inline uint64_t number_key(const Cell* c) {
    return uint64_t(uint32_t(integer::get(c)) ^ 0x80000000u) << 8 | uint64_t(c->type());
}

// Whether a value is an integer! or a char! with no flags and nothing in its other words: the
// cell is its number_key alone.
inline bool plain_number_q(const Cell* c) {
    if (c->header == static_cast<uint32_t>(Type::integer)) return integer::plain_q(c);
    if (c->header != static_cast<uint32_t>(Type::char_)) return false;
    Cell made;
    char_::make_at(&made, char_::code_of(c));
    return cell::same_data_q(c, &made);
}

// A plain integer or char of a number, as number_key keeps them.
inline void make_number(Cell* c, Type t, uint32_t number) {
    if (t == Type::char_) char_::make_at(c, number);
    else integer::make_at(c, static_cast<int32_t>(number));
}

// Machine numbers sorted as the plain values they stand for are.
template <class T>
void sort_machine_numbers(std::vector<T>& values, bool reverse) {
    auto after = [left = compares_per_check](T a, T b) mutable { return pace(left), a > b; };
    auto before = [left = compares_per_check](T a, T b) mutable { return pace(left), a < b; };
    if (reverse) std::sort(values.begin(), values.end(), after);
    else std::sort(values.begin(), values.end(), before);
}

// Many machine numbers of one datatype sort by their bits, a byte at a time from the lowest:
// each pass counts and moves every value once, where a comparison sort's work grows with the
// logarithm of the count as well, and a byte that every value shares takes no pass (numbers of
// a small range skip the high ones). Equal numbers cannot be told apart: the order among them
// needs no care. The stop is heard after each run of values as many as the comparisons
// between two looks, as the comparison sort hears it.
constexpr size_t radix_least = 512;

// Calls f(k) for k from 0 to n, looking at the stop after each run of compares_per_check.
template <class F>
[[gnu::always_inline]] inline void paced(size_t n, F f) {
    for (size_t from = 0; from < n; from += compares_per_check) {
        const size_t to = std::min(n, from + compares_per_check);
        for (size_t k = from; k < to; ++k) f(k);
        check_stop();
    }
}

void radix_sort_numbers(std::vector<int32_t>& values, bool reverse) {
    const size_t n = values.size();
    // The keys are the numbers with the sign bit flipped (their order is their bits' order),
    // kept in the values' own vector; the other vector of a pass is left unfilled until then.
    auto spare_keys = std::make_unique_for_overwrite<uint32_t[]>(n);
    uint32_t* keys = reinterpret_cast<uint32_t*>(values.data());
    uint32_t* spare = spare_keys.get();
    uint32_t counts[4][256] = {};
    paced(n, [&](size_t k) {
        const uint32_t key = keys[k] ^ 0x80000000u;
        keys[k] = key;
        for (int b = 0; b < 4; ++b) ++counts[b][(key >> (8 * b)) & 0xFF];
    });
    for (int b = 0; b < 4; ++b) {
        uint32_t* c = counts[b];
        const int shift = 8 * b;
        if (c[(keys[0] >> shift) & 0xFF] == n) continue;
        uint32_t sum = 0;
        for (int i = 0; i < 256; ++i) {
            const uint32_t t = c[i];
            c[i] = sum;
            sum += t;
        }
        paced(n, [&](size_t k) { spare[c[(keys[k] >> shift) & 0xFF]++] = keys[k]; });
        std::swap(keys, spare);
    }
    // Written back into the values' vector from wherever the last pass left the keys, so a
    // reversed order is made in the same step.
    if (keys != reinterpret_cast<uint32_t*>(values.data()) || reverse) {
        uint32_t* out = reinterpret_cast<uint32_t*>(values.data());
        if (reverse && keys == out) {
            std::reverse(out, out + n);
        } else {
            for (size_t k = 0; k < n; ++k) out[reverse ? n - 1 - k : k] = keys[k];
        }
    }
    for (int32_t& v : values) v = static_cast<int32_t>(static_cast<uint32_t>(v) ^ 0x80000000u);
}

// A run of plain integers and chars sorts as machine numbers: values of one datatype as their
// numbers, a mix of the two keyed by number_key. Values of equal numbers (or keys) cannot be
// told apart, so the order among them needs no care. False, with the block untouched, when any
// cell is something else.
bool sort_plain_numbers(const Cell* series, int32_t from, int32_t count, bool reverse) {
    const Cell* cells = cell_at(series, from);
    const uint32_t type = count > 0 ? cells[0].header : static_cast<uint32_t>(Type::integer);
    bool one_type = true;
    for (int32_t k = 0; k < count; ++k) {
        if (!plain_number_q(&cells[k])) return false;
        one_type &= cells[k].header == type;
    }
    // The block is found again after the sort, and written only where it still holds the run.
    auto write = [&](auto&& value_of, auto&& type_of) {
        if (from + count > series::buffer_length(series)) return;
        Cell* to = cell_at(series, from);
        for (int32_t k = 0; k < count; ++k) make_number(&to[k], type_of(k), value_of(k));
    };
    if (one_type) {
        std::vector<int32_t> values(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) values[k] = integer::get(&cells[k]);
        if (values.size() >= radix_least) radix_sort_numbers(values, reverse);
        else sort_machine_numbers(values, reverse);
        write([&](int32_t k) { return uint32_t(values[k]); }, [&](int32_t) { return static_cast<Type>(type); });
        return true;
    }
    std::vector<uint64_t> keys(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) keys[k] = number_key(&cells[k]);
    sort_machine_numbers(keys, reverse);
    write([&](int32_t k) { return uint32_t(keys[k] >> 8) ^ 0x80000000u; },
          [&](int32_t k) { return static_cast<Type>(keys[k] & 0xFF); });
    return true;
}

// The keys of the texts, code points appended one by one: bytes while every one fits in a
// byte (the common case, and a key array four times smaller), words from the first that
// does not.
struct TextKeys {
    std::vector<uint8_t> narrow;
    std::vector<uint32_t> wide;
    bool widened = false;
    size_t size() const { return widened ? wide.size() : narrow.size(); }
    void widen() {
        wide.assign(narrow.begin(), narrow.end());
        std::vector<uint8_t>().swap(narrow);
        widened = true;
    }
    // A text's units, folded to upper case when fold is set.
    void add(const uint8_t* p, int32_t n, uint32_t unit, bool fold) {
        if (unit == 1 && !widened) {
            const size_t at = narrow.size();
            narrow.insert(narrow.end(), p, p + n);
            if (!fold) return;
            for (size_t i = at; i < narrow.size(); ++i) {
                const uint8_t c = narrow[i];
                if (c < 'a') continue;
                if (c <= 'z') {
                    narrow[i] = static_cast<uint8_t>(c - ('a' - 'A'));
                    continue;
                }
                const uint32_t up = case_folding::to_upper(c);
                if (up > 0xFF) {  // a small letter whose capital lies past the first 256
                    narrow.resize(i);
                    widen();
                    add(p + (i - at), n - static_cast<int32_t>(i - at), unit, fold);
                    return;
                }
                narrow[i] = static_cast<uint8_t>(up);
            }
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            uint32_t c = string::get_char(p + size_t(i) * unit, unit);
            if (fold && c >= 'a') c = case_folding::to_upper(c);
            if (!widened && c > 0xFF) widen();
            if (widened) wide.push_back(c);
            else narrow.push_back(static_cast<uint8_t>(c));
        }
    }
};

// A record's key for the sort by leads: a number that orders as the lead values do (a text's
// first units packed, an integer's value), and the record's index.
struct LeadKey {
    uint64_t prefix;
    uint32_t index;
};

// The order of two records by their keys: the prefix, then the rest of their texts' units
// (units null: integers, whose prefix is all), then, where ties says so, the records' other
// values as the sort compares them.
template <class Unit>
struct LeadOrder {
    const Unit* units;
    const uint32_t* bounds;
    const SortRun* run;
    bool ties;

    int32_t operator()(const LeadKey& a, const LeadKey& b) const {
        constexpr uint32_t packed = sizeof(uint64_t) / sizeof(Unit);
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        if (units) {
            const uint32_t sa = bounds[a.index], la = bounds[a.index + 1] - sa;
            const uint32_t sb = bounds[b.index], lb = bounds[b.index + 1] - sb;
            const uint32_t n = std::min(la, lb);
            for (uint32_t i = packed; i < n; ++i)
                if (units[sa + i] != units[sb + i]) return units[sa + i] < units[sb + i] ? -1 : 1;
            if (la != lb) return la < lb ? -1 : 1;
        }
        if (!ties) return 0;
        const int32_t r = record_order(*run, static_cast<int32_t>(a.index), static_cast<int32_t>(b.index));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
};

// The order the partition sort's callback asks for, and whether /reverse turns it.
const void* lead_order_running = nullptr;

template <class Unit>
int32_t compare_lead_keys(const uint8_t* pa, const uint8_t* pb, int32_t reverse, int32_t) {
    LeadKey a, b;
    std::memcpy(&a, pa, sizeof a);
    std::memcpy(&b, pb, sizeof b);
    const auto& order = *static_cast<const LeadOrder<Unit>*>(lead_order_running);
    return reverse ? order(b, a) : order(a, b);
}

// Sorts the keys and gives the order as indexes. A sort that is not stable takes the
// partition sort its records took before they had keys, so that records equal to the sort
// keep the order they came out in (the records of texts alone, keyed first, keep the library
// sort they took then).
template <class Unit>
void sort_lead_keys(std::vector<LeadKey>& sorted, const Unit* units, const uint32_t* bounds, const SortRun& run,
                    bool ties, bool stable, bool library_sort, std::vector<int32_t>& order) {
    const LeadOrder<Unit> three_way{units, bounds, &run, ties};
    auto before = [&three_way, left = compares_per_check](const LeadKey& a, const LeadKey& b) mutable {
        pace(left);
        return three_way(a, b) < 0;
    };
    auto after = [&before](const LeadKey& a, const LeadKey& b) { return before(b, a); };
    const bool reverse = run.flags & sort_reverse;
    if (stable) {
        if (reverse) std::stable_sort(sorted.begin(), sorted.end(), after);
        else std::stable_sort(sorted.begin(), sorted.end(), before);
    } else if (library_sort) {
        if (reverse) std::sort(sorted.begin(), sorted.end(), after);
        else std::sort(sorted.begin(), sorted.end(), before);
    } else {
        const void* outer = lead_order_running;
        lead_order_running = &three_way;
        try {
            sorting::quick_sort(reinterpret_cast<uint8_t*>(sorted.data()), static_cast<int32_t>(sorted.size()),
                                sizeof(LeadKey), reverse ? 1 : 0, 0, compare_lead_keys<Unit>);
        } catch (...) {
            lead_order_running = outer;
            throw;
        }
        lead_order_running = outer;
    }
    for (size_t k = 0; k < sorted.size(); ++k) order[k] = static_cast<int32_t>(sorted[k].index);
}

// The work vectors of the sorts, kept from one sort for the next: a sort of many records
// otherwise takes fresh pages from the system for each, and the system clears each page
// before it is written. A vector is taken out (swapped with an empty one) for a sort and
// given back after it, so that a sort inside another (a /compare function's) works with
// vectors of its own; one grown past a bound is not kept.
template <class T>
struct Kept {
    std::vector<T> v;
    std::vector<T> take() {
        std::vector<T> out;
        out.swap(v);
        out.clear();
        return out;
    }
    void give_back(std::vector<T>& used) {
        if (used.capacity() * sizeof(T) <= (size_t(32) << 20)) v.swap(used);
    }
};
Kept<LeadKey> kept_keys;
Kept<uint32_t> kept_starts;
Kept<uint8_t> kept_units;
Kept<int32_t> kept_order;

// Gives the vectors back when the sort ends, however it ends.
struct GiveBack {
    std::vector<LeadKey>& keys;
    std::vector<uint32_t>& starts;
    std::vector<uint8_t>& units;
    ~GiveBack() {
        kept_keys.give_back(keys);
        kept_starts.give_back(starts);
        kept_units.give_back(units);
    }
};

// The value a record is ordered by first: its compared cell (its first with /all), or, where
// that cell is a block, the block's first value (null for an empty block).
const Cell* lead_of(const Cell* compared, bool nested) {
    if (!nested) return compared;
    const int32_t head = series::head(compared);
    if (head < 0 || head >= buffer_length(compared)) return nullptr;
    return cell_at(compared, head);
}

// Whether text leads can be keys: texts of one datatype that orders as string! does.
bool text_lead_q(Type t) {
    return string::family_q(t) &&
           datatype::action_of(t, datatype::slot::compare) == datatype::action_of(Type::string, datatype::slot::compare);
}

// The sort of records whose leads (lead_of) are all texts of one datatype or all integers and chars,
// by keys made once for each record: comparing the values themselves read cells and buffers
// all over the memory at each step (a block's, then its first text's) and folded each
// character's case again. A text's key is its code points, in upper case unless the case
// counts, in one array, its first ones also packed into a number that settles most
// comparisons alone; the keys order as the texts do: the first unit that differs, and a text
// before any longer one it begins. Where two leads are equal the records are compared as
// the sort compares them (their blocks' other values, the record's other cells with /all).
// False, with nothing done, for records of other values. The order is given as indexes.
bool sort_by_leads(const SortRun& run, int32_t records, bool stable, std::vector<int32_t>& order) {
    const int32_t column = run.flags & sort_all ? 0 : run.offset;
    const Cell* cells = cell_at(&run.series, series::head(&run.series)) + column;
    const bool nested = cells[0].is(Type::block);
    const Cell* first = lead_of(&cells[0], nested);
    if (!first) return false;
    const Type type = first->type();
    const bool texts = text_lead_q(type);
    const auto number = [](Type t) { return t == Type::integer || t == Type::char_; };
    if (!texts && !number(type)) return false;
    // Numbers of both kinds may lead records of one value each, which sort_order orders as
    // number_key does; a block's first values of two kinds are equal where they are the same
    // number, which no key says.
    const bool mixed = !texts && !nested;
    for (int32_t k = 1; k < records; ++k) {
        const Cell* c = &cells[size_t(k) * run.size];
        if (nested && !c->is(Type::block)) return false;
        const Cell* lead = lead_of(c, nested);
        if (!lead || (lead->type() != type && !(mixed && number(lead->type())))) return false;
    }
    const bool ties = nested || ((run.flags & sort_all) && run.size > 1);
    std::vector<LeadKey> sorted = kept_keys.take();
    std::vector<uint32_t> starts = kept_starts.take();
    TextKeys keys;
    keys.narrow = kept_units.take();
    GiveBack give_back{sorted, starts, keys.narrow};
    sorted.reserve(size_t(records));
    if (!texts) {
        for (int32_t k = 0; k < records; ++k) {
            const Cell* lead = lead_of(&cells[size_t(k) * run.size], nested);
            sorted.push_back({number_key(lead), static_cast<uint32_t>(k)});
        }
        sort_lead_keys<uint8_t>(sorted, nullptr, nullptr, run, ties, stable, false, order);
        return true;
    }
    const bool fold = run.code != op::sort_case;
    // Nothing below allocates in the arena: the cells and their texts stay where they are,
    // but for a look at a stop asked from outside (at each text), where a front end's work
    // may let the collector move them: the cells are found again after it.
    // The texts' buffers lie all over the memory: the node of each is asked for sixteen
    // texts ahead, its buffer eight ahead.
    constexpr int32_t ahead = 8;
    starts.reserve(size_t(records) + 1);
    keys.narrow.reserve(size_t(records) * 8);
    for (int32_t k = 0; k < records; ++k) {
        stack::check_limit();
        cells = cell_at(&run.series, series::head(&run.series)) + column;
        if (!nested) {
            if (k + 2 * ahead < records)
                __builtin_prefetch(memory::ptr<uint32_t>(series::node(&cells[size_t(k + 2 * ahead) * run.size])));
            if (k + ahead < records) __builtin_prefetch(series::buffer(&cells[size_t(k + ahead) * run.size]));
        }
        starts.push_back(static_cast<uint32_t>(keys.size()));
        const Cell* lead = lead_of(&cells[size_t(k) * run.size], nested);
        // What runs at the look may have changed the values: the sort then goes the long way.
        if (!lead || lead->type() != type || (nested && !cells[size_t(k) * run.size].is(Type::block))) return false;
        memory::SeriesBuffer* b = series::buffer(lead);
        const uint32_t shift = series::unit_shift(b->unit());
        const auto length = static_cast<int32_t>(b->used_bytes() >> shift);
        const int32_t head = series::head(lead);
        if (head >= length) continue;
        const int32_t from = std::max(head, 0);
        keys.add(b->head_ptr() + (size_t(from) << shift), length - from, b->unit(), fold);
    }
    starts.push_back(static_cast<uint32_t>(keys.size()));
    auto pack = [&](const auto& units) {
        using Unit = std::decay_t<decltype(units[0])>;
        constexpr uint32_t packed = sizeof(uint64_t) / sizeof(Unit);
        for (int32_t k = 0; k < records; ++k) {
            const uint32_t start = starts[k], length = starts[k + 1] - start;
            uint64_t prefix = 0;
            for (uint32_t i = 0; i < packed; ++i)
                prefix = (prefix << (8 * sizeof(Unit))) | (i < length ? uint64_t(units[start + i]) : 0);
            sorted.push_back({prefix, static_cast<uint32_t>(k)});
        }
        sort_lead_keys<Unit>(sorted, units.data(), starts.data(), run, ties, stable, run.size == 1 && !nested, order);
    };
    if (keys.widened) pack(keys.wide);
    else pack(keys.narrow);
    return true;
}

// Puts the records of the block in the order the sorted indexes give (the order is used up):
// each cycle of the permutation is followed in place, one record held aside, where a copy of
// every record took fresh memory as large as the block at each sort.
void apply_order(const SortRun& run, std::vector<int32_t>& order) {
    auto records = static_cast<int32_t>(order.size());
    int32_t base = series::head(&run.series);
    if (base + records * run.size > series::buffer_length(&run.series)) return;
    // Nothing below allocates in the arena: the cells met stay where they are.
    Cell* cells = cell_at(&run.series, base);
    const size_t bytes = size_t(run.size) * 16;
    std::vector<Cell> held(size_t(run.size));
    for (int32_t start = 0; start < records; ++start) {
        if (order[size_t(start)] < 0 || order[size_t(start)] == start) continue;
        std::memcpy(held.data(), cells + size_t(start) * run.size, bytes);
        int32_t at = start;
        for (;;) {
            const int32_t from = order[size_t(at)];
            order[size_t(at)] = -1;
            if (from == start) {
                std::memcpy(cells + size_t(at) * run.size, held.data(), bytes);
                break;
            }
            std::memcpy(cells + size_t(at) * run.size, cells + size_t(from) * run.size, bytes);
            at = from;
        }
    }
}

Cell* sort(Cell* series, const slotfn::SortOptions& o) {
    Cell *skip = o.skip, *compare_by = o.compare, *part = o.part;
    if (series::buffer_length(series) == 0) return series;
    int32_t count = series::length(series);
    int32_t head_at = series::head(series);
    if (part) {
        series::PartRange r = series::part_range(head_at, series::part_count(series, part), series::buffer_length(series));
        if (r.passed_first) {
            series::set_head(series, 0);
            return series;
        }
        head_at = r.start;
        count = r.count;
    }
    int32_t size = 1;
    if (skip) {
        size = integer::get(skip);
        if (size < 1 || count < size || count % size != 0) error::raise_refine_arg(words::refine::skip, skip);
    }
    if (o.all && !skip) error::raise(error::id::script_bad_refines);
    int32_t offset = 0;
    Cell function = none::shared;
    if (compare_by) {
        if (compare_by->is(Type::function)) {
            function = *compare_by;
        } else if (compare_by->is(Type::integer)) {
            if (!skip || o.all) error::raise(error::id::script_bad_refines);
            if (integer::get(compare_by) < 1 || integer::get(compare_by) > size) error::raise(error::id::script_out_of_range, compare_by);
            offset = integer::get(compare_by) - 1;
        } else {
            error::raise_refine_arg(words::refine::compare, compare_by);
        }
    }
    series::set_head(series, head_at);
    bool told = series::notify_before(series, words::global::sort, nullptr, head_at, count);
    SortRun run{*series, size, offset, (o.reverse ? sort_reverse : 0) | (o.all ? sort_all : 0),
                o.case_ ? op::sort_case : op::sort, function, nullptr, nullptr};
    if (o.all && function.is(Type::function)) {
        run.work_a = push_new(size);
        run.work_b = push_new(size);
    }
    if (size == 1 && !function.is(Type::function) && sort_plain_numbers(series, head_at, count, o.reverse)) {
        if (Ref table = hash_table(series)) hashtable::rebuild(table, series::buffer_length(series));
        series::notify_after(told, series, words::global::sorted, nullptr, head_at, count);
        return series;
    }
    std::vector<int32_t> order = kept_order.take();
    order.resize(size_t(count / size));
    run.records = count / size;
    for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
    if (!(count > size && !function.is(Type::function) && sort_by_leads(run, count / size, o.stable, order))) {
        SortRun* outer = running;
        running = &run;
        try {
            auto bytes = reinterpret_cast<uint8_t*>(order.data());
            auto n = static_cast<int32_t>(order.size());
            auto order_of = function.is(Type::function) ? compare_by_function : compare_records;
            if (o.stable) sorting::merge_sort(bytes, n, 4, 0, 0, order_of);
            else sorting::quick_sort(bytes, n, 4, 0, 0, order_of);
        } catch (const KeysTaken&) {
            running = outer;
            const upcall::KeyedComparator& k = *run.keyed;
            const sorting::KeyOrder keys{k.first_keys, k.second_keys, k.relation, (run.flags & sort_reverse) != 0, &k, keyed_truth};
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
            if (o.stable) sorting::merge_sort(order.data(), static_cast<int32_t>(order.size()), keys);
            else sorting::quick_sort(order.data(), static_cast<int32_t>(order.size()), keys);
        } catch (...) {
            running = outer;
            throw;
        }
        running = outer;
    }
    apply_order(run, order);
    kept_order.give_back(order);
    if (Ref table = hash_table(series)) hashtable::rebuild(table, series::buffer_length(series));
    if (run.work_a) stack::pop(2);
    series::notify_after(told, series, words::global::sorted, nullptr, head_at, count);
    return series;
}

}  // namespace

// =============================================================================================
// eval-path, set operations

Cell* eval_path(Cell* value, Cell* element, Cell* set_value, bool case_, Cell*, Cell*, int32_t, bool, bool) {
    if (element->is(Type::integer)) {
        if (set_value) return series::poke(value, integer::get(element), set_value, element);
        Cell* result = stack::push(value);  // the value may be a word's own cell: answer in a copy
        return series::pick(result, integer::get(element), element);
    }
    if (!set_value) {
        Cell* result = stack::push(value);
        if (element->is(Type::word) && !value->is(Type::hash)) {
            *result = *find_word(result, element, case_);
            return result;
        }
        slotfn::SelectOptions key;
        key.only = true;
        key.case_ = case_;
        return select(result, element, key);
    }
    Cell at = *value;
    slotfn::FindOptions key;
    key.only = true;
    key.case_ = case_;
    if (find(&at, element, key)->is(Type::none))
        error::raise(error::id::script_bad_path_set, element, &none::shared);
    Cell two;
    integer::make_at(&two, 2);
    series::poke(&at, 2, set_value, &two);
    return set_value;
}

namespace {

// Whether a cell of a set operation's index answers a key, compared as the hash! index of a
// set would: integers, characters and words of one datatype are told here, for one hash
// holds only their own value; anything else by its datatype's comparison, which must also
// find the two equal where the operation's comparison does not already tell it.
inline bool same_member(Cell* stored, Cell* key, Comparison op) {
    const Type t = stored->type();
    if (t == key->type()) {
        if (t == Type::integer || t == Type::char_) return refs::integer_value(stored) == refs::integer_value(key);
        if (t == Type::word || t == Type::set_word || t == Type::lit_word || t == Type::get_word) {
            if (op == op::strict_equal) return word::symbol_of(stored) == word::symbol_of(key);
            return symbol::resolve(word::symbol_of(stored)) == symbol::resolve(word::symbol_of(key));
        }
        // Texts of one datatype equal under find or /case are equal as the index compares too.
        if (string::family_q(t)) return actions::compare(stored, key, op);
    }
    return actions::compare(stored, key, op) && (op == op::equal || actions::compare(stored, key, op::equal));
}

// An integer or a character equals only its own datatype's value as sets compare (with or
// without /case), so its hash is made here, in line, and need not agree with another type's.
inline uint32_t member_hash(const Cell* c) {
    if (c->is(Type::integer) || c->is(Type::char_)) {
        uint32_t h = static_cast<uint32_t>(refs::integer_value(c));
        h ^= h >> 16;
        h *= 0x85EBCA6B;
        h ^= h >> 13;
        h *= 0xC2B2AE35;
        return h ^ (h >> 16);
    }
    return hashtable::hash_value(c, false);
}

// The membership index of one series during a set operation: the cells whose distance from
// the head is a multiple of the step (the first of each record), one of each group of equal
// ones, by open addressing over plain memory the collector never sees. It keeps positions,
// not pointers, as appending to the result may move its cells; a collection may change the
// hashes of values known by their node, so after one the index is made again. Keys of the
// block family are not indexed: they are compared by content, and searched for along the series.
class SetIndex {
public:
    SetIndex(Cell* series, int32_t step, Comparison op, int32_t expected)
        : series_(series), head_(series::head(series)), step_(step), op_(op) {
        uint32_t n = 8;
        while (n < uint32_t(expected) * 2 && n < (1u << 30)) n <<= 1;
        make_slots(n);
        stamp_ = collector::stats.collections;
    }

    // Indexes the cells at positions (absolute) from up to to.
    // In 64 bits: a record's step may be as long as the largest integer.
    [[gnu::noinline]] void add_range(int32_t from, int32_t to) {
        int64_t p = from;
        if (step_ > 1) {
            const int64_t rest = (p - head_) % step_;
            if (rest) p += step_ - rest;
        }
        for (; p < to; p += step_) add(static_cast<int32_t>(p));
    }

    bool contains(Cell* key) {
        if (block::family_q(key->type())) return scan(key);
        if (collector::stats.collections != stamp_) reindex();
        return probe(key, member_hash(key)) >= 0;
    }

private:
    struct Slot {
        uint32_t hash;
        int32_t at;  // absolute position in the series, or -1
    };

    // Every slot empty: all bits set.
    void make_slots(uint32_t n) {
        slots_.reset(new Slot[n]);
        std::memset(slots_.get(), 0xFF, size_t(n) * sizeof(Slot));
        mask_ = n - 1;
        count_ = 0;
    }

    // The slot holding a cell equal to the key, or ~ the empty slot where it would go.
    int32_t probe(Cell* key, uint32_t hash) {
        for (uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot s = slots_[i];
            if (s.at < 0) return ~int32_t(i);
            if (s.hash == hash && same_member(cell_at(series_, s.at), key, op_)) return int32_t(i);
        }
    }

    void place(Slot s) {
        uint32_t i = s.hash & mask_;
        while (slots_[i].at >= 0) i = (i + 1) & mask_;
        slots_[i] = s;
        ++count_;
    }

    void add(int32_t p) {
        Cell* c = cell_at(series_, p);
        if (block::family_q(c->type())) return;
        if (collector::stats.collections != stamp_) reindex();
        const uint32_t hash = member_hash(c);
        const int32_t i = probe(c, hash);
        if (i >= 0) return;
        slots_[~i] = Slot{hash, p};
        if (++count_ * 2 > mask_ + 1) grow();
    }

    [[gnu::cold, gnu::noinline]] void grow() {
        std::unique_ptr<Slot[]> old = std::move(slots_);
        const uint32_t n = mask_ + 1;
        make_slots(n * 2);
        for (uint32_t k = 0; k < n; ++k)
            if (old[k].at >= 0) place(old[k]);
    }

    // After a collection: every hash made again from its cell.
    [[gnu::cold, gnu::noinline]] void reindex() {
        stamp_ = collector::stats.collections;
        std::unique_ptr<Slot[]> old = std::move(slots_);
        const uint32_t n = mask_ + 1;
        make_slots(n);
        for (uint32_t k = 0; k < n; ++k)
            if (old[k].at >= 0) place(Slot{member_hash(cell_at(series_, old[k].at)), old[k].at});
    }

    [[gnu::noinline]] bool scan(Cell* key) {
        Cell at = *series_;
        at.set_type(Type::block);
        series::set_head(&at, head_);
        Cell s;
        integer::make_at(&s, step_);
        slotfn::FindOptions o;
        o.only = true;
        o.case_ = op_ == op::strict_equal;
        o.skip = &s;
        Cell k = *key;
        return !find(&at, &k, o)->is(Type::none);
    }

    Cell* series_;  // a cell on the argument stack
    int32_t head_, step_;
    Comparison op_;
    uint32_t stamp_;
    uint32_t mask_ = 0, count_ = 0;
    std::unique_ptr<Slot[]> slots_;
};

enum class Keep { always, member, non_member };

// Appends to the result each record of the source kept by the rule, unless its key is there.
[[gnu::noinline]] void add_records(Cell* result, SetIndex& kept, Cell* source, SetIndex* other, Keep keep, int32_t step) {
    const int32_t n = series::length(source);
    for (int64_t k = 0; k < n; k += step) {
        stack::check_limit();  // a stop asked from outside is heard in a long set
        const int32_t at = series::head(source) + static_cast<int32_t>(k);
        Cell key = cell_copy(source, at);
        if (keep != Keep::always && other->contains(&key) != (keep == Keep::member)) continue;
        if (kept.contains(&key)) continue;
        // The record's cells copied at once, once the result has room (taking it may move both).
        const int32_t from = series::buffer_length(result);
        const auto count = static_cast<int32_t>(std::min<int64_t>(k + step, n) - k);
        reserve(result, static_cast<uint32_t>(from + count), false);
        if (count == 1) *tail(result) = *cell_at(source, series::head(source) + static_cast<int32_t>(k));
        else std::memcpy(tail(result), cell_at(source, series::head(source) + static_cast<int32_t>(k)), size_t(count) * sizeof(Cell));
        series::buffer(result)->tail += static_cast<uint32_t>(count) * sizeof(Cell);
        kept.add_range(from, from + count);
    }
}

}  // namespace

void set_op(bool case_, Cell* skip, int32_t code) {
    Cell* a = stack::arguments_base;
    Cell* b = code == 8 ? nullptr : a + 1;
    int32_t step = 1;
    if (skip) {
        step = integer::get(skip);
        if (step < 1) error::raise_refine_arg(words::refine::skip, skip);
    }
    if (code < 8 || code > 12) error::raise(error::id::internal_not_done);
    const Comparison compare_code = case_ ? op::strict_equal : op::find;
    const bool hashed = a->is(Type::hash) || (b && b->is(Type::hash));
    const int32_t length_a = series::length(a), length_b = b ? series::length(b) : 0;
    // The result is a block while it is made, indexed here; a hash! result is indexed at the end.
    const int32_t room = std::max(length_a + (code == 9 || code == 12 ? length_b : 0), 1);
    Cell* made = push_new(room);
    SetIndex result(made, step, compare_code, room / step + 1);
    switch (code) {
        case 8: add_records(made, result, a, nullptr, Keep::always, step); break;
        case 9:
            add_records(made, result, a, nullptr, Keep::always, step);
            add_records(made, result, b, nullptr, Keep::always, step);
            break;
        case 10: case 11: {
            SetIndex other(b, step, compare_code, length_b / step + 1);
            other.add_range(series::head(b), series::buffer_length(b));
            add_records(made, result, a, &other, code == 10 ? Keep::member : Keep::non_member, step);
            break;
        }
        case 12: {
            SetIndex ib(b, step, compare_code, length_b / step + 1);
            ib.add_range(series::head(b), series::buffer_length(b));
            SetIndex ia(a, step, compare_code, length_a / step + 1);
            ia.add_range(series::head(a), series::buffer_length(a));
            add_records(made, result, a, &ib, Keep::non_member, step);
            add_records(made, result, b, &ia, Keep::non_member, step);
            break;
        }
    }
    if (hashed) {
        made->set_type(Type::hash);
        set_hash_table(made, 0);
        set_hash_table(made, hashtable::make(std::max(series::length(made), 1), made, hashtable::kind_hash, 0));
    }
    *a = *made;
}

// =============================================================================================

void init() {
    using datatype::fn;
    datatype::register_type(Type::block, {
        .others = datatype::inherit,
        .make = make,
        .to = to,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .append = append_,
        .change = change,
        .copy = copy,
        .find = find,
        .insert = insert,
        .put = put,
        .select = select,
        .sort = sort,
        .swap = swap,
        .take = take,
        .trim = trim,
    });
}

}  // namespace zuv::block
