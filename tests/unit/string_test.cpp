// string!: storage and widening, the conversions at the system's edge, editing, search,
// trimming, set operations, conversion, forming, molding and comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>

#include "datatypes/block.h"
#include "datatypes/logic.h"
#include "datatypes/string-convert.h"
#include "datatypes/string.h"
#include "memory/error.h"
#include "memory/action-types.h"
#include "memory/case-folding.h"
#include "memory/datatype.h"
#include "memory/unicode.h"
#include "runtime/throw.h"
#include "runtime_fixture.h"
#include "string_fixture.h"

namespace string_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;
using namespace zuv::testing::strings;
namespace slot = zuv::datatype::slot;

namespace {

// Each test runs on the runtime state that RuntimeTest prepares, so error::last and the argument
// stack that str() relies on are ready before the first helper call.
class StringTest : public RuntimeTest {};

// The number of bytes each character takes in the series behind the cell; the tests expect 1, 2 or
// 4 as text is written and widened.
uint32_t unit_of(const Cell& c) { return series::buffer(&c)->unit(); }
// A char! cell with the code point in data2, the field the tests read back from char results.
Cell ch(uint32_t cp) { return Cell{static_cast<uint32_t>(Type::char_), 0, cp, 0}; }

// A series of raw bytes of the given type (binary!, bitset!).
Cell bytes(std::initializer_list<uint8_t> list, Type t = Type::binary) {
    Cell c;
    // One byte more than the list is allocated; the tail set below marks the content, so the
    // series length is exactly the list size.
    Ref node = memory::alloc_bytes(static_cast<int64_t>(list.size()) + 1);
    memory::SeriesBuffer* b = memory::buffer_of(node);
    std::memcpy(b->head_ptr(), std::data(list), list.size());
    // Without moving the tail the series would read as empty even though the bytes were copied.
    b->tail = b->head + static_cast<uint32_t>(list.size());
    cell::make(&c, t, 0, node, 0);
    return c;
}

template <class F>
F action(Type t, int s) {
    // The datatype table entry for slot s is cast to F unchecked, so F must be the real signature
    // of that slot's action or the call is undefined.
    return reinterpret_cast<F>(datatype::action_of(t, s));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage

TEST_F(StringTest, WideningDependsOnWhereTheCodePointIsWritten) {
    // The unit a code point forces depends on the operation: appending 0xE9 to "" gives unit 2,
    // while inserting or poking a value up to 0xFF keeps unit 1.
    enum Op { append, insert, poke };
    struct Case {
        Op op;
        const char* start;
        uint32_t cp;
        uint32_t unit;
    } cases[] = {
        {append, "", 0x7F, 1},      {append, "", 0xE9, 2},      {append, "", 0x20AC, 2},
        {append, "", 0x1F600, 4},   {append, "\u20AC", 0x10000, 4},
        {insert, "x", 0xE9, 1},     {insert, "x", 0x100, 2},    {insert, "x", 0x1F600, 4},
        {poke, "x", 0xFF, 1},       {poke, "x", 0x20AC, 2},     {poke, "\u20AC", 0x10FFFF, 4},
    };
    for (const Case& c : cases) {
        Cell s = str(c.start);
        memory::SeriesBuffer* b = series::buffer(&s);
        // Append writes at the end; insert and poke write at index 0, which is where the result is
        // read back.
        if (c.op == append) string::append_char(b, c.cp);
        else if (c.op == insert) string::insert_char(b, 0, c.cp);
        else string::poke_char(b, 0, c.cp);
        EXPECT_EQ(unit_of(s), c.unit) << c.op << " " << std::hex << c.cp;
        uint32_t at = c.op == append ? static_cast<uint32_t>(string::char_count(&s)) - 1 : 0;
        EXPECT_EQ(string::char_at(&s, static_cast<int32_t>(at)), c.cp);
    }
    // Appended or inserted, the same text compares equal whatever the unit.
    Cell a = str(""), i = str("");
    // a ends at unit 2 and i at unit 1, as the table shows, so the same character is stored at two
    // widths.
    string::append_char(&a, 0xE9);
    string::insert_char(series::buffer(&i), 0, 0xE9);
    EXPECT_NE(unit_of(a), unit_of(i));
    // A result of 0 under strict equality shows that comparison goes by code points, not by the
    // stored bytes.
    EXPECT_EQ(string::compare(&a, &i, actions::op::strict_equal), 0);
}

TEST_F(StringTest, ConcatenateModes) {
    // A part of -1 takes the whole source, and 2 takes only "cd" of "cdef". The mode and offset
    // choose where the text lands: with mode 1 and offset 1, "cd" goes into "ab" to give "acdb";
    // with mode 2 and offset 1, "XY" overwrites "bc" of "abcd".
    struct Case {
        const char* target;
        const char* source;
        int32_t part, offset;
        bool per_char;
        int mode;
        const char* expected;
    } cases[] = {
        {"ab", "cd", -1, 0, false, 0, "abcd"},
        {"ab", "cdef", 2, 0, false, 0, "abcd"},
        {"ab", "cd", -1, 1, false, 1, "acdb"},
        {"abcd", "XY", -1, 1, false, 2, "aXYd"},
        {"abc", "XYZ", -1, 2, false, 2, "abXYZ"},  // the tail moves only when passed
        {"ab", "\u20AC\u00E9", -1, 1, false, 1, "a\u20AC\u00E9b"},
        {"\u20AC", "ab", -1, 0, false, 0, "\u20ACab"},
        {"ab", "\u00E9x", -1, 1, true, 1, "a\u00E9xb"},
        {"abc", "XYZ", -1, 2, true, 2, "abXYZ"},
        {"ab", "", -1, 0, false, 0, "ab"},
    };
    for (const Case& c : cases) {
        Cell t = str(c.target), s = str(c.source);
        // The target is changed in place; the source is only read, except for the widening checked
        // below.
        string::concatenate(&t, &s, c.part, c.offset, c.per_char, c.mode);
        EXPECT_EQ(utf8(t), c.expected) << c.target << " + " << c.source << " mode " << c.mode;
    }
    // A narrower source is widened in place, its text unchanged; per character it is not.
    Cell wide = str("\u20AC"), narrow = str("ab");
    // These assertions read the source, not the target; after the per-character call it still has
    // unit 1.
    string::concatenate(&wide, &narrow, -1, 0, true, 0);
    EXPECT_EQ(unit_of(narrow), 1u);
    string::concatenate(&wide, &narrow, -1, 0, false, 0);
    EXPECT_EQ(unit_of(narrow), 2u);
    EXPECT_EQ(utf8(narrow), "ab");
}

TEST_F(StringTest, ConcatenateIntoItself) {
    Cell s = str("abc");
    // Target and source are the same series, and the whole text is appended once, giving "abcabc"
    // rather than a repeated read of growing text.
    string::concatenate(&s, &s, -1, 0, false, 0);
    EXPECT_EQ(utf8(s), "abcabc");
    Cell t = str("abc"), view = t;
    // data1 is the head index, so view reads "bc" from the very buffer it is inserted into.
    view.data1 = 1;
    string::concatenate(&t, &view, -1, 1, false, 1);  // the inserted units are moved by the gap
    EXPECT_EQ(utf8(t), "abcbc");
}

TEST_F(StringTest, SearchAndEditHelpers) {
    Cell s = str("abcAbc");
    EXPECT_EQ(string::index_of_char(&s, 'c'), 2);
    EXPECT_EQ(string::index_of_char(&s, 'z'), -1);
    // The third argument is a stride from the head, so only units 0 and 3 are tested; the last
    // flag makes case matter, while false lets 'B' match 'b'.
    EXPECT_TRUE(string::has_char_q(&s, 'a', 3, true));   // units 0 and 3
    EXPECT_FALSE(string::has_char_q(&s, 'b', 3, true));
    EXPECT_TRUE(string::has_char_q(&s, 'B', 1, false));
    EXPECT_TRUE(string::starts_with_cstring_q(&s, "abc"));
    // A prefix longer than the string never matches.
    EXPECT_FALSE(string::starts_with_cstring_q(&s, "abcAbcd"));
    Cell latin = str("\u00E9");
    // The single byte 0xE9 of the C string matches the Latin-1 unit, so those bytes are compared
    // to code units and are not read as UTF-8.
    EXPECT_TRUE(string::starts_with_cstring_q(&latin, "\xE9"));
    // Removes two units from index 1, "bc", leaving "aAbc".
    string::remove_units(&s, 1, 2);
    EXPECT_EQ(utf8(s), "aAbc");
    // A count past the tail is clamped: only the "c" at index 3 exists, so "aAb" remains.
    string::remove_units(&s, 3, 9);
    EXPECT_EQ(utf8(s), "aAb");
    string::truncate(series::buffer(&s), 1);
    EXPECT_EQ(utf8(s), "a");

    Cell wide = str("\u20AC");
    wide.data1 = 1;
    // Reset empties the string and also narrows it back to unit 1 with the head at 0, even though
    // the head was 1 and the unit was 2.
    string::reset(&wide);
    EXPECT_EQ(unit_of(wide), 1u);
    EXPECT_EQ(wide.data1, 0u);
    EXPECT_EQ(string::char_count(&wide), 0);

    // A head past the tail reads as the tail.
    Cell past = str("ab");
    past.data1 = 5;
    // Counting clamps the head stored in the cell itself, so data1 is rewritten from 5 to 2.
    EXPECT_EQ(string::char_count(&past), 0);
    EXPECT_EQ(past.data1, 2u);

    Cell from = str("xy\u20ACz"), to = str("ab");
    to.data1 = 1;
    from.data1 = 1;
    string::move_chars(&from, &to, 2);
    to.data1 = 0;
    EXPECT_EQ(utf8(to), "ay\u20ACb");
    from.data1 = 0;
    EXPECT_EQ(utf8(from), "xz");

    Cell narrow = str("ab"), into = str("\u20AC\u20AC\u20AC");
    // The third argument is the unit and the last is the index: the narrow "ab" overwrites
    // characters 1 and 2 of into, so the length stays 3.
    string::copy_widened(narrow.data2, into.data2, 2, 1);
    EXPECT_EQ(utf8(into), "\u20ACab");
    // With no target node a new node is returned, here at unit 4 even though "ab" would fit in 1.
    Ref copy = string::copy_widened(narrow.data2, 0, 4, 0);
    // A string cell is made of the type, head 0 and the node in data2, the same layout ch() uses.
    Cell c{static_cast<uint32_t>(Type::string), 0, copy, 0};
    EXPECT_EQ(utf8(c), "ab");
    EXPECT_EQ(unit_of(c), 4u);
}

// ---------------------------------------------------------------------------------------------
// Conversions at the edge

TEST_F(StringTest, LoadUtf8) {
    struct Case {
        // Each case gives the input bytes, the text expected once a leading byte-order mark is
        // dropped, and the unit that the widest code point selects: é stays at 1, the euro sign
        // needs 2 and the emoji needs 4.
        std::string bytes;
        const char* expected;
        uint32_t unit;
    } cases[] = {
        {"\xEF\xBB\xBF", "", 1},
        {"\xEF\xBB\xBF" "A", "A", 1},
        {"\xC3\xA9", "\u00E9", 1},
        {"\xE2\x82\xAC", "\u20AC", 2},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\u00E9\u20AC\U0001F600", 4},
        {"\xED\xA0\x80", "\xED\xA0\x80", 2},  // U+D800 is accepted
    };
    for (const Case& c : cases) {
        Cell s = str(c.bytes);
        EXPECT_EQ(unit_of(s), c.unit) << c.expected;
        // The lone surrogate is checked by its code point below instead of by its UTF-8 form.
        if (c.bytes != "\xED\xA0\x80") {
            EXPECT_EQ(utf8(s), c.expected);
        }
    }
    EXPECT_EQ(string::char_at(text("\xED\xA0\x80"), 0), 0xD800u);
    EXPECT_EQ(string::char_at(text(std::string("\xC0\x80", 2)), 0), 0u);  // overlong forms load

    // A sequence cut short at the end is left for the next chunk.
    struct Cut {
        std::string bytes;
        const char* expected;
    } cuts[] = {{"\xC3", ""}, {"A\xC3", "A"}, {"AB\xE2\x82", "AB"}};
    for (const Cut& c : cuts) {
        // Set to 99 so that the test shows the call overwrote it.
        size_t left = 99;
        Ref node = unicode::load_utf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), 0, false, &left);
        Cell s{static_cast<uint32_t>(Type::string), 0, node, 0};
        EXPECT_EQ(utf8(s), c.expected);
        // left is the number of bytes not consumed: "AB\xE2\x82" keeps 2 and loads "AB".
        EXPECT_EQ(left, c.bytes.size() - std::strlen(c.expected));
    }
    size_t untouched = 7;
    // When no sequence is cut, left is not written at all and keeps its old value.
    unicode::load_utf8(reinterpret_cast<const uint8_t*>("ab"), 2, 0, false, &untouched);
    EXPECT_EQ(untouched, 7u);

