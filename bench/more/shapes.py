# shapes: objects of three kinds, their areas, a scaling pass and a sort
import math

seed = 11


def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


class Shape:
    def __init__(self):
        self.name = ""
        self.x = 0
        self.y = 0

    def area(self):
        return 0

    def perimeter(self):
        return 0

    def move(self, dx, dy):
        self.x = self.x + dx
        self.y = self.y + dy


class Circle(Shape):
    def __init__(self, r):
        super().__init__()
        self.r = r

    def area(self):
        return 3.14159 * self.r * self.r

    def perimeter(self):
        return 2.0 * 3.14159 * self.r

    def scale(self, k):
        self.r = self.r * k


class Rect(Shape):
    def __init__(self, w, h):
        super().__init__()
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    def perimeter(self):
        return 2.0 * (self.w + self.h)

    def scale(self, k):
        self.w = self.w * k
        self.h = self.h * k


class Tri(Shape):
    def __init__(self, a, b, c):
        super().__init__()
        self.a = a
        self.b = b
        self.c = c

    def area(self):
        s = (self.a + self.b + self.c) / 2.0
        return math.sqrt(s * (s - self.a) * (s - self.b) * (s - self.c))

    def perimeter(self):
        return self.a + self.b + self.c

    def scale(self, k):
        self.a = self.a * k
        self.b = self.b * k
        self.c = self.c * k


shapes = []
for i in range(1, 3001):
    k = rand(3)
    if k == 0:
        s = Circle(1.0 + rand(20))
    elif k == 1:
        w = 1.0 + rand(30)
        s = Rect(w, 1.0 + rand(30))
    else:
        a = 10.0 + rand(10)
        b = 10.0 + rand(10)
        s = Tri(a, b, 10.0 + rand(10))
    s.name = "s" + str(i)
    shapes.append(s)

total_area = 0.0
total_perimeter = 0.0
for rnd in range(200):
    for s in shapes:
        total_area = total_area + s.area()
        total_perimeter = total_perimeter + s.perimeter()
        s.move(1, -1)
        if s.area() > 400.0:
            s.scale(0.5)
        else:
            s.scale(1.01)
big = 0
for s in shapes:
    if s.area() > 200.0:
        big += 1
shapes.sort(key=lambda s: s.area(), reverse=True)
print("total area:", int(total_area))
print("total perimeter:", int(total_perimeter))
print("big:", big)
for s in shapes[:3]:
    print(s.x, s.y, int(s.area()))
