// Garbage collector: mark from the roots and the machine stack, sweep external resources
// and ownership, compact the series frames by runs, sweep big series, make the node frames'
// free lists again, sweep node frames. Nodes referenced from the machine stack are never
// moved, because C++ code may hold them in locals and registers.
#include "memory/collector.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ZUV_HAVE_MEMCHECK 1
#endif

#include "memory/address-map.h"
#include "memory/context-node.h"
#include "memory/cycle-stack.h"
#include "memory/hashtable.h"
#include "memory/memory.h"
#include "memory/ownership.h"
#include "memory/value-refs.h"
#include "runtime/external.h"
#include "runtime/fatal.h"
#include "runtime/system-record.h"

namespace zuv::collector {

Stats stats;
bool torture = false;
bool compaction_allowed = true;
bool scan_stack = true;
uint32_t self_symbol = 0;

namespace {

using memory::SeriesBuffer;
using memory::NodeFrame;
using memory::SeriesFrame;
using memory::ptr;
using memory::at;
namespace flag = memory::flag;

constexpr uint32_t context_stack_values = 0x400000;  // context header: values live on the stack

bool collecting = false;
std::vector<MarkCallback> callbacks;
std::vector<Cell*> root_cells;
std::vector<Ref*> root_nodes;
std::vector<Ref> fixed_buffers;
// Fixed buffers marked by this collection: no sweep visits them, so their marks are
// cleared at its end, whether or not they were registered.
std::vector<Ref> fixed_marked;
// One per possible id byte: a cell of no datatype (a stray one) finds no marker rather than
// reading past the table.
TypeMarker type_markers[256] = {};

// What a scan must do with a cell of each datatype, read once per cell: nothing for the
// datatypes whose cells refer to nothing the collector keeps (numbers, characters, dates...:
// most cells of data), a visit for the others, and a call of its marker for a datatype that
// has one (a few, so the visit of every other cell asks no table of markers).
constexpr uint8_t scan_visit = 1, scan_marker = 2;
uint8_t scan_kind[256] = {};

void note_plain_types() {
    for (int t = 0; t < 256; ++t) scan_kind[t] = scan_visit | (type_markers[t] ? scan_marker : 0);
    for (Type t : {Type::unset, Type::none, Type::logic, Type::integer, Type::char_, Type::float_, Type::percent,
                   Type::time, Type::pair, Type::tuple, Type::date, Type::money, Type::point2D, Type::point3D,
                   Type::datatype, Type::typeset})
        if (!type_markers[static_cast<uint8_t>(t)]) scan_kind[static_cast<uint8_t>(t)] = 0;
}

// Node references seen on the machine stack during this collection, sorted.
std::vector<Ref> stack_nodes;
// Old node -> new node, for the nodes an evacuation moved in this collection; made on the
// first move and freed at the end of the collection.
addressmap::AddressMap* forwarding = nullptr;
// Buffers (not their nodes) whose cells still need scanning: the scan then reads no node slot
// again, and the buffer was fetched when it was queued.
std::vector<Ref> pending;
// Address-sorted node areas [first slot, end).
std::vector<std::pair<Ref, Ref>> node_areas;

// The table is rebuilt only when node frames were made or freed since the last build: the
// stack scan consults it for every word.
uint32_t areas_built_at = UINT32_MAX;

void build_node_areas() {
    if (areas_built_at == memory::node_frame_changes && !node_areas.empty()) return;
    areas_built_at = memory::node_frame_changes;
    node_areas.clear();
    for (Ref r = memory::root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) {
        NodeFrame* f = ptr<NodeFrame>(r);
        Ref first = memory::ref(f->slots());
        node_areas.emplace_back(first, first + f->node_count * 4);
    }
    std::sort(node_areas.begin(), node_areas.end());
}

bool in_node_area(Ref r) {
    // Most words of a machine stack are small numbers or addresses outside the arena: the
    // span of all the areas turns them away before the search.
    if (node_areas.empty() || r < node_areas.front().first || r >= node_areas.back().second) return false;
    auto it = std::upper_bound(node_areas.begin(), node_areas.end(), std::make_pair(r, UINT32_MAX));
    if (it == node_areas.begin()) return false;
    --it;
    return r >= it->first && r < it->second;
}

#if defined(ZUV_HAVE_MEMCHECK)
bool under_checker() {
    static const bool running = RUNNING_ON_VALGRIND;
    return running;
}
void declare_written(const void* p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }
#else
bool under_checker() { return false; }
void declare_written(const void*, size_t) {}
#endif

// A used node holds the address of a buffer, never a free-list link into a node area.
bool looks_like_node(Ref r) {
    if ((r & 3) || !in_node_area(r)) return false;
    Ref content = *ptr<uint32_t>(r);
    return content != 0 && !in_node_area(content);
}

// The scan reads every word of the machine stack, the never-written ones too: under a checker
// of uninitialised reads (valgrind) each word read is declared written, in the copy read
// only, so that its reports are the program's own faults and not the scan's.
template <bool Declare>
[[gnu::always_inline]] __attribute__((no_sanitize_address)) inline void scan_words(const uint8_t* low, const uint8_t* high) {
    for (const uint8_t* p = low; p + 4 <= high; p += 4) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        if constexpr (Declare) declare_written(&w, sizeof w);
        if (looks_like_node(w)) stack_nodes.push_back(w);
        if (p + 8 <= high && (reinterpret_cast<uintptr_t>(p) & 7) == 0) {
            uintptr_t a;
            std::memcpy(&a, p, 8);
            if constexpr (Declare) declare_written(&a, sizeof a);
            auto* q = reinterpret_cast<const uint8_t*>(a);
            if (memory::in_arena(q)) {
                Ref r = memory::ref(q);
                if (looks_like_node(r)) stack_nodes.push_back(r);
            }
        }
    }
}

[[gnu::noinline]] __attribute__((no_sanitize_address)) void scan_range(const uint8_t* low, const uint8_t* high) {
    if (under_checker()) [[unlikely]]
        scan_words<true>(low, high);
    else
        scan_words<false>(low, high);
}

uintptr_t machine_stack_top() {
    if (runtime::stack_top) return runtime::stack_top;
    // Outside the normal start-up (tests), take the whole stack of this thread.
    pthread_attr_t attr;
    uintptr_t top = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low;
        size_t size;
        if (pthread_attr_getstack(&attr, &low, &size) == 0) top = reinterpret_cast<uintptr_t>(low) + size;
        pthread_attr_destroy(&attr);
    }
    return top;
}

