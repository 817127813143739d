// Memory manager: series buffers and the nodes through which values reach them, kept in
// node frames and series frames inside the arena. Any allocation may run the collector,
// which moves buffers: hold nodes, not pointers into buffers, across allocations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/arena.h"
#include "memory/cell.h"

namespace zuv::memory {

namespace flag {
constexpr uint32_t unit_mask = 0x1F;
constexpr uint32_t owned = 0x00020000;
// A block of the library's own code: the tracer hears nothing from it (copies drop the flag).
constexpr uint32_t library = 0x00040000;
constexpr uint32_t fixed = 0x00100000;
// A function body in the boot data's top-level code, which runs once: the function made from it
// while the boot sections run takes it as it stands instead of a copy (copies drop the flag).
constexpr uint32_t boot_body = 0x00200000;
// A block (or path) a compiled tree was read from: a write into it may change code that runs
// again, and is counted (interpreter::code_epoch); a write into any other is not. Kept while
// the buffer grows; copies drop it.
constexpr uint32_t code = 0x00400000;
// A block of an object's copy of a method (its body and the blocks nested in it): the objects
// made from one prototype each hold one, and many run only a few times, so that a tree is read
// for one only once it has run more often than for another block. Copies drop it.
constexpr uint32_t method_copy = 0x00800000;
// A context's values: the evaluator's caches keep the addresses of their cells (see moves), so
// a move of this buffer is counted where a move of a block of data is not. Kept while the
// buffer grows.
constexpr uint32_t values = 0x02000000;
constexpr uint32_t big = 0x01000000;
constexpr uint32_t mark = 0x08000000;
constexpr uint32_t made = 0x20000000;  // set on every buffer the allocator makes
constexpr uint32_t in_use = 0x80000000;
}  // namespace flag

// Counts the events that can move the cells of a buffer whose addresses are kept from one step
// to the next: a buffer of code (flag::code) or of a context's values (flag::values) replaced
// by a larger one, a collection (which slides buffers and moves nodes), a fresh start of the
// memory, and units dropped at the head of a buffer of code. An address in such a buffer
// found while it read N stays good while it reads N. A buffer of data growing is not counted:
// nothing keeps an address in one past an allocation (a program that grows many small blocks
// would otherwise have every cached slot looked up again after each of them).
extern uint32_t moves;

// A buffer reads as marked while its mark bit differs from this value. Each collection flips
// it at its end, so the buffers it kept read as unmarked again with no pass that clears their
// bits: a frame whose buffers all lived is then not walked at all. A buffer is made unmarked
// (with this value), and a copy of one takes the new buffer's bit, not the source's.
extern uint32_t unmarked_bit;

// A series buffer: header, then capacity bytes of data, then 4 spare bytes.
struct SeriesBuffer {
    uint32_t flags;
    Ref node;       // the node that refers to this buffer; 0 once replaced
    uint32_t capacity;
    Ref head;       // first unit of the data area in use
    Ref tail;       // one past the last unit

    uint32_t unit() const { return flags & flag::unit_mask; }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint8_t* data_end() { return data() + capacity; }
    uint8_t* head_ptr() const { return at(head); }
    uint8_t* tail_ptr() const { return at(tail); }
    uint32_t used_bytes() const { return tail - head; }
    // Bytes before the head: units dropped from the front (drop_head), or a datatype's own
    // record kept there. room() is what the units from the head may fill.
    uint32_t head_offset() const { return head - (ref(this) + sizeof(SeriesBuffer)); }
    uint32_t room() const { return capacity - head_offset(); }
    Cell* cells() const { return reinterpret_cast<Cell*>(at(head)); }
    Cell* cells_end() const { return reinterpret_cast<Cell*>(at(tail)); }
};
static_assert(sizeof(SeriesBuffer) == 20);
constexpr uint32_t buffer_overhead = sizeof(SeriesBuffer) + 4;

inline bool marked(const SeriesBuffer* b) { return (b->flags & flag::mark) != unmarked_bit; }

struct NodeFrame {
    Ref next;
    Ref prev;
    uint32_t node_count;
    Ref free_list;               // first free slot, 0 when full
    uint32_t used;
    uint32_t creation_cycle;
    uint32_t used_at_last_collection;
    uint32_t stability_history;
    uint32_t release;            // non-zero: receives no node and is freed by the next sweep

    uint32_t* slots() { return reinterpret_cast<uint32_t*>(this + 1); }
};
static_assert(sizeof(NodeFrame) == 36);

struct SeriesFrame {
    Ref next;
    Ref prev;
    uint32_t total;  // bytes including the header
    Ref heap;        // next free byte
    Ref end;         // first byte past the frame

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(SeriesFrame) == 20);

struct BigSeries {
    Ref next;
    uint32_t zero;
    uint32_t size;

