class Item:
    def __init__(self, name, stock, price):
        self.name = name; self.stock = stock; self.price = price; self.sold = 0
    def sell(self, n):
        if n <= self.stock:
            self.stock = self.stock - n; self.sold = self.sold + n; return True
        return False
    def restock(self, n): self.stock = self.stock + n
    def value(self): return self.stock * self.price
inv = {}
for i in range(1, 3001): inv[i] = Item(i, i % 50, i % 23 + 1)
missed = 0
for rnd in range(1, 151):
    for k in range(1, 3001):
        it = inv[k]
        if not it.sell(rnd % 5 + 1):
            missed += 1; it.restock(40)
worth = 0
for k in range(1, 3001): worth += inv[k].value()
print(missed, worth)
