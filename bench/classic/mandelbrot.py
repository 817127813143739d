# mandelbrot: which points of a grid stay bounded. A float loop per point of a size x size
# grid, at most 50 rounds each. Prints how many points lie in the set and a checksum of each
# row's count.


def mandelbrot(size):
    count = 0
    sum = 0
    y = 0
    while y < size:
        ci = 2.0 * y / size - 1.0
        row = 0
        x = 0
        while x < size:
            cr = 2.0 * x / size - 1.5
            zr = zi = tr = ti = 0.0
            i = 0
            while i < 50 and tr + ti <= 4.0:
                zi = 2.0 * zr * zi + ci
                zr = tr - ti + cr
                tr = zr * zr
                ti = zi * zi
                i = i + 1
            if tr + ti <= 4.0:
                row = row + 1
            x = x + 1
        count = count + row
        sum = (sum * 31 + row) % 1000003
        y = y + 1
    return count, sum


count, sum = mandelbrot(500)
print("points in the set:", count)
print("checksum:", sum)
