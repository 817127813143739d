// Sorting: the merge sort against std::stable_sort and the in-place sort against sorted
// order, over shapes of input that exercise run detection and the pre-pass; the callback
// counts of the documented cases; errors thrown from the callback; and records in a series
// that moves while the callback collects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "memory/error.h"
#include "memory/sorting.h"
#include "memory_fixture.h"
#include "runtime/throw.h"

namespace sorting_test {

using namespace zuv;

namespace {

// The records are sorted as raw bytes, eight to a record; operator== compares both fields, so
// equality checks stability as well as order.
struct Rec {
    int32_t key;
    int32_t tag;  // the input position, to see stability and loss
    bool operator==(const Rec&) const = default;
};

// Passed as the check argument on every sort, and by_key expects to receive it unchanged on every
// call.
constexpr int32_t magic = 0x5EED;
// The count of callback calls since run_sort last reset it.
int64_t calls = 0;
int64_t throw_at = -1;  // the call that raises, or -1

// Reads the records with memcpy because they arrive as plain byte pointers. The count goes up
// before the comparison, so the raise comes on exactly the throw_at-th call; descending just
// negates the answer.
int32_t by_key(const uint8_t* a, const uint8_t* b, int32_t descending, int32_t check) {
    EXPECT_EQ(check, magic);
    if (++calls == throw_at) error::raise(error::id::script_invalid_compare);
    Rec x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    int32_t c = x.key < y.key ? -1 : (x.key > y.key ? 1 : 0);
    return descending ? -c : c;
}

using Sort = void (*)(uint8_t*, int32_t, int32_t, int32_t, int32_t, sorting::Compare);

// Resets the call count, then sorts the vector's bytes in place as records of sizeof(Rec) bytes,
// with magic as the check argument.
void run_sort(Sort sort, std::vector<Rec>& v, bool descending = false) {
    calls = 0;
    sort(reinterpret_cast<uint8_t*>(v.data()), static_cast<int32_t>(v.size()), sizeof(Rec), descending, magic,
         by_key);
}

// Each record's tag is its input position, so the order of equal keys and any lost or doubled
// record show up after sorting.
std::vector<Rec> tagged(const std::vector<int32_t>& keys) {
    std::vector<Rec> v;
    for (size_t i = 0; i < keys.size(); ++i) v.push_back({keys[i], static_cast<int32_t>(i)});
    return v;
}

// Input shapes by name: each gives n keys.
struct Shape {
    const char* name;
    std::function<std::vector<int32_t>(int32_t n, std::mt19937& rng)> make;
};

std::vector<Shape> shapes() {
    return {
        {"random", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             for (auto& x : k) x = int32_t(rng() % 1000000);
             return k;
         }},
        {"few distinct", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             for (auto& x : k) x = int32_t(rng() % 5);
             return k;
         }},
        {"sorted", [](int32_t n, std::mt19937&) {
             std::vector<int32_t> k(size_t(n), 0);
             // Ascending with equal neighbours in threes: 0 0 0 1 1 1 2 ...
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = i / 3;
             return k;
         }},
        {"reversed", [](int32_t n, std::mt19937&) {
             std::vector<int32_t> k(size_t(n), 0);
             // Non-increasing in equal pairs; n = 5 gives 2 2 1 1 0.
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = (n - i) / 2;
             return k;
         }},
        {"all equal", [](int32_t n, std::mt19937&) { return std::vector<int32_t>(size_t(n), 7); }},
        {"nearly sorted", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = i;
             // n / 50 + 1 random swaps; the n > 0 test keeps rng() % n from being taken with n =
             // 0.
             for (int32_t s = 0; n > 0 && s < n / 50 + 1; ++s) std::swap(k[rng() % size_t(n)], k[rng() % size_t(n)]);
             return k;
         }},
        {"nearly reversed", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = n - i;
             for (int32_t s = 0; n > 0 && s < n / 50 + 1; ++s) std::swap(k[rng() % size_t(n)], k[rng() % size_t(n)]);
             return k;
         }},
        {"sorted then random", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             // The first three quarters ascend from 0; the last quarter holds random keys below n.
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = i < n * 3 / 4 ? i : int32_t(rng() % size_t(n));
             return k;
         }},
        {"descending runs", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             int32_t v = 0;
             for (int32_t i = 0; i < n; ++i) {
                 // About one key in 40 starts a new run at a random height, and each next key is 0
                 // or 1 lower, so the runs are non-increasing.
                 if (rng() % 40 == 0) v = int32_t(rng() % 1000);
                 k[size_t(i)] = v;
                 v -= int32_t(rng() % 2);  // equal neighbours inside the runs
             }
             return k;
         }},
        {"organ pipe", [](int32_t n, std::mt19937&) {
             std::vector<int32_t> k(size_t(n), 0);
             // Rises and then falls: n = 6 gives 0 1 2 3 2 1.
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = std::min(i, n - i);
             return k;
         }},
        {"sawtooth", [](int32_t n, std::mt19937&) {
             std::vector<int32_t> k(size_t(n), 0);
             // Ascending runs of 97 keys each, 0 to 96, repeated.
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = i % 97;
             return k;
         }},
        {"all different, the extremes among them", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             // Even positions get INT32_MIN + i, odd ones INT32_MAX - i, so every key is distinct
             // and all lie at the two ends of the int32 range.
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = i % 2 ? INT32_MAX - i : INT32_MIN + i;
             std::shuffle(k.begin(), k.end(), rng);
             return k;
         }},
        {"all different but one pair", [](int32_t n, std::mt19937& rng) {
             std::vector<int32_t> k(size_t(n), 0);
             for (int32_t i = 0; i < n; ++i) k[size_t(i)] = i * 3;
             // The last key copies the middle one, making exactly one equal pair; n = 5 gives 0 3
             // 6 9 6 before the shuffle.
             if (n > 2) k[size_t(n) - 1] = k[size_t(n) / 2];
             std::shuffle(k.begin(), k.end(), rng);
             return k;
         }},
    };
}

