# word count: the most frequent words of a generated text. A text built from pieces, split
# into lines and words, each word uppercased and counted in a dict, the counts sorted from
# the most frequent. Prints the number of words, of distinct words, and the ten most frequent.

syllables = ["ka", "lo", "mi", "su", "te", "ra", "no", "vi", "de", "pa", "zu", "ge"]

seed = 7


# A whole number from 0 to below n, from the generator's high digits (its low ones cycle).
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


# A vocabulary of words made of two to four syllables, in lowercase.
vocabulary = []
for _ in range(800):
    word = []
    for _ in range(2 + draw(3)):
        word.append(syllables[draw(len(syllables))])
    vocabulary.append("".join(word))

# Lines of 4 to 12 words; a word's rank is drawn so that the first words are the commonest.
parts = []
for _ in range(120000):
    for _ in range(4 + draw(9)):
        r = draw(1000)
        parts.append(vocabulary[r * r // 1250])
        parts.append(" ")
    parts.append("\n")
text = "".join(parts)

counts = {}
total = 0
for line in text.split("\n"):
    for w in line.split(" "):
        if w:
            w = w.upper()
            c = counts.get(w)
            if c:
                counts[w] = c + 1
            else:
                counts[w] = 1
            total = total + 1

pairs = sorted(counts.items(), key=lambda p: p[1], reverse=True)
print("words:", total, "distinct:", len(counts))
for w, c in pairs[:10]:
    print(w, c)