// Spills the registers into this frame, then scans from here to the top of the stack.
[[gnu::noinline]] void scan_machine_stack() {
    stack_nodes.clear();
    if (!scan_stack) return;
    __builtin_unwind_init();
    volatile uint8_t anchor = 0;
    auto* low = reinterpret_cast<const uint8_t*>(const_cast<uint8_t*>(&anchor));
    uintptr_t top = machine_stack_top();
    if (top > reinterpret_cast<uintptr_t>(low)) {
        scan_range(reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(low) & ~uintptr_t(7)),
                   reinterpret_cast<const uint8_t*>(top));
    }
    std::sort(stack_nodes.begin(), stack_nodes.end());
    stack_nodes.erase(std::unique(stack_nodes.begin(), stack_nodes.end()), stack_nodes.end());
}

bool frame_holds_stack_node(NodeFrame* f) {
    Ref first = memory::ref(f->slots());
    Ref end = first + f->node_count * 4;
    auto it = std::lower_bound(stack_nodes.begin(), stack_nodes.end(), first);
    return it != stack_nodes.end() && *it < end;
}

void set_active_to_first_free_frame() {
    for (Ref r = memory::root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) {
        if (ptr<NodeFrame>(r)->free_list && !ptr<NodeFrame>(r)->release) {
            memory::root.active_node_frame = r;
            return;
        }
    }
}

