def make_seq(n, seed):
    return [(i * seed + 3) % 5 for i in range(1, n + 1)]
def distance(a, b):
    m = len(a); n = len(b)
    prev = list(range(n + 1))
    i = 0
    while i < m:
        cur = [i + 1]
        x = a[i]
        j = 0
        while j < n:
            cost = 0 if x == b[j] else 1
            d = prev[j] + cost
            d = min(d, prev[j + 1] + 1)
            d = min(d, cur[-1] + 1)
            cur.append(d)
            j += 1
        prev = cur
        i += 1
    return prev[-1]
total = 0
for k in range(1, 25):
    total += distance(make_seq(300, k + 6), make_seq(280, k + 11))
print(total)
