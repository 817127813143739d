// The children of string!: file! molds and system paths, url! escapes, blocks and path
// joining, tag!, email! and ref! forms, email paths, and the slots each one fills.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "datatypes/block.h"
#include "datatypes/file.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "memory/error.h"
#include "memory/symbol.h"
#include "memory/action-types.h"
#include "memory/datatype.h"
#include "runtime/platform.h"
#include "runtime/throw.h"
#include "runtime_fixture.h"
#include "string_fixture.h"

namespace file_url_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;
using namespace zuv::testing::strings;
namespace slot = zuv::datatype::slot;

namespace {

// Adds nothing to RuntimeTest, so every test below runs with whatever runtime set-up that fixture
// performs, under one suite name.
class FileUrlTest : public RuntimeTest {};

// A word of that name. While the symbol table's index is not built, the symbol's record is
// added to the table by hand.
Cell word(const char* name) {
    int32_t id = symbol::make(name);
    // A zero id is read as make having given no usable id; the record is then built and appended
    // here, and the id is taken from the table afterwards.
    if (id == 0) {
        size_t n = std::strlen(name);
        // One extra byte holds the terminating NUL that the memcpy copies with the name; tail is
        // moved past it too, so the buffer's length counts that NUL.
        Ref node = memory::alloc_bytes(static_cast<int64_t>(n) + 1);
        memory::SeriesBuffer* b = memory::buffer_of(node);
        std::memcpy(b->head_ptr(), name, n + 1);
        b->tail = b->head + static_cast<uint32_t>(n + 1);
        Cell record{static_cast<uint32_t>(Type::symbol), static_cast<uint32_t>(-1), 0, node};
        block::append(&symbol::table, &record);
        // The id is whatever symbol::count() reports once the new record is in the table, so it
        // names the record just appended.
        id = symbol::count();
    }
    // The symbol id goes in the third field of the word cell; the other fields are fixed values,
    // the same for every word this helper makes.
    return Cell{static_cast<uint32_t>(Type::word), 0, static_cast<uint32_t>(id), static_cast<uint32_t>(-1)};
}

// Calls the type's own eval_path slot. A null set reads the element, as in a get path. A non-null
// set asks the slot to store that value under the element. The trailing arguments are fixed for
// every call in these tests.
Cell* path(Type t, Cell& value, Cell element, Cell* set = nullptr) {
    auto f = reinterpret_cast<slotfn::EvalPath>(datatype::action_of(t, slot::eval_path));
    return f(&value, &element, set, false, nullptr, nullptr, 0, true, false);
}

}  // namespace

