# wrap: paragraphs wrapped, numbered and dressed as a report (peer of wrap.zuv)
vocabulary = ["  lorem", "ipsum ", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit", "sed", "do",
    "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna", "aliqua.", "enim"]
seed = 9
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

def wrap(words, width, out):
    line = ""
    for w in words:
        if len(line) + 1 + len(w) > width:
            out.append(line)
            out.append("\n")
            line = ""
        if line:
            line += " "
        line += w
    if line:
        out.append(line)
        out.append("\n")
    return out

def form_float(x):
    s = repr(x)
    return s

report = []
total_words = 0
for p in range(1, 6001):
    words = []
    for _ in range(20 + draw(60)):
        words.append(vocabulary[draw(len(vocabulary))].strip())
    total_words += len(words)
    heading = words[0].upper()
    report.append("".join(["== ", str(p).ljust(6), " ", heading, " (", str(len(words)), " words) ==", "\n"]))
    body = "".join(wrap(words, 60, []))
    lines = body.split("\n")
    n = 0
    for line in lines:
        if line:
            n += 1
            report.append("".join([str(n).rjust(4), " | ", line, "\n"]))
    tag = heading.replace(" ", "_")
    report.append("".join(["-- ", tag[::-1], " ", form_float(p * 1.5), "\n"]))
report = "".join(report)
print("words", total_words, "length", len(report))
print(report[:200])
print(report[-120:])
