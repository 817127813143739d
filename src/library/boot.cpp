// Start-up of the language library, and the hand-over to the console the program links.
#include "library/boot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/file.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "datatypes/form.h"
#include "datatypes/function.h"
#include "memory/actions.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "memory/error.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "evaluator/natives.h"
#include "datatypes/object.h"
#include "datatypes/word.h"
#include "memory/symbol.h"
#include "library/boot-image.h"
#include "library/routines.h"
#include "library/sections.h"
#include "library/upcalls.h"
#include "memory/datatype.h"
#include "memory/stack.h"
#include "memory/upcalls.h"
#include "reader/lexer-load.h"
#include "reader/zuvbin.h"
#include "runtime/fatal.h"
#include "runtime/platform.h"
#include "runtime/print.h"
#include "runtime/stdio.h"
#include "runtime/system-record.h"
#include "runtime/throw.h"

namespace zuv::boot {

namespace {

void decode_sections() {
    auto root_cells = [] { return static_cast<int32_t>(series::buffer(&block::root)->used_bytes() / sizeof(Cell)); };
    for (int i = 0; i < source_count; ++i) {
        const Source& s = sources[i];
        int32_t first = zuvbin::boot_load({s.data, s.size});
        // A section is one block of code.
        bool one_block = root_cells() == first + 1 && block::cell_at(&block::root, first)->is(Type::block);
        section_roots.push_back(one_block ? first : -1);
    }
    // The routines' texts that the image carries are lexed here, whether the image is then
    // taken or not, so that both ways leave the same memory.
    std::vector<std::string> texts;
    if (!library::routine_texts::ahead && image::routine_texts(texts)) library::routine_texts::ahead = &texts;
    library::routine_texts::lex_ahead();
    if (library::routine_texts::ahead == &texts) library::routine_texts::ahead = nullptr;
}

}  // namespace

void load_sections() {
    section_roots.clear();
    if (image::recording) {
        *image::recording = image::record(decode_sections);
        return;
    }
    if (!image::apply()) decode_sections();
}

const Source* sources = nullptr;
int source_count = 0;
const char* sources_digest = "";
std::vector<int32_t> section_roots;

void stdout_print_hook(Cell* text, int32_t line_feed) {
    // Latin-1 text, most of what is printed, goes out from its buffer, turned to UTF-8 on
    // the way; wider text by the one conversion every output shares.
    if (series::buffer(text)->unit() == 1) {
        const int32_t n = std::max(series::length(text), 0);
        stdio::write(series::head_address(text), size_t(n), 1, line_feed != 0);
        return;
    }
    std::string s = string::to_utf8(text);
    stdio::write_bytes(s.data(), s.size());
    if (line_feed) stdio::write_bytes("\n", 1);
    stdio::end_print();
}

namespace {

// `make` before the boot sources define it: an action! whose spec checks nothing.
void define_bootstrap_make() {
    Cell spec;
    lexer::load_into(block::push_new(4), "[[type spec] 1]");
    spec = *stack::top();
    Cell def = *block::head(&spec);
    Cell proto;
    datatype::make_at(&proto, static_cast<int>(Type::action));
    auto make = reinterpret_cast<Cell* (*)(Cell*, Cell*, int32_t)>(
        datatype::action_of(Type::action, datatype::slot::make));
    Cell* made = make(&proto, &def, static_cast<int32_t>(Type::action));
    Cell value = *made;
    Cell* word = context::add_global(symbol::make("make"));
    Cell w = *word;
    context::set(&w, &value);
    stack::reset();
}

}  // namespace

std::string describe_error(const Cell* error) {
    if (error->is(Type::error) && object::context_of(error)) {
        try {
            Cell e = *error, out;
            actions::form_to(&e, &out);
            return string::to_utf8(&out);
        } catch (const runtime::Throw&) {
        }
    }
    uint32_t code = error::startup_code_of(error);
    uint32_t category = code >> 16, index = code & 0xFFFF;
    std::string text = "*** Error " + std::to_string(category) + "/" + std::to_string(index);
    for (int i = 0; i < error::last.arg_count; ++i) {
        Cell a = error::last.args[i], out;
        if (a.is(Type::string)) {
            text += " " + string::to_utf8(&a);
            continue;
        }
        try {
            actions::mold_to(&a, &out);
            text += " " + string::to_utf8(&out);
        } catch (const runtime::Throw&) {
            text += " ?";
        }
    }
    return text;
}

namespace {

// Evaluates a block (held by the root block) at the top level; the last value into result.
void run_block(const Cell* code, Cell* result) {
    Cell blk = *code;
    Cell* mark = stack::arguments_top;
    stack::mark_native(&interpreter::body_word);
    interpreter::eval_block(&blk, true);
    if (interpreter::pending) interpreter::throw_pending();  // an error that no try took
    Cell r = *stack::arguments_base;
    stack::unwind();
    stack::arguments_top = mark;
    if (result) *result = r;
}

}  // namespace

void run_text(const std::string& utf8, const char* name, Cell* result) {
    Cell code;
    block::make_at(&code, 16);
    Cell* held = block::append(&block::root, &code);  // the code stays reachable
    Cell blk = *held;
    lexer::load_into(&blk, utf8);
    if (name) {
        if (Ref own = library::section_context(name)) context::bind(&blk, own, false);
    }
    run_block(&blk, result);
}

void link() {}

void (*section_done)(int index) = nullptr;

bool defer_later = false;

namespace {

// The sections run_script left, by their index in sources, in boot order, and the names their
// code sets at its top level, in lower case, each with the count of sections, from the first
// waiting, that run for it (upto): the rest wait on.
std::vector<size_t> later_sections;
struct LaterName {
    std::string name;
    size_t upto;
};
std::vector<LaterName> later_names;
// The fields that code sets through a path at its top level (`system/ridi: ...`), each by the
// path's first two words in lower case: a script reaches them through the first word, as a
// whole value or by a path whose next step is the field (or is no word).
struct LaterField {
    std::string head, field;
    size_t upto;
};
std::vector<LaterField> later_fields;
// While run_later runs sections: a section that asks for the rest finds none waiting, as they
// would run out of boot order.
bool running_later = false;

// The library's own sections that wait like a room's: the reactivity (reactors, react and the
// relations), which only scripts that name it and Ridi's sections use, and which cost a
// twentieth of the boot; the preprocessor, which only a text with a hash sign or do/expand
// calls on; and the debugging tools (system/tools, trace, debug, profile), which few scripts
// call and which cost a seventh of the boot. Of the sections after them only Ridi's read what
// they set, and a name of Ridi's runs these first, in boot order.
constexpr std::string_view library_later[] = {"06-reactivity", "07-preprocessor", "08-tools"};

// A section's name without its suffix, whether its source or its encoded form.
std::string_view section_name(std::string_view name) { return name.substr(0, name.find('.')); }

bool library_leaves(std::string_view name) {
    if (!defer_later) return false;
    return std::find(std::begin(library_later), std::end(library_later), section_name(name)) != std::end(library_later);
}

// The room that leaves the section for later, by its place in the rooms; -1 where none does.
int left_for_later(std::string_view name) {
    if (!defer_later) return -1;
    name = section_name(name);
    for (size_t r = 0; r < upcall::library.rooms.size(); ++r)
        for (std::string_view later : upcall::library.rooms[r].later)
            if (later == name) return static_cast<int>(r);
    return -1;
}

// How many sections a name runs, counted from the first waiting, so that every section before
// the last it needs runs too, in boot order. A name of the library's own runs up to its section.
// A name of the first room that leaves any (Ridi's) runs all of that room's, which the others
// build on and which read nothing of theirs, so that a script that names one of its words runs
// it as the boot would, and none of the console's. A name of any other room runs every section
// waiting, as the help and the completion read every global word. The first room's mark is
// told apart while run_script notes the names, above every count, so that the largest of a
// name's marks is the one it keeps.
constexpr size_t first_room_mark = SIZE_MAX - 1;
constexpr size_t every_section = SIZE_MAX;

// A symbol's spelling in lower case, as later_names holds it.
std::string lower_name(int32_t id) {
    std::string name(symbol::name(id), static_cast<size_t>(symbol::name_length(id)));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

// While run_script notes the names, the place of each in later_names + 1, by its symbol (a case
// variant by the symbol it varies): a search of the list for each of the hundreds of names cost
// more than the reactivity's section left for later.
std::vector<uint32_t> name_places;

// Notes a name a section sets, or a field it sets through a path, with the count of sections it
// runs (the largest where several set it).
void note_name(int32_t id, size_t upto) {
    const auto symbol = static_cast<size_t>(symbol::resolve(id));
    if (symbol >= name_places.size()) name_places.resize(std::max<size_t>(symbol + 1, 2 * name_places.size()));
    if (const uint32_t place = name_places[symbol]) {
        later_names[place - 1].upto = std::max(later_names[place - 1].upto, upto);
        return;
    }
    later_names.push_back({lower_name(id), upto});
    name_places[symbol] = static_cast<uint32_t>(later_names.size());
}

void note_field(const Cell* path, size_t upto) {
    if (series::buffer_length(path) - series::head(path) < 2) return;
    const Cell* head = block::cell_at(path, series::head(path));
    const Cell* field = block::cell_at(path, series::head(path) + 1);
    if (!head->is(Type::word) || !field->is(Type::word)) return;
    LaterField f{lower_name(word::symbol_of(head)), lower_name(word::symbol_of(field)), upto};
    auto same = [&f](const LaterField& g) { return g.head == f.head && g.field == f.field; };
    if (auto it = std::find_if(later_fields.begin(), later_fields.end(), same); it != later_fields.end())
        it->upto = std::max(it->upto, upto);
    else
        later_fields.push_back(std::move(f));
}

// Notes the names that a section's code sets at its top level, each with the count of sections
// it runs.
void note_later_names(const Cell* code, size_t upto) {
    const int32_t n = series::buffer_length(code);
    for (int32_t i = series::head(code); i < n; ++i) {
        const Cell* c = block::cell_at(code, i);
        if (c->is(Type::set_path)) note_field(c, upto);
        else if (c->is(Type::set_word)) note_name(word::symbol_of(c), upto);
    }
}

// Notes what a library section sets from inside its code, where its top level shows nothing: a
// global word set by `set 'name` (the reactivity sets its global functions so from its object,
// whose fields their bodies see) and a field of the system object set through a path (from a
// condition's block). Searched to the blocks the top level holds (an object's spec, a
// condition's block, a function's body), which run with the section; a function's body runs
// when it is called, by a name noted already. A name noted that the code then never sets costs
// at most a run of the section the script did not need; one missed would leave the script
// without the value. The rooms' sections are not searched so: they are many, and a name of
// theirs runs them all.
void note_names_inside(const Cell* code, size_t upto, int32_t set_id, int32_t system_id, int depth) {
    // Nothing here allocates in the arena: the cells stay where they are.
    const Cell* end = block::tail(code);
    for (const Cell* c = block::head(code); c < end; ++c) {
        if (c->is(Type::block) || c->is(Type::paren)) {
            if (depth == 0) note_names_inside(c, upto, set_id, system_id, 1);
        } else if (c->is(Type::word)) {
            if (c + 1 < end && c[1].is(Type::lit_word) && symbol::resolve(word::symbol_of(c)) == set_id)
                note_name(word::symbol_of(c + 1), upto);
        } else if (c->is(Type::set_path) && depth > 0 && !block::at_tail_q(c)) {
            const Cell* head = block::head(c);
            if (head->is(Type::word) && symbol::resolve(word::symbol_of(head)) == system_id) note_field(c, upto);
        }
    }
}

// Runs one boot section's code, which the root block holds; a failure ends the program, as
// the library cannot go on without it.
void run_section(size_t i) {
    const char* name = sources[i].name;
    if (section_roots[i] < 0) {
        std::string text = std::string("*** Boot error in ") + name + ": no code block";
        runtime::print_line({text.c_str()});
        runtime::quit(runtime::no_catch_for_throw, 0);
    }
    Cell code = *block::cell_at(&block::root, section_roots[i]);
    // A section with values of its own from the start-up code sees them before its globals.
    if (Ref own = library::section_context(name)) context::bind(&code, own, false);
    try {
        run_block(&code, nullptr);
    } catch (const runtime::Throw& t) {
        std::string text = std::string("*** Boot error in ") + name;
        if (t.code == runtime::throw_error) text += ": " + describe_error(stack::top());
        runtime::print_line({text.c_str()});
        runtime::quit(runtime::no_catch_for_throw, 0);
    }
}

}  // namespace

namespace {

// The characters that go on a word: one beside a name makes it part of a longer word (`help`
// in `helper`, `?` in `empty?`). Every other character ends a word, or starts a longer token
// that may still hold it, which is taken as a match: that costs the sections' run at most.
constexpr std::array<bool, 256> word_chars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
    for (unsigned char c : std::string_view("-_?!*+~&=|")) t[c] = true;
    return t;
}();

// The characters after a `<` that make it no tag's start: the delimiters, and the second
// characters of the words `<=`, `<>` and `<<`.
constexpr std::array<bool, 256> tag_never = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\r\n[](){}\";=<>")) t[c] = true;
    return t;
}();

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool same_lower(const unsigned char* text, std::string_view name) {
    for (size_t k = 0; k < name.size(); ++k)
        if (lower(text[k]) != static_cast<unsigned char>(name[k])) return false;
    return true;
}

