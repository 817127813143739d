#!/usr/bin/env python3
# Checks that the floors of src/ hold, in two ways: a file includes headers of its own floor and
# those below it only, and a built object file uses no symbol that only objects of a higher floor
# define (a call declared by hand, or through a header of its own floor, is still a call up).
# Exceptions not yet mended stand in scripts/layers-allowed.txt and scripts/links-allowed.txt;
# the check fails on a new one, and on an allowed one that is gone, so the lists only ever shrink.
#
#   check-layers.py [--objects BUILD] [--count] [--update]
# BUILD is a CMake build folder whose src/ objects are read; when it is left out, build/release
# is read if it has been built, and the link check is skipped, saying so, if not. An object may
# be a batch of files (CMakeLists.txt's ZUV_UNITY) as long as they are of one floor, as the
# build makes them: calls between files of one object never show in it, so an object of two
# floors fails the check.
import os
import re
import subprocess
import sys

# Lowest first; the reader (text and binary to values) and I/O share one floor. The program's
# entry and the start-up sequence stand above all they start.
FLOORS = [['runtime'], ['memory'], ['datatypes'], ['evaluator'], ['reader', 'io'], ['library'], ['ridi'],
          ['console'], ['program']]
RANK = {folder: i for i, floor in enumerate(FLOORS) for folder in floor}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z]+)/([^"]+)"')
# nm's letters for a symbol an object defines (weak ones too: an inline function kept out of
# line is defined by every object that uses it).
DEFINED = set('TDBRVWGSCiu')


def floor_of(path):
    parts = path.split('/')
    return RANK.get(parts[1]) if len(parts) > 2 and parts[0] == 'src' else None


def upward_includes(root):
    found = []
    src = os.path.join(root, 'src')
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            floor = floor_of(path)
            if floor is None:
                continue
            with open(os.path.join(root, path), encoding='utf-8') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) in RANK and RANK[m.group(1)] > floor:
                        found.append(f'{path} {m.group(1)}/{m.group(2)}')
    return found


UNITY_INCLUDE = re.compile(r'#include\s+"([^"]+)"')


def batch_sources(root, unity_source):
    """The source files a batched object was compiled from (CMake's unity build writes one file
    that includes them), relative to root; None where one of them lies outside it."""
    sources = []
    with open(unity_source, encoding='utf-8') as f:
        for line in f:
            m = UNITY_INCLUDE.match(line)
            if m:
                path = os.path.relpath(os.path.realpath(m.group(1)), os.path.realpath(root))
                if path.startswith('..'):
                    return None
                sources.append(path)
    return sources


def floor_objects(root, build):
    """The object files of the floors' code, each with the source files it was compiled from: one
    for a file compiled alone, up to eight for a batch, which must all be of one floor. An object
    whose source is gone (a file moved or deleted since that build) is left out: the build keeps
    it on disk. Returns the objects and the batches found holding files of two floors."""
    objects = {}
    mixed = []
    top = os.path.join(build, 'src', 'CMakeFiles')
    for folder, _, files in os.walk(top):
        for name in files:
            if not name.endswith('.o'):
                continue
            inside = os.path.relpath(os.path.join(folder, name), top)
            target, _, source = inside.partition('/')
            if not target.endswith('.dir'):
                continue
            if source.startswith('Unity/'):
                unity_source = os.path.join(folder, name[:-2])
                if not os.path.exists(unity_source):
                    continue
                paths = batch_sources(root, unity_source)
            else:
                paths = ['src/' + source[:-2]]
            if not paths or not all(os.path.exists(os.path.join(root, path)) for path in paths):
                continue
            floors = {floor_of(path) for path in paths}
            if None in floors:
                continue
            if len(floors) > 1:
                # Calls between its files would never show as the object's own: the check
                # would be blind to them.
                mixed.append(', '.join(paths))
                continue
            objects[os.path.join(folder, name)] = paths
    return objects, mixed


def naming(paths, name, root):
    """The file of an object's sources that an upward link is charged to: where the object is a
    batch, the one whose text names the symbol (all of them, joined, where that is not one)."""
    if len(paths) == 1:
        return paths[0]
    last = re.split(r'::|~', name.split('<', 1)[0])[-1].strip()
    found = []
    for path in paths:
        with open(os.path.join(root, path), encoding='utf-8') as f:
            if re.search(r'\b' + re.escape(last) + r'\b', f.read()):
                found.append(path)
    return found[0] if len(found) == 1 else ','.join(found or paths)


def plain_name(demangled):
    """A function's name without its parameters, so that a changed signature keeps its entry."""
    depth = 0
    for i, c in enumerate(demangled):
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c == '(' and depth == 0 and i > 0 and not demangled[:i].endswith('operator'):
            return demangled[:i]
    return demangled


def upward_links(root, build):
    objects, mixed = floor_objects(root, build)
    if not objects:
        return None, mixed
    listing = subprocess.run(['nm', '-A', '--no-sort'] + sorted(objects), capture_output=True, text=True,
                             check=True).stdout
    defined = {}  # symbol -> the objects that define it
    used = {}     # object -> the symbols it leaves to others
    for line in listing.splitlines():
        obj, _, rest = line.partition(':')
        fields = rest.split()
        if len(fields) < 2 or obj not in objects:
            continue
        kind, symbol = fields[-2], fields[-1]
        if kind == 'U':
            used.setdefault(obj, set()).add(symbol)
        elif kind in DEFINED:
            defined.setdefault(symbol, set()).add(obj)
    raw = []
    for obj in sorted(objects):
        floor = floor_of(objects[obj][0])
        for symbol in used.get(obj, ()):
            owners = defined.get(symbol)
            if owners and all(floor_of(objects[owner][0]) > floor for owner in owners):
                raw.append((obj, min(owners, key=lambda o: objects[o]), symbol))
    names = subprocess.run(['c++filt'], input='\n'.join(s for _, _, s in raw), capture_output=True, text=True,
                           check=True).stdout.splitlines() if raw else []
    found = set()
    for (user, owner, _), name in zip(raw, names):
        name = plain_name(name)
        found.add(f'{naming(objects[user], name, root)} {naming(objects[owner], name, root)} {name}')
    return sorted(found), mixed


def read_list(path):
    entries = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                entries.append(' '.join(line.split()))
    return entries


def rewrite_list(path, found):
    # For after a move, never to let a new one through.
    with open(path, encoding='utf-8') as f:
        head = [line for line in f if line.startswith('#')]
    with open(path, 'w', encoding='utf-8') as f:
        f.writelines(head)
        f.writelines(entry + '\n' for entry in found)


def compare(found, allowed, what, list_name):
    new = sorted(set(found) - set(allowed))
    gone = sorted(set(allowed) - set(found))
    for entry in new:
        print(f'{what}: {entry}')
    for entry in gone:
        print(f'no longer {what}, remove from scripts/{list_name}: {entry}')
    return bool(new or gone)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, 'build', 'release')
    if '--objects' in argv:
        build = os.path.abspath(argv[argv.index('--objects') + 1])
        if not os.path.isdir(build):
            print(f'no build folder {build}')
            return 1
    includes_path = os.path.join(root, 'scripts', 'layers-allowed.txt')
    links_path = os.path.join(root, 'scripts', 'links-allowed.txt')
    includes = upward_includes(root)
    links, mixed = upward_links(root, build)
    for batch in mixed:
        print(f'an object of two floors, whose calls between them go unseen: {batch}')
    if '--count' in argv:
        print(f'{len(includes)} upward includes')
        if links is not None:
            pairs = {tuple(entry.split(' ', 2)[:2]) for entry in links}
            print(f'{len(links)} upward links in {len(pairs)} pairs of files')
        return 0
    if '--update' in argv:
        if mixed:
            return 1
        rewrite_list(includes_path, includes)
        if links is not None:
            rewrite_list(links_path, links)
        return 0
    failed = bool(mixed)
    failed |= compare(includes, read_list(includes_path), 'upward include', 'layers-allowed.txt')
    allowed_links = read_list(links_path)
    if links is None:
        # A build named on purpose must have been read: a wrong folder would pass unseen.
        print(f'no objects under {build}/src: upward links not checked')
        failed |= '--objects' in argv
    else:
        failed |= compare(links, allowed_links, 'upward link', 'links-allowed.txt')
        print(f'{len(links)} upward links, {len(allowed_links)} allowed')
    print(f'{len(includes)} upward includes, {len(read_list(includes_path))} allowed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
