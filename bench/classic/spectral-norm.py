# spectral-norm: the largest eigenvalue of an infinite matrix. Float arithmetic in nested
# while loops calling a small function of integer arithmetic, indexing lists of floats.
# Prints the norm in units of 1e-9, truncated.
import math


def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def mult_av(v, av, n):
    i = 0
    while i < n:
        sum = 0.0
        j = 0
        while j < n:
            sum = sum + eval_a(i, j) * v[j]
            j = j + 1
        av[i] = sum
        i = i + 1


def mult_atv(v, atv, n):
    i = 0
    while i < n:
        sum = 0.0
        j = 0
        while j < n:
            sum = sum + eval_a(j, i) * v[j]
            j = j + 1
        atv[i] = sum
        i = i + 1


def mult_atav(v, atav, n, tmp):
    mult_av(v, tmp, n)
    mult_atv(tmp, atav, n)


n = 400
u = [1.0] * n
v = [0.0] * n
tmp = [0.0] * n
for _ in range(10):
    mult_atav(u, v, n, tmp)
    mult_atav(v, u, n, tmp)
vbv = 0.0
vv = 0.0
for i in range(n):
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
print(int(math.sqrt(vbv / vv) * 1e9))
