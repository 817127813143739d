# cipher: Caesar and Vigenere over a generated text (peer of cipher.zuv)
words = ["the", "quick", "Brown", "fox", "jumps", "over", "a", "lazy", "Dog,", "while", "ciphers", "turn"]
seed = 11
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

parts = []
for _ in range(60000):
    parts.append(words[draw(len(words))])
    parts.append(".\n" if draw(12) == 0 else " ")
text = "".join(parts)

def caesar(s, k):
    out = []
    for c in s:
        code = ord(c)
        if 97 <= code <= 122:
            out.append(chr((code - 97 + k) % 26 + 97))
        elif 65 <= code <= 90:
            out.append(chr((code - 65 + k) % 26 + 65))
        else:
            out.append(c)
    return "".join(out)

def vigenere(s, key, sign):
    out = []
    n = len(s)
    m = len(key)
    k = 0
    i = 0
    while i < n:
        c = s[i]
        code = ord(c)
        if 97 <= code <= 122:
            shift = sign * (ord(key[k]) - 97) + 26
            out.append(chr((code - 97 + shift) % 26 + 97))
            k = 0 if k == m - 1 else k + 1
        else:
            out.append(c)
        i += 1
    return "".join(out)

def checksum(s):
    total = 0
    for c in s:
        total = (total * 31 + ord(c)) % 1000003
    return total

print(len(text))
rounds = 0
for _ in range(3):
    hidden = caesar(text, 3)
    back = caesar(hidden, 23)
    if back == text:
        rounds += 1
print("caesar", checksum(hidden), rounds)
low = text.lower()
for _ in range(3):
    hidden = vigenere(low, "lemon", 1)
    back = vigenere(hidden, "lemon", -1)
print("vigenere", checksum(hidden), "true" if back == low else "false")
print(hidden[:60])
