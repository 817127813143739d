import time
t = time.perf_counter()
def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)
print(fib(32))
print("time", time.perf_counter() - t)
