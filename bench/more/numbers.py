# numbers: greatest common divisors, primes by trial division and Collatz chains

def gcd(a, b):
    while b > 0:
        t = a % b
        a = b
        b = t
    return a

coprime = 0
for i in range(1, 501):
    for j in range(1, 501):
        if 1 == gcd(i, j):
            coprime += 1
print("coprime pairs:", coprime)

primes = [2]
def is_prime(n):
    for p in primes:
        if p * p > n:
            return True
        if 0 == n % p:
            return False
    return True
n = 3
while n < 60000:
    if is_prime(n):
        primes.append(n)
    n += 2
print("primes:", len(primes), "last:", primes[-1])

def chain(n):
    steps = 1
    while n != 1:
        if n % 2 == 0:
            n = int(n / 2)
        else:
            n = 3 * n + 1
        steps += 1
    return steps
best = 0
best_n = 0
for i in range(1, 60001):
    length = chain(i)
    if length > best:
        best = length
        best_n = i
print("longest chain:", best_n, best)

digits = 0
for i in range(1, 20001):
    k = i
    while k > 0:
        digits += k % 10
        k = int(k / 10)
print("digit sum:", digits)
