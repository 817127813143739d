# gradebook: students' records in dicts, ranked several ways

seed = 7


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


syllables = ["ka", "lo", "mi", "su", "ter", "van", "ri", "do", "pel", "na", "zo", "bex"]
classes = ["1A", "1B", "2A", "2B", "3A", "3C"]

students = []
for i in range(1, 4001):
    name = ""
    for _ in range(3):
        name += syllables[draw(len(syllables))]
    name += str(i)
    student = {}
    student["name"] = name
    student["class"] = classes[draw(len(classes))]
    student["marks"] = []
    students.append(student)


def grade_of(average):
    if average >= 80:
        return "A"
    elif average >= 65:
        return "B"
    elif average >= 50:
        return "C"
    elif average >= 35:
        return "D"
    return "F"


def tally(student):
    total = 0
    best = 0
    worst = 100
    for m in student["marks"]:
        total = total + m
        if m > best:
            best = m
        if m < worst:
            worst = m
    student["total"] = total
    student["best"] = best
    student["worst"] = worst
    student["grade"] = grade_of(total // len(student["marks"]))


checks = 0
for term in range(1, 21):
    for s in students:
        marks = s["marks"]
        marks.clear()
        for _ in range(10):
            marks.append(20 + draw(81))
        tally(s)
    ranked = sorted(students, key=lambda s: (-s["total"], s["name"]))
    print("term", term, "top:", ranked[0]["name"], ranked[0]["total"], "last:", ranked[-1]["name"], ranked[-1]["total"])

    listed = sorted(students, key=lambda s: (s["class"], s["name"]))
    first_of = {}
    for s in listed:
        if s["class"] not in first_of:
            first_of[s["class"]] = s["name"]
    print(" ".join(c + ":" + first_of[c] for c in classes))

    steady = sorted(students, key=lambda s: (s["best"] - s["worst"], -s["total"], s["name"]))
    print("steadiest:", steady[0]["name"], steady[0]["best"] - steady[0]["worst"], "widest:", steady[-1]["name"], steady[-1]["best"] - steady[-1]["worst"])

    grades = {}
    for s in students:
        grades[s["grade"]] = grades.get(s["grade"], 0) + 1
    print(" ".join(g + "=" + str(grades.get(g, 0)) for g in ["A", "B", "C", "D", "F"]))

    position = 0
    for s in ranked:
        position = position + 1
        checks = checks + (position * s["total"] % 1000)
print("check:", checks)