// The place of a name in the prescan's table, from its length and its first, middle and last
// letters in lower case: names of one length mostly differ in one of those.
size_t name_key(const unsigned char* name, size_t length) {
    return length * 31 + lower(name[0]) * 7u + lower(name[length / 2]) * 131u + lower(name[length - 1]) * 1031u;
}

bool of_word_chars(std::string_view name) {
    for (unsigned char c : name)
        if (!word_chars[c]) return false;
    return !name.empty();
}

}  // namespace

namespace {

// Whether the path step after a field's head word, which ends at i, reaches the field: none (the
// object whole), one that is no word (`system/:name`), or the field's own name.
bool reaches_field(const unsigned char* p, size_t n, size_t i, const std::string& field) {
    if (i >= n || p[i] != '/') return true;
    size_t end = i + 1;
    while (end < n && word_chars[p[end]]) ++end;
    const size_t length = end - (i + 1);
    return length == 0 || (length == field.size() && same_lower(p + i + 1, field));
}

}  // namespace

size_t names_later(std::string_view utf8) {
    if (later_names.empty() && later_fields.empty()) return 0;
    // The most sections any name found needs; all of them end the search.
    size_t upto = 0;
    const size_t all = later_sections.size();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    // The names of word characters alone (all the sections set are such) are found as whole
    // words, in one pass over the text however many there are: a script may be long.
    // Most words are of no name's length, or start with no name's letter: told by a bit each.
    // Those that pass are looked up in a table of the names by their length and three letters
    // (a script of a thousand lines holds tens of thousands of words, and the names are some
    // hundreds): made in a few thousand steps, where a map of their spellings took ten times
    // as many, which the run of every script pays.
    uint64_t lengths = 0;
    std::array<bool, 256> firsts{};
    size_t places = 1024;
    while (places < 4 * later_names.size()) places *= 2;
    std::vector<uint32_t> table(places);  // an index in later_names + 1, 0 for none
    for (size_t k = 0; k < later_names.size(); ++k) {
        const std::string& name = later_names[k].name;
        if (!of_word_chars(name) || name.size() > 63) continue;
        lengths |= uint64_t(1) << name.size();
        firsts[static_cast<unsigned char>(name[0])] = true;
        size_t at = name_key(reinterpret_cast<const unsigned char*>(name.data()), name.size()) & (places - 1);
        while (table[at]) at = (at + 1) & (places - 1);
        table[at] = static_cast<uint32_t>(k + 1);
    }
    for (const LaterField& f : later_fields) {
        if (!of_word_chars(f.head) || f.head.size() > 63) continue;
        lengths |= uint64_t(1) << f.head.size();
        firsts[static_cast<unsigned char>(f.head[0])] = true;
    }
    // The text is followed as the lexer reads it: a comment names nothing, nor does a word in a
    // string, which names a value only once the string is done, and the word is then looked
    // for as it runs (late_word). A path in a string is still taken: what it reaches has no
    // such second chance. A tag's text is read as code, its quoted runs as strings.
    enum class In { code, quoted, braced, raw, tag, tag_run };
    In in = In::code;
    int32_t depth = 0;   // the braces open in a braced string, the percent signs of a raw one
    unsigned char run_quote = 0;  // the quote that ends a quoted run of a tag
    for (size_t i = 0; i < n;) {
        if (!word_chars[p[i]]) {
            const unsigned char c = p[i++];
            switch (in) {
                case In::code:
                case In::tag:
                    if (in == In::tag) {
                        if (c == '>') in = In::code;
                        else if (c == '"' || c == '\'') run_quote = c, in = In::tag_run;
                    } else if (c == ';') {
                        while (i < n && p[i] != '\n') ++i;
                    } else if (c == '"') {
                        in = In::quoted;
                    } else if (c == '{') {
                        in = In::braced, depth = 1;
                    } else if (c == '%') {
                        size_t k = i;
                        while (k < n && p[k] == '%') ++k;
                        if (k < n && p[k] == '{') in = In::raw, depth = static_cast<int32_t>(k - i + 1), i = k + 1;
                    } else if (c == '<' && i < n && !tag_never[p[i]]) {
                        in = In::tag;
                    }
                    break;
                case In::quoted:
                    if (c == '^') ++i;  // an escape: the next character stands for itself
                    else if (c == '"' || c == '\n') in = In::code;
                    break;
                case In::braced:
                    if (c == '^') ++i;
                    else if (c == '{') ++depth;
                    else if (c == '}' && --depth == 0) in = In::code;
                    break;
                case In::raw: {
                    if (c != '}') break;
                    size_t k = i;
                    while (k < n && k - i < static_cast<size_t>(depth) && p[k] == '%') ++k;
                    if (k - i == static_cast<size_t>(depth)) in = In::code, i = k;
                    break;
                }
                case In::tag_run:
                    if (c == run_quote) in = In::tag;
                    break;
            }
            continue;
        }
        const size_t start = i;
        while (i < n && word_chars[p[i]]) ++i;
        const size_t length = i - start;
        if (length > 63 || !(lengths >> length & 1) || !firsts[lower(p[start])]) continue;
        const bool in_string = in == In::quoted || in == In::braced || in == In::raw || in == In::tag_run;
        if (!in_string) {
            for (size_t at = name_key(p + start, length) & (places - 1); table[at]; at = (at + 1) & (places - 1)) {
                const LaterName& l = later_names[table[at] - 1];
                if (l.name.size() == length && same_lower(p + start, l.name)) {
                    upto = std::max(upto, l.upto);
                    break;
                }
            }
        }
        for (const LaterField& f : later_fields)
            if (f.upto > upto && f.head.size() == length && same_lower(p + start, f.head) &&
                reaches_field(p, n, i, f.field))
                upto = f.upto;
        if (upto >= all) return upto;
    }
    // Any other name anywhere, as letters of any case.
    auto anywhere = [&](const std::string& name) {
        if ((of_word_chars(name) && name.size() <= 63) || name.empty() || name.size() > n) return false;
        for (size_t at = 0; at + name.size() <= n; ++at)
            if (same_lower(p + at, name)) return true;
        return false;
    };
    for (const LaterName& l : later_names)
        if (l.upto > upto && anywhere(l.name)) upto = l.upto;
    for (const LaterField& f : later_fields)
        if (f.upto > upto && anywhere(f.head)) upto = f.upto;
    return upto;
}

