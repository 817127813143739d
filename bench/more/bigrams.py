# bigrams: the most frequent pairs of words in a generated text
seed = 3


def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


words = "the quick brown fox jumps over a lazy dog while seven wizards quietly hex the jovial vexed bank clerk and my big sphinx of quartz judges every vow".split(" ")

lines = []
for _ in range(90000):
    line = ""
    for _ in range(4 + rand(12)):
        line += words[rand(len(words))]
        line += " "
    lines.append(line.strip())

counts = {}
firsts = {}
for line in lines:
    ws = line.split(" ")
    prev = None
    for w in ws:
        w = w.lower()
        n = firsts.get(w)
        if n:
            firsts[w] = n + 1
        else:
            firsts[w] = 1
        if prev:
            key = prev + " " + w
            n = counts.get(key)
            if n:
                counts[key] = n + 1
            else:
                counts[key] = 1
        prev = w

pairs = []
for k, v in counts.items():
    pairs.append((v, k))
pairs.sort(key=lambda p: p[0], reverse=True)
print("distinct pairs:", len(pairs))
for i in range(7):
    print(pairs[i][1], pairs[i][0])
total = 0
for k, v in firsts.items():
    total += v
print("words:", total)
