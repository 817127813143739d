// Hash tables: records, buckets and keys in byte series of the arena, probed with the
// shared bucket helpers. Allocation may move every buffer of a table: each step reaches
// the record again through the table's node after anything that can allocate.
#include "memory/hashtable.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "memory/actions.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/case-folding.h"
#include "memory/collector.h"
#include "memory/context-node.h"
#include "memory/datatype.h"
#include "memory/hash-buckets.h"
#include "memory/memory.h"
#include "memory/value-refs.h"
#include "runtime/fatal.h"
#include "runtime/random.h"

namespace zuv::hashtable {

uint32_t seed = random::hash_seed_start;
KeyHook prepare_map_key = nullptr;

namespace {

namespace hb = hash_buckets;
using memory::buffer_of;
using memory::ptr;
using memory::SeriesBuffer;

std::vector<Ref*> purged_tables;

// The record is followed in its buffer by the number (collection count + 1) of the last
// collection that marked the table's buffers. The record node alone may already carry the
// mark, set by the scan of the machine stack, so that mark cannot tell.
constexpr uint32_t record_bytes = 52;
constexpr uint32_t marked_at = 48;

constexpr int32_t refresh_limit = 30000;

// MurmurHash3 x86_32 -----------------------------------------------------------------------

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline uint32_t fmix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6B;
    h ^= h >> 13;
    h *= 0xC2B2AE35;
    h ^= h >> 16;
    return h;
}

inline uint32_t scramble(uint32_t k) {
    k *= 0xCC9E2D51;
    k = rotl(k, 15);
    return k * 0x1B873593;
}

inline uint32_t block_step(uint32_t h, uint32_t k) {
    h ^= scramble(k);
    h = rotl(h, 13);
    return h * 5 + 0xE6546B64;
}

inline uint8_t ascii_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// ascii_lower of the four bytes of a block at once: a byte gets 0x20 when its low seven bits
// reach 'A' but pass not 'Z' and its top bit is clear. The seven-bit sums never carry into the
// next byte.
inline uint32_t ascii_lower4(uint32_t x) {
    const uint32_t low = x & 0x7F7F7F7F;
    const uint32_t from_a = low + 0x3F3F3F3F, past_z = low + 0x25252525;
    return x | ((from_a & ~past_z & ~x & 0x80808080) >> 2);
}

// MurmurHash3 of bytes passed through a byte mapping (identity, or ASCII lower case), given
// also as block_map for the four bytes of a block at once.
template <class Map, class BlockMap>
uint32_t murmur(const uint8_t* p, size_t length, Map map, BlockMap block_map) {
    uint32_t h = seed;
    for (size_t i = 0; i < length / 4; ++i, p += 4)
        h = block_step(h, block_map(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24));
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= uint32_t(map(p[2])) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(map(p[1])) << 8; [[fallthrough]];
        case 1: h ^= scramble(k ^ map(p[0]));
    }
    return fmix(h ^ static_cast<uint32_t>(length));
}

// The hash of a name, its ASCII letters lowered: start-up interns thousands of names.
uint32_t symbol_hash(const uint8_t* p, size_t length) {
    return murmur(p, length, [](uint8_t c) { return ascii_lower(c); }, [](uint32_t block) { return ascii_lower4(block); });
}

bool same_ignoring_ascii_case(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// A code point in upper case: ASCII letters by one bit, without a call.
inline uint32_t fold_upper(uint32_t c) {
    if (c < 0x80) return c - 'a' < 26u ? c - 0x20 : c;
    return case_folding::to_upper(c);
}

// The text of a string-family key from its head: its units, their size and their count (a
// head past the tail gives none).
struct KeyText {
    const uint8_t* p = nullptr;
    uint32_t unit = 1;
    uint32_t count = 0;
};

[[gnu::always_inline]] inline KeyText key_text(const Cell* v) {
    KeyText t;
    if (Ref node = refs::series_node(v)) {
        SeriesBuffer* b = buffer_of(node);
        t.unit = b->unit();
        t.p = b->head_ptr() + size_t(refs::series_head(v)) * t.unit;
        const uint8_t* end = b->tail_ptr();
        // The unit is 1, 2 or 4: a shift, not a division.
        if (t.p < end) t.count = static_cast<uint32_t>(end - t.p) >> (t.unit >> 1);
    }
    return t;
}

inline uint32_t key_char(const uint8_t* p, uint32_t unit) {
    switch (unit) {
        case 1: return *p;
        case 2: { uint16_t u; std::memcpy(&u, p, 2); return u; }
        case 4: { uint32_t c; std::memcpy(&c, p, 4); return c; }
        default: runtime::quit(runtime::no_switch_match, 0);
    }
}

// A text's hash is taken over its code points (folded to upper case unless case-sensitive),
// whatever units hold them, in runs of eight: a run whose code points all fit a byte is mixed
// as one 64-bit word of those bytes, any other run code point by code point. Keys are mostly
// short ASCII words, which a Latin-1 text then hashes eight bytes at a step, folded all at
// once.
constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;
constexpr uint64_t high_bits = 0x8080808080808080ull;

inline uint64_t mix_step(uint64_t h, uint64_t x) {
    h = (h ^ x) * golden;
    return h ^ (h >> 32);
}

// The last step: the count mixed in by one more product, its high half folded onto the low
// one. Every bit of the mixed words reaches the low bits, which choose a key's bucket, and the
// top ones, its tag; a key is mostly a word or two of text, hashed at every lookup, for which
// a fuller finish costs more than its few collisions fewer.
inline uint32_t finish_text_hash(uint64_t h, uint32_t count) {
    h = (h ^ count) * 0xFF51AFD7ED558CCDull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// ASCII lower-case letters of eight bytes below 0x80 turned upper case at once: a byte gets
// 0x20 less when it reaches 'a' and passes not 'z'. No sum carries into the next byte.
inline uint64_t ascii_upper8(uint64_t x) {
    const uint64_t from_a = x + 0x1F1F1F1F1F1F1F1Full, past_z = x + 0x0505050505050505ull;
    return x - ((from_a & ~past_z & high_bits) >> 2);
}

// One run of at most eight code points, the n read by at(i), folded unless case-sensitive.
template <class At>
inline uint64_t mix_run(uint64_t h, uint32_t n, bool case_sensitive, At at) {
    uint32_t folded[8];
    bool bytes = true;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = at(i);
        folded[i] = case_sensitive ? c : fold_upper(c);
        bytes &= folded[i] < 0x100;
    }
    if (bytes) {
        uint64_t x = 0;
        for (uint32_t i = 0; i < n; ++i) x |= uint64_t(folded[i]) << (8 * i);
        return mix_step(h, x);
    }
    for (uint32_t i = 0; i < n; ++i) h = mix_step(h, uint64_t(folded[i]) | uint64_t(1) << 40);
    return h;
}

// The n bytes from p (1 to 8) as one word, the bytes past them zero, read by at most three
// loads that stay inside the n bytes: two that overlap for four or more, else the first,
// middle and last byte.
[[gnu::always_inline]] inline uint64_t load_short(const uint8_t* p, uint32_t n) {
    if (n >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        return x;
    }
    if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return uint64_t(lo) | uint64_t(hi) << (8 * (n - 4));
    }
    if (n == 0) return 0;
    return uint64_t(p[0]) | uint64_t(p[n >> 1]) << (8 * (n >> 1)) | uint64_t(p[n - 1]) << (8 * (n - 1));
}

// The short-key word of n ASCII bytes (1 to 8) read as x: x itself for eight, else x with its
// top byte (past the text, so 0) 0x80 plus n. No ASCII byte has its top bit set, so texts of
// different lengths never share a word, and the ASCII case folding of ascii_upper8 leaves the
// length byte as it is.
inline uint64_t short_word(uint64_t x, uint32_t n) { return n == 8 ? x : x | uint64_t(0x80 | n) << 56; }

template <class Unit>
uint64_t hash_units(uint64_t h, const uint8_t* p, uint32_t count, bool case_sensitive) {
    for (uint32_t done = 0; done < count; done += 8, p += 8 * sizeof(Unit)) {
        const uint32_t n = std::min<uint32_t>(8, count - done);
        if constexpr (sizeof(Unit) == 1) {
            // Eight bytes, or the last few, read as one word; ASCII alone is folded in it.
            const uint64_t x = load_short(p, n);
            if ((x & high_bits) == 0) {
                h = mix_step(h, case_sensitive ? x : ascii_upper8(x));
                continue;
            }
        }
        h = mix_run(h, n, case_sensitive, [p](uint32_t i) {
            Unit u;
            std::memcpy(&u, p + size_t(i) * sizeof(Unit), sizeof(Unit));
            return uint32_t(u);
        });
    }
    return h;
}

// Code points from the value's head, as above.
uint32_t string_hash(const Cell* v, bool case_sensitive) {
    uint64_t h = uint64_t(seed) * golden + 1;
    KeyText t = key_text(v);
    // A short ASCII word of bytes, most keys, is the one step of the loop below, taken here.
    if (t.unit == 1 && t.count - 1 < 8u && v->type() != text_key) {
        const uint64_t x = load_short(t.p, t.count);
        if ((x & high_bits) == 0) return finish_text_hash(mix_step(h, case_sensitive ? x : ascii_upper8(x)), t.count);
    }
    if (v->type() == text_key && refs::text_key_limit(v) >= 0)
        t.count = std::min(t.count, static_cast<uint32_t>(refs::text_key_limit(v)));
    switch (t.unit) {
        case 1: h = hash_units<uint8_t>(h, t.p, t.count, case_sensitive); break;
        case 2: h = hash_units<uint16_t>(h, t.p, t.count, case_sensitive); break;
        case 4: h = hash_units<uint32_t>(h, t.p, t.count, case_sensitive); break;
        default: if (t.count) runtime::quit(runtime::no_switch_match, 0);
    }
    return finish_text_hash(h, t.count);
}

// Whether two string! keys hold the same text, letters compared in upper case unless
// case-sensitive: what the datatype's compare action answers for equal and strict-equal.
bool same_key_text(const Cell* a, const Cell* b, bool case_sensitive) {
    if (refs::series_node(a) == refs::series_node(b) && refs::series_head(a) == refs::series_head(b)) return true;
    const KeyText x = key_text(a), y = key_text(b);
    if (x.count != y.count) return false;
    if (x.unit == 1 && y.unit == 1) {
        // Keys met again are most often the same bytes: one comparison answers them, a
        // short key's as one word each.
        if (x.count <= 8) {
            const uint64_t wx = load_short(x.p, x.count), wy = load_short(y.p, y.count);
            if (wx == wy) return true;
            if (case_sensitive) return false;
            // ASCII on both sides: the same text when the words folded to upper case match.
            if (((wx | wy) & high_bits) == 0) return ascii_upper8(wx) == ascii_upper8(wy);
        } else if (std::memcmp(x.p, y.p, x.count) == 0) {
            return true;
        }
        if (case_sensitive) return false;
    }
    for (uint32_t i = 0; i < x.count; ++i) {
        uint32_t c1 = key_char(x.p + size_t(i) * x.unit, x.unit), c2 = key_char(y.p + size_t(i) * y.unit, y.unit);
        if (c1 == c2) continue;
        if (case_sensitive || fold_upper(c1) != fold_upper(c2)) return false;
    }
    return true;
}

