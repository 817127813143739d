// map!: the dictionary. Pairs live in insertion order in a block indexed by a kind-1 hash
// table; removing a pair only zeroes its value's header, so the key keeps its place and a
// later store revives it there. Molding, comparing and storing may allocate: pairs are read
// by index and copied out, and a map whose table only C++ locals hold is pushed first.
#include "datatypes/map.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/mold.h"
#include "datatypes/scalar.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/words-builtin.h"
#include "memory/cycle-stack.h"
#include "memory/datatype.h"
#include "memory/hashtable.h"
#include "memory/stack.h"

namespace zuv::map {

namespace {

namespace op = actions::op;

inline Cell* cell_at(const Cell* m, int32_t index) { return series::buffer(m)->cells() + index; }
// Cells of the block from its first one, removed pairs included.
inline int32_t cell_count(const Cell* m) { return block::buffer_length(m); }
inline bool removed_q(const Cell* value) { return value->header == 0; }


[[noreturn]] void raise_bad_to(const Cell* spec) {
    Cell t = scalar::type_cell(Type::map);
    error::raise(error::id::script_bad_to_arg, &t, spec);
}

[[noreturn]] void raise_bad_key(const Cell* key, const Cell* accessed) {
    Cell t = scalar::type_cell(key->type());
    error::raise(error::id::script_invalid_path, accessed ? accessed : &none::shared, &t);
}

Comparison lookup_code(bool case_, bool same) { return same ? op::same : case_ ? op::strict_equal : op::equal; }

// A map of at most so many pairs is searched for an integer or char key along its block, reached
// from the map cell, and its table is not read at all: in a program of many small maps (a tree
// of them) the table's record and buckets lie in lines of their own, mostly cold, each reached
// only through the one before it, where the block's pairs follow its buffer's header. Every pair
// of the block, a removed one's too, is a key of the table and keys are unique, so the first key
// cell of the key's datatype and number is the one the table would give.
constexpr int32_t scanned_pairs = 8;

// The key's cell by its number in the block of a map by_scan takes, or null.
template <Type T>
[[gnu::always_inline]] inline Cell* scan_number(memory::SeriesBuffer* b, uint32_t v) {
    Cell* cell = b->cells();
    for (Cell* end = b->cells_end() - 1; cell < end; cell += 2)
        if (cell->is(T) && static_cast<uint32_t>(refs::integer_value(cell)) == v) return cell;
    return nullptr;
}
inline bool by_scan(const memory::SeriesBuffer* b) { return b->used_bytes() <= 2 * scanned_pairs * sizeof(Cell); }
inline bool by_number(const Cell* key, Comparison code) {
    return (key->is(Type::integer) || key->is(Type::char_)) && (code == op::equal || code == op::strict_equal || code == op::same);
}

// A word key (stored as a set-word) in a small map's block by its symbol, as the table matches
// it: the same symbol for a case-sensitive lookup, the same once spellings are resolved
// otherwise. Only equal and strict-equal are so simple; same asks the compare action.
inline bool by_word(const Cell* key, Comparison code) {
    const Type t = key->type();
    return (t == Type::word || t == Type::set_word || t == Type::lit_word || t == Type::get_word) &&
           (code == op::equal || code == op::strict_equal);
}
// The symbols that take part in a case variant, one bit each: the variants themselves (the
// symbol table's own bits) and the first spellings they resolve to, for the ids below
// `known`. Most words are neither: a key of such a word matches only a stored key of its very
// symbol, so a small map's scan compares the symbols alone, without resolving each stored key
// on the way. The bits are brought up to date when the table has made symbols since: its ids
// only grow while a program runs, and a table made anew (as only some C++ tests make one, its
// node another or fewer ids known when next seen here) starts them again.
struct Spellings {
    std::vector<uint64_t> touched;
    uint32_t known = 0;
    Ref table = 0;
};
Spellings spellings;

[[gnu::noinline, gnu::cold]] void note_spellings() {
    Spellings& s = spellings;
    const Ref table = refs::series_node(&symbol::table);
    if (s.table != table || symbol::aliases_known < s.known) {
        s.touched.clear();
        s.known = 0;
        s.table = table;
    }
    const uint32_t end = symbol::aliases_known;
    s.touched.resize(end / 64 + 1, 0);
    auto touch = [&s](uint32_t id) { s.touched[id / 64] |= uint64_t(1) << (id % 64); };
    for (uint32_t id = std::max(s.known, uint32_t(1)); id < end; ++id) {
        if (!((symbol::alias_bits[id / 64] >> (id % 64)) & 1)) continue;
        touch(id);
        touch(static_cast<uint32_t>(symbol::resolve(static_cast<int32_t>(id))));
    }
    s.known = end;
}

// Whether a symbol is no case variant and has none among the symbols made so far.
inline bool lone_spelling_q(int32_t symbol) {
    const Spellings& s = spellings;
    if (s.known != symbol::aliases_known) [[unlikely]] note_spellings();
    const auto id = static_cast<uint32_t>(symbol);
    return id < s.known && !((s.touched[id / 64] >> (id % 64)) & 1);
}

// The first key in [cell, end) that a word of the symbol finds whatever the letter case.
[[gnu::noinline]] Cell* scan_resolved(Cell* cell, const Cell* end, int32_t symbol) {
    const int32_t resolved = symbol::resolve(symbol);
    for (; cell < end; cell += 2)
        if (cell->is(Type::set_word) && symbol::resolve(refs::word_symbol(cell)) == resolved) return cell;
    return nullptr;
}

inline Cell* scan_word(memory::SeriesBuffer* b, const Cell* key, Comparison code) {
    Cell* cell = b->cells();
    const Cell* end = b->cells_end() - 1;
    const int32_t symbol = refs::word_symbol(key);
    if (code != op::strict_equal && !lone_spelling_q(symbol)) [[unlikely]]
        return scan_resolved(cell, end, symbol);
    for (; cell < end; cell += 2)
        if (cell->is(Type::set_word) && refs::word_symbol(cell) == symbol) return cell;
    return nullptr;
}

// The cell of a key by_number takes in the block, or null.
inline Cell* lookup_number(const Cell* m, const Cell* key) {
    memory::SeriesBuffer* b = series::buffer(m);
    if (!by_scan(b)) return hashtable::find_map_number(table_of(m), b->cells(), key);
    const auto v = static_cast<uint32_t>(refs::integer_value(key));
    return key->is(Type::integer) ? scan_number<Type::integer>(b, v) : scan_number<Type::char_>(b, v);
}

// The key's cell in the block, or null.
Cell* lookup(const Cell* m, const Cell* key, Comparison code) {
    if (by_number(key, code)) {
        return lookup_number(m, key);
    } else if (by_word(key, code)) {
        memory::SeriesBuffer* b = series::buffer(m);
        if (by_scan(b)) return scan_word(b, key, code);
    }
    return hashtable::find_map_key(table_of(m), key, code);
}

// The key cell's index in the block, or -1 (a removed pair's key is found too).
int32_t find_key(const Cell* m, const Cell* key, Comparison code) {
    Cell* found = lookup(m, key, code);
    return found ? static_cast<int32_t>(found - cell_at(m, 0)) : -1;
}

// The pair select found last for a text key, by its map's table. The commonest use of a map, a
// count kept by `either n: select m k [put m k n + 1] [put m k 1]`, looks one key up twice in a
// row: the put takes the pair select found when the key stored there is a text of the same
// bytes, one comparison where hashing the key and walking its probe sequence again cost some two
// hundred instructions (a number key's walk is short, and a word's map mostly small and read
// along its block: neither is noted). Keys equal under the lookup's rule share their hash and so
// their probe sequence, whose walk gives the first of them met: that pair is the walk's own
// answer while the table is as select left it. A key added, a growth of the block (which moves
// it) and a clear forget the pair; a collection, which moves buffers and may hand the table's
// node to another map, shows in memory::moves. select notes only what it has at hand, a miss
// too (null).
struct Found {
    const Cell* key = nullptr;  // the stored key's cell, in the block select read
    Ref table = 0;
    uint32_t moves = 0;
    Comparison code = op::equal;
};
Found last_found;

inline void forget_found() { last_found.key = nullptr; }

// The stored key of the pair select found last in this map, while the table is as it was;
// null otherwise.
inline const Cell* found_before(Ref table, const memory::SeriesBuffer* b) {
    const Found& f = last_found;
    if (!f.key || f.table != table || f.moves != memory::moves || f.key < b->cells() || f.key >= b->cells_end())
        return nullptr;
    return f.key;
}

// A text's bytes from its position, as many as are left, and the width of its characters.
struct TextBytes {
    const uint8_t* p = nullptr;
    uint32_t size = 0;
    uint32_t unit = 1;
};
inline TextBytes text_bytes(const Cell* s) {
    TextBytes t;
    if (const Ref node = series::node(s)) {
        const memory::SeriesBuffer* b = memory::buffer_of(node);
        t.unit = b->unit();
        t.p = b->head_ptr() + size_t(series::head(s)) * t.unit;
        if (t.p < b->tail_ptr()) t.size = static_cast<uint32_t>(b->tail_ptr() - t.p);
    }
    return t;
}

// Whether a stored key is this text key itself: the same characters in the same width, the
// same text under any letter case rule.
inline bool same_stored_text(const Cell* stored, const Cell* key) {
    if (!stored->is(Type::string)) return false;
    const TextBytes x = text_bytes(stored), y = text_bytes(key);
    return x.unit == y.unit && x.size == y.size && std::memcmp(x.p, y.p, x.size) == 0;
}

// A map's block, when it first grows, takes room for so many pairs at least: a record built
// pair by pair from an empty map (the commonest map) then grows once or twice where doubling
// from its one pair grew it at its second, third and fifth.
constexpr int64_t first_room = 4 * 2 * sizeof(Cell);

// The block doubles when a pair does not fit.
[[gnu::noinline]] memory::SeriesBuffer* grow_pairs(memory::SeriesBuffer* b) {
    forget_found();
    int64_t want = std::max<int64_t>({int64_t(b->capacity) * 2, first_room, int64_t(b->tail_ptr() - b->data()) + int64_t(2 * sizeof(Cell))});
    if (want > 0x7FFFFFF0) error::raise(error::id::internal_no_memory);
    return memory::expand_series(b, want);
}

// Room for one more pair at the block's tail; gives the block's buffer.
inline memory::SeriesBuffer* pair_room(Cell* m) {
    memory::SeriesBuffer* b = series::buffer(m);
    if (b->tail_ptr() + 2 * sizeof(Cell) > b->data_end()) [[unlikely]] b = grow_pairs(b);
    return b;
}

// A pair at the block's tail, its two cells made in one growth so that no half pair is left
// behind; gives the key's index. The cells are copies: growing moves the block.
int32_t append_pair(Cell* m, const Cell& key, const Cell& value) {
    memory::SeriesBuffer* b = pair_room(m);
    Cell* pair = b->cells_end();
    pair[0] = key;
    pair[1] = value;
    b->tail += 2 * sizeof(Cell);
    return static_cast<int32_t>(pair - b->cells());
}

// Calls f(key, value) for each live pair in block order until it answers false. The cells
// are copies: f may allocate.
template <class F>
void each_live(const Cell* m, F f) {
    for (int32_t k = 0; k + 1 < cell_count(m); k += 2) {
        Cell key = *cell_at(m, k), value = *cell_at(m, k + 1);
        if (removed_q(&value)) continue;
        if (!f(key, value)) return;
    }
}

// A key handed out of the map: a text or binary key as a copy of its own. The map's key is a
// private copy made when it was stored: handed out as it is, a change made to it (an append to
// what words-of or foreach gave) would change the map's key under its hash, which no lookup
// would find again. The copy is the caller's to hold before anything else is allocated.
Cell key_copy(Cell key) {
    const Type t = key.type();
    if (!string::family_q(t) && t != Type::binary) return key;
    Cell copy;
    series::make_at(&copy, t, series::copy_part(series::node(&key), series::head(&key), std::max(series::length(&key), 0)));
    copy.header |= key.header & header::new_line;
    return copy;
}

// A key in the form readers see: a set-word! key as a word!, off its line.
Cell key_seen(Cell key) {
    if (key.is(Type::set_word)) key.set_type(Type::word);
    key.header &= ~header::new_line;
    return key;
}

// A key as readers see it, a text one as a copy.
Cell key_out(Cell key) { return key_copy(key_seen(key)); }

// Appends a key handed out (key_out's, or the stored form's copy with raw) to a block, the copy
// held while the block grows.
void append_key_out(Cell* block, Cell key, bool raw = false) {
    Cell* held = stack::push(&none::shared);
    *held = raw ? key_copy(key) : key_out(key);
    block::append(block, held);
    stack::pop(1);
}

// Raises the bad-key error of the first key of the cells [from, from + n) that a map cannot take.
void check_keys(const Cell* block, int32_t from, int32_t n) {
    for (int32_t k = 0; k < n; k += 2) {
        const Cell* key = block::head(block) + from + k;
        if (!valid_key_q(key->type())) raise_bad_key(key, key);
    }
}

// Makes a map over a block whose keys were checked (the block's head must be 0). The table
// indexes keys, one per pair: sized by cells it would hold twice the buckets it needs.
void build(Cell* c, const Cell* block, int32_t size) {
    Cell b = *block;
    Ref table = hashtable::make(std::max(size, series::buffer_length(&b)) / 2, &b, hashtable::kind_map, 0);
    series::make_at(c, Type::map, series::node(&b), 0, table);
}

void prepare_hook(Cell* key) { prepare_key(key, key); }


}  // namespace

bool make_from_loaded(Cell* block) {
    int32_t n = series::length(block);
    if (n % 2) return false;
    for (int32_t k = 0; k < n; k += 2)
        if (!valid_key_q((block::head(block) + k)->type())) return false;
    uint32_t line = block->header & header::new_line;
    make_at(block, block, n);
    block->header |= line;
    return true;
}

// =============================================================================================
// Keys

bool valid_key_q(Type t) {
    switch (t) {
        ZUV_CASES_SCALAR: ZUV_CASES_ALL_WORD: ZUV_CASES_ANY_STRING: case Type::binary:
            return true;
        default:
            return false;
    }
}

void prepare_key(Cell* key, const Cell* accessed) {
    Type t = key->type();
    key->header &= ~header::new_line;
    if (t == Type::integer) return;  // the common key, ready as it stands
    if (!valid_key_q(t)) raise_bad_key(key, accessed);
    if (string::family_q(t) || t == Type::binary) {
        // A private copy: later changes to the caller's series must not reach the map.
        Cell source = *key;
        int32_t n = std::max(series::length(&source), 0);
        Ref node = series::copy_part(series::node(&source), series::head(&source), n);
        series::make_at(key, t, node);
    } else if (t == Type::word || t == Type::lit_word || t == Type::get_word) {
        key->set_type(Type::set_word);
    }
}

// =============================================================================================
// Making and storing

void make_at(Cell* c, Cell* block, int32_t size) {
    if (!block) {
        Cell* made = block::push_new(size);
        build(c, made, size);
        stack::pop(1);
        return;
    }
    if (series::length(block) % 2) error::raise(error::id::script_invalid_arg, block);
    if (series::head(block) != 0) {
        Cell* flat = block::clone(block, false, false);
        check_keys(flat, 0, series::length(flat));
        build(c, flat, size);
        stack::pop(1);
        return;
    }
    check_keys(block, 0, series::length(block));
    build(c, block, size);
}

Cell* push(const Cell* m) { return stack::push(m); }

int32_t size(const Cell* m) { return hashtable::record_of(table_of(m))->size; }

namespace {

// Stores into an existing pair, reviving it when it was removed.
inline void set_value(Cell* m, int32_t at, const Cell& v) {
    Cell* pair = cell_at(m, at);
    if (removed_q(pair + 1)) ++hashtable::record_of(table_of(m))->size;
    pair[1] = v;
}

// The common keys, integers and chars, need no preparation and compare by their number under
// any case rule, so the store is one step. The room comes first: a growth of the table keeps
// it, and nothing allocates between the claim of the bucket and the pair's writing.
void put_number(Cell* m, const Cell* key, const Cell* value) {
    // The two cells travel as one block of bytes: copied field by field they cost twice.
    struct Pair { Cell key, value; } p;
    std::memcpy(&p.key, key, sizeof(Cell));
    std::memcpy(&p.value, value, sizeof(Cell));
    memory::SeriesBuffer* b = pair_room(m);
    // A small map's existing key is found along its block, its table left unread.
    if (by_scan(b)) {
        const auto v = static_cast<uint32_t>(refs::integer_value(key));
        if (Cell* found = key->is(Type::integer) ? scan_number<Type::integer>(b, v) : scan_number<Type::char_>(b, v))
            return set_value(m, static_cast<int32_t>(found - b->cells()), p.value);
    }
    auto position = static_cast<int32_t>(b->used_bytes() / sizeof(Cell));
    int32_t at = hashtable::store_map_number(table_of(m), &p.key, position);
    if (at >= 0) return set_value(m, at, p.value);
    forget_found();
    b = series::buffer(m);
    Cell* pair = b->cells_end();
    std::memcpy(pair, &p, sizeof p);
    pair->header &= ~header::new_line;
    b->tail += 2 * sizeof(Cell);
}

[[gnu::noinline]] void put_other(Cell* m, const Cell* key, const Cell* value, bool case_, const Cell* accessed) {
    Cell k = *key, v = *value;
    if (!valid_key_q(k.type())) raise_bad_key(&k, accessed);
    const Comparison code = case_ ? op::strict_equal : op::equal;
    if (k.is(Type::string) && last_found.code == code) {
        memory::SeriesBuffer* b = series::buffer(m);
        if (const Cell* stored = found_before(table_of(m), b))
            if (same_stored_text(stored, &k)) return set_value(m, static_cast<int32_t>(stored - b->cells()), v);
    }
    // A small map's existing word key is found along its block, its table left unread.
    if (by_word(&k, code)) {
        memory::SeriesBuffer* b = series::buffer(m);
        if (by_scan(b))
            if (Cell* found = scan_word(b, &k, code)) return set_value(m, static_cast<int32_t>(found - b->cells()), v);
    }
    hashtable::MapSlot slot{};
    int32_t at = hashtable::probe_map_key(table_of(m), &k, code, &slot);
    if (at >= 0) return set_value(m, at, v);
    // Allocation leaves the slot valid; nothing here changes the table before the claim.
    prepare_key(&k, accessed);
    forget_found();
    at = append_pair(m, k, v);
    hashtable::claim_map_bucket(table_of(m), slot, at);
}

}  // namespace

// No owner is told of a store: ownership gives owners to series and objects, never to a map.
Cell* put(Cell* m, Cell* key, Cell* value, bool case_, const Cell* accessed) {
    if (key->is(Type::integer) || key->is(Type::char_)) put_number(m, key, value);
    else put_other(m, key, value, case_, accessed);
    return value;
}

namespace {

// The value of a pair found, or none.
inline Cell* found_value(Cell* m, const Cell* found) {
    if (!found || removed_q(found + 1)) {
        *m = none::shared;
        return m;
    }
    *m = found[1];
    // A value that is a series itself (a map in a tree of maps, a record's block or text) is
    // mostly read next: its buffer, reached through its node, is prefetched here, while the
    // caller stores the value; otherwise that read would wait for two cold lines in turn.
    if (type_bit(m->type()) & refs::series_layout)
        if (const Ref node = refs::series_node(m)) __builtin_prefetch(memory::buffer_of(node));
    return m;
}

// select by a word in a map of few pairs, a record's field read by a path: the scan along its
// block in line, apart from select's other keys, which would pay for its registers.
[[gnu::noinline]] Cell* select_scanned_word(Cell* m, memory::SeriesBuffer* b, const Cell* key, Comparison code) {
    return found_value(m, scan_word(b, key, code));
}

}  // namespace

Cell* select(Cell* m, const Cell* key, bool case_, bool same) {
    const Comparison code = lookup_code(case_, same);
    if (key->is(Type::string)) {
        // A text key is looked up in the table, as lookup looks it up, and noted: all but the
        // pair first, so that nothing is held across the lookup (a collection in it would leave
        // the noted moves behind, which only forgets the pair).
        const Ref table = table_of(m);
        last_found.table = table;
        last_found.moves = memory::moves;
        last_found.code = code;
        const Cell* found = hashtable::find_map_key(table, key, code);
        last_found.key = found;
        return found_value(m, found);
    }
    if (by_word(key, code)) {
        memory::SeriesBuffer* b = series::buffer(m);
        if (by_scan(b)) return select_scanned_word(m, b, key, code);
    }
    return found_value(m, lookup(m, key, code));
}

void append_keys(const Cell* m, Cell* block) {
    each_live(m, [block](Cell key, Cell) {
        key = key_seen(key);
        block::append(block, &key);
        return true;
    });
}

Cell* extend(Cell* m, Cell* block, bool case_) {
    Cell b = *block;
    int32_t n = series::length(&b);
    if (n % 2) error::raise(error::id::script_invalid_arg, block);
    check_keys(&b, 0, n);
    memory::SeriesBuffer* buf = series::buffer(m);
    int64_t want = (buf->tail_ptr() - buf->data()) + int64_t(n) * 16;
    if (want > 0x7FFFFFF0) error::raise(error::id::internal_no_memory);
    if (want > buf->capacity) {
        forget_found();
        memory::expand_series(buf, want);
    }
    for (int32_t k = 0; k < n; k += 2) {
        Cell key = *(block::head(&b) + k), value = *(block::head(&b) + k + 1);
        put(m, &key, &value, case_, &key);
    }
    return m;
}

bool foreach_next(Cell* words, Cell* cursor) {
    const int32_t n = series::length(words);
    for (int32_t i = 0; i < n; ++i) {
        const Cell* word = block::head(words) + i;
        if (!scalar::settable_word_q(word->type())) error::raise(error::id::script_invalid_arg, word);
    }
    int32_t at = std::max(series::head(cursor), 0);
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        Cell word = *(block::head(words) + i);
        // The block is read again for each word: a change handler run by the last set may
        // have changed the map, and buffers move.
        const memory::SeriesBuffer* b = series::buffer(cursor);
        const Cell* cells = b->cells();
        const auto count = static_cast<int32_t>(b->used_bytes() / sizeof(Cell));
        const bool key_due = (at & 1) == 0;
        if (key_due)
            while (at + 1 < count && removed_q(cells + at + 1)) at += 2;
        if (at + (key_due ? 1 : 0) >= count) {
            context::set(&word, &none::shared);
            continue;
        }
        Cell v = cells[at++];
        any = true;
        if (key_due) {
            v = key_seen(v);
            if (string::family_q(v.type()) || v.is(Type::binary)) {
                // A text key's copy, held while set may run a change handler that allocates.
                Cell* held = stack::push(&none::shared);
                *held = key_copy(v);
                context::set(&word, held);
                stack::pop(1);
                continue;
            }
        }
        context::set(&word, &v);
    }
    series::set_head(cursor, at);
    return any;
}

