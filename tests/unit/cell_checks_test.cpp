// The checks of the cell layer in the test build: a named accessor stops the program when its
// cell holds another datatype, an index outside a series' buffer or a context's words stops
// it before the read; and the lineages and case runs derived from the datatype list hold
// exactly what the list says.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/error.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string-convert.h"
#include "datatypes/tuple.h"
#include "datatypes/typeset.h"
#include "datatypes/vector.h"
#include "datatypes/word.h"
#include "memory/actions.h"
#include "memory/context-node.h"
#include "memory/datatype.h"
#include "memory/hashtable.h"
#include "memory/symbol.h"
#include "memory/value-refs.h"
#include "runtime_fixture.h"

namespace cell_checks_test {

using namespace zuv;

namespace {

Cell made(Type t, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
    Cell c;
    cell::make(&c, t, d1, d2, d3);
    return c;
}

// The types derived from a datatype by the list's parents: the type and every type whose chain
// of parents reaches it.
uint64_t derived_from(Type root) {
    Type parent_of[type_records] = {};
#define ZUV_PARENT(cpp, id, text, parent, at_start) parent_of[id] = Type::parent;
    ZUV_DATATYPES(ZUV_PARENT)
#undef ZUV_PARENT
    uint64_t mask = 0;
    for (int id = 1; id <= type_count; ++id)
        for (Type t = static_cast<Type>(id); t != Type::none_id; t = parent_of[static_cast<int>(t)])
            if (t == root) mask |= type_bit(static_cast<Type>(id));
    return mask;
}

TEST(CellLineage, EachLineageHoldsTheTypesDerivedFromIt) {
    struct Case {
        Type root;
        uint64_t mask;
    };
    const Case cases[] = {
        {Type::series, lineage::series},   {Type::block, lineage::block},       {Type::string, lineage::string},
        {Type::integer, lineage::integer}, {Type::symbol, lineage::symbol},     {Type::context, lineage::context},
        {Type::word, lineage::word},       {Type::native, lineage::native},     {Type::path, lineage::path},
        {Type::function, lineage::function}, {Type::url, lineage::url},         {Type::object, lineage::object},
        {Type::float_, lineage::float_},
    };
    for (const Case& c : cases) EXPECT_EQ(c.mask, derived_from(c.root)) << static_cast<int>(c.root);
}

// Every datatype id a case run takes: the generated run of a family takes exactly the
// family's members.
uint64_t run_mask(bool (*in)(Type)) {
    uint64_t mask = 0;
    for (int id = 1; id <= type_count; ++id)
        if (in(static_cast<Type>(id))) mask |= type_bit(static_cast<Type>(id));
    return mask;
}

bool any_string_run(Type t) {
    switch (t) {
        ZUV_CASES_ANY_STRING: return true;
        default: return false;
    }
}
bool any_block_run(Type t) {
    switch (t) {
        ZUV_CASES_ANY_BLOCK: return true;
        default: return false;
    }
}
bool any_word_run(Type t) {
    switch (t) {
        ZUV_CASES_ANY_WORD: return true;
        default: return false;
    }
}
bool all_word_run(Type t) {
    switch (t) {
        ZUV_CASES_ALL_WORD: return true;
        default: return false;
    }
}
bool any_function_run(Type t) {
    switch (t) {
        ZUV_CASES_ANY_FUNCTION: return true;
        default: return false;
    }
}
bool series_run(Type t) {
    switch (t) {
        ZUV_CASES_SERIES: return true;
        default: return false;
    }
}
bool scalar_run(Type t) {
    switch (t) {
        ZUV_CASES_SCALAR: return true;
        default: return false;
    }
}

TEST(CellFamilies, EachCaseRunTakesExactlyItsFamily) {
    EXPECT_EQ(run_mask(any_string_run), family::any_string);
    EXPECT_EQ(run_mask(any_block_run), family::any_block);
    EXPECT_EQ(run_mask(any_word_run), family::any_word);
    EXPECT_EQ(run_mask(all_word_run), family::all_word);
    EXPECT_EQ(run_mask(any_function_run), family::any_function);
    EXPECT_EQ(run_mask(series_run), family::series);
    EXPECT_EQ(run_mask(scalar_run), family::scalar);
}

#ifdef NDEBUG
#define SKIP_IN_RELEASE() GTEST_SKIP() << "the checks are compiled out of a release build"
#else
#define SKIP_IN_RELEASE()
#endif

// A death test's child is forked from the test's process as it stands when no other thread
// runs in it: a fork then copies no lock that a thread missing from the child holds, and the
// child is spared the start of a sanitized program and its boot, most of the time of each
// case. With another thread running (an earlier test started one in the same process), each
// child is started anew and runs the test up to the statement that must die.
void choose_death_test_style() {
    int threads = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    GTEST_FLAG_SET(death_test_style, threads == 1 ? "fast" : "threadsafe");
}

TEST(CellChecks, AccessorsReadTheirLineage) {
    // The children of a datatype share its data words: its accessors take them.
    Cell c = made(Type::char_, 0, 65);
    EXPECT_EQ(integer::get(&c), 65);
    Cell t = made(Type::time);
    float_::set(&t, 90.5);
    EXPECT_EQ(float_::get(&t), 90.5);
    Cell w = made(Type::refinement, 0, 7, 3);
    EXPECT_EQ(word::symbol_of(&w), 7);
    EXPECT_EQ(word::index_of(&w), 3);
}

TEST(CellChecksDeathTest, AccessorsStopOnAnotherDatatype) {
    SKIP_IN_RELEASE();
    choose_death_test_style();
    const Cell pair = made(Type::pair, 0, 3, 4);
    const Cell integer = made(Type::integer, 0, 5);
    const Cell text = made(Type::string);
    EXPECT_DEATH(integer::get(&pair), "read a cell of");
    EXPECT_DEATH(pair::x(&integer), "read a cell of");
    EXPECT_DEATH(float_::get(&integer), "read a cell of");
    EXPECT_DEATH(word::symbol_of(&text), "read a cell of");
    EXPECT_DEATH(series::head(&integer), "read a cell of");
    // A symbol! record's words are its alias, cached string and name, not a word's binding,
    // symbol and index; a block! keeps no index in word 3, only a hash! or a map! does.
    const Cell record = made(Type::symbol, 0, 0x40, 0x80);
    const Cell plain_block = made(Type::block, 0, 0x40, 0x80);
    EXPECT_DEATH(word::symbol_of(&record), "read a cell of");
    EXPECT_DEATH(word::binding_of(&record), "read a cell of");
    EXPECT_DEATH(block::hash_table_of(&plain_block), "read a cell of");
}

class SymbolRecordTest : public zuv::testing::RuntimeTest {};

// Two symbol! records compare by their own spellings, as the words naming them would.
TEST_F(SymbolRecordTest, RecordsCompareByTheirNames) {
    struct Case {
        const char* a;
        const char* b;
        Comparison op;
        int32_t sign;  // of the order compare gives
    };
    const Case cases[] = {
        {"alpha", "alpha", actions::op::equal, 0},       {"alpha", "ALPHA", actions::op::equal, 0},
        {"alpha", "beta", actions::op::sort, -1},        {"beta", "alpha", actions::op::sort, 1},
        {"alpha", "ALPHA", actions::op::strict_equal, 1},
    };
    for (const Case& c : cases) {
        Cell a = *symbol::record(symbol::make_exact(c.a));
        Cell b = *symbol::record(symbol::make_exact(c.b));
        ASSERT_TRUE(a.is(Type::symbol) && b.is(Type::symbol));
        const int32_t order = actions::compare_dispatch(&a, &b, c.op);
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " " << c.b << " op " << static_cast<int>(c.op);
    }
}

// The words the memory floor reads below the datatypes, where a word holds a packed field or
// the word's meaning depends on another.
TEST(CellChecks, MemoryFloorReadsPackedFields) {
    // A tuple's bytes as the stored form's words: byte 4w lowest.
    Cell t;
    tuple::make_at(&t, 5, 0, 0, 0);
    for (int32_t i = 0; i < 5; ++i) tuple::put(&t, i, static_cast<uint8_t>(0x10 + i));
    EXPECT_EQ(tuple::packed_word(&t, 0), 0x13121110u);
    EXPECT_EQ(tuple::packed_word(&t, 1), 0x00000014u);
    EXPECT_EQ(tuple::packed_word(&t, 2), 0u);

    // A handler record's cell: field index << 16 | local count, 0xFFFF << 16 when absent.
    struct Handler {
        uint32_t word;
        bool present;
    };
    for (const Handler& h : {Handler{0xFFFF0000u, false}, Handler{0xFFFF0003u, false}, Handler{0x00020003u, true},
                             Handler{0x00000000u, true}, Handler{0xFFFE0000u, true}}) {
        const Cell c = made(Type::pair, 0, h.word, 0);
        EXPECT_EQ(refs::handler_present_q(&c), h.present) << std::hex << h.word;
    }

    // An event's block is a node to mark only when the event was made by code.
    Cell made_event = made(Type::event, 1, 0x40, 0x10000);
    Cell backend_event = made(Type::event, 1, 0x40, 0x0FFFF);
    ASSERT_NE(refs::made_event_block_slot(&made_event), nullptr);
    EXPECT_EQ(*refs::made_event_block_slot(&made_event), 0x40u);
    EXPECT_EQ(refs::made_event_block_slot(&backend_event), nullptr);

    // A text key keeps a string's series words and a count of code points.
    const Cell key = made(hashtable::text_key, 2, 0x80, 5);
    EXPECT_EQ(refs::series_head(&key), 2);
    EXPECT_EQ(refs::series_node(&key), 0x80u);
    EXPECT_EQ(refs::text_key_limit(&key), 5);

    // An integer! is plain only with no flags and nothing beside its value.
    Cell flagged = made(Type::integer, 0, 7, 0);
    flagged.header |= header::new_line;
    struct Plain {
        Cell c;
        bool plain;
    };
    for (const Plain& p : {Plain{made(Type::integer, 0, 7, 0), true}, Plain{made(Type::integer, 1, 7, 0), false},
                           Plain{made(Type::integer, 0, 7, 1), false}, Plain{flagged, false},
                           Plain{made(Type::char_, 0, 7, 0), false}})
        EXPECT_EQ(integer::plain_q(&p.c), p.plain) << std::hex << p.c.header << " " << p.c.data1 << " " << p.c.data3;
}

TEST(CellChecksDeathTest, MemoryFloorAccessorsStopOnAnotherDatatype) {
    SKIP_IN_RELEASE();
    choose_death_test_style();
    Cell integer = made(Type::integer, 0, 5);
    const Cell word = made(Type::word, 0, 7, 1);
    EXPECT_DEATH(refs::series_node(&integer), "read a cell of");
    EXPECT_DEATH(refs::word_symbol(&integer), "read a cell of");
    EXPECT_DEATH(refs::object_context(&word), "read a cell of");
    EXPECT_DEATH(refs::entry_key(&word), "read a cell of");
    EXPECT_DEATH(refs::symbol_alias(&word), "read a cell of");
    EXPECT_DEATH(refs::function_body_slot(&integer), "read a cell of");
}

// The accessors of the layouts with words of their own: each reads and writes only its
// datatype's cells.
TEST(CellChecksDeathTest, LayoutAccessorsStopOnAnotherDatatype) {
    SKIP_IN_RELEASE();
    choose_death_test_style();
    static Cell integer = made(Type::integer, 0, 5);
    static Cell block = made(Type::block, 0, 0x40);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"event::type_of", [] { event::type_of(&integer); }},
        {"event::set_type_code", [] { event::set_type_code(&integer, 1); }},
        {"event::set_message", [] { event::set_message(&integer, 1); }},
        {"event::set_flags", [] { event::set_flags(&integer, 1); }},
        {"refs::made_event_block_slot", [] { refs::made_event_block_slot(&integer); }},
        {"typeset::words", [] { typeset::words(&integer); }},
        {"typeset::words const", [] { typeset::words(static_cast<const Cell*>(&integer)); }},
        {"typeset::has_type", [] { typeset::has_type(&integer, Type::block); }},
        {"word::bind_to", [] { word::bind_to(&block, 0, -1); }},
        {"context::table_in", [] { context::table_in(&block); }},
        {"context::set_table_in", [] { context::set_table_in(&block, 0); }},
        {"context::values_node_in", [] { context::values_node_in(&block); }},
        {"context::set_values_node_in", [] { context::set_values_node_in(&block, 0); }},
        {"datatype::id_of", [] { datatype::id_of(&integer); }},
        {"datatype::set_id", [] { datatype::set_id(&integer, 1); }},
        {"string::set_conversion_node", [] { string::set_conversion_node(&block, 0); }},
    };
    for (const auto& [name, run] : cases) EXPECT_DEATH(run(), "read a cell of") << name;
}

