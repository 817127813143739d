local t = os.clock()
local b = {}
for i = 1, 10000000 do b[#b + 1] = i end
print(#b)
print("time", os.clock() - t)