uint32_t bytes_hash_from(const Cell* v, int word, size_t length) {
    return hash_bytes(reinterpret_cast<const uint8_t*>(v) + 4 * word, length);
}

// A map key's short-key word (map_sides): its text when it is a string! of one to eight ASCII
// bytes, else 0 (as for eight bytes of 0, which are then compared the long way).
uint64_t short_key_word(const Cell* key) {
    if (!key->is(Type::string)) return 0;
    const KeyText t = key_text(key);
    if (t.unit != 1 || t.count - 1 >= 8u) return 0;
    const uint64_t x = load_short(t.p, t.count);
    return (x & high_bits) ? 0 : short_word(x, t.count);
}

bool address_keyed(Type t) {
    switch (t) {
        ZUV_CASES_ANY_BLOCK: ZUV_CASES_ANY_OBJECT: case Type::native: case Type::action: case Type::op:
        case Type::function: case Type::map: case Type::image: case Type::event:
            return true;
        default:
            return false;
    }
}

bool word_family(Type t) {
    return t == Type::word || t == Type::set_word || t == Type::lit_word || t == Type::get_word;
}

// Byte series of 32-bit words (chain buffer, duplicate lists, index array) ---------------

inline uint32_t* words(Ref node) { return reinterpret_cast<uint32_t*>(buffer_of(node)->head_ptr()); }
inline int32_t word_count(Ref node) { return static_cast<int32_t>(buffer_of(node)->used_bytes() / 4); }
inline uint32_t room_bytes(Ref node) {
    SeriesBuffer* b = buffer_of(node);
    return static_cast<uint32_t>(b->data_end() - b->head_ptr());
}

void append_word(Ref node, uint32_t w) {
    SeriesBuffer* b = buffer_of(node);
    if (b->tail_ptr() + 4 > b->data_end()) b = memory::expand_series(b, 0);
    std::memcpy(b->tail_ptr(), &w, 4);
    b->tail += 4;
}

// Removes the first word equal to w; false when there is none. The first word goes by
// moving the head: a group's members are listed in the order they came, and a hash! used as
// a queue takes its oldest cell, which must not cost the length of its group.
bool remove_word(Ref node, uint32_t w) {
    SeriesBuffer* b = buffer_of(node);
    auto* first = reinterpret_cast<uint32_t*>(b->head_ptr());
    auto* last = reinterpret_cast<uint32_t*>(b->tail_ptr());
    uint32_t* at = std::find(first, last, w);
    if (at == last) return false;
    if (at == first) {
        memory::drop_head(b, 4);
        return true;
    }
    std::memmove(at, at + 1, size_t(last - at - 1) * 4);
    b->tail -= 4;
    return true;
}

inline void empty_series(Ref node) {
    SeriesBuffer* b = buffer_of(node);
    b->tail = b->head;
}

void fill_room(Ref node, uint8_t byte) {
    SeriesBuffer* b = buffer_of(node);
    memory::fill(b->head_ptr(), b->data_end(), byte);
}

// A byte series of n bytes of one value, its tail at the end.
Ref make_filled(uint32_t bytes, uint8_t byte) {
    Ref node = memory::alloc_bytes_filled(bytes, byte);
    SeriesBuffer* b = buffer_of(node);
    b->tail = b->head + bytes;
    return node;
}

Ref new_flags(int32_t buckets) { return make_filled(hb::flag_bytes(buckets), hb::empty_fill); }
Ref new_keys(int32_t buckets) { return make_filled(uint32_t(buckets) * 4, 0); }
// A map's bucket words, all 0 (empty), and after them, with sides, the buckets' short-key words
// (map_sides), all 0 too. A big buffer comes on pages never written: its buckets cost memory only
// where keys are placed, as sparse as the keys' homes leave them.
Ref new_map_words(int32_t buckets, bool sides) {
    const uint32_t bytes = uint32_t(buckets) * (sides ? 12 : 4);
    Ref node = memory::alloc_bytes_zeroed(bytes);
    SeriesBuffer* b = buffer_of(node);
    b->tail = b->head + bytes;
    return node;
}

// Record access ------------------------------------------------------------------------------

inline uint32_t* flags_of(const Record* r) { return words(r->flags); }
inline int32_t* keys_of(const Record* r) { return reinterpret_cast<int32_t*>(words(r->keys)); }
inline Cell* cells_of(const Record* r) { return buffer_of(r->series)->cells(); }
inline int32_t cell_count(const Record* r) { return static_cast<int32_t>(buffer_of(r->series)->used_bytes() / 16); }
// The cell of a stored position, and the position stored for a cell (the base is 0 but for
// a hash! whose series lost cells at its head).
inline Cell* cell_of_key(const Record* r, int32_t key) { return cells_of(r) + (key - r->base); }
inline int32_t key_of_cell(const Record* r, const Cell* c) { return static_cast<int32_t>(c - cells_of(r)) + r->base; }
// A map's bucket word: 0 while the bucket is empty, else the key's pair number plus 1 in its
// low bits and the key's tag, the top bits of its hash, in its high ones. A walk decides from
// the word alone whether to stop, pass by or read the key: a key of another tag, which lies
// elsewhere in memory with its text further on, is passed by unread, and the flags are not read
// at all (a map never unindexes a key, so it has no deleted buckets): a map has none (its flags
// node is 0). Every bucket word a map's table holds is written by the walk that places the key,
// with the tag that key's probe gives, and equal keys hash alike: a tag that differs is never
// the key's.
constexpr uint32_t tag_bits = 0xFC000000u, pair_bits = ~tag_bits;
inline uint32_t map_word(int32_t position, uint32_t tag) {
    // The block holds fewer than 2^27 cells: its pairs' numbers plus 1 fit the low bits.
    assert(position >= 0 && position % 2 == 0 && (uint32_t(position) >> 1) < pair_bits);
    return ((uint32_t(position) >> 1) + 1) | tag;
}
inline int32_t map_position(uint32_t word) { return static_cast<int32_t>(((word & pair_bits) - 1) << 1); }
inline uint32_t* map_words(const Record* r) { return reinterpret_cast<uint32_t*>(words(r->keys)); }
// A map's short-key words, one of 8 bytes a bucket after its bucket words (read and written by
// copy: the buffer's head is not 8-aligned). A bucket whose key is a string! of one to eight
// ASCII bytes holds that text there (short_key_word), any other 0: a walk that meets such a key
// compares it from this word, beside the bucket, without reading the key's cell, node, buffer
// and text in turn, each from a line of its own. A map's keys are its private copies, never
// handed out: the word stays the key's text for the key's life.
// Only a table of side_buckets or more whose block held a string! key when its buckets were
// made has them (Record::indexes bit 0): a small map's few keys lie in a few lines anyway, and a
// map of numbers would only carry the room. A text key stored later in a table without them is
// compared the long way until the table grows. Bit 1 says a string! key was claimed: a growth
// of a map of numbers then does not look through its block for one.
constexpr int32_t side_buckets = 128;
constexpr int32_t with_side_words = 1, texts_claimed = 2;
inline bool has_sides(const Record* r) { return r->indexes & with_side_words; }
inline uint8_t* map_sides(const Record* r) { return reinterpret_cast<uint8_t*>(words(r->keys) + r->buckets); }
inline uint64_t side_at(const uint8_t* sides, uint32_t bucket) {
    uint64_t x;
    std::memcpy(&x, sides + size_t(bucket) * 8, 8);
    return x;
}
inline void set_side(uint8_t* sides, uint32_t bucket, uint64_t x) { std::memcpy(sides + size_t(bucket) * 8, &x, 8); }
inline int32_t* index_of(const Record* r) { return reinterpret_cast<int32_t*>(words(static_cast<Ref>(r->indexes))); }
inline int32_t index_room(const Record* r) { return static_cast<int32_t>(room_bytes(static_cast<Ref>(r->indexes)) / 4); }
inline Ref list_of(const Record* r, int32_t number) { return words(r->chains)[number - 1]; }
inline uint32_t collection_stamp() { return collector::stats.collections + 1; }
inline int32_t grow_request(const Record* r) { return 2 * r->size < r->buckets ? r->buckets - 1 : r->buckets + 1; }

inline int32_t pow2_checked(int64_t n) {
    if (n > (int64_t(1) << 29)) error::raise(error::id::internal_no_memory);
    return hb::pow2(n);
}

// Keeps nodes from moving while hashes that depend on node addresses are computed; the
// setting comes back however the step ends.
struct NoNodeMoves {
    bool saved = collector::compaction_allowed;
    NoNodeMoves() { collector::compaction_allowed = false; }
    ~NoNodeMoves() { collector::compaction_allowed = saved; }
    NoNodeMoves(const NoNodeMoves&) = delete;
    NoNodeMoves& operator=(const NoNodeMoves&) = delete;
};

// Holds a table that no value refers to yet (one being made or copied) as a root, so a
// collection marks all of its buffers, not only the record.
struct KeepTable {
    Cell cell;
    explicit KeepTable(Ref table) {
        refs::make_series_at(&cell, Type::map, 0, 0, table);
        collector::add_root(&cell);
    }
    ~KeepTable() { collector::remove_root(&cell); }
    KeepTable(const KeepTable&) = delete;
    KeepTable& operator=(const KeepTable&) = delete;
};

// The hash a stored key was placed by.
uint32_t stored_hash(const Record* r, int32_t key) {
    if (r->kind == kind_id || r->kind == kind_ownership)
        return mix32(refs::entry_key(reinterpret_cast<Cell*>(buffer_of(r->series)->head_ptr() + key)));
    return hash_value(cell_of_key(r, key), false);
}

// hash! index -------------------------------------------------------------------------------

// The first cell index of a bucket's group.
inline int32_t group_first(const Record* r, int32_t key) {
    return key >= 0 ? key : static_cast<int32_t>(words(list_of(r, -key))[0]);
}

// Records the 1-based bucket of a cell in the index array, growing it to twice the cell's
// position when it is too short.
void set_index_entry(Ref table, int32_t position, int32_t bucket) {
    Record* r = record_of(table);
    if (position >= index_room(r)) {
        SeriesBuffer* b = buffer_of(static_cast<Ref>(r->indexes));
        memory::expand_series_filled(b, (int64_t(position) + 1) * 8, 0xFF);
        r = record_of(table);
    }
    index_of(r)[position] = bucket;
}