    // An encoded low surrogate after "a" is rejected; the error carries one argument three
    // characters long.
    EXPECT_EQ(raised([] { text("a\xED\xB0\x80"); }), error::id::access_invalid_utf8);
    ASSERT_EQ(error::last.arg_count, 1);
    EXPECT_EQ(string::char_count(&error::last.args[0]), 3);
    // A lone continuation byte cannot start a sequence.
    EXPECT_EQ(raised([] { text("\x80"); }), error::id::access_invalid_utf8);
    EXPECT_EQ(raised([] { text("\xEF\xBF\xBE"); }), error::id::access_invalid_utf8);  // U+FFFE
}

TEST_F(StringTest, LoadWithLineEndsAndIntoAGivenBuffer) {
    const std::string in = "a\r\nb\rc";
    // With the fourth argument true, both CR LF and a lone CR become LF.
    Ref node = unicode::load_utf8(reinterpret_cast<const uint8_t*>(in.data()), in.size(), 0, true, nullptr);
    Cell s{static_cast<uint32_t>(Type::string), 0, node, 0};
    EXPECT_EQ(utf8(s), "a\nb\nc");

    // Loading into a string replaces its text and keeps (or widens) its unit.
    Cell into = str("\u20ACold text");
    const std::string fresh = "new\xC3\xA9";
    unicode::load_utf8_into(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size(), &into, nullptr);
    EXPECT_EQ(utf8(into), "new\u00E9");
    EXPECT_EQ(unit_of(into), 2u);

    // Windows-1251: the upper half lies mostly above U+00FF.
    const uint8_t cp1251[] = {'a', 0xC0, 0x88, 0xFF, '\r', '\n'};
    // The last argument true folds the trailing CR LF to LF, as the expected text shows.
    Cell c{static_cast<uint32_t>(Type::string), 0, unicode::load_cp1251(cp1251, sizeof cp1251, nullptr, true), 0};
    EXPECT_EQ(utf8(c), "a\u0410\u20AC\u044F\n");
}

