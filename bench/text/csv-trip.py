# csv-trip: records written by csv.writer and read back by csv.reader (peer of csv-trip.zuv)
import csv, io
names = ["alpha", "beta, gamma", "delta", 'say "hi"', "epsilon", "two\nlines", "zeta", "Zürich"]
seed = 13
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

def to_csv(rows):
    f = io.StringIO()
    csv.writer(f, lineterminator="\n").writerows(rows)
    return f.getvalue()

rows = []
for i in range(1, 60001):
    rows.append([i, names[draw(len(names))], draw(1000) * 0.25, "plain-text-field", names[draw(8)]])
for _ in range(3):
    out = to_csv(rows)
print("records", len(out))
back = list(csv.reader(io.StringIO(out)))
print("rows", len(back), "same", "true" if back[776] == [str(v) for v in rows[776]] else "false")

short = []
for i in range(40000):
    short.append([j if j % 2 else "ab" for j in range(1, 21)])
for _ in range(3):
    out = to_csv(short)
print("short", len(out))
print(out[:60])
