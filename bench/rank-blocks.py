# rank-blocks: rows as lists sorted by their second value, then by label on ties.
import functools

seed = 5
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

labels = ["red", "Green", "blue", "amber", "teal", "Navy", "olive", "plum"]
rows = []
for i in range(1, 5001):
    rows.append([i, draw(1000), labels[draw(8)]])

def before(a, b):
    if a[1] == b[1]:
        x, y = a[2].upper(), b[2].upper()
        if x == y:
            return -1 if a[0] < b[0] else 1
        return -1 if x < y else 1
    return -1 if a[1] < b[1] else 1

check = 0
for rnd in range(12):
    for r in rows:
        r[1] = r[1] + draw(21) - 10
    rows.sort(key=functools.cmp_to_key(before))
    for k in range(40):
        check = (check * 31 + rows[k][0]) % 1000003
print(check)
