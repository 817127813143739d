def my_map(f, items):
    out = []
    for x in items:
        out.append(f(x))
    return out
def my_filter(ok, items):
    out = []
    for x in items:
        if ok(x):
            out.append(x)
    return out
def my_fold(f, acc, items):
    for x in items:
        acc = f(acc, x)
    return acc
def twice(x): return x * 2
def plus_one(x): return x + 1
def odd(x): return x % 2 != 0
def small(x): return x < 500
def add(a, b): return a + b
def bigger(a, b): return a if a > b else b
def mix(a, b): return (a * 31 + b) % 1000003
nums = list(range(1, 1001))
total = 0
for rnd in range(1, 301):
    a = my_map(twice, nums)
    b = my_map(plus_one, a)
    c = my_filter(odd, b)
    d = my_filter(small, c)
    total = total + my_fold(add, 0, d)
    total = total + my_fold(bigger, 0, b)
    total = (total + my_fold(mix, rnd, c)) % 1000003
print(total)