// Mold adds the % sigil and switches to the quoted form for text that is empty or holds a space,
// %, ; or a parenthesis; form gives the bare text back in every case.
TEST_F(FileUrlTest, FileMold) {
    struct Case {
        const char* text;
        const char* mold;
    } cases[] = {
        {"dir/f.txt", "%dir/f.txt"},
        {"a b", "%\"a b\""},
        {"", "%\"\""},
        {"\u00E9t\u00E9", "%\u00E9t\u00E9"},
        {"50%", "%\"50%\""},
        {"/c/x~!$&'*+,=?@_#:", "%/c/x~!$&'*+,=?@_#:"},
        {"a;b", "%\"a;b\""},
        // A parenthesis would end the plain form; a quote, a caret and a line break are
        // caret escapes in the quoted one.
        {"a(b)", "%\"a(b)\""},
        {"a\"b^c\n", "%\"a^\"b^^c^/\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mold(str(c.text, Type::file)), c.mold);
        EXPECT_EQ(form(str(c.text, Type::file)), c.text);
    }
    // With a limit of 3, mold stops after three characters of the text, the % sigil not counted
    // ("%abc"), and returns -1.
    Cell f = str("abcdef", Type::file), out = str(""), limit = integer(3);
    EXPECT_EQ(file::mold(&f, &out, false, false, false, &limit, 3, 0), -1);
    EXPECT_EQ(utf8(out), "%abc");
}

// to_local collapses the leading "//" to a single slash. With full set, a relative file is
// prefixed by the current directory. An absolute path is left as it is.
TEST_F(FileUrlTest, SystemPaths) {
    struct Case {
        const char* file;
        bool full;
        std::string local;
    } cases[] = {
        {"/home/u/f", false, "/home/u/f"},
        {"//srv/share", false, "/srv/share"},
        {"dir/f", false, "dir/f"},
        {"dir/f", true, platform::get_current_dir() + "/dir/f"},
        {"/c/dir", true, "/c/dir"},
    };
    for (const Case& c : cases) {
        Cell f = str(c.file, Type::file), out = str("");
        file::to_local(&f, &out, c.full);
        EXPECT_EQ(utf8(out), c.local) << c.file;
    }
    Cell f = str("a\u00E9/b", Type::file);
    EXPECT_EQ(file::to_os_path(&f), "a\u00E9/b");
    // The current directory is returned as a file! whose text ends in a slash, so a relative name
    // can be appended to it directly.
    std::string dir = utf8(*file::current_dir());
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    const char* loaded = "x/\u00E9";
    // load takes raw UTF-8 bytes and gives back a file! whose text is exactly those bytes,
    // non-ASCII included.
    Cell* l = file::load(reinterpret_cast<const uint8_t*>(loaded), std::strlen(loaded));
    EXPECT_TRUE(l->is(Type::file));
    EXPECT_EQ(utf8(*l), loaded);
}

// Reading and writing files are not done in this layer: each call raises internal_not_done
// whichever refinement is passed.
TEST_F(FileUrlTest, FileActionsGoToTheFileLayer) {
    Cell f = str("x", Type::file), as = str("utf-8");
    auto read = reinterpret_cast<slotfn::Read>(datatype::action_of(Type::file, slot::read));
    auto write = reinterpret_cast<slotfn::Write>(datatype::action_of(Type::file, slot::write));
    EXPECT_EQ(raised([&] { read(&f, {.as = &as}); }), error::id::internal_not_done);
    EXPECT_EQ(raised([&] { write(&f, &as, {.allow = &as}); }),
              error::id::internal_not_done);
    EXPECT_EQ(raised([&] { write(&f, &as, {.as = &as}); }),
              error::id::internal_not_done);
}

// Mold escapes space, brackets, the listed unsafe signs and every non-ASCII byte as %XX, so é
// becomes its two UTF-8 bytes; the punctuation in the third case stays literal; form never
// escapes.
TEST_F(FileUrlTest, UrlEncoding) {
    struct Case {
        const char* text;
        const char* mold;
    } cases[] = {
        {"http://a/b c", "http://a/b%20c"},
        {"x[y]", "x%5By%5D"},
        {"!$'()*+,:=?@#&~_.-/", "!$'()*+,:=?@#&~_.-/"},
        {"\u00E9", "%C3%A9"},
        {"a%b\"<>{}|\\^`", "a%25b%22%3C%3E%7B%7D%7C%5C%5E%60"},
    };
    for (const Case& c : cases) EXPECT_EQ(mold(str(c.text, Type::url)), c.mold) << c.text;
    EXPECT_EQ(form(str("a b", Type::url)), "a b");

    char out[3];
    // encode_byte returns how many characters it wrote: 3 for a %XX escape, 1 for a byte kept as
    // it is. Strict mode escapes '/' while url mode keeps it; '~' is kept even in strict mode, and
    // 0x80 is escaped in url mode.
    EXPECT_EQ(url::encode_byte(url::mode_strict, '/', out), 3);
    EXPECT_EQ(std::string(out, 3), "%2F");
    EXPECT_EQ(url::encode_byte(url::mode_strict, '~', out), 1);
    EXPECT_EQ(url::encode_byte(url::mode_url, '/', out), 1);
    EXPECT_EQ(url::encode_byte(url::mode_url, 0x80, out), 3);
    std::string encoded;
    Cell s = str("a b/\u00E9");
    // The text is appended to a std::string in strict mode, so the slash is escaped as well as the
    // space and both bytes of é.
    url::encode(&s, encoded, url::mode_strict);
    EXPECT_EQ(encoded, "a%20b%2F%C3%A9");

    Cell u = str("", Type::url), limit = integer(4), full = str("a b", Type::url);
    // The limit of 4 counts output characters: "a" plus the three-character escape "%20" fills it
    // exactly, and mold returns -1.
    EXPECT_EQ(url::mold(&full, &u, false, false, false, &limit, 4, 0), -1);
    EXPECT_EQ(utf8(u), "a%20");
}

TEST_F(FileUrlTest, UrlDecoding) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"http://x/caf%C3%A9", "http://x/caf\u00E9"},
        {"%c3%a9", "\u00E9"},           // lower-case digits decode too
        {"%E9", "\u00E9"},              // a lone escape is its byte's code point
        {"%C3%41", "\u00C3A"},          // an escape that does not complete the sequence
        {"%E2%82%AC!", "\u20AC!"},
        {"%zz%4", "%zz%4"},             // not escapes
        {"\u20AC%20", "\u20AC "},
    };
    for (const Case& c : cases) {
        // load turns valid escapes into bytes and reads the result as UTF-8. A lone high byte or a
        // broken sequence keeps each byte as its own code point. "%zz" and a truncated "%4" stay
        // literal text.
        Cell* u = url::load(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes));
        EXPECT_TRUE(u->is(Type::url));
        EXPECT_EQ(utf8(*u), c.text) << c.bytes;
    }
    const char* in = "http://x/caf%C3%A9";
    // The é decoded by load is escaped again by mold, so this URL's text survives load then mold
    // unchanged.
    EXPECT_EQ(mold(*url::load(reinterpret_cast<const uint8_t*>(in), std::strlen(in))), in);
    Cell s = str("a%20b"), target = str("<");
    // decode appends to the target rather than replacing it, which is why the "<" already there
    // stays in front.
    url::decode(&s, &target);
    EXPECT_EQ(utf8(target), "<a b");
    uint8_t byte = 0;
    const uint8_t esc[] = {'%', '4', 'f'};
    // decode_escape needs '%' and two hex digits and accepts lower case: "%4f" gives 0x4F, and
    // with only two bytes available it fails.
    EXPECT_TRUE(url::decode_escape(esc, esc + 3, byte));
    EXPECT_EQ(byte, 0x4F);
    EXPECT_FALSE(url::decode_escape(esc, esc + 2, byte));
}

