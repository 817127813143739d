class Circle:
    def __init__(self, r): self.r = r
    def area(self): return self.r * self.r * 3
    def perimeter(self): return self.r * 6
    def grow(self, d): self.r = self.r + d
class Rect:
    def __init__(self, w, h): self.w = w; self.h = h
    def area(self): return self.w * self.h
    def perimeter(self): return (self.w + self.h) * 2
    def grow(self, d): self.w = self.w + d; self.h = self.h + d
total = 0
for rnd in range(1, 61):
    shapes = []
    for i in range(1, 501):
        shapes.append(Circle(i % 17))
        shapes.append(Rect(i % 13, i % 7))
    for s in shapes:
        for _ in range(10):
            s.grow(1)
            total = (total + s.area() + s.perimeter()) % 1000003
print(total)
