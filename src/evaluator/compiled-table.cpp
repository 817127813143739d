// The table of compiled blocks, by the block's node and head: a block's tree is read on its
// second run and found again by its key, the last one found at each slot in front of the
// others. At each collection the trees run since the last one stay, their cells the
// collector's roots, and the others are dropped; a tree dropped while it runs is freed by its
// last run.
#include "evaluator/compiled-tree.h"

namespace zuv::interpreter::compiled {

using namespace detail;

namespace detail {

// Trees dropped from the table so far: a tree a node noted for its callee is still the one
// the table holds while none was.
uint32_t drops = 0;
Entry front[1 << table_bits];
size_t copy_trees = 0;

}  // namespace detail

namespace {

constexpr size_t most_blocks = 4096;
constexpr uint8_t method_copy_runs = 4;
constexpr uint8_t library_runs = 4;
// The blocks seen run and not read yet, fewer slots than the trees' front: a block whose note
// another's took waits longer to be read, which keeps blocks run now and then, at start-up
// most of all, from being read at all.
constexpr int seen_bits = 10;
uint64_t seen_once[1 << seen_bits];
uint8_t seen_runs[1 << seen_bits];  // the runs of the block seen at that slot
inline uint32_t seen_slot(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - seen_bits));
}

// The runs of the blocks of objects' copies of methods, counted apart from the others': the
// copies of a few hundred objects called in turn, two of whose blocks met at one slot of the
// table above, took each other's note at every call and never reached their count, and so
// ran interpreted for good. Two ways a slot, the newcomer taking the way with fewer runs, and
// the counts of each collection their own (which may give a key to another block).
struct CopyRuns {
    uint64_t key;
    uint32_t collections;
    uint32_t runs;
};
constexpr int copy_runs_bits = 11;
CopyRuns copy_runs[1 << copy_runs_bits][2];
// The copies' trees the table holds (copy_trees), and the most it holds while the copies' runs
// are counted apart. Each copy's tree is its own: the trees of a few hundred objects' copies,
// each run once a round, no longer stay in the processor's caches, and run slower than the
// interpreter's walk of the bodies, all the more so with the copies past the limit interpreted
// between them. So once copies past the limit have reached their count (most_refused since the
// last collection), the copies' trees are dropped and their runs counted as any block's again,
// which reads only those run several times in a row; and counted apart again after a collection
// that saw no more than that many copies wanting a tree.
constexpr size_t most_copy_trees = 320;
constexpr uint32_t most_refused = 64;
bool copies_apart = true;
uint32_t copies_refused = 0;  // since the last collection

// Whether a copy's block has run method_copy_runs times (counting this run) since it was
// last noted, and is to be read now.
bool copy_ran_enough(uint64_t key) {
    CopyRuns* ways = copy_runs[(key * 0x9E3779B97F4A7C15ull) >> (64 - copy_runs_bits)];
    const uint32_t now = collector::stats.collections;
    for (int w = 0; w < 2; ++w) {
        CopyRuns& c = ways[w];
        if (c.key != key || c.collections != now) continue;
        if (++c.runs < method_copy_runs) return false;
        c.key = 0;
        return true;
    }
    auto fewer = [now](const CopyRuns& c) { return c.collections != now ? 0 : c.runs; };
    CopyRuns& taken = fewer(ways[0]) <= fewer(ways[1]) ? ways[0] : ways[1];
    taken = CopyRuns{key, now, 1};
    return false;
}
std::unordered_map<uint64_t, std::unique_ptr<Block>> blocks;  // null: a block that cannot be compiled
std::vector<std::unique_ptr<Block>> retired;                   // dropped while running: freed by their last run

// A bit for every key the map may hold (set as a key goes in, all set again from the map at
// each collection): a block whose bit is clear has no entry, which spares the look in the map
// (a miss there reads memory far apart) for the blocks the map holds none of, most of all
// the bodies and loops of the many objects' copies of a method that run interpreted.
constexpr int held_bits = 16;
uint64_t held[(1 << held_bits) / 64];
inline uint32_t held_slot(uint64_t key) {
    return static_cast<uint32_t>((key * 0xD6E8FEB86659FD93ull) >> (64 - held_bits));
}
inline bool maybe_held(uint64_t key) {
    const uint32_t i = held_slot(key);
    return held[i / 64] >> (i % 64) & 1;
}
inline void note_held(uint64_t key) {
    const uint32_t i = held_slot(key);
    held[i / 64] |= uint64_t(1) << (i % 64);
}

// Global words naming functions the reader met before their first call, whose calls it could
// not lay out: each function is asked for once, and given its cache after the first run of the
// tree that met it, which is then read again. A word set to another function not called yet
// asks again: a tree read after that would otherwise run its calls unread for good, while a
// function once given its cache is never met without one.
constexpr size_t most_asked = 256;
std::vector<Cell> wanted;
std::vector<Ref> asked;  // the functions' internal series (one freed and its node reused by
                         // another is taken as asked: a call unread, as before the cap)
