# tokenizer: a small language's source cut into tokens by a regular expression. One pattern
# of alternatives matched at each position; each token's kind and value appended to one
# list. Prints the count of each kind, the sum of the numbers and the last tokens.
import re

# The source: statements of a small language, numbered so that no two lines are alike.
parts = []
for i in range(1, 30001):
    parts.append(f"let total_{i} = price_{i % 17} * (count + {i % 100}) - 3;  # line {i}\n"
                 f"if total_{i} > {i % 500} {{ print(\"item {i}, {i % 7}\"); }}\n")
source = "".join(parts)

TOKEN = re.compile(r"""
    (?P<white>[ \t\n]+)
  | (?P<comment>\#[^\n]*)
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>[0-9]+)
  | "(?P<string>[^"\n]*)"
  | (?P<punct>[-+*/=<>(){};,])
""", re.VERBOSE)
KEYWORDS = {"let", "if", "else", "while", "print"}

tokens = []
pos = 0
end = len(source)
while pos < end:
    m = TOKEN.match(source, pos)
    if m is None:
        print("the source holds a character no rule takes")
        break
    kind = m.lastgroup
    if kind == "word":
        token = m.group(kind)
        tokens.append(("keyword" if token in KEYWORDS else "ident", token))
    elif kind == "number":
        tokens.append(("number", int(m.group(kind))))
    elif kind == "string" or kind == "punct":
        tokens.append((kind, m.group(kind)))
    pos = m.end()

counts = {}
numbers = 0
for kind, value in tokens:
    counts[kind] = counts.get(kind, 0) + 1
    if kind == "number":
        numbers = (numbers + value) % 1000000
for kind in ["keyword", "ident", "number", "string", "punct"]:
    print(kind, counts[kind])
print(source[:120])
print("tokens:", len(tokens), "numbers:", numbers)
for kind, value in tokens[-3:]:
    print(kind, value)
