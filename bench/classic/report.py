# report: a long text of padded columns. One line per row joined from padded forms of
# numbers, gathered into one string. Prints the report's length, its first three lines and
# its last.

rows = 400000
parts = []
for i in range(1, rows + 1):
    n = i * 7 % 1000
    v = i % 100 * 0.25
    parts.append(f"{i:<8} {n:<8} {v:>6}\n")
report = "".join(parts)
print(len(report))
lines = report.split("\n")
for line in lines[:3]:
    print(line)
print(lines[rows - 1])
