# elevator: cars serving the queues of a building's floors

seed = 3


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


floors = 40
capacity = 10
queues = [[] for _ in range(floors)]

delivered = 0
waited = 0
ridden = 0


class Car:
    def __init__(self, id, floor):
        self.id = id
        self.floor = floor
        self.dir = 0
        self.riders = []
        self.moves = 0
        self.stops = 0

    def unload(self, t):
        global delivered, ridden
        before = len(self.riders)
        kept = []
        for p in self.riders:
            if p[1] == self.floor:
                delivered = delivered + 1
                ridden = ridden + (t - p[2])
            else:
                kept.append(p)
        self.riders = kept
        if before != len(self.riders):
            self.stops = self.stops + 1

    def ahead(self, d):
        for p in self.riders:
            if d * (p[1] - self.floor) > 0:
                return True
        if not self.riders:
            f = self.floor + d
            while 1 <= f <= floors:
                if queues[f - 1]:
                    return True
                f = f + d
        return False

    def choose(self):
        if self.dir != 0 and self.ahead(self.dir):
            return
        if self.dir != 0 and self.ahead(-self.dir):
            self.dir = -self.dir
            return
        self.dir = 0
        if self.riders:
            self.dir = 1 if self.riders[0][1] > self.floor else -1
            return
        best = None
        d = 1
        while best is None and d < floors:
            f = self.floor - d
            if f >= 1 and queues[f - 1]:
                best = f
            f = self.floor + d
            if best is None and f <= floors and queues[f - 1]:
                best = f
            d = d + 1
        if best is not None:
            self.dir = 1 if best > self.floor else -1

    def load(self, t):
        global waited
        q = queues[self.floor - 1]
        i = 0
        while i < len(q) and len(self.riders) < capacity:
            p = q[i]
            going = 1 if p[1] > self.floor else -1
            if self.dir == 0:
                self.dir = going
            if going == self.dir:
                self.riders.append(p)
                waited = waited + (t - p[2])
                del q[i]
            else:
                i = i + 1

    def step(self, t):
        self.unload(t)
        self.choose()
        self.load(t)
        if self.dir != 0:
            self.floor = self.floor + self.dir
            self.moves = self.moves + 1


cars = [Car(i, i * 10) for i in range(1, 5)]

arrived = 0
for t in range(1, 150001):
    for _ in range(draw(3)):
        frm = 1 + draw(floors)
        to = 1 + draw(floors)
        if frm != to:
            queues[frm - 1].append([frm, to, t])
            arrived = arrived + 1
    for c in cars:
        c.step(t)

left = 0
for q in queues:
    left = left + len(q)
print("arrived:", arrived, "delivered:", delivered, "left waiting:", left)
print("waited:", waited, "ridden:", ridden)
for c in cars:
    print("car", c.id, "floor", c.floor, "moves", c.moves, "stops", c.stops, "riders", len(c.riders))
