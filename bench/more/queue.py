# queue: a bank's tellers serve customers in arrival order
from collections import deque

seed = 5


def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


tellers = 4
busy_until = [0] * tellers
served = [0] * tellers
queue = deque()
waits = 0
longest = 0
max_queue = 0
clock = 0
next_id = 1

for _ in range(400000):
    clock += 1
    for _ in range(rand(3)):
        queue.append(next_id)
        queue.append(clock)
        next_id += 1
    if len(queue) // 2 > max_queue:
        max_queue = len(queue) // 2
    for t in range(tellers):
        if clock >= busy_until[t] and queue:
            cid = queue.popleft()
            arrived = queue.popleft()
            wait = clock - arrived
            waits += wait
            if wait > longest:
                longest = wait
            busy_until[t] = clock + 1 + rand(5)
            served[t] = 1 + served[t]
print("customers:", next_id - 1, "left waiting:", len(queue) // 2)
print("served:", "[" + " ".join(str(s) for s in served) + "]")
print("total wait:", waits, "longest:", longest, "max queue:", max_queue)
