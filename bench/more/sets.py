# sets: clubs and their members compared with the set words

seed = 5
def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return int(seed * n / 139968)

# The order of the first appearance is kept, as in the Zuv program.
def unique(a):
    return list(dict.fromkeys(a))
def intersect(a, b):
    sb = set(b)
    return list(dict.fromkeys(x for x in a if x in sb))
def union(a, b):
    return list(dict.fromkeys(a + b))
def exclude(a, b):
    sb = set(b)
    return list(dict.fromkeys(x for x in a if x not in sb))

clubs = []
for i in range(300):
    members = []
    for _ in range(20 + rand(40)):
        members.append(1 + rand(2000))
    clubs.append(unique(members))

shared = 0
widest = 0
only_first = 0
for i in range(len(clubs)):
    a = clubs[i]
    j = i + 1
    while j < len(clubs):
        b = clubs[j]
        shared += len(intersect(a, b))
        u = len(union(a, b))
        if u > widest:
            widest = u
        only_first += len(exclude(a, b))
        j += 1
print("shared:", shared, "widest:", widest, "only in the first:", only_first)

everyone = []
for club in clubs:
    everyone = union(everyone, club)
print("members:", len(everyone))

places = 0
missing = 0
for n in range(1, 101):
    if n in everyone:
        places += everyone.index(n) + 1
    else:
        missing += 1
print("places:", places, "missing:", missing)

busiest = 0
busiest_n = 0
for n in range(1, 2001):
    count = 0
    for club in clubs:
        if n in club:
            count += 1
    if count > busiest:
        busiest = count
        busiest_n = n
print("busiest:", busiest_n, "in", busiest, "clubs")
