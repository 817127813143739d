#!/usr/bin/env python3
# Holds the cell layer's edge. Outside it, no code reads or writes a cell's data words by
# position; inside it, every function that touches them checks the cell's type in the test build.
#   raw reads    data1..3, int1..3(), float23() and their setters, counted per file of src/
#                outside the cell layer against scripts/cell-reads.txt
#   raw writes   cell::make with data words, a cell's words listed in braces (Cell{header,
#                words...}) and 16-byte images of a cell (CellBits), counted the same way
#                against scripts/cell-writes.txt: a value is made through its datatype's maker
#                (integer::make_at, pair::make_at, series::make_at, logic::constant, ...)
#   unchecked    a function of a cell-layer header that touches a data word without checking
#                the cell's type (ZUV_EXPECT_TYPE, or a maker's assert): fails outright
# A file with more than its baseline fails; the baselines are only ever lowered.
#   --update  lowers the baselines to the tree (refused while a file is over its baseline)
#   --count   prints the totals
import os
import re
import sys

RAW = re.compile(r'\bdata[123]\b|\bint[123]\(\)|\b(?:set_)?float23\(|\bset_data1\(')
MAKE = re.compile(r'\bcell::make\(')
BITS = re.compile(r'\bCellBits\b')
# A cell's words in braces, as an initialiser or a temporary; a list of other cells (Cell
# args[2] = {a, b}) and an empty cell (Cell c = {}) are not one.
BRACES = re.compile(r'\bCell\s*(?:\w+\s*=\s*)?\{([^{}]*)\}')
LINE_COMMENT = re.compile(r'//.*')

# The cell itself, whose generic copies and whole-cell stores every maker builds on.
CELL = 'src/memory/cell.h'
# The layouts the floor below the datatypes reads: a context's cell, a datatype! value, and the
# node references and fields of values that the collector, stacks and tables read.
LOW_LAYOUTS = {'src/memory/context-node.h', 'src/memory/datatype.h', 'src/memory/value-refs.h'}
# The datatypes' headers that name their data words: accessors and makers. Any other header
# (and every .cpp) reaches the words through these.
DATATYPE_LAYOUTS = {f'src/datatypes/{name}.h' for name in (
    'block', 'char', 'date', 'error', 'event', 'float', 'function', 'handle', 'image', 'integer',
    'logic', 'money', 'object', 'pair', 'point', 'series', 'tuple', 'typeset', 'vector', 'word')}


def in_cell_layer(path):
    return path == CELL or path in LOW_LAYOUTS or path in DATATYPE_LAYOUTS


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    return '\n'.join(LINE_COMMENT.sub('', line) for line in text.split('\n'))


def call_arguments(text, open_paren):
    # The number of top-level arguments of the call whose '(' is at open_paren.
    depth, count, empty = 0, 1, True
    for ch in text[open_paren:]:
        if ch in '([{':
            depth += 1
        elif ch in ')]}':
            depth -= 1
            if depth == 0:
                return 0 if empty else count
        elif ch == ',' and depth == 1:
            count += 1
        elif not ch.isspace() and depth >= 1:
            empty = False
    return count


def positional_makes(text):
    # The cell::make calls given data words (one given only the datatype writes none) and the
    # cells written out in braces, and whether each names its datatype as a constant.
    for m in MAKE.finditer(text):
        if call_arguments(text, m.end() - 1) > 2:
            yield re.match(r'[^,]*,\s*Type::\w+\s*,', text[m.end():]) is not None
    for m in BRACES.finditer(text):
        if ',' in m.group(1):
            yield re.match(r'\s*static_cast<uint32_t>\(Type::\w+\)\s*,', m.group(1)) is not None


def count_writes(text):
    return sum(1 for _ in positional_makes(text)) + len(BITS.findall(text))


def function_bodies(text):
    # (name, body) of each function defined in a header, found by its braces: a '{' after a
    # parameter list opens one, anything else (namespace, struct, enum, initialiser) does not.
    bodies = []
    i, start_of_statement = 0, 0
    while i < len(text):
        ch = text[i]
        if ch in ';}':
            start_of_statement = i + 1
        elif ch == '{':
            head = text[start_of_statement:i]
            if ')' in head and not re.match(r'\s*(namespace|struct|enum|class|union)\b', head):
                depth, j = 0, i
                while j < len(text):
                    if text[j] == '{':
                        depth += 1
                    elif text[j] == '}':
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                name = re.findall(r'(\w+)\s*\(', head)
                bodies.append((name[0] if name else '?', text[i:j + 1]))
                i = j
                start_of_statement = j + 1
            else:
                start_of_statement = i + 1
        i += 1
    return bodies


def unchecked_in(text):
    # The functions of a header's text that touch a data word without checking the type. A
    # maker that names its datatype needs no check of it; one given the datatype asserts what
    # it accepts.
    return [name for name, body in function_bodies(strip_comments(text))
            if (RAW.search(body) or BITS.search(body) or not all(positional_makes(body))) and
            'ZUV_EXPECT_TYPE' not in body and 'assert(' not in body]


def unchecked_accessors(root):
    found = []
    for path in sorted(LOW_LAYOUTS | DATATYPE_LAYOUTS):
        with open(os.path.join(root, path), encoding='utf-8') as f:
            found += [f'{path}: {name} touches a data word without checking the type'
                      for name in unchecked_in(f.read())]
    return found


