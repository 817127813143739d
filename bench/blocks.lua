local t = os.clock()
local b = {}
local x = 1
for i = 1, 2000000 do x = (x * 17 + 11) % 1000003 b[#b + 1] = x end
local n = 0
for _, v in ipairs(b) do if v % 2 == 1 then n = n + 1 end end
table.sort(b)
print(n, b[1], b[#b])
print("time", os.clock() - t)
