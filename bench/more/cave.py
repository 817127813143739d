# cave: a cellular automaton smooths a random grid, a flood fill finds its caves

seed = 19


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


w = 300
h = 300

grid = []
for _ in range(h):
    row = []
    for _ in range(w):
        row.append(1 if draw(100) < 45 else 0)
    grid.append(row)


def walls_around(g, y, x):
    n = 0
    yy = y - 1
    while yy <= y + 1:
        xx = x - 1
        while xx <= x + 1:
            if yy < 1 or yy > h or xx < 1 or xx > w:
                n = n + 1
            else:
                n = n + g[yy - 1][xx - 1]
            xx = xx + 1
        yy = yy + 1
    return n


def generation(g):
    new = []
    for y in range(1, h + 1):
        row = []
        for x in range(1, w + 1):
            row.append(1 if walls_around(g, y, x) >= 5 else 0)
        new.append(row)
    return new


def count_walls(g):
    n = 0
    for row in g:
        for c in row:
            n = n + c
    return n


for i in range(1, 6):
    grid = generation(grid)
    print("generation", i, "walls:", count_walls(grid))

labels = [[0] * w for _ in range(h)]


def fill(y, x, label):
    todo = [[y, x]]
    labels[y - 1][x - 1] = label
    size = 0
    while todo:
        cell = todo.pop()
        cy = cell[0]
        cx = cell[1]
        size = size + 1
        for dy, dx in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            y = cy + dy
            x = cx + dx
            if y >= 1 and y <= h and x >= 1 and x <= w:
                if grid[y - 1][x - 1] == 0 and labels[y - 1][x - 1] == 0:
                    labels[y - 1][x - 1] = label
                    todo.append([y, x])
    return size


sizes = []
for y in range(1, h + 1):
    for x in range(1, w + 1):
        if grid[y - 1][x - 1] == 0 and labels[y - 1][x - 1] == 0:
            sizes.append(fill(y, x, 1 + len(sizes)))
print("caves:", len(sizes), "open:", sum(sizes))
print("largest:", *sorted(sizes, reverse=True)[:5])