void grow_index(Ref table, int32_t cells) {
    Record* r = record_of(table);
    if (cells <= index_room(r)) return;
    memory::expand_series_filled(buffer_of(static_cast<Ref>(r->indexes)), int64_t(cells) * 8, 0xFF);
}

// Adds a cell to the group of an equal cell: a single index first becomes a duplicate list.
void join_group(Ref table, uint32_t bucket, int32_t key, int32_t position) {
    if (key >= 0) {
        Ref list = memory::alloc_bytes(16);
        uint32_t pair[2] = {static_cast<uint32_t>(key), static_cast<uint32_t>(position)};
        SeriesBuffer* b = buffer_of(list);
        std::memcpy(b->head_ptr(), pair, 8);
        b->tail = b->head + 8;
        Ref chains = record_of(table)->chains;
        append_word(chains, list);
        keys_of(record_of(table))[bucket] = -word_count(chains);
    } else {
        append_word(list_of(record_of(table), -key), static_cast<uint32_t>(position));
    }
}

// Takes one cell out of the index; nothing for a cell that is not indexed.
void unindex(Record* r, int32_t position) {
    if (position < 0 || position >= index_room(r)) return;
    int32_t* index = index_of(r);
    int32_t bucket = index[position] - 1;
    if (bucket < 0 || bucket >= r->buckets) return;
    index[position] = -1;
    int32_t key = keys_of(r)[bucket];
    if (key < 0) {
        Ref list = list_of(r, -key);
        remove_word(list, static_cast<uint32_t>(position));
        if (word_count(list) > 0) return;
        words(r->chains)[-key - 1] = 0;
    } else if (key != position) {
        return;
    }
    hb::set(flags_of(r), bucket, hb::deleted);
    --r->size;
}

// Rewrites the stored positions of the cells in [low, high) through a mapping: single keys
// directly, duplicate lists once each (only their members inside the range).
template <class Map>
void remap_positions(Record* r, int32_t low, int32_t high, Map map) {
    high = std::min(high, index_room(r));
    std::vector<bool> seen(static_cast<size_t>(word_count(r->chains)) + 1);
    int32_t* index = index_of(r);
    int32_t* keys = keys_of(r);
    for (int32_t p = std::max(low, 0); p < high; ++p) {
        int32_t bucket = index[p] - 1;
        if (bucket < 0 || bucket >= r->buckets) continue;
        int32_t key = keys[bucket];
        if (key >= 0) {
            if (key == p) keys[bucket] = map(p);
            continue;
        }
        if (seen[-key]) continue;
        seen[-key] = true;
        Ref list = list_of(r, -key);
        uint32_t* member = words(list);
        for (int32_t m = 0, n = word_count(list); m < n; ++m) {
            auto v = static_cast<int32_t>(member[m]);
            if (v >= low && v < high) member[m] = static_cast<uint32_t>(map(v));
        }
    }
}

// The buckets a map key tries, in turn: its home bucket and the three after it by steps of
// 1, 2 and 3 (most keys are found there, in one or two cache lines), then steps of an odd
// stride of its own, which come round to every bucket. An integer key's home is the integer
// itself: keys that follow each other (the commonest integer keys) take buckets that follow
// each other, and a run of lookups reads the index in order rather than at random. Keys a
// power of two apart share homes, but past the first steps each goes on by a stride taken
// from its mixed bits: they do not pile up along one sequence. Other keys start from their
// mixed hash.
// A key's tag, the top bits of its hash, stands in its bucket word (map_word): a walk passes by a
// key of another tag without reading the key. An integer or char key's tag is 0.
// An integer key's stride is mixed only when its walk goes past the near steps, which most
// walks never reach: until then the field holds the integer itself, and number says so.
struct MapProbe {
    uint32_t mask;
    uint32_t i;
    uint32_t stride;
    uint32_t step = 0;
    uint32_t last;
    uint32_t tag;
    bool number;

    MapProbe(uint32_t home, uint32_t mixed, int32_t buckets)
        : mask(static_cast<uint32_t>(buckets) - 1), i(home & mask), stride(mixed | 1),
          last(static_cast<uint32_t>(buckets) + near_steps), tag((mixed << 16) & tag_bits), number(false) {}
    // An integer or char key's, its home its number.
    MapProbe(uint32_t v, int32_t buckets)
        : mask(static_cast<uint32_t>(buckets) - 1), i(v & mask), stride(v), last(static_cast<uint32_t>(buckets) + near_steps),
          tag(0), number(true) {}
    // Moves to the next bucket; false once every bucket has been tried.
    bool next() {
        ++step;
        if (step <= near_steps) {
            i = (i + step) & mask;
        } else {
            if (number) [[unlikely]] {
                stride = number_stride(stride);
                number = false;
            }
            i = (i + stride) & mask;
        }
        return step < last;
    }

    // The stride from the high bits of the mix: the low ones decide nothing in the home.
    static uint32_t number_stride(uint32_t v) { return (fmix(v) >> 7) | 1; }
    static constexpr uint32_t near_steps = 3;
};

inline MapProbe integer_probe(uint32_t v, int32_t buckets) { return MapProbe(v, buckets); }

// Whether a map key is a number to its table: an integer! or a char!, placed from its value as
// integer_probe places it and matched by its value and its datatype, without the compare
// action (a char matches no integer of its code point, whatever the case rule).
constexpr bool numbered_key(Type t) { return t == Type::integer || t == Type::char_; }

// A map key's probe, the common integer, char and word keys inline (hash_value's hash otherwise).
inline MapProbe map_key_probe(const Cell* key, int32_t buckets) {
    if (numbered_key(key->type())) return integer_probe(static_cast<uint32_t>(refs::integer_value(key)), buckets);
    uint32_t hash = key->is(Type::set_word) ? fmix(static_cast<uint32_t>(symbol::resolve(refs::word_symbol(key))))
                                            : hash_value(key, false);
    return MapProbe(hash, (hash >> 16) | (hash << 16), buckets);
}

// The first empty bucket of a probe sequence (a table never fills up).
template <class Probe>
inline uint32_t first_empty(const uint32_t* flags, Probe p) {
    while (!hb::is_empty(flags, p.i)) p.next();
    return p.i;
}

// A word table's buckets made its own before it changes them: they may be shared with the
// table it was made from, or with one made from it (share_buckets). Either may hold the last
// reference to them, so the copy is taken by whichever writes.
void own_buckets(Ref table) {
    if (record_of(table)->indexes != shared_buckets) return;
    Ref flags = memory::copy_series_buffer(buffer_of(record_of(table)->flags));
    Ref keys = memory::copy_series_buffer(buffer_of(record_of(table)->keys));
    Record* r = record_of(table);
    r->flags = flags;
    r->keys = keys;
    r->indexes = 0;
}

// Kind 2: moves every key into max(pow2(request), 4) buckets, reusing the key buffer.
// A key taken from its old bucket is carried to its new one, and the live key found there
// (if any) is carried next.
void resize_in_place(Ref table, int32_t request) {
    if (record_of(table)->kind == kind_words) own_buckets(table);
    NoNodeMoves hold;
    Record* r = record_of(table);
    int32_t g = std::max(pow2_checked(request), 4);
    auto upper = static_cast<int32_t>(g * hb::load + 0.5);
    if (r->size >= upper) return;
    Ref flags = new_flags(g);
    if (uint32_t(g) * 4 > room_bytes(record_of(table)->keys)) {
        SeriesBuffer* b = memory::expand_series(buffer_of(record_of(table)->keys), int64_t(g) * 4);
        b->tail = b->head + uint32_t(g) * 4;
    }
    r = record_of(table);
    int32_t old_buckets = r->buckets;
    uint32_t* old = flags_of(r);
    uint32_t* fresh = words(flags);
    int32_t* keys = keys_of(r);
    for (int32_t j = 0; j < old_buckets; ++j) {
        if (!hb::is_live(old, j)) continue;
        int32_t key = keys[j];
        hb::set(old, j, hb::deleted);
        for (;;) {
            const uint32_t i = first_empty(fresh, hb::Probe(stored_hash(r, key), g));
            hb::set(fresh, i, hb::live);
            if (i < uint32_t(old_buckets) && hb::is_live(old, i)) {
                std::swap(key, keys[i]);
                hb::set(old, i, hb::deleted);
                continue;
            }
            keys[i] = key;
            break;
        }
    }
    r->flags = flags;
    r->buckets = g;
    r->upper = upper;
    r->occupied = r->size;
}

// Kinds 3-4 ----------------------------------------------------------------------------------

inline Cell* entry_at(const Record* r, int32_t offset) {
    return reinterpret_cast<Cell*>(buffer_of(r->series)->head_ptr() + offset);
}
inline bool entry_live(const Cell* key) { return key->header == static_cast<uint32_t>(Type::unset); }

// Places an entry offset in the first empty bucket of its key's probe sequence.
void place_entry(uint32_t* flags, int32_t* keys, int32_t buckets, uint32_t key, int32_t offset) {
    hb::Probe p(mix32(key), buckets);
    while (!hb::is_empty(flags, p.i)) p.next();
    hb::set(flags, p.i, hb::live);
    keys[p.i] = offset;
}

// Fresh buckets, and a fresh entry series holding only the live entries.
void resize_entries(Ref table, int32_t request) {
    NoNodeMoves hold;
    Record* r = record_of(table);
    int32_t c = pow2_checked(request);
    auto upper = static_cast<int32_t>(c * hb::load + 0.5);
    int32_t buckets = std::max(c, 4);
    if (r->size >= upper) return;
    uint32_t entry = static_cast<uint32_t>(r->indexes);
    int64_t cells = int64_t(entry / 16) * (r->size + 1);
    Ref flags = new_flags(buckets);
    Ref keys = new_keys(buckets);
    Ref series = memory::alloc_cells(cells);
    r = record_of(table);
    SeriesBuffer* from = buffer_of(r->series);
    SeriesBuffer* to = buffer_of(series);
    int32_t live = 0;
    for (uint8_t* e = from->head_ptr(); e + entry <= from->tail_ptr(); e += entry) {
        if (!entry_live(reinterpret_cast<Cell*>(e))) continue;
        assert(to->tail_ptr() + entry <= to->data_end());  // live entries never outnumber size
        auto offset = static_cast<int32_t>(to->used_bytes());
        std::memcpy(to->tail_ptr(), e, entry);
        to->tail += entry;
        place_entry(words(flags), reinterpret_cast<int32_t*>(words(keys)), buckets, refs::entry_key(reinterpret_cast<Cell*>(e)),
                    offset);
        ++live;
    }
    r->flags = flags;
    r->keys = keys;
    r->series = series;
    r->buckets = buckets;
    r->upper = upper;
    r->size = r->occupied = live;
    r->stamp = collection_stamp();
}

