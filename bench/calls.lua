local t = os.clock()
local function f(a, b) if b ~= nil then return a + b end return a end
local n = 0
for i = 1, 5000000 do n = f(n, 1) end
print(n)
print("time", os.clock() - t)
