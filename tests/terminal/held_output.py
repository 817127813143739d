#!/usr/bin/env python3
"""Standard output that is a pipe or a file is held and written in large runs: nothing printed
may be lost or come out of its order, with the error messages on standard error, with what is
written to the output through a file name, at the process's end however it comes, and what
was printed before a wait or a read of input is seen while the program waits.

Usage: held_output.py path/to/zuv [test-name ...]
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

from script_runs import environment, expect, run_tests, write_script

ZUV = os.path.abspath(sys.argv[1])
WAIT = 120  # seconds a run may take (the sanitized build is slow): a stuck run fails
FOLDER = tempfile.mkdtemp(prefix="zuv-held-")


def script(name, text):
    return write_script(FOLDER, name, text)


def run_merged(path):
    """Both output streams in one pipe, as `2>&1` gives them, and the exit status."""
    r = subprocess.run([ZUV, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=environment(FOLDER), timeout=WAIT)
    return r.stdout, r.returncode


def start(path):
    """The script running, its standard output a pipe read by the test."""
    return subprocess.Popen([ZUV, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=environment(FOLDER))


MANY = 'repeat i 30000 [print ["line" i]]\n'
MANY_TEXT = b"".join(b"line %d\n" % i for i in range(1, 30001))

# Each script's whole output with standard error in the same pipe, and its exit status.
ORDER_CASES = [
    ("many short lines, all of them in order", MANY, MANY_TEXT, 0),
    ("lines, then an error that ends the program",
     'print "one" prin "two " print "three"\nprint 1 / 0\n',
     b"one\ntwo three\n*** Math Error: attempt to divide by zero\n", None),
    ("a long output, then an error", MANY + 'do make error! "late"\n',
     MANY_TEXT + b"*** User Error: \"late\"\n", None),
    ("writes to the output through its file name fall between the prints",
     'prin "a" write %/dev/stdout "b" print "c" write/append %/dev/stderr "d^/" print "e"\n',
     b"abc\nd\ne\n", 0),
    ("bytes written to standard output as they stand", 'prin "a" write-stdout "b" print "c"\n', b"abc\n", 0),
    ("another program writing to the same output", 'print "before"\n'
     'call/wait/shell/output/error "echo child; echo child-err >&2" %/dev/stdout %/dev/stderr\nprint "after"\n',
     b"before\nchild\nchild-err\nafter\n", 0),
    ("quit with a status", 'print "kept" prin "and this" quit/return 3\n', b"kept\nand this", 3),
    ("the end of the script without a line end", 'print "x" prin "no line end"\n', b"x\nno line end", 0),
    ("held text on both sides of a write to standard error, then the end",
     'prin "held" write/append %/dev/stderr "err" prin "last"\n', b"helderrlast", 0),
]


def test_nothing_is_lost_or_reordered():
    for i, (name, code, wanted, status) in enumerate(ORDER_CASES):
        out, rc = run_merged(script("order%d.zuv" % i, code))
        # An error's report goes on with its Where and Near lines: its first line is compared.
        got = out if status is not None else out[:len(wanted)]
        expect(got == wanted, "%s: wrote %r, not %r" % (name, got[-300:], wanted[-300:]))
        if status is not None:
            expect(rc == status, "%s: ended with %d, not %d" % (name, rc, status))
        else:
            expect(rc != 0, "%s: ended with 0 after the error" % name)


def read_until(stream, wanted, seconds):
    """What the stream gave until it held wanted, or until the seconds ran out."""
    got = b""
    end = time.monotonic() + seconds
    while wanted not in got and time.monotonic() < end:
        ready, _, _ = select.select([stream], [], [], 0.2)
        if ready:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                break
            got += chunk
    return got


# A program still running when its printed line must be there: held, the line would come only
# at the end. (file, code, line, what the program does meanwhile)
RUNNING_CASES = [
    ("wait.zuv", 'print "ready" wait 600\n', b"ready\n", "waits"),
    # Nothing waits or reads: the held line still goes out soon, while the loop runs on.
    ("busy-print.zuv", 'print "working" n: 0 forever [n: n + 1]\n', b"working\n", "computes"),
]


def test_printed_text_is_seen_while_the_program_runs():
    for name, code, line, doing in RUNNING_CASES:
        p = start(script(name, code))
        try:
            got = read_until(p.stdout, line, WAIT)
            expect(got == line, "while the program %s, its output reads %r" % (doing, got))
            expect(p.poll() is None, "the program ended instead of going on as it %s" % doing)
        finally:
            p.kill()
            p.wait()


def test_an_interrupt_keeps_what_was_printed():
    # Ctrl+C ends a script: the line printed just before is written, not dropped with it. The
    # script says when it has printed the line (still held, most likely, when Ctrl+C comes).
    marker = os.path.join(FOLDER, "started")
    path = script("busy.zuv", 'print "printed before"\nwrite %s ""\nn: 0 forever [n: n + 1]\n'
                  % ("%" + marker))
    p = start(path)
    try:
        end = time.monotonic() + WAIT
        while not os.path.exists(marker) and time.monotonic() < end:
            time.sleep(0.05)
        expect(os.path.exists(marker), "the script did not start")
        p.send_signal(signal.SIGINT)
        out, _ = p.communicate(timeout=WAIT)
        expect(out == b"printed before\n", "after Ctrl+C the output reads %r" % out)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}


if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
