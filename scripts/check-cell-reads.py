#!/usr/bin/env python3
# Counts the raw reads and writes of a cell's data words (data1..3, int1..3(), float23() and
# their setters) in each file of src/ outside the cell layer, against scripts/cell-reads.txt.
# A file with more than its baseline fails: code outside the cell layer reads a value through
# its datatype's named accessor, which checks the cell's type in the test build.
#   --update  writes the baseline from the tree (after converting files, to lower it)
#   --count   prints the total
import os
import re
import sys

RAW = re.compile(r'\bdata[123]\b|\bint[123]\(\)|\b(?:set_)?float23\(|\bset_data1\(')
LINE_COMMENT = re.compile(r'//.*')


# The layouts the floor below the datatypes reads: a context's cell, a datatype! value, and the
# node references and fields of values that the collector, stacks and tables read.
LOW_LAYOUTS = {'src/memory/cell.h', 'src/memory/context-node.h', 'src/memory/datatype.h',
               'src/memory/value-refs.h'}


def in_cell_layer(path):
    # The cell itself, and each datatype's header, which names its own data words.
    return path in LOW_LAYOUTS or (path.startswith('src/datatypes/') and path.endswith('.h'))


def count_raw(root):
    counts = {}
    src = os.path.join(root, 'src')
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            if in_cell_layer(path):
                continue
            n = 0
            with open(os.path.join(root, path), encoding='utf-8') as f:
                for line in f:
                    n += len(RAW.findall(LINE_COMMENT.sub('', line)))
            if n:
                counts[path] = n
    return counts


def read_baseline(path):
    baseline = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if len(line) == 2:
                baseline[line[0]] = int(line[1])
    return baseline


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    baseline_path = os.path.join(root, 'scripts', 'cell-reads.txt')
    counts = count_raw(root)
    if '--count' in sys.argv:
        print(sum(counts.values()))
        return 0
    if '--update' in sys.argv:
        with open(baseline_path, encoding='utf-8') as f:
            head = [line for line in f if line.startswith('#')]
        with open(baseline_path, 'w', encoding='utf-8') as f:
            f.writelines(head)
            f.writelines(f'{path} {counts[path]}\n' for path in sorted(counts))
        return 0
    baseline = read_baseline(baseline_path)
    over = sorted(path for path in counts if counts[path] > baseline.get(path, 0))
    for path in over:
        print(f'{path}: {counts[path]} raw cell reads, {baseline.get(path, 0)} allowed')
    if over:
        print('Read and write values through their datatype\'s named accessors (series::head, '
              'integer::get, pair::x, float_::get, word::index_of, ...), or add one to the '
              'datatype\'s header; raw data words belong to src/memory/cell.h and src/datatypes/*.h.')
    below = sorted(path for path in baseline if counts.get(path, 0) < baseline[path])
    if below:
        print(f'{len(below)} files now below their baseline: scripts/check-cell-reads.py --update lowers it')
    print(f'{sum(counts.values())} raw cell reads outside the cell layer, {sum(baseline.values())} allowed')
    return 1 if over else 0


if __name__ == '__main__':
    sys.exit(main())
