# sorts: insertion, merge and quick sorts written by hand on lists
import sys

sys.setrecursionlimit(10000)
seed = 21


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


def insertion_sort(b):
    i = 1
    while i < len(b):
        x = b[i]
        j = i - 1
        while j >= 0 and b[j] > x:
            b[j + 1] = b[j]
            j = j - 1
        b[j + 1] = x
        i = i + 1
    return b


def merge(a, b):
    out = []
    i = 0
    j = 0
    while i < len(a) and j < len(b):
        if b[j] < a[i]:
            out.append(b[j])
            j = j + 1
        else:
            out.append(a[i])
            i = i + 1
    out.extend(a[i:])
    out.extend(b[j:])
    return out


def merge_sort(b):
    if len(b) < 2:
        return b[:]
    half = len(b) // 2
    return merge(merge_sort(b[:half]), merge_sort(b[half:]))


def quick_sort(b, lo, hi):
    if lo >= hi:
        return
    pivot = b[(lo + hi) // 2]
    i = lo
    j = hi
    while i <= j:
        while b[i] < pivot:
            i = i + 1
        while b[j] > pivot:
            j = j - 1
        if i <= j:
            t = b[i]
            b[i] = b[j]
            b[j] = t
            i = i + 1
            j = j - 1
    quick_sort(b, lo, j)
    quick_sort(b, i, hi)


def checksum(b):
    c = 0
    for x in b:
        c = (c * 31 + x) % 1000003
    return c


def numbers(n):
    b = []
    for _ in range(n):
        b.append(draw(100000))
    return b


def yes(x):
    return "true" if x else "false"


small = numbers(2000)
by_insertion = insertion_sort(small[:])
print("insertion:", len(by_insertion), checksum(by_insertion), yes(by_insertion == sorted(small)))

large = numbers(80000)
by_merge = merge_sort(large)
print("merge:", len(by_merge), checksum(by_merge), yes(by_merge == sorted(large)))

by_quick = large[:]
quick_sort(by_quick, 0, len(by_quick) - 1)
print("quick:", len(by_quick), checksum(by_quick), yes(by_quick == by_merge))

total = 0
for _ in range(5):
    b = numbers(20000)
    quick_sort(b, 0, len(b) - 1)
    total = total + checksum(b)
print("rounds:", total)
