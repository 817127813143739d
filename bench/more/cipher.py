# cipher: a text drawn from a word list, enciphered and deciphered with a keyword

seed = 11
def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return int(seed * n / 139968)

words = ["attack", "at", "dawn", "the", "river", "crossing", "north", "bridge", "hold", "until",
    "relieved", "signal", "with", "three", "lamps", "supply", "train", "arrives", "monday", "night"]

text = []
length = 0
while length < 480000:
    w = words[rand(len(words))]
    s = ". " if rand(9) == 0 else " "
    text.append(w)
    text.append(s)
    length += len(w) + len(s)
text = "".join(text)

def shift_text(text, key, direction):
    out = []
    size = len(key)
    k = 0
    for c in text:
        if "a" <= c <= "z":
            n = ord(key[k % size]) - 97
            n = (ord(c) - 97 + n * direction + 26) % 26
            out.append(chr(n + 97))
            k += 1
        else:
            out.append(c)
    return "".join(out)

secret = shift_text(text, "lemonade", 1)
plain = shift_text(secret, "lemonade", -1)
print("length:", len(secret), "same:", "true" if plain == text else "false")

total = 0
i = 0
for c in secret:
    i += 1
    total = (total * 31 + ord(c) + i) % 1000003
print("checksum:", total)

counts = {}
for c in secret:
    if "a" <= c <= "z":
        n = counts.get(c)
        if n:
            counts[c] = n + 1
        else:
            counts[c] = 1
line = []
for c in "abcdefghijklmnopqrstuvwxyz":
    line.append(c + ":" + str(counts.get(c, 0)))
print(" ".join(line))
print(secret[:60])