    SeriesBuffer* buffer() { return reinterpret_cast<SeriesBuffer*>(this + 1); }
};
static_assert(sizeof(BigSeries) == 12);

struct MemoryRoot {
    uint64_t os_bytes;
    Ref first_node_frame;
    Ref last_node_frame;
    Ref active_node_frame;
    Ref first_series_frame;
    Ref active_series_frame;
    Ref last_series_frame;
    uint32_t initial_frame_size;
    uint32_t next_frame_size;
    uint32_t big_threshold;
    Ref first_big_series;
};

extern MemoryRoot root;

constexpr uint32_t nodes_per_frame = 10000;
constexpr uint32_t low_room = 0xCCCC;  // a frame with less free room than this is not reused

void init();
void init_first_frames();
void free_all();

// A block of whole pages from the arena, its size kept in a hidden word in front of it. A
// frame passes populate: it is filled from its start, so its pages are mapped at once.
void* os_alloc(size_t size, bool populate = false, bool zero = false);
void os_free(void* block);

// Counts every node frame made or freed, so a table of the frames knows when it is stale.
extern uint32_t node_frame_changes;
NodeFrame* alloc_node_frame(uint32_t count);
void init_node_free_list(NodeFrame* frame);
void free_node_frame(NodeFrame* frame);
Ref alloc_node();
void free_node(NodeFrame* frame, Ref node);
// Makes each node frame's free list again from its slots, in address order, after a
// collection has zeroed the slots of dead nodes: a used slot holds its buffer's address, a
// free one 0 or a link inside its own frame. Sorting the dead nodes to find their frames
// cost more than this pass over every slot. Given a test of the frames where a node died,
// it makes only those again: the others keep the free lists the allocator left them.
void rebuild_node_free_lists(bool (*changed)(NodeFrame* frame) = nullptr);
void sweep_node_frames();

SeriesFrame* alloc_series_frame();
void free_series_frame(SeriesFrame* frame);
SeriesFrame* find_series_frame(uint32_t needed);

SeriesBuffer* alloc_series_buffer(int64_t count, uint32_t unit, uint32_t head_offset);
Ref alloc_series(int64_t count, uint32_t unit, uint32_t head_offset);
Ref alloc_fixed_series(int64_t count, uint32_t unit, uint32_t head_offset);
Ref alloc_cells(int64_t count);
Ref alloc_cells_unset(int64_t count);
Ref alloc_bytes(int64_t count);
Ref alloc_units(int64_t count, uint32_t unit);
Ref alloc_bytes_filled(int64_t count, uint8_t fill);
// A byte series whose whole capacity reads as zero. A big one is not written: it takes pages
// that read as zeros, and a sparse index then costs only the pages it fills.
Ref alloc_bytes_zeroed(int64_t count);
// A buffer that its owner has let go of for a new one (a table's buckets replaced at a growth):
// its bytes bring the next collection nearer as the new buffer's do, for it is garbage as much.
// Made buffers stand for the garbage the collector waits for; one taking the place of another
// stands for the other too.
void count_dropped(uint32_t bytes);
void fill(uint8_t* start, uint8_t* end, uint8_t byte);
// Fills size x count bytes at the destination with copies of its first size bytes, by
// doubling copies; gives the end of the filled area.
uint8_t* replicate(uint8_t* destination, size_t size, size_t count);

SeriesBuffer* realloc_series_buffer(SeriesBuffer* buffer, int64_t capacity);
// least (bytes from the data area's start), when given, is what the caller needs at once, and
// capacity what it asks for to spread the cost of later growths: a buffer that can grow where
// it lies (the last made in its frame) takes only a little more than least, copying nothing.
SeriesBuffer* expand_series(SeriesBuffer* buffer, int64_t capacity, int64_t least = 0);
SeriesBuffer* expand_series_filled(SeriesBuffer* buffer, int64_t capacity, uint8_t fill);
Ref copy_series_buffer(SeriesBuffer* buffer);
// Takes bytes off the front of the units in use by moving the head, so that removing at the
// head costs what it removes, not what stays. Once the dropped room outgrows the units
// still in use they slide back to the data area's start, which costs no more than what was
// dropped since the last slide; a buffer grown or copied keeps only the units in use.
// The units now stand at other addresses for the same positions: a move is counted for a
// buffer of code alone, whose cells the trees keep (see moves).
void drop_head(SeriesBuffer* buffer, uint32_t bytes);

SeriesBuffer* alloc_big_series(uint32_t size, bool zero = false);
void free_big_series(SeriesBuffer* buffer);
void sweep_big_series();

// The buffer a node stands for.
inline SeriesBuffer* buffer_of(Ref node) { return ptr<SeriesBuffer>(*ptr<uint32_t>(node)); }
inline Ref buffer_ref(Ref node) { return *ptr<uint32_t>(node); }

// All that the memory manager keeps outside the arena, so that start-up can set it as a run
// of the boot decoder leaves it (library/boot-image.h).
struct State {
    MemoryRoot root;
    uint32_t moves;
    uint32_t node_frame_changes;
    uint64_t big_bytes;
    uint64_t allocated;
    uint64_t live_kept;
    uint64_t unmarked_bit;
};
State state();
void set_state(const State& s);

// While set, each os_alloc appends its request and the offset it gave: start-up replays
// the blocks that the boot decoder took, in order, to the same effect.
struct OsBlock {
    uint32_t size;
    uint32_t populate;
    Ref block;
};
extern std::vector<OsBlock>* os_alloc_log;

// Counts for tests and reports.
uint32_t node_frame_count();
uint32_t series_frame_count();

}  // namespace zuv::memory