// Besides 0 to 3, the sizes sit one below, at and one above 8, 24, 64 and 512, plus a few larger
// ones.
const int32_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 23, 24, 25, 63, 64, 100, 511, 512, 513, 1000, 4099, 20000};

// Compares keys only, so std::stable_sort keeps equal records in input order and gives the order a
// stable sort must match.
bool by_key_less(const Rec& a, const Rec& b) { return a.key < b.key; }

struct Sorter {
    Sort sort;
    bool stable;
};
// merge_sort is checked against std::stable_sort, quick_sort only for order and for keeping every
// record.
const Sorter both[] = {{sorting::merge_sort, true}, {sorting::quick_sort, false}};

}  // namespace

// A fixed seed makes the inputs repeatable. Because the records carry their tags, matching
// std::stable_sort exactly shows stability too.
TEST(Sorting, MergeSortMatchesStableSort) {
    std::mt19937 rng(1);
    for (const Shape& shape : shapes()) {
        for (int32_t n : sizes) {
            std::vector<Rec> v = tagged(shape.make(n, rng)), expected = v;
            std::stable_sort(expected.begin(), expected.end(), by_key_less);
            run_sort(sorting::merge_sort, v);
            ASSERT_EQ(v, expected) << shape.name << " n=" << n;
            // Descending through the callback: equal records still keep their order.
            expected = v = tagged(shape.make(n, rng));
            std::stable_sort(expected.begin(), expected.end(), [](const Rec& a, const Rec& b) { return a.key > b.key; });
            run_sort(sorting::merge_sort, v, true);
            ASSERT_EQ(v, expected) << shape.name << " descending n=" << n;
        }
    }
}

// The result must be ordered by key and hold exactly the input records: both lists are sorted by
// key then tag and compared, and since tags are unique any lost or doubled record shows.
TEST(Sorting, QuickSortSortsAndKeepsEveryRecord) {
    std::mt19937 rng(2);
    for (const Shape& shape : shapes()) {
        for (int32_t n : sizes) {
            std::vector<Rec> v = tagged(shape.make(n, rng)), input = v;
            run_sort(sorting::quick_sort, v);
            ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), by_key_less)) << shape.name << " n=" << n;
            std::vector<Rec> a = v, b = input;
            auto whole = [](const Rec& x, const Rec& y) { return x.key != y.key ? x.key < y.key : x.tag < y.tag; };
            std::sort(a.begin(), a.end(), whole);
            std::sort(b.begin(), b.end(), whole);
            ASSERT_EQ(a, b) << shape.name << " n=" << n;
        }
    }
}