NodeFrame* frame_with_free_slot(NodeFrame* except) {
    NodeFrame* a = memory::root.active_node_frame ? ptr<NodeFrame>(memory::root.active_node_frame) : nullptr;
    if (a && a != except && a->free_list && !a->release) return a;
    for (Ref r = memory::root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) {
        NodeFrame* f = ptr<NodeFrame>(r);
        if (f != except && f->free_list && !f->release) {
            memory::root.active_node_frame = r;
            return f;
        }
    }
    return nullptr;
}

// The bytes of the buffers marked by this collection, by the arena page where each begins:
// a series frame whose buffers all lived is told by its pages' sum, and is neither walked nor
// moved by the compaction. Sized at each collection to reach the highest frame; every count
// is taken back to 0 by the compaction, frame by frame.
std::vector<uint32_t> page_live;
Ref page_floor = 0;
constexpr uint32_t page_shift = 12;
static_assert(memory::page_size == 1u << page_shift);

// By the same pages: those of node frames where this collection freed a node. A frame where
// none was freed keeps its free list as the allocator left it, and the rebuild passes it by.
std::vector<uint8_t> released_pages;

void size_page_live() {
    page_floor = static_cast<Ref>(memory::arena_state().floor);
    // Up to the end of the highest frame, not the arena's high water: the big series above
    // the frames would size the tables for pages they never count.
    Ref top = page_floor;
    for (Ref r = memory::root.first_series_frame; r; r = ptr<SeriesFrame>(r)->next)
        top = std::max(top, ptr<SeriesFrame>(r)->end);
    for (Ref r = memory::root.first_node_frame; r; r = ptr<NodeFrame>(r)->next)
        top = std::max<Ref>(top, memory::ref(ptr<NodeFrame>(r)->slots()) + ptr<NodeFrame>(r)->node_count * 4);
    const size_t pages = ((top - page_floor) >> page_shift) + 1;
    if (page_live.size() < pages) page_live.resize(pages);
    if (released_pages.size() < pages) released_pages.resize(pages);
}

inline void note_released(Ref node) {
    const size_t page = (node - page_floor) >> page_shift;
    if (page < released_pages.size()) released_pages[page] = 1;
}

// Whether a node of the frame was freed by this collection; clears the frame's pages' notes.
bool frame_released(NodeFrame* f) {
    const Ref first = memory::ref(f->slots());
    const size_t last = (first + f->node_count * 4 - 1 - page_floor) >> page_shift;
    bool any = false;
    for (size_t i = (first - page_floor) >> page_shift; i <= last && i < released_pages.size(); ++i) {
        any |= released_pages[i] != 0;
        released_pages[i] = 0;
    }
    return any;
}

// Gives the live bytes counted for the buffers of a frame, and clears their counts.
uint32_t take_live_bytes(SeriesFrame* f) {
    const Ref first = memory::ref(f->data());
    if (f->heap == first) return 0;
    uint32_t sum = 0;
    const size_t last = (f->heap - 1 - page_floor) >> page_shift;
    for (size_t i = (first - page_floor) >> page_shift; i <= last; ++i) {
        sum += page_live[i];
        page_live[i] = 0;
    }
    return sum;
}

