// The boot image: decoding the boot data, the largest part of start-up, replaced by copying
// the pages it wrote. Decoding reads only the arena, the memory manager's state, the symbol
// alias bits and the boot data, so where all of them are as they were when the image was made,
// it would write the same pages and leave the same state; anything else decodes.
#include "library/boot-image.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "library/boot.h"
#include "library/routines.h"
#include "memory/arena.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "memory/symbol.h"
#include "runtime/fatal.h"
#include "runtime/platform.h"

namespace zuv::boot::image {

const uint8_t* embedded = nullptr;
std::size_t embedded_size = 0;
std::vector<uint8_t>* recording = nullptr;
bool used = false;
bool read_from_file = true;

namespace {

using memory::page_size;

constexpr char magic[8] = {'Z', 'U', 'V', 'I', 'M', 'A', 'G', 'E'};
constexpr std::size_t digest_size = 64;

static_assert(sizeof(memory::MemoryRoot) == 48 && sizeof(memory::State) == 88 &&
                  sizeof(memory::ArenaState) == 56,
              "the states are compared as bytes: no padding");

// What decoding reads outside the arena and the memory manager: the cells and references the
// runtime holds for the root block, the symbol table and the global context, and the stacks.
struct Inputs {
    Cell root;
    Cell symbols;
    uint64_t symbol_index;
    uint64_t global;
    uint64_t stacks[7];  // arena offsets of the stack pointers
};
static_assert(sizeof(Inputs) == 32 + 16 + 56, "compared as bytes: no padding");

Inputs inputs() {
    Inputs in{block::root, symbol::table, symbol::table_index, context::global, {}};
    const void* stacks[7] = {stack::arguments_bottom, stack::arguments_base, stack::arguments_top, stack::arguments_end,
                             stack::calls_bottom,     stack::calls_top,      stack::calls_end};
    for (int i = 0; i < 7; ++i) in.stacks[i] = stacks[i] ? memory::ref(stacks[i]) : 0;
    return in;
}

struct Header {
    char magic[8];
    uint64_t header_size;
    char digest[digest_size];  // of the boot data the image was decoded from
    memory::ArenaState arena_before;
    memory::State memory_before;
    Inputs inputs_before;
    uint64_t arena_hash;       // of the pages in [floor, high water) before
    uint64_t aliases_known_before;
    uint64_t alias_hash_before;
    memory::ArenaState arena_after;
    memory::State memory_after;
    uint64_t aliases_known_after;
    uint64_t alias_words;      // then the alias bits after, one uint64_t each,
    uint64_t section_count;    // the section roots, one int32_t each,
    uint64_t block_count;      // the blocks decoding took, one memory::OsBlock each,
    uint64_t run_count;        // the runs of pages written, one Run each, and their bytes,
    int64_t routine_texts_root;  // where decoding put the routines' texts lexed ahead, or -1
    uint64_t texts_offset;     // from the image's start: the routines' texts, each its length
    uint64_t text_count;       // as a uint64_t and its bytes
};

struct Run {
    uint32_t first;  // offset of the first page
    uint32_t pages;
};

// Sixteen lanes of 32 bits, two vectors of eight, so that hashing the arena's first megabytes
// costs little next to decoding: written over plain vectors, which the compiler lays out for
// whatever the machine has, so every build of it gives every page the same hash (the image is
// made by one machine and read by another).
typedef uint32_t Lanes __attribute__((vector_size(32)));

[[gnu::always_inline]] inline uint64_t hash_lanes(const uint8_t* p, std::size_t n) {
    constexpr uint32_t k = 0x9E3779B1u;
    Lanes low, high;
    for (int l = 0; l < 8; ++l) {
        low[l] = k ^ static_cast<uint32_t>(l);
        high[l] = k ^ static_cast<uint32_t>(l + 8);
    }
    std::size_t i = 0;
    for (; i + 2 * sizeof(Lanes) <= n; i += 2 * sizeof(Lanes)) {
        Lanes v, w;
        std::memcpy(&v, p + i, sizeof v);
        std::memcpy(&w, p + i + sizeof v, sizeof w);
        low = ((low ^ v) * k) ^ (low >> 15);
        high = ((high ^ w) * k) ^ (high >> 15);
    }
    constexpr uint64_t k64 = 0x9E3779B97F4A7C15ull;
    uint64_t r = n;
    for (; i < n; ++i) r = (r ^ p[i]) * k64;
    for (int l = 0; l < 8; ++l) r = ((r ^ low[l]) * k64) ^ (r >> 31);
    for (int l = 0; l < 8; ++l) r = ((r ^ high[l]) * k64) ^ (r >> 31);
    return r;
}

// Whole vectors, a kilobyte a round, told clear by one test: the clear pages are most of the
// arena read.
[[gnu::always_inline]] inline bool clear_lanes(const uint8_t* p) {
    typedef uint64_t Words __attribute__((vector_size(64)));
    for (std::size_t i = 0; i < page_size; i += 1024) {
        Words any = {};
        for (std::size_t k = 0; k < 1024; k += sizeof(Words)) {
            Words v;
            std::memcpy(&v, p + i + k, sizeof v);
            any |= v;
        }
        if ((any[0] | any[1] | any[2] | any[3] | any[4] | any[5] | any[6] | any[7]) != 0) return false;
    }
    return true;
}

// The same two compiled for wider vectors, taken where the machine has them: the same answers
// in half the instructions.
#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t hash_wide(const uint8_t* p, std::size_t n) { return hash_lanes(p, n); }
__attribute__((target("avx2"))) bool clear_wide(const uint8_t* p) { return clear_lanes(p); }

bool wide() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}

uint64_t hash_bytes(const uint8_t* p, std::size_t n) { return wide() ? hash_wide(p, n) : hash_lanes(p, n); }
bool zero_page(const uint8_t* p) { return wide() ? clear_wide(p) : clear_lanes(p); }
#else
uint64_t hash_bytes(const uint8_t* p, std::size_t n) { return hash_lanes(p, n); }
bool zero_page(const uint8_t* p) { return clear_lanes(p); }
#endif

uint64_t alias_hash() {
    return hash_bytes(reinterpret_cast<const uint8_t*>(symbol::alias_bits.data()),
                      symbol::alias_bits.size() * sizeof(uint64_t));
}

bool same(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

void put(std::vector<uint8_t>& out, const void* p, std::size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Reads the runs' pages, which the image holds from bytes on, straight from the program's
// file into their places in the arena, the image's header with them to see that the file holds
// this image. The pages of the image would otherwise each be mapped, copied and dropped again.
bool read_runs(const Header& h, const uint8_t* bytes, const std::vector<Run>& runs) {
    Header in_file;
    std::vector<uint8_t> between(static_cast<std::size_t>(bytes - embedded) - sizeof(Header));
    std::vector<platform::Extent> extents{{&in_file, sizeof in_file}, {between.data(), between.size()}};
    for (const Run& r : runs) extents.push_back({memory::at(r.first), std::size_t(r.pages) * page_size});
    return platform::read_program_file(embedded, extents.data(), extents.size()) && same(&in_file, &h, sizeof h);
}

}  // namespace

// Most of the pages before decoding are still clear (the stacks, the frames' free room): those
// are only checked to be clear, which costs a fraction of hashing them, and the others are
// hashed with their place, so that a page moved or cleared changes the hash as well.
uint64_t arena_hash(const memory::ArenaState& a) {
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h = a.high_water - a.floor;
    uint64_t o = a.floor;
    for (; o + page_size <= a.high_water; o += page_size) {
        const uint8_t* page = memory::at(static_cast<Ref>(o));
        if (zero_page(page)) continue;
        h = ((h ^ o) * k) ^ hash_bytes(page, page_size);
    }
    if (o < a.high_water) h = ((h ^ o) * k) ^ hash_bytes(memory::at(static_cast<Ref>(o)), a.high_water - o);
    return h;
}

bool apply() {
    if (embedded_size < sizeof(Header) || recording) return false;
    Header h;
    std::memcpy(&h, embedded, sizeof h);
    if (!same(h.magic, magic, sizeof magic) || h.header_size != sizeof(Header)) return false;
    if (std::string_view(h.digest, digest_size) != std::string_view(sources_digest)) return false;
    // The cheap facts first; the bytes last.
    const memory::ArenaState arena = memory::arena_state();
    const memory::State mem = memory::state();
    const Inputs in = inputs();
    if (!same(&arena, &h.arena_before, sizeof arena) || !same(&mem, &h.memory_before, sizeof mem) ||
        !same(&in, &h.inputs_before, sizeof in) ||
        symbol::aliases_known != h.aliases_known_before || !section_roots.empty() || arena.cold_ranges ||
        arena.idle_ranges)
        return false;
    if (alias_hash() != h.alias_hash_before || arena_hash(arena) != h.arena_hash) return false;

    const uint8_t* p = embedded + sizeof(Header);
    auto take = [&p](void* to, std::size_t n) {
        std::memcpy(to, p, n);
        p += n;
    };
    std::vector<uint64_t> alias_bits(h.alias_words);
    take(alias_bits.data(), h.alias_words * sizeof(uint64_t));
    std::vector<int32_t> roots(h.section_count);
    take(roots.data(), h.section_count * sizeof(int32_t));
    for (uint64_t i = 0; i < h.block_count; ++i) {
        memory::OsBlock b;
        take(&b, sizeof b);
        // The arena is as it was, so it hands out the same blocks in the same order.
        void* made = memory::os_alloc(b.size, b.populate != 0);
        if (memory::ref(made) - 4 != b.block) runtime::quit(runtime::assertion_failed);
    }
    std::vector<Run> runs(h.run_count);
    take(runs.data(), h.run_count * sizeof(Run));
    if (!read_from_file || !read_runs(h, p, runs)) {
        platform::populate_read(p, static_cast<std::size_t>(embedded + embedded_size - p));
        for (const Run& r : runs) take(memory::at(r.first), std::size_t(r.pages) * page_size);
        // Copied into the arena, the image is never read again: its pages would stay resident
        // beside their copy for the program's life.
        platform::release_read(embedded, embedded_size);
    }

    memory::set_state(h.memory_after);
    library::routine_texts::root_index = static_cast<int32_t>(h.routine_texts_root);
    symbol::alias_bits = std::move(alias_bits);
    symbol::aliases_known = static_cast<uint32_t>(h.aliases_known_after);
    section_roots = std::move(roots);
    const memory::ArenaState after = memory::arena_state();
    if (!same(&after, &h.arena_after, sizeof after)) runtime::quit(runtime::assertion_failed);
    used = true;
    return true;
}

std::vector<uint8_t> record(void (*decode)()) {
    Header h{};
    std::memcpy(h.magic, magic, sizeof magic);
    h.header_size = sizeof(Header);
    std::memcpy(h.digest, sources_digest, std::min(std::strlen(sources_digest), digest_size));
    h.arena_before = memory::arena_state();
    h.memory_before = memory::state();
    h.inputs_before = inputs();
    h.arena_hash = arena_hash(h.arena_before);
    h.aliases_known_before = symbol::aliases_known;
    h.alias_hash_before = alias_hash();
    const auto floor = static_cast<Ref>(h.arena_before.floor);
    const std::vector<uint8_t> before(memory::at(floor), memory::at(static_cast<Ref>(h.arena_before.high_water)));

    std::vector<memory::OsBlock> blocks;
    memory::os_alloc_log = &blocks;
    decode();
    memory::os_alloc_log = nullptr;

    h.arena_after = memory::arena_state();
    h.memory_after = memory::state();
    h.aliases_known_after = symbol::aliases_known;
    h.alias_words = symbol::alias_bits.size();
    h.section_count = section_roots.size();
    h.block_count = blocks.size();
    if (h.arena_after.cold_ranges || h.arena_after.idle_ranges) return {};  // not all pages are readable

    // The pages that differ from before; those above the old high water were zeros.
    static const uint8_t zeros[page_size] = {};
    std::vector<Run> runs;
    for (uint64_t o = floor; o < h.arena_after.high_water; o += page_size) {
        const uint8_t* old = o < h.arena_before.high_water ? before.data() + (o - floor) : zeros;
        if (same(memory::at(static_cast<Ref>(o)), old, page_size)) continue;
        if (!runs.empty() && runs.back().first + uint64_t(runs.back().pages) * page_size == o)
            ++runs.back().pages;
        else
            runs.push_back({static_cast<uint32_t>(o), 1});
    }
    h.run_count = runs.size();
    h.routine_texts_root = library::routine_texts::root_index;
    const std::vector<std::string> none;
    const std::vector<std::string>& texts = library::routine_texts::ahead ? *library::routine_texts::ahead : none;
    h.text_count = texts.size();

    std::vector<uint8_t> out;
    put(out, &h, sizeof h);
    put(out, symbol::alias_bits.data(), symbol::alias_bits.size() * sizeof(uint64_t));
    put(out, section_roots.data(), section_roots.size() * sizeof(int32_t));
    put(out, blocks.data(), blocks.size() * sizeof(memory::OsBlock));
    put(out, runs.data(), runs.size() * sizeof(Run));
    for (const Run& r : runs) put(out, memory::at(r.first), std::size_t(r.pages) * page_size);
    const uint64_t texts_offset = out.size();
    std::memcpy(out.data() + offsetof(Header, texts_offset), &texts_offset, sizeof texts_offset);
    for (const std::string& t : texts) {
        const uint64_t n = t.size();
        put(out, &n, sizeof n);
        put(out, t.data(), t.size());
    }
    return out;
}

bool routine_texts(std::vector<std::string>& out) {
    if (embedded_size < sizeof(Header)) return false;
    Header h;
    std::memcpy(&h, embedded, sizeof h);
    if (!same(h.magic, magic, sizeof magic) || h.header_size != sizeof(Header)) return false;
    if (std::string_view(h.digest, digest_size) != std::string_view(sources_digest)) return false;
    std::size_t at = h.texts_offset;
    for (uint64_t i = 0; i < h.text_count; ++i) {
        uint64_t n;
        if (at + sizeof n > embedded_size) return false;
        std::memcpy(&n, embedded + at, sizeof n);
        at += sizeof n;
        if (n > embedded_size - at) return false;
        out.emplace_back(reinterpret_cast<const char*>(embedded + at), n);
        at += n;
    }
    return true;
}

}  // namespace zuv::boot::image
