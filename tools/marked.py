"""The generators' one way to write into a file that people edit too: the part between a begin
line and an end line is the generator's, the rest stays as it was. Marker lines are matched
without their indentation and are kept; a file must hold exactly as many parts as the generator
writes, so that a part left over (or a marker lost in an edit) cannot keep stale words.
"""
import os


class MarkError(Exception):
    pass


def parts(lines, begin, end, where):
    """The (begin line, end line) indexes of each part marked by begin and end, in order."""
    found, i = [], 0
    while i < len(lines):
        if lines[i].strip() != begin:
            i += 1
            continue
        stop = i + 1
        while stop < len(lines) and lines[stop].strip() not in (begin, end):
            stop += 1
        if stop == len(lines) or lines[stop].strip() != end:
            raise MarkError(f'{where}: the part opened by line {i + 1} has no end line {end!r}')
        found.append((i, stop))
        i = stop + 1
    return found


def rewrite(text, begin, end, block, where, at=0, count=1):
    """The text with the lines of its at-th part replaced by block (a list of lines). The text
    must hold count parts marked by begin and end."""
    lines = text.split('\n')
    found = parts(lines, begin, end, where)
    if not found:
        raise MarkError(f'{where}: no line {begin!r} marks where the written part goes')
    if len(found) != count:
        raise MarkError(f'{where}: {len(found)} parts are marked by {begin!r} where it writes {count}')
    start, stop = found[at]
    return '\n'.join(lines[:start + 1] + block + lines[stop:])


def write(path, text):
    """Writes text to path unless the file already holds it (so that nothing built from it is
    remade); gives whether it wrote."""
    try:
        with open(path, encoding='utf-8', newline='') as f:
            if f.read() == text:
                return False
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    return True
