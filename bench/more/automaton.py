# automaton: a row of cells in a string, ruled by its neighbours for 1500 steps

width = 600
steps = 1500

def table_for(rule):
    table = ""
    for i in range(8):
        table += "#" if rule % 2 == 1 else "."
        rule = int(rule / 2)
    return table

def next_row(row, table):
    out = []
    for i in range(1, width + 1):
        left = row[width - 1 if i == 1 else i - 2]
        here = row[i - 1]
        right = row[0 if i == width else i]
        n = 0
        if left == "#":
            n += 4
        if here == "#":
            n += 2
        if right == "#":
            n += 1
        out.append(table[n])
    return "".join(out)

for rule in [30, 90, 110]:
    table = table_for(rule)
    row = list("." * width)
    row[width // 2 - 1] = "#"
    row = "".join(row)
    alive = 0
    for _ in range(steps):
        row = next_row(row, table)
        for c in row:
            if c == "#":
                alive += 1
    print("rule", rule, "alive:", alive)
    print(row[270:330])