// Each maker writes the words its datatype's accessors read back.
TEST(CellMakers, AccessorsReadWhatTheMakersWrote) {
    Cell c;
    integer::make_at(&c, -7);
    EXPECT_TRUE(integer::plain_q(&c));
    EXPECT_EQ(integer::get(&c), -7);
    char_::make_at(&c, char_::max_code_point);
    EXPECT_EQ(char_::code_of(&c), char_::max_code_point);
    pair::make_at(&c, -3, 4);
    EXPECT_EQ(pair::x(&c), -3);
    EXPECT_EQ(pair::y(&c), 4);
    word::make_at(&c, Type::set_word, 0x40, 9, -1);
    EXPECT_TRUE(c.is(Type::set_word));
    EXPECT_EQ(word::binding_of(&c), 0x40u);
    EXPECT_EQ(word::symbol_of(&c), 9);
    EXPECT_EQ(word::index_of(&c), -1);
    series::make_at(&c, Type::vector, 0x80, 2, static_cast<uint32_t>(Type::float_));
    EXPECT_EQ(series::node(&c), 0x80u);
    EXPECT_EQ(series::head(&c), 2);
    EXPECT_EQ(vector::element_type(&c), Type::float_);
    series::make_at(&c, Type::hash, 0x80, 0, 0xC0);
    EXPECT_EQ(block::hash_table_of(&c), 0xC0u);
    object::make_at(&c, Type::error, 0x40, 12, 0x80);
    EXPECT_EQ(object::context_of(&c), 0x40u);
    EXPECT_EQ(object::class_of(&c), 12u);
    EXPECT_EQ(object::record_of(&c), 0x80u);
    function::make_at(&c, Type::function, 0x40, 0x80, 0xC0);
    EXPECT_EQ(function::spec_of(&c), 0x80u);
    EXPECT_EQ(function::series_of(&c), 0xC0u);
    EXPECT_EQ(refs::function_context(&c), 0x40u);
    const uint32_t timed = date::bits::has_time | 5;
    date::make_at(&c, timed, 3600.5);
    EXPECT_EQ(date::word_of(&c), timed);
    EXPECT_EQ(date::time_of(&c), 3600.5);
    image::make_at(&c, 0, 0, 300, 4);
    EXPECT_EQ(image::width(&c), 0);
    EXPECT_EQ(image::height(&c), 300);
    EXPECT_EQ(series::head(&c), 4);
    event::make_at(&c, 3, 0x40, event::flag::made | event::flag::shift | 'a');
    EXPECT_EQ(event::type_of(&c), 3);
    EXPECT_EQ(event::message_of(&c), 0x40u);
    EXPECT_FALSE(event::made_q(&c));  // a backend's event is never a made one
    EXPECT_EQ(event::flags_of(&c), event::flag::shift | 'a');
    typeset::make_at(&c, 0, 0, 0);
    typeset::set(&c, static_cast<uint32_t>(Type::block));
    EXPECT_TRUE(typeset::has_type(&c, Type::block));
    EXPECT_FALSE(typeset::has_type(&c, Type::integer));
    tuple::make_at(&c, 12, 0x04030201, 0x08070605, 0x0C0B0A09);
    EXPECT_EQ(tuple::length(&c), 12);
    EXPECT_EQ(tuple::get(&c, 11), 0x0C);
    handle::make_at(&c, 77, 2);
    EXPECT_EQ(handle::value_of(&c), 77u);
    EXPECT_EQ(handle::subtype_of(&c), 2);
    EXPECT_EQ(handle::record_of(&c), -1);  // no resource record yet
    triple::make_at(&c, -1, 0, 1);
    EXPECT_EQ(triple::get(&c, 1), -1);
    EXPECT_EQ(triple::get(&c, 3), 1);
    datatype::make_at(&c, static_cast<int>(Type::map));
    EXPECT_EQ(datatype::id_of(&c), static_cast<uint32_t>(Type::map));
    context::make_at(&c, 0x40, 0x80);
    EXPECT_EQ(context::table_in(&c), 0x40u);
    EXPECT_EQ(context::values_node_in(&c), 0x80u);
    object::make_handler_at(&c, 0xFFFF0000u, 0x40);
    EXPECT_FALSE(refs::handler_present_q(&c));
    object::make_handler_at(&c, 3u << 16 | 2, 0x40);
    EXPECT_EQ(object::handler_slot(&c), 3u << 16 | 2);
}

