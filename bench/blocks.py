import time
t = time.perf_counter()
b = []
x = 1
for i in range(2000000):
    x = (x * 17 + 11) % 1000003
    b.append(x)
n = 0
for v in b:
    if v % 2 == 1:
        n += 1
b.sort()
print(n, b[0], b[-1])
print("time", time.perf_counter() - t)
