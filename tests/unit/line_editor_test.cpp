// The terminal line editor's parts that need no terminal: the keys read from the bytes a
// terminal sends, and the word moves and deletions of the line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "console/line-editor.h"

namespace line_editor_test {

namespace {

using zuv::console::EditLine;
using zuv::console::Key;
using zuv::console::KeyPress;
using zuv::console::KeyReader;

// The key presses the bytes make, read through a pipe that ends after them.
std::vector<KeyPress> keys_of(const std::string& bytes) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(p[1]);
    KeyReader reader(p[0]);
    std::vector<KeyPress> out;
    KeyPress k{Key::ignored};
    while (reader.next(&k) == KeyReader::Read::key) out.push_back(k);
    close(p[0]);
    return out;
}

TEST(LineEditorKeys, TheBytesOfEachKeyGiveItsPress) {
    const struct {
        const char* bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {Key::up, Key::down, Key::right, Key::left}},
        // Application cursor mode, and the several forms of Home, End and Delete.
        {"\x1bOA\x1bOH\x1bOF", {Key::up, Key::home, Key::end}},
        {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[3~", {Key::home, Key::end, Key::home, Key::end, Key::home,
                                                           Key::end, Key::delete_forward}},
        // Ctrl or Alt with an arrow moves a word; Alt with a letter too.
        {"\x1b[1;5C\x1b[1;5D\x1b[1;3D\x1b" "b\x1b" "f", {Key::word_right, Key::word_left, Key::word_left,
                                                         Key::word_left, Key::word_right}},
        {"\x1b\x7f\x1b" "d", {Key::kill_word_back, Key::kill_word_forward}},
        // Sequences without a meaning here are taken whole, not typed.
        {"\x1b[5~\x1b[200~x", {Key::ignored, Key::ignored, Key::character}},
        {"\x01\x05\x0b\x15\x17\x0c\x03\x04\x1a\t", {Key::home, Key::end, Key::kill_to_end, Key::kill_to_start,
                                                    Key::kill_word_back, Key::clear_screen, Key::interrupt,
                                                    Key::end_of_file, Key::suspend, Key::tab}},
        {"\x7f\x08", {Key::backspace, Key::backspace}},
        // CR LF is one Enter; a lone LF or CR is one too.
        {"\r\n\n\r", {Key::enter, Key::enter, Key::enter}},
        // An escape that nothing follows is the Escape key.
        {"\x1b", {Key::escape}},
    };
    for (const auto& c : cases) {
        std::vector<KeyPress> got = keys_of(c.bytes);
        std::vector<Key> kinds;
        for (const KeyPress& k : got) kinds.push_back(k.key);
        EXPECT_EQ(kinds, c.keys) << ::testing::PrintToString(std::string(c.bytes));
    }
}

TEST(LineEditorKeys, CharactersAreDecodedFromUtf8AndBadBytesReplaced) {
    std::vector<KeyPress> got = keys_of("a\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80\xff" "b\xe6\xbc");
    std::u32string text;
    for (const KeyPress& k : got) {
        EXPECT_EQ(k.key, Key::character);
        text += k.ch;
    }
    // A sequence cut at the end of the input is a bad byte too, one replacement per byte.
    EXPECT_EQ(text, U"a\u00e9\u6f22\U0001F600\uFFFDb\uFFFD\uFFFD");
}

TEST(LineEditorLine, WordMovesAndDeletionsStopAtDelimiters) {
    // Ctrl+W three times after "print foo/bar": bar, then foo and the slash, then print and
    // the space; nothing is left, and a fourth deletes nothing.
    EditLine line;
    line.insert(U"print foo/bar");
    std::vector<std::u32string> after;
    for (int i = 0; i < 4; ++i) {
        size_t n = line.word_back();
        line.caret -= n;
        line.text.erase(line.caret, n);
        after.push_back(line.text);
    }
    EXPECT_EQ(after, (std::vector<std::u32string>{U"print foo/", U"print ", U"", U""}));

    line.set(U"[a: (b/c) \"d\"]", 0);
    std::vector<size_t> stops;
    for (size_t n; (n = line.word_forward()) > 0;) stops.push_back(line.caret += n);
    EXPECT_EQ(stops, (std::vector<size_t>{2, 6, 8, 12, 14}));
}

TEST(LineEditorLine, EditsKeepTheCaretInTheLine) {
    EditLine line;
    EXPECT_FALSE(line.erase_back());
    EXPECT_FALSE(line.erase_forward());
    line.insert(U"ac");
    line.caret = 1;
    line.insert(U"b");
    EXPECT_EQ(line.text, U"abc");
    EXPECT_EQ(line.caret, 2u);
    EXPECT_TRUE(line.erase_forward());
    EXPECT_TRUE(line.erase_back());
    EXPECT_EQ(line.text, U"a");
    EXPECT_EQ(line.caret, 1u);
    line.set(U"xyz", 10);
    EXPECT_EQ(line.caret, 3u);
}

}  // namespace

}  // namespace line_editor_test