// The shared constants are the very cells their makers write: values are often told apart
// by their bits.
TEST(CellMakers, SharedConstantsAreWhatTheMakersWrite) {
    Cell c;
    for (bool value : {true, false}) {
        logic::make_at(&c, value);
        EXPECT_EQ(std::memcmp(&c, value ? &logic::shared_true : &logic::shared_false, sizeof c), 0) << value;
    }
    for (Type t : {Type::unset, Type::none}) {
        cell::make(&c, t);
        EXPECT_EQ(std::memcmp(&c, t == Type::unset ? &unset::shared : &none::shared, sizeof c), 0);
    }
}

// The makers of the memory floor, which writes its tables' cells below the datatypes.
TEST(CellMakers, MemoryFloorReadsWhatItsMakersWrote) {
    Cell c;
    c.header = header::new_line | static_cast<uint32_t>(Type::integer);
    refs::make_integer_at(&c, -1);
    EXPECT_TRUE(integer::plain_q(&c));  // the flags went with the old value
    EXPECT_EQ(refs::next_free_slot(&c), -1);
    // A table kept as a root: a map! with no node of its own yet, only its index.
    refs::make_series_at(&c, Type::map, 0, 0, 0xC0);
    EXPECT_EQ(refs::series_node(&c), 0u);
    EXPECT_EQ(refs::index_table(&c), 0xC0u);
    refs::make_series_at(&c, Type::string, 0x80, 3);
    EXPECT_EQ(refs::series_head(&c), 3);
    EXPECT_EQ(refs::string_conversion(&c), 0u);  // no conversion buffer yet
    refs::make_word_at(&c, Type::get_word, 0x40, 12, 5);
    EXPECT_EQ(refs::word_binding(&c), 0x40u);
    EXPECT_EQ(refs::word_symbol(&c), 12);
    EXPECT_EQ(refs::word_index(&c), 5);
    refs::make_symbol_at(&c, -1, 0, 0x80);
    EXPECT_LT(refs::symbol_alias(&c), 1);  // a first spelling is no one's variant
    EXPECT_EQ(*refs::symbol_string_slot(&c), 0u);
    EXPECT_EQ(refs::symbol_name(&c), 0x80u);
    refs::make_startup_error_at(&c, 3, 0xFFFF);
    EXPECT_EQ(error::startup_code_of(&c), 3u << 16 | 0xFFFF);
}