// Moves the nodes of frames that have been stable and sparse for a while into other
// frames, so that the sweep can give the emptied frames back.
void evacuate_sparse_node_frames() {
    set_active_to_first_free_frame();
    if (!memory::root.active_node_frame || !ptr<NodeFrame>(memory::root.active_node_frame)->free_list) return;
    int64_t free_nodes = free_node_count();
    uint32_t window = (1u << (stats.window + 1)) - 1;
    bool moved = false;
    for (Ref r = memory::root.last_node_frame; r; r = ptr<NodeFrame>(r)->prev) {
        NodeFrame* f = ptr<NodeFrame>(r);
        if (r == memory::root.active_node_frame || f->release) continue;
        if ((f->stability_history & window) != window || f->used >= 5000 || free_nodes <= 10000) continue;
        if (frame_holds_stack_node(f)) continue;
        uint32_t* slots = f->slots();
        // Free slots hold links inside this frame (or 0); used ones hold buffer addresses.
        Ref first = memory::ref(slots), end = first + f->node_count * 4;
        bool ok = true;
        for (uint32_t i = 0; i < f->node_count && f->used > 0; ++i) {
            Ref content = slots[i];
            if (content == 0 || (content >= first && content < end)) continue;
            NodeFrame* to = frame_with_free_slot(f);
            if (!to) {
                ok = false;
                break;
            }
            Ref node = to->free_list;
            to->free_list = *ptr<uint32_t>(node);
            ++to->used;
            *ptr<uint32_t>(node) = content;
            ptr<SeriesBuffer>(content)->node = node;
            Ref old = memory::ref(&slots[i]);
            if (!forwarding) forwarding = addressmap::make(static_cast<int32_t>(f->used));
            addressmap::put(forwarding, old, node);
            slots[i] = 0;
            note_released(old);
            --f->used;
        }
        if (!ok) break;
        f->release = 1;
        moved = true;
        free_nodes -= 10000;
    }
    if (moved) ++stats.node_moves;
}

inline void forward(Ref* slot) {
    if (forwarding) {
        if (uint32_t* moved = addressmap::get(forwarding, *slot)) *slot = *moved;
    }
}

#if !defined(NDEBUG)
// A stack slot was pushed and not yet written when this collection began: the code that
// pushed it allocated first. The collection's stack shows the allocation.
[[noreturn, gnu::cold, gnu::noinline]] void unwritten_slot_marked() {
    std::fputs("collector: marking a stack slot that was pushed and never written\n", stderr);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}
#endif

inline bool mark_buffer(SeriesBuffer* b) {
    if (memory::marked(b)) return false;
    b->flags ^= flag::mark;
    if (b->flags & (flag::fixed | flag::big)) [[unlikely]] {
        if (b->flags & flag::fixed) fixed_marked.push_back(memory::ref(b));
    } else {
        const size_t page = (memory::ref(b) - page_floor) >> page_shift;
        assert(page < page_live.size());
        page_live[page] += b->capacity + memory::buffer_overhead;
    }
    return true;
}

// keep, inlined in the scan: most references a scan meets are to series.
[[gnu::always_inline]] inline bool keep_inline(Ref* slot) {
    if (forwarding) [[unlikely]] forward(slot);
    return mark_buffer(memory::buffer_of(*slot));
}

template <bool Forward>
[[gnu::always_inline]] inline void keep_with_cells_inline(Ref* slot) {
    if constexpr (Forward) {
        forward(slot);
        return;
    }
    if (keep_inline(slot)) {
        SeriesBuffer* b = memory::buffer_of(*slot);
        if (b->unit() == 16) {
            // The last buffer queued is the next scanned: its cells are fetched into the cache
            // now, while the current buffer's scan goes on, so its scan starts without a miss.
            __builtin_prefetch(b->head_ptr());
            pending.push_back(memory::ref(b));
        }
    }
}

// Called for the other cells whose buffers hold cells (a function's spec and body, an
// object's record...): the visit, inlined in the scan, stays small.
template <bool Forward>
[[gnu::noinline]] void keep_with_cells(Ref* slot) {
    keep_with_cells_inline<Forward>(slot);
}

template <bool Forward>
inline void keep_plain(Ref* slot) {
    if (!*slot) return;
    if constexpr (Forward) forward(slot);
    else keep_inline(slot);
}

// While a collection marks and no node has moved: the context node the last word visited
// was bound to, marked already. The words of a block mostly name one context, so most words
// end at this compare without reading the node and its buffer's header.
bool context_shortcut = false;
Ref last_context = 0;

