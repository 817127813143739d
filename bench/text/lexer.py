# lexer: arithmetic expressions cut into tokens by hand (peer of lexer.zuv)
import re
names = ["x", "y", "rate", "total", "n1", "price", "count_2"]
ops = "+-*/%"
seed = 5
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

parts = []
for _ in range(40000):
    for _ in range(3 + draw(6)):
        if draw(4) == 0:
            parts.append("(")
        if draw(2) == 0:
            parts.append(str(draw(100000)))
        else:
            parts.append(names[draw(len(names))])
        parts.append(" ")
        parts.append(ops[draw(5)])
        parts.append(" " if draw(3) == 0 else "")
    parts.append("1)\n")
src = "".join(parts)

digits = set("0123456789")
name_chars = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789")
not_digit = re.compile(r"[^0-9]")
not_name = re.compile(r"[^a-zA-Z_0-9]")

numbers = idents = operators = parens = lines = total = 0
longest = ""
i = 0
n = len(src)
while i < n:
    c = src[i]
    if c == " ":
        i += 1
    elif c == "\n":
        lines += 1
        i += 1
    elif c in digits:
        m = not_digit.search(src, i)
        stop = m.start() if m else n
        total = (total + int(src[i:stop])) % 1000007
        numbers += 1
        i = stop
    elif c in name_chars:
        m = not_name.search(src, i)
        stop = m.start() if m else n
        word = src[i:stop]
        if len(word) > len(longest):
            longest = word
        idents += 1
        i = stop
    elif c in "()":
        parens += 1
        i += 1
    else:
        operators += 1
        i += 1
print("length", n, "lines", lines)
print("numbers", numbers, "names", idents, "operators", operators, "parens", parens)
print("sum", total, "longest", longest)
