def fill(b, n, seed):
    x = seed
    i = 1
    while i <= n:
        x = (x * 1103 + 12345) % 65536
        b[i - 1] = x % 1000 - 500
        i += 1

def prefix(b, n):
    s = 0
    for i in range(n):
        s += b[i]
        b[i] = s

def best_window(p, n, w):
    best = p[w - 1]
    i = w + 1
    while i <= n:
        s = p[i - 1] - p[i - w - 1]
        if s > best:
            best = s
        i += 1
    return best

n = 20000
b = [0] * n
total = 0
for rnd in range(1, 31):
    fill(b, n, rnd)
    prefix(b, n)
    total += best_window(b, n, 50) + best_window(b, n, 500)
print(total)
print(b[n - 1])