// A maker given a datatype outside its layout, or parts its datatype cannot hold, stops.
TEST(CellMakersDeathTest, MakersStopOnWhatTheirDatatypeCannotHold) {
    SKIP_IN_RELEASE();
    choose_death_test_style();
    static Cell c;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"word of integer!", [] { word::make_at(&c, Type::integer, 0, 1, -1); }},
        {"series of integer!", [] { series::make_at(&c, Type::integer, 0x40); }},
        {"object of block!", [] { object::make_at(&c, Type::block, 0x40, 0); }},
        {"object without a context", [] { object::make_at(&c, Type::object, 0, 0); }},
        {"function of word!", [] { function::make_at(&c, Type::word, 0, 0, 0); }},
        {"char past the code points", [] { char_::make_at(&c, char_::max_code_point + 1); }},
        {"tuple of 13", [] { tuple::make_at(&c, 13, 0, 0, 0); }},
        {"image wider than its size word", [] { image::make_at(&c, 0, 0x10000, 1); }},
        {"series of word! below", [] { refs::make_series_at(&c, Type::word, 0x40); }},
        {"word with no symbol", [] { refs::make_word_at(&c, Type::word, 0, -1, -1); }},
        {"word of symbol!", [] { refs::make_word_at(&c, Type::symbol, 0, 1, -1); }},
        {"symbol its own variant", [] { refs::make_symbol_at(&c, 0, 0, 0x40); }},
        {"symbol without a name", [] { refs::make_symbol_at(&c, -1, 0, 0); }},
        {"startup error past 16 bits", [] { refs::make_startup_error_at(&c, 0x10000, 2); }},
        {"datatype! of no datatype", [] { datatype::make_at(&c, 0); }},
    };
    for (const auto& [name, run] : cases) EXPECT_DEATH(run(), "Assertion") << name;
}

