#!/usr/bin/env python3
"""The preprocessor (preprocessor, expand-directives) is left out of the boot of a script run, as
the debugging tools are: it runs before a script whose text holds a hash sign or names a word it
sets, when do/expand asks for it, and when a word it sets is read with no value. What the script
then sees is as a boot of every section leaves it (zuv-test boots every section).

Usage: preprocessor_section.py path/to/zuv [test-name ...]
"""
import os
import subprocess
import sys
import tempfile

from script_runs import environment, expect, expect_as_full_boot, run_tests, run_written

ZUV = os.path.abspath(sys.argv[1])
ZUV_TEST = os.path.join(os.path.dirname(ZUV), "zuv-test")
WAIT = 120  # seconds a run may take (the sanitized build is slow)
FOLDER = tempfile.mkdtemp(prefix="zuv-preprocessor-section-")

# Whether the preprocessor ran, by a name the script's text does not hold and a test that does
# not run it.
RAN = 'print value? to-word rejoin ["pre" "processor"]'


def run_script(text, name="s.zuv"):
    return run_written(ZUV, FOLDER, text, name, WAIT)


# Each way a script reaches the preprocessor (what it prints, then whether the section ran), and
# the scripts that leave it waiting.
CASES = [
    ("a directive", "#if true [print 1]", "1\ntrue"),
    ("a directive that leaves its code out", "#if false [print 1] print 2", "2\ntrue"),
    ("a macro", "#macro inc: func [x][x + 1] print inc 4", "5\ntrue"),
    ("a hash sign in a character", 'print #"a"', "a\ntrue"),
    ("do/expand, named by no word of the section", "print do/expand [#either false [1][2]]", "2\ntrue"),
    ("do/expand of a block built as the script runs",
     'print do/expand load rejoin ["#if" " true [3]"]', "3\ntrue"),
    ("its function by name", "print function? :expand-directives", "true\ntrue"),
    ("its object by a path", "print block? preprocessor/macros", "true\ntrue"),
    ("a word built as the script runs", 'print function? get to-word rejoin ["expand" "-directives"]',
     "true\ntrue"),
    ("a script done by the script, with a directive", "write %inner.zuv {Zuv [] #if true [print 6]}\n"
     "do %inner.zuv", "6\ntrue"),
    # What holds no hash sign and names none of its words leaves it waiting.
    ("plain code", "x: 1 + 2 print x", "3\nfalse"),
    ("a longer word", "preprocessors: 1 print preprocessors", "1\nfalse"),
    ("a comment naming it", "; preprocessor expand-directives\nprint 7", "7\nfalse"),
    ("a script done by the script, plain", "write %plain.zuv {Zuv [] print 8}\ndo %plain.zuv", "8\nfalse"),
]


def test_a_script_finds_what_it_asks_for():
    for name, text, printed in CASES:
        status, out = run_script(text + "\n" + RAN + "\n")
        expect(status == 0 and out == printed + "\n", "%s: ended with %d, printed %r" % (name, status, out[-500:]))


# An error in a directive, from a script whose text holds the directive and from one that builds
# it: told as a full boot tells it (the stack aside, which differs between a script and --eval).
ERRORS = [
    ("written", "do/expand [#do [1 / 0]]"),
    ("built", 'do/expand load rejoin ["#do" " [1 / 0]"]'),
]


def test_an_error_in_a_directive_is_told_as_before():
    booted = subprocess.run([ZUV_TEST, "--eval", "do/expand [#do [1 / 0]]"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=environment(FOLDER), timeout=WAIT).stdout.decode()
    told = booted.splitlines()[:4]
    expect(told and told[0].startswith("*** Preprocessor Error"), "a full boot printed %r" % booted[-300:])
    for name, text in ERRORS:
        _, out = run_script(text + "\n")
        expect(out.splitlines()[:4] == told, "%s: printed %r, a full boot %r" % (name, out[-300:], booted[-300:]))


# What a script sees against a boot of every section.
SAME_AS_BOOT = [
    "mold words-of preprocessor",
    "mold body-of :expand-directives",
    "do/expand [#do [v: 5] #either v = 5 ['five]['other]]",
    "mold expand-directives [#if 1 = 2 [a] b]",
]


def test_what_a_script_sees_is_as_the_boot_of_every_section_leaves_it():
    expect(os.path.exists(ZUV_TEST), "no zuv-test beside zuv")
    expect_as_full_boot(ZUV_TEST, FOLDER, SAME_AS_BOOT, lambda t: run_script(t)[1], WAIT)


def test_the_global_words_are_the_same_either_way():
    _, before = run_script("print mold words-of system/words\n")
    _, after = run_script("print mold words-of system/words  print function? :expand-directives\n")
    expect(after == before + "true\n", "the words differ once the preprocessor ran")


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
