# csv-write: csv.writer over the tables of csv-write.zuv (peer of csv-write.zuv)
import csv, io, time
names = ["alpha", "beta, gamma", "delta", 'say "hi"', "epsilon", "two\nlines", "zeta", "Zürich"]
rows = [[i, names[i % 8], i % 1000 * 0.25, "plain-text-field-of-some-length", names[i % 7], "another field here with words", i * 7] for i in range(1, 300001)]
t = time.perf_counter()
f = io.StringIO(); csv.writer(f, lineterminator="\n").writerows(rows); out = f.getvalue()
print("records", len(out), time.perf_counter() - t)
short = [[j if j % 2 else "ab" for j in range(1, 21)] for i in range(300000)]
t = time.perf_counter()
f = io.StringIO(); csv.writer(f, lineterminator="\n").writerows(short); out = f.getvalue()
print("short", len(out), time.perf_counter() - t)