TEST_F(StringTest, Utf16InAndOut) {
    // Little-endian UTF-16 bytes; the count passed is 3 sixteen-bit units, not 6 bytes.
    const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 'a', 0};
    Cell s{static_cast<uint32_t>(Type::string), 0, unicode::load_utf16(pair, 3, nullptr, false), 0};
    EXPECT_EQ(utf8(s), "\U0001F600a");
    EXPECT_EQ(unit_of(s), 4u);
    const uint8_t lone_low[] = {0x00, 0xDC};
    Cell low{static_cast<uint32_t>(Type::string), 0, unicode::load_utf16(lone_low, 1, nullptr, false), 0};
    // A low surrogate with no high one before it loads as its own code point instead of raising.
    EXPECT_EQ(string::char_at(&low, 0), 0xDC00u);
    const uint8_t latin[] = {'a', 0, '\r', 0, 0xE9, 0};
    // With the flag true the CR is dropped, and é keeps the string at unit 1.
    Cell l{static_cast<uint32_t>(Type::string), 0, unicode::load_utf16(latin, 3, nullptr, true), 0};
    EXPECT_EQ(utf8(l), "a\u00E9");
    EXPECT_EQ(unit_of(l), 1u);
    Cell loaded;
    // The same bytes loaded through load_at keep the CR.
    string::load_at(&loaded, latin, sizeof latin, -1);
    EXPECT_EQ(utf8(loaded), "a\r\u00E9");

    // A high surrogate with no low one after it is a language error, not the end of the process.
    const uint8_t broken[] = {0x3D, 0xD8, 'a', 0};
    EXPECT_EQ(raised([&] { unicode::load_utf16(broken, 2, nullptr, false); }), error::id::access_invalid_utf8);
    EXPECT_EQ(raised([&] { unicode::load_utf16(broken, 1, nullptr, false); }), error::id::access_invalid_utf8);
    // load_at rejects this size and last argument with an argument error, not a UTF error.
    EXPECT_EQ(raised([&] { string::load_at(&loaded, latin, 2, 1); }), error::id::script_invalid_arg);

    Cell astral = str("\U00010000\U0010FFFF");
    // -1 asks for the whole text; on return count holds the UTF-16 units written.
    int32_t count = -1;
    const char16_t* out = unicode::to_utf16(&astral, count, false);
    ASSERT_NE(out, nullptr);
    // Two astral characters take a surrogate pair each, hence 4.
    EXPECT_EQ(count, 4);
    // Five units are read so that the NUL written after the four is checked too.
    EXPECT_EQ(std::u16string(out, 5), std::u16string(u"\xD800\xDC00\xDBFF\xDFFF", 4) + u'\0');

    Cell lines = str("a\n\u20AC");
    const char16_t* crlf = unicode::to_utf16_crlf(&lines);
    // The CRLF variant expands each LF, while the euro sign passes unchanged as one unit.
    EXPECT_EQ(std::u16string(crlf), u"a\r\n\u20AC");
    // A count given in characters limits the output to "a\n" and comes back unchanged at 2.
    count = 2;
    EXPECT_EQ(std::u16string(unicode::to_utf16(&lines, count, false)), u"a\n");
    EXPECT_EQ(count, 2);
}

TEST_F(StringTest, Utf8Out) {
    Cell s = str("\u00E9\n\u20AC");
    int32_t count = -1;
    // On input count is in characters; on output it is in bytes: é takes 2, CR LF takes 2 and the
    // euro sign takes 3, giving 7.
    const char* c = unicode::to_utf8_cstring_crlf(&s, count, true);
    EXPECT_STREQ(c, "\u00E9\r\n\u20AC");
    EXPECT_EQ(count, 7);
    count = 1;
    // One character is asked for, and 2 bytes come back, the two of é.
    EXPECT_STREQ(unicode::to_utf8_cstring(&s, count), "\u00E9");
    EXPECT_EQ(count, 2);
    count = 99;  // more than the string holds: all of it
    unicode::to_utf8_cstring(&s, count);
    EXPECT_EQ(count, 6);

    uint8_t out[8];
    // 0xAA marks bytes the writer did not touch.
    std::memset(out, 0xAA, sizeof out);
    // Room for one byte holds only the lead byte of é, and the true flag writes a NUL after it.
    EXPECT_EQ(unicode::write_utf8_bounded(&s, out, 1, -1, true), 1);  // the sequence is cut
    EXPECT_EQ(out[0], 0xC3);
    EXPECT_EQ(out[1], 0);
    // Two characters fill 3 bytes, and with the flag false no terminator is added.
    EXPECT_EQ(unicode::write_utf8(&s, out, 2, false), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\u00E9\n");
    // A text of bytes holding a character past ASCII: the same sequences, cut alike.
    Cell bytes = str("a\u00E9b");
    ASSERT_EQ(series::buffer(&bytes)->unit(), 1u);
    std::memset(out, 0xAA, sizeof out);
    // Here the flag writes a NUL, which the std::string constructor below relies on to find the
    // end.
    EXPECT_EQ(unicode::write_utf8(&bytes, out, -1, true), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "a\u00E9b");
    // A cut after two bytes leaves é's lead byte 0xC3 as the last one written.
    EXPECT_EQ(unicode::write_utf8_bounded(&bytes, out, 2, -1, false), 2);
    EXPECT_EQ(out[1], 0xC3);

    // Texts of bytes longer than a word, a character past ASCII (or a NUL) at each place a run
    // of ASCII can stop: the whole text, and the text cut at every size, as one byte at a
    // time writes them.
    for (const char* text : {"abcdefgh\u00E9", "\u00E9abcdefghijklmnop", "abcdefg\u00E9hijklmnopq",
                             "abcdefghijklmnop\u00FFq", "0123456789abcdef", "ab\u00E9\u00E0cdefghij\u00E8k",
                             ""}) {
        Cell t = str(text);
        ASSERT_EQ(series::buffer(&t)->unit(), 1u) << text;
        const std::string whole = text;
        EXPECT_EQ(string::to_utf8(&t), whole);
        uint8_t written[64];
        for (int32_t room = 0; room <= static_cast<int32_t>(whole.size()) + 1; ++room) {
            std::memset(written, 0xAA, sizeof written);
            const int32_t n = unicode::write_utf8_bounded(&t, written, room, -1, false);
            EXPECT_EQ(n, std::min<int32_t>(room, static_cast<int32_t>(whole.size()))) << text << " " << room;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(written), size_t(n)), whole.substr(0, size_t(n))) << text << " " << room;
            // The byte just past the written ones keeps the marker, so a bounded write with the
            // flag false writes no terminator.
            EXPECT_EQ(written[n], 0xAA);
        }
    }
    Cell nul = str(std::string("a\0\u00E9", 4));
    ASSERT_EQ(series::buffer(&nul)->unit(), 1u);
    EXPECT_EQ(string::to_utf8(&nul), std::string("a\0\u00E9", 4));
    // to_utf8 passes the NUL through, while to_text_utf8 writes U+FFFD in its place.
    EXPECT_EQ(string::to_text_utf8(&nul), "a\uFFFD\u00E9");

    // The conversion buffer is kept in the cell and grows only when needed.
    Cell kept = str("abc");
    count = -1;
    unicode::to_utf8_cstring(&kept, count);
    // The conversion buffer's reference is held in data3 of the cell.
    Ref buffer = kept.data3;
    ASSERT_NE(buffer, 0u);
    // A second conversion of the same size reuses that buffer.
    unicode::to_utf8_cstring(&kept, count);
    EXPECT_EQ(kept.data3, buffer);

    // Widening in place keeps the code points.
    Cell w = str("a\u00E9");
    // The buffer goes from unit 1 straight to unit 4 in place.
    unicode::widen_1_to_4(series::buffer(&w));
    EXPECT_EQ(unit_of(w), 4u);
    EXPECT_EQ(utf8(w), "a\u00E9");
}

