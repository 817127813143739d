# a machine of eight instructions over a tape of cells, run from a text (same work as tape.zuv)
prog = "++++++++[>++++[>++>+++>+++>+<<<<-]>+>+>->>+[<]<-]>>.>---.+++++++..+++.>>.<-.<.+++.------.--------.>>+.>++."
def run(code, reps):
    jump = [0] * len(code)
    stack = []
    for i, c in enumerate(code):
        if c == '[': stack.append(i)
        if c == ']':
            n = stack.pop(); jump[i] = n; jump[n] = i
    out = []
    for _ in range(reps):
        tape = [0] * 300
        p = 0; i = 0
        out = []
        while i < len(code):
            c = code[i]
            if c == '+': tape[p] = (tape[p] + 1) % 256
            elif c == '-': tape[p] = (tape[p] + 255) % 256
            elif c == '>': p += 1
            elif c == '<': p -= 1
            elif c == '.': out.append(chr(tape[p]))
            elif c == '[':
                if tape[p] == 0: i = jump[i]
            elif c == ']':
                if tape[p] != 0: i = jump[i]
            i += 1
    return ''.join(out)
print(run(prog, 6000))
