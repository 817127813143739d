#!/usr/bin/env python3
"""Writes, from the one list of natives and actions (src/evaluator/natives.list):
- the actions and natives of the boot code (src/library/00-natives.zuv, between its marker
  lines), each word bound by name to its native or action, with its spec block and help text;
- each room's list of the natives it defines and registers, and their arguments (refinements'
  too) read by name (src/ROOM/natives-list.h); the evaluator's also has the actions' arguments
  and what each action may write;
- the action slots with their signatures, and which have a stack-level entry
  (src/memory/action-slots.h);
- the names the boot code binds by (src/memory/builtin-names.h);
- the names of the refinements' positions (src/evaluator/refinements.h).
The output depends only on the inputs, so running it again must reproduce the committed files
byte for byte.

Usage: tools/gen-natives.py [--list FILE] [--signatures FILE] [--natives FILE] [--out-root DIR]
Files are read from the source tree and written under --out-root (default: the source tree).
"""
import argparse
import os
import re
import sys

import marked

# C++ keywords (and alternative tokens) a Zuv word may spell; such a name gets a trailing '_'.
KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
}

LIST_SOURCE = "src/evaluator/natives.list"
BOOT_SOURCE = "src/library/00-natives.zuv"
SIGNATURES_SOURCE = "src/memory/action-types.h"
SLOTS_OUT = "src/memory/action-slots.h"
REFINEMENTS_OUT = "src/evaluator/refinements.h"
NAMES_OUT = "src/memory/builtin-names.h"
# The rooms whose code defines natives, each registering its own from src/ROOM/natives-list.h.
ROOMS = ("evaluator", "reader", "io")
# The flags an entry may carry, by kind: what a call may change besides its result.
FLAGS = {"native": {"pure"}, "action": {"pure", "target", "targets"}, "slot": {"pure", "entry"}}
BEGIN = f";-- The actions and natives (written by tools/gen-natives.py from {LIST_SOURCE})"
END = ";-- End of the actions and natives"
WIDTH = 100  # the headers' lines are kept within this width


class SpecError(Exception):
    pass


def c_name(name):
    """A Zuv word as a C++ identifier: '-' becomes '_', a '?' '_q', a '~' '_t', a '!' '_x', a
    '*' '_p'; a keyword gets a trailing '_'."""
    out = []
    for ch in name:
        if ch == "-":
            out.append("_")
        elif ch == "?":
            out.append("_q")
        elif ch == "~":
            out.append("_t")
        elif ch == "!":
            out.append("_x")
        elif ch == "*":
            out.append("_p")
        elif re.fullmatch(r"[A-Za-z0-9_]", ch):
            out.append(ch)
        else:
            raise SpecError(f"'{name}' has a character with no C++ spelling: {ch!r}")
    ident = "".join(out)
    if not ident or ident[0].isdigit():
        raise SpecError(f"'{name}' makes no C++ identifier")
    return ident + "_" if ident in KEYWORDS else ident


# ---- reading the list ----------------------------------------------------------------------

def block_end(text, start, where):
    """The index just past the bracket that closes the block opening at text[start]."""
    depth, i = 0, start
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] not in '"\n':
                j += 2 if text[j] == "^" else 1
            if j >= len(text) or text[j] != '"':
                raise SpecError(f"{where}: string not closed")
            i = j
        elif c == ";":
            i = text.find("\n", i)
            if i < 0:
                break
            continue
        elif c == "{":
            raise SpecError(f"{where}: a spec holds a {{...}} string")
        elif c == "[":
            depth += 1
        elif c == "]":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise SpecError(f"{where}: the spec block is not closed")


def tokens(text):
    """The tokens of a spec block's text: '[' and ']', strings (kept whole) and words."""
    return [t for t in re.findall(r'"(?:\^.|[^"^\n])*"|;[^\n]*|[\[\]]|[^\s\[\]";]+', text) if t[0] != ";"]