// ---------------------------------------------------------------------------------------------
// append, insert, change

TEST_F(StringTest, Append) {
    // A block appends its members in turn: the tag is written with its angle brackets, while the
    // string and file values give only their text.
    Cell block = block_of({str("x"), str("y", Type::tag), str("z", Type::file)});
    struct Case {
        const char* target;
        Cell value;
        int32_t part, dup;
        const char* expected;
    } cases[] = {
        {"", ch(0xE9), -1, 1, "\u00E9"},
        {"", str("b", Type::tag), -1, 1, "<b>"},
        {"", str("bc", Type::tag), 2, 1, "<b"},
        {"", str("ab"), -1, 3, "ababab"},
        {"ab", ch('c'), -1, 2, "abcc"},
        {"", str("abcdef"), 3, 1, "abc"},
        {"a", block, -1, 1, "ax<y>z"},
        {"\u20AC", str("\u00E9", Type::url), -1, 1, "\u20AC\u00E9"},
    };
    for (const Case& c : cases) {
        Cell s = str(c.target);
        // The head is set to 0 explicitly so that the unchanged head can be checked after the
        // append.
        s.data1 = 0;
        Cell v = c.value;
        Cell* r = string::append(&s, &v, c.part, false, c.dup);
        EXPECT_EQ(utf8(*r), c.expected);
        EXPECT_EQ(r->data1, 0u);  // at the head it had
    }
    Cell e = str("");
    Cell acute = ch(0xE9);
    string::append(&e, &acute, -1, false, 1);
    // Appending é widens the empty string to unit 2, whereas inserting it keeps unit 1.
    EXPECT_EQ(unit_of(e), 2u);
    Cell self = str("ab");
    // Appending a string to itself twice writes the original "ab" each time, giving "ababab"
    // rather than doubling the growing text.
    string::append(&self, &self, -1, false, 2);
    EXPECT_EQ(utf8(self), "ababab");
}

TEST_F(StringTest, InsertAndChange) {
    enum Op { insert, change };
    struct Case {
        Op op;
        const char* target;
        int32_t head;
        Cell value;
        int32_t part, dup;
        const char* expected;
        uint32_t new_head;  // just after the written text
    } cases[] = {
        {insert, "cd", 0, str("ab"), -1, 1, "abcd", 2},
        {insert, "ad", 1, str("bcX"), 2, 1, "abcd", 3},
        {insert, "ab", 2, ch('c'), -1, 3, "abccc", 5},
        {insert, "ab", 1, str("x", Type::tag), -1, 2, "a<x><x>b", 7},
        {insert, "", 0, str("\u20AC"), -1, 1, "\u20AC", 1},
        {change, "abcdef", 0, str("XY"), -1, 1, "XYcdef", 2},
        {change, "abcdef", 0, str("XY"), 4, 1, "XYef", 2},
        {change, "abcdef", 1, str("XY"), 0, 1, "aXYbcdef", 3},
        {change, "ab", 0, str("wxyz"), -1, 1, "wxyz", 4},
        {change, "ab", 2, str("cd"), -1, 1, "abcd", 4},  // at the tail: an append
        {change, "abc", 1, ch(0x20AC), -1, 2, "a\u20AC\u20AC", 3},
        {change, "abcdef", 2, str("x", Type::tag), 99, 1, "ab<x>", 5},
    };
    for (const Case& c : cases) {
        Cell s = str(c.target);
        // The head is where insert and change act, so each case starts its string there.
        s.data1 = static_cast<uint32_t>(c.head);
        Cell v = c.value;
        // Insert and change share a signature, so one call line serves both.
        Cell* r = (c.op == insert ? string::insert : string::change)(&s, &v, c.part, false, c.dup);
        EXPECT_EQ(r->data1, c.new_head) << c.target;
        // The head is moved back to 0 to read the whole text.
        r->data1 = 0;
        EXPECT_EQ(utf8(*r), c.expected) << c.target;
    }
    Cell e = str("");
    Cell acute = ch(0xE9);
    string::insert(&e, &acute, -1, false, 1);
    EXPECT_EQ(unit_of(e), 1u);  // written at a position, Latin-1 stays at unit 1
}

TEST_F(StringTest, OtherValuesAreFormedWhenAppended) {
    Cell s = str("a");
    Cell n = integer(5);
    // A non-text value such as an integer is formed to its text before appending.
    string::append(&s, &n, -1, false, 1);
    EXPECT_EQ(string::to_utf8(&s), "a5");
}

// ---------------------------------------------------------------------------------------------
// find, select, swap

