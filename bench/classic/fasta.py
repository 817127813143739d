# fasta: DNA sequences, repeated and drawn at random. A random generator by integer
# arithmetic, strings built a character at a time, lines of 60 characters printed.

alu = (
    "GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG"
    "GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA"
    "CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT"
    "ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA"
    "GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG"
    "AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC"
    "AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA"
)

iub = [
    ("a", 0.27), ("c", 0.12), ("g", 0.12), ("t", 0.27),
    ("B", 0.02), ("D", 0.02), ("H", 0.02), ("K", 0.02), ("M", 0.02), ("N", 0.02),
    ("R", 0.02), ("S", 0.02), ("V", 0.02), ("W", 0.02), ("Y", 0.02),
]

homo_sapiens = [
    ("a", 0.3029549426680), ("c", 0.1979883004921),
    ("g", 0.1975473066391), ("t", 0.3015094502008),
]

IM = 139968
IA = 3877
IC = 29573
last = 42


def gen_random(limit):
    global last
    last = (last * IA + IC) % IM
    return limit * last / IM


# Turns the probabilities into running sums, so that a draw picks the first entry above it.
def cumulative(table):
    sum = 0.0
    out = []
    for c, p in table:
        sum = sum + p
        out.append((c, sum))
    return out


def repeat_fasta(header, seq, n):
    print(header)
    length = len(seq)
    pos = 0
    while n > 0:
        line = []
        for _ in range(min(n, 60)):
            line.append(seq[pos])
            pos = 0 if pos == length - 1 else pos + 1
        print("".join(line))
        n = n - 60


def random_fasta(header, table, n):
    print(header)
    table = cumulative(table)
    while n > 0:
        line = []
        for _ in range(min(n, 60)):
            r = gen_random(1.0)
            for c, p in table:
                if r < p:
                    line.append(c)
                    break
        print("".join(line))
        n = n - 60


n = 250000
repeat_fasta(">ONE Homo sapiens alu", alu, n * 2)
random_fasta(">TWO IUB ambiguity codes", iub, n * 3)
random_fasta(">THREE Homo sapiens frequency", homo_sapiens, n * 5)
