local t = os.clock()
local s = string.rep("abcdefghij", 1000000) .. "needle"
local n = 0
for i = 1, 200 do n = n + string.find(s, "needle", 1, true) end
print(n)
print("time", os.clock() - t)