namespace {

// The fields mirror slotfn::FindOptions with defaults, so the cases can name only the refinements
// they use.
struct FindArgs {
    Cell* part = nullptr;
    bool case_ = false, any = false;
    Cell* skip = nullptr;
    bool last = false, reverse = false, tail = false, match = false;
};

// The head index of the result, or -1 for none.
int32_t find_at(Cell series, Cell value, FindArgs a = {}) {
    slotfn::FindOptions o;
    o.part = a.part;
    o.case_ = a.case_;
    o.any = a.any;
    o.skip = a.skip;
    o.last = a.last;
    o.reverse = a.reverse;
    o.tail = a.tail;
    o.match = a.match;
    Cell* r = string::find(&series, &value, o);
    // A none result becomes -1; any other result is a position in the series, and its head is
    // returned.
    return r->is(Type::none) ? -1 : r->int1();
}

// The same series viewed from another head index.
Cell at(Cell s, int32_t head) {
    s.data1 = static_cast<uint32_t>(head);
    return s;
}

}  // namespace

TEST_F(StringTest, Find) {
    Cell abc = str("abcABC"), abab = str("abcabc");
    Cell two = integer(2), zero = integer(0);
    Cell bits = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, Type::bitset);  // bit 99: "c"
    // The case_ flag makes the search case-sensitive: "B" is then found at 4. /tail gives the
    // index after the match, 3 for "bc" at 1. /reverse looks only at starts before the head. A
    // part of 2 confines the search to "ab", and a skip of 2 tries only starts 0, 2, 4.
    struct Case {
        Cell series, value;
        FindArgs args;
        int32_t expected;
    } cases[] = {
        {abc, str("B"), {}, 1},
        {abc, str("B"), {.case_ = true}, 4},
        {abc, ch('c'), {}, 2},
        {abc, ch('C'), {.case_ = true}, 5},
        {abc, str("bca"), {}, 1},
        {abc, str("zz"), {}, -1},
        {abc, str(""), {}, -1},
        {abab, str("b"), {.last = true}, 4},
        {abab, str("bc"), {.tail = true}, 3},
        {abab, str("ab"), {.match = true}, 0},
        {abab, str("bc"), {.match = true}, -1},
        {at(abab, 0), str("a"), {.reverse = true}, -1},
        {at(abab, 6), str("b"), {.reverse = true}, 4},
        {at(abab, 4), str("b"), {.reverse = true}, 1},
        {abab, str("c"), {.part = &two}, -1},
        {abab, str("b"), {.part = &two}, 1},
        {abab, str("b"), {.part = &zero}, -1},
        {str("aabb"), ch('b'), {.skip = &two}, 2},
        {str("abab"), ch('b'), {.skip = &two}, -1},
        {abab, bits, {}, 2},
        {at(abab, 6), ch('a'), {}, -1},
        {str("x\u20ACy"), ch(0x20AC), {}, 1},
        {str("\u00E9"), ch(0xC9), {}, 0},  // folded through the case tables
    };
    for (const Case& c : cases) EXPECT_EQ(find_at(c.series, c.value, c.args), c.expected) << utf8(c.series);

    Cell view = at(abab, 2);
    // A part may be a position in the same series; here it ends the range at index 2.
    FindArgs part{.part = &view};
    EXPECT_EQ(find_at(abab, str("b"), part), 1);
    Cell other = str("abcabc");
    part.part = &other;
    // A position in a different series is refused as the part.
    EXPECT_EQ(raised([&] { find_at(abab, str("b"), part); }), error::id::script_invalid_refine_arg);
    EXPECT_EQ(raised([&] { find_at(abab, str("b"), {.any = true}); }), error::id::internal_not_done);
    // A skip of 0 is out of range.
    EXPECT_EQ(raised([&] { find_at(abab, str("b"), {.skip = &zero}); }), error::id::script_out_of_range);
    // A binary value is not accepted as a needle in a string.
    EXPECT_EQ(raised([&] { find_at(abab, bytes({'a'}), {}); }), error::id::script_invalid_arg);
}

// The searches scan bytes (memchr, memmem, memrchr) or folded units; whatever the unit, the
// letter case, the direction and the /skip step, they must find what a plain walk over the
// code points finds: never a hit that straddles two units or falls between allowed starts.
TEST_F(StringTest, FastSearchesAgreeWithAPlainWalk) {
    // Latin-1 letters first; U+4100 and U+0100 put the bytes of "A" across two units.
    const char32_t alphabet[] = {U'a', U'A', U'b', U'B', 0xE9, 0xC9, 0xFF, 0x178, 0xB5,
                                 0x39C, 0x20AC, 0x1F600, 0x4100, 0x100, 0x4100};
    // A fixed seed makes runs repeatable, so a failure message's round can be replayed.
    std::mt19937 rng(20240611);
    // A uniform index in [0, n); n must not be 0.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // With case_ true the code points are compared as they are; otherwise both sides are compared
    // as upper case.
    auto fold = [](char32_t c, bool case_) { return case_ ? c : char32_t(case_folding::to_upper(c)); };
    // Builds UTF-8 from code points so that str() can load the text.
    auto encode = [](const std::u32string& t) {
        std::string out;
        for (char32_t c : t) {
            uint8_t buf[4];
            out.append(reinterpret_cast<char*>(buf), size_t(unicode::encode_utf8_char(c, buf)));
        }
        return out;
    };
    for (int round = 0; round < 20000; ++round) {
        // str() keeps each text on the argument stack; the top is saved here and restored at the
        // end of the round so that 20000 rounds do not pile up cells.
        Cell* mark = stack::arguments_top;
        // Haystacks of Latin-1 text at every unit, and wider text at units 2 and 4.
        bool latin1 = pick(2) == 0;
        // Latin-1 rounds draw only from the first 2 to 6 letters, all at or below 0xFF, and append
        // "b" so the haystack is never empty.
        size_t letters = latin1 ? 2 + pick(5) : std::size(alphabet);
        std::u32string hay(pick(16), U'a');
        for (char32_t& c : hay) c = alphabet[pick(letters)];
        if (latin1) hay.push_back(U'b');
        Cell s = str(encode(hay));
        // The unit is raised at random to 1, 2 or 4, but never below what the text already needs.
        uint32_t unit = std::max<uint32_t>(series::buffer(&s)->unit(), uint32_t(1) << pick(3));
        string::widen(series::buffer(&s), unit);
        // A needle cut from the haystack (letter case changed here and there) or made up.
        std::u32string needle;
        if (!hay.empty() && pick(3) != 0) {
            size_t from = pick(hay.size()), n = 1 + pick(4);
            needle = hay.substr(from, n);
            for (char32_t& c : needle)
                if (pick(3) == 0) c = case_folding::swap_case(c);
        } else {
            needle.assign(1 + pick(3), U'a');
            for (char32_t& c : needle) c = alphabet[pick(std::size(alphabet))];
        }
        bool as_char = needle.size() == 1 && pick(2) == 0;
        // Half of the one-letter needles are passed as char! cells, which take their own search
        // path.
        Cell value = as_char ? ch(needle[0]) : str(encode(needle));
        bool case_ = pick(2) == 0;
        // Usually a step of 1; one round in three draws 1, 2 or 3.
        int32_t step = pick(3) == 0 ? 1 + static_cast<int32_t>(pick(3)) : 1;
        int mode = static_cast<int>(pick(3));  // forward, /last, /reverse
        auto total = static_cast<int32_t>(hay.size());
        // The head may sit anywhere from 0 to the tail inclusive.
        auto head = static_cast<int32_t>(pick(hay.size() + 1));
        auto m = static_cast<int32_t>(needle.size());

        // The plain walk: every allowed start in order, code points compared one by one.
        std::vector<int32_t> starts;
        // A reverse search starts one step before the head and moves back by the step until the
        // needle fits: with total 5, a needle of 2, head 5 and step 2, the starts are 3 then 1.
        if (mode == 2) {
            int32_t first = head - step;
            while (first >= 0 && first + m > total) first -= step;
            for (int32_t p = first; p >= 0; p -= step) starts.push_back(p);
        } else if (int32_t end = total - m; end >= head) {
            for (int32_t p = head; p <= end; p += step) starts.push_back(p);
            if (mode == 1) {
                // For /last the walk runs from the highest start reachable from the head by whole
                // steps back down to the head: with head 1, end 6 and step 2, the starts are 5, 3,
                // 1.
                starts.assign(1, head + (end - head) / step * step);
                for (int32_t p = starts[0] - step; p >= head; p -= step) starts.push_back(p);
            }
        }
        int32_t expected = -1;
        // The first start in walk order whose code points all match is the expected hit.
        for (int32_t p : starts) {
            int32_t k = 0;
            while (k < m && fold(hay[size_t(p + k)], case_) == fold(needle[size_t(k)], case_)) ++k;
            if (k == m) {
                expected = p;
                break;
            }
        }
        Cell step_cell = integer(step);
        // With a step of 1 no skip is passed, so the unrefined path is also tested.
        FindArgs args{.case_ = case_, .skip = step > 1 ? &step_cell : nullptr, .last = mode == 1, .reverse = mode == 2};
        ASSERT_EQ(find_at(at(s, head), value, args), expected)
            << "round " << round << " unit " << unit << " head " << head << " step " << step << " mode " << mode
            << " case " << case_ << " haystack " << encode(hay) << " needle " << encode(needle);
        // Reached only when the assert passed, since a failing ASSERT returns from the test.
        stack::arguments_top = mark;
    }
}

