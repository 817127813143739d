# logscan: counting a server log's lines (peer of logscan.zuv)
import re
hosts = ["10.0.0.1", "10.0.0.7", "192.168.1.20", "172.16.4.2", "10.1.9.30"]
methods = ["GET", "GET", "GET", "POST", "PUT"]
paths = ["/index.html", "/api/v1/users", "/api/v1/orders", "/static/app.js", "/img/logo.png", "/api/v2/items/list"]
statuses = [200, 200, 200, 200, 304, 404, 500]
seed = 3
def draw(n):
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed * n // 139968

parts = []
for i in range(100000):
    parts.append("".join([
        hosts[draw(5)], " - - [12/Mar/2024:10:", str(10 + draw(50)), ":", str(10 + draw(50)), '] "',
        methods[draw(5)], " ", paths[draw(6)], ' HTTP/1.1" ',
        str(statuses[draw(7)]), " ", str(draw(50000)), "\n"]))
log = "".join(parts)

line_re = re.compile(r'([^ ]*) - - \[[^\]]*\] "([^ ]*) ([^ ]*)[^"]*" ([0-9]+) ([0-9]+)$')
by_status = {}
by_path = {}
by_host = {}
total = errors = bad = api = 0
for line in log.split("\n"):
    m = line_re.match(line)
    if m:
        host, method, path, status, size = m.groups()
        status = int(status)
        size = int(size)
        total = (total + size) % 1000000
        if status >= 400:
            errors += 1
        by_status[status] = by_status.get(status, 0) + 1
        by_path[path] = by_path.get(path, 0) + 1
        by_host[host] = by_host.get(host, 0) + 1
        if path.split("/")[1] == "api":
            api += 1
    else:
        bad += 1
print("bytes", total, "errors", errors, "bad", bad, "api", api)
for s in sorted(by_status):
    print(s, by_status[s])
for p in sorted(by_path):
    print(p, by_path[p])
for h in sorted(by_host):
    print(h, by_host[h])