template <bool Forward>
inline void keep_ctx(Ref* slot) {
    if constexpr (Forward) {
        forward(slot);
    } else if (context_shortcut) {
        const Ref node = *slot;
        if (node == last_context) return;
        last_context = node;
        if (!memory::marked(memory::buffer_of(node))) keep_context(slot);
    } else if (forwarding || !memory::marked(memory::buffer_of(*slot))) {
        // Every word of a block bound to one context names it again: once it is marked, and
        // while no node has moved, there is nothing to do.
        keep_context(slot);
    }
}

template <bool Forward>
inline void keep_table(Ref* slot) {
    if constexpr (Forward) forward(slot);
    else hashtable::mark(slot);
}

// What each datatype's cell refers to. In Forward mode nothing is marked: the node slots
// are only rewritten through the forwarding table. Inlined in the scan of queued buffers,
// which visits most cells: a call for each cost a fifth of the marking.
template <bool Forward>
[[gnu::always_inline]] inline void visit_cell_inline(Cell* c) {
    switch (c->type()) {
        ZUV_CASES_ANY_PATH: case Type::block: case Type::paren:
            // The reference most cells that refer to anything make (a block of rows, of
            // records, the code of a body): marked where the scan is, with no call.
            if (Ref* s = refs::series_node_slot(c); *s) keep_with_cells_inline<Forward>(s);
            break;
        ZUV_CASES_ANY_STRING:
            keep_plain<Forward>(refs::series_node_slot(c));
            keep_plain<Forward>(refs::string_conversion_slot(c));
            break;
        case Type::symbol:
            keep_plain<Forward>(refs::symbol_name_slot(c));
            keep_plain<Forward>(refs::symbol_string_slot(c));
            break;
        case Type::context:
            if (Ref* s = context::table_slot(c); *s) keep_table<Forward>(s);
            if (Ref* s = context::values_slot(c); !(c->header & context_stack_values) && *s) keep_with_cells<Forward>(s);
            break;
        ZUV_CASES_ANY_WORD: case Type::refinement:
            if (Ref* s = refs::word_binding_slot(c); *s) {
                // Most words name the context the word before named, marked already: asked
                // first, before the word's symbol is read.
                if (!Forward && context_shortcut && *s == last_context) break;
                if (self_symbol && static_cast<uint32_t>(refs::word_symbol(c)) == self_symbol) keep_with_cells<Forward>(s);
                else keep_ctx<Forward>(s);
            }
            break;
        case Type::native: case Type::action:
            if (Ref* s = refs::function_spec_slot(c); *s) keep_with_cells<Forward>(s);
            if (Ref* s = refs::function_body_slot(c); *s) keep_with_cells<Forward>(s);
            break;
        case Type::op: {
            if (Ref* s = refs::function_spec_slot(c); *s) keep_with_cells<Forward>(s);
            if (Ref* s = refs::function_body_slot(c); *s) keep_with_cells<Forward>(s);
            // An op! made from a function! or routine! keeps that function's context.
            auto made_from = static_cast<Type>((c->header >> 16) & 0xFF);
            if (Ref* s = refs::function_context_slot(c); (made_from == Type::function || made_from == Type::routine) && *s)
                keep_ctx<Forward>(s);
            break;
        }
        case Type::function: case Type::routine:
            if (Ref* s = refs::function_context_slot(c); *s) keep_ctx<Forward>(s);
            if (Ref* s = refs::function_spec_slot(c); *s) keep_with_cells<Forward>(s);
            if (Ref* s = refs::function_body_slot(c); *s) keep_with_cells<Forward>(s);
            break;
        case Type::bitset: case Type::vector: case Type::binary:
            keep_plain<Forward>(refs::series_node_slot(c));
            break;
        ZUV_CASES_ANY_OBJECT:
            if (Ref* s = refs::object_context_slot(c); *s) keep_ctx<Forward>(s);
            if (Ref* s = refs::object_record_slot(c); *s) keep_with_cells<Forward>(s);
            break;
        case Type::hash: case Type::map:
            if (Ref* s = refs::series_node_slot(c); *s) keep_with_cells<Forward>(s);
            if (Ref* s = refs::index_table_slot(c); *s) keep_table<Forward>(s);
            break;
        case Type::handle:
            if (!Forward && refs::handle_record(c) >= 0) external::mark(refs::handle_record(c), nullptr);
            break;
        case Type::image:
            keep_plain<Forward>(refs::series_node_slot(c));
            break;
        case Type::event:
            if (Ref* s = refs::made_event_block_slot(c); s && *s) keep_with_cells<Forward>(s);
            break;
        default:
#if !defined(NDEBUG)
            if ((c->header & header::type_mask) == header::unwritten) [[unlikely]]
                unwritten_slot_marked();
#endif
            break;
    }
}