// Sorting zero or one record calls the callback not at all.
TEST(Sorting, CallbackCounts) {
    for (const Sorter& s : both) {
        for (int32_t n : {0, 1}) {
            std::vector<Rec> v = tagged(std::vector<int32_t>(size_t(n), 3));
            run_sort(s.sort, v);
            EXPECT_EQ(calls, 0);
        }
    }
    // A strictly descending input is one run, reversed in place: no merge.
    std::vector<Rec> v = tagged({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    run_sort(sorting::merge_sort, v);
    // The nine comparisons of the ten neighbours find the single descending run, which is reversed
    // in place.
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(v.front().key, 0);
    EXPECT_EQ(v.back().key, 9);
    // The in-place sort's pre-pass alone settles ordered and reversed input.
    for (bool reversed : {false, true}) {
        std::vector<int32_t> keys(10000);
        for (int32_t i = 0; i < 10000; ++i) keys[size_t(i)] = reversed ? 10000 - i : i;
        v = tagged(keys);
        run_sort(sorting::quick_sort, v);
        EXPECT_EQ(calls, 9999);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), by_key_less));
    }
}

TEST(Sorting, MergeSortIsStableOnEqualNeighbours) {
    // 3 2 2 1 is not one descending run: the equal pair keeps its order.
    std::vector<Rec> v = tagged({3, 2, 2, 1});
    run_sort(sorting::merge_sort, v);
    // The two 2s, tags 1 and 2, keep their input order in the result.
    EXPECT_EQ(v, (std::vector<Rec>{{1, 3}, {2, 1}, {2, 2}, {3, 0}}));
    // A hundred equal keys leave every record where it was.
    v = tagged(std::vector<int32_t>(100, 4));
    run_sort(sorting::merge_sort, v);
    EXPECT_EQ(v, tagged(std::vector<int32_t>(100, 4)));
}

TEST(Sorting, OddRecordSizes) {
    // Three-byte records (swapped byte by byte) and sixteen-byte ones, keyed by their first byte.
    auto first_byte = [](const uint8_t* a, const uint8_t* b, int32_t, int32_t) -> int32_t { return int32_t(*a) - int32_t(*b); };
    std::mt19937 rng(5);
    for (int32_t size : {3, 16}) {
        for (const Sorter& s : both) {
            // 700 records of random bytes.
            std::vector<uint8_t> bytes(size_t(size) * 700);
            for (auto& b : bytes) b = uint8_t(rng());
            std::vector<std::vector<uint8_t>> before;
            for (size_t i = 0; i < 700; ++i) before.emplace_back(bytes.begin() + i * size, bytes.begin() + (i + 1) * size);
            s.sort(bytes.data(), 700, size, 0, 0, first_byte);
            std::vector<std::vector<uint8_t>> after;
            for (size_t i = 0; i < 700; ++i) after.emplace_back(bytes.begin() + i * size, bytes.begin() + (i + 1) * size);
            EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), [](auto& a, auto& b) { return a[0] < b[0]; }));
            if (s.stable) {
                std::stable_sort(before.begin(), before.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
                EXPECT_EQ(after, before) << size;
            } else {
                // Sorting whole byte vectors in std::sort's lexicographic order puts the same set
                // of records into the same list, so equality shows nothing was lost, doubled or
                // mixed.
                std::sort(before.begin(), before.end());
                std::sort(after.begin(), after.end());
                EXPECT_EQ(after, before) << size;
            }
        }
    }
    // Trace: swapping five bytes gives a = 6 7 8 9 10 and b = 1 2 3 4 5; swapping only four then
    // gives a = 1 2 3 4 10, so the fifth byte stays put.
    uint8_t a[5] = {1, 2, 3, 4, 5}, b[5] = {6, 7, 8, 9, 10};
    sorting::swap(a, b, 5);
    EXPECT_EQ(a[4], 10);
    EXPECT_EQ(b[0], 1);
    sorting::swap(a, b, 4);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[4], 10);
}

// An error raised by the callback passes through and leaves every record in place once.
TEST(Sorting, ErrorFromTheCallbackLosesNoRecord) {
    std::mt19937 rng(9);
    for (const Sorter& s : both) {
        for (const Shape& shape : shapes()) {
            for (int32_t n : {30, 600, 3000}) {
                // The raise lands at the first call, the 17th, or after n, 3n or 7n calls; a late
                // point may never be reached.
                for (int64_t at : {int64_t(1), int64_t(17), int64_t(n), int64_t(3 * n), int64_t(7 * n)}) {
                    std::vector<Rec> v = tagged(shape.make(n, rng));
                    throw_at = at;
                    bool raised = false;
                    try {
                        run_sort(s.sort, v);
                    } catch (const runtime::Throw& t) {
                        // Only a runtime::Throw is caught, and it counts as the raise only with
                        // the error code.
                        raised = t.code == runtime::throw_error;
                    }
                    // Cleared before the checks so no later sort raises.
                    throw_at = -1;
                    std::vector<int32_t> tags;
                    for (const Rec& r : v) tags.push_back(r.tag);
                    std::sort(tags.begin(), tags.end());
                    // The sorted tags must be exactly 0 to n-1: every record is still present
                    // exactly once, whether or not the sort was cut short.
                    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(tags[size_t(i)], i) << shape.name << " n=" << n;
                    if (!raised) {
                        // A sort that did not raise must have finished in fewer calls than the
                        // raise point.
                        EXPECT_LT(calls, at);
                    }
                }
            }
        }
    }
}

