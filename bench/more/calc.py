# calc: a small language of assignments read by a hand-written scanner

seed = 5


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


names = ["a", "b", "x", "y", "ab", "cd", "ef", "tmp", "sum", "acc", "n", "k"]
ops = [" + ", " * ", " ~ ", "+", "*"]
parts = []
for _ in range(20000):
    parts.append(names[draw(len(names))] + " = ")
    for _ in range(1 + draw(6)):
        if 0 == draw(3):
            parts.append(names[draw(len(names))])
        else:
            parts.append(str(draw(1000)))
        parts.append(ops[draw(len(ops))])
    parts.append(str(draw(100)) + ";\n")
text = "".join(parts)

digit = set("0123456789")
letter = set("abcdefghijklmnopqrstuvwxyz")
blank = set(" \t")
vars = {}
checksum = 0


def apply_op(op, acc, value):
    if op == "+":
        acc = acc + value
    elif op == "*":
        acc = acc * value
    elif op == "~":
        acc = abs(acc - value)
    return acc % 10007


def skip_blanks(text, pos, n):
    while pos < n and text[pos] in blank:
        pos += 1
    return pos


# Reads a number or a name at pos; gives the new position and the value, or -1.
def term(text, pos, n):
    start = pos
    while pos < n and text[pos] in digit:
        pos += 1
    if pos > start:
        return pos, int(text[start:pos])
    while pos < n and text[pos] in letter:
        pos += 1
    if pos > start:
        return pos, vars.get(text[start:pos], 0)
    return -1, 0


def statement(text, pos, n):
    global checksum
    start = pos
    while pos < n and text[pos] in letter:
        pos += 1
    if pos == start:
        return -1
    target = text[start:pos]
    pos = skip_blanks(text, pos, n)
    if pos >= n or text[pos] != "=":
        return -1
    pos = skip_blanks(text, pos + 1, n)
    pos, acc = term(text, pos, n)
    if pos < 0:
        return -1
    while True:
        p = skip_blanks(text, pos, n)
        if p < n and text[p] in "+*~":
            op = text[p]
            p, value = term(text, skip_blanks(text, p + 1, n), n)
            if p < 0:
                break
            acc = apply_op(op, acc, value)
            pos = p
        else:
            break
    pos = skip_blanks(text, pos, n)
    if pos >= n or text[pos] != ";":
        return -1
    vars[target] = acc
    checksum = (checksum + acc) % 1000003
    return pos + 1


def program(text):
    n = len(text)
    pos = 0
    count = 0
    while True:
        p = statement(text, pos, n)
        if p < 0:
            break
        count += 1
        while p < n and (text[p] == "\n" or text[p] in blank):
            p += 1
        pos = p
    return count > 0 and pos == n


for run in range(1, 9):
    ok = program(text)
    line = [k + "=" + str(vars[k]) for k in sorted(vars)]
    print(run, "true" if ok else "false", checksum, " ".join(line))
print("characters:", len(text))
