// The clipboard's language side over the in-process store and over a store that cannot be
// opened: text with its line ends, lists of files, emptying, and the values it refuses.
#include "memory/error.h"
#include "io/clipboard.h"
#include "io_fixture.h"
#include "string_fixture.h"

namespace clipboard_test {

using namespace zuv;
using namespace zuv::testing;
using zuv::testing::integer;
using namespace zuv::testing::strings;
using Kind = zuv::clipboard::Content::Kind;

namespace {

class ClipboardTest : public RuntimeTest {
protected:
    // Resetting after each test keeps a backend installed by a test, such as the Closed on its
    // stack, from being used once it is gone.
    void TearDown() override { clipboard::set_backend(nullptr); }
};

// A store that can never be read or written, used to check that read and write answer false rather
// than raising.
class Closed final : public clipboard::Backend {
public:
    std::optional<clipboard::Content> get() override { return std::nullopt; }
    bool set(const clipboard::Content&) override { return false; }
};

}  // namespace

TEST_F(ClipboardTest, TextRoundTrips) {
    // Covers empty text, an embedded LF and multi-byte UTF-8. Each value is checked both as the
    // backend holds it and as read gives it back.
    for (const char* text : {"", "a\nb", "caf\xC3\xA9 \xF0\x9F\x98\x80"}) {
        Cell s = str(text);
        EXPECT_EQ(describe(*clipboard::write(&s)), "true");
        EXPECT_EQ(clipboard::backend().get()->kind, Kind::text);
        EXPECT_EQ(clipboard::backend().get()->text, text) << "lines end in LF alone for other programs";
        EXPECT_EQ(describe(*clipboard::read()), "\"" + std::string(text) + "\"");
    }
    // Text another program put there may end its lines with CR LF.
    clipboard::Content c;
    c.kind = Kind::text;
    c.text = "a\r\nb\rc";
    clipboard::backend().set(c);
    // CR LF becomes LF and a lone CR is dropped, so "a\r\nb\rc" reads as "a\nbc".
    EXPECT_EQ(describe(*clipboard::read()), "\"a\nbc\"");
}

TEST_F(ClipboardTest, FileListsAndEmptying) {
    // A plain string in a block with files is stored as a file too, and a relative path is kept as
    // written.
    Cell list = block_of({str("/tmp/a b/c.txt", Type::file), str("/x/y"), str("rel", Type::file)});
    EXPECT_EQ(describe(*clipboard::write(&list)), "true");
    clipboard::Content held = *clipboard::backend().get();
    EXPECT_EQ(held.kind, Kind::files);
    EXPECT_EQ(held.files, (std::vector<std::string>{"/tmp/a b/c.txt", "/x/y", "rel"}));
    EXPECT_EQ(describe(*clipboard::read()), "[%/tmp/a b/c.txt %/x/y %rel]");
    Cell none{static_cast<uint32_t>(Type::none), 0, 0, 0};
    // Writing none empties the clipboard, and a read then gives none.
    EXPECT_EQ(describe(*clipboard::write(&none)), "true");
    EXPECT_EQ(describe(*clipboard::read()), "none");
}

TEST_F(ClipboardTest, RefusedValuesAndClosedClipboards) {
    Cell n = integer(1), url = str("http://x", Type::url), mixed = block_of({str("a", Type::file), integer(2)});
    for (Cell* v : {&n, &url, &mixed}) {
        EXPECT_EQ(raised([&] { clipboard::write(v); }), error::id::script_invalid_arg);
    }
    // The last refusal was for the mixed block, and its recorded argument is the element 2 that
    // made it fail.
    EXPECT_EQ(describe(error::last.args[0]), "2");
    Closed closed;
    clipboard::set_backend(&closed);
    Cell s = str("x");
    EXPECT_EQ(describe(*clipboard::write(&s)), "false");
    EXPECT_EQ(describe(*clipboard::read()), "false");
}

}  // namespace clipboard_test
