# gauss: linear systems solved by elimination on lists of floats

seed = 23


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


size = 190


def make_system(n):
    a = []
    for _ in range(n):
        row = []
        for _ in range(n):
            row.append((draw(2001) - 1000) / 100.0)
        a.append(row)
    b = []
    for row in a:
        s = 0.0
        for j in range(1, n + 1):
            s = s + row[j - 1] * j
        b.append(s)
    return a, b


swaps = 0


def solve(a, b):
    global swaps
    n = len(a)
    k = 0
    while k < n:
        p = k
        best = abs(a[k][k])
        i = k + 1
        while i < n:
            v = abs(a[i][k])
            if v > best:
                best = v
                p = i
            i = i + 1
        if p != k:
            a[k], a[p] = a[p], a[k]
            b[k], b[p] = b[p], b[k]
            swaps = swaps + 1
        row_k = a[k]
        i = k + 1
        while i < n:
            row_i = a[i]
            f = row_i[k] / row_k[k]
            j = k
            while j < n:
                row_i[j] = row_i[j] - f * row_k[j]
                j = j + 1
            b[i] = b[i] - f * b[k]
            i = i + 1
        k = k + 1
    x = [0.0] * n
    i = n - 1
    while i >= 0:
        row_i = a[i]
        s = b[i]
        j = i + 1
        while j < n:
            s = s - row_i[j] * x[j]
            j = j + 1
        x[i] = s / row_i[i]
        i = i - 1
    return x


for round in range(1, 6):
    a, b = make_system(size)
    x = solve(a, b)
    err = 0.0
    total = 0.0
    for i in range(1, size + 1):
        err = err + abs(x[i - 1] - i)
        total = total + x[i - 1]
    print("system", round, "swaps:", swaps, "total:", int(total * 1000), "error e-12:", int(err * 1e12))
