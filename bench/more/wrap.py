# wrap: generated paragraphs wrapped and justified to a width

seed = 31


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


vocabulary = ["time", "person", "year", "way", "day", "thing", "man", "world", "life", "hand", "part",
              "child", "eye", "woman", "place", "work", "week", "case", "point", "government", "company",
              "number", "group", "problem", "fact", "be", "have", "do", "say", "get", "make", "go", "know",
              "take", "see", "come", "think", "look", "want", "give", "use", "find", "tell", "ask", "seem",
              "feel", "try", "leave", "call", "good", "new", "first", "last", "long", "great", "little",
              "own", "other", "old", "right", "big", "high", "different", "small", "large", "next", "early",
              "young", "important", "few", "public", "bad", "same", "able", "to", "of", "in", "for", "on",
              "with", "at", "by", "from", "up", "about", "into", "over", "after", "the", "and", "a", "that"]


def make_paragraph():
    p = ""
    for _ in range(30 + draw(90)):
        if p:
            p = p + " "
        p = p + vocabulary[draw(len(vocabulary))]
        if 0 == draw(9):
            p = p + ("." if 0 == draw(3) else ",")
    p = p + "."
    return p


def justify(line, width):
    words = line.split(" ")
    gaps = len(words) - 1
    if gaps == 0:
        return line
    spare = width
    for w in words:
        spare = spare - len(w)
    each = spare // gaps
    extra = spare % gaps
    out = ""
    for w in words:
        if out:
            out = out + " " * each
            if extra > 0:
                out = out + " "
                extra = extra - 1
        out = out + w
    return out


def wrap(text, width, lines):
    rest = text
    while len(rest) > width:
        i = width + 1
        while i > 0 and rest[i - 1] != " ":
            i = i - 1
        if i == 0:
            lines.append(rest[:width])
            rest = rest[width:]
        else:
            lines.append(justify(rest[:i - 1], width))
            rest = rest[i:]
    lines.append(rest)


lines = []
for n in range(1, 12001):
    para = make_paragraph()
    wrap(para, 40 + (n % 3 * 12), lines)
    lines.append("")

parts = []
for line in lines:
    parts.append(line)
    parts.append("\n")
text = "".join(parts)
check = 0
for line in lines:
    check = (check * 3 + len(line)) % 1000003
widest = 0
for line in lines:
    widest = max(widest, len(line))
print("lines:", len(lines), "length:", len(text), "widest:", widest, "checksum:", check)
for line in lines[:8]:
    print(line)
