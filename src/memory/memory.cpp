// Memory manager: node frames of 10,000 slots, series frames (1 MiB, then 2 MiB) where
// buffers are bump-allocated, big series of their own from 2 MiB, and fixed buffers.
// Every OS block carries its rounded size in a hidden word in front of it.
#include "memory/memory.h"

#include <algorithm>
#include <cstring>

#include "memory/error.h"
#include "memory/collector.h"
#include "runtime/fatal.h"
#include "runtime/platform.h"

namespace zuv::memory {

namespace {

// The collector runs in proportion to the live heap: once the buffers made since the last
// collection come to half of what that collection left live (the pause; and to a floor, so
// that a small heap is not collected at every turn), the next allocation collects first.
// However the program's buffers come and go, what it holds then stays within one and a half
// times its live data, and the work of collecting stays in proportion to the allocation.
uint64_t big_bytes = 0;       // held by big series
uint64_t allocated = 0;       // buffers made since the last collection
uint64_t live_kept = 0;       // buffers the last collection left
// The floor: a collection of the boot's own heap costs about two milliseconds, and 4 MB of
// small blocks take longer than that to make; the new buffers also stay in the processor's
// caches more often than over 8 MB, and a program of small data peaks 4 MB lower.
constexpr uint64_t collection_floor = 4u << 20;
constexpr uint64_t pause_percent = 50;

// A heap below this size grows rather than collect: a collection's work is at least that of
// the boot's own heap (a few MB marked), however little else survives, and a program of small
// data that makes garbage fast would pay it every 4 MB. The buffers made between two
// collections fill the heap up to this size; a program whose live data comes near it is
// paced by the rules above and below alone.
constexpr uint64_t heap_floor = 12u << 20;

// What may be made before the next collection, kept from the last one's figures: every
// buffer made compares against it alone.
uint64_t pause_budget = collection_floor;

void set_pause_budget() {
    const uint64_t below_floor = live_kept < heap_floor ? heap_floor - live_kept : 0;
    pause_budget = std::max({collection_floor, live_kept * pause_percent / 100, below_floor});
}

bool collection_due(uint64_t needed) { return allocated + needed > pause_budget; }

// Also once the arena is half taken, so that a large request is not refused for room that
// a collection would have given back. Asked only when a buffer takes pages of the arena (a
// new frame or a big series): one made in a frame's room adds none.
bool arena_collection_due(uint64_t needed) { return arena_used() + needed > arena_size / 2; }

// A heap that would grow collects sooner: once what was made since the last collection
// comes to a quarter of what that one left live (and to a floor), a buffer that finds no
// room in the frames, nor pages given back to take a frame from, runs a collection before
// the system is asked for fresh pages. While the frames' room and the pages given back
// suffice, the pause above alone decides; while the live data grows, the heap outgrows it by
// a quarter at most instead of a half, and once a large structure dies, the next one is made
// in its room rather than beside it.
// The floor: a heap of a few MB collected before each new frame would collect twice as
// often as the pause above has it, for less than a frame's worth of memory. Nor does a heap
// below the heap floor collect to spare itself a frame.
constexpr uint64_t growth_floor = 2u << 20;
constexpr uint64_t growth_percent = 25;

bool growth_collection_due(uint32_t frame_bytes) {
    return allocated >= std::max(growth_floor, live_kept * growth_percent / 100) &&
           root.os_bytes + frame_bytes > heap_floor &&
           !arena_idle_holds(size_t(frame_bytes) + sizeof(SeriesFrame) + 4);
}

uint64_t frame_bytes_used() {
    uint64_t n = 0;
    for (Ref r = root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next) {
        SeriesFrame* f = ptr<SeriesFrame>(r);
        n += f->heap - ref(f->data());
    }
    return n;
}

void note_collected() {
    live_kept = frame_bytes_used() + big_bytes;
    allocated = 0;
    set_pause_budget();
}

}  // namespace


MemoryRoot root;
uint32_t moves = 0;
uint32_t unmarked_bit = 0;

namespace {
// How far ahead of a frame's heap the allocator asks for its lines: far enough that a line
// arrives before the buffer that takes it is made, near enough that it is not evicted first.
constexpr uint32_t prefetch_distance = 2048;
}  // namespace

namespace {

[[noreturn, gnu::cold]] void no_memory() { error::raise(error::id::internal_no_memory); }

uint32_t capacity_for(int64_t count, uint32_t unit) {
    int64_t bytes = count * static_cast<int64_t>(unit);
    if (count < 0 || bytes > int64_t(0x7FFFFFF0)) no_memory();
    return static_cast<uint32_t>(runtime::round_up(static_cast<size_t>(bytes), 16));
}

void append_node_frame(NodeFrame* f) {
    Ref r = ref(f);
    if (!root.first_node_frame) {
        root.first_node_frame = root.last_node_frame = root.active_node_frame = r;
        return;
    }
    ptr<NodeFrame>(root.last_node_frame)->next = r;
    f->prev = root.last_node_frame;
    root.last_node_frame = r;
}

}  // namespace

void init() {
    ++moves;
    arena_init();
    root = MemoryRoot{};
    root.initial_frame_size = 1 << 20;
    root.next_frame_size = root.initial_frame_size;
    root.big_threshold = 2 << 20;
    collector::init();
}

void init_first_frames() {
    alloc_node_frame(nodes_per_frame);
    alloc_series_frame();
}

State state() {
    return {root, moves, node_frame_changes, big_bytes, allocated, live_kept, unmarked_bit};
}

void set_state(const State& s) {
    root = s.root;
    moves = s.moves;
    node_frame_changes = s.node_frame_changes;
    big_bytes = s.big_bytes;
    allocated = s.allocated;
    live_kept = s.live_kept;
    unmarked_bit = static_cast<uint32_t>(s.unmarked_bit);
    set_pause_budget();
}

std::vector<OsBlock>* os_alloc_log = nullptr;

void* os_alloc(size_t size, bool populate, bool zero) {
    size_t rounded = runtime::round_up(size + 4, page_size);
    void* block = arena_alloc(rounded, populate, zero);
    root.os_bytes += rounded;
    if (!block) no_memory();
    if (os_alloc_log) [[unlikely]]
        os_alloc_log->push_back({static_cast<uint32_t>(size), populate, ref(block)});
    *static_cast<uint32_t*>(block) = static_cast<uint32_t>(rounded);
    return static_cast<uint8_t*>(block) + 4;
}

void os_free(void* address) {
    uint8_t* block = static_cast<uint8_t*>(address) - 4;
    uint32_t size = *reinterpret_cast<uint32_t*>(block);
    root.os_bytes -= size;
    if (!arena_free(block, size)) error::raise(error::id::internal_wrong_mem);
}

void free_all() {
    ++moves;
    for (Ref r = root.first_node_frame; r;) {
        Ref next = ptr<NodeFrame>(r)->next;
        os_free(at(r));
        r = next;
    }
    for (Ref r = root.first_series_frame; r;) {
        Ref next = ptr<SeriesFrame>(r)->next;
        os_free(at(r));
        r = next;
    }
    for (Ref r = root.first_big_series; r;) {
        Ref next = ptr<BigSeries>(r)->next;
        os_free(at(r));
        r = next;
    }
    root.first_node_frame = root.last_node_frame = root.active_node_frame = 0;
    root.first_series_frame = root.last_series_frame = root.active_series_frame = 0;
    root.first_big_series = 0;
    big_bytes = allocated = live_kept = 0;
    set_pause_budget();
}

// Node frames ---------------------------------------------------------------------------

uint32_t node_frame_changes = 0;

NodeFrame* alloc_node_frame(uint32_t count) {
    ++node_frame_changes;
    auto* f = static_cast<NodeFrame*>(os_alloc(size_t(count) * 4 + sizeof(NodeFrame), true));
    *f = NodeFrame{};
    f->node_count = count;
    f->creation_cycle = collector::stats.collections;
    init_node_free_list(f);
    append_node_frame(f);
    return f;
}

void init_node_free_list(NodeFrame* f) {
    uint32_t* s = f->slots();
    // Each slot names the next, at the next four bytes: written as one run of sums, which the
    // compiler does a vector at a time (a frame is ten thousand slots), the count read once as
    // the stores could be writing it.
    const Ref first = ref(&s[0]);
    const uint32_t n = f->node_count;
    for (uint32_t i = 0; i + 1 < n; ++i) s[i] = first + 4 * (i + 1);
    s[n - 1] = 0;
    f->free_list = ref(&s[0]);
}

void free_node_frame(NodeFrame* f) {
    ++node_frame_changes;
    Ref r = ref(f);
    if (f->prev) ptr<NodeFrame>(f->prev)->next = f->next;
    else root.first_node_frame = f->next;
    if (f->next) ptr<NodeFrame>(f->next)->prev = f->prev;
    else root.last_node_frame = f->prev;
    if (root.active_node_frame == r) root.active_node_frame = root.last_node_frame;
    os_free(f);
}

Ref alloc_node() {
    NodeFrame* f = root.active_node_frame ? ptr<NodeFrame>(root.active_node_frame) : nullptr;
    if (!f || !f->free_list) [[unlikely]] {
        f = nullptr;
        for (Ref r = root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) {
            NodeFrame* c = ptr<NodeFrame>(r);
            if (c->free_list && !c->release) {
                f = c;
                break;
            }
        }
        if (!f) f = alloc_node_frame(nodes_per_frame);
        root.active_node_frame = ref(f);
    }
    Ref node = f->free_list;
    uint32_t* slot = ptr<uint32_t>(node);
    f->free_list = *slot;
    *slot = 0;
    ++f->used;
    return node;
}

void free_node(NodeFrame* f, Ref node) {
    *ptr<uint32_t>(node) = f->free_list;
    f->free_list = node;
    --f->used;
}

void rebuild_node_free_lists(bool (*changed)(NodeFrame* frame)) {
    for (Ref r = root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) {
        NodeFrame* f = ptr<NodeFrame>(r);
        if (f->release || (changed && !changed(f))) continue;
        uint32_t* s = f->slots();
        const Ref first = ref(s);
        const uint32_t span = f->node_count * 4;
        // Without a branch per slot: live and dead slots alternate as the program left them,
        // and a guess at each cost more than the pass. The last free slot's link is written
        // for every slot after it, and each further free slot then overwrites it; the last
        // write that stands is that of the next free slot, or the end's 0.
        Ref head = 0;
        uint32_t* link = &head;
        uint32_t free_count = 0;
        for (uint32_t i = 0; i < f->node_count; ++i) {
            const Ref content = s[i];
            const bool free = content == 0 || content - first < span;
            *link = first + i * 4;
            link = free ? &s[i] : link;
            free_count += free;
        }
        *link = 0;
        f->free_list = head;
        f->used = f->node_count - free_count;
    }
}

void sweep_node_frames() {
    bool active_chosen = false;
    for (Ref r = root.first_node_frame; r;) {
        NodeFrame* f = ptr<NodeFrame>(r);
        r = f->next;
        if (f->used == 0 || f->release) {
            free_node_frame(f);
            continue;
        }
        if (!active_chosen && f->used < f->node_count) {
            root.active_node_frame = ref(f);
            active_chosen = true;
        }
        f->stability_history = (f->stability_history << 1) | (f->used == f->used_at_last_collection ? 1 : 0);
        f->used_at_last_collection = f->used;
    }
    if (!active_chosen) root.active_node_frame = root.last_node_frame;
}

uint32_t node_frame_count() {
    uint32_t n = 0;
    for (Ref r = root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) ++n;
    return n;
}

// Series frames -------------------------------------------------------------------------

SeriesFrame* alloc_series_frame() {
    uint32_t size = root.next_frame_size;
    if (size < root.big_threshold) root.next_frame_size = size * 2;
    auto* f = static_cast<SeriesFrame*>(os_alloc(size_t(size) + sizeof(SeriesFrame), true));
    Ref r = ref(f);
    *f = SeriesFrame{};
    f->total = size + sizeof(SeriesFrame);
    f->heap = ref(f->data());
    f->end = r + size + sizeof(SeriesFrame);

    // Keep the list sorted by address, so compaction slides buffers downwards.
    if (!root.first_series_frame) {
        root.first_series_frame = root.active_series_frame = root.last_series_frame = r;
        return f;
    }
    if (r < root.first_series_frame) {
        f->next = root.first_series_frame;
        ptr<SeriesFrame>(root.first_series_frame)->prev = r;
        root.first_series_frame = r;
        return f;
    }
    Ref cur = root.first_series_frame;
    while (ptr<SeriesFrame>(cur)->next && cur < r) cur = ptr<SeriesFrame>(cur)->next;
    SeriesFrame* c = ptr<SeriesFrame>(cur);
    if (cur < r) {  // after the last frame
        c->next = r;
        f->prev = cur;
        root.last_series_frame = r;
    } else {  // before the frame where the walk stopped
        f->next = cur;
        f->prev = c->prev;
        if (c->prev) ptr<SeriesFrame>(c->prev)->next = r;
        else root.first_series_frame = r;
        c->prev = r;
    }
    return f;
}

void free_series_frame(SeriesFrame* f) {
    Ref r = ref(f);
    if (f->prev) ptr<SeriesFrame>(f->prev)->next = f->next;
    else root.first_series_frame = f->next;
    if (f->next) ptr<SeriesFrame>(f->next)->prev = f->prev;
    else root.last_series_frame = f->prev;
    if (root.active_series_frame == r) root.active_series_frame = root.last_series_frame;
    os_free(f);
}

SeriesFrame* find_series_frame(uint32_t needed) {
    // A frame with little room left is passed over for one further on: stopping at the first
    // that held the buffer, with too little room to be worth taking, made a new frame while
    // the frames behind it stood half empty after a collection.
    for (Ref r = root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next) {
        SeriesFrame* f = ptr<SeriesFrame>(r);
        if (uint64_t(f->heap) + needed < f->end && f->end - f->heap >= low_room) return f;
    }
    return nullptr;
}

uint32_t series_frame_count() {
    uint32_t n = 0;
    for (Ref r = root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next) ++n;
    return n;
}

// Buffers -------------------------------------------------------------------------------

namespace {

// Any buffer: a big one, one that makes a collection due, one that needs a frame other than the
// active one, and every one under the torture.
// With zero, the data area reads as zeros: a big buffer's pages come so, a frame's are written.
[[gnu::noinline]] SeriesBuffer* alloc_series_buffer_slow(int64_t count, uint32_t unit, uint32_t head_offset,
                                                         bool zero = false) {
    uint32_t capacity = capacity_for(count, unit);
    uint32_t needed = capacity + buffer_overhead;
    if (collector::torture || collection_due(needed)) [[unlikely]]
        collector::collect_if_enabled();
    allocated += needed;

    SeriesBuffer* b;
    bool big = needed >= root.big_threshold;
    if (big) [[unlikely]] {
        if (arena_collection_due(needed) && !collector::running_q()) {
            allocated -= needed;
            collector::collect_if_enabled();
            allocated += needed;
        }
        b = alloc_big_series(needed, zero);
    } else {
        SeriesFrame* f = root.active_series_frame ? ptr<SeriesFrame>(root.active_series_frame) : nullptr;
        if (!f || !(uint64_t(f->heap) + needed < f->end)) [[unlikely]] {
            f = find_series_frame(needed);
            if (!f) {
                if (needed >= root.next_frame_size) root.next_frame_size = root.big_threshold;
                if ((growth_collection_due(root.next_frame_size) || arena_collection_due(root.next_frame_size)) &&
                    !collector::running_q()) {
                    allocated -= needed;  // counted again below, after the collection
                    collector::collect_if_enabled();
                    allocated += needed;
                    f = find_series_frame(needed);
                }
                if (!f) f = alloc_series_frame();
            }
            root.active_series_frame = ref(f);
        }
        b = ptr<SeriesBuffer>(f->heap);
        f->heap += needed;
        // The frame's room is filled in order, and its next lines were last touched before the
        // collection that freed them, if ever: asked for a few lines ahead, they are at hand
        // when the buffers after this one write their headers. Writing the header was a miss
        // at nearly every new buffer.
        __builtin_prefetch(at(f->heap) + prefetch_distance, 1);
    }
    b->capacity = capacity;
    b->flags = unit | flag::in_use | flag::made | (big ? flag::big : 0) | unmarked_bit;
    b->node = 0;
    b->head = b->tail = ref(b->data()) + head_offset;
    if (zero && !big) fill(b->data(), b->data_end(), 0);
    return b;
}

// Buffers up to this size are made on the short path when the active frame holds them.
constexpr uint64_t quick_bytes = 64u << 10;
static_assert(quick_bytes + buffer_overhead < 1u << 20, "below the big threshold");

}  // namespace

SeriesBuffer* alloc_series_buffer(int64_t count, uint32_t unit, uint32_t head_offset) {
    // The common case straight down, with no call and no registers to save: a small buffer
    // that the active frame has room for, while no collection is due. It does what the full
    // path does in that case.
    const uint64_t bytes = static_cast<uint64_t>(count) * unit;
    if (bytes <= quick_bytes && root.active_series_frame && !collector::torture) [[likely]] {
        const uint32_t capacity = static_cast<uint32_t>(runtime::round_up(static_cast<size_t>(bytes), 16));
        const uint32_t needed = capacity + buffer_overhead;
        SeriesFrame* f = ptr<SeriesFrame>(root.active_series_frame);
        if (!collection_due(needed) && uint64_t(f->heap) + needed < f->end) [[likely]] {
            allocated += needed;
            auto* b = ptr<SeriesBuffer>(f->heap);
            f->heap += needed;
            __builtin_prefetch(at(f->heap) + prefetch_distance, 1);
            b->capacity = capacity;
            b->flags = unit | flag::in_use | flag::made | unmarked_bit;
            b->node = 0;
            b->head = b->tail = ref(b->data()) + head_offset;
            return b;
        }
    }
    return alloc_series_buffer_slow(count, unit, head_offset);
}

Ref alloc_series(int64_t count, uint32_t unit, uint32_t head_offset) {
    SeriesBuffer* b = alloc_series_buffer(count, unit, head_offset);
    Ref br = ref(b);
    Ref node = alloc_node();  // never collects: node frames are made, not reclaimed, here
    *ptr<uint32_t>(node) = br;
    b->node = node;
    return node;
}

Ref alloc_fixed_series(int64_t count, uint32_t unit, uint32_t head_offset) {
    uint32_t capacity = capacity_for(count, unit);
    auto* b = static_cast<SeriesBuffer*>(os_alloc(sizeof(SeriesBuffer) + capacity + 4));
    b->capacity = capacity;
    b->flags = unit | flag::in_use | flag::fixed | flag::made | unmarked_bit;
    b->head = b->tail = ref(b->data()) + head_offset;
    Ref node = alloc_node();
    *ptr<uint32_t>(node) = ref(b);
    b->node = node;
    return node;
}

Ref alloc_cells(int64_t count) { return alloc_series(count, 16, 0); }

Ref alloc_cells_unset(int64_t count) {
    Ref node = alloc_cells(count);
    SeriesBuffer* b = buffer_of(node);
    auto* c = reinterpret_cast<Cell*>(b->data());
    for (uint32_t i = 0; i < b->capacity / 16; ++i) cell::make(&c[i], Type::unset);
    return node;
}

Ref alloc_bytes(int64_t count) { return alloc_series(count == 0 ? 16 : count, 1, 0); }

Ref alloc_units(int64_t count, uint32_t unit) {
    if (count == 0) count = 16 >> (unit >> 1);
    return alloc_series(count, unit, 0);
}

Ref alloc_bytes_filled(int64_t count, uint8_t byte) {
    Ref node = alloc_bytes(count);
    SeriesBuffer* b = buffer_of(node);
    fill(b->data(), b->data_end(), byte);
    return node;
}

Ref alloc_bytes_zeroed(int64_t count) {
    if (count == 0) count = 16;
    if (static_cast<uint64_t>(count) <= quick_bytes) return alloc_bytes_filled(count, 0);
    SeriesBuffer* b = alloc_series_buffer_slow(count, 1, 0, true);
    Ref node = alloc_node();  // never collects, as in alloc_series
    *ptr<uint32_t>(node) = ref(b);
    b->node = node;
    return node;
}

void count_dropped(uint32_t bytes) { allocated += bytes; }

void fill(uint8_t* start, uint8_t* end, uint8_t byte) {
    if (end > start) std::memset(start, byte, static_cast<size_t>(end - start));
}

uint8_t* replicate(uint8_t* destination, size_t size, size_t count) {
    size_t total = size * count;
    size_t done = size;
    if (count == 0) return destination;
    while (total - done >= done) {
        std::memcpy(destination + done, destination, done);
        done *= 2;
    }
    if (done < total) std::memcpy(destination + done, destination, total - done);
    return destination + total;
}

namespace {

// A big buffer whose head is at its first unit grown where it lies, when the pages after it
// are free (most often it is the last thing made): nothing is copied and nothing retired,
// and only the new pages are ever touched. A buffer doubling as a block fills used to
// copy each half into fresh pages.
bool grow_big_in_place(SeriesBuffer* b, int64_t capacity) {
    if (!(b->flags & flag::big) || b->head != ref(b->data())) return false;
    const uint32_t unit = b->unit();
    const uint32_t bytes = capacity_for(capacity / unit, unit);
    if (bytes <= b->capacity) return false;
    auto* link = reinterpret_cast<BigSeries*>(b) - 1;
    uint8_t* block = reinterpret_cast<uint8_t*>(link) - 4;  // the OS block, its size in front
    const uint32_t old_size = *reinterpret_cast<uint32_t*>(block);
    const uint32_t needed = bytes + buffer_overhead;
    const size_t new_size = runtime::round_up(size_t(needed) + sizeof(BigSeries) + 4, page_size);
    if (new_size > old_size && !arena_extend(block, old_size, new_size)) return false;
    if (new_size > old_size) {
        *reinterpret_cast<uint32_t*>(block) = static_cast<uint32_t>(new_size);
        root.os_bytes += new_size - old_size;
    }
    big_bytes += needed - link->size;
    allocated += needed - link->size;
    link->size = needed;
    b->capacity = bytes;
    return true;
}

// A buffer that is the last made in the active frame, its head at its first unit, grown where
// it lies into the frame's room, when the growth makes no collection due and keeps it below
// the big threshold: a string or block filled with nothing made between its growths (a text
// built by appends, a writer's output) is then never copied, and leaves no retired copies
// behind for the next collection to pass over.
bool grow_at_frame_top(SeriesBuffer* b, int64_t capacity) {
    if (b->flags & (flag::big | flag::fixed) || !root.active_series_frame || collector::torture) return false;
    SeriesFrame* f = ptr<SeriesFrame>(root.active_series_frame);
    const uint32_t unit = b->unit();
    // As a replacement does, the room from the head must come to the capacity asked for.
    if (unit == 0 || b->head != ref(b->data()) || f->heap != ref(b) + b->capacity + buffer_overhead) return false;
    const uint32_t bytes = capacity_for(capacity / unit, unit);
    if (bytes <= b->capacity) return false;
    const uint32_t extra = bytes - b->capacity;
    if (uint64_t(bytes) + buffer_overhead >= root.big_threshold || uint64_t(f->heap) + extra >= f->end ||
        collection_due(extra))
        return false;
    f->heap += extra;
    allocated += extra;
    b->capacity = bytes;
    __builtin_prefetch(at(f->heap) + prefetch_distance, 1);
    return true;
}

// What a buffer grown where it lies takes, given the bytes its caller needs now and the
// capacity it asked for: a growth in place copies nothing, so it needs no doubling to spread
// the cost of copies over later appends; an eighth more than needed (at least 16 bytes, one
// cell) keeps a run of appends from growing at each one. A block copied and then grown by
// one value (a list of lists built by `insert copy`) took twice its size, and with a quarter
// more still a fifth more than it held: that room stays as long as the block, and such
// blocks are most often kept by the thousand.
int64_t in_place_capacity(int64_t least, int64_t capacity) {
    if (least <= 0 || least >= capacity) return capacity;
    return std::min(capacity, least + std::max<int64_t>(least / 8, 16));
}

// Replaces a buffer by a larger one; old_out receives the retired buffer, which keeps its
// bytes until the next compaction. least, when given, is what the caller needs at once: a
// growth where the buffer lies stops near it.
SeriesBuffer* replace_buffer(SeriesBuffer* b, int64_t capacity, SeriesBuffer** old_out, int64_t least = 0) {
    uint32_t unit = b->unit();
    // Doubling, from two units of 16 bytes for a buffer made with no room (an empty copy).
    if (capacity == 0) capacity = std::max<int64_t>(int64_t(b->capacity) * 2, 32);
    if (capacity <= 0 || unit == 0) no_memory();
    const bool kept = b->flags & (flag::code | flag::values);
    // Only where the bytes are kept: a realloc's caller may still read the old ones while it
    // fills the new.
    if (old_out && (b->flags & flag::big)) {
        if (collector::torture) {  // which collects at every allocation, this one too
            Ref node = b->node;
            collector::collect_if_enabled();
            b = buffer_of(node);
        }
        if (grow_big_in_place(b, capacity)) {
            moves += kept;
            *old_out = b;
            return b;
        }
    }
    if (old_out && grow_at_frame_top(b, in_place_capacity(least, capacity))) {
        moves += kept;
        *old_out = b;
        return b;
    }
    Ref node = b->node;
    SeriesBuffer* nb = alloc_series_buffer(capacity / unit, unit, 0);
    moves += kept;
    b = buffer_of(node);  // the collector may have moved it
    *ptr<uint32_t>(node) = ref(nb);
    nb->flags = (b->flags & ~(flag::big | flag::mark)) | (nb->flags & (flag::big | flag::mark));
    nb->node = node;
    nb->tail = nb->head + (b->tail - b->head);
    b->node = 0;
    b->flags &= ~flag::in_use;
    if (old_out) *old_out = b;
    return nb;
}

}  // namespace

SeriesBuffer* realloc_series_buffer(SeriesBuffer* b, int64_t capacity) {
    return replace_buffer(b, capacity, nullptr);
}

SeriesBuffer* expand_series(SeriesBuffer* b, int64_t capacity, int64_t least) {
    SeriesBuffer* old = nullptr;
    SeriesBuffer* nb = replace_buffer(b, capacity, &old, least);
    // From the old head to the end of its data area, so a head offset is kept as room.
    if (old == nb) return nb;  // grown in place
    uint32_t bytes = static_cast<uint32_t>(old->data_end() - old->head_ptr());
    if (bytes > nb->capacity) bytes = nb->capacity;
    std::memcpy(nb->head_ptr(), old->head_ptr(), bytes);
    return nb;
}

SeriesBuffer* expand_series_filled(SeriesBuffer* b, int64_t capacity, uint8_t byte) {
    uint32_t old_capacity = b->capacity;
    SeriesBuffer* nb = expand_series(b, capacity);
    fill(nb->head_ptr() + old_capacity, nb->head_ptr() + nb->capacity, byte);
    return nb;
}

Ref copy_series_buffer(SeriesBuffer* b) {
    Ref source_node = b->node;
    Ref source = ref(b);
    uint32_t capacity = b->capacity;
    Ref node = alloc_series(capacity, 1, 0);
    // The source moved if the allocation collected; find it again through its node.
    b = source_node ? buffer_of(source_node) : ptr<SeriesBuffer>(source);
    SeriesBuffer* nb = buffer_of(node);
    nb->flags = (b->flags & ~(flag::big | flag::fixed | flag::mark | flag::boot_body | flag::code | flag::method_copy)) |
                (nb->flags & (flag::big | flag::mark));
    nb->tail = nb->head + (b->tail - b->head);
    if (capacity) {
        uint32_t bytes = static_cast<uint32_t>(b->data_end() - b->head_ptr());
        std::memcpy(nb->head_ptr(), b->head_ptr(), bytes);
    }
    return node;
}

void drop_head(SeriesBuffer* b, uint32_t bytes) {
    // The caches keyed on moves keep addresses in buffers of code read into trees, in
    // contexts' values and in a reader's own input; of these only code can lose its head, so
    // a queue of data drained at its head makes no cache anywhere start over.
    if (b->flags & flag::code) ++moves;
    b->head += std::min(bytes, b->used_bytes());
    const uint32_t used = b->used_bytes();
    if (b->head_offset() <= used) return;
    // Nothing reads the dropped bytes again: the units in use go back to the start.
    if (used) std::memmove(b->data(), b->head_ptr(), used);
    b->head = ref(b->data());
    b->tail = b->head + used;
}

SeriesBuffer* alloc_big_series(uint32_t size, bool zero) {
    big_bytes += size;
    auto* link = static_cast<BigSeries*>(os_alloc(size_t(size) + sizeof(BigSeries), false, zero));
    *link = BigSeries{0, 0, size};
    Ref r = ref(link);
    if (!root.first_big_series) root.first_big_series = r;
    else {
        Ref cur = root.first_big_series;
        while (ptr<BigSeries>(cur)->next) cur = ptr<BigSeries>(cur)->next;
        ptr<BigSeries>(cur)->next = r;
    }
    return link->buffer();
}

void free_big_series(SeriesBuffer* b) {
    auto* link = reinterpret_cast<BigSeries*>(b) - 1;
    big_bytes -= link->size;
    Ref r = ref(link);
    if (root.first_big_series == r) root.first_big_series = link->next;
    else {
        for (Ref cur = root.first_big_series; cur; cur = ptr<BigSeries>(cur)->next) {
            if (ptr<BigSeries>(cur)->next == r) {
                ptr<BigSeries>(cur)->next = link->next;
                break;
            }
        }
    }
    os_free(link);
}

void sweep_big_series() {
    for (Ref cur = root.first_big_series; cur;) {
        BigSeries* link = ptr<BigSeries>(cur);
        cur = link->next;
        SeriesBuffer* b = link->buffer();
        if (!marked(b)) {
            if (b->node) collector::release_node(b->node);
            free_big_series(b);
        }
    }
    note_collected();
}

}  // namespace zuv::memory
