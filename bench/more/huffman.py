# huffman: a generated text coded by the frequencies of its letters

seed = 17


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


letters = "etaoinshrdlcumwfgypbvkjxqz .,"
parts = []
for _ in range(700000):
    r = draw(900)
    parts.append(letters[r * r // 28000])
text = "".join(parts)

counts = {}
for c in text:
    counts[c] = 1 + counts.get(c, 0)

# Nodes are lists: a leaf [weight, letter], a branch [weight, None, left, right].
queue = [[n, c] for c, n in counts.items()]
queue.sort(key=lambda a: (a[0], a[1]))


def enqueue(node):
    i = 0
    while i < len(queue) and queue[i][0] <= node[0]:
        i = i + 1
    queue.insert(i, node)


while len(queue) > 1:
    a = queue.pop(0)
    b = queue.pop(0)
    enqueue([a[0] + b[0], None, a, b])
tree = queue[0]

codes = {}


def make_codes(node, prefix):
    if node[1] is None:
        make_codes(node[2], prefix + "0")
        make_codes(node[3], prefix + "1")
    else:
        codes[node[1]] = prefix


make_codes(tree, "")

bits = []
for c in text:
    bits.append(codes[c])
bits = "".join(bits)

decoded = []
node = tree
for bit in bits:
    node = node[2] if bit == "0" else node[3]
    if node[1] is not None:
        decoded.append(node[1])
        node = tree
decoded = "".join(decoded)

print("letters:", len(counts), "text:", len(text), "bits:", len(bits), "same:", "true" if decoded == text else "false")
keys = sorted(codes.keys())
for c in keys[:6]:
    print('#"' + c + '"', counts[c], codes[c])