TEST_F(StringTest, FindInBinary) {
    Cell bin = bytes({1, 2, 3, 0xC3, 0xA9, 'a'});
    // An integer is searched as a single byte value.
    EXPECT_EQ(find_at(bin, integer(3)), 2);
    // A text is searched as its UTF-8 bytes, so é is found at the 0xC3 byte.
    EXPECT_EQ(find_at(bin, str("\u00E9")), 3);  // the UTF-8 bytes of a text
    EXPECT_EQ(find_at(bin, bytes({2, 3})), 1);
    EXPECT_EQ(find_at(bin, str("A")), -1);  // bytes compare exactly
}

TEST_F(StringTest, Select) {
    auto select = action<slotfn::Select>(Type::string, slot::select);
    Cell s = str("a=1;b=2"), key = str("b="), last = str("2");
    // Select returns the character after the matched key, here '2'.
    Cell* r = select(&s, &key, {});
    ASSERT_TRUE(r->is(Type::char_));
    EXPECT_EQ(r->data2, uint32_t('2'));
    s = str("a=1;b=2");
    // A key with nothing after it gives none.
    EXPECT_TRUE(select(&s, &last, {})->is(Type::none));
    Cell bin = bytes({1, 2, 3}), two = integer(2);
    // In a binary the byte after value 2 comes back as the integer 3.
    r = select(&bin, &two, {});
    ASSERT_TRUE(r->is(Type::integer));
    EXPECT_EQ(r->int2(), 3);
}

TEST_F(StringTest, Swap) {
    auto swap = action<slotfn::Swap>(Type::string, slot::swap);
    Cell a = str("ab"), b = str("xy");
    // Swap exchanges only the first characters at each head.
    swap(&a, &b);
    EXPECT_EQ(utf8(a), "xb");
    EXPECT_EQ(utf8(b), "ay");
    Cell c = str("a"), wide = str("\u20AC");
    swap(&c, &wide);
    // The narrow string widens to take the euro sign.
    EXPECT_EQ(utf8(c), "\u20AC");
    Cell n = integer(1), bin = bytes({1});
    EXPECT_EQ(raised([&] { swap(&a, &n); }), error::id::script_invalid_arg);
    Cell euro = str("\u20AC");
    EXPECT_EQ(raised([&] { swap(&bin, &euro); }), error::id::script_invalid_arg);  // a byte can't hold it
    // The failed swap leaves the binary at unit 1.
    EXPECT_EQ(series::buffer(&bin)->unit(), 1u);
}

TEST_F(StringTest, TakeAndIndexedPathsUseTheSeriesCore) {
    auto take = action<slotfn::Take>(Type::string, slot::take);
    Cell s = str("abc"), one = integer(1), x = ch('x');
    // Without a part, take removes and returns the first character as a char!.
    Cell* taken = take(&s, nullptr, false, false);
    EXPECT_TRUE(taken->is(Type::char_) && taken->data2 == 'a');
    Cell t = str("abc");
    // Given a value, the path sets index 1, the first character; without one, the same path picks
    // it.
    string::eval_path(&t, &one, &x, false, nullptr, nullptr, 0, true, false);
    EXPECT_EQ(utf8(t), "xbc");
    Cell* picked = string::eval_path(&t, &one, nullptr, false, nullptr, nullptr, 0, true, false);
    EXPECT_TRUE(picked->is(Type::char_) && picked->data2 == 'x');
}

// ---------------------------------------------------------------------------------------------
// trim

