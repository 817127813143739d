local t = os.clock()
local n, m = 0, 0
for _ = 1, 30000000 do n = n + 1 m = m + 2 end
print(n, m)
print("time", os.clock() - t)
