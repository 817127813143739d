# permutations by recursion, and functions passed as arguments (same work as perms.zuv)
def map_fn(f, items):
    out = []
    for x in items: out.append(f(x))
    return out
def keep_fn(test, items):
    out = []
    for x in items:
        if test(x): out.append(x)
    return out
def fold(f, acc, items):
    for x in items: acc = f(acc, x)
    return acc
def square(x): return x * x
def odd_one(x): return x % 2 == 1
def add(a, b): return a + b
def weigh(acc, p): return (acc + p[0]) * p[-1] % 1000

def perms(items):
    if len(items) <= 1: return [list(items)]
    out = []
    for i in range(len(items)):
        rest = list(items)
        del rest[i]
        for p in perms(rest):
            q = list(p)
            q.insert(0, items[i])
            out.append(q)
    return out

count = 0
check = 0
for _ in range(5):
    all_perms = perms([1, 2, 3, 4, 5, 6, 7, 8])
    count += len(all_perms)
    check = (check + fold(weigh, 0, all_perms)) % 100000
print("permutations:", count, "check:", check)

nums = list(range(1, 1001))
total = 0
for _ in range(1200):
    total = total + fold(add, 0, keep_fn(odd_one, map_fn(square, nums))) % 1000
print("total:", total)
