# rank-objects: objects sorted by a field, from the highest, with a tie-break.
import functools

seed = 3
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

class Item:
    def __init__(self, id, price, tags):
        self.id, self.price, self.tags = id, price, tags

items = [Item(i, draw(500), [draw(50), "t"]) for i in range(1, 5001)]

def before(a, b):
    if a.price > b.price or (a.price == b.price and a.tags[0] < b.tags[0]):
        return -1
    if b.price > a.price or (a.price == b.price and b.tags[0] < a.tags[0]):
        return 1
    return 0

check = 0
for rnd in range(12):
    for o in items:
        o.price = o.price + draw(11) - 5
    items.sort(key=functools.cmp_to_key(before))
    for k in range(40):
        check = (check * 31 + items[k].id) % 1000003
print(check)
