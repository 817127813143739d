class Counter:
    def __init__(self, lim): self.n = 0; self.limit = lim; self.laps = 0
    def tick(self):
        self.n += 1
        if self.n >= self.limit: self.n = 0; self.laps += 1
        return self.n
    def report(self): return self.laps * 1000 + self.n
def new_counter(lim): return Counter(lim)
s = 0
for rnd in range(200):
    cs = [new_counter(i % 9 + 2) for i in range(1, 101)]
    for _ in range(20):
        for c in cs: s += c.tick()
    for c in cs: s = (s + c.report()) % 1000003
print(s)
