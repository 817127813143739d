import time
t = time.perf_counter()
b = []
x = 1
for i in range(1000000):
    x = (x * 75 + 74) % 65537
    b.append(x)
b.sort()
print(b[0], b[-1])
print("time", time.perf_counter() - t)
