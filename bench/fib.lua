local t = os.clock()
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(32))
print("time", os.clock() - t)
