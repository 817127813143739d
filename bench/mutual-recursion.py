def ev(n): return True if n == 0 else od(n - 1)
def od(n): return False if n == 0 else ev(n - 1)
c = 0
for i in range(1, 3001):
    if ev(i % 300): c += 1
for _ in range(2000): ev(250); od(251)
print(c)
