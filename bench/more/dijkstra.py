# dijkstra: shortest paths over a weighted grid with a binary heap
seed = 7


def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


size = 200
cost = []
for _ in range(size * size):
    cost.append(1 + rand(9))


def heap_push(heap, d, node):
    heap.append(d)
    heap.append(node)
    i = len(heap) // 2
    while i > 1:
        parent = i // 2
        if heap[parent * 2 - 2] <= heap[i * 2 - 2]:
            break
        heap[parent * 2 - 2], heap[i * 2 - 2] = heap[i * 2 - 2], heap[parent * 2 - 2]
        heap[parent * 2 - 1], heap[i * 2 - 1] = heap[i * 2 - 1], heap[parent * 2 - 1]
        i = parent


def heap_pop(heap):
    top = [heap[0], heap[1]]
    n = len(heap) // 2
    last_d = heap[n * 2 - 2]
    last_n = heap[n * 2 - 1]
    del heap[n * 2 - 2:]
    n -= 1
    if n > 0:
        heap[0] = last_d
        heap[1] = last_n
        i = 1
        while True:
            child = i * 2
            if child > n:
                break
            if child < n and heap[child * 2] < heap[child * 2 - 2]:
                child += 1
            if heap[i * 2 - 2] <= heap[child * 2 - 2]:
                break
            heap[i * 2 - 2], heap[child * 2 - 2] = heap[child * 2 - 2], heap[i * 2 - 2]
            heap[i * 2 - 1], heap[child * 2 - 1] = heap[child * 2 - 1], heap[i * 2 - 1]
            i = child
    return top


def shortest(start):
    dist = [1000000000] * (size * size)
    dist[start - 1] = 0
    heap = []
    heap_push(heap, 0, start)
    while heap:
        top = heap_pop(heap)
        d = top[0]
        node = top[1]
        if d == dist[node - 1]:
            x = (node - 1) % size
            y = (node - 1) // size
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if 0 <= x + dx < size and 0 <= y + dy < size:
                    nxt = (y + dy) * size + x + dx + 1
                    nd = d + cost[nxt - 1]
                    if nd < dist[nxt - 1]:
                        dist[nxt - 1] = nd
                        heap_push(heap, nd, nxt)
    return dist


total = 0
for rnd in range(1, 5):
    dist = shortest(rnd * 97)
    total += dist[size * size - 1] + dist[0]
    print("from", rnd * 97, "to the corner:", dist[size * size - 1])
print("total:", total)
