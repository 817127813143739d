# json: nested records written as JSON and read back. Records of dicts holding text,
# numbers, booleans, None, lists and a nested dict, turned into JSON text and loaded back,
# round after round. Prints the text's length and a checksum of fields read from the loaded
# records.
import json

cities = ["Oslo", "Lima", "Kyiv", "Pune", "Graz", "Nice"]
records = []
for i in range(1, 20001):
    records.append({
        "id": i,
        "name": "user-" + str(i),
        "score": i % 1000 * 0.5,
        "active": i % 2 == 0,
        "note": None if i % 7 == 0 else "note " + str(i % 13),
        "tags": ["t" + str(i % 5), "g" + str(i % 3)],
        "address": {
            "city": cities[i % len(cities)],
            "zip": 10000 + i % 9000,
            "lines": ["street", i % 200, "floor", i % 9],
        },
    })

check = 0
size = 0
for _ in range(4):
    text = json.dumps(records, separators=(",", ":"))
    size = len(text)
    records = json.loads(text)
    check = 0
    for r in records:
        check = check + r["id"] + r["address"]["zip"] + len(r["tags"])
        if r["active"]:
            check = check + 1
        if r["note"]:
            check = check + len(r["note"])
        check = check % 1000000007
print("characters:", size, "checksum:", check)
print(text[:120])
