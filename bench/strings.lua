local t = os.clock()
local parts = {}
for i = 1, 5000000 do parts[#parts + 1] = "ab" end
print(#table.concat(parts))
print("time", os.clock() - t)