def read_spec(block, where, name):
    """{'args': [(word, [type...])...], 'refinements': [(refinement, [word...])...]} of a spec block."""
    args, refinements = [], []
    depth, types = 0, None
    for tok in tokens(block):
        if tok == "[":
            depth += 1
        elif tok == "]":
            depth -= 1
        elif depth == 2 and types is not None:
            types.append(tok)
        elif depth != 1 or tok.startswith('"'):
            continue
        elif tok.startswith("/") and len(tok) > 1:
            if tok[1:] in (r for r, _ in refinements):
                raise SpecError(f"{where}: {name} has {tok} twice")
            refinements.append((tok[1:], []))
            types = None
        elif not tok.endswith(":"):
            word = tok.lstrip("':")
            types = None
            if refinements:
                refinements[-1][1].append(word)
            else:
                types = []
                args.append((word, types))
    return {"args": args, "refinements": refinements}


HEADER = re.compile(r"(native|action) (\S+)((?: [A-Za-z]+)*) \[")
SLOT = re.compile(r"slot (\S+)((?: [A-Za-z]+)*)")
SIGNATURE = re.compile(r"[A-Z][A-Za-z]*")


def entry_words(kind, name, words, where):
    """The room, the signature and the flags of an entry from the words after its name."""
    room = signature = None
    if kind == "native":
        if not words or words[0] not in ROOMS:
            raise SpecError(f"{where}: native {name} names no room ({', '.join(ROOMS)})")
        room, words = words[0], words[1:]
    else:
        if not words or not SIGNATURE.fullmatch(words[0]):
            raise SpecError(f"{where}: {kind} {name} names no signature (a type of {SIGNATURES_SOURCE})")
        signature, words = words[0], words[1:]
    for w in words:
        if w not in FLAGS[kind]:
            raise SpecError(f"{where}: {kind} {name} has an unknown flag {w}")
    if len(words) > len(set(words)) or (kind != "slot" and len(words) > 1):
        raise SpecError(f"{where}: {kind} {name} has more than one flag")
    return room, signature, set(words)


def read_list(path):
    """The entries of the list, in order: kind, name, room, flags, spec block text and spec."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    entries, i = [], 0
    while i < len(text):
        line_no = text.count("\n", 0, i) + 1
        where = f"{path}:{line_no}"
        eol = text.find("\n", i)
        eol = len(text) if eol < 0 else eol
        line = text[i:eol]
        if not line.strip() or line.startswith("#"):
            i = eol + 1
            continue
        slot = SLOT.fullmatch(line.rstrip())
        if slot:
            name = slot.group(1)
            room, signature, flags = entry_words("slot", name, slot.group(2).split(), where)
            entries.append({"kind": "slot", "name": name, "room": None, "signature": signature, "flags": flags,
                            "spec": {"args": [], "refinements": []}, "where": where, "cpp": c_name(name)})
            i = eol + 1
            continue
        m = HEADER.match(line)
        if not m:
            raise SpecError(f"{where}: not `native NAME ROOM [pure] [spec]`, "
                            "`action NAME SIGNATURE [pure | target | targets] [spec]` or `slot NAME SIGNATURE [pure] [entry]`")
        kind, name, words = m.group(1), m.group(2), m.group(3).split()
        start = i + m.end() - 1
        end = block_end(text, start, where)
        after = text.find("\n", end)
        after = len(text) if after < 0 else after
        if text[end:after].strip():
            raise SpecError(f"{where}: {name}'s spec block is followed by more on its line")
        room, signature, flags = entry_words(kind, name, words, where)
        block = text[start:end]
        entries.append({"kind": kind, "name": name, "room": room, "signature": signature, "flags": flags,
                        "block": block, "spec": read_spec(block, where, name), "where": where, "cpp": c_name(name)})
        i = after + 1
    if not entries:
        raise SpecError(f"{path}: no natives or actions")
    return entries


def read_signatures(path):
    """The names of the action implementations' types (zuv::slotfn::NAME)."""
    with open(path, encoding="utf-8") as f:
        return set(re.findall(r"^using (\w+) = ", f.read(), re.M))