// A datatype's own marker, after the visit: read again from the cell, which the visit leaves.
[[gnu::noinline]] void call_marker(Cell* c) {
    if (TypeMarker m = type_markers[static_cast<uint8_t>(c->type())]) m(c);
}

template <bool Forward>
[[gnu::noinline]] void visit_cell(Cell* c) {
    visit_cell_inline<Forward>(c);
    if constexpr (!Forward)
        if (scan_kind[static_cast<uint8_t>(c->type())] & scan_marker) [[unlikely]] call_marker(c);
}

inline void mark_cell(Cell* c) {
    if (scan_kind[static_cast<uint8_t>(c->type())]) visit_cell<false>(c);
}

void drain_pending() {
    while (!pending.empty()) {
        auto* b = ptr<SeriesBuffer>(pending.back());
        pending.pop_back();
        Cell* c = b->cells();
        Cell* const end = b->cells_end();
        for (;;) {
            // The cells that refer to nothing (numbers, characters, most cells of data) are
            // passed over by a loop of their own, with nothing else to keep in step: in the
            // loop that visits, each cost half as many instructions again.
            uint8_t kind = 0;
            while (c < end && !(kind = scan_kind[static_cast<uint8_t>(c->type())])) ++c;
            if (c >= end) break;
            visit_cell_inline<false>(c);
            if (kind & scan_marker) [[unlikely]] call_marker(c);
            ++c;
        }
    }
}

// Slides one run of live buffers [run_start, run_end) down to dest.
// Their marks stay: the flip of memory::unmarked_bit at the collection's end clears them.
void move_run(uint8_t* run_start, uint8_t* run_end, uint8_t* dest) {
    if (dest == run_start) return;
    uint32_t distance = static_cast<uint32_t>(run_start - dest);
    std::memmove(dest, run_start, static_cast<size_t>(run_end - run_start));
    for (uint8_t* p = dest; p < dest + (run_end - run_start);) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        b->head -= distance;
        b->tail -= distance;
        *ptr<uint32_t>(b->node) = memory::ref(b);
        p += b->capacity + memory::buffer_overhead;
    }
}

// Compacts the buffers of [from, to) inside their frame, starting at dest; gives the new
// heap pointer.
uint8_t* compact_in_place(uint8_t* from, uint8_t* to, uint8_t* dest) {
    uint8_t* p = from;
    while (p < to) {
        auto* b = reinterpret_cast<SeriesBuffer*>(p);
        uint32_t size = b->capacity + memory::buffer_overhead;
        if (!memory::marked(b)) {
            if (b->node) release_node(b->node);
            p += size;
            continue;
        }
        uint8_t* run_start = p;
        while (p < to && memory::marked(reinterpret_cast<SeriesBuffer*>(p)))
            p += reinterpret_cast<SeriesBuffer*>(p)->capacity + memory::buffer_overhead;
        move_run(run_start, p, dest);
        dest += p - run_start;
    }
    return dest;
}

