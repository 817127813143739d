# Characters gather in a list joined once (+= on a str is not reliably linear).
import time
t = time.perf_counter()
parts = []
for i in range(6000000):
    parts.append("a")
parts.append("é")
for i in range(3000000):
    parts.append("b")
print(len("".join(parts)))
print("time", time.perf_counter() - t)