# The counting on small texts, each with what it must find, so that a change to the patterns
# cannot quietly stop the check from seeing a write.
SELF_TEST_WRITES = [
    ('cell::make(c, Type::unset);', 0),
    ('cell::make(c, Type::integer, 0, f(a, b));', 1),
    ('cell::make(\n    c,\n    t, 0, node(s), 0);', 1),
    ('cell::make(c, t, x ? 1 : 0);', 1),
    ('// cell::make(c, Type::integer, 0, 1)', 0),
    ('/* cell::make(c, Type::integer, 0, 1) */ x = 1;', 0),
    ('cell::CellBits w; std::memcpy(out, &w, 16);', 1),
    ('integer::make_at(c, 1); word::make_at(c, Type::word, 0, 1, -1);', 0),
    ('const Cell shared = {static_cast<uint32_t>(Type::none), 0, 0, 0};', 1),
    ('Cell i = k ? *k : Cell{static_cast<uint32_t>(Type::integer), 0, uint32_t(n), 0};', 1),
    ('Cell args[2] = {*a, none::shared}; Cell w = {}; Cell c{};', 0),
]
SELF_TEST_UNCHECKED = [
    ('inline int32_t f(const Cell* c) { return c->int1(); }', ['f']),
    ('inline int32_t f(const Cell* c) {\n    ZUV_EXPECT_TYPE(c, lineage::word);\n    return c->int1();\n}', []),
    ('inline void set(Cell* c, uint32_t v) { c->data3 = v; }', ['set']),
    ('inline void make_at(Cell* c, int32_t x) { cell::make(c, Type::pair, 0, x, x); }', []),
    ('inline void make_at(Cell* c, Type t, Ref n) { cell::make(c, t, 0, n, 0); }', ['make_at']),
    ('inline void make_at(Cell* c, Type t, Ref n) {\n    assert(in_family(layout, t));\n'
     '    cell::make(c, t, 0, n, 0);\n}', []),
    ('namespace a {\nstruct S { int x; };\ninline int g(const Cell* c) { return refs::y(c); }\n}', []),
    ('constexpr Cell constant(bool v) { return Cell{static_cast<uint32_t>(Type::logic), v, 0, 0}; }', []),
    ('constexpr Cell of(Type t, uint32_t v) { return Cell{static_cast<uint32_t>(t), v, 0, 0}; }', ['of']),
]


def self_test():
    failed = 0
    for text, expected in SELF_TEST_WRITES:
        if (n := count_writes(strip_comments(text))) != expected:
            print(f'self-test: {n} positional writes found in {text!r}, {expected} expected')
            failed += 1
    for text, expected in SELF_TEST_UNCHECKED:
        if (names := unchecked_in(text)) != expected:
            print(f'self-test: {names} unchecked in {text!r}, {expected} expected')
            failed += 1
    return failed


def count_raw(root):
    reads, writes = {}, {}
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        for name in files:
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            if in_cell_layer(path):
                continue
            with open(os.path.join(root, path), encoding='utf-8') as f:
                text = strip_comments(f.read())
            if n := len(RAW.findall(text)):
                reads[path] = n
            if n := count_writes(text):
                writes[path] = n
    return reads, writes


def read_baseline(path):
    baseline = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if len(line) == 2:
                baseline[line[0]] = int(line[1])
    return baseline


def write_baseline(path, counts):
    with open(path, encoding='utf-8') as f:
        head = [line for line in f if line.startswith('#')]
    with open(path, 'w', encoding='utf-8') as f:
        f.writelines(head)
        f.writelines(f'{p} {counts[p]}\n' for p in sorted(counts))


def over_baseline(counts, baseline, what):
    over = sorted(p for p in counts if counts[p] > baseline.get(p, 0))
    for p in over:
        print(f'{p}: {counts[p]} {what}, {baseline.get(p, 0)} allowed')
    return over


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    paths = {'reads': os.path.join(root, 'scripts', 'cell-reads.txt'),
             'writes': os.path.join(root, 'scripts', 'cell-writes.txt')}
    if self_test():
        return 1
    reads, writes = count_raw(root)
    counts = {'reads': reads, 'writes': writes}
    if '--count' in sys.argv:
        print(f'reads {sum(reads.values())} writes {sum(writes.values())} '
              f'(in {len(writes)} files)')
        return 0
    baselines = {k: read_baseline(p) for k, p in paths.items()}
    over = (over_baseline(reads, baselines['reads'], 'raw cell reads') +
            over_baseline(writes, baselines['writes'], 'positional cell writes'))
    if '--update' in sys.argv:
        if over:
            print('Not updated: a baseline is only ever lowered')
            return 1
        for k, p in paths.items():
            write_baseline(p, counts[k])
        return 0
    unchecked = unchecked_accessors(root)
    for line in unchecked:
        print(line)
    if over or unchecked:
        print('Read, write and make values through their datatype\'s named accessors and makers '
              '(series::head, integer::get, pair::make_at, word::make_unbound, ...), or add one '
              'to the datatype\'s header, checking the cell\'s type; raw data words belong to '
              'src/memory/cell.h and the layout headers listed in scripts/check-cell-reads.py.')
    for k in ('reads', 'writes'):
        below = sorted(p for p in baselines[k] if counts[k].get(p, 0) < baselines[k][p])
        if below:
            print(f'{len(below)} files now below their {k} baseline: '
                  'scripts/check-cell-reads.py --update lowers it')
        print(f'{sum(counts[k].values())} raw cell {k} outside the cell layer, '
              f'{sum(baselines[k].values())} allowed')
    return 1 if over or unchecked else 0


if __name__ == '__main__':
    sys.exit(main())
