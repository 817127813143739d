# lzw: a generated text compressed and expanded again

words = ["the", "a", "river", "stone", "quiet", "moves", "under", "light", "and", "of", "slowly",
         "bridge", "water", "over", "old", "town", "where", "rain", "falls", "on", "roofs"]
marks = ["", "", "", ",", "", ".", "", ";"]

seed = 9


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


parts = []
length = 0
while length < 900000:
    for s in (words[draw(len(words))], marks[draw(len(marks))], "\n" if draw(12) == 0 else " "):
        parts.append(s)
        length = length + len(s)
text = "".join(parts)


def compress(text):
    table = {}
    for i in range(256):
        table[chr(i)] = i
    next_code = 256
    out = []
    w = ""
    for c in text:
        wc = w + c
        if wc in table:
            w = wc
        else:
            out.append(table[w])
            table[wc] = next_code
            next_code = next_code + 1
            w = c
    if w:
        out.append(table[w])
    return out


def expand(codes):
    table = [chr(i) for i in range(256)]
    out = []
    w = table[codes[0]]
    out.append(w)
    for code in codes[1:]:
        if code < len(table):
            entry = table[code]
        else:
            entry = w + w[0]
        out.append(entry)
        table.append(w + entry[0])
        w = entry
    return "".join(out)


codes = compress(text)
check = 0
for code in codes:
    check = (check * 31 + code) % 1000003
back_again = expand(codes)
print("text:", len(text), "codes:", len(codes), "largest:", sorted(codes)[-1])
print("checksum:", check, "same:", "true" if back_again == text else "false")
