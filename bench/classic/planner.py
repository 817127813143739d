# planner: a graph of computed cells brought up to date after each change. Cells are
# objects that refer to their inputs and their users through lists of cells. A change to
# one cell plans the update: the cells it reaches, gathered by a walk with marks and put in
# order, then each recomputed from its inputs. Prints the total of the plans' lengths and a
# checksum of the values.

seed = 11


# A whole number from 0 to below n, from the generator's high digits (its low ones cycle).
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


class Cell:
    def __init__(self, id, bias):
        self.id = id
        self.bias = bias
        self.value = 0
        self.mark = 0
        self.inputs = []
        self.users = []

    def recompute(self):
        sum = self.bias
        for c in self.inputs:
            sum = sum + c.value
        self.value = sum % 1000


# Each cell takes two to four inputs among the 40 cells before it, so every cell comes after
# its inputs.
cells = []
for i in range(1, 3001):
    c = Cell(i, draw(100))
    if i > 40:
        for _ in range(2 + draw(3)):
            source = cells[i - 2 - draw(40)]
            c.inputs.append(source)
            source.users.append(c)
    cells.append(c)


class Planner:
    def __init__(self):
        self.current_mark = 0

    # The cells reached from the changed one, itself included, in the order of their ids.
    def plan_from(self, start):
        self.current_mark = self.current_mark + 1
        plan = []
        todo = [start]
        start.mark = self.current_mark
        while True:
            c = todo.pop()
            plan.append(c)
            for u in c.users:
                if u.mark != self.current_mark:
                    u.mark = self.current_mark
                    todo.append(u)
            if not todo:
                break
        plan.sort(key=lambda c: c.id)
        return plan

    def run(self, plan):
        for c in plan:
            c.recompute()


planner = Planner()
for c in cells:
    c.recompute()
planned = 0
for _ in range(900):
    c = cells[draw(1000)]
    c.bias = draw(100)
    plan = planner.plan_from(c)
    planned = planned + len(plan)
    planner.run(plan)
check = 0
for c in cells:
    check = (check * 31 + c.value) % 1000003
print("planned:", planned, "checksum:", check)
