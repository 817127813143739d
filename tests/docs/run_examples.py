#!/usr/bin/env python3
"""Runs the examples of a page of docs/ as scripts, as a reader would run them.

Each fenced block marked `zuv` is one script; when the next fenced block of the page is
marked `output`, what the script prints must be that text. A page without any example fails,
and so does a script that ends with a status other than 0 or prints to standard error.

The scripts run in a scratch folder of their own. Those of the HTTP page talk to
http://localhost:8080/, which this runner serves itself (on a free port, written into the
script in place of 8080): it answers /echo with the request's method, path, Content-Type
and body, and /missing with status 404.

Usage: run_examples.py ZUV PAGE.md
"""
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\s*$", re.M | re.S)


class Echo(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path.startswith("/missing"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        text = "%s %s\ncontent-type: %s\nbody: %s\n" % (
            self.command, self.path, self.headers.get("Content-Type", "-"), body.decode("utf-8"))
        data = text.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("X-Echo", "yes")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = answer

    def log_message(self, *args):
        pass


def examples(page_text):
    """The (script, expected output or None) pairs of a page."""
    blocks = FENCE.findall(page_text)
    found = []
    for i, (kind, body) in enumerate(blocks):
        if kind != "zuv":
            continue
        expected = None
        if i + 1 < len(blocks) and blocks[i + 1][0] == "output":
            expected = blocks[i + 1][1]
        found.append((body, expected))
    return found


def main():
    zuv, page = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(page, encoding="utf-8") as f:
        cases = examples(f.read())
    if not cases:
        print("%s has no example (a fenced block marked zuv)" % page)
        return 1
    server = None
    if os.path.basename(page) == "http.md":
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    failed = 0
    try:
        for n, (script, expected) in enumerate(cases, 1):
            if server:
                script = script.replace("localhost:8080", "127.0.0.1:%d" % server.server_address[1])
            with tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, "example.zuv")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(script)
                run = subprocess.run([zuv, path], cwd=work, capture_output=True, timeout=120)
            out = run.stdout.decode("utf-8", "replace")
            err = run.stderr.decode("utf-8", "replace")
            problems = []
            if run.returncode != 0:
                problems.append("ended with status %d" % run.returncode)
            if err:
                problems.append("printed to standard error:\n" + err)
            if expected is not None and out != expected:
                problems.append("printed:\n%s\ninstead of:\n%s" % (out, expected))
            if problems:
                failed += 1
                print("%s, example %d: %s" % (page, n, "\n".join(problems)))
    finally:
        if server:
            server.shutdown()
    print("%s: %d examples, %d failed" % (page, len(cases), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
