# pipeline: functions made by functions, passed along and chained

seed = 11


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


def make_scale(k):
    return lambda x: x * k


def make_shift(d):
    return lambda x: x + d


def make_wrap(m):
    return lambda x: x % m


def chain(f, g):
    return lambda x: g(f(x))


def map_fn(f, items):
    return [f(x) for x in items]


def filter_fn(test, items):
    return [x for x in items if test(x)]


def fold_fn(f, acc, items):
    for x in items:
        acc = f(acc, x)
    return acc


def add(a, b):
    return a + b


def bigger(a, b):
    return a if a > b else b


def make_step():
    kind = draw(3)
    if kind == 0:
        return make_scale(2 + draw(5))
    elif kind == 1:
        return make_shift(1 + draw(100))
    return make_wrap(50 + draw(950))


def make_pipeline():
    return chain(chain(make_step(), make_step()), make_step())


numbers = []
for i in range(3000):
    numbers.append(draw(1000))

seen = 0


def count_big(x):
    global seen
    if x > 500:
        seen = seen + 1


def each_do(items, f):
    for x in items:
        f(x)


grand = 0
best = 0
for round in range(1, 13):
    pipelines = []
    for _ in range(20):
        pipelines.append(make_pipeline())
    total = 0
    for p in pipelines:
        out = map_fn(p, numbers)
        evens = filter_fn(lambda x: x % 2 == 0, out)
        total = total + (fold_fn(add, 0, evens) % 1000003)
        best = max(best, fold_fn(bigger, 0, out))
        each_do(out, count_big)
    grand = grand + (total % 1000003)
    print("round", round, "total:", total)
print("grand:", grand, "best:", best, "seen:", seen)
