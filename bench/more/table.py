# table: a sales table built as text, with padded columns and totals

seed = 27


def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968


regions = ["North", "South", "East", "West", "Centre"]
products = ["apples", "pears", "plums", "figs", "dates", "limes", "kiwis", "mangoes", "melons"]


def money(cents):
    units = cents // 100
    text = str(units % 1000)
    if units >= 1000:
        text = str(units // 1000) + "," + text.rjust(3, "0")
    return text + "." + str(cents % 100).rjust(2, "0")


def rule(width):
    return "-" * width


parts = []
header = "region".ljust(8) + "product".ljust(9) + "best".rjust(6) + "units".rjust(8) + "amount".rjust(14) + "share".rjust(7)
parts.append(header + "\n" + rule(len(header)) + "\n")
lines = 0
for year in range(1200):
    for region in regions:
        region_cents = 0
        region_units = 0
        rows = []
        for product in products:
            units = 0
            cents = 0
            best = 1
            best_units = -1
            for month in range(1, 13):
                n = draw(400)
                price = 50 + draw(250)
                units = units + n
                cents = cents + n * price
                if n > best_units:
                    best = month
                    best_units = n
            rows.append([product, best, units, cents])
            region_cents = region_cents + cents
            region_units = region_units + units
        for row in rows:
            share = row[3] * 1000 // region_cents
            parts.append(region.ljust(8) + row[0].ljust(9) + str(row[1]).rjust(6)
                         + str(row[2]).rjust(8) + money(row[3]).rjust(14)
                         + (str(share // 10) + "." + str(share % 10) + "%").rjust(7) + "\n")
            lines = lines + 1
        parts.append(region.ljust(8) + "total".ljust(9) + "".rjust(6) + str(region_units).rjust(8) + money(region_cents).rjust(14) + "\n")
        parts.append(rule(len(header)) + "\n")
table = "".join(parts)

check = 0
for c in table:
    check = (check * 3 + ord(c)) % 1000003
all_lines = table.split("\n")
print("rows:", lines, "length:", len(table), "lines:", len(all_lines), "checksum:", check)
for line in all_lines[:13]:
    print(line)
