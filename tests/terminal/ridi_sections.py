#!/usr/bin/env python3
"""Ridi's own sections (colours, faces, events, the layout dialect, rich text) are left out of
the boot of a script run, as the console window's are: they run before a script whose text
names a word they set, or a field they set through a path (system/ridi, reached by the
system object whole or by that step), and when a word they set is read with no value. What
the script then sees is as a boot of every section leaves it (zuv-test boots every section).

Usage: ridi_sections.py path/to/zuv [test-name ...]
"""
import os
import sys
import tempfile

from script_runs import expect, expect_as_full_boot, run_tests, run_written, write_script

ZUV = os.path.abspath(sys.argv[1])
ZUV_TEST = os.path.join(os.path.dirname(ZUV), "zuv-test")
WAIT = 120  # seconds a run may take (the sanitized build is slow)
FOLDER = tempfile.mkdtemp(prefix="zuv-ridi-sections-")


def run_script(text, name="s.zuv"):
    return run_written(ZUV, FOLDER, text, name, WAIT)


# Each way a script reaches what the sections set: each prints true.
NAMING_CASES = [
    ("a colour", "print tuple? red"),
    ("a colour in capitals", "print tuple? NAVY"),
    ("the face template", "print object? face!"),
    ("a function's get-word", "f: :view  print function? :f"),
    ("the engine's state by its path", "print object? system/ridi"),
    ("a field deeper in it", "print object? system/ridi/RLD"),
    ("the system object whole", 's: system  print object? select s to-word rejoin ["ri" "di"]'),
    ("a path step that is no word", 'f: to-word rejoin ["ri" "di"]  print object? system/:f'),
    ("a word set inside a function the sections call", "print string? font-serif"),
    ("a word built as the script runs", 'print tuple? get to-word rejoin ["ma" "roon"]'),
    ("a string done", 'print 255.0.0 = do rejoin ["hex-to" "-rgb #FF0000"]'),
]


def test_a_script_finds_what_it_names():
    for name, text in NAMING_CASES:
        status, out = run_script(text + "\n")
        expect(status == 0 and out == "true\n", "%s: ended with %d, printed %r" % (name, status, out[-500:]))


def test_a_script_done_by_another_finds_them():
    write_script(FOLDER, "inner.zuv", "print tuple? red\n")
    status, out = run_script("print 1  do %inner.zuv  print 2\n")
    expect(status == 0 and out == "1\ntrue\n2\n", "printed %r" % out)


def test_other_fields_of_the_system_object_leave_them_waiting():
    # A step past system to another field, and words that hold a colour's name inside longer
    # ones, name none of them: the built names then find no value.
    status, out = run_script('x: system/options/args  y: system/script  reddish: 1'
                             '  print value? to-word rejoin ["ma" "roon"]\n')
    expect(status == 0 and out == "false\n", "printed %r" % out)


def test_a_name_of_ridi_runs_ridi_alone_and_one_of_the_console_runs_all():
    # Ridi's sections run whole for any of their names (face! is set by its second, the system
    # object's field by later ones), the console's wait on; a name of the console's runs both.
    cases = [
        ("tuple? red", "true true true false"),
        ("object? face!", "true true true false"),
        ("function? :help", "true true true true"),
    ]
    check = ('  print [value? to-word rejoin ["ma" "roon"]  object? get in system to-word rejoin ["ri" "di"]'
             '  string? get to-word rejoin ["font-" "serif"]  value? to-word rejoin ["gui-" "console-ctx"]]')
    for named, printed in cases:
        status, out = run_script("x: %s%s\n" % (named, check))
        expect(status == 0 and out == printed + "\n", "%s: printed %r" % (named, out))


# What a script sees against a boot of every section: values, bodies, a layout made and an
# image drawn on with no display, the error of a view with none, calls out of Ridi's code.
SAME_AS_BOOT = [
    "mold words-of system/ridi",
    "mold words-of face!",
    "mold body-of :view",
    "mold silver",
    "mold words-of system/ridi/RLD",
    "length? mold system/ridi/RLD/GUI-rules",
    "i: make image! 4x3  draw i [pen red box 0x0 2x2]  mold i",
    "f: layout [text \"hi\" button \"ok\"]  mold reduce [f/type length? f/pane f/pane/1/text]",
    "e: try [view [button \"b\"]]  mold reduce [e/type e/id e/arg1 e/arg2]",
    # The library functions Ridi's code calls are the library's, whatever the script set the
    # global word to, and the tracer does not step into that code.
    "collect: func [b] [[9]]  mold hex-to-rgb #abc",
    "n: 0  do/trace [hex-to-rgb #abc] func [e c o v r f][n: n + 1 true]  n",
    # Nor into the functions of the objects the sections set through paths (system/ridi).
    "n: 0  do/trace [system/ridi/on-change* (quote x) 1 2] func [e c o v r f][n: n + 1 true]  n",
]


def test_what_a_script_sees_is_as_the_boot_of_every_section_leaves_it():
    expect(os.path.exists(ZUV_TEST), "no zuv-test beside zuv")
    expect_as_full_boot(ZUV_TEST, FOLDER, SAME_AS_BOOT, lambda t: run_script(t)[1], WAIT)


def test_the_global_words_are_the_same_either_way():
    _, before = run_script("print mold words-of system/words\n")
    _, after = run_script("print mold words-of system/words  print tuple? red\n")
    expect(after == before + "true\n", "the words differ once the sections ran")


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