class CellBoundsDeathTest : public zuv::testing::RuntimeTest {};

TEST_F(CellBoundsDeathTest, SeriesAddressesStayInTheBuffer) {
    SKIP_IN_RELEASE();
    choose_death_test_style();
    Cell* b = block::push_new(4);
    const int32_t room = static_cast<int32_t>(series::buffer(b)->capacity / sizeof(Cell));
    EXPECT_NE(series::unit_address(b, room), nullptr);  // just past the last unit: an end
    EXPECT_DEATH(series::unit_address(b, room + 1), "data_end");
    EXPECT_DEATH(series::unit_address(b, -1), "data_end");
    EXPECT_NE(block::cell_at(b, room), nullptr);
    EXPECT_DEATH(block::cell_at(b, room + 1), "data_end");
}

TEST_F(CellBoundsDeathTest, ContextIndexesNameTheirWords) {
    SKIP_IN_RELEASE();
    choose_death_test_style();
    const Ref ctx = context::create(2, false, false, nullptr, context::kind_object);
    context::add_word(ctx, symbol::make("first"));
    context::add_word(ctx, symbol::make("second"));
    const int32_t n = context::size_of(ctx);
    ASSERT_GE(n, 2);
    EXPECT_NE(context::word_at(ctx, n - 1), nullptr);
    EXPECT_DEATH(context::word_at(ctx, n), "index_in_q");
    EXPECT_DEATH(context::value_at(ctx, -1), "index_in_q");
}

}  // namespace

}  // namespace cell_checks_test