// Makes room at the entry series' tail for one more entry.
void ensure_entry_room(Ref table) {
    Record* r = record_of(table);
    uint32_t entry = static_cast<uint32_t>(r->indexes);
    SeriesBuffer* s = buffer_of(r->series);
    if (s->tail_ptr() + entry <= s->data_end()) return;
    int64_t want = std::max<int64_t>(int64_t(s->capacity) * 2, int64_t(s->data_end() - s->head_ptr()) + entry);
    memory::expand_series(s, want);
}

// The live bucket of a key (kinds 3-4), or -1.
int32_t find_entry(const Record* r, uint32_t key) {
    uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    hb::Probe p(mix32(key), r->buckets);
    do {
        uint32_t s = hb::state(flags, p.i);
        if (s == hb::empty) return -1;
        if (s == hb::live) {
            Cell* e = entry_at(r, keys[p.i]);
            if (entry_live(e) && refs::entry_key(e) == key) return static_cast<int32_t>(p.i);
        }
    } while (p.next());
    return -1;
}


}  // namespace

// Hashing ------------------------------------------------------------------------------------

uint32_t hash_bytes(const void* data, size_t length) {
    return murmur(static_cast<const uint8_t*>(data), length, [](uint8_t c) { return c; },
                  [](uint32_t block) { return block; });
}

uint32_t mix32(uint32_t word) { return fmix(word); }

uint32_t hash_value(const Cell* v, bool case_sensitive) {
    if (v->type() == text_key) return string_hash(v, case_sensitive);
    switch (v->type()) {
        case Type::unset: return static_cast<uint32_t>(-2);
        case Type::none: return static_cast<uint32_t>(-1);
        ZUV_CASES_ANY_OBJECT:
            return mix32(refs::object_context(v));
        case Type::datatype:
            return mix32(datatype::id_of(v));
        case Type::logic:
            return mix32(static_cast<uint32_t>(refs::logic_value(v)));
        case Type::char_: case Type::integer: case Type::handle:
            return mix32(static_cast<uint32_t>(refs::integer_value(v)));
        case Type::map:
            return mix32(refs::series_node(v));
        case Type::event:
            return mix32(refs::event_message(v));
        case Type::native: case Type::action:
            return mix32(refs::function_body(v));
        ZUV_CASES_ALL_WORD:
            return mix32(static_cast<uint32_t>(symbol::resolve(refs::word_symbol(v))));
        ZUV_CASES_ANY_BLOCK: case Type::point2D: case Type::image:
            return bytes_hash_from(v, 1, 8);
        case Type::float_: case Type::pair: case Type::percent: case Type::time:
            return bytes_hash_from(v, 2, 8);
        case Type::op: case Type::function: case Type::triple: case Type::typeset: case Type::date:
        case Type::point3D:
            return bytes_hash_from(v, 1, 12);
        case Type::tuple:
            return bytes_hash_from(v, 1, std::min<uint32_t>((v->header >> 19) & 0xF, 12));
        case Type::binary: {
            SeriesBuffer* b = buffer_of(refs::series_node(v));
            const uint8_t* p = b->head_ptr() + refs::series_head(v);
            return hash_bytes(p, p < b->tail_ptr() ? size_t(b->tail_ptr() - p) : 0);
        }
        case Type::money: {
            Cell c = *v;
            c.header = static_cast<uint32_t>(Type::money) | (v->header & 0x4000);
            return hash_bytes(&c, sizeof c);
        }
        ZUV_CASES_ANY_STRING:
            return string_hash(v, case_sensitive);
        case Type::symbol: {
            SeriesBuffer* b = buffer_of(refs::symbol_name(v));
            return symbol_hash(b->head_ptr(), b->used_bytes());
        }
        default:
            return 0;
    }
}

// map! tables ---------------------------------------------------------------------------------

