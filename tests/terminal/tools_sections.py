#!/usr/bin/env python3
"""The library's debugging tools (system/tools, trace, debug, profile) are left out of the boot
of a script run, as Ridi's sections are: they run before a script whose text names a word they
set (outside its comments and strings) or system/tools (outside its comments), before any of Ridi's sections that run, and when a
word they set is read with no value. What the script then sees is as a boot of every section
leaves it (zuv-test boots every section).

Usage: tools_sections.py path/to/zuv [test-name ...]
"""
import os
import sys
import tempfile

from script_runs import expect, expect_as_full_boot, run_tests, run_written

ZUV = os.path.abspath(sys.argv[1])
ZUV_TEST = os.path.join(os.path.dirname(ZUV), "zuv-test")
WAIT = 120  # seconds a run may take (the sanitized build is slow)
FOLDER = tempfile.mkdtemp(prefix="zuv-tools-sections-")

# Whether the tools ran, by names the script's text does not hold.
TOOLS_RAN = 'print value? to-word rejoin ["pro" "file"]'


def run_script(text, name="s.zuv"):
    return run_written(ZUV, FOLDER, text, name, WAIT)


# Each way a script reaches what the tools set, then whether they ran.
CASES = [
    ("trace's own word", "x: :trace", "true"),
    ("a word in capitals", "x: :DEBUG", "true"),
    ("the tools' object by its path", "x: system/tools", "true"),
    ("a field deeper in it", "x: system/tools/options/trace", "true"),
    ("the system object whole", "x: words-of system", "true"),
    ("a word built as the script runs", 'x: get to-word rejoin ["tr" "ace"]', "true"),
    ("a string done", 'x: do rejoin ["get quote de" "bug"]', "true"),
    ("a name of Ridi's, whose sections come after", "x: red", "true"),
    # What names none of them: comments, other fields of the system object, longer words.
    ("a comment", "; trace debug profile system/tools\nx: 1 ;profile", "false"),
    ("a comment after a block", "x: [1];trace\ny: (2);debug", "false"),
    ("another field of the system object", "x: system/options/args  y: system/script", "false"),
    ("longer words", "tracer: 1  debugging: profiles: 2", "false"),
    ("a comment after a word", "x: 1;trace\ny: 'a;debug", "false"),
    # Nor do words in strings: a string done names its words as it runs (a case above).
    ("a string", 'x: "trace debug" y: "^"profile"', "false"),
    ("a {} string over lines", "x: {a {trace}\n^}debug\nprofile}", "false"),
    ("a raw string", "x: %{a ^}trace}%  y: %%{b}%debug}%%", "false"),
    ("a tag's quoted run", "x: <a b='trace'>", "false"),
    # But a path in one does, as nothing else would find it.
    ("the tools' path in a string", 'x: "system/tools"', "true"),
    # A `;` in a string or a tag starts no comment, and the end of a string is found: what
    # follows is read.
    ('a ";" in a string', 'x: "a ; b" y: :profile', "true"),
    ("a ; in a {} string", "x: {a ; {b} ^} ; c} y: :profile", "true"),
    ("a ; in a tag", "x: <a;b> y: :profile", "true"),
    ("a quote in a comment", '; "\nx: :profile', "true"),
    ("a brace in a comment", '; {\nx: :profile', "true"),
    ("a quote in a {} string", 'x: {"} y: :profile', "true"),
    ("a brace in a string", 'x: "{" y: :profile', "true"),
    ("a quote as a character", 'x: #"^"" y: #"{" z: :profile', "true"),
    ("a raw string's closing run", "x: %%{a}%b}%% y: :profile", "true"),
    ("a comparison", "x: 1 < 2 y: 2 <= 3 z: :profile", "true"),
]


def test_a_script_finds_what_it_names():
    for name, text, ran in CASES:
        status, out = run_script(text + "\n" + TOOLS_RAN + "\n")
        expect(status == 0 and out == ran + "\n", "%s: ended with %d, printed %r" % (name, status, out[-500:]))


# What a script sees against a boot of every section: values, bodies, what the tools print, and
# the tracer stepping into none of their code.
SAME_AS_BOOT = [
    "mold words-of system/tools",
    "mold system/tools/options",
    "mold body-of :trace",
    "mold spec-of :debug",
    "trace [1 + 2]",
    "n: 0  do/trace [system/tools/calc-max 10] func [e c o v r f][n: n + 1 true]  n",
    "n: 0  do/trace [trace [1]] func [e c o v r f][n: n + 1 true]  n",
    # The tools' calls go to the library's functions, as the boot binds them, whatever the
    # script set the global words to first.
    "rejoin: func [b] [\"no\"]  zz: 5  append system/tools/watching 'zz  system/tools/show-watching",
]


def test_what_a_script_sees_is_as_the_boot_of_every_section_leaves_it():
    expect(os.path.exists(ZUV_TEST), "no zuv-test beside zuv")
    expect_as_full_boot(ZUV_TEST, FOLDER, SAME_AS_BOOT, lambda t: run_script(t)[1], WAIT)


def test_the_global_words_are_the_same_either_way():
    _, before = run_script("print mold words-of system/words\n")
    _, after = run_script("print mold words-of system/words  print function? :profile\n")
    expect(after == before + "true\n", "the words differ once the tools ran")


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}

if __name__ == "__main__":
    sys.exit(run_tests(TESTS, sys.argv[2:], FOLDER))
