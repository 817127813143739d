# methods: accounts made from one class. A hundred objects whose methods are called in a for
# loop, round after round. Prints the total balance and the refused withdrawals.


class Account:
    def __init__(self, balance):
        self.balance = balance

    def deposit(self, amount):
        self.balance = self.balance + amount
        return self.balance

    def withdraw(self, amount):
        if amount <= self.balance:
            self.balance = self.balance - amount
            return True
        return False


accounts = []
for i in range(1, 101):
    accounts.append(Account(i))

refused = 0
for round in range(1, 60001):
    for a in accounts:
        a.deposit(3)
        if not a.withdraw(round % 8):
            refused = refused + 1
total = 0
for a in accounts:
    total = total + a.balance
print("total:", total, "refused:", refused)
