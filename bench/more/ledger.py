# ledger: a bank's accounts kept in a dict, changed through their methods

seed = 42


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


class Account:
    def __init__(self):
        self.number = ""
        self.owner = ""
        self.balance = 0
        self.deposits = 0
        self.withdrawals = 0
        self.history = []

    def deposit(self, amount):
        self.balance = self.balance + amount
        self.deposits = self.deposits + 1
        self.history.append(amount)

    def withdraw(self, amount):
        if amount > self.balance:
            return False
        self.balance = self.balance - amount
        self.withdrawals = self.withdrawals + 1
        self.history.append(-amount)
        return True

    def add_interest(self, rate):
        gain = self.balance * rate // 10000
        if gain > 0:
            self.deposit(gain)
        return gain

    def recent(self, n):
        total = 0
        for amount in self.history[max(0, len(self.history) - n):]:
            total = total + amount
        return total


names = ["Ada", "Bruno", "Chiara", "Dmitri", "Elif", "Farid", "Greta", "Hugo", "Ines", "Jonas"]

bank = {}
numbers = []
for i in range(1, 501):
    number = "AC" + str(i).rjust(5, "0")
    a = Account()
    a.number = number
    a.owner = names[i % len(names)]
    a.deposit(1000 + draw(50000))
    bank[number] = a
    numbers.append(number)

refused = 0
interest = 0
transfers = 0
for month in range(40):
    for _ in range(12000):
        a = bank[numbers[draw(len(numbers))]]
        op = draw(3)
        if op == 0:
            a.deposit(100 + draw(20000))
        elif op == 1:
            if not a.withdraw(100 + draw(30000)):
                refused = refused + 1
        elif op == 2:
            b = bank[numbers[draw(len(numbers))]]
            amount = 100 + draw(25000)
            if a.withdraw(amount):
                b.deposit(amount)
                transfers = transfers + 1
            else:
                refused = refused + 1
    for number in numbers:
        a = bank[number]
        interest = interest + a.add_interest(15)

total = 0
moves = 0
recent = 0
for number, a in bank.items():
    total = total + a.balance
    moves = moves + a.deposits + a.withdrawals
    recent = recent + a.recent(10)
print("total:", total, "refused:", refused, "transfers:", transfers)
print("interest:", interest, "moves:", moves, "recent:", recent)

richest = [bank[number] for number in numbers]
richest.sort(key=lambda x: (-x.balance, x.number))
for a in richest[:5]:
    print(a.number, a.owner, a.balance)