def check(entries, signatures):
    seen = {}
    for e in entries:
        # An action and a slot share one numbering, and so one set of names.
        key = ("native" if e["kind"] == "native" else "slot", e["name"].lower())
        if key in seen:
            raise SpecError(f"{e['where']}: {e['kind']} {e['name']} is listed twice")
        seen[key] = e
        if e["signature"] and e["signature"] not in signatures:
            raise SpecError(f"{e['where']}: {e['kind']} {e['name']} has the signature {e['signature']}, "
                            f"which {SIGNATURES_SOURCE} does not declare")
        idents = [c_name(r) for r, _ in e["spec"]["refinements"]]
        if len(set(idents)) != len(idents):
            raise SpecError(f"{e['where']}: two refinements of {e['name']} give the same C++ name")
    spaces = {}
    for e in entries:
        if e["cpp"] in spaces:
            raise SpecError(f"{e['where']}: {spaces[e['cpp']]} and {e['name']} give the same C++ name {e['cpp']}")
        spaces[e["cpp"]] = e["name"]


# ---- writing -------------------------------------------------------------------------------

def boot_section(entries):
    out, kind = [], None
    for e in entries:
        if e["kind"] == "slot":
            continue
        if e["kind"] != kind:
            kind = e["kind"]
            out += ["", f";-- {kind.capitalize()}s", ""]
        out.append(f"{e['name']}: make {kind}! [{e['block']} {e['name']}]")
    return out


def rewrite_boot(path, section):
    with open(path, encoding="utf-8") as f:
        return marked.rewrite(f.read(), BEGIN, END, section, path)


def natives_of(entries):
    """The natives with their indexes: their places in the list, from 1."""
    natives = [e for e in entries if e["kind"] == "native"]
    for n, e in enumerate(natives, 1):
        e["index"] = n
    return natives


def slots_of(entries):
    """The actions and the slots with no word, with their slot numbers: their places, from 1."""
    slots = [e for e in entries if e["kind"] != "native"]
    for n, e in enumerate(slots, 1):
        e["index"] = n
    return slots


def action_writes(slots):
    out = [
        "// What the actions that write less than any block may change (actions::Writes), by slot:",
        "// ZUV_ACTION_WRITES(X) gives X(slot, never), X(slot, target_block) or X(slot, two_targets).",
        "#define ZUV_ACTION_WRITES(X) \\",
    ]
    for e in slots:
        if e["flags"] & {"pure", "target", "targets"}:
            what = "never" if "pure" in e["flags"] else "target_block" if "target" in e["flags"] else "two_targets"
            out.append(f"    X({e['cpp']}, {what}) \\")
    return out + [""]


def slots_header(slots):
    out = [
        f"// Generated by tools/gen-natives.py from {LIST_SOURCE}; do not edit.",
        "// The action slots, in their fixed order from 1, each with the signature of its implementation",
        f"// (zuv::slotfn in {SIGNATURES_SOURCE[4:]}): ZUV_ACTION_SLOTS(X) gives X(slot, Signature).",
        "#pragma once",
        "",
        "#define ZUV_ACTION_SLOTS(X) \\",
    ]
    out += [f"    X({e['cpp']}, {e['signature']}) \\" for e in slots]
    out += [
        "",
        "// The slots with a stack-level entry (e_SLOT in evaluator/action-entries.cpp), in slot order:",
        "// every action with a word and the slots marked `entry`. ZUV_ACTION_ENTRIES(X) gives X(slot).",
        "#define ZUV_ACTION_ENTRIES(X) \\",
    ]
    out += [f"    X({e['cpp']}) \\" for e in slots if e["kind"] == "action" or "entry" in e["flags"]]
    out += ["", f"constexpr int zuv_action_count = {len(slots)};"]
    return "\n".join(out) + "\n"