TEST_F(StringTest, Trim) {
    enum Mode { plain, head, tail, lines, all, with };
    const std::string sample = "  a  \n  b  \n  ";
    struct Case {
        std::string in;
        Mode mode;
        Cell with;
        std::string expected;
    } cases[] = {
        {sample, plain, {}, "a\nb\n"},
        {sample, lines, {}, "a b"},
        {sample, head, {}, "a  \n  b  \n  "},
        {sample, tail, {}, "  a  \n  b"},
        {"  a b  ", plain, {}, "a b"},
        {"\t a\t \n\u3000b \u00A0", plain, {}, "a\nb"},
        {std::string("  \0a ", 5), plain, {}, std::string("\0a", 2)},  // NUL is not white space
        {" a \t\r\nb\u00A0", all, {}, "ab\u00A0"},
        {"a-b-c", with, str("-"), "abc"},
        {"a-b-c", with, ch('b'), "a--c"},
        {"a-b-c", with, integer('a'), "-b-c"},
    };
    auto trim = action<slotfn::Trim>(Type::string, slot::trim);
    for (const Case& c : cases) {
        Cell s = str(c.in);
        Cell w = c.with;
        // At most one refinement is set per case; plain sets none.
        Cell* r = trim(&s, {.head = c.mode == head, .tail = c.mode == tail, .lines = c.mode == lines,
                            .all = c.mode == all, .with = c.mode == with ? &w : nullptr});
        EXPECT_EQ(utf8(*r), c.expected) << c.in << " mode " << c.mode;
    }
    // Only the text from the head is trimmed.
    Cell s = str("  a  ");
    // With the head at 1 only "  a  " past the first space is trimmed, so the leading space stays
    // before "a".
    s.data1 = 1;
    trim(&s, {});
    EXPECT_EQ(utf8(at(s, 0)), " a");
    // /auto is refused as not implemented.
    EXPECT_EQ(raised([&] { trim(&s, {.auto_ = true}); }), error::id::internal_not_done);
}

TEST_F(StringTest, SetOperations) {
    struct Case {
        const char* a;
        const char* b;
        int32_t op;
        bool case_;
        const char* expected;
    } cases[] = {
        {"abAB", nullptr, 8, false, "ab"},
        {"abAB", nullptr, 8, true, "abAB"},
        {"abc", "bcd", 9, false, "abcd"},
        {"abc", "BCD", 10, false, "bc"},
        {"abc", "bcd", 11, false, "a"},
        {"abc", "bcd", 12, false, "ad"},
        {"aabb", "", 12, false, "ab"},
    };
    for (const Case& c : cases) {
        Cell a = str(c.a), b = c.b ? str(c.b) : Cell{};
        // The second series is passed only where a case gives one. With case_ false "abAB" folds
        // to "ab"; with true it stays whole.
        Cell* r = string::set_op(&a, c.b ? &b : nullptr, c.op, c.case_, nullptr);
        EXPECT_EQ(utf8(*r), c.expected) << c.a << " op " << c.op;
    }
    Cell a = str("abcdab"), two = integer(2), zero = integer(0);
    // The last argument groups the units: 2 reads "abcdab" as "ab", "cd", "ab" and keeps "abcd"; 0
    // is refused.
    EXPECT_EQ(utf8(*string::set_op(&a, nullptr, 8, false, &two)), "abcd");
    EXPECT_EQ(raised([&] { string::set_op(&a, nullptr, 8, false, &zero); }), error::id::script_invalid_refine_arg);
}

// ---------------------------------------------------------------------------------------------
// make, to, form, mold, compare

TEST_F(StringTest, MakeAndTo) {
    Cell proto{};
    Cell ten = integer(10), minus = integer(-1);
    // A size gives an empty string; negative sizes, integer or float, are out of range.
    Cell* r = string::make(&proto, &ten, static_cast<int32_t>(Type::string));
    EXPECT_TRUE(r->is(Type::string));
    EXPECT_EQ(string::char_count(r), 0);
    EXPECT_EQ(raised([&] { string::make(&proto, &minus, 7); }), error::id::script_out_of_range);
    Cell half{static_cast<uint32_t>(Type::float_), 0, 0, 0};
    half.set_float23(-0.5);
    EXPECT_EQ(raised([&] { string::make(&proto, &half, 7); }), error::id::script_out_of_range);

    struct Case {
        Cell value;
        Type target;
        const char* expected;
    } cases[] = {
        {str("a b", Type::file), Type::string, "a b"},
        {str("x", Type::tag), Type::string, "x"},
        {str("abc"), Type::file, "abc"},
        {block_of({str("a"), str("b", Type::tag)}), Type::string, "a<b>"},
        {bytes({'a', 0xC3, 0xA9}), Type::string, "a\u00E9"},
        {bytes({0xEF, 0xBB, 0xBF, 'z'}), Type::url, "z"},
    };
    for (const Case& c : cases) {
        Cell v = c.value;
        Cell* out = string::to(&proto, &v, static_cast<int32_t>(c.target));
        EXPECT_EQ(out->type(), c.target);
        EXPECT_EQ(utf8(*out), c.expected);
    }
    // The copy is a new series.
    Cell original = str("abc");
    Cell* copy = string::to(&proto, &original, 7);
    // A new node means that a later change to the copy cannot reach the original.
    EXPECT_NE(copy->data2, original.data2);

    Cell none = none::shared;
    // none cannot be converted to a string.
    EXPECT_EQ(raised([&] { string::to(&proto, &none, 7); }), error::id::script_bad_to_arg);
    Cell bad = bytes({'a', 0xFF});
    // A binary must hold valid UTF-8; both a bad byte and a sequence cut at the end raise.
    EXPECT_EQ(raised([&] { string::to(&proto, &bad, 7); }), error::id::access_invalid_utf8);
    Cell cut = bytes({'a', 0xE2, 0x82});
    EXPECT_EQ(raised([&] { string::to(&proto, &cut, 7); }), error::id::access_invalid_utf8);
    EXPECT_EQ(series::length(&error::last.args[0]), 2);  // the bytes left over
}

TEST_F(StringTest, Mold) {
    const std::string s49(49, 'x'), s50(50, 'x');
    struct Case {
        std::string in;
        bool all;
        std::string expected;
    } cases[] = {
        {"", false, "\"\""},
        {s49, false, "\"" + s49 + "\""},
        {s50, false, "{" + s50 + "}"},
        {"a\"b", false, "{a\"b}"},
        {"a\nb\nc", false, "\"a^/b^/c\""},
        {"a\nb\nc\nd", false, "{a^/b^/c^/d}"},
        {"a}b", false, "\"a}b\""},
        {"\"}", false, "{\"^}}"},
        {"{x}\"", false, "{{x}\"}"},
        {"\"{", false, "{\"^{}"},
        {"\"{}{", false, "{\"{}^{}"},
        {"\"{{}", false, "{\"^{^{^}}"},
        {"\"^\t", false, "{\"^^^-}"},
        {"\u00E9", false, "\"\u00E9\""},
        {"\u00E9", true, "\"^(E9)\""},
        {"\u0085", false, "\"^(85)\""},
        {"\u20AC", true, "\"^(20AC)\""},
        {std::string("\0\x1E\x1F\x7F^", 5), false, "\"^@^(1E)^_^~^^\""},
        {"\t\n\r", false, "\"^-^/^M\""},
    };
    for (const Case& c : cases) EXPECT_EQ(mold(str(c.in), c.all), c.expected) << c.in;

    // With /part the range is cut first; the budget drops by all that was written, escapes
    // and delimiters included, so a block molding after it stops in time.
    struct Budget {
        const char* in;
        bool part;
        int32_t budget;
        const char* out;
        int32_t left;
    } budgets[] = {
        {"abcdef", true, 3, "\"abc\"", -2},
        {"a\nb\nc", true, 3, "\"a^/b\"", -3},
        {"a\nb", false, 100, "\"a^/b\"", 94},
        {"\u0085\"", false, 100, "{^(85)\"}", 92},
    };
    for (const Budget& b : budgets) {
        Cell s = str(b.in), out = str(""), limit = integer(b.budget);
        EXPECT_EQ(string::mold(&s, &out, false, false, false, b.part ? &limit : nullptr, b.budget, 0), b.left) << b.in;
        EXPECT_EQ(utf8(out), b.out);
    }
}

