import time
t = time.perf_counter()
def f(a, b=None):
    return a + b if b is not None else a
n = 0
for i in range(5000000):
    n = f(n, 1)
print(n)
print("time", time.perf_counter() - t)
