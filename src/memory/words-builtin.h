// The runtime's own vocabulary, interned once at start-up: each name the runtime compares
// against is kept as a symbol id (words::sym), a global word cell (words::global, a word!
// bound in the global context, held in the root block), or a refinement or issue value.
// Names map mechanically: "-" becomes "_", a trailing "?" "_q", a trailing "!" "_type",
// "<name>" "name_tag"; a C++ keyword takes a trailing "_".
#pragma once
#include <cstdint>

#include "memory/cell.h"

// Kept as symbol ids, in interning order. A name listed twice (code) is one global.
#define ZUV_BUILTIN_SYMBOLS(X)                                                                                  \
    X(spec, "spec") X(body, "body") X(words, "words") X(class_, "class") X(logic_type, "logic!")             \
    X(integer_type, "integer!") X(char_type, "char!") X(float_type, "float!") X(percent_type, "percent!")    \
    X(any_type_type, "any-type!") X(exit, "exit") X(return_, "return") X(Windows, "Windows")                 \
    X(Syllable, "Syllable") X(macOS, "macOS") X(Linux, "Linux") X(NetBSD, "NetBSD") X(repeat, "repeat")      \
    X(foreach, "foreach") X(map_each, "map-each") X(remove_each, "remove-each") X(any, "any")               \
    X(break_, "break") X(copy, "copy") X(end, "end") X(fail, "fail") X(into, "into") X(opt, "opt")           \
    X(not_, "not") X(quote, "quote") X(case_, "case") X(reject, "reject") X(set, "set") X(skip, "skip")      \
    X(some, "some") X(thru, "thru") X(to, "to") X(none, "none") X(bar, "|") X(dash, "-") X(if_, "if")        \
    X(remove, "remove") X(while_, "while") X(insert, "insert") X(only, "only") X(collect, "collect")         \
    X(keep, "keep") X(pick, "pick") X(ahead, "ahead") X(after, "after") X(x, "x") X(y, "y") X(z, "z")       \
    X(self, "self") X(values, "values") X(owner, "owner") X(owned, "owned") X(events_q, "events?")           \
    X(true_, "true") X(false_, "false") X(yes, "yes") X(no, "no") X(on, "on") X(off, "off")                 \
    X(type, "type") X(face, "face") X(window, "window") X(offset, "offset") X(key, "key") X(flag, "flag")    \
    X(code, "code") X(picked, "picked") X(flags, "flags") X(away_q, "away?") X(ctrl_q, "ctrl?")             \
    X(shift_q, "shift?") X(down_q, "down?") X(mid_down_q, "mid-down?") X(alt_down_q, "alt-down?")           \
    X(aux_down_q, "aux-down?") X(orientation, "orientation") X(get, "get") X(put, "put") X(post, "post")    \
    X(head, "head") X(size, "size") X(rgb, "rgb") X(alpha, "alpha") X(argb, "argb") X(date, "date")         \
    X(year, "year") X(month, "month") X(day, "day") X(zone, "zone") X(isoweek, "isoweek") X(week, "week")   \
    X(weekday, "weekday") X(yearday, "yearday") X(julian, "julian") X(time, "time") X(hour, "hour")         \
    X(minute, "minute") X(second, "second") X(timezone, "timezone") X(amount, "amount") X(user, "user")     \
    X(host, "host") X(system, "system") X(system_global, "system-global") X(trace, "trace")                 \
    X(no_trace, "no-trace")

