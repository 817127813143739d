def shuffle(b, n, seed):
    x = seed
    for i in range(n):
        x = (x * 75 + 74) % 65537
        b[i] = x

def bubble(b, n):
    swaps = 0
    last = n
    while True:
        swapped = False
        i = 1
        while i < last:
            a = b[i - 1]
            c = b[i]
            if a > c:
                b[i - 1] = c
                b[i] = a
                swapped = True
                swaps += 1
            i += 1
        last -= 1
        if not swapped:
            break
    return swaps

def ordered(b, n):
    i = 1
    while i < n:
        if b[i - 1] > b[i]:
            return False
        i += 1
    return True

n = 2000
b = [0] * n
total = 0
for rnd in range(1, 5):
    shuffle(b, n, rnd)
    total += bubble(b, n)
print(total)
print("true" if ordered(b, n) else "false")
print(b[0], b[-1])