namespace {

// Whether a stored map key answers a lookup key under op: 1 or 0, or -1 when only the
// datatype's compare action can tell. Integers and words need no action.
inline int quick_match(const Cell* stored, const Cell* key, Comparison op) {
    Type t = key->type();
    if (stored->type() != t) return t == text_key ? -1 : 0;
    if (numbered_key(t)) {
        if (op == actions::op::equal || op == actions::op::strict_equal || op == actions::op::same)
            return refs::integer_value(stored) == refs::integer_value(key);
    } else if (t == Type::string) {
        if (op == actions::op::equal || op == actions::op::strict_equal)
            return same_key_text(stored, key, op == actions::op::strict_equal);
    } else if (t == Type::set_word) {
        if (op == actions::op::strict_equal) return refs::word_symbol(stored) == refs::word_symbol(key);
        if (op == actions::op::equal)
            return symbol::resolve(refs::word_symbol(stored)) == symbol::resolve(refs::word_symbol(key));
    }
    return -1;
}

// Walks a map key's probe sequence: match answers 1 or 0 for a stored key, or -1 when only
// the compare action can tell. Gives the key's cell index in the block, or -1; then *free,
// when given, is the first bucket of the sequence that a new key may take. A caller that has
// the block's cells at hand passes them (only for a match that never allocates).
template <class Match>
[[gnu::always_inline]] inline int32_t walk_map(Ref table, Cell* key, Comparison op, MapProbe p, MapSlot* free, Match match,
                                               Cell* given = nullptr) {
    Record* r = record_of(table);
    assert(r->kind == kind_map && r->stamp == 0);  // content hashes: collections leave them be
    const uint32_t* words = map_words(r);
    Cell* cells = given ? given : cells_of(r);
    assert(cells == cells_of(r));
    do {
        const uint32_t w = words[p.i];
        if (w == 0) break;
        if ((w & tag_bits) != p.tag) continue;
        const int32_t k = map_position(w);
        int found = match(cells + k);
        if (found < 0) [[unlikely]] {
            found = actions::compare(cells + k, key, op);
            // The action may have allocated, and buffers move.
            r = record_of(table);
            words = map_words(r);
            cells = cells_of(r);
        }
        if (found) return k;
    } while (p.next());
    if (free) *free = {p.i, p.tag};
    return -1;
}

// Whether an op compares integers by their number alone, so that a stored integer answers
// an integer key without the compare action.
inline bool by_value(Comparison op) {
    return op == actions::op::equal || op == actions::op::strict_equal || op == actions::op::same;
}

// walk_map for an integer or char key compared by value, the map's common case: the match
// needs no compare action (so nothing allocates) and the key no copy. A char is equal to a
// char of its code point alone under every case rule: no letter case folds chars.
// Each datatype has its own walk, the integer's in line in its callers.
template <Type T>
[[gnu::always_inline]] inline int32_t probe_number(Ref table, uint32_t v, MapSlot* free, Cell* cells = nullptr) {
    static_assert(numbered_key(T));
    return walk_map(
        table, nullptr, Comparison::equal, integer_probe(v, record_of(table)->buckets), free,
        [v](const Cell* stored) { return stored->is(T) && static_cast<uint32_t>(refs::integer_value(stored)) == v ? 1 : 0; },
        cells);
}
[[gnu::noinline]] int32_t probe_char(Ref table, uint32_t v, MapSlot* free) { return probe_number<Type::char_>(table, v, free); }

// Whether a key is looked up by probe_number under op.
inline bool by_number(const Cell* key, Comparison op) { return numbered_key(key->type()) && by_value(op); }
[[gnu::always_inline]] inline int32_t probe_number(Ref table, const Cell* key, MapSlot* free) {
    const auto v = static_cast<uint32_t>(refs::integer_value(key));
    return key->is(Type::integer) ? probe_number<Type::integer>(table, v, free) : probe_char(table, v, free);
}

// Whether a string! key is looked for by its text alone (equal or strict-equal): the map's
// common text key, which probe_string takes.
inline bool by_text(const Cell* key, Comparison op) {
    return key->is(Type::string) && (op == actions::op::equal || op == actions::op::strict_equal);
}

// walk_map for a string! key compared by its text: hashed as hash_value hashes it and matched
// as quick_match matches it, without the dispatch of either or a copy of the key. Only a
// stored string! can hold the same text, and no compare action runs, so nothing allocates.
// A short ASCII key of bytes (sixteen at most), most keys, is read once as two words: hashed
// from them as string_hash hashes it, and compared with a stored key of bytes by its length
// and then those words, as same_key_text compares them (no byte past ASCII has an ASCII upper
// case, so such a stored key is another text); the letter case is looked at only when the
// bytes differ and the lookup ignores case. Any other key takes probe_text.
struct ShortText {
    uint64_t low = 0, high = 0;
};

// The text's words when it is short ASCII of bytes, else false.
[[gnu::always_inline]] inline bool short_ascii(const KeyText& t, ShortText* s) {
    if (t.unit != 1 || t.count - 1 >= 16u) return false;
    s->low = load_short(t.p, t.count < 8 ? t.count : 8);
    s->high = t.count > 8 ? load_short(t.p + 8, t.count - 8) : 0;
    return ((s->low | s->high) & high_bits) == 0;
}

inline MapProbe text_probe(uint32_t hash, int32_t buckets) { return MapProbe(hash, (hash >> 16) | (hash << 16), buckets); }

[[gnu::noinline]] int32_t probe_text(Ref table, const Cell* key, Comparison op, MapSlot* free) {
    const uint32_t hash = string_hash(key, false);
    const bool case_sensitive = op == actions::op::strict_equal;
    return walk_map(table, nullptr, op, text_probe(hash, record_of(table)->buckets), free, [=](const Cell* stored) {
        return stored->is(Type::string) && same_key_text(stored, key, case_sensitive) ? 1 : 0;
    });
}

// Whether a stored key of bytes holds the short ASCII text s of n bytes (its upper case the
// words upper): the length first, then the bytes as words, the case only where asked for.
[[gnu::always_inline]] inline bool same_short_text(const KeyText& other, uint32_t n, const ShortText& s, const ShortText& upper,
                                                   bool case_sensitive) {
    if (other.count != n) return false;
    const uint64_t low = load_short(other.p, n < 8 ? n : 8), high = n > 8 ? load_short(other.p + 8, n - 8) : 0;
    if (low == s.low && high == s.high) return true;
    return !case_sensitive && ((low | high) & high_bits) == 0 && ascii_upper8(low) == upper.low &&
           ascii_upper8(high) == upper.high;
}

// A stored key found, its cell index and the block's cells (which a lookup by its cell needs
// again), or -1.
struct TextFound {
    int32_t at;
    Cell* cells;
};

// Not in line in its callers: its registers and frame would be paid by every lookup of theirs,
// of integer and word keys too.
[[gnu::noinline]] TextFound probe_string(Ref table, const Cell* key, Comparison op, MapSlot* free) {
    const KeyText text = key_text(key);
    ShortText s;
    if (!short_ascii(text, &s)) [[unlikely]]
        return {probe_text(table, key, op, free), nullptr};
    const uint32_t n = text.count;
    ShortText upper;
    upper.low = ascii_upper8(s.low);
    uint64_t h = mix_step(uint64_t(seed) * golden + 1, upper.low);
    if (n > 8) {
        upper.high = ascii_upper8(s.high);
        h = mix_step(h, upper.high);
    }
    const bool case_sensitive = op == actions::op::strict_equal;
    // The key's short-key word, 0 when it has none (then any stored key with one is another).
    const uint64_t side = n <= 8 ? short_word(s.low, n) : 0, side_upper = n <= 8 ? short_word(upper.low, n) : 0;
    // walk_map's walk, with no compare action to run: nothing allocates.
    const Record* r = record_of(table);
    const uint32_t* words = map_words(r);
    const uint8_t* sides = has_sides(r) ? map_sides(r) : nullptr;
    Cell* cells = cells_of(r);
    MapProbe p = text_probe(finish_text_hash(h, n), r->buckets);
    do {
        const uint32_t w = words[p.i];
        if (w == 0) break;
        if ((w & tag_bits) != p.tag) continue;
        const int32_t k = map_position(w);
        if (const uint64_t stored_side = sides ? side_at(sides, p.i) : 0) {
            if (stored_side == side || (!case_sensitive && side && ascii_upper8(stored_side) == side_upper)) return {k, cells};
            continue;
        }
        const Cell* stored = cells + k;
        if (!stored->is(Type::string)) continue;
        const KeyText other = key_text(stored);
        if (other.unit == 1 ? same_short_text(other, n, s, upper, case_sensitive) : same_key_text(stored, key, case_sensitive))
            return {k, cells};
    } while (p.next());
    if (free) *free = {p.i, p.tag};
    return {-1, nullptr};
}

// A map key's cell index (word keys already set-words), or -1 with *free as walk_map gives it.
int32_t probe_map(Ref table, Cell* key, Comparison op, MapSlot* free) {
    if (by_number(key, op)) return probe_number(table, key, free);
    return walk_map(table, key, op, map_key_probe(key, record_of(table)->buckets), free,
                                [key, op](const Cell* stored) { return quick_match(stored, key, op); });
}

// Places every key of a map's block afresh in a new buffer of g buckets: cheaper than moving
// them in place, and a map's hashes depend on the keys' contents only. Every pair of the block
// is indexed (a removed one's key too), so the block alone tells the keys; taken in its order,
// a key stands ahead of every later one of its probe sequence, as when each was first stored,
// and the cells are read from one end to the other. Only the buckets filled are written.
// A map's fill limit for g buckets.
inline int32_t map_upper(int32_t g) { return static_cast<int32_t>(g * hb::load + 0.5); }

// The fewest buckets (a power of two, at least 4) that take pairs keys below the load: a table
// so made places them all without growing, since a growth places every pair of the block,
// those not yet placed too, which their own placing would then take for repeated keys.
int32_t map_buckets(int64_t pairs) {
    int32_t g = std::max(pow2_checked(static_cast<int64_t>(double(pairs) / hb::load)), 4);
    while (map_upper(g) < pairs) g = pow2_checked(int64_t(g) * 2);
    return g;
}

// Whether a table of g buckets over the block takes short-key words.
bool sides_for(const Record* r, int32_t g) {
    if (g < side_buckets) return false;
    if (r->occupied > 0) return r->indexes & texts_claimed;
    const Cell* cells = cells_of(r);
    for (int32_t k = 0, n = cell_count(r); k + 1 < n; k += 2)
        if (cells[k].is(Type::string)) return true;
    return false;
}

void place_map(Ref table, int32_t g) {
    const bool with_sides = sides_for(record_of(table), g);
    Ref keys = new_map_words(g, with_sides);
    Record* r = record_of(table);
    memory::count_dropped(room_bytes(r->keys));
    const Cell* cells = cells_of(r);
    uint32_t* fresh = words(keys);
    uint8_t* sides = with_sides ? reinterpret_cast<uint8_t*>(fresh + g) : nullptr;
    int32_t placed = 0, live = 0;
    for (int32_t k = 0, n = cell_count(r); k + 1 < n; k += 2) {
        MapProbe p = map_key_probe(cells + k, g);
        while (fresh[p.i] != 0) p.next();
        fresh[p.i] = map_word(k, p.tag);
        if (sides)
            if (const uint64_t side = short_key_word(cells + k)) set_side(sides, p.i, side);
        ++placed;
        live += cells[k + 1].header != 0;
    }
    r->keys = keys;
    r->indexes = (r->indexes & texts_claimed) | with_sides;
    r->buckets = g;
    r->upper = map_upper(g);
    r->occupied = placed;
    r->size = live;
}

// Empty buckets, g of them, for a map none of whose pairs is placed yet.
void empty_map_words(Ref table, int32_t g) {
    const bool with_sides = sides_for(record_of(table), g);
    Ref keys = new_map_words(g, with_sides);
    Record* r = record_of(table);
    assert(r->occupied == 0);
    memory::count_dropped(room_bytes(r->keys));
    r->keys = keys;
    r->indexes = (r->indexes & texts_claimed) | with_sides;
    r->buckets = g;
    r->upper = map_upper(g);
}

// Four times the buckets: placing every key again is most of a growth's cost; quadrupling does
// it about once per key where doubling did it twice, for an index at most twice as sparse after
// a growth.
void grow_map(Ref table) { place_map(table, pow2_checked(int64_t(record_of(table)->buckets) * 4)); }

Cell set_word_key(const Cell* key) {
    Cell k = *key;
    if (word_family(k.type())) k.set_type(Type::set_word);
    return k;
}

// A map of at most so many pairs is searched for an integer or char key along its block: its
// pairs lie in a line or two of memory, where its key buffer and the key cells it names lie in
// others, mostly cold in a program of many small maps. Every key of the
// block, a removed pair's too, stays in the table, so the count of filled buckets is the count
// of pairs, read beside the bucket count the walk needs anyway. Keys are unique: the first key
// cell of the key's datatype and number is the one the walk would give.
constexpr int32_t scanned_pairs = 8;

template <Type T>
[[gnu::always_inline]] inline Cell* find_number(Ref table, uint32_t v) {
    const Record* r = record_of(table);
    Cell* cells = cells_of(r);
    if (r->occupied <= scanned_pairs) {
        for (int32_t k = 0, n = cell_count(r); k + 1 < n; k += 2)
            if (cells[k].is(T) && static_cast<uint32_t>(refs::integer_value(cells + k)) == v) return cells + k;
        return nullptr;
    }
    const int32_t at = probe_number<T>(table, v, nullptr);
    return at < 0 ? nullptr : cells + at;
}

[[gnu::noinline]] Cell* find_char(Ref table, uint32_t v) { return find_number<Type::char_>(table, v); }
[[gnu::noinline]] int32_t find_char_at(Ref table, Cell* cells, uint32_t v) {
    return probe_number<Type::char_>(table, v, nullptr, cells);
}

[[gnu::noinline]] Cell* find_other(Ref table, const Cell* key_cell, Comparison op) {
    if (by_text(key_cell, op)) {
        const TextFound found = probe_string(table, key_cell, op, nullptr);
        if (found.at < 0) return nullptr;
        return (found.cells ? found.cells : cells_of(record_of(table))) + found.at;
    }
    Cell key = set_word_key(key_cell);
    int32_t at = probe_map(table, &key, op, nullptr);
    return at < 0 ? nullptr : cells_of(record_of(table)) + at;
}

}  // namespace

Cell* find_map_key(Ref table, const Cell* key_cell, Comparison op) {
    if (by_number(key_cell, op)) {
        const auto v = static_cast<uint32_t>(refs::integer_value(key_cell));
        return key_cell->is(Type::integer) ? find_number<Type::integer>(table, v) : find_char(table, v);
    }
    return find_other(table, key_cell, op);
}

Cell* find_map_number(Ref table, Cell* cells, const Cell* key) {
    const auto v = static_cast<uint32_t>(refs::integer_value(key));
    const int32_t at = key->is(Type::integer) ? probe_number<Type::integer>(table, v, nullptr, cells) : find_char_at(table, cells, v);
    return at < 0 ? nullptr : cells + at;
}

int32_t probe_map_key(Ref table, const Cell* key_cell, Comparison op, MapSlot* bucket) {
    if (record_of(table)->occupied >= record_of(table)->upper) [[unlikely]] grow_map(table);
    if (by_number(key_cell, op)) return probe_number(table, key_cell, bucket);
    if (by_text(key_cell, op)) return probe_string(table, key_cell, op, bucket).at;
    Cell key = set_word_key(key_cell);
    return probe_map(table, &key, op, bucket);
}

namespace {

// Fills the slot with the new key at cell index position, its short-key word too when the key
// is in its place (a map's table never empties a bucket but by emptying them all, so that word
// is 0 until then). A number's key may not be in its place yet (store_map_number): it has none.
template <bool Placed = true>
inline void claim(Record* r, MapSlot slot, int32_t position) {
    uint32_t* words = map_words(r);
    assert(slot.bucket < static_cast<uint32_t>(r->buckets) && words[slot.bucket] == 0);
    assert(!has_sides(r) || side_at(map_sides(r), slot.bucket) == 0);
    ++r->occupied;
    words[slot.bucket] = map_word(position, slot.tag);
    if (Placed && cells_of(r)[position].is(Type::string)) {
        r->indexes |= texts_claimed;
        if (has_sides(r))
            if (const uint64_t side = short_key_word(cells_of(r) + position)) set_side(map_sides(r), slot.bucket, side);
    }
    ++r->size;
}

}  // namespace

void claim_map_bucket(Ref table, MapSlot slot, int32_t position) { claim(record_of(table), slot, position); }

int32_t store_map_number(Ref table, const Cell* key, int32_t position) {
    if (record_of(table)->occupied >= record_of(table)->upper) [[unlikely]] grow_map(table);
    MapSlot slot{};
    int32_t at = probe_number(table, key, &slot);
    if (at < 0) claim<false>(record_of(table), slot, position);
    return at;
}

// Making and indexing --------------------------------------------------------------------------

namespace {

// A context's word table made from its prototype's (an object or error made from another): a
// record and words of its own, the buckets (flags and keys) the prototype's until one of the
// two adds a word. Most such contexts never do, and the buckets are two of the four buffers a
// copy would make. The words are its own: each context marks its fields set in its word cells.
Ref share_buckets(Ref prototype, Ref words) {
    Ref t = memory::copy_series_buffer(buffer_of(prototype));
    Record* r = record_of(t);
    r->series = words;
    r->indexes = shared_buckets;
    record_of(prototype)->indexes = shared_buckets;
    return t;
}

}  // namespace


