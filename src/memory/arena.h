// The managed arena: one reserved 4 GiB region holding every node, series buffer and
// fixed buffer. Managed memory is referred to by 32-bit byte offsets from the arena's base
// (compressed references); 0 is the null reference.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zuv {

using Ref = uint32_t;

namespace memory {

extern uint8_t* arena_base;

inline uint8_t* at(Ref r) { return arena_base + r; }
template <class T>
inline T* ptr(Ref r) { return reinterpret_cast<T*>(arena_base + r); }
inline Ref ref(const void* p) {
    return static_cast<Ref>(static_cast<const uint8_t*>(p) - arena_base);
}
// True when the address lies inside the arena's reserved region.
bool in_arena(const void* p);

constexpr size_t arena_size = size_t(4) << 30;
constexpr size_t page_size = 4096;

// Reserves the region once; later calls do nothing.
void arena_init();
// Page-granular blocks, committed read-write; null when the arena is exhausted or the
// system refuses to commit. The size is rounded up to whole pages. A block need not be
// cleared: it may reuse pages given back before. populate maps fresh pages at once, for a
// block that will be filled from its start. zero asks for a block that reads as zeros: fresh
// pages are, and kept ones are dropped to come back cleared, never written here, so a buffer
// filled sparsely takes memory only for the pages it writes.
void* arena_alloc(size_t bytes, bool populate = false, bool zero = false);
// Grows a block where it lies to new_bytes, when the pages after it are not handed out;
// false, with nothing done, otherwise. The bytes it held stay in place.
bool arena_extend(void* block, size_t bytes, size_t new_bytes);
// Gives a block back; false when the system refused to release its pages. A bounded
// amount of given-back pages stays committed for reuse.
bool arena_free(void* block, size_t bytes);
// Bytes of address space handed out and not yet given back.
size_t arena_used();
// Bytes given back but still committed, kept for the next requests.
size_t arena_idle();
// True when a block of that size would take pages given back (idle) rather than pages the
// system has yet to commit.
bool arena_idle_holds(size_t bytes);

// The arena's bookkeeping: every page in [floor, high_water) is committed when no range is
// cold, and every page above high_water reads as zeros.
struct ArenaState {
    uint64_t floor;
    uint64_t high_water;
    uint64_t used;
    uint64_t idle;
    uint64_t cold_ranges;
    uint64_t idle_ranges;
    uint64_t first_region_committed;
};
ArenaState arena_state();

}  // namespace memory
}  // namespace zuv