void compact_series_frames() {
    SeriesFrame* prev = nullptr;
    bool spare_kept = false;
    for (Ref r = memory::root.first_series_frame; r;) {
        SeriesFrame* f = ptr<SeriesFrame>(r);
        Ref next = f->next;
        uint8_t* start = f->data();
        uint8_t* heap = at(f->heap);
        // A frame of live buffers alone stays as it is, whatever room the frame before it
        // has: walking it cost a miss per few buffers, and moving it into that room moved the
        // long-lived data of the heap at every collection. The room is taken by new buffers.
        if (heap != start && take_live_bytes(f) == static_cast<uint32_t>(heap - start)) {
            prev = f;
            r = next;
            continue;
        }
        if (prev) {
            // First fill the free end of the previous frame with runs that fit there.
            uint8_t* p = start;
            auto room = [&] {
                uint32_t free_room = prev->end - prev->heap;
                return free_room > memory::low_room ? free_room : 0u;
            };
            while (p < heap && room() > 0) {
                auto* b = reinterpret_cast<SeriesBuffer*>(p);
                if (!memory::marked(b)) {
                    if (b->node) release_node(b->node);
                    b->node = 0;  // released; the in-place pass below must not queue it again
                    p += b->capacity + memory::buffer_overhead;
                    start = p;
                    continue;
                }
                uint8_t* run_start = p;
                uint8_t* q = p;
                uint32_t limit = room();
                while (q < heap && memory::marked(reinterpret_cast<SeriesBuffer*>(q))) {
                    uint32_t size = reinterpret_cast<SeriesBuffer*>(q)->capacity + memory::buffer_overhead;
                    if (static_cast<uint32_t>(q + size - run_start) > limit) break;
                    q += size;
                }
                if (q == run_start) break;  // the next buffer does not fit
                move_run(run_start, q, at(prev->heap));
                prev->heap += static_cast<uint32_t>(q - run_start);
                p = q;
                start = p;
            }
        }
        uint8_t* new_heap = compact_in_place(start, heap, f->data());
        f->heap = memory::ref(new_heap);
        // One emptied frame stays, for the buffers made next: freed, it was made again, its
        // pages mapped afresh, after nearly every collection once frames of long-lived data
        // (which stay where they are) stood after it. Any further one goes.
        if (new_heap == f->data() && spare_kept) {
            memory::free_series_frame(f);
            // prev stays: the next frame moves into its room
        } else {
            if (new_heap == f->data()) spare_kept = true;
            prev = f;
        }
        r = next;
    }
    if (!memory::root.active_series_frame) memory::root.active_series_frame = memory::root.first_series_frame;
}

}  // namespace

void init() {
    root_cells.clear();
    root_nodes.clear();
    fixed_buffers.clear();
    callbacks.clear();
    callbacks.reserve(100);
    note_plain_types();
    const char* t = std::getenv("ZUV_GC_TORTURE");
    torture = t && *t && *t != '0';
}

void init_state() {
    stats.collections = 0;
    stats.node_moves = 0;
    stats.window = 5;
}

bool running_q() { return collecting; }

bool keep(Ref* slot) {
    forward(slot);
    SeriesBuffer* b = memory::buffer_of(*slot);
    return mark_buffer(b);
}

void keep_series(Ref* slot) {
    keep_with_cells<false>(slot);
    if (!collecting) drain_pending();
}

void keep_block(Cell* block) {
    if (Ref* s = refs::series_node_slot(block); *s) keep_series(s);
}

void keep_context(Ref* slot) {
    if (!keep(slot)) return;
    SeriesBuffer* b = memory::buffer_of(*slot);
    Cell* ctx = b->cells();
    if (b->cells_end() <= ctx) return;
    if (Ref* s = context::table_slot(ctx); *s) hashtable::mark(s);
    if (Ref* s = context::values_slot(ctx); !(ctx->header & context_stack_values) && *s) keep_with_cells<false>(s);
    if (ctx + 1 < b->cells_end()) mark_cell(ctx + 1);
}

void mark_cells(Cell* start, Cell* end) {
    for (Cell* c = start; c < end; ++c) mark_cell(c);
    if (!collecting) drain_pending();
}

