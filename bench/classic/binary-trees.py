# binary-trees: many small trees made and walked. Recursion that builds trees as lists (a
# node holds its two children, a leaf is empty) and walks them. Prints the node counts.


def make_tree(depth):
    if depth == 0:
        return []
    return [make_tree(depth - 1), make_tree(depth - 1)]


def check_tree(tree):
    if not tree:
        return 1
    return 1 + check_tree(tree[0]) + check_tree(tree[1])


min_depth = 4
max_depth = 15
stretch = max_depth + 1
print("stretch tree of depth", stretch, "check:", check_tree(make_tree(stretch)))

long_lived = make_tree(max_depth)
depth = min_depth
while depth <= max_depth:
    iterations = 1 << (max_depth - depth + min_depth)
    check = 0
    for _ in range(iterations):
        check = check + check_tree(make_tree(depth))
    print(iterations, "trees of depth", depth, "check:", check)
    depth = depth + 2
print("long lived tree of depth", max_depth, "check:", check_tree(long_lived))
