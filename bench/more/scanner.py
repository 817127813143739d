# scanner: a log of key=value records read back with find, slices and indexes

seed = 9
def rand(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return int(seed * n / 139968)

users = ["ada", "bruno", "chiara", "dmitri", "elif", "farid", "greta", "hugo"]
actions = ["login", "logout", "upload", "download", "search", "view"]

parts = []
for i in range(1, 80001):
    user = users[rand(len(users))]
    action = actions[rand(len(actions))]
    parts.append("id=" + str(i) + " user=" + user + " action=" + action + " bytes=" + str(rand(5000)) + "\n")
log = "".join(parts)

def field(line, key):
    start = line.find(key + "=")
    if start < 0:
        return None
    start += 1 + len(key)
    stop = line.find(" ", start)
    return line[start:stop] if stop >= 0 else line[start:]

nbytes = {}
counts = {}
lines = 0
longest = 0
pos = 0
while pos < len(log):
    stop = log.find("\n", pos)
    line = log[pos:stop]
    if len(line) > longest:
        longest = len(line)
    user = field(line, "user")
    action = field(line, "action")
    amount = int(field(line, "bytes"))
    n = nbytes.get(user)
    if n:
        nbytes[user] = n + amount
    else:
        nbytes[user] = amount
    n = counts.get(action)
    if n:
        counts[action] = n + 1
    else:
        counts[action] = 1
    lines += 1
    pos = stop + 1
print("lines:", lines, "longest:", longest, "offset of the end:", pos + 1)
for user in users:
    print(user, nbytes[user])
for action in actions:
    print(action, counts[action])
