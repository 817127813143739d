# flood: distances in a maze by a breadth-first fill, a list used as the queue
from collections import deque

seed = 7
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return int(seed * n / 139968)

w = 240
h = 240
grid = []
for y in range(1, h + 1):
    for x in range(1, w + 1):
        grid.append('#' if (x == 1 or y == 1 or x == w or y == h or draw(100) < 28) else '.')
start = (h // 2) * w + (w // 2)
grid[start - 1] = '.'

for _ in range(6):
    dist = [-1] * (w * h)
    queue = deque()
    dist[start - 1] = 0
    queue.append(start)
    while queue:
        pos = queue.popleft()
        d = 1 + dist[pos - 1]
        for step in [pos - 1, pos + 1, pos - w, pos + w]:
            if grid[step - 1] == '.' and dist[step - 1] < 0:
                dist[step - 1] = d
                queue.append(step)
    reached = 0
    far = 0
    check = 0
    for d in dist:
        if d >= 0:
            reached += 1
            if d > far:
                far = d
            check = (check * 31 + d) % 1000003
print("reached:", reached, "farthest:", far, "checksum:", check)