namespace {

// The natives and actions of the global context given their argument caches.
void give_native_caches() {
    // The values read in place, which nothing moves while no cache is made: a look-up of each
    // of the global words cost a third as much as the caches.
    std::vector<Cell> natives;
    const Ref global = context::global;
    const int32_t words = context::size_of(global);
    const Cell* values = context::values_of(context::cell_of(global));
    for (int32_t i = 0; i < words; ++i) {
        const Cell& f = values[word::index_of(context::word_at(global, i))];
        if (f.is(Type::native) || f.is(Type::action)) natives.push_back(f);
    }
    // (Natives and actions are kept alive by the global words, which the caches leave as they are.)
    for (const Cell& f : natives) interpreter::give_arg_cache(&f);
}

// A word refused for having no value, where code left for later sets it: that code run now.
// A script that builds the name as it runs (`do "help"`, a name read from a file) reaches
// these words so, which no look at its text could have seen.
bool late_word(const Cell* word) {
    if (later_sections.empty() || running_later) return false;
    const int32_t id = word::symbol_of(word);
    const std::string name = lower_name(id);
    auto same = [&name](const LaterName& l) { return l.name == name; };
    auto it = std::find_if(later_names.begin(), later_names.end(), same);
    if (it == later_names.end()) return false;
    run_later(it->upto);
    return true;
}

// Appends to a block the values that a section's code set through paths at its top level
// (`system/tools: ...`), read at those paths now: the walk of the global words that changed
// does not reach them, and their functions are the library's as much as those words' are.
void add_path_values(const Cell* code, Cell* into) {
    const int32_t n = series::buffer_length(code);
    for (int32_t i = series::head(code); i < n; ++i) {
        // Read again at each step: the append below may move the code.
        const Cell* c = block::cell_at(code, i);
        if (!c->is(Type::set_path)) continue;
        const Cell path = *c;
        const int32_t end = series::buffer_length(&path);
        int32_t k = series::head(&path);
        if (k >= end || !block::cell_at(&path, k)->is(Type::word)) continue;
        const Cell* slot = context::get_value_slot(word::symbol_of(block::cell_at(&path, k)), context::global);
        if (!slot) continue;
        Cell value = *slot;
        for (++k; k < end && value.is(Type::object); ++k) {
            const Cell* step = block::cell_at(&path, k);
            if (!step->is(Type::word)) break;
            value = *object::find_value(&value, word::symbol_of(step));
        }
        if (k == end) block::append(into, &value);
    }
}

}  // namespace

