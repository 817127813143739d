def safe(cols, c):
    n = len(cols)
    for i in range(1, n + 1):
        d = cols[i - 1]
        if d == c or d - c == n + 1 - i or c - d == n + 1 - i: return False
    return True
def solve(cols, n):
    if len(cols) == n: return 1
    total = 0
    for c in range(1, n + 1):
        if safe(cols, c):
            cols.append(c); total += solve(cols, n); cols.pop()
    return total
print(solve([], 10))