TEST_F(StringTest, Form) {
    EXPECT_EQ(form(str("a\"b\n")), "a\"b\n");
    Cell s = str("abcdef"), out = str(""), limit = integer(4);
    s.data1 = 1;
    // From head 1 only 4 characters, "bcde", are written under the limit, yet the budget drops by
    // 5, the length from the head, to -1.
    EXPECT_EQ(string::form(&s, &out, &limit, 4), -1);
    EXPECT_EQ(utf8(out), "bcde");
    // The second call appends to out and again takes 5 from the budget.
    EXPECT_EQ(string::form(&s, &out, nullptr, actions::no_limit), actions::no_limit - 5);
}

TEST_F(StringTest, Compare) {
    namespace op = actions::op;
    struct Case {
        Cell a, b;
        Comparison code;
        int32_t expected;
    } cases[] = {
        {str("abc"), str("ABC"), op::equal, 0},
        {str("abc"), str("ABC"), op::strict_equal, 1},
        {str("abc"), str("abd"), op::lesser, -1},
        {str("abc"), str("ab"), op::greater, 1},
        {str("abc"), str("abcd"), op::equal, 1},
        {str("b"), str("A"), op::sort, 1},
        {str("b"), str("A"), op::sort_case, 1},
        {str("a"), str("B"), op::sort_case, 1},
        {str("\u00E9"), str("\u00C9"), op::equal, 0},
        {str("abc", Type::file), str("ABC"), op::equal, 0},
        {str("abc", Type::file), str("abc"), op::strict_equal, -2},
        {str("abc", Type::file), str("abc"), op::lesser, -2},
        {str("abc"), integer(1), op::equal, -2},
        {str("abc"), str("abc"), op::same, -1},
    };
    for (const Case& c : cases) {
        Cell a = c.a, b = c.b;
        EXPECT_EQ(string::compare(&a, &b, c.code), c.expected) << utf8(c.a) << " code " << static_cast<int>(c.code);
    }
    Cell s = str("abc"), t = s;
    // A copied cell points to the same series, so it is the same.
    EXPECT_EQ(string::compare(&s, &t, op::same), 0);
    EXPECT_TRUE(actions::compare(&s, &t, op::equal));

    // Match mode: a prefix test.
    Cell in = str("abcdef"), pre = str("ABC"), longer = str("abcdefg"), empty = str("");
    EXPECT_EQ(string::compare_op(&in, &pre, op::equal, true), 0);
    EXPECT_EQ(string::compare_op(&in, &pre, op::strict_equal, true), 1);
    EXPECT_EQ(string::compare_op(&in, &longer, op::equal, true), 1);
    // In match mode an empty pattern gives 1 under op::find but 0 under op::equal.
    EXPECT_EQ(string::compare_op(&in, &empty, op::find, true), 1);
    EXPECT_EQ(string::compare_op(&in, &empty, op::equal, true), 0);
}

TEST_F(StringTest, EvalPath) {
    Cell s = str("a=1;b=2"), key = str("b=");
    // A string key selects the character after the key, as select does.
    Cell* r = string::eval_path(&s, &key, nullptr, false, nullptr, nullptr, 0, true, false);
    ASSERT_TRUE(r->is(Type::char_));
    EXPECT_EQ(r->data2, uint32_t('2'));
    EXPECT_EQ(utf8(s), "a=1;b=2");  // the value itself is untouched
    Cell word{static_cast<uint32_t>(Type::word), 0, 0, 0}, missing = str("z"), v = ch('x');
    // A word is not a valid path step into a string.
    EXPECT_EQ(raised([&] { string::eval_path(&s, &word, nullptr, false, nullptr, nullptr, 0, true, false); }),
              error::id::script_invalid_path);
    // Setting through a key that is not found raises instead of appending.
    EXPECT_EQ(raised([&] { string::eval_path(&s, &missing, &v, false, nullptr, nullptr, 0, true, false); }),
              error::id::script_bad_path_set);
}

// ---------------------------------------------------------------------------------------------
// Helpers of parse and forming

TEST_F(StringTest, TextHelpers) {
    EXPECT_EQ(string::byte_to_hex(0xAB), "AB");
    EXPECT_EQ(string::byte_to_hex(0x05), "05");
    // With the flag false all 8 digits are kept; with it true leading zeros go, but at least two
    // digits remain, as "00" shows.
    EXPECT_EQ(string::to_hex_8(0x1A2B4, false), "0001A2B4");
    EXPECT_EQ(string::to_hex_8(0x1A2B4, true), "1A2B4");
    EXPECT_EQ(string::to_hex_8(-1, false), "FFFFFFFF");
    EXPECT_EQ(string::to_hex_8(0, true), "00");

    Cell bits = bytes({0x40}, Type::bitset);  // bit 1
    Cell one = str("\x01"), two = str("\x02"), far = str("\u20AC");
    // The head character's code point is looked up in the bitset.
    EXPECT_TRUE(string::head_in_bitset_q(&one, &bits));
    EXPECT_FALSE(string::head_in_bitset_q(&two, &bits));
    // A code point past the bitset's bits is not in it unless the set is complemented.
    EXPECT_FALSE(string::head_in_bitset_q(&far, &bits));
    series::buffer(&bits)->flags |= 0x80000;  // complemented: everything past the bits is in
    EXPECT_TRUE(string::head_in_bitset_q(&far, &bits));

    Cell input = str("<b>rest"), tag = str("B", Type::tag), other = str("bb", Type::tag);
    // The input must start with the tag in angle brackets; the name compares without case, so
    // "<b>" matches tag "B" but not "bb".
    EXPECT_TRUE(string::angle_bracketed_q(&input, &tag));
    EXPECT_FALSE(string::angle_bracketed_q(&input, &other));
    EXPECT_TRUE(string::match_value(&input, &tag, actions::op::equal));
    // Against a tag, equal ignores case while strict equality does not.
    EXPECT_FALSE(string::match_value(&input, &tag, actions::op::strict_equal));
    Cell lt = ch('<'), prefix = str("<B>R");
    // A char or a string matches as a prefix at the head, the string also without case.
    EXPECT_TRUE(string::match_value(&input, &lt, actions::op::equal));
    EXPECT_TRUE(string::match_value(&input, &prefix, actions::op::equal));
    Cell n = integer(1);
    // An integer never matches text.
    EXPECT_FALSE(string::match_value(&input, &n, actions::op::equal));
}

}  // namespace string_test