Ref make(int32_t size, const Cell* source, int32_t kind, int32_t sub_kind) {
    // The source may lie in a buffer that the first allocation moves: read it now. A context's
    // word table is made from its prototype's (a context! cell), any other from a series.
    if (kind == kind_words && sub_kind == 2 && source) {
        Ref prototype = context::table_in(source);
        Ref words = memory::copy_series_buffer(buffer_of(record_of(prototype)->series));
        return share_buckets(prototype, words);
    }
    Ref source_node = source ? refs::series_node(source) : 0;
    int32_t source_head = source ? refs::series_head(source) : 0;

    Ref table = make_filled(record_bytes, 0);
    buffer_of(table)->tail = buffer_of(table)->head + sizeof(Record);
    KeepTable keep(table);
    Record* r = record_of(table);
    r->kind = kind;
    if (kind == kind_id || kind == kind_ownership) {
        r->indexes = (sub_kind + 1) * 16;
        r->stamp = collection_stamp();
    }
    if (size < 4) size = 4;
    if (kind == kind_words && size >= 4000) size *= 2;
    int32_t buckets = kind == kind_map ? map_buckets(size) : pow2_checked(static_cast<int64_t>(size / hb::load));
    r->buckets = buckets;
    r->upper = kind == kind_map ? map_upper(buckets) : static_cast<int32_t>(buckets * hb::load);
    if (kind == kind_map) {
        // Short-key words come with a growth (place_map), or with the room put_all takes.
        Ref keys = new_map_words(buckets, false);
        record_of(table)->keys = keys;
    } else {
        Ref flags = new_flags(buckets);
        record_of(table)->flags = flags;
        Ref keys = new_keys(buckets);
        record_of(table)->keys = keys;
    }
    if (kind == kind_hash) {
        Ref index = memory::alloc_bytes_filled(int64_t(size) * 4, 0xFF);
        record_of(table)->indexes = static_cast<int32_t>(index);
        Ref chains = memory::alloc_bytes(16);
        record_of(table)->chains = chains;
    }
    if (kind == kind_id || kind == kind_ownership || !source) {
        Ref series = memory::alloc_cells(size);
        record_of(table)->series = series;
        return table;
    }
    record_of(table)->series = source_node;
    put_all(table, source_head, kind == kind_map ? 2 : 1);
    return table;
}

Cell* put(Ref table, Cell* value) {
    int32_t status;
    return insert(table, value, &status);
}

namespace {

// A value with a NaN in it (a float, a percent, a point) equals nothing, itself included,
// yet a hash! groups such values as it groups equal ones: as groups of one they would all
// sit in one probe chain, and each insertion would walk every one before it. Cells of
// identical bits, header included (a money! keeps its sign there), are one group; float
// and percent NaNs of any bits too.
bool same_group_q(const Cell* a, const Cell* b) {
    if (a->type() != b->type()) return false;
    if (std::memcmp(a, b, sizeof(Cell)) == 0) return true;
    return (a->is(Type::float_) || a->is(Type::percent)) && std::isnan(refs::float_value(a)) &&
           std::isnan(refs::float_value(b));
}

}  // namespace

namespace {
Cell* insert_probed(Ref table, int32_t position, hb::Probe p);
}  // namespace

Cell* insert(Ref table, Cell* value, int32_t* status) {
    Record* r = record_of(table);
    int32_t kind = r->kind;
    auto at = static_cast<int32_t>(value - cells_of(r));  // the cell's index: a rebuild resets the base
    if (status) *status = 0;
    if (kind == kind_map) {
        MapSlot slot{};
        if (probe_map_key(table, value, actions::op::strict_equal, &slot) < 0) claim(record_of(table), slot, at);
        return cells_of(record_of(table)) + at;
    }
    if (r->occupied >= r->upper) {
        if (kind == kind_hash) {
            rebuild(table, grow_request(r));
            if (status) *status = rebuilt;
            return cells_of(record_of(table)) + at;
        }
        resize_in_place(table, grow_request(r));
        r = record_of(table);
    }
    value = cells_of(r) + at;
    if (kind == kind_hash && r->stamp == 0 && address_keyed(value->type())) r->stamp = collection_stamp();
    return insert_probed(table, at + r->base, hb::Probe(hash_value(value, false), r->buckets));
}

namespace {

// insert's walk of the probe sequence of the key at position, its bucket claimed when the
// key is new.
Cell* insert_probed(Ref table, int32_t position, hb::Probe p) {
    Record* r = record_of(table);
    const int32_t kind = r->kind;
    int64_t reuse = -1;
    do {
        uint32_t s = hb::state(flags_of(r), p.i);
        if (s == hb::empty) break;
        if (s == hb::deleted) {
            if (reuse < 0) reuse = p.i;
            continue;
        }
        const int32_t key = keys_of(r)[p.i];
        Cell* cell = cell_of_key(r, position);
        if (kind == kind_hash) {
            Cell* first = cell_of_key(r, group_first(r, key));
            if (first->type() == cell->type() &&
                (same_group_q(first, cell) || actions::compare(first, cell, actions::op::equal))) {
                join_group(table, p.i, key, position);
                set_index_entry(table, position, static_cast<int32_t>(p.i) + 1);
                return cell_of_key(record_of(table), position);
            }
        } else {
            if (actions::compare(cell_of_key(r, key), cell, actions::op::strict_equal))
                return cell_of_key(record_of(table), position);
        }
        r = record_of(table);
    } while (p.next());

    r = record_of(table);
    uint32_t bucket = reuse >= 0 ? static_cast<uint32_t>(reuse) : p.i;
    assert(!hb::is_live(flags_of(r), bucket));
    if (hb::is_empty(flags_of(r), bucket)) ++r->occupied;
    hb::set(flags_of(r), bucket, hb::live);
    keys_of(r)[bucket] = position;
    ++r->size;
    if (kind == kind_hash) set_index_entry(table, position, static_cast<int32_t>(bucket) + 1);
    return cell_of_key(record_of(table), position);
}

}  // namespace

void put_all(Ref table, int32_t start, int32_t step) {
    int32_t kind = record_of(table)->kind;
    assert(record_of(table)->base == 0);  // made, rebuilt or cleared: positions are indexes
    if (step < 1) step = 1;
    // A map's repeated key gives its value to the first pair, and its own pair leaves the
    // block. The pairs leave together once the table is filled: moving the rest of the block
    // down for each one cost time quadratic in the repeats.
    std::vector<int32_t> repeats;
    // A map takes room for all its pairs before any is placed: a growth while they are placed
    // would place those not yet placed too, which their own placing would then take for
    // repeated keys and drop.
    if (kind == kind_map) {
        const Record* r = record_of(table);
        const int32_t pairs = cell_count(r) / 2;
        if (pairs > r->upper) empty_map_words(table, map_buckets(pairs));
        else if (!has_sides(r) && sides_for(r, r->buckets)) empty_map_words(table, r->buckets);
    }
    for (int32_t i = std::max(start, 0); i < cell_count(record_of(table));) {
        if (kind != kind_map) {
            int32_t status;
            insert(table, cells_of(record_of(table)) + i, &status);
            if (status == rebuilt) return;
            i += step;
            continue;
        }
        if (i + 1 >= cell_count(record_of(table))) break;  // a key without its value
        assert(record_of(table)->occupied < record_of(table)->upper);  // placing never grows
        // One walk of the key's probe sequence finds an earlier pair of the key or the bucket
        // the key takes: a search, then an insertion, walked it twice.
        MapSlot slot{};
        const int32_t at = probe_map_key(table, cells_of(record_of(table)) + i, actions::op::strict_equal, &slot);
        if (at >= 0) {
            Cell* cells = cells_of(record_of(table));
            cells[at + 1] = cells[i + 1];
            repeats.push_back(i);
            i += step;
            continue;
        }
        claim(record_of(table), slot, i);
        if (prepare_map_key) {
            Cell key = cells_of(record_of(table))[i];
            prepare_map_key(&key);
            cells_of(record_of(table))[i] = key;
        }
        i += step;
    }
    if (repeats.empty()) return;
    Record* r = record_of(table);
    Cell* cells = cells_of(r);
    const int32_t n = cell_count(r);
    int32_t to = repeats.front();
    size_t next = 0;
    for (int32_t from = to; from < n;) {
        if (next < repeats.size() && repeats[next] == from) {
            ++next;
            from += 2;
            continue;
        }
        cells[to++] = cells[from++];
    }
    buffer_of(r->series)->tail -= uint32_t(n - to) * sizeof(Cell);
    // The kept pairs have moved: the table is indexed again over their new places.
    rebuild(table, r->size);
}

// Lookup ---------------------------------------------------------------------------------------

Cell* find(Ref table, const Cell* key_cell, int32_t start, int32_t skip, Comparison op, bool last, bool reverse) {
    if (record_of(table)->kind == kind_map) return find_map_key(table, key_cell, op);
    refresh_after_collection(table);
    Record* r = record_of(table);
    int32_t kind = r->kind;
    Cell key = *key_cell;
    if (kind == kind_map && word_family(key.type())) key.set_type(Type::set_word);
    bool forward = !last && !reverse;
    int32_t step = skip == 0 ? 1 : (skip < 0 ? (skip == INT32_MIN ? INT32_MAX : -skip) : skip);
    start += r->base;
    int32_t best = forward ? cell_count(r) + r->base : -1;
    bool found = false;

    auto consider = [&](int32_t l) {
        int32_t distance;
        if (reverse) {
            if (l >= start || l <= best) return;
            distance = start - l - 1;
        } else {
            if (l < start || (last ? l <= best : l >= best)) return;
            distance = l - start;
        }
        int32_t rest = distance % step;
        if (rest < 0) rest += step;
        if (rest != 0 || !actions::compare(cell_of_key(record_of(table), l), &key, op)) return;
        best = l;
        found = true;
    };

    const bool plain_integers = key.is(Type::integer) && (op == actions::op::equal || op == actions::op::strict_equal);
    hb::Probe p(hash_value(&key, false), r->buckets);
    do {
        r = record_of(table);
        uint32_t s = hb::state(flags_of(r), p.i);
        if (s == hb::empty) return nullptr;
        if (s == hb::deleted) continue;
        int32_t k = keys_of(r)[p.i];
        if (kind != kind_hash) {
            Cell* stored = cell_of_key(r, k);
            if (plain_integers) {  // the common integer key needs no compare action
                if (stored->is(Type::integer) && refs::integer_value(stored) == refs::integer_value(&key)) return stored;
                continue;
            }
            if ((stored->type() == key.type() || key.type() == text_key) && actions::compare(stored, &key, op))
                return cell_of_key(record_of(table), k);
            continue;
        }
        if (!actions::compare(cell_of_key(r, group_first(r, k)), &key, actions::op::equal)) continue;
        if (k >= 0) {
            consider(k);
        } else {
            for (int32_t m = 0; m < word_count(list_of(record_of(table), -k)); ++m)
                consider(static_cast<int32_t>(words(list_of(record_of(table), -k))[m]));
        }
        if (found) return cell_of_key(record_of(table), best);
    } while (p.next());
    return nullptr;
}

