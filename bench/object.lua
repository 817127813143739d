local t = os.clock()
local o = {a = 0, b = 1}
for i = 1, 5000000 do o.a = o.a + o.b end
print(o.a)
print("time", os.clock() - t)
