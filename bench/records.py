# records: a table of records filtered, projected and gathered round after round
seed = 5
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return int(seed * n / 139968)

names = ["ada", "bob", "cy", "dee", "eve", "fay", "gus", "hal"]
table = []
def make_table():
    table.clear()
    for i in range(1, 4001):
        table.append([i, names[draw(8)], draw(1000), draw(3) == 0])

kept = 0
gathered = 0
check = 0
for _ in range(40):
    make_table()
    table[:] = [r for r in table if not (r[2] < 300)]
    kept += len(table)
    picked = []
    for r in table:
        if r[3]:
            picked.append(r[1])
            picked.append(r[2])
    gathered += len(picked)
    for k in range(0, len(picked), 2):
        name, score = picked[k], picked[k + 1]
        check = (check * 7 + score + len(name)) % 1000003
    ids = [r[0] for r in table]
    ids = [x for k in range(0, len(ids), 2) if ids[k] % 2 == 0 for x in ids[k:k + 2]]
    for i in ids:
        check = (check + i) % 1000003
print("kept:", kept, "gathered:", gathered, "checksum:", check)
