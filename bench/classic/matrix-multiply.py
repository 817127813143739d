n = 180
def make_matrix(n, seed):
    m = []
    for i in range(1, n + 1):
        row = []
        for j in range(1, n + 1):
            row.append(((((i * 7 + j) * 13) + seed) % 17) / 17.0)
        m.append(row)
    return m
def mat_mul(a, b, n):
    c = []
    i = 0
    while i < n:
        row = []
        ai = a[i]
        j = 0
        while j < n:
            s = 0.0
            k = 0
            while k < n:
                s = s + ai[k] * b[k][j]
                k = k + 1
            row.append(s)
            j = j + 1
        c.append(row)
        i = i + 1
    return c
a = make_matrix(n, 1)
b = make_matrix(n, 2)
c = mat_mul(a, b, n)
t = 0.0
for row in c:
    for x in row:
        t = t + x
print(int(t * 1000))
