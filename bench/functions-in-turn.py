def twice(x): return x * 2
def plus_one(x): return x + 1
def halve(x): return x // 2
def minus(x): return x + 7 - x % 3
def apply_one(f, x): return f(x)
ops = [twice, plus_one, halve, minus]
total = 0
for i in range(1, 100001):
    x = i
    for op in ops: x = op(x)
    for op in ops: x = apply_one(op, x)
    total = (total + x) % 1000003
print(total)