def room_header(room, natives, slots):
    macro = f"ZUV_{room.upper()}_NATIVES"
    out = [
        f"// Generated by tools/gen-natives.py from {LIST_SOURCE}; do not edit.",
        f"// The natives src/{room}/ defines and registers, in index order, for ZUV_NATIVE_REGISTRATION",
        f"// (evaluator/natives.h): {macro}(X) gives X(entry, \"word\", index, writes blocks).",
        "#pragma once",
        "#include <cstdint>",
        "",
        "#include \"datatypes/integer.h\"",
        "#include \"datatypes/logic.h\"",
        "#include \"evaluator/refinements.h\"",
        "#include \"memory/stack.h\"",
        "",
        f"#define {macro}(X) \\",
    ]
    for e in natives:
        if e["room"] == room:
            writes = "false" if "pure" in e["flags"] else "true"
            out.append(f"    X({e['cpp']}, \"{e['name']}\", {e['index']}, {writes}) \\")
    out += [
        "",
        "namespace zuv::natives {",
        "",
        "#define ZUV_DECLARE_NATIVE(entry, name, index, writes) void entry(bool check, const int32_t* refinements);",
        f"{macro}(ZUV_DECLARE_NATIVE)",
        "#undef ZUV_DECLARE_NATIVE",
        "",
        "}  // namespace zuv::natives",
    ]
    if room == "evaluator":
        out += ["", *action_writes(slots)]
    own = [e for e in natives if e["room"] == room] + (slots if room == "evaluator" else [])
    out += ["", *argument_reads(own)]
    if room != "evaluator":
        out += [
            "",
            f"namespace zuv::{room} {{",
            "",
            "// Puts the natives above in the natives table; start-up calls it after natives::init.",
            "void register_natives();",
            "",
            f"}}  // namespace zuv::{room}",
        ]
    return "\n".join(out) + "\n"


# The arguments read as plain values: the datatype, the C++ type and the datatype's reader.
PLAIN = {"integer!": ("int32_t", "integer::get"), "logic!": ("bool", "logic::get")}


def argument_reads(entries):
    """Each entry's arguments read from its frame by name. The ordinary ones come first, at fixed
    positions: each is read as the plain value where the spec allows one datatype that has one,
    else as the cell. A refinement's arguments are wherever the call put them: each is read as
    the cell, or null when the call leaves the refinement out."""
    out = [
        "// Each native's and action's arguments, read from its frame by name: an ordinary argument as",
        "// the plain value where the spec allows only integer! or logic!, else as the cell; a",
        "// refinement's argument as the cell, or null when the call leaves the refinement out.",
        "namespace zuv::args {",
    ]
    for e in entries:
        args, refinements = e["spec"]["args"], e["spec"]["refinements"]
        if not args and not any(words for _, words in refinements):
            continue
        idents = [c_name(a) for a, _ in args] + [c_name(w) for _, words in refinements for w in words]
        if len(set(idents)) != len(idents):
            raise SpecError(f"{e['where']}: two arguments of {e['name']} give the same C++ name")
        out.append(f"namespace {e['cpp']} {{  // {e['name']}")
        for n, ((_, types), ident) in enumerate(zip(args, idents)):
            cell = f"stack::arguments_base + {n}"
            if len(types) == 1 and types[0] in PLAIN:
                ctype, reader = PLAIN[types[0]]
                out.append(f"inline {ctype} {ident}() {{ return {reader}({cell}); }}")
            else:
                out.append(f"inline Cell* {ident}() {{ return {cell}; }}")
        for refinement, words in refinements:
            for n, word in enumerate(words):
                at = f"refine::{e['cpp']}::{c_name(refinement)}" + (f", {n}" if n else "")
                out.append(f"inline Cell* {c_name(word)}(const int32_t* refinements) {{  // /{refinement}")
                out.append(f"    return refine::argument(refinements, {at});")
                out.append("}")
        out.append("}")
    out.append("}  // namespace zuv::args")
    return out


