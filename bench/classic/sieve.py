def sieve(n):
    flags = [True] * (n + 1)
    flags[1] = False
    count = 0
    i = 2
    while i <= n:
        if flags[i]:
            count += 1
            j = i * i
            while j <= n:
                flags[j] = False
                j += i
        i += 1
    return count
r = 0
for _ in range(12):
    r = sieve(400000)
print(r)
