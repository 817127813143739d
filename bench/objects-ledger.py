# A ledger of accounts made from a prototype by a function, kept in a dict by name, their methods calling each other
import os

count = int(os.environ.get("ZUV_LEDGER", "300"))


class Account:
    def __init__(self, who, rate):
        self.name = who
        self.rate = rate
        self.balance = 0
        self.fees = 0
        self.moves = 0
        self.limit = rate * 10

    def fee(self, amount):
        return amount % 50 + self.rate if amount > self.limit else 0

    def deposit(self, amount):
        self.balance += amount
        self.moves += 1
        return self.balance

    def withdraw(self, amount):
        f = self.fee(amount)
        if self.balance >= amount + f:
            self.balance = self.balance - amount - f
            self.fees += f
            self.moves += 1
            return True
        return False

    def settle(self):
        return self.withdraw(self.balance - 1000) if self.balance > 1000 else self.deposit(7)

    def report(self):
        return (self.balance * 3 + self.fees) * 5 + self.moves


def new_account(who, rate):
    return Account(who, rate)


book = {}
names = []
for i in range(1, count + 1):
    who = "acct-" + str(i)
    names.append(who)
    book[who] = new_account(who, i % 7 + 1)
calls = 1800000 // 4
step = 0
refused = 0
for _ in range(calls // count):
    for who in names:
        a = book[who]
        step += 1
        a.deposit(step % 97 + 3)
        if not a.withdraw(step % 53 + 1):
            refused += 1
        a.settle()
total = 0
for who in names:
    total += book[who].report() % 1000003
print(refused, total)
