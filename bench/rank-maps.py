# rank-maps: records as dicts sorted by score, then by name within equal scores.
import functools

seed = 7
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "ba"]
records = []
for i in range(5000):
    name = ""
    for _ in range(2 + draw(3)):
        name += syllables[draw(10)]
    m = {}
    m["name"] = name
    m["score"] = draw(200)
    m["age"] = 18 + draw(60)
    records.append(m)

def before(a, b):
    if a["score"] == b["score"]:
        x, y = a["name"].upper(), b["name"].upper()
        return -1 if x < y else (1 if x > y else 0)
    return -1 if a["score"] > b["score"] else (1 if a["score"] < b["score"] else 0)

check = 0
for rnd in range(12):
    for m in records:
        m["score"] = m["score"] + draw(7) - 3
    records.sort(key=functools.cmp_to_key(before))
    for k, m in enumerate(records, 1):
        if k <= 50:
            check = (check * 31 + m["score"] + len(m["name"])) % 1000003
print(check)
