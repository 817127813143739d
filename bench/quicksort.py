import random
def qsort(b):
    if len(b) <= 1: return list(b)
    p = b[0]; lo = []; hi = []
    for x in b[1:]:
        if x < p: lo.append(x)
        else: hi.append(x)
    r = []; r += qsort(lo); r.append(p); r += qsort(hi); return r
random.seed(3)
data = [random.randint(1, 100000) for i in range(20000)]
for _ in range(5): r = qsort(data)
print(r[0], r[-1], len(r))
