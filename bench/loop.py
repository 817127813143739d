import time
t = time.perf_counter()
n = 0
m = 0
for _ in range(30000000):
    n = n + 1
    m = m + 2
print(n, m)
print("time", time.perf_counter() - t)