Cell* find_next(Ref table, const Cell* key_cell, int32_t* bucket, int32_t* step) {
    assert(record_of(table)->kind == kind_map);
    // The walk of the map's own probe sequence, where the key was placed: a walk by another
    // (the sequence of a hash!) missed an integer key, which a map places by its number.
    Cell key = set_word_key(key_cell);
    MapProbe p = map_key_probe(&key, record_of(table)->buckets);
    if (*bucket >= 0) {
        p.i = static_cast<uint32_t>(*bucket);
        p.step = static_cast<uint32_t>(*step);
        if (!p.next()) return nullptr;
    }
    do {
        Record* r = record_of(table);
        const uint32_t w = map_words(r)[p.i];
        if (w == 0) return nullptr;
        if ((w & tag_bits) != p.tag) continue;
        const int32_t k = map_position(w);
        if (cells_of(r)[k].type() == key.type() && actions::compare(cells_of(r) + k, &key, actions::op::equal)) {
            *bucket = static_cast<int32_t>(p.i);
            *step = static_cast<int32_t>(p.step);
            return cells_of(record_of(table)) + k;
        }
    } while (p.next());
    return nullptr;
}

// Removal and position keeping ---------------------------------------------------------------

void delete_(Ref table, Cell* cell) {
    Record* r = record_of(table);
    if (r->kind == kind_hash) {
        unindex(r, key_of_cell(r, cell));
    } else if (r->kind == kind_map || r->kind == kind_words) {
        // The pair stays in the block and its key stays live, so storing the key again
        // revives it in place. A pair already removed is not counted twice.
        if (cell[1].header != 0) {
            cell[1].header = 0;
            --r->size;
        }
    }
}

void delete_range(Ref table, int32_t index, int32_t count) {
    Record* r = record_of(table);
    if (r->kind != kind_hash) return;
    int32_t n = cell_count(r);
    index = std::max(index, 0);
    if (index >= n || count <= 0) return;
    count = std::min(count, n - index);
    if (index == 0 && count == n) {
        fill_room(r->flags, hb::empty_fill);
        fill_room(static_cast<Ref>(r->indexes), 0xFF);
        empty_series(r->chains);
        r->size = 0;
        r->occupied = 0;
        r->base = 0;
        return;
    }
    for (int32_t p = index; p < index + count; ++p) unindex(r, p + r->base);
}

namespace {

// refresh for the n cells removed from the head of the series, rest cells following them:
// they leave the index, and the base takes the others' positions down with it.
int32_t drop_front(Record* r, int32_t n, int32_t rest) {
    for (int32_t p = r->base, end = r->base + n; p < end; ++p) unindex(r, p);
    r->base += n;
    // The index array keeps a dead entry for each cell so removed: once those outnumber the
    // cells left, a rebuild (as long as the cells so removed) counts positions from 0 again.
    return r->base > rest ? 1 : 0;
}

}  // namespace

int32_t refresh(Ref table, int32_t offset, int32_t index, int32_t count, bool adjust) {
    if (record_of(table)->kind != kind_hash || count < 0 || index < 0) return 0;
    if (adjust && offset < 0 && index + offset == 0) return drop_front(record_of(table), -offset, count);
    if (count > refresh_limit) return 1;
    index += record_of(table)->base;
    if (adjust && offset > 0) grow_index(table, count + index + offset);
    Record* r = record_of(table);
    if (adjust && offset < 0)
        for (int32_t p = std::max(index + offset, 0); p < index; ++p) unindex(r, p);
    remap_positions(r, index, index + count, [offset](int32_t p) { return p + offset; });
    if (adjust && offset != 0) {
        int32_t room = index_room(r);
        int32_t* entries = index_of(r);
        int32_t from = index, to = index + offset;
        int32_t n = std::min(count, room - std::max(from, to));
        if (to < 0) {  // the removed cells lay before the buffer's start: nothing to land on
            n -= -to;
            from += -to;
            to = 0;
        }
        if (n > 0) {
            std::memmove(entries + to, entries + from, size_t(n) * 4);
            // Entries the move uncovered belong to no cell now.
            int32_t low = offset > 0 ? from : std::max(to + n, from);
            int32_t high = offset > 0 ? std::min(to, from + n) : from + n;
            for (int32_t p = low; p < high; ++p) entries[p] = -1;
        }
    }
    return 0;
}

void move(Ref table, int32_t destination, int32_t source, int32_t count) {
    if (record_of(table)->kind != kind_hash || count <= 0 || destination == source) return;
    if (destination < 0 || source < 0) return;
    destination += record_of(table)->base;
    source += record_of(table)->base;
    int32_t low = std::min(source, destination);
    int32_t high = std::max(source, destination) + count;
    grow_index(table, high);
    Record* r = record_of(table);
    auto map = [=](int32_t p) {
        if (p >= source && p < source + count) return p - source + destination;
        if (destination > source) return (p >= source + count && p < destination + count) ? p - count : p;
        return (p >= destination && p < source) ? p + count : p;
    };
    remap_positions(r, low, high, map);
    int32_t* entries = index_of(r);
    std::vector<int32_t> saved(entries + low, entries + high);
    for (int32_t p = low; p < high; ++p) entries[map(p)] = saved[size_t(p - low)];
}

// Whole-table operations -----------------------------------------------------------------------

Ref copy(Ref table, Ref series) {
    Ref t = memory::copy_series_buffer(buffer_of(table));
    KeepTable keep(t);
    if (record_of(table)->flags) {
        Ref flags = memory::copy_series_buffer(buffer_of(record_of(table)->flags));
        record_of(t)->flags = flags;
    }
    Ref keys = memory::copy_series_buffer(buffer_of(record_of(table)->keys));
    record_of(t)->keys = keys;
    int32_t kind = record_of(t)->kind;
    if (kind == kind_words) record_of(t)->indexes = 0;  // its buckets are its own
    if (kind == kind_hash) {
        Ref index = memory::copy_series_buffer(buffer_of(static_cast<Ref>(record_of(table)->indexes)));
        record_of(t)->indexes = static_cast<int32_t>(index);
        // Each duplicate list is copied too: the two tables change their groups apart.
        Ref chains = memory::copy_series_buffer(buffer_of(record_of(table)->chains));
        record_of(t)->chains = chains;
        for (int32_t i = 0; i < word_count(chains); ++i) {
            Ref list = words(chains)[i];
            if (!list) continue;
            Ref twin = memory::copy_series_buffer(buffer_of(list));
            words(chains)[i] = twin;
        }
    }
    if (!series && (kind == kind_id || kind == kind_ownership))
        series = memory::copy_series_buffer(buffer_of(record_of(table)->series));
    if (series) record_of(t)->series = series;
    return t;
}

void clear(Ref table) {
    Record* r = record_of(table);
    r->size = 0;
    r->occupied = 0;
    r->base = 0;
    empty_series(r->series);
    if (r->kind == kind_map) {
        fill_room(r->keys, 0);
        r->indexes &= with_side_words;
    }
    else fill_room(r->flags, hb::empty_fill);
    // Old duplicate lists would stay reachable through the chain buffer until a rebuild.
    if (r->kind == kind_hash) empty_series(r->chains);
}

void rebuild(Ref table, int32_t size) {
    if (record_of(table)->kind == kind_map) {
        // Every pair of the block is placed, whatever size says.
        const int32_t pairs = cell_count(record_of(table)) / 2;
        place_map(table, std::max(pow2_checked(static_cast<int64_t>(std::max(size, pairs) * 1.5)), 4));
        return;
    }
    NoNodeMoves hold;
    uint32_t collections_on_entry = collector::stats.collections;
    int32_t c = pow2_checked(static_cast<int64_t>(std::max(size, 0) * 1.5));
    int32_t buckets = std::max(c, 4);
    Ref flags = new_flags(buckets);
    Ref keys = new_keys(buckets);
    Record* r = record_of(table);
    r->flags = flags;
    r->keys = keys;
    r->buckets = buckets;
    // From the bucket count, not c: a size below 3 would otherwise give a limit of 0 and
    // the first insertion would rebuild again.
    r->upper = static_cast<int32_t>(buckets * hb::load);
    r->size = r->occupied = 0;
    r->stamp = 0;
    if (r->kind == kind_hash) {
        empty_series(r->chains);
        // Positions count from 0 again: no entry may stand for a cell by its old position.
        if (r->base) fill_room(static_cast<Ref>(r->indexes), 0xFF);
        r->base = 0;
    }
    put_all(table, 0, 1);
    r = record_of(table);
    if (r->stamp) r->stamp = collections_on_entry + 1;
}

void resize(Ref table, int32_t buckets) {
    switch (record_of(table)->kind) {
        case kind_hash: rebuild(table, buckets); break;
        case kind_map: {
            // A table whose pairs are not placed yet takes empty buckets: placing the block's
            // pairs here would index them ahead of the put_all that places them.
            const int32_t g = std::max(pow2_checked(buckets), 4);
            if (record_of(table)->occupied == 0) empty_map_words(table, g);
            else if (record_of(table)->occupied < map_upper(g)) place_map(table, g);
            break;
        }
        case kind_words: resize_in_place(table, buckets); break;
        default: resize_entries(table, buckets); break;
    }
}

void refresh_after_collection(Ref table) {
    Record* r = record_of(table);
    if (r->stamp == 0 || r->stamp == collection_stamp() || collector::running_q()) return;
    if (r->kind == kind_hash) rebuild(table, cell_count(r));
    else if (r->kind == kind_id || r->kind == kind_ownership) rehash_after_collection(table);
}

// Moved nodes change the keys' hashes, and purged entries leave holes: the live entries
// slide down to the series' start and are placed again, without allocating.
void rehash_after_collection(Ref table) {
    Record* r = record_of(table);
    fill_room(r->flags, hb::empty_fill);
    r->size = r->occupied = 0;
    uint32_t entry = static_cast<uint32_t>(r->indexes);
    SeriesBuffer* s = buffer_of(r->series);
    uint8_t* base = s->head_ptr();
    uint32_t used = s->used_bytes(), kept = 0;
    for (uint32_t offset = 0; offset + entry <= used; offset += entry) {
        auto* key = reinterpret_cast<Cell*>(base + offset);
        if (!entry_live(key)) continue;
        if (kept != offset) std::memmove(base + kept, base + offset, entry);
        place_entry(flags_of(r), keys_of(r), r->buckets, refs::entry_key(reinterpret_cast<Cell*>(base + kept)),
                    static_cast<int32_t>(kept));
        kept += entry;
        ++r->size;
    }
    s->tail = s->head + kept;
    r->occupied = r->size;
    r->stamp = collection_stamp();
}

// Kinds 3-4 ------------------------------------------------------------------------------------

