def ways(n, k):
    if n == 0: return 1
    if n < 0 or k == 0: return 0
    key = n * 1000 + k
    v = memo.get(key)
    if v: return v
    v = ways(n - k, k) + ways(n, k - 1)
    v = v % 1000000007
    memo[key] = v
    return v
import sys; sys.setrecursionlimit(10000)
total = 0
for _ in range(5):
    memo = {}; total += ways(400, 400)
print(total)
