# tak: deep recursion in three small functions

def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z

def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))

moves = []
def hanoi(n, frm, to, via):
    if n > 0:
        hanoi(n - 1, frm, via, to)
        moves.append(frm * 10 + to)
        hanoi(n - 1, via, to, frm)

print("tak:", tak(18, 12, 6), tak(24, 16, 8))
print("ack:", ack(2, 300), ack(3, 5))
hanoi(16, 1, 3, 2)
total = 0
for m in moves:
    total += m
print("hanoi:", len(moves), total)