bool wanted_in_read = false;

}  // namespace

namespace detail {

void want_cache(const Cell& word) {
    // (Not while the library boots: most of what it reads runs once.)
    if (function::take_boot_bodies || !word.is(Type::word) || word::binding_of(&word) != context::global ||
        asked.size() >= most_asked)
        return;
    const Cell* v = context::bound_value(&word);
    if (!v || !in_family(family::any_function, v->type()) || v->is(Type::op)) return;
    const Ref series = function::series_of(v);
    if (std::find(asked.begin(), asked.end(), series) != asked.end()) return;
    asked.push_back(series);
    wanted.push_back(word);
    wanted_in_read = true;
}

void give_wanted_caches() {
    if (wanted.empty()) return;
    std::vector<Cell> words;
    words.swap(wanted);
    // A return's or a break's value lies just past the stack's top until its frame takes it:
    // held under the cells the caches are made with. (A throw's value and name lie below the
    // top, an error in its own rooted cell: past the top there is no value then, and an old
    // cell there must not be held, as the collector would follow it.)
    const bool hold = pending == runtime::throw_return || pending == runtime::throw_exit ||
                      pending == runtime::throw_break || pending == runtime::throw_continue;
    if (hold) stack::take_back_slot();
    for (const Cell& w : words) {
        const Cell* v = context::bound_value(&w);
        if (!v || !in_family(family::any_function, v->type()) || v->is(Type::op)) continue;
        const Cell f = *v;
        give_arg_cache(&f);
    }
    if (hold) stack::pop(1);
}

void drop(uint64_t key) {
    auto it = blocks.find(key);
    if (it == blocks.end()) return;
    ++drops;
    std::unique_ptr<Block> b = std::move(it->second);
    if (b && b->copy) --copy_trees;
    blocks.erase(it);
    Entry& e = front[slot_of(key)];
    if (e.key == key) e = Entry{0, nullptr};
    if (b && b->users > 0) {
        b->dropped = true;
        retired.push_back(std::move(b));
    }
}

namespace {

// A copy past the limit wanting a tree: past most_refused of them, the copies' trees are
// dropped and their runs no longer counted apart.
[[gnu::noinline]] void refuse_copy() {
    if (++copies_refused <= most_refused) return;
    copies_apart = false;
    std::vector<uint64_t> copies;
    for (const auto& [key, b] : blocks)
        if (b && b->copy) copies.push_back(key);
    for (uint64_t key : copies) drop(key);
}

// ZUV_NO_TREES in the environment has every body interpreted: the yardstick the trees are
// compared with.
const bool no_trees = std::getenv("ZUV_NO_TREES") != nullptr;

// The tree the map holds for a key, into *tree (null for a block that cannot be compiled), put
// in the table's front: false where the map holds no entry for it.
[[gnu::noinline]] bool held_tree(uint64_t key, Block** tree) {
    auto it = blocks.find(key);
    if (it == blocks.end()) return false;
    front[slot_of(key)] = Entry{key, it->second.get()};
    *tree = it->second.get();
    return true;
}

// A block read into a tree of the table now, and put in its front (null where it cannot be
// read).
[[gnu::noinline]] Block* read_into_table(uint64_t key, const Cell* block, bool copy) {
    note_held(key);
    std::unique_ptr<Block>& made = blocks[key];
    wanted_in_read = false;
    made = read(block, 0);
    if (made) {
        made->key = key;
        made->self = *block;
        made->copy = copy;
        copy_trees += copy;
        // A call the reader knew nothing of: after this first run the tree is dropped, the
        // functions given their caches, and the block read again with the calls laid out.
        if (wanted_in_read) made->misses = miss_limit + 1;
    }
    front[slot_of(key)] = Entry{key, made.get()};
    return made.get();
}

// find_slow's other cases: a block the map may hold a tree of, one to be read at once, one
// whose tree is only to be looked for. A run not found a tree is counted as find_slow counts it.
[[gnu::noinline]] Block* find_held(uint64_t key, const Cell* block, Find find, uint8_t runs_before) {
    if (Block* held; maybe_held(key) && held_tree(key, &held)) return held;
    if (find == Find::kept) return nullptr;
    const bool copy = series::buffer(block)->flags & memory::flag::method_copy;
    bool counted = false;
    if (copy && find != Find::now) {
        if (copies_apart) {
            if (!copy_ran_enough(key)) return nullptr;
            if (copy_trees >= most_copy_trees) {
                refuse_copy();
                return nullptr;
            }
            counted = true;
        } else {
            ++copies_refused;
        }
        runs_before = std::max(runs_before, method_copy_runs);
    }
    if (!counted) {
        uint64_t& seen = seen_once[seen_slot(key)];
        uint8_t& runs = seen_runs[seen_slot(key)];
        if (seen != key && find != Find::now) {
            seen = key;
            runs = 1;
            return nullptr;
        }
        if (runs < runs_before && find != Find::now) {
            ++runs;
            return nullptr;
        }
        if (seen == key) seen = 0;
    }
    return read_into_table(key, block, copy);
}

}  // namespace

// A block's tree from the table, or read as find says: on its second run (once it has run
// runs_before times), or at once. Most calls find neither and only count the run (blocks run
// interpreted: data, or copies of methods past those given trees): that count is all this
// path does, its other cases out of line (find_held), so that it keeps no registers to save
// and a copy with no tree costs its caller a few loads.
[[gnu::noinline]] Block* find_slow(uint64_t key, const Cell* block, Find find, uint8_t runs_before) {
    if (no_trees) return nullptr;
    if (find != Find::second_run || maybe_held(key)) [[unlikely]]
        return find_held(key, block, find, runs_before);
    const uint32_t flags = series::buffer(block)->flags;
    const bool copy = flags & memory::flag::method_copy;
    if (copy) {
        if (copies_apart) {
            if (!copy_ran_enough(key)) return nullptr;
            if (copy_trees >= most_copy_trees) {
                refuse_copy();
                return nullptr;
            }
            return read_into_table(key, block, true);
        }
        ++copies_refused;
        // A block of an object's copy of a method waits longer: objects made as a loop runs
        // often see a method or two called a few times, far less than the reading costs.
        runs_before = std::max(runs_before, method_copy_runs);
    }
    // The library's own code waits longer: what a script's start runs (its file's name made
    // clean, the folder changed to) runs two or three times, far less than the reading costs,
    // and what a program calls in a loop runs thousands.
    if (flags & memory::flag::library) runs_before = std::max(runs_before, library_runs);
    // Read on its second run: most blocks run once, at start-up or as data.
    const uint32_t slot = seen_slot(key);
    if (seen_once[slot] != key) {
        seen_once[slot] = key;
        seen_runs[slot] = 1;
        return nullptr;
    }
    if (seen_runs[slot] < runs_before) {
        ++seen_runs[slot];
        return nullptr;
    }
    seen_once[slot] = 0;
    return read_into_table(key, block, copy);
}

void retire(Block* b) {
    std::erase_if(retired, [b](const std::unique_ptr<Block>& r) { return r.get() == b; });
}

}  // namespace detail

