# adventure: a text adventure played from a script of commands

seed = 3


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


exits = {
    "hall": {"north": "kitchen", "east": "library", "down": "cellar"},
    "kitchen": {"south": "hall", "east": "pantry"},
    "pantry": {"west": "kitchen"},
    "library": {"west": "hall", "north": "study"},
    "study": {"south": "library", "up": "tower"},
    "tower": {"down": "study"},
    "cellar": {"up": "hall", "east": "vault"},
    "vault": {"west": "cellar"},
}
dark = ["cellar", "vault"]

things = {}
for room in exits:
    things[room] = []
things["kitchen"].extend(["lamp", "bread"])
things["library"].extend(["book", "key"])
things["study"].extend(["map"])
things["vault"].extend(["gold", "crown"])
things["tower"].extend(["feather"])

verbs = ["go", "go", "go", "go", "take", "drop", "look", "light", "open", "inventory", "eat", "read"]
nouns = ["north", "south", "east", "west", "up", "down", "lamp", "bread", "book", "key", "map", "gold", "crown", "feather"]

script = []
for _ in range(300000):
    verb = verbs[draw(len(verbs))]
    script.append(verb + " " + nouns[draw(len(nouns))])

room = "hall"
carried = []
lit = False
locked = True
score = 0
moves = 0
said = {}


def say(what):
    said[what] = said.get(what, 0) + 1


def thief():
    global lit
    for t in carried:
        home = "vault" if t in ["gold", "crown"] else "kitchen"
        things[home].append(t)
    carried.clear()
    lit = False
    say("thief")


for command in script:
    words = command.split(" ")
    verb = words[0]
    noun = words[1]
    moves = moves + 1
    if verb == "go":
        next_room = exits[room].get(noun)
        if next_room is None:
            say("no way")
        elif next_room == "vault" and locked:
            say("locked")
        elif next_room in dark and not lit:
            say("too dark")
        else:
            room = next_room
            say("moved")
    elif verb == "take":
        here = things[room]
        if room in dark and not lit:
            say("too dark")
        elif noun in here:
            here.remove(noun)
            carried.append(noun)
            if noun == "gold":
                score = score + 10
            if noun == "crown":
                score = score + 25
            say("taken")
        else:
            say("not here")
    elif verb == "drop":
        if noun in carried:
            carried.remove(noun)
            things[room].append(noun)
            if noun == "lamp":
                lit = False
            say("dropped")
        else:
            say("not carried")
    elif verb == "look":
        if room in dark and not lit:
            say("dark")
        else:
            say("things" if things[room] else "empty")
    elif verb == "light":
        if noun == "lamp" and "lamp" in carried:
            lit = True
            say("lit")
        else:
            say("nothing to light")
    elif verb == "open":
        if room == "cellar" and "key" in carried:
            locked = False
            say("opened")
        else:
            say("cannot open")
    elif verb == "inventory":
        say("carrying" if carried else "empty-handed")
    elif verb == "eat":
        if "bread" in carried:
            carried.remove("bread")
            score = score + 1
            things["kitchen"].append("bread")
            say("ate")
        else:
            say("hungry")
    elif verb == "read":
        if noun == "book" and "book" in carried:
            score = score + 2
            say("read")
        else:
            say("nothing to read")
    if moves % 997 == 0:
        thief()
        locked = True

print("moves:", moves, "score:", score, "room:", room, "carried:", len(carried))
for key in sorted(said):
    print(key, said[key])
for room in exits:
    print(room, len(things[room]))
