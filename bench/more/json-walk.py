# json-walk: nested dicts and lists built in code, walked by recursion

seed = 13


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


tags = ["new", "old", "red", "blue", "fast", "slow", "big", "small"]
names = ["Ana", "Ben", "Cleo", "Dev", "Eva", "Finn", "Gus", "Hana"]


def make_reply(depth):
    r = {}
    r["by"] = names[draw(len(names))]
    r["score"] = draw(100)
    kids = []
    if depth < 4:
        for _ in range(draw(3)):
            kids.append(make_reply(depth + 1))
    r["replies"] = kids
    return r


def make_record(i):
    r = {}
    r["id"] = i
    r["name"] = names[draw(len(names))] + "-" + str(i)
    r["active"] = 0 == draw(2)
    r["manager"] = None if 0 == draw(4) else draw(1000)
    t = []
    for _ in range(1 + draw(4)):
        t.append(tags[draw(len(tags))])
    r["tags"] = t
    city = ["Oslo", "Lima", "Pune", "Kiev"][draw(4)]
    r["address"] = {"city": city, "zip": 10000 + draw(90000)}
    a = make_reply(1)
    r["replies"] = [a, make_reply(2)]
    return r


def tally(value, counts):
    if isinstance(value, dict):
        counts["map"] = 1 + counts["map"]
        for k, v in value.items():
            tally(v, counts)
    elif isinstance(value, list):
        counts["list"] = 1 + counts["list"]
        for v in value:
            tally(v, counts)
    elif isinstance(value, str):
        counts["string"] = 1 + counts["string"]
    elif isinstance(value, bool):
        counts["flag"] = 1 + counts["flag"]
    elif isinstance(value, int):
        counts["number"] = 1 + counts["number"]
    elif value is None:
        counts["null"] = 1 + counts["null"]


def depth_of(value):
    deepest = 0
    if isinstance(value, dict):
        for k, v in value.items():
            d = depth_of(v)
            if d > deepest:
                deepest = d
    elif isinstance(value, list):
        for v in value:
            d = depth_of(v)
            if d > deepest:
                deepest = d
    else:
        return 0
    return deepest + 1


def sum_numbers(value):
    total = 0
    if isinstance(value, dict):
        for k, v in value.items():
            total = total + sum_numbers(v)
    elif isinstance(value, list):
        for v in value:
            total = total + sum_numbers(v)
    elif isinstance(value, int) and not isinstance(value, bool):
        total = value
    return total


def write_json(value, out):
    if isinstance(value, dict):
        out.append("{")
        first = True
        for k, v in value.items():
            if not first:
                out.append(",")
            first = False
            out.append('"' + k + '":')
            write_json(v, out)
        out.append("}")
    elif isinstance(value, list):
        out.append("[")
        first = True
        for v in value:
            if not first:
                out.append(",")
            first = False
            write_json(v, out)
        out.append("]")
    elif isinstance(value, str):
        out.append('"' + value + '"')
    elif value is None:
        out.append("null")
    elif isinstance(value, bool):
        out.append("true" if value else "false")
    else:
        out.append(str(value))
    return out


check = 0
for round in range(1, 4):
    doc = []
    for i in range(1, 2501):
        doc.append(make_record(i))
    counts = {"map": 0, "list": 0, "string": 0, "number": 0, "flag": 0, "null": 0}
    tally(doc, counts)
    text = "".join(write_json(doc, []))
    for c in text:
        check = (check * 7 + ord(c)) % 1000003
    print("round", round, "depth:", depth_of(doc), "sum:", sum_numbers(doc), "length:", len(text))
    print(" ".join(k + ":" + str(n) for k, n in counts.items()))
print("checksum:", check)
print(text[:120])
