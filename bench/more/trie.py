# trie: words in a tree of dicts, one dict per letter

syllables = ["ka", "lo", "mi", "su", "te", "ra", "no", "vi", "de", "pa", "zu", "ge", "o", "an", "sel"]

seed = 5


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


def make_word(most):
    w = ""
    for _ in range(1 + draw(most)):
        w = w + syllables[draw(len(syllables))]
    return w


root = {}


def insert_word(word):
    node = root
    for c in word:
        next_node = node.get(c)
        if next_node is None:
            next_node = {}
            node[c] = next_node
        node = next_node
    node["$"] = 1 + node.get("$", 0)


def find_node(prefix):
    node = root
    for c in prefix:
        node = node.get(c)
        if node is None:
            return None
    return node


def count_of(word):
    node = find_node(word)
    return 0 if node is None else node.get("$", 0)


def words_under(node):
    total = 0
    for k, v in node.items():
        total = total + (v if k == "$" else words_under(v))
    return total


def count_nodes(node):
    n = 1
    for k, v in node.items():
        if k != "$":
            n = n + count_nodes(v)
    return n


def list_words(node, prefix, out, limit):
    for k in sorted(node.keys()):
        if len(out) >= limit:
            return
        if k == "$":
            out.append(prefix)
        else:
            list_words(node[k], prefix + k, out, limit)


inserted = 0
for _ in range(200000):
    insert_word(make_word(4))
    inserted = inserted + 1

found = 0
hits = 0
for _ in range(200000):
    n = count_of(make_word(5))
    if n > 0:
        hits = hits + 1
    found = found + n

under = 0
for a in syllables:
    for b in syllables:
        node = find_node(a + b)
        under = under + words_under(node if node is not None else {})

print("inserted:", inserted, "nodes:", count_nodes(root), "all words:", words_under(root))
print("lookups hit:", hits, "counted:", found, "under two syllables:", under)
first_words = []
list_words(root, "", first_words, 12)
print(*first_words)