void forward_node(Ref* slot) { forward(slot); }
void forward_cell(Cell* c) {
    if (forwarding) visit_cell<true>(c);
}

void unmark(Ref buffer) {
    auto* b = ptr<SeriesBuffer>(buffer);
    b->flags = (b->flags & ~flag::mark) | memory::unmarked_bit;
}

void add_mark_callback(MarkCallback cb) { callbacks.push_back(cb); }
void remove_mark_callback(MarkCallback cb) {
    for (auto& c : callbacks)
        if (c == cb) {
            c = nullptr;
            return;
        }
}

void add_root(Cell* c) { root_cells.push_back(c); }
// Roots are most often removed in the reverse order of their adding (a guard's cell on the
// machine stack, while a table is made): the search starts from the newest.
void remove_root(Cell* c) {
    for (auto r = root_cells.rbegin(); r != root_cells.rend(); ++r)
        if (*r == c) {
            *r = root_cells.back();
            root_cells.pop_back();
            return;
        }
}
void add_root_node(Ref* slot) { root_nodes.push_back(slot); }
void register_fixed(Ref buffer) { fixed_buffers.push_back(buffer); }
void set_type_marker(Type t, TypeMarker m) {
    type_markers[static_cast<uint8_t>(t)] = m;
    note_plain_types();
}

void release_node(Ref node) {
    if (!node) return;
    *ptr<uint32_t>(node) = 0;
    note_released(node);
}

uint32_t free_node_count() {
    uint32_t n = 0;
    for (Ref r = memory::root.first_node_frame; r; r = ptr<NodeFrame>(r)->next) {
        NodeFrame* f = ptr<NodeFrame>(r);
        if (f->free_list && !f->release) n += f->node_count - f->used;
    }
    return n;
}

void update_slots(Ref* first, Ref* last) {
    for (Ref* s = first; s < last; ++s) forward(s);
}

void collect_if_enabled() {
    if (runtime::collector_enabled && !collecting) recycle();
}

namespace {

void collect() {
    collecting = true;
    ++memory::moves;  // and again at the end: code run while it works may note an address
    std::atomic_thread_fence(std::memory_order_seq_cst);
    pending.clear();

    build_node_areas();
    size_page_live();
    scan_machine_stack();
    if (compaction_allowed) evacuate_sparse_node_frames();
    context_shortcut = !forwarding;
    last_context = 0;

    for (Ref& n : stack_nodes) {
        Ref r = n;
        keep_with_cells<false>(&r);
    }
    for (Cell* c : root_cells) mark_cell(c);
    ownership::mark();
    for (Ref* s : root_nodes)
        if (*s) keep_with_cells<false>(s);
    drain_pending();
    for (MarkCallback cb : callbacks) {
        if (cb) cb();
        drain_pending();
    }
    drain_pending();
    context_shortcut = false;
    if (forwarding) cycle_stack::update_moved();

    external::sweep();
    hashtable::purge_all();
    ownership::purge();
    compact_series_frames();
    memory::sweep_big_series();
    memory::rebuild_node_free_lists(frame_released);
    memory::sweep_node_frames();
    addressmap::free(forwarding);
    forwarding = nullptr;
    // Every buffer left marked is unmarked at once; those not reached (fixed buffers alone
    // outlive the sweeps unmarked) are set to read unmarked after the flip.
    memory::unmarked_bit ^= flag::mark;
    for (Ref b : fixed_buffers) unmark(b);
    for (Ref b : fixed_marked) unmark(b);
    fixed_marked.clear();

    ++stats.collections;
    ++memory::moves;
    collecting = false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

}  // namespace

void recycle() {
    if (collecting) return;
    try {
        collect();
    } catch (const std::bad_alloc&) {
        // The collector's own lists could not grow. Half a collection cannot be taken back
        // (some live buffers are marked, others not yet, some moved): no language error can
        // be raised over that heap, so the program ends with the out-of-memory fault.
        runtime::quit(runtime::out_of_memory);
    }
}

}  // namespace zuv::collector
