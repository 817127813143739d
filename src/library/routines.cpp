// The routine! values bound to global words at start-up: quiet setters, bit shifts, the
// current folder, folder creation and file existence, tuple building, the clipboard,
// standard output and a view of the stacks. Each entry takes its argument cells.
#include "library/routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/file.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/tuple.h"
#include "datatypes/context.h"
#include "memory/error.h"
#include "evaluator/call-trace.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "datatypes/object.h"
#include "memory/symbol.h"
#include "datatypes/word.h"
#include "memory/datatype.h"
#include "memory/memory.h"
#include "memory/stack.h"
#include "memory/unicode.h"
#include "io/clipboard.h"
#include "io/file-io.h"
#include "reader/lexer-load.h"
#include "runtime/platform.h"
#include "runtime/stdio.h"

namespace zuv::library {

namespace {
// A deque, because adding at its end never moves the strings already in it, so each name's c_str
// pointer handed to the routine table stays valid for the rest of the program.
std::deque<std::string> entry_names;
}

namespace routine_texts {

// While set, each define_routines call appends one entry: its lexed text, a zero byte, 'g' or 'c',
// then every routine name followed by a space.
std::vector<std::string>* log = nullptr;
// Entries of that same format, which lex_ahead lexes; null or empty leaves root_index at -1, so
// every definition lexes its own text.
const std::vector<std::string>* ahead = nullptr;
int32_t root_index = -1;
// Also the position of the next pair to take: the pair for the next definition starts at cell 2 *
// taken, so taken = 3 reads the binary at 6 and the block at 7.
int32_t taken = 0;
int32_t lexed = 0;

// Builds one block of pairs (the text's bytes as a binary, then its lexed block) and keeps it in
// the root block, so it outlives the pops here and stays reachable until forget.
void lex_ahead() {
    root_index = -1;
    if (!ahead || ahead->empty()) return;
    Cell pairs;
    // Room for two cells per entry: its binary and its lexed block.
    block::make_at(&pairs, static_cast<int32_t>(2 * ahead->size()));
    // The pushed copy and the root block's cell share one series, so appending through held fills
    // the block the root keeps.
    Cell* held = stack::push(&pairs);
    block::append(&block::root, held);
    // The pairs block is the root block's last cell; take finds it again through this index.
    root_index = series::buffer_length(&block::root) - 1;
    for (const std::string& entry : *ahead) {
        // Only the bytes before the zero byte are lexed; with no zero byte, find gives npos and
        // the whole entry is the text.
        const std::string_view text = std::string_view(entry).substr(0, entry.find('\0'));
        binary::load_in(held, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Each lexed block is pushed while it is built and appended, then popped once the pairs
        // block holds it.
        Cell* lexed = block::push_new(8);
        lexer::load_into(lexed, text);
        block::append(held, lexed);
        stack::pop(1);
        // The names come as the definitions make them, after the text: their symbols, and
        // for a global definition their global words, in the same order.
        if (text.size() + 1 >= entry.size()) continue;
        const bool global = entry[text.size() + 1] == 'g';
        // The names start after the zero byte and the kind letter; "foo bar " gives "foo" then
        // "bar", each step dropping the name and its space, and a last name without a space is
        // dropped whole by the min.
        std::string_view names = std::string_view(entry).substr(text.size() + 2);
        while (!names.empty()) {
            const std::string_view name = names.substr(0, names.find(' '));
            names.remove_prefix(std::min(names.size(), name.size() + 1));
            // Made for both kinds, as define_routines makes a symbol for each name in both
            // branches; only 'g' entries also add a global word, so symbols and global words come
            // in the same order.
            const int32_t symbol = symbol::make(name);
            if (global) context::add_global(symbol);
        }
    }
    // Drops the pushed pairs block; the root block still holds it.
    stack::pop(1);
}

// Setting the root cell to none lets the pairs not taken be collected, and root_index -1 makes
// every later take answer null.
void forget() {
    if (root_index < 0) return;
    *block::cell_at(&block::root, root_index) = none::shared;
    root_index = -1;
}

namespace {

// The block lexed ahead for the next text when it is this one, pushed; null otherwise, and
// then none is taken from here on: the definitions no longer come in the order they were
// lexed.
Cell* take(const std::string& text) {
    // Nothing was lexed ahead, or the order already broke and forget ran.
    if (root_index < 0) return nullptr;
    Cell pairs = *block::cell_at(&block::root, root_index);
    const int32_t at = 2 * taken;
    // The root cell no longer holds a block, or it has fewer pairs than this definition needs:
    // from here on each definition lexes itself.
    if (!pairs.is(Type::block) || at + 1 >= series::length(&pairs)) {
        forget();
        return nullptr;
    }
    Cell bytes = *block::cell_at(&pairs, at);
    // The stored bytes must match this call's text exactly, in length and content; one mismatch
    // drops every later pair as well.
    if (!bytes.is(Type::binary) || binary::get_length(&bytes) != static_cast<int32_t>(text.size()) ||
        std::memcmp(binary::get_head(&bytes), text.data(), text.size()) != 0) {
        forget();
        return nullptr;
    }
    ++taken;
    // Pushes a copy of the lexed block's cell; define_routines pops it when it is done with it.
    return stack::push(block::cell_at(&pairs, at + 1));
}

}  // namespace

}  // namespace routine_texts

// Gathers every spec and body into one text, lexes it once or takes the block lexed ahead, then
// makes a routine per definition from its cells and binds it to a global word or to ctx.
void define_routines(const std::vector<Definition>& list, Ref ctx) {
    // All texts go through the lexer at once: [body] for each routine, in order, and [spec]
    // before it the first time a spec text comes (the predicates share a few of them; each
    // routine still gets its own copy of the block).
    std::string text;
    // An upper bound: each block adds '[', ']' and a newline, so 6 characters per definition when
    // every spec is new.
    size_t length = 0;
    for (const Definition& d : list) length += d.spec.size() + d.body.size() + 6;
    text.reserve(length);
    const auto add_block = [&text](const std::string& inside) {
        text += '[';
        text += inside;
        text += "]\n";
    };
    // The keys are views into list's spec strings, which outlive the map.
    std::unordered_map<std::string_view, int32_t> spec_at;  // spec text -> cell index
    spec_at.reserve(list.size());
    std::vector<int32_t> spec_of(list.size());
    int32_t cells = 0;
    // With the datatype predicates, which all share one spec text: the first adds [spec][body]
    // (spec at cell 0, body at 1), the second only [body] at cell 2 with spec_of 0, and so on.
    for (size_t i = 0; i < list.size(); ++i) {
        auto [known, fresh] = spec_at.try_emplace(list[i].spec, cells);
        if (fresh) {
            add_block(list[i].spec);
            ++cells;
        }
        spec_of[i] = known->second;
        add_block(list[i].body);
        ++cells;
    }
    if (routine_texts::log) {
        // The log entry's format is the one lex_ahead parses: text, zero byte, 'c' for a context
        // or 'g' for global words, then each name and a space.
        std::string entry = text + '\0' + (ctx ? 'c' : 'g');
        for (const Definition& d : list) entry += d.name + ' ';
        routine_texts::log->push_back(std::move(entry));
    }
    Cell* held = routine_texts::take(text);
    if (!held) {
        // One cell per block written into text.
        held = block::push_new(cells);
        lexer::load_into(held, text);
        ++routine_texts::lexed;
    }
    // next walks the lexed cells in order: a spec at next is the first use of that text and is
    // used in place; an earlier one is cloned, so every routine gets its own spec block.
    for (size_t i = 0, next = 0; i < list.size(); ++i) {
        Cell spec = *(block::head(held) + spec_of[i]);
        // For the second predicate above, spec_of is 0 while next is 2, so cell 0 is cloned and
        // the body is taken from cell 2.
        if (static_cast<int32_t>(next) == spec_of[i]) ++next;
        else spec = *block::clone(&spec, true, false);
        Cell body = *(block::head(held) + next++);
        // The routine table keeps the name's address: it lives as long as the program.
        const char* name = entry_names.emplace_back(list[i].name).c_str();
        // The index returned here is what routine::push ties the new routine to.
        int32_t entry = routine::register_entry({name, list[i].entry, nullptr, list[i].writes, list[i].tests_type});
        Cell* made = routine::push(&spec, entry, routine::takes_cells, 0);
        // The body is kept for reflection, bound to the routine's own words.
        context::bind(&body, function::context_of(made), false);
        memory::buffer_of(function::series_of(made))->cells()[0] = body;
        Cell value = *made;
        // With a context the word is added there and no global word is made.
        if (ctx) {
            context::add_with_value(ctx, symbol::make(name), &value);
        } else {
            Cell word = *context::add_global(symbol::make(name));
            context::set(&word, &value);
        }
        // Drops everything this iteration pushed, including the routine made, leaving held on top,
        // so the stack does not grow with the list.
        stack::arguments_top = held + 1;
    }
    // Pops held, the block lexed here or taken from the ones lexed ahead.
    stack::pop(1);
}

// The error names the word the running call was made through, the value's datatype and the
// argument as an unbound word.
[[noreturn]] void raise_expect(const Cell* value, const char* argument) {
    Cell name, type, word;
    stack::get_call_word(&name);
    datatype::make_at(&type, static_cast<int>(value->type()));
    word::make_unbound(&word, symbol::make(argument), Type::word);
    error::raise(error::id::script_expect_arg, &name, &type, &word);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Ending the process

Cell* quit_return(Cell** a) {
    // Nothing is torn down, but what was printed must not be lost.
    stdio::flush_pending();
    // std::_Exit skips atexit handlers and static destructors, so the flush above is the only
    // output saved.
    std::_Exit(integer::get(a[0]));
}

// ---------------------------------------------------------------------------------------------
// Quiet setters: no on-change* handler and no ownership notice runs.

bool word_kind(Type t) { return t == Type::word || t == Type::set_word || t == Type::lit_word || t == Type::get_word; }

// Any of the four word kinds is accepted; a word with no binding raises not-defined before
// anything is set.
Cell* set_quiet(Cell** a) {
    if (!word_kind(a[0]->type())) raise_expect(a[0], "word");
    Cell word = *a[0];
    if (!word::binding_of(&word)) error::raise(error::id::script_not_defined, &word);
    context::set_in(&word, a[1], word::binding_of(&word), false);
    return a[1];
}

// Writes the value straight into the cell at the series' position; at the tail nothing is written,
// yet the value is still returned.
Cell* set_slot_quiet(Cell** a) {
    Cell* s = a[0];
    switch (s->type()) {
        // Any path kind, block or paren is accepted; any other type raises expect-arg naming
        // "series".
        ZUV_CASES_ANY_PATH: case Type::block: case Type::paren:
            break;
        default:
            raise_expect(s, "series");
    }
    if (!series::at_tail_q(s)) series::buffer(s)->cells()[series::head(s)] = *a[1];
    return a[1];
}

// ---------------------------------------------------------------------------------------------
// Shifts, through the shift native's own arithmetic

Cell* shift_right(Cell** a) { return integer::push(natives::shift_bits(integer::get(a[0]), integer::get(a[1]), false, false)); }
// The two flags choose left and logical; shift-right passes neither.
Cell* shift_left(Cell** a) { return integer::push(natives::shift_bits(integer::get(a[0]), integer::get(a[1]), true, false)); }
Cell* shift_logical(Cell** a) { return integer::push(natives::shift_bits(integer::get(a[0]), integer::get(a[1]), false, true)); }

// Answers from the print natives' record of whether the last output ended a line.
Cell* last_lf_q(Cell**) { return answer(natives::last_print_newline != 0); }

// ---------------------------------------------------------------------------------------------
// Folders and files

Cell* get_current_dir(Cell**) { return file::current_dir(); }

Cell* set_current_dir(Cell** a) {
    // A directory that cannot be entered raises access cannot-open with the path; success returns
    // unset.
    if (!platform::set_current_dir(file::to_os_path(a[0]).c_str())) error::raise(error::id::access_cannot_open, a[0]);
    return const_cast<Cell*>(&unset::shared);
}

Cell* create_dir(Cell** a) {
    // A failed creation raises access no-create with the path.
    if (!file_io::create_dir(a[0])) error::raise(error::id::access_no_create, a[0]);
    return const_cast<Cell*>(&unset::shared);
}

Cell* exists_q(Cell** a) { return answer(file_io::exists_q(a[0])); }

// The system's description as an object! of name, arch, version and build.
Cell* os_info(Cell**) {
    // The object is pushed at once so that the allocations below leave it in place; each field
    // adds a word to its context and writes the value at that word's index.
    platform::OsInfo info = platform::os_info();
    Cell obj;
    object::make_at(&obj, 4);
    Cell* held = stack::push(&obj);
    auto field = [&](const char* name, const Cell& value) {
        Ref ctx = object::context_of(held);
        int32_t i = context::add_word(ctx, symbol::make(name));
        *context::value_at(ctx, word::index_of(context::word_at(ctx, i))) = value;
    };
    Cell name;
    string::make_at(&name, static_cast<int32_t>(info.name.size()) + 1);
    // The name string is pushed too, so it is held while the version tuple and the later fields
    // allocate.
    Cell* nh = stack::push(&name);
    string::append_utf8(nh, info.name);
    field("name", *nh);
    Cell arch;
    word::make_at(&arch, symbol::make(info.arch));
    field("arch", arch);
    int32_t parts[3] = {info.version[0], info.version[1], info.version[2]};
    Cell* version = tuple::from_ints(std::span<const int32_t>(parts, 3));
    field("version", *version);
    Cell build;
    integer::make_at(&build, info.build);
    field("build", build);
    // A fresh class id marks this object as one of its own kind before its owner is refreshed.
    object::set_class(held, object::new_class_id());
    object::refresh_owner(held);
    Cell result = *held;
    // The result is copied out before the pops, then pushed as the routine's return cell.
    stack::pop(3);
    return stack::push(&result);
}

// ---------------------------------------------------------------------------------------------
// Tuples from integers

void check_not_negative(Cell** a, int n) {
    // Raises invalid-arg on the first negative value of the n arguments, in order.
    for (int i = 0; i < n; ++i)
        if (integer::get(a[i]) < 0) error::raise(error::id::script_invalid_arg, a[i]);
}

Cell* as_color(Cell** a) {
    check_not_negative(a, 3);
    // Only the low byte of each part is kept: 300 gives 44, as 300 & 255 = 44.
    int32_t parts[3] = {integer::get(a[0]) & 0xFF, integer::get(a[1]) & 0xFF, integer::get(a[2]) & 0xFF};
    return tuple::from_ints(std::span<const int32_t>(parts, 3));
}

// The four values are or-ed into one 32-bit word, a in the low byte: a part above 255
// carries its high bits into the following parts.
Cell* as_ipv4(Cell** a) {
    // For a=1, b=2, c=3, d=4 the word is 0x04030201; for b=256 and the others 0, b's bit 8 lands
    // in c's byte and the tuple reads 0.0.1.0.
    check_not_negative(a, 4);
    auto u = [&](int i) { return static_cast<uint32_t>(integer::get(a[i])); };
    // as-rgba is made from this same entry, with r, g, b and a in the places of a to d.
    return tuple::push(4, (u(3) << 24) | (u(2) << 16) | (u(1) << 8) | u(0), 0, 0);
}

// ---------------------------------------------------------------------------------------------
// UTF-8 characters between two positions of a binary

Cell* count_chars(Cell** a) {
    // Both positions are read in start's buffer, so two different binaries cannot make the
    // count run over memory that is not start's.
    int32_t length = series::buffer_length(a[0]);
    // Both positions are clamped to start's buffer length, so a position past the end counts up to
    // the end.
    int32_t from = std::min(series::head(a[0]), length);
    int32_t to = std::min(series::head(a[1]), length);
    // Equal or reversed positions answer 0; from 2 to 5 counts the characters in bytes 2 to 4.
    if (to <= from) return integer::push(0);
    const uint8_t* bytes = series::unit_address(a[0], 0);
    return integer::push(static_cast<int32_t>(unicode::count_utf8_chars(bytes + from, bytes + to)));
}

// ---------------------------------------------------------------------------------------------
// The stacks, as the debugging tools see them

int32_t stack_size() { return static_cast<int32_t>(stack::arguments_top - stack::arguments_bottom); }

// Counts the cells between the bottom of the argument stack and its top.
Cell* stack_size_q(Cell**) { return integer::push(stack_size()); }

Cell* pick_stack(Cell** a) {
    int32_t i = integer::get(a[0]);
    // Only 1 to the stack size less one is answered, with 1 picking the bottom cell; anything else
    // gives none.
    if (i <= 0 || i >= stack_size()) return const_cast<Cell*>(&none::shared);
    Cell c = stack::arguments_bottom[i - 1];
    return stack::push(&c);
}

// The routine's own frame: the entry runs inside a native frame opened on top of it.
Cell* frame_index_q(Cell**) {
    // The saved base is where the frame below the native frame starts, given as a count of cells
    // above the stack's bottom.
    Cell* base = memory::ptr<Cell>(stack::top_frame()->saved_base);
    return integer::push(static_cast<int32_t>(base - stack::arguments_bottom));
}

Cell* collect_calls(Cell** a) {
    Cell blk = *a[0];
    // The calls are added to the series the block cell refers to, so the caller's block gets them.
    stack::collect_calls(&blk);
    return const_cast<Cell*>(&unset::shared);
}

Cell* tracing_q(Cell**) { return answer(interpreter::tracing != 0); }

// ---------------------------------------------------------------------------------------------
// Clipboard and standard output

Cell* read_clipboard(Cell**) { return clipboard::read(); }
// The clipboard's own answer is returned.
Cell* write_clipboard(Cell** a) { return clipboard::write(a[0]); }

Cell* write_stdout(Cell** a) {
    // A none target makes file_io::write send the data to standard output.
    Cell none_file = none::shared;
    return file_io::write(&none_file, a[0], false, false, false, false, nullptr, nullptr);
}

}  // namespace

// The bodies are texts kept for reflection; the entries do the work, and writes stays at its
// default of true for each of these.
void bind_routines() {
    define_routines({
        {"quit-return", quit_return,
         R"~("Stops evaluation and exits the program with a given status")~"
         R"~( status [integer!] "The exit status")~", "quit status"},
        {"set-quiet", set_quiet,
         R"~("Set an object's field to a value without triggering eventual object's events")~"
         R"~( word [any-type!] "The field's word" value [any-type!] "The new value")~",
         "context/set-quiet word :value :value"},
        {"set-slot-quiet", set_slot_quiet,
         R"~("Set a value in series without triggering eventual owner's events")~"
         R"~( series [any-type!] "The series at the value to set" value [any-type!] "The new value")~",
         "block/set-slot-quiet series :value :value"},
        {"shift-right", shift_right, R"~("Shift bits to the right" data [integer!] "The integer")~"
         R"~( bits [integer!] "How many bits")~",
         "shift data bits"},
        {"shift-left", shift_left, R"~("Shift bits to the left" data [integer!] "The integer")~"
         R"~( bits [integer!] "How many bits")~",
         "shift/left data bits"},
        {"shift-logical", shift_logical, R"~("Shift bits to the right (unsigned)" data [integer!] "The integer")~"
         R"~( bits [integer!] "How many bits")~",
         "shift/logical data bits"},
        {"last-lf?", last_lf_q, R"~("Internal Use Only" return: [logic!])~", "natives/last-print-newline = 1"},
        {"get-current-dir", get_current_dir,
         R"~("Returns the platform's current directory for the process" return: [string!])~",
         "platform/get-current-dir"},
        {"set-current-dir", set_current_dir, R"~("Sets the platform's current process directory")~"
         R"~( path [file!] "The directory")~",
         "platform/set-current-dir file/to-os-path path"},
        {"create-dir", create_dir, R"~("Create the given directory")~"
         R"~( path [file!] "The directory")~", "file-io/create-dir path"},
        {"exists?", exists_q, R"~("Returns TRUE if the file exists")~"
         R"~( path [file!] "The file or directory" return: [logic!])~",
         "file-io/get-attributes path"},
        {"os-info", os_info, R"~("Returns detailed operating system version information")~", "platform/os-info"},
        {"as-color", as_color, R"~("Combine R, G and B values into a tuple")~"
         R"~( r [integer!] "Red, 0 to 255" g [integer!] "Green, 0 to 255" b [integer!] "Blue, 0 to 255")~",
         "tuple/from-ints reduce [r and 255 g and 255 b and 255]"},
        {"as-ipv4", as_ipv4,
         R"~("Combine a, b, c and d values into a tuple")~"
         R"~( a [integer!] "The first part" b [integer!] "The second part" c [integer!] "The third part")~"
         R"~( d [integer!] "The fourth part")~",
         "tuple/from-word (shift/left d 24) or (shift/left c 16) or (shift/left b 8) or a"},
        {"as-rgba", as_ipv4,
         R"~("Combine R, G, B and A color components into a tuple")~"
         R"~( r [integer!] "Red, 0 to 255" g [integer!] "Green, 0 to 255" b [integer!] "Blue, 0 to 255")~"
         R"~( a [integer!] "Alpha, 0 to 255")~",
         "as-ipv4 r g b a"},
        {"count-chars", count_chars,
         R"~("Count UTF-8 encoded characters between two positions in a binary series")~"
         R"~( start [binary!] "The first position" pos [binary!] "The second position" return: [integer!])~",
         "unicode/count-utf8-chars start pos"},
        {"stack-size?", stack_size_q, R"~("Internal Use Only: the cells on the argument stack" return: [integer!])~",
         "stack/size"},
        {"pick-stack", pick_stack, R"~("Internal Use Only: a cell of the argument stack")~"
         R"~( idx [integer!] "Its position")~",
         "stack/pick idx"},
        {"frame-index?", frame_index_q, R"~("Internal Use Only: where the current frame starts" return: [integer!])~",
         "stack/frame-index"},
        {"collect-calls", collect_calls,
         R"~("Appends the calls in progress, innermost first, as words and positions" blk [block!] "The block")~",
         "stack/collect-calls blk"},
        {"tracing?", tracing_q, R"~("Returns true while a tracer hears the evaluation" return: [logic!])~",
         "interpreter/tracing?"},
        {"read-clipboard", read_clipboard,
         R"~("Return the contents of the system clipboard" return: [logic! none! string! block! image!])~"
         R"~( "false on failure, none if empty, otherwise: string!, block! of files!, or an image!")~",
         "clipboard/read"},
        {"write-clipboard", write_clipboard,
         R"~("Write content to the system clipboard")~"
         R"~( data [any-type!] "string!, block! of files!, an image! or none!" return: [logic!] "indicates success")~",
         "clipboard/write data"},
        {"write-stdout", write_stdout, R"~("Write data to STDOUT")~"
         R"~( data [any-type!] "The text or bytes")~", "file-io/write none data"},
    });
}

}  // namespace zuv::library