TEST_F(FileUrlTest, UrlFromBlock) {
    Cell proto{};
    int32_t type = static_cast<int32_t>(Type::url);
    Cell spec = block_of({str("http"), str("h"), integer(8080), str("a"), str("b")});
    Cell* u = url::make(&proto, &spec, type);
    EXPECT_TRUE(u->is(Type::url));
    EXPECT_EQ(utf8(*u), "http://h:8080/a/b");
    Cell short_spec = block_of({str("ftp"), str("h"), str("p")});
    EXPECT_EQ(utf8(*url::to(&proto, &short_spec, type)), "ftp://h/p");
    Cell empty = block_of({});
    // An empty block has no scheme or host to build from, so to raises script_bad_to_arg.
    EXPECT_EQ(raised([&] { url::to(&proto, &empty, type); }), error::id::script_bad_to_arg);
    // Other specs are made as strings are.
    Cell s = str("x y");
    EXPECT_EQ(utf8(*url::to(&proto, &s, type)), "x y");
    Cell file_spec = block_of({str("a"), str("b")});
    // The same make builds a file! when asked for that type, so the datatype argument, not the
    // spec, decides the result's type.
    Cell* f = url::make(&proto, &file_spec, static_cast<int32_t>(Type::file));
    EXPECT_TRUE(f->is(Type::file));
}

TEST_F(FileUrlTest, PathJoining) {
    struct Case {
        const char* base;
        Type type;
        const char* element;
        const char* joined;
    } cases[] = {
        {"http://a/", Type::url, "b", "http://a/b"},
        {"http://a", Type::url, "b", "http://a/b"},
        {"http://a/", Type::url, "/b", "http://a/b"},
        {"http://a", Type::url, "/b", "http://a/b"},
        {"dir", Type::file, "f.txt", "dir/f.txt"},
    };
    // Each join puts exactly one slash between base and element whether the base ends in one, the
    // element starts with one, both or neither, and returns a new value of the base's type.
    for (const Case& c : cases) {
        Cell base = str(c.base, c.type);
        Cell* r = path(c.type, base, str(c.element));
        EXPECT_EQ(r->type(), c.type);
        EXPECT_EQ(utf8(*r), c.joined);
        EXPECT_EQ(utf8(base), c.base);  // the URL itself is unchanged
    }
    Cell base = str("http://a", Type::url), v = str("x");
    // These types accept no path set: passing a value to store raises script_bad_path_set.
    EXPECT_EQ(raised([&] { path(Type::url, base, str("b"), &v); }), error::id::script_bad_path_set);
}

TEST_F(FileUrlTest, UrlReadAndWrite) {
    auto read = reinterpret_cast<slotfn::Read>(datatype::action_of(Type::url, slot::read));
    auto write = reinterpret_cast<slotfn::Write>(datatype::action_of(Type::url, slot::write));
    Cell http = str("http://example.org", Type::url), ftp = str("ftp://x", Type::url), n = integer(1);
    // Other schemes go through a port, which needs the library's URL parser (not loaded here).
    EXPECT_EQ(raised([&] { read(&ftp, {}); }), error::id::script_no_value);
    EXPECT_EQ(raised([&] { read(&http, {.part = &n}); }), error::id::internal_not_done);
    // The write spec here is [method headers data]; a string in the method position, where the
    // second case has a word, raises script_invalid_arg.
    Cell bad_method = block_of({str("get"), block_of({}), str("data")});
    EXPECT_EQ(raised([&] { write(&http, &bad_method, {}); }),
              error::id::script_invalid_arg);
    // With the method as a word, a string in the headers position, where the first case has a
    // block, is also rejected.
    Cell bad_headers = block_of({word("post"), str("h"), str("data")});
    EXPECT_EQ(raised([&] { write(&http, &bad_headers, {}); }),
              error::id::script_invalid_arg);
}

