# stack-vm: a small stack machine running programs held in lists


def assemble(source):
    code = []
    labels = {}
    for item in source:
        if isinstance(item, str) and item.endswith(":"):
            labels[item[:-1]] = len(code)
        else:
            code.append(item)
    return code, labels


def run(source):
    code, labels = assemble(source)
    stack = []
    vars = {}
    out = []
    pc = 0
    steps = 0
    while pc < len(code):
        op = code[pc]
        pc = pc + 1
        steps = steps + 1
        if op == "push":
            stack.append(code[pc])
            pc = pc + 1
        elif op == "load":
            stack.append(vars.get(code[pc]))
            pc = pc + 1
        elif op == "store":
            vars[code[pc]] = stack.pop()
            pc = pc + 1
        elif op == "add":
            b = stack.pop()
            a = stack.pop()
            stack.append(a + b)
        elif op == "sub":
            b = stack.pop()
            a = stack.pop()
            stack.append(a - b)
        elif op == "mul":
            b = stack.pop()
            a = stack.pop()
            stack.append(a * b)
        elif op == "div":
            b = stack.pop()
            a = stack.pop()
            stack.append(int(a / b))
        elif op == "mod":
            b = stack.pop()
            a = stack.pop()
            stack.append(a % b)
        elif op == "eq":
            b = stack.pop()
            a = stack.pop()
            stack.append(1 if a == b else 0)
        elif op == "lt":
            b = stack.pop()
            a = stack.pop()
            stack.append(1 if a < b else 0)
        elif op == "gt":
            b = stack.pop()
            a = stack.pop()
            stack.append(1 if a > b else 0)
        elif op == "dup":
            stack.append(stack[-1])
        elif op == "drop":
            stack.pop()
        elif op == "jump":
            pc = labels[code[pc]]
        elif op == "jz":
            if 0 == stack.pop():
                pc = labels[code[pc]]
            else:
                pc = pc + 1
        elif op == "jnz":
            if 0 == stack.pop():
                pc = pc + 1
            else:
                pc = labels[code[pc]]
        elif op == "emit":
            out.append(stack.pop())
        elif op == "halt":
            break
    return out, steps


collatz = """
        push 1 store n
        push 0 store total
    top:
        load n push 2400 gt jnz done
        load n store x
    walk:
        load x push 1 eq jnz next
        load x push 2 mod jz even
        load x push 3 mul push 1 add store x
        jump counted
    even:
        load x push 2 div store x
    counted:
        load total push 1 add store total
        jump walk
    next:
        load n push 1 add store n
        jump top
    done:
        load total emit
        load n emit
        halt
"""

primes = """
        push 2 store n
        push 0 store found
    top:
        load n push 9000 lt jz done
        push 2 store d
    trial:
        load d load d mul load n gt jnz prime
        load n load d mod jz composite
        load d push 1 add store d
        jump trial
    prime:
        load found push 1 add store found
    composite:
        load n push 1 add store n
        jump top
    done:
        load found emit
        halt
"""


def read(text):
    return [int(w) if w.isdigit() else w for w in text.split()]


for program in (read(collatz), read(primes)):
    out, steps = run(program)
    print("printed:", " ".join(str(v) for v in out), "steps:", steps)