namespace {

// Records are cells of a series; the callback collects now and then, sliding the buffer.
int32_t collecting_compare(const uint8_t* a, const uint8_t* b, int32_t, int32_t) {
    // Each record is a whole cell; the key is the cell's second word.
    Cell x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    // Every 64th call allocates 100 bytes and runs a collection while the sort is still working.
    if (++calls % 64 == 0) {
        memory::alloc_bytes(100);
        collector::recycle();
    }
    return x.int2() < y.int2() ? -1 : (x.int2() > y.int2() ? 1 : 0);
}

}  // namespace

TEST_F(MemoryTest, SortingSeriesThatMovesDuringTheCallback) {
    using SeriesSort = void (*)(Ref, uint32_t, int32_t, int32_t, int32_t, int32_t, sorting::Compare);
    std::mt19937 rng(4);
    for (SeriesSort sort : {SeriesSort(sorting::merge_sort), SeriesSort(sorting::quick_sort)}) {
        // These allocations are not kept anywhere, so a collection frees them and the series above
        // them can be moved down.
        for (int i = 0; i < 300; ++i) memory::alloc_bytes(100);  // garbage below the series
        Cell block;
        // 2001 cells: one head cell and 2000 records; the block is made a root so the collections
        // keep it.
        cell::make(&block, Type::block, 0, memory::alloc_cells(2001), 0);
        collector::add_root(&block);
        memory::SeriesBuffer* s = memory::buffer_of(block.data2);
        cell::make(s->cells_end(), Type::none);  // a head cell left out of the sort
        // tail counts bytes, 16 for each cell added.
        s->tail += 16;
        for (int32_t i = 0; i < 2000; ++i) {
            // The first word tags each record with its position i, the second holds a random key
            // below 500.
            cell::make(s->cells_end(), Type::integer, uint32_t(i), uint32_t(rng() % 500), 0);
            s->tail += 16;
        }
        // The buffer's ref before sorting, kept to show later that a collection moved it.
        Ref before = memory::buffer_ref(block.data2);
        calls = 0;
        // The series is given by its ref, with a byte offset of 16 that skips the head cell, 2000
        // records of 16 bytes, ascending, check 0.
        sort(block.data2, 16, 2000, 16, 0, 0, collecting_compare);
        // The buffer has moved, and the checks below read the records through its new place.
        EXPECT_NE(memory::buffer_ref(block.data2), before);
        Cell* c = memory::buffer_of(block.data2)->cells();
        // The head cell outside the sorted range is left unchanged.
        EXPECT_TRUE(c[0].is(Type::none));
        std::vector<int32_t> keys, tags;
        for (int32_t i = 1; i <= 2000; ++i) {
            keys.push_back(c[i].int2());
            tags.push_back(c[i].int1());
        }
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        std::sort(tags.begin(), tags.end());
        // Sorted tags 0 to 1999: no record was lost or doubled across the moves.
        for (int32_t i = 0; i < 2000; ++i) ASSERT_EQ(tags[size_t(i)], i);
        // The root is removed before the block cell leaves scope at the end of the loop's round.
        collector::remove_root(&block);
    }
}

}  // namespace sorting_test

