n = 200
ps = [[i * 0.5, i * 0.25, 0.0, 0.0] for i in range(1, n + 1)]
dt = 0.01
for _ in range(6000):
    for p in ps:
        x = p[0]; y = p[1]; vx = p[2]; vy = p[3]
        vx = vx - x * dt
        vy = vy - y * dt - 9.81 * dt
        x = x + vx * dt
        y = y + vy * dt
        if y < 0.0:
            y = 0.0 - y; vy = (0.0 - vy) * 0.9
        p[0] = x; p[1] = y; p[2] = vx; p[3] = vy
s = 0.0
for p in ps:
    s = s + p[0] + p[1]
print(int(s * 1000))
