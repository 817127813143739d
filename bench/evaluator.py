import random
def ev(e):
    if isinstance(e, int): return e
    op = e[0]
    if op == 'add': return ev(e[1]) + ev(e[2])
    if op == 'sub': return ev(e[1]) - ev(e[2])
    if op == 'mul': return max(ev(e[1]), ev(e[2]))
    if op == 'neg': return -ev(e[1])
def build(d):
    if d == 0: return d + 3
    r = random.randint(1, 4)
    if r == 4: return ['neg', build(d - 1)]
    return [['add','sub','mul'][r-1], build(d - 1), build(d - 1)]
random.seed(5)
e = build(14)
t = 0
for _ in range(30): t += ev(e)
print(t)
