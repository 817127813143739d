w = 64; h = 64
grid = []
for y in range(1, h + 1):
    row = []
    for x in range(1, w + 1):
        row.append(1 if ((x * 3 + y) * 5 + x * y) % 7 == 0 else 0)
    grid.append(row)
def step(g):
    new = []
    y = 0
    while y < h:
        row = []
        ym = h - 1 if y == 0 else y - 1
        yp = 0 if y == h - 1 else y + 1
        up = g[ym]; down = g[yp]
        x = 0
        while x < w:
            xm = w - 1 if x == 0 else x - 1
            xp = 0 if x == w - 1 else x + 1
            n = up[xm] + up[x] + up[xp] + g[y][xm] + g[y][xp] + down[xm] + down[x] + down[xp]
            row.append(1 if n == 3 or (n == 2 and g[y][x] == 1) else 0)
            x += 1
        new.append(row)
        y += 1
    return new
for _ in range(600):
    grid = step(grid)
print(sum(sum(r) for r in grid))
