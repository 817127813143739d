#!/usr/bin/env python3
"""The console window's sections (its terminal, faces and settings) are left out of the boot of
a script run: they run when the console starts, or before a script whose text names a word
they set. Whatever a script names of them is then as a boot of every section leaves it, which
zuv-test (beside zuv, booting every section) shows.

Usage: window_sections.py path/to/zuv [test-name ...]
"""
import os
import re
import subprocess
import sys
import tempfile

from script_runs import environment, expect, expect_as_full_boot, run_tests, write_script

ZUV = os.path.abspath(sys.argv[1])
ZUV_TEST = os.path.join(os.path.dirname(ZUV), "zuv-test")
WAIT = 120  # seconds a run may take (the sanitized build is slow)
FOLDER = tempfile.mkdtemp(prefix="zuv-window-sections-")


def run(args, stdin_bytes=b""):
    r = subprocess.run([ZUV] + args, input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=environment(FOLDER), timeout=WAIT)
    expect(r.returncode == 0, "zuv %s ended with %d: %r" % (" ".join(args), r.returncode, r.stderr[-2000:]))
    return r.stdout.decode()


def run_script(text, name="s.zuv"):
    return run([write_script(FOLDER, name, text)])


# Scripts that reach the window's words each way a script names a word: each prints true.
NAMING_CASES = [
    ("the context", "print object? gui-console-ctx"),
    ("the terminal's spec", "print block? gui-terminal-spec"),
    ("the tips face", "print object? tips!"),
    ("other letter cases", "print object? GUI-Console-Ctx"),
    ("a get-word", "f: :gui-console-ctx  print object? :f"),
    ("a path to a function", "print function? :gui-console-ctx/load-cfg"),
    ("a lit-word", "print value? 'gui-console-ctx"),
    ("a word made from a string", 'print object? get to-word "gui-console-ctx"'),
    ("the terminal made from the spec", "print object? gui-console-ctx/terminal"),
    ("a word set by a later section", "print function? :gui-console-ctx/cfg-defaults"),
    ("help", "print string? help-string append"),
    ("? alone", "f: :?  print function? :f"),
    ("? in a block", "print function? first reduce [:?]"),
    ("the completion's context", "print object? zuv-complete-ctx"),
    ("a path through the system words", "print function? :system/words/source"),
    ("text past ASCII before it", 'x: "été"  print function? :help'),
    ("text past Latin-1 before it", 'x: "漢字"  print function? :help'),
]


def test_a_script_finds_the_words_it_names():
    for name, text in NAMING_CASES:
        out = run_script(text + "\n")
        expect(out == "true\n", "%s: printed %r" % (name, out))


# Names the script's text does not hold, built as it runs: the word is found when it is read
# with no value, and read again.
BUILT_CASES = [
    ("a word read from a string done", 'print do rejoin ["ellipsize" "-at {abcdefghij} 6"]', "abc...\n"),
    ("a word got by a built name", 'print function? get to-word rejoin ["he" "lp"]', "true\n"),
    ("a context reached through a loaded block", 'print object? do load rejoin ["gui-" "console-ctx"]', "true\n"),
]


def test_a_script_finds_the_words_it_builds():
    for name, text, printed in BUILT_CASES:
        out = run_script(text + "\n")
        expect(out == printed, "%s: printed %r" % (name, out))


def test_a_script_done_by_another_finds_them():
    write_script(FOLDER, "inner.zuv", "print object? gui-console-ctx\n")
    out = run_script("print 1  do %inner.zuv  print 2\n")
    expect(out == "1\ntrue\n2\n", "printed %r" % out)


# What a script sees of the window's words, and of the library's calls from them, against a
# boot of every section: the words and bodies, the library functions their code calls (the
# library's own, whatever the script set the global word to), the tracer's events through them.
SAME_AS_BOOT = [
    "mold words-of gui-console-ctx",
    "mold words-of gui-console-ctx/terminal",
    "length? gui-terminal-spec",
    "mold body-of :gui-console-ctx/launch",
    "mold words-of tips!",
    "mold gui-console-ctx/cfg-defaults",
    "as-point2D: func [x y][0]  mold gui-console-ctx/cfg-defaults",
    "rejoin: func [b][%nowhere/]  mold gui-console-ctx/cfg-folder",
    "n: 0  do/trace [gui-console-ctx/cfg-defaults] func [e c o v r f][n: n + 1 true]  n",
    "n: 0  do/trace [gui-console-ctx/cfg-usable? quote font-size: 11] func [e c o v r f][n: n + 1 true]  n",
    "help-string append",
    "mold words-of help-ctx",
    "mold body-of :source",
    "copy/part mold zuv-complete-ctx/complete-input \"appe\" true 300",
    "n: 0  do/trace [help-string split] func [e c o v r f][n: n + 1 true]  n",
    "pad: func [s n][\"?\"]  help-string pad",
]


def test_what_a_script_sees_is_as_the_boot_of_every_section_leaves_it():
    expect(os.path.exists(ZUV_TEST), "no zuv-test beside zuv")
    # A script done under a tracer or the profiler that names them: their boot is not traced.
    inner = write_script(FOLDER, "named.zuv", "x: object? gui-console-ctx\n")
    done = [
        "n: 0  do/trace [do %%%s] func [e c o v r f][n: n + 1 true]  reduce [n x]" % inner,
        "x: none  profile [do %%%s  do %%%s]  x" % (inner, inner),
    ]
    # The profiler's report gives times, which differ from run to run: its counts stay.
    expect_as_full_boot(ZUV_TEST, FOLDER, SAME_AS_BOOT + done, run_script, WAIT,
                        lambda t: re.sub(r"\d+:\d+:\d+\.\d+", "T", t))


def test_the_global_words_are_the_same_either_way():
    # Every section's words are in the global context from the start; only their values wait.
    before = run_script("print length? words-of system/words\n")
    after = run_script("print length? words-of system/words  print object? gui-console-ctx\n")
    expect(after == before.strip() + "\ntrue\n", "%r then %r" % (before, after))


def test_a_script_that_names_none_of_them_runs_without_them():
    # The start-up's saving: the sections wait (the names are built, so the text holds them
    # not), also for a script whose words hold theirs inside longer ones.
    out = run_script('helper: 1  éhelp: "été"  print empty? []  print [value? to-word rejoin ["gui-" "console-ctx"]'
                     '  value? to-word rejoin ["he" "lp"]  value? to-word rejoin ["zuv-" "complete-ctx"]]\n')
    expect(out == "true\nfalse false false\n", "printed %r" % out)


def test_the_console_on_a_pipe_has_them():
    out = run([], b"object? gui-console-ctx\nhelp-string none? \n")
    expect("== true" in out, "the session printed %r" % out[-2000:])
    expect("NONE? value" in out, "help in the session printed %r" % out[-2000:])
    # A script with --catch, then the session: its text names none of them.
    out = run(["--catch", write_script(FOLDER, "plain.zuv", "print 5\n")], b"block? gui-terminal-spec\n")
    expect(out.startswith("5\n") and "== true" in out, "--catch printed %r" % out[-2000:])


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