Cell* put_key(Ref table, uint32_t key) {
    // Room first: the appending below must not allocate once a bucket is chosen.
    for (;;) {
        ensure_entry_room(table);
        refresh_after_collection(table);
        Record* r = record_of(table);
        if (r->occupied < r->upper) break;
        resize_entries(table, grow_request(r));
    }
    Record* r = record_of(table);
    uint32_t entry = static_cast<uint32_t>(r->indexes);
    uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    hb::Probe p(mix32(key), r->buckets);
    int64_t reuse = -1;
    do {
        uint32_t s = hb::state(flags, p.i);
        if (s == hb::empty) break;
        if (s == hb::deleted) {
            if (reuse < 0) reuse = p.i;
            continue;
        }
        Cell* e = entry_at(r, keys[p.i]);
        if (entry_live(e) && refs::entry_key(e) == key) {
            for (uint32_t c = 0; c < entry / 16; ++c) cell::set_type(e + c, Type::unset);
            return e + 1;
        }
    } while (p.next());
    uint32_t bucket;
    int32_t offset;
    if (reuse >= 0) {
        bucket = static_cast<uint32_t>(reuse);
        offset = keys[bucket];
    } else {
        bucket = p.i;
        SeriesBuffer* s = buffer_of(r->series);
        offset = static_cast<int32_t>(s->used_bytes());
        s->tail += entry;
        ++r->occupied;
    }
    hb::set(flags, bucket, hb::live);
    keys[bucket] = offset;
    ++r->size;
    Cell* e = entry_at(r, offset);
    for (uint32_t c = 0; c < entry / 16; ++c) cell::make(e + c, Type::unset);
    refs::set_entry_key(e, key);
    return e + 1;
}

Cell* get_key(Ref table, uint32_t key) {
    refresh_after_collection(table);
    Record* r = record_of(table);
    int32_t bucket = find_entry(r, key);
    return bucket < 0 ? nullptr : entry_at(r, keys_of(r)[bucket]) + 1;
}

Cell* remove_key(Ref table, uint32_t key) {
    refresh_after_collection(table);
    Record* r = record_of(table);
    int32_t bucket = find_entry(r, key);
    if (bucket < 0) return nullptr;
    hb::set(flags_of(r), bucket, hb::deleted);
    --r->size;
    Cell* e = entry_at(r, keys_of(r)[bucket]);
    e->header = 0;
    return e + 1;
}

// Symbols and context words --------------------------------------------------------------------

int32_t intern_symbol(Ref table, const uint8_t* name, int32_t length, bool case_insensitive) {
    Record* r = record_of(table);
    if (r->occupied >= r->upper) {
        resize_in_place(table, 16 * grow_request(r));
        r = record_of(table);
    }
    // One probe serves both searches: the exact spelling, and the first case variant on the
    // way, which a new spelling takes as its alias.
    hb::Probe p(symbol_hash(name, static_cast<size_t>(length)), r->buckets);
    int32_t variant = 0;
    uint32_t* flags = flags_of(r);
    int32_t* keys = keys_of(r);
    Cell* symbols = cells_of(r);
    do {
        if (hb::is_empty(flags, p.i)) break;
        if (!hb::is_live(flags, p.i)) continue;
        Cell* sym = symbols + keys[p.i];
        SeriesBuffer* spelled = buffer_of(refs::symbol_name(sym));
        if (spelled->used_bytes() != static_cast<uint32_t>(length)) continue;
        if (std::memcmp(spelled->head_ptr(), name, size_t(length)) == 0) return keys[p.i] + 1;
        if (case_insensitive && !variant && same_ignoring_ascii_case(spelled->head_ptr(), name, size_t(length))) {
            int32_t alias = refs::symbol_alias(sym);
            variant = alias > 0 ? alias : keys[p.i] + 1;
        }
    } while (p.next());
    uint32_t bucket = p.i;
    assert(hb::is_empty(flags, bucket));

    // The name may lie in a buffer that the allocations move: copy it first (on the machine
    // stack for the usual short name: start-up interns thousands).
    uint8_t short_name[64];
    std::vector<uint8_t> long_name;
    const uint8_t* spelling = short_name;
    if (static_cast<size_t>(length) <= sizeof short_name) {
        if (length) std::memcpy(short_name, name, size_t(length));
    } else {
        long_name.assign(name, name + length);
        spelling = long_name.data();
    }
    Ref bytes = memory::alloc_bytes(int64_t(length) + 1);
    SeriesBuffer* b = buffer_of(bytes);
    if (length) std::memcpy(b->head_ptr(), spelling, size_t(length));
    b->head_ptr()[length] = 0;
    b->tail = b->head + static_cast<uint32_t>(length);

    SeriesBuffer* s = buffer_of(record_of(table)->series);
    if (s->tail_ptr() + sizeof(Cell) > s->data_end()) s = memory::expand_series(s, 0);
    auto id = static_cast<int32_t>(s->used_bytes() / sizeof(Cell)) + 1;
    refs::make_symbol_at(s->cells_end(), variant ? variant : -1, 0, bytes);
    s->tail += sizeof(Cell);

    r = record_of(table);
    hb::set(flags_of(r), bucket, hb::live);
    keys_of(r)[bucket] = id - 1;
    ++r->size;
    ++r->occupied;
    return id;
}

namespace {

// A new word at the tail of a words table, its bucket (empty) found by the lookup.
[[gnu::noinline]] int32_t add_found_word(Ref table, uint32_t bucket, int32_t symbol_id, Ref context, int32_t* index) {
    own_buckets(table);  // (a copy of the same buckets: the bucket found stays the one to fill)
    Record* r = record_of(table);
    assert(hb::is_empty(flags_of(r), bucket));
    SeriesBuffer* s = buffer_of(r->series);
    if (s->tail_ptr() + sizeof(Cell) > s->data_end()) s = memory::expand_series(s, 0);
    auto position = static_cast<int32_t>(s->used_bytes() / sizeof(Cell));
    refs::make_word_at(s->cells_end(), Type::word, context, symbol_id, position);
    s->tail += sizeof(Cell);

    r = record_of(table);
    hb::set(flags_of(r), bucket, hb::live);
    keys_of(r)[bucket] = position;
    ++r->size;
    ++r->occupied;
    if (index) *index = position;
    return -1;
}

}  // namespace

int32_t find_word(Ref table, int32_t symbol_id, bool case_insensitive, Ref context, int32_t* index) {
    Record* r = record_of(table);
    if (context && r->occupied >= r->upper) {
        resize_in_place(table, 16 * grow_request(r));
        r = record_of(table);
    }
    const int32_t canonical = symbol::resolve(symbol_id);
    const uint32_t* flags = flags_of(r);
    hb::Probe p(mix32(static_cast<uint32_t>(canonical)), r->buckets);
    // Binding looks up every word of a body in a small context, most of them in vain: a first
    // bucket that is empty answers without the keys or the words.
    if (!hb::is_empty(flags, p.i)) {
        const int32_t* keys = keys_of(r);
        const Cell* words_cells = cells_of(r);
        do {
            if (hb::is_empty(flags, p.i)) break;
            if (!hb::is_live(flags, p.i)) continue;
            int32_t stored = refs::word_symbol(&words_cells[keys[p.i]]);
            // The same spelling, most often, needs no alias lookup.
            if (stored == symbol_id || (case_insensitive && symbol::resolve(stored) == canonical)) {
                if (index) *index = keys[p.i];
                return keys[p.i];
            }
        } while (p.next());
    }
    if (!context) return -1;
    return add_found_word(table, p.i, symbol_id, context, index);
}

// Collector steps ------------------------------------------------------------------------------

void mark(Ref* slot) {
    collector::keep(slot);
    SeriesBuffer* record = buffer_of(*slot);
    uint32_t now = collection_stamp();
    uint8_t* marked = record->head_ptr() + marked_at;
    uint32_t last;
    std::memcpy(&last, marked, 4);
    if (last == now) return;
    std::memcpy(marked, &now, 4);

    Record* r = record_of(*slot);
    auto keep_plain = [](Ref* s) {
        if (*s) collector::keep(s);
    };
    keep_plain(&r->flags);
    keep_plain(&r->keys);
    if (r->kind == kind_hash) {
        auto index = static_cast<Ref>(r->indexes);
        if (index) {
            collector::keep(&index);
            r->indexes = static_cast<int32_t>(index);
        }
        if (r->chains) {
            collector::keep(&r->chains);
            SeriesBuffer* c = buffer_of(r->chains);
            auto* lists = reinterpret_cast<Ref*>(c->head_ptr());
            auto* end = reinterpret_cast<Ref*>(c->tail_ptr());
            for (Ref* l = lists; l < end; ++l) keep_plain(l);
        }
    }
    if (r->series) {
        if (r->kind == kind_id || r->kind == kind_ownership) {
            // These tables are weak: they keep their entry series but not what the entries
            // name, and purge drops the entries whose keys or owners died. Nodes moved by
            // this collection are still rewritten in them.
            collector::keep(&r->series);
            SeriesBuffer* s = buffer_of(r->series);
            uint32_t entry = static_cast<uint32_t>(r->indexes);
            for (uint8_t* e = s->head_ptr(); e + entry <= s->tail_ptr(); e += entry) {
                auto* key = reinterpret_cast<Cell*>(e);
                if (!entry_live(key)) continue;
                collector::forward_node(refs::entry_key_slot(key));
                for (Cell* v = key + 1; v < reinterpret_cast<Cell*>(e + entry); ++v) collector::forward_cell(v);
            }
        } else {
            collector::keep_series(&r->series);
        }
    }
}

void purge(Ref table) {
    Record* r = record_of(table);
    if (r->kind != kind_id && r->kind != kind_ownership) return;
    SeriesBuffer* s = buffer_of(r->series);
    uint32_t entry = static_cast<uint32_t>(r->indexes);
    for (uint8_t* e = s->head_ptr(); e + entry <= s->tail_ptr(); e += entry) {
        auto* key = reinterpret_cast<Cell*>(e);
        if (!entry_live(key)) continue;
        Ref node = refs::entry_key(key);
        bool dead = !memory::marked(buffer_of(node));
        if (!dead && r->kind == kind_ownership) {
            const Ref owner = refs::object_context(key + 2);
            if (owner && !memory::marked(buffer_of(owner))) dead = true;
        }
        if (!dead) continue;
        // The values go too: they may name what just died, and a stack scan that finds the
        // entry series would mark them as cells.
        for (Cell* c = key; c < reinterpret_cast<Cell*>(e + entry); ++c) c->header = 0;
    }
}

void purge_all() {
    for (Ref* slot : purged_tables)
        if (*slot) purge(*slot);
}

void register_purged(Ref* slot) { purged_tables.push_back(slot); }

void unregister_purged(Ref* slot) { std::erase(purged_tables, slot); }

}  // namespace zuv::hashtable
