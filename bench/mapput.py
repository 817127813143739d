import time
t = time.perf_counter()
m = {}
for i in range(1, 2000001):
    m[i] = i * 2
n = 0
for i in range(1, 2000001):
    if m.get(i):
        n += 1
print(n)
print("time", time.perf_counter() - t)
