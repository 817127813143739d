#!/usr/bin/env python3
"""The reactivity (reactor, react, is, system/reactivity and the rest) is left out of the boot of a
script run, as the preprocessor is: it runs before a script whose text names a word it sets (at
its top level, or from its object through `set 'name`) or system/reactivity, before Ridi's
sections, which use it, and when a word it sets is read with no value. What the script then sees
is as a boot of every section leaves it (zuv-test boots every section).

Usage: reactivity_section.py path/to/zuv [test-name ...]
"""
import os
import subprocess
import sys
import tempfile

from script_runs import environment, expect, expect_as_full_boot, run_tests, run_written

ZUV = os.path.abspath(sys.argv[1])
ZUV_TEST = os.path.join(os.path.dirname(ZUV), "zuv-test")
WAIT = 120  # seconds a run may take (the sanitized build is slow)
FOLDER = tempfile.mkdtemp(prefix="zuv-reactivity-section-")

# Whether the section ran, by a name the script's text does not hold and a test that does not
# run it.
RAN = 'print value? to-word rejoin ["deep-" "reactor"]'


def run_script(text, name="s.zuv"):
    return run_written(ZUV, FOLDER, text, name, WAIT)


# Each way a script reaches the section (what it prints, then whether the section ran), and the
# scripts that leave it waiting.
CASES = [
    ("a reaction between reactors",
     "a: reactor [x: 1]  b: reactor [y: 0]  react [b/y: a/x * 10]  a/x: 4  print b/y", "40\ntrue"),
    ("a word set from its object", "print function? :react", "true\ntrue"),
    ("another set so, in capitals", "print function? :CLEAR-REACTIONS", "true\ntrue"),
    ("a word set at its top level", "r: make reactor! [v: 2]  print r/v", "2\ntrue"),
    ("its object by the system's path", "print object? system/reactivity", "true\ntrue"),
    ("a field deeper in it", "print block? system/reactivity/relations", "true\ntrue"),
    ("the system object whole", 's: system  print object? select s to-word rejoin ["re" "activity"]',
     "true\ntrue"),
    ("a word built as the script runs", 'print function? get to-word rejoin ["re" "act?"]', "true\ntrue"),
    ("a string done", 'do rejoin ["dump-" "reactions"]', "-- no reactions --\ntrue"),
    ("a script done by the script, naming it", "write %inner.zuv {Zuv [] print function? :relate}\n"
     "do %inner.zuv", "true\ntrue"),
    ("a word of Ridi's, whose sections use it", "print tuple? red", "true\ntrue"),
    # What names none of its words leaves it waiting.
    ("plain code", "x: 1 + 2 print x", "3\nfalse"),
    ("a longer word", "reactions: 5 print reactions", "5\nfalse"),
    ("another field of the system object", "print string? system/version", "true\nfalse"),
    ("a comment naming it", "; react reactor system/reactivity\nprint 7", "7\nfalse"),
    ("a string naming it", 'print "react"', "react\nfalse"),
    ("an object with a handler of its own", "o: make object! [x: 1 on-change*: func [w o n][print w]]  o/x: 2",
     "x\nfalse"),
]


def test_a_script_finds_what_it_asks_for():
    for name, text, printed in CASES:
        status, out = run_script(text + "\n" + RAN + "\n")
        expect(status == 0 and out == printed + "\n", "%s: ended with %d, printed %r" % (name, status, out[-500:]))


# What a script sees against a boot of every section.
SAME_AS_BOOT = [
    "mold words-of system/reactivity",
    "mold body-of :reactor",
    "mold spec-of :react",
    "a: reactor [x: 2]  b: reactor [y: 0]  react [b/y: a/x * 3]  a/x: 5  b/y",
    "a: reactor [x: 1]  react/link func [a b][b/y: a/x] reduce [a b: make object! [y: 0]]  a/x: 9  b/y",
    "mold words-of system",
]


def test_what_a_script_sees_is_as_the_boot_of_every_section_leaves_it():
    expect(os.path.exists(ZUV_TEST), "no zuv-test beside zuv")
    expect_as_full_boot(ZUV_TEST, FOLDER, SAME_AS_BOOT, lambda t: run_script(t)[1], WAIT)


def test_the_global_words_are_the_same_either_way():
    _, before = run_script("print mold words-of system/words\n")
    _, after = run_script("print mold words-of system/words  print function? :react\n")
    expect(after == before + "true\n", "the words differ once the reactivity ran")


def test_an_error_in_a_reaction_is_told_as_before():
    text = "r: reactor [a: 1]  react [1 / r/a]  r/a: 0"
    booted = subprocess.run([ZUV_TEST, "--eval", text], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=environment(FOLDER), timeout=WAIT).stdout.decode()
    _, out = run_script(text + "\n")
    told = booted.splitlines()[:2]
    expect(told and told[0].startswith("*** Math Error"), "a full boot printed %r" % booted[-300:])
    expect(out.splitlines()[:2] == told, "printed %r, a full boot %r" % (out[-300:], booted[-300:]))


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
