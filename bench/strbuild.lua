local t = os.clock()
local parts = {}
for i = 1, 2000000 do
  parts[#parts + 1] = "item "
  parts[#parts + 1] = tostring(i)
  parts[#parts + 1] = ", "
end
print(#table.concat(parts))
print("time", os.clock() - t)
