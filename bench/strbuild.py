import time
t = time.perf_counter()
parts = []
for i in range(1, 2000001):
    parts.append("item ")
    parts.append(str(i))
    parts.append(", ")
print(len("".join(parts)))
print("time", time.perf_counter() - t)
