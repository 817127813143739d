bins = [0] * 100
x = 12345
for i in range(1, 3000001):
    x = (x * 1103 + 12345) % 65536
    k = x % 100
    bins[k] = bins[k] + 1
m = 0
for c in bins:
    if c > m: m = c
print(m, bins[0], bins[-1], len(bins))
