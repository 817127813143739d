# Pieces gather in a list joined once (+= on a str is not reliably linear).
import time
t = time.perf_counter()
parts = []
for i in range(5000000):
    parts.append("ab")
print(len("".join(parts)))
print("time", time.perf_counter() - t)