void run_later() { run_later(later_sections.size()); }

void run_later(size_t count) {
    if (running_later) return;
    count = std::min(count, later_sections.size());
    if (count == 0) return;
    // Taken first, with the names they alone set; the others wait on, counted from the first
    // that still waits.
    std::vector<size_t> list(later_sections.begin(), later_sections.begin() + static_cast<ptrdiff_t>(count));
    later_sections.erase(later_sections.begin(), later_sections.begin() + static_cast<ptrdiff_t>(count));
    std::erase_if(later_names, [count](const LaterName& l) { return l.upto <= count; });
    for (LaterName& l : later_names)
        if (l.upto != every_section) l.upto -= count;
    std::erase_if(later_fields, [count](const LaterField& f) { return f.upto <= count; });
    for (LaterField& f : later_fields)
        if (f.upto != every_section) f.upto -= count;
    if (later_sections.empty()) interpreter::late_word = nullptr;
    running_later = true;
    // The global values as they were, to tell what the sections set: the library's calls are
    // bound to those values as the boot binds its own.
    // Held in a block on the stack, which keeps the values they name alive, so that no value
    // made meanwhile can take the place of one and look unchanged.
    const int32_t words = context::size_of(context::global);
    Cell made;
    block::make_at(&made, words);
    Cell* before = stack::push(&made);
    for (int32_t i = 0; i < words; ++i) {
        Cell v = *context::value_at(context::global, word::index_of(context::word_at(context::global, i)));
        block::append(before, &v);
    }
    // The sections run as the boot runs them: taking their bodies as they stand, and unseen
    // by a tracer or the profiler of the script whose text asked for them.
    const bool taking = function::take_boot_bodies;
    const uint32_t traced = interpreter::tracing;
    const interpreter::BodyListener listener = interpreter::body_listener;
    function::take_boot_bodies = true;
    interpreter::tracing = 0;
    interpreter::body_listener = nullptr;
    for (size_t i : list) {
        run_section(i);
        if (section_done) section_done(static_cast<int>(i));
    }
    function::take_boot_bodies = taking;
    interpreter::tracing = traced;
    interpreter::body_listener = listener;
    running_later = false;
    Cell fields;
    block::make_at(&fields, 4);
    Cell* set = stack::push(&fields);
    for (size_t i : list) {
        const Cell code = *block::cell_at(&block::root, section_roots[i]);
        add_path_values(&code, set);
    }
    library::bind_later_calls(before, set);
    stack::pop(2);
}