// A tag's form and mold both add angle brackets. A ref's mold adds the @ sigil that its form
// leaves off. An email with a line break is neither quoted nor escaped.
TEST_F(FileUrlTest, TagEmailRefForms) {
    struct Case {
        Cell value;
        const char* form;
        const char* mold;
    } cases[] = {
        {str("a href=\"x\"", Type::tag), "<a href=\"x\">", "<a href=\"x\">"},
        {str("u@h", Type::email), "u@h", "u@h"},
        {str("foo", Type::ref), "foo", "@foo"},
        {str("a\nb", Type::email), "a\nb", "a\nb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form(c.value), c.form);
        EXPECT_EQ(mold(c.value), c.mold);
    }
    // A tag appended to a string brings its brackets.
    Cell s = str("x"), t = str("b", Type::tag);
    string::append(&s, &t, -1, false, 1);
    EXPECT_EQ(utf8(s), "x<b>");
    // The budget counts the brackets.
    auto tag_form = reinterpret_cast<slotfn::Form>(datatype::action_of(Type::tag, slot::form));
    Cell out = str("");
    // The form slot returns the budget left: "<b>" takes three characters of the 10 given, leaving
    // 7.
    EXPECT_EQ(tag_form(&t, &out, nullptr, 10), 7);
}

TEST_F(FileUrlTest, EmailPaths) {
    Cell e = str("u@h", Type::email);
    // The words user and host split the email at its @; the word is matched regardless of case
    // ("HOST"), and the part comes back as a plain string!.
    EXPECT_EQ(utf8(*path(Type::email, e, word("user"))), "u");
    Cell* host = path(Type::email, e, word("HOST"));
    EXPECT_TRUE(host->is(Type::string));
    EXPECT_EQ(utf8(*host), "h");
    Cell k = str("k"), who = str("me");
    // Setting a part changes the email in place: host replaces the text after @, and user replaces
    // the text before it.
    path(Type::email, e, word("host"), &k);
    EXPECT_EQ(utf8(e), "u@k");
    path(Type::email, e, word("user"), &who);
    EXPECT_EQ(utf8(e), "me@k");

    Cell bare = str("nobody", Type::email);
    // An email without @ is all user, and its host is an empty string rather than an error.
    EXPECT_EQ(utf8(*path(Type::email, bare, word("user"))), "nobody");
    EXPECT_EQ(utf8(*path(Type::email, bare, word("host"))), "");
    // Any other word, or an element that is not a word at all, raises script_invalid_path.
    EXPECT_EQ(raised([&] { path(Type::email, e, word("domain")); }), error::id::script_invalid_path);
    EXPECT_EQ(raised([&] { path(Type::email, e, str("x")); }), error::id::script_invalid_path);
}

// Equal slot pointers show a type reusing another's action, a null slot shows an action the type
// lacks. Url shares find with string, file shares make and eval_path with url, file and url mold
// differently, and only url has open.
TEST_F(FileUrlTest, ActionSlots) {
    auto of = [](Type t, int s) { return datatype::action_of(t, s); };
    // Own, inherited and empty slots of the family.
    EXPECT_NE(of(Type::string, slot::find), nullptr);
    EXPECT_EQ(of(Type::url, slot::find), of(Type::string, slot::find));
    EXPECT_EQ(of(Type::file, slot::make), of(Type::url, slot::make));
    EXPECT_EQ(of(Type::file, slot::eval_path), of(Type::url, slot::eval_path));
    EXPECT_EQ(of(Type::file, slot::form), of(Type::string, slot::form));
    EXPECT_NE(of(Type::file, slot::mold), of(Type::url, slot::mold));
    EXPECT_NE(of(Type::url, slot::open), nullptr);
    EXPECT_EQ(of(Type::file, slot::open), nullptr);
    EXPECT_EQ(of(Type::url, slot::sort), nullptr);
    EXPECT_EQ(of(Type::url, slot::trim), nullptr);
    EXPECT_NE(of(Type::tag, slot::form), of(Type::string, slot::form));
    // Tag keeps string's path handling while email has its own; ref has no path and no append
    // slot, yet inserts as string does.
    EXPECT_EQ(of(Type::tag, slot::eval_path), of(Type::string, slot::eval_path));
    EXPECT_NE(of(Type::email, slot::eval_path), of(Type::string, slot::eval_path));
    EXPECT_EQ(of(Type::ref, slot::eval_path), nullptr);
    EXPECT_EQ(of(Type::ref, slot::append), nullptr);
    EXPECT_EQ(of(Type::ref, slot::insert), of(Type::string, slot::insert));
    EXPECT_EQ(of(Type::string, slot::put), nullptr);
    EXPECT_EQ(of(Type::string, slot::add), nullptr);
}

}  // namespace file_url_test
