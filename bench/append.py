import time
t = time.perf_counter()
b = []
for i in range(1, 10000001):
    b.append(i)
print(len(b))
print("time", time.perf_counter() - t)