// Evaluates each boot section, which start-up decoded into the root block, in order.
void run_script() {
    runtime::add_output_hooks(stdout_print_hook, nullptr);
    define_bootstrap_make();
    object::push_global_context();
    stack::pop(1);
    // The routines need no typeset at definition: their specs' words are read at the first call.
    library::bind_routines();
    library::bind_predicates();
    for (const upcall::Room& room : upcall::library.rooms)
        if (room.bind) room.bind();
    function::take_boot_bodies = true;
    if (section_done) section_done(-1);
    later_sections.clear();
    later_names.clear();
    name_places.assign(static_cast<size_t>(symbol::count()) + 1, 0);
    later_fields.clear();
    int first_room = -1;
    size_t first_room_end = 0;
    const int32_t set_id = symbol::resolve(symbol::make("set")), system_id = symbol::resolve(symbol::make("system"));
    for (size_t i = 0; i < section_roots.size(); ++i) {
        // A section left for later only tells which words it sets.
        const bool own = section_roots[i] >= 0 && library_leaves(sources[i].name);
        const int room = section_roots[i] >= 0 && !own ? left_for_later(sources[i].name) : -1;
        if (own || room >= 0) {
            if (room >= 0 && first_room < 0) first_room = room;
            later_sections.push_back(i);
            size_t upto = later_sections.size();
            if (room >= 0) upto = room == first_room ? first_room_mark : every_section;
            if (room >= 0 && room == first_room) first_room_end = later_sections.size();
            note_later_names(block::cell_at(&block::root, section_roots[i]), upto);
            if (own) note_names_inside(block::cell_at(&block::root, section_roots[i]), upto, set_id, system_id, 0);
            interpreter::late_word = late_word;
            continue;
        }
        run_section(i);
        if (section_done) section_done(static_cast<int>(i));
    }
    name_places = {};  // the places change as run_later takes names out
    for (LaterName& l : later_names)
        if (l.upto == first_room_mark) l.upto = first_room_end;
    for (LaterField& f : later_fields)
        if (f.upto == first_room_mark) f.upto = first_room_end;
    function::take_boot_bodies = false;
    // A call's layout is read from its function's argument cache, which its first call makes:
    // the sections left for later called many natives that nothing else calls at boot (return
    // among them), and a body read before its natives were ever called would run unread calls.
    if (!later_sections.empty()) give_native_caches();
    // The sections' private contexts took their routines' texts lexed ahead too.
    library::routine_texts::forget();
    library::bind_direct_calls();
    library::note_modulo();
    library::give_machine_entries();
    interpreter::compiled::forget_runs();
}

void launch_console() {
    void (*launch)() = nullptr;
    for (const upcall::Room& room : upcall::library.rooms)
        if (!launch) launch = room.launch;
    if (!launch) return;
    upcall::calls.uncaught = error::uncaught_hook;
    try {
        launch();
    } catch (const runtime::Throw& t) {
        std::string text = t.code == runtime::throw_error ? describe_error(stack::top()) : "*** Throw";
        runtime::print_line({text.c_str()});
        stdio::flush_pending();
        std::_Exit(254);
    }
}

}  // namespace zuv::boot