def names_header(entries, natives):
    out = [
        f"// Generated by tools/gen-natives.py from {LIST_SOURCE}; do not edit.",
        "// The words of the natives and actions, which the boot code binds them by: each native's",
        "// index, each action's slot; in the list's order, which is the order the boot code names them.",
        "#pragma once",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "#include \"memory/datatype.h\"",
        "",
        "namespace zuv::builtins {",
        "",
        "struct Named {",
        "    std::string_view name;",
        "    int32_t index;",
        "};",
        "",
        f"constexpr int32_t native_count = {len(natives)};",
        "",
        "inline constexpr Named natives[] = {",
    ]
    out += [f"    {{\"{e['name']}\", {e['index']}}}," for e in natives]
    out += ["};", "", "inline constexpr Named actions[] = {"]
    out += [f"    {{\"{e['name']}\", datatype::slot::{e['cpp']}}}," for e in entries if e["kind"] == "action"]
    out += ["};", "", "}  // namespace zuv::builtins"]
    return "\n".join(out) + "\n"


def constant_lines(items):
    """The constants on one line, or wrapped within WIDTH columns."""
    one = f"constexpr int {', '.join(items)};"
    if len(one) <= WIDTH:
        return [one]
    lines, line = [], "constexpr int"
    for n, item in enumerate(items):
        end = ";" if n == len(items) - 1 else ","
        if len(line) + len(item) + 2 > WIDTH:
            lines.append(line)
            line = "             "
        line += f" {item}{end}"
    lines.append(line)
    return lines


def refinements_header(entries):
    out = [
        f"// Generated by tools/gen-natives.py from {LIST_SOURCE}; do not edit.",
        "// For each native and action with refinements, the index of each refinement in the array",
        "// its entry receives (refinements[i]: the frame position of refinement i's first argument,",
        "// or -1 when the call does not use it). A name is the refinement's word made a C++ name: '-'",
        "// as '_', '?' as '_q', '~' as '_t', and a C++ keyword with a trailing '_' (case_, new_).",
        "#pragma once",
        "#include <cstdint>",
        "",
        "#include \"memory/cell.h\"",
        "#include \"memory/stack.h\"",
        "",
        "namespace zuv::refine {",
        "// The frame cell of argument n of refinement i, or null when the call does not use it.",
        "inline Cell* argument(const int32_t* refinements, int i, int n = 0) {",
        "    return refinements[i] < 0 ? nullptr : stack::arguments_base + refinements[i] + n;",
        "}",
        "}  // namespace zuv::refine",
        "",
    ]
    for kind in ("action", "native"):
        out.append(f"// The {kind}s.")
        for e in entries:
            refinements = e["spec"]["refinements"]
            if e["kind"] != kind or not refinements:
                continue
            items = [f"{c_name(r)} = {i}" for i, (r, _) in enumerate(refinements)]
            out.append(f"namespace zuv::refine::{e['cpp']} {{  // {e['name']}")
            out.extend(constant_lines(items))
            out.append("}")
        out.append("")
    return "\n".join(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", default=os.path.join(root, LIST_SOURCE))
    ap.add_argument("--signatures", default=os.path.join(root, SIGNATURES_SOURCE))
    ap.add_argument("--natives", default=os.path.join(root, BOOT_SOURCE))
    ap.add_argument("--out-root", default=root)
    args = ap.parse_args()
    try:
        entries = read_list(args.list)
        check(entries, read_signatures(args.signatures))
        natives = natives_of(entries)
        slots = slots_of(entries)
        files = {
            BOOT_SOURCE: rewrite_boot(args.natives, boot_section(entries)),
            REFINEMENTS_OUT: refinements_header(entries),
            NAMES_OUT: names_header(entries, natives),
            SLOTS_OUT: slots_header(slots),
        }
        for room in ROOMS:
            files[f"src/{room}/natives-list.h"] = room_header(room, natives, slots)
    except (SpecError, marked.MarkError) as e:
        print(f"gen-natives: {e}", file=sys.stderr)
        return 1
    for name, text in files.items():
        marked.write(os.path.join(args.out_root, name), text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
