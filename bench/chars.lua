local t = os.clock()
local parts = {}
for i = 1, 6000000 do parts[#parts + 1] = "a" end
parts[#parts + 1] = "é"
for i = 1, 3000000 do parts[#parts + 1] = "b" end
print(utf8.len(table.concat(parts)))
print("time", os.clock() - t)