namespace {

// The table keyed again after a collection moved the nodes of kept blocks: a node's old place
// may now hold another block, which must not find this tree.
[[gnu::noinline]] void rekey() {
    std::vector<std::unique_ptr<Block>> kept;
    kept.reserve(blocks.size());
    for (auto& [key, b] : blocks)
        if (b) kept.push_back(std::move(b));
    blocks.clear();
    // (only the slots in use are written: the pages of the others stay untouched)
    for (Entry& e : front)
        if (e.key) e = Entry{0, nullptr};
    ++drops;  // nodes noted their callees' trees by the old keys
    for (std::unique_ptr<Block>& b : kept) {
        b->key = key_of(&b->self);
        blocks.emplace(b->key, std::move(b));
    }
}

// The cells a tree was read with are the collector's roots: what they name (the functions
// a call checks against, the blocks it runs) stays alive, so a cell found equal to one read
// still names the very same thing, and node references in them follow nodes that move.
void mark(Block& b) {
    for (Node& n : b.nodes) {
        collector::mark_cells(&n.code, &n.code + 1);
        collector::mark_cells(&n.value, &n.value + 1);
        collector::mark_cells(&n.fn, &n.fn + 1);
    }
    for (Cell& c : b.path_cells) collector::mark_cells(&c, &c + 1);
    for (std::unique_ptr<MethodVariant>& v : b.variants) {
        collector::mark_cells(&v->fn, &v->fn + 1);
        collector::mark_cells(&v->cache, &v->cache + 1);
    }
    for (std::unique_ptr<Block>& sub : b.subs) mark(*sub);
}

}  // namespace

void forget_runs() {
    std::memset(seen_once, 0, sizeof seen_once);
    std::memset(seen_runs, 0, sizeof seen_runs);
}

void collected() {
    forget_methods();
    if (copies_refused <= most_refused) copies_apart = true;
    copies_refused = 0;
    // What ran since the last collection stays, its cells and its block marked; the rest is
    // dropped (and read again should it run twice more), so that a collection's work here is
    // no more than the blocks in use.
    std::vector<uint64_t> idle;
    const bool too_many = blocks.size() > most_blocks;
    bool moved = false;
    for (const auto& [key, b] : blocks) {
        if (b && (b->users > 0 || (b->used && !too_many))) {
            b->used = false;
            mark(*b);
            collector::mark_cells(&b->self, &b->self + 1);
            moved |= key_of(&b->self) != key;
        } else {
            idle.push_back(key);
        }
    }
    for (uint64_t key : idle) drop(key);
    for (const std::unique_ptr<Block>& b : retired) mark(*b);
    if (moved) rekey();
    // Set again from the map as it is now: the keys dropped leave their bits clear, and the
    // trees rekey moved are noted under their new keys.
    std::memset(held, 0, sizeof held);
    for (const auto& [key, b] : blocks) note_held(key);
}

}  // namespace zuv::interpreter::compiled