namespace {

// =============================================================================================
// make, to, reflect

Cell* copy(Cell* m, Cell* result, Cell* part, bool deep, Cell* types);

Cell* make_from(Cell* proto, Cell* spec, bool to) {
    switch (spec->type()) {
        ZUV_CASES_ANY_LIST: {
            int32_t n = series::length(spec);
            if (n % 2) error::raise(error::id::script_invalid_arg, spec);
            // An empty spec, the commonest (a map filled by puts): a new block, no copy to clean.
            if (n == 0) {
                make_at(proto, nullptr, 2);
                return proto;
            }
            Cell* made = block::clone(spec, false, false);
            made->set_type(Type::block);
            block::set_hash_table(made, 0);
            for (int32_t k = 0; k < n; ++k) (block::head(made) + k)->header &= ~header::new_line;
            check_keys(made, 0, n);
            build(proto, made, n);
            return proto;
        }
        case Type::integer: case Type::float_: {
            if (to) raise_bad_to(spec);
            int32_t n = integer::from_number(spec);
            if (n < 0) error::raise(error::id::script_out_of_range, spec);
            make_at(proto, nullptr, n == 0 ? 2 : n);
            return proto;
        }
        case Type::map:
            return copy(spec, proto, nullptr, false, nullptr);
        default:
            raise_bad_to(spec);
    }
}

Cell* make(Cell* proto, Cell* spec, int32_t) { return make_from(proto, spec, false); }
Cell* to(Cell* proto, Cell* spec, int32_t) { return make_from(proto, spec, true); }

Cell* reflect(Cell* m, int32_t field) {
    int32_t f = symbol::resolve(field);
    bool keys = f == symbol::resolve(words::sym::words);
    bool values = f == symbol::resolve(words::sym::values);
    bool body = f == symbol::resolve(words::sym::body);
    if (!keys && !values && !body) error::raise(error::id::internal_not_done);
    Cell* out = block::push_new(size(m) * (body ? 2 : 1));
    each_live(m, [&](Cell key, Cell value) {
        if (body) {
            key.header |= header::new_line;
            append_key_out(out, key, true);
        } else if (keys) {
            append_key_out(out, key);
        }
        if (!keys) block::append(out, &value);
        return true;
    });
    *m = *out;
    return m;
}

// =============================================================================================
// form, mold

int32_t mold(Cell* m, Cell* buffer, bool only, bool all, bool flat, Cell* part, int32_t budget, int32_t indent) {
    if (mold::cycle(m, buffer, &budget, true)) return budget;
    Cell map = *m;
    if (!only) {
        string::append_ascii(buffer, flat ? "#[" : "#[\n");
        budget -= flat ? 2 : 3;
    }
    int32_t level = indent + 1;
    {
        cycle_stack::Scope scope;
        cycle_stack::push(series::node(&map));
        bool first = true;
        each_live(&map, [&](Cell key, Cell value) {
            if (part && budget < 1) return false;
            if (!flat) {
                budget = mold::indent(buffer, level, budget);
            } else if (!first) {
                string::append_char(buffer, ' ');
                --budget;
            }
            first = false;
            budget = actions::mold_dispatch(&key, buffer, false, all, flat, part, budget, level);
            string::append_char(buffer, ' ');
            budget = actions::mold_dispatch(&value, buffer, false, all, flat, part, budget - 1, level);
            if (!flat) {
                string::append_char(buffer, '\n');
                --budget;
            }
            return true;
        });
    }
    if (!only) {
        if (!flat) budget = mold::indent(buffer, indent, budget);
        string::append_char(buffer, ']');
        --budget;
    }
    return budget;
}

int32_t form(Cell* m, Cell* buffer, Cell* part, int32_t budget) {
    if (mold::cycle(m, buffer, &budget, false)) return budget;
    Cell map = *m;
    cycle_stack::Scope scope;
    cycle_stack::push(series::node(&map));
    bool first = true;
    each_live(&map, [&](Cell key, Cell value) {
        if (part && budget < 1) return false;
        if (!first) {
            string::append_char(buffer, '\n');
            --budget;
        }
        first = false;
        budget = actions::mold_dispatch(&key, buffer, false, false, false, part, budget, 0);
        string::append_char(buffer, ' ');
        budget = actions::mold_dispatch(&value, buffer, false, false, false, part, budget - 1, 0);
        return true;
    });
    return budget;
}

// =============================================================================================
// compare

bool equality_op(Comparison code) {
    return code == op::equal || code == op::not_equal || code == op::strict_equal || code == op::find ||
           code == op::literal_strict || code == op::literal;
}

// True when some live key of b equal to the key holds a value equal to the value.
bool pair_in_q(const Cell* b, const Cell* key, const Cell* value, bool strict) {
    if (strict) {
        int32_t at = find_key(b, key, op::strict_equal);
        if (at < 0 || removed_q(cell_at(b, at + 1))) return false;
        Cell x = *value, y = *cell_at(b, at + 1);
        return actions::compare_dispatch(&x, &y, op::strict_equal) == 0;
    }
    int32_t bucket = -1, step = 0;
    for (;;) {
        Cell* found = hashtable::find_next(table_of(b), key, &bucket, &step);
        if (!found) return false;
        auto at = static_cast<int32_t>(found - cell_at(b, 0));
        if (removed_q(cell_at(b, at + 1))) continue;
        Cell x = *value, y = *cell_at(b, at + 1);
        if (actions::compare_dispatch(&x, &y, op::equal) == 0) return true;
    }
}

int32_t compare(Cell* a, Cell* b, Comparison code) {
    if (!b->is(Type::map)) return -2;
    if (code == op::sort || code == op::sort_case) return series::node(a) == series::node(b) ? 0 : (series::node(a) < series::node(b) ? -1 : 1);
    if (series::node(a) == series::node(b) && series::head(a) == series::head(b)) return 0;
    if (code == op::same) return 1;
    if (cycle_stack::find(series::node(a))) return cycle_stack::find(series::node(b)) ? 0 : 1;
    int32_t n = size(a), m = size(b);
    if (n != m) return equality_op(code) ? 1 : (n < m ? -1 : 1);
    if (n == 0) return 0;
    Cell x = *a, y = *b;
    cycle_stack::Scope scope;
    cycle_stack::push(series::node(&x));
    cycle_stack::push(series::node(&y));
    int32_t result = 0;
    each_live(&x, [&](Cell key, Cell value) {
        if (!pair_in_q(&y, &key, &value, code == op::strict_equal)) result = 1;
        return result == 0;
    });
    return result;
}

// =============================================================================================
// Series-like actions

Cell* clear(Cell* m) {
    bool told = series::notify_before(m, words::global::clear, nullptr, 0, cell_count(m));
    forget_found();
    hashtable::clear(table_of(m));
    series::notify_after(told, m, words::global::cleared, nullptr, 0, 0);
    return m;
}

Cell* copy(Cell* m, Cell* result, Cell*, bool deep, Cell* types) {
    Cell* source = stack::push(m);  // the source's table stays whole while copying
    cycle_stack::Scope scope;
    if (types) {
        if (cycle_stack::find(series::node(source))) {
            cycle_stack::reset();
            error::raise(error::id::internal_no_cycle);
        }
        cycle_stack::push(series::node(source));
    }
    Cell whole;
    series::make_at(&whole, Type::block, series::node(source));
    Cell* copied = stack::push(&whole);
    block::copy(copied, copied, nullptr, deep && !types, nullptr);
    if (types) block::copy_deep_types(copied, 1, series::buffer_length(copied), 2, true, types);
    Ref table = hashtable::copy(table_of(source), series::node(copied));
    series::make_at(result, Type::map, series::node(copied), 0, table);
    stack::pop(2);
    return result;
}

Cell* find(Cell* m, Cell* value, const slotfn::FindOptions& o) {
    int32_t at = find_key(m, value, lookup_code(o.case_, o.same));
    if (at < 0 || removed_q(cell_at(m, at + 1))) {
        *m = none::shared;
        return m;
    }
    *m = key_out(*cell_at(m, at));
    return m;
}

// Only /case and /same mean anything to a map.
Cell* select_action(Cell* m, Cell* value, const slotfn::SelectOptions& o) { return select(m, value, o.case_, o.same); }

int32_t length_q(Cell* m) { return size(m); }

Cell* put_action(Cell* m, Cell* key, Cell* value, bool case_) { return put(m, key, value, case_, nullptr); }

Cell* remove(Cell* m, Cell*, Cell* key) {
    if (!key) error::raise(error::id::script_missing_arg);
    int32_t at = find_key(m, key, op::strict_equal);
    if (at < 0 || removed_q(cell_at(m, at + 1))) return m;
    bool told = series::notify_before(m, words::global::remove, nullptr, at, 2);
    hashtable::delete_(table_of(m), cell_at(m, at));
    series::notify_after(told, m, words::global::removed, nullptr, at, 2);
    return m;
}

// The path is not handed to this action: an invalid key's error names the key instead.
Cell* eval_path(Cell* m, Cell* element, Cell* set_value, bool case_, Cell*, Cell*, int32_t, bool, bool) {
    if (set_value) return put(m, element, set_value, case_, element);
    Cell* result = stack::push(m);
    return select(result, element, case_, false);
}

}  // namespace

void init() {
    datatype::register_type(Type::map, {
        .make = make,
        .reflect = reflect,
        .to = to,
        .form = form,
        .mold = mold,
        .eval_path = eval_path,
        .compare = compare,
        .clear = clear,
        .copy = copy,
        .find = find,
        .length_q = length_q,
        .put = put_action,
        .remove = remove,
        .select = select_action,
    });
    hashtable::prepare_map_key = prepare_hook;
}

}  // namespace zuv::map