namespace sorting_test {

namespace {

// The keys of one keyed order, read by a callback that answers as sorting::KeyOrder says.
const sorting::KeyOrder* callback_keys = nullptr;

// Tests one relation on two integers; the default case answers not_equal and any other relation.
bool relation_holds(sorting::Relation r, int32_t p, int32_t q) {
    switch (r) {
        case sorting::Relation::less: return p < q;
        case sorting::Relation::greater: return p > q;
        case sorting::Relation::less_equal: return p <= q;
        case sorting::Relation::greater_equal: return p >= q;
        case sorting::Relation::equal: return p == q;
        default: return p != q;
    }
}

// The records are 4-byte indexes into the key arrays. Unless the order is turned, the two indexes
// are swapped first; with no first keys the truth program decides, otherwise the relation is
// tested on first[i] and second[j]. The answer is 1 or -1, never 0.
int32_t by_keys(const uint8_t* a, const uint8_t* b, int32_t, int32_t) {
    int32_t i, j;
    std::memcpy(&i, a, 4);
    std::memcpy(&j, b, 4);
    const sorting::KeyOrder& k = *callback_keys;
    if (!k.turned) std::swap(i, j);
    if (!k.first) return k.truth(k.program, i, j) ? 1 : -1;
    return relation_holds(k.relation, k.first[i], k.second[j]) ? 1 : -1;
}

// A comparator of two steps, as a program of keys gives one: the first keys, then the second
// ones, ascending.
struct TwoKeys {
    // The first and second steps of the order, read by record index.
    std::vector<int32_t> major, minor;
};
// True when first comes before second by major key, or by minor key when the major keys are equal;
// ties on both give false.
bool two_keys_truth(const void* program, int32_t first, int32_t second) {
    const auto& t = *static_cast<const TwoKeys*>(program);
    return t.major[size_t(first)] == t.major[size_t(second)] ? t.minor[size_t(first)] < t.minor[size_t(second)]
                                                             : t.major[size_t(first)] < t.major[size_t(second)];
}

}  // namespace

// The sorts by keys make the comparisons the sorts by a callback make, or sort one key as
// numbers where that gives the same order, so each gives the very order the callback's answers
// give, ties and relations that are no order (equal, not equal) included, each way round, with
// separate keys for the two sides and with one key for both (one array, or two equal ones).
TEST(Sorting, KeyOrderGivesTheCallbacksOrder) {
    using R = sorting::Relation;
    std::mt19937 rng(11);
    TwoKeys two;
    for (const Shape& shape : shapes())
        for (int32_t n : {0, 1, 2, 9, 100, 513, 4099}) {
            const std::vector<int32_t> first = shape.make(n, rng);
            // halves is a separate array of other keys, copy a separate array equal to first, and
            // first itself is one array used for both sides.
            std::vector<int32_t> halves = first;
            for (auto& x : halves) x = x / 2;
            const std::vector<int32_t> copy = first;
            two.major = first;
            two.minor = shape.make(n, rng);
            struct Case {
                R relation;
                bool program;  // no keys: the two-step program answers
            };
            for (Case c : {Case{R::less, false}, Case{R::greater, false}, Case{R::less_equal, false},
                           Case{R::greater_equal, false}, Case{R::equal, false}, Case{R::not_equal, false}, Case{R::less, true}})
                for (const int32_t* second : {static_cast<const int32_t*>(halves.data()), first.data(), copy.data()})
                    for (bool turned : {false, true})
                        for (bool stable : {false, true}) {
                            const R r = c.relation;
                            // Built with first keys, or nullptr so the two-step program answers,
                            // then the second keys, the relation, the turn, and the program with
                            // its truth function.
                            sorting::KeyOrder keys{c.program ? nullptr : first.data(), second, r, turned, &two, two_keys_truth};
                            std::vector<int32_t> by_call(static_cast<size_t>(n)), keyed(static_cast<size_t>(n));
                            // Both lists start as the indexes 0 to n-1, so each result is a
                            // permutation of record indexes.
                            for (int32_t i = 0; i < n; ++i) by_call[size_t(i)] = keyed[size_t(i)] = i;
                            callback_keys = &keys;
                            auto bytes = reinterpret_cast<uint8_t*>(by_call.data());
                            // The reference: the byte sorts with the by_keys callback on 4-byte
                            // index records.
                            if (stable) sorting::merge_sort(bytes, n, 4, 0, 0, by_keys);
                            else sorting::quick_sort(bytes, n, 4, 0, 0, by_keys);
                            // The keyed overloads sort the index array directly from the KeyOrder,
                            // with no callback.
                            if (stable) sorting::merge_sort(keyed.data(), n, keys);
                            else sorting::quick_sort(keyed.data(), n, keys);
                            // The two permutations must be identical, so even the placement of
                            // ties matches the callback's.
                            EXPECT_EQ(keyed, by_call) << shape.name << " n=" << n << " relation " << int(r)
                                                      << (c.program ? " program" : "") << (second == halves.data() ? "" : " one key")
                                                      << (turned ? " turned" : "")
                                                      << (stable ? " stable" : "");
                        }
        }
}

}  // namespace sorting_test
