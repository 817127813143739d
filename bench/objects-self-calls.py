class Vec:
    def __init__(self, x, y): self.x = x; self.y = y
    def len2(self): return self.x * self.x + self.y * self.y
    def dot(self, o): return self.x * o.x + self.y * o.y
    def step(self, dx, dy):
        self.x = self.x + dx; self.y = self.y + dy; return self.len2()
    def near(self, o): return self.dist2(o) < 100
    def dist2(self, o):
        ex = self.x - o.x; ey = self.y - o.y; return ex * ex + ey * ey
    def score(self, o): return self.dot(o) if self.near(o) else self.step(1, -1)
pts = [Vec(i, 50 - i) for i in range(1, 51)]
acc = 0
for rnd in range(400):
    for p in pts:
        for q in pts:
            acc = (acc + p.score(q)) % 1000003
print(acc)
