local t = os.clock()
local m = {}
for i = 1, 2000000 do m[i] = i * 2 end
local n = 0
for i = 1, 2000000 do if m[i] then n = n + 1 end end
print(n)
print("time", os.clock() - t)
