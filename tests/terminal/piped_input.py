#!/usr/bin/env python3
"""Standard input that is a pipe or a file: a script reading it with input and ask gets its
lines, and writes nothing but what it prints and the prompts it gives; the console's loop
reading it writes the session's transcript, each line after its prompt.

Usage: piped_input.py path/to/zuv [test-name ...]
"""
import os
import subprocess
import sys
import tempfile

from script_runs import environment, expect, run_tests, write_script

ZUV = os.path.abspath(sys.argv[1])
WAIT = 120  # seconds a run may take (the sanitized build is slow): a stuck read fails
FOLDER = tempfile.mkdtemp(prefix="zuv-piped-")
BANNER = b"--== Zuv 0.1.0 ==-- \nType HELP for starting information. \n\n"


def script(name, text):
    return write_script(FOLDER, name, text)


def run(args, stdin_bytes, from_file=False):
    """zuv's standard output and status, its input given through a pipe or a file."""
    env = environment(FOLDER)
    if from_file:
        path = os.path.join(FOLDER, "input")
        with open(path, "wb") as f:
            f.write(stdin_bytes)
        with open(path, "rb") as source:
            r = subprocess.run([ZUV] + args, stdin=source, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env, timeout=WAIT)
    else:
        r = subprocess.run([ZUV] + args, input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=env, timeout=WAIT)
    expect(r.returncode == 0, "zuv %s ended with %d: %r" % (" ".join(args), r.returncode, r.stderr[-2000:]))
    return r.stdout


UPPER = 'while [not none? l: input] [print uppercase l]\n'
LONG = b"x" * 100000

# What a filter reading lines with input prints for its input: each line once, uppercased.
FILTER_CASES = [
    ("lines", b"a\nb\n", b"A\nB\n"),
    ("a last line without its line end", b"a\nb", b"A\nB\n"),
    ("empty lines", b"\n\nx\n\n", b"\n\nX\n\n"),
    ("no input", b"", b""),
    ("one line end", b"\n", b"\n"),
    ("UTF-8", "é漢\nżółw\n".encode(), "É漢\nŻÓŁW\n".encode()),
    ("CR LF line ends", b"a\r\nb\r\n", b"A\nB\n"),
    ("a lone CR inside a line", b"a\rb\n", b"A\rB\n"),
    ("a byte that is no UTF-8", b"a\xffb\n", "A\ufffdB\n".encode()),
    ("a line of 100 KB", LONG + b"\n", LONG.upper() + b"\n"),
    ("a line of 100 KB without its line end", b"a\n" + LONG, b"A\n" + LONG.upper() + b"\n"),
]


def test_a_filter_prints_its_lines_only():
    upper = script("upper.zuv", UPPER)
    for from_file in (False, True):
        for name, given, wanted in FILTER_CASES:
            out = run([upper], given, from_file)
            expect(out == wanted, "%s (%s): printed %r, not %r" % (
                name, "a file" if from_file else "a pipe", out[:200], wanted[:200]))


def test_ask_writes_the_prompt_alone():
    # The prompt is the script's output; the line read and the end of the input add nothing.
    asking = script("ask.zuv", 'while [l: ask "? "] [print ["got" l]]\n')
    cases = [
        (b"a\nb\n", b"? got a\n? got b\n? "),
        (b"", b"? "),
    ]
    for given, wanted in cases:
        out = run([asking], given)
        expect(out == wanted, "ask over %r printed %r, not %r" % (given, out, wanted))
    hidden = script("hidden.zuv", 'print ["got" ask/hide "Password: "]\n')
    out = run([hidden], b"secret\n")
    expect(out == b"Password: got secret\n", "ask/hide printed %r" % out)


def test_lines_read_are_no_history():
    # Thousands of lines read by a script would otherwise all be kept.
    counting = script("count.zuv", 'n: 0 while [input] [n: n + 1] print [n length? system/console/history]\n')
    out = run([counting], b"a\nb\nc\n")
    expect(out == b"3 0\n", "the count and the history's length: %r" % out)
    # Unless the script names a history block of its own.
    own = script("own.zuv", 'h: copy [] while [ask/history "" h] [] print mold h\n')
    out = run([own], b"a\nb\n")
    expect(out == b'["b" "a"]\n', "the script's own history: %r" % out)


def test_the_console_writes_its_transcript():
    cases = [
        (b"1 + 2\n", b">> 1 + 2\n== 3\n>> \n"),
        # A command's own read is part of the session too.
        (b'x: input\nhello\n', b'>> x: input\nhello\n== "hello"\n>> \n'),
        (b'x: ask "Name? "\nBob\n', b'>> x: ask "Name? "\nName? Bob\n== "Bob"\n>> \n'),
        (b'ask/hide "Pw: "\nsecret\n', b'>> ask/hide "Pw: "\nPw: \n== "secret"\n>> \n'),
    ]
    for given, wanted in cases:
        out = run([], given)
        expect(out == BANNER + wanted, "the console over %r wrote %r" % (given, out))


def test_a_script_then_the_console():
    # With --catch the script's read writes nothing; the loop after it writes its transcript.
    first = script("first.zuv", 'print ["first:" input]\n')
    out = run(["--catch", first], b"one\n2 + 3\n")
    expect(out == b"first: one\n>> 2 + 3\n== 5\n>> \n", "--catch wrote %r" % out)


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}


if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
