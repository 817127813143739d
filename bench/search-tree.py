import random
random.seed(7)
def insert_key(node, k):
    if node is None: return [k, None, None]
    if k < node[0]: node[1] = insert_key(node[1], k)
    elif k > node[0]: node[2] = insert_key(node[2], k)
    return node
def depth(n): return 0 if n is None else 1 + max(depth(n[1]), depth(n[2]))
def count(n): return 0 if n is None else 1 + count(n[1]) + count(n[2])
def sm(n): return 0 if n is None else n[0] + sm(n[1]) + sm(n[2])
root = None
for i in range(20000): root = insert_key(root, random.randint(1, 100000))
print(depth(root)); print(count(root)); print(sm(root))
for _ in range(20): depth(root); count(root); sm(root)