// Kept as global word cells, in interning order: the platform names and the PARSE keywords
// (also kept as symbols above), then the rest. A name listed twice (collect, throw) is one
// global.
#define ZUV_BUILTIN_GLOBAL_WORDS(X)                                                                             \
    X(Windows, "Windows") X(Syllable, "Syllable") X(macOS, "macOS") X(Linux, "Linux") X(NetBSD, "NetBSD")    \
    X(to, "to") X(thru, "thru") X(not_, "not") X(remove, "remove") X(while_, "while") X(collect, "collect")  \
    X(keep, "keep") X(ahead, "ahead") X(bar, "|") X(any, "any") X(some, "some") X(copy, "copy")             \
    X(opt, "opt") X(into, "into") X(insert, "insert") X(if_, "if") X(quote, "quote") X(set, "set")          \
    X(case_, "case") X(end, "end")                                                                           \
    X(at, "at") X(back, "back") X(find, "find") X(head, "head") X(head_q, "head?") X(index_q, "index?")     \
    X(length_q, "length?") X(next, "next") X(pick, "pick") X(skip, "skip") X(select, "select")              \
    X(tail, "tail") X(tail_q, "tail?") X(change, "change") X(changed, "changed") X(clear, "clear")          \
    X(cleared, "cleared") X(set_path, "set-path") X(append, "append") X(appended, "appended")               \
    X(move, "move") X(moved, "moved") X(poke, "poke") X(poked, "poked") X(put, "put") X(put_ed, "put-ed")   \
    X(removed, "removed") X(random, "random") X(randomized, "randomized") X(reverse, "reverse")             \
    X(reversed, "reversed") X(sort, "sort") X(sorted, "sorted") X(swap, "swap") X(swaped, "swaped")         \
    X(take, "take") X(taken, "taken") X(trim, "trim") X(trimmed, "trimmed") X(inserted, "inserted")         \
    X(uppercase, "uppercase") X(lowercase, "lowercase") X(checksum, "checksum") X(push, "push")             \
    X(pop, "pop") X(fetch, "fetch") X(match, "match") X(iterate, "iterate") X(paren, "paren")               \
    X(anon_tag, "<anon>") X(body_tag, "<body>") X(not_found_tag, "<not-found>") X(add, "add")               \
    X(subtract, "subtract") X(divide, "divide") X(on_parse_event, "on-parse-event")                         \
    X(on_change, "on-change*") X(on_deep_change, "on-deep-change*") X(type, "type") X(id, "id")             \
    X(try_, "try") X(catch_, "catch") X(name, "name") X(multiply, "multiply") X(browse, "browse")           \
    X(open, "open") X(create, "create") X(close, "close") X(delete_, "delete") X(modify, "modify")          \
    X(query, "query") X(read, "read") X(rename, "rename") X(update, "update") X(write, "write")             \
    X(prescan, "prescan") X(scan, "scan") X(load, "load") X(error, "error") X(comment, "comment")           \
    X(init, "init") X(exec, "exec") X(call, "call") X(return_, "return") X(enter, "enter") X(exit, "exit")  \
    X(prolog, "prolog") X(epilog, "epilog") X(throw_, "throw") X(expr, "expr")                               \
    X(interp_callback_tag, "<interp-callback>") X(lexer_callback_tag, "<lexer-callback>")                   \
    X(parse_callback_tag, "<parse-callback>") X(compare_callback_tag, "<compare-callback>") X(note, "note")  \
    X(syntax, "syntax") X(script, "script") X(math, "math") X(access, "access") X(user, "user")             \
    X(internal, "internal") X(invalid_error, "invalid-error") X(local, "local") X(applied_tag, "<applied>")

// Unbound refinements in the root block.
#define ZUV_BUILTIN_REFINEMENTS(X) \
    X(local, "local") X(extern_, "extern") X(compare, "compare") X(part, "part") X(skip, "skip") X(with, "with")

namespace zuv::words {

namespace sym {
// Each entry of the list expands to one extern declaration named by its first argument; the text
// argument is dropped here, so a name's spelling is written only in the list, and the #undef below
// frees the macro name for reuse.
#define ZUV_DECLARE_SYMBOL(name, text) extern int32_t name;
// One int32_t per entry in interning order, for example X(map_each, "map-each") declares
// words::sym::map_each, which holds the symbol id of "map-each" once the vocabulary is interned.
ZUV_BUILTIN_SYMBOLS(ZUV_DECLARE_SYMBOL)
#undef ZUV_DECLARE_SYMBOL
}  // namespace sym

namespace global {
// Global words are kept as pointers to cells held in the root block rather than as ids, so code
// reaches the word! cell itself, bound in the global context.
#define ZUV_DECLARE_WORD(name, text) extern Cell* name;
// Names such as to, remove or Windows are in both lists: sym::to is an id and global::to a cell
// pointer, and the separate namespaces keep the two from clashing.
ZUV_BUILTIN_GLOBAL_WORDS(ZUV_DECLARE_WORD)
#undef ZUV_DECLARE_WORD
}  // namespace global

namespace refine {
// The same macro shape is redefined for the refinements, which are also cell pointers but unbound,
// so none of them has a context.
#define ZUV_DECLARE_WORD(name, text) extern Cell* name;
// local and skip appear in earlier lists too, so refine::local, a refinement, is a different cell
// from global::local, a word bound in the global context.
ZUV_BUILTIN_REFINEMENTS(ZUV_DECLARE_WORD)
#undef ZUV_DECLARE_WORD
}  // namespace refine

// The issue! #ooo.
extern Cell* issue_ooo;

}  // namespace zuv::words
