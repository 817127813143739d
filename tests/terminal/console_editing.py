#!/usr/bin/env python3
"""The console on a terminal as a person uses it: zuv runs in a real terminal (a tmux pane),
keys are typed into it and the screen is read back as it shows. Editing keys, lines longer
than the terminal with wide characters, the history kept between sessions, completion,
Ctrl+C at the prompt and while a command runs, Ctrl+D, and the statuses the program ends with.

Usage: console_editing.py path/to/zuv [test-name ...]
"""
import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ZUV = os.path.abspath(sys.argv[1])
SOCKET = "zuv-editing-%d" % os.getpid()
WAIT = 120.0  # seconds a screen may take to show what it should (the sanitized build on a loaded
#                machine is slow): a stuck program fails


def tmux(*args, check=True):
    r = subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null"] + list(args),
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("tmux %s: %s" % (" ".join(args), r.stderr))
    return r.stdout


class Failure(Exception):
    pass


class Terminal:
    """zuv in a tmux pane of the given size. After zuv ends, the pane shows its exit status and
    whether the terminal echoes and reads lines again, as the shell needs it."""
    count = 0

    def __init__(self, args=(), width=80, height=24, config=None):
        Terminal.count += 1
        self.name = "t%d" % Terminal.count
        # A settings folder made here is the terminal's own, removed when it closes; one given
        # is the caller's to remove.
        self.own_config = config is None
        self.config = config or tempfile.mkdtemp(prefix="zuv-cfg-")
        command = ("trap : INT; env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='%s' '%s' %s; "
                   "echo \"[exit $?]\"; stty -a | tr ' ;' '\\n\\n' | grep -x -e '-*echo' -e '-*icanon' | LC_ALL=C sort | tr '\\n' ' ';"
                   " echo; exec sleep 1000") % (self.config, ZUV, " ".join("'%s'" % a for a in args))
        tmux("new-session", "-d", "-s", self.name, "-x", str(width), "-y", str(height), "sh", "-c", command)

    def close(self):
        tmux("kill-session", "-t", self.name, check=False)
        if self.own_config:
            shutil.rmtree(self.config, ignore_errors=True)

    def keys(self, *keys):
        """Keys by tmux's names (Enter, Left, C-c, M-b ...)."""
        tmux("send-keys", "-t", self.name, *keys)

    def type(self, text):
        tmux("send-keys", "-t", self.name, "-l", text)

    def lines(self):
        return tmux("capture-pane", "-p", "-t", self.name).rstrip("\n").split("\n")

    def text(self):
        return "\n".join(line.rstrip() for line in self.lines()).rstrip()

    def cursor(self):
        x, y = tmux("display-message", "-p", "-t", self.name, "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait(self, test, what):
        end = time.time() + WAIT
        while time.time() < end:
            if test():
                return
            time.sleep(0.05)
        raise Failure("the screen never showed %s; it shows:\n%s" % (what, self.text()))

    def shows(self, text):
        """Waits until the screen holds the text (over lines joined by newlines)."""
        self.wait(lambda: text in self.text(), repr(text))

    def last_line_is(self, line):
        self.wait(lambda: self.text().split("\n")[-1] == line, "a last line %r" % line)

    def prompt(self):
        """Waits for the console's prompt on the last line, empty and with the cursor after it."""
        self.wait(lambda: self.text().split("\n")[-1] == ">>" and self.cursor()[0] == 3, "an empty prompt")

    def result(self, expected):
        """Waits for the prompt after the result line of the command just entered."""
        self.wait(lambda: self.text().split("\n")[-2:] == [expected, ">>"], "%r and the prompt" % expected)


def expect(condition, message):
    if not condition:
        raise Failure(message)


# The keys of an edit and the result of the line they leave: one session for them all.
EDITS = [
    ("Left and insert", [["lit", '"abc"'], "Left", "Left", ["lit", "X"]], '== "abXc"'),
    ("Home and End", [["lit", 'bc"'], "Home", ["lit", '"a'], "End", ["lit", " "]], '== "abc"'),
    ("Ctrl+A and Ctrl+E", [["lit", 'b'], "C-a", ["lit", '"a'], "C-e", ["lit", 'c"']], '== "abc"'),
    ("Backspace before the caret", [["lit", '"abxc"'], "Left", "Left", "BSpace"], '== "abc"'),
    ("Delete at the caret", [["lit", '"abxc"'], "Home", "Right", "Right", "Right", "DC"], '== "abc"'),
    ("Ctrl+D with text deletes at the caret", [["lit", '"abxc"'], "Left", "Left", "Left", "C-d"], '== "abc"'),
    ("Ctrl+K to the end", [["lit", '"abc" junk'], "Left", "Left", "Left", "Left", "Left", "C-k"], '== "abc"'),
    ("Ctrl+U to the start", [["lit", 'junk "abc"'], "Home"] + ["Right"] * 5 + ["C-u"], '== "abc"'),
    ("Ctrl+W a word at a time", [["lit", '"abc" foo/bar'], "C-w", "C-w"], '== "abc"'),
    ("Alt+B and Alt+F", [["lit", '"a c"'], "M-b", "M-b", ["lit", "b"], "M-f", ["lit", "d"]], '== "bad c"'),
    ("Ctrl+Left and Ctrl+Right", [["lit", '"a c"'], "C-Left", "C-Left", ["lit", "b"], "C-Right", ["lit", "d"]],
     '== "bad c"'),
    ("Right stops at the end", [["lit", '"ab'], "Left", "Right", "Right", "Right", ["lit", 'c"']], '== "abc"'),
    ("Left stops at the start", [["lit", 'b"'], "Left", "Left", "Left", "Left", ["lit", '"a']], '== "ab"'),
    ("a character of two bytes", [["lit", '"é"'], "Left", "BSpace", ["lit", "ü"]], '== "ü"'),
]


def test_editing_keys():
    t = Terminal()
    try:
        for name, keys, expected in EDITS:
            t.prompt()
            for k in keys:
                if isinstance(k, list):
                    t.type(k[1])
                else:
                    t.keys(k)
            t.keys("Enter")
            try:
                t.result(expected)
            except Failure as f:
                raise Failure("%s: %s" % (name, f))
            t.keys("C-l")  # a clear screen for the next edit
            t.wait(lambda: t.text() == ">>", "a cleared screen")
    finally:
        t.close()


def test_escape_drops_the_pending_input():
    t = Terminal()
    try:
        t.prompt()
        t.type("[1")
        t.keys("Enter")
        t.last_line_is("[")
        t.type("2")
        t.keys("Escape")
        t.shows("[    2\n(escape)\n>>")
        t.type("3")
        t.keys("Enter")
        t.result("== 3")
    finally:
        t.close()


def test_a_long_line_with_wide_characters_wraps_as_the_terminal_does():
    t = Terminal(width=20)
    try:
        t.prompt()
        t.keys("C-l")
        t.wait(lambda: t.text() == ">>", "a cleared screen")
        # 'a' puts every wide character on an odd column: the eighth does not fit in the
        # row's last column and begins the next row, leaving that column empty.
        t.type('"a' + "漢字" * 5 + '"')
        t.wait(lambda: t.lines()[0].rstrip() == '>> "a漢字漢字漢字漢', "the first row cut before a wide character")
        expect(t.lines()[1].rstrip() == '字漢字"', "the second row: %r" % t.lines()[1])
        expect(t.cursor() == (7, 1), "the cursor after the line: %r" % (t.cursor(),))
        # Back over the rows' edge and a character inserted there: the rows flow again.
        t.keys("Left", "Left", "Left", "Left")
        t.wait(lambda: t.cursor() == (0, 1), "the cursor at the second row's start")
        t.keys("Left")
        t.wait(lambda: t.cursor() == (17, 0), "the cursor on the first row's last wide character")
        t.type("b")
        t.wait(lambda: t.lines()[0].rstrip() == '>> "a漢字漢字漢字b漢', "the first row with the insertion")
        expect(t.lines()[1].rstrip() == '字漢字"', "the second row after the insertion: %r" % t.lines()[1])
        expect(t.cursor() == (18, 0), "the cursor after the insertion: %r" % (t.cursor(),))
        t.keys("Home")
        t.wait(lambda: t.cursor() == (3, 0), "the cursor at the line's start")
        t.keys("End")
        t.wait(lambda: t.cursor() == (7, 1), "the cursor at the line's end")
        t.keys("Enter")
        t.shows('== "a漢字漢字漢字b漢\n字漢字"')
        # A line exactly as wide as the row: the cursor waits at the next row's start.
        t.prompt()
        t.type('"' + "x" * 15 + '"')
        t.wait(lambda: t.cursor() == (0, t.text().count("\n") + 1), "the cursor below a full row")
        t.keys("BSpace")
        t.wait(lambda: t.cursor()[0] == 19, "the cursor back on the full row")
    finally:
        t.close()


def test_history_is_browsed_and_kept_between_sessions():
    config = tempfile.mkdtemp(prefix="zuv-cfg-")
    t = Terminal(config=config)
    try:
        for line in ["a: 1", "b: 2"]:
            t.prompt()
            t.type(line)
            t.keys("Enter")
        t.prompt()
        t.type('ask/hide "Pw: "')
        t.keys("Enter")
        t.last_line_is("Pw:")
        t.type("secret")
        t.keys("Enter")
        t.result('== "secret"')
        t.type("typ")
        t.keys("Left", "Up")
        t.last_line_is('>> ask/hide "Pw: "')
        t.keys("Up")
        t.last_line_is(">> b: 2")
        t.keys("Up", "Up")
        t.last_line_is(">> a: 1")
        t.keys("Up")  # the oldest stays
        t.last_line_is(">> a: 1")
        t.keys("Down", "Down", "Down")
        t.last_line_is(">> typ")
        expect(t.cursor() == (5, t.text().count("\n")), "the typed line's caret came back: %r" % (t.cursor(),))
        t.keys("Down")  # the newest is the typed line
        t.last_line_is(">> typ")
        t.keys("End", "C-u", "C-d")
        t.shows("[exit 0]")
    finally:
        t.close()
    with open(os.path.join(config, "Zuv-Console", "console-cfg.zuv"), encoding="utf-8") as f:
        saved = f.read()
    expect('history: [{ask/hide "Pw: "} "b: 2" "a: 1"]' in saved, "the settings file holds:\n" + saved)
    t = Terminal(config=config)
    try:
        t.prompt()
        t.keys("Up")
        t.last_line_is('>> ask/hide "Pw: "')
        t.keys("Up")
        t.last_line_is(">> b: 2")
        t.keys("Enter")
        t.result("== 2")
    finally:
        t.close()
    shutil.rmtree(config, ignore_errors=True)


def test_tab_completes():
    t = Terminal()
    try:
        t.prompt()
        t.type("syste")
        t.keys("Tab")
        t.last_line_is(">> system")
        t.type("/vers")
        t.keys("Tab")
        t.last_line_is(">> system/version")
        t.keys("C-u")
        # Several candidates: shown on the input's row, the line below completed as far as
        # they agree.
        t.type("pri")
        t.keys("Tab")
        t.wait(lambda: t.text().split("\n")[-2:] == [">> prin print", ">> prin"], "the candidates and the line")
        # The text after the caret stays after the completion.
        t.keys("C-u")
        t.type("lengt [1 2]")
        t.keys("Home", "Right", "Right", "Right", "Right", "Right", "Tab")
        t.last_line_is(">> length? [1 2]")
        expect(t.cursor()[0] == 10, "the caret after the completed word: %r" % (t.cursor(),))
        t.keys("Enter")
        t.result("== 2")
    finally:
        t.close()


def test_ctrl_c_at_the_prompt_drops_the_line():
    t = Terminal()
    try:
        t.prompt()
        t.type("abc")
        t.keys("C-c")
        t.shows(">> abc^C\n>>")
        t.prompt()
        t.type("[1 2")
        t.keys("Enter")
        t.type("3")
        t.keys("C-c")
        t.shows("[    3^C\n(escape)\n>>")
        t.type("1 + 1")
        t.keys("Enter")
        t.result("== 2")
    finally:
        t.close()


# Commands that run until stopped; each prints "go" first, so that Ctrl+C comes while it runs.
RUNNING = [
    ("a loop that calls nothing", 'print "go" forever [x: 1]'),
    ("a counted loop", 'print "go" repeat i 2000000000 [x: i]'),
    ("a loop of calls", 'f: func [] [x: 1] print "go" forever [f]'),
    ("a sleep", 'print "go" wait 1000'),
    ("a loop that prints", 'print "go" forever [prin "."]'),
]


def test_ctrl_c_halts_a_running_command():
    t = Terminal()
    try:
        for name, command in RUNNING:
            t.prompt()
            t.type(command)
            t.keys("Enter")
            t.wait(lambda: "\ngo\n" in t.text() + "\n" or "...." in t.text(), name + " running")
            t.keys("C-c")
            try:
                t.shows("(halted)\n>>")
            except Failure as f:
                raise Failure("%s: %s" % (name, f))
            t.type("1 + 1")
            t.keys("Enter")
            t.result("== 2")
            t.keys("C-l")
            t.wait(lambda: t.text() == ">>", "a cleared screen")
        # While a command asks: the command stops, the session goes on.
        t.type('typed-name: ask "Name? "')
        t.keys("Enter")
        t.last_line_is("Name?")
        t.type("Bob")
        t.keys("C-c")
        t.shows("Name? Bob^C\n(halted)\n>>")
        t.type("value? 'typed-name")
        t.keys("Enter")
        t.result("== false")
        t.keys("C-d")
        t.shows("[exit 0]\necho icanon")
    finally:
        t.close()


# Natives that run long on their own, with no loop of the language around them: Ctrl+C stops
# each from inside its work. The data is made first, by a command of its own; "done" shows
# only if a native ran to its end without hearing the stop.
LONG_DATA = ('text: head insert/dup copy "" "ab" 25000000 '
             'numbers: append/dup make block! 2000000 0 2000000 '
             'repeat i 2000000 [numbers/:i: random 1000000.0] '
             'ones: append/dup make block! 2000000 1 2000000 needle: append append/dup copy [] 1 1000 2 '
             'ints: append/dup make block! 2000000 0 2000000 repeat i 2000000 [ints/:i: random 1000000] '
             'blocks: make block! 100000 repeat i 100000 [append/only blocks reduce [i]] '
             'molded: mold numbers 0')
LONG_NATIVES = [
    ("parse with a rule that never ends", 'parse "a" [any [while []]]'),
    ("parse repeating an empty match", 'parse "ab" [while opt "a"]'),
    ("parse over a long text", "parse text [any [skip]]"),
    ("sort by the values", "sort copy numbers"),
    ("sort by a function", "sort/compare copy numbers func [a b] [a < b]"),
    ("sort of integers", "sort copy ints"),
    ("find of a long sequence", "find ones needle"),
    ("find in a long text in either case", 'find text "abZ"'),
    ("unique of blocks", "unique blocks"),
    ("unique of a long text", "unique text"),
    ("mold of a long block", "mold numbers"),
    ("load of a long text", "load molded"),
    ("foreach with nothing to do", "foreach c text []"),
    ("remove-each with nothing to remove", "remove-each c copy text [false]"),
]


def test_ctrl_c_halts_a_long_native():
    t = Terminal()
    try:
        t.prompt()
        t.type(LONG_DATA)
        t.keys("Enter")
        t.result("== 0")
        for name, command in LONG_NATIVES:
            # On a busy machine a native may end before the key, sent once it has started,
            # reaches the console: the key then finds the next prompt (and drops its empty
            # line), and the command runs again. A native that Ctrl+C never halts ends every
            # time.
            for attempt in range(3):
                t.keys("C-l")
                t.wait(lambda: t.text() == ">>", "a cleared screen")
                t.type('print "go" %s print "done"' % command)
                t.keys("Enter")
                t.wait(lambda: "\ngo\n" in t.text() + "\n", name + " running")
                t.keys("C-c")
                late = lambda: "done" in t.text().split("\n") and t.text().endswith("^C\n>>")
                try:
                    t.wait(lambda: "(halted)\n>>" in t.text() or late(), "'(halted)\\n>>'")
                except Failure as f:
                    raise Failure("%s: %s" % (name, f))
                if not late():
                    break
            else:
                raise Failure("%s ran to its end each time before Ctrl+C reached it:\n%s" % (name, t.text()))
            expect("done" not in t.text().split("\n"), "%s ran to its end:\n%s" % (name, t.text()))
            t.type("1 + 1")
            t.keys("Enter")
            t.result("== 2")
    finally:
        t.close()


def test_what_a_program_printed_before_its_prompt_stays():
    t = Terminal()
    try:
        t.prompt()
        t.type('prin "Go: " y: input')
        t.keys("Enter")
        t.last_line_is("Go:")
        t.type("abc")
        t.keys("Left")
        t.type("X")
        t.last_line_is("Go: abXc")
        t.keys("Enter")
        t.result('== "abXc"')
    finally:
        t.close()


def test_ctrl_l_clears_the_screen_and_keeps_the_line():
    t = Terminal()
    try:
        t.prompt()
        t.type("1")
        t.keys("Enter")
        t.result("== 1")
        t.type("abc")
        t.keys("Left", "C-l")
        t.wait(lambda: t.text() == ">> abc", "only the line")
        expect(t.cursor() == (5, 0), "the caret kept: %r" % (t.cursor(),))
    finally:
        t.close()


def script(text):
    folder = tempfile.mkdtemp(prefix="zuv-script-")
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    path = os.path.join(folder, "s.zuv")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Zuv []\n" + text)
    return path


def test_a_script_stopped_by_ctrl_c_ends_with_status_130():
    loop = script('print "start"\nforever [x: 1]\n')
    asking = script('x: ask "Q? "\nprint x\n')
    t = Terminal([loop])
    try:
        t.shows("start")
        t.keys("C-c")
        t.shows("[exit 130]\necho icanon")
    finally:
        t.close()
    t = Terminal([asking])
    try:
        t.last_line_is("Q?")
        t.type("ab")
        t.keys("C-c")
        t.shows("Q? ab^C\n[exit 130]\necho icanon")
    finally:
        t.close()
    # With --catch, the script stops and the console goes on.
    t = Terminal(["--catch", loop])
    try:
        t.shows("start")
        t.keys("C-c")
        t.shows("(halted)\n>>")
        t.type("1 + 1")
        t.keys("Enter")
        t.result("== 2")
    finally:
        t.close()
    # Not on a terminal: a script, and the console reading a pipe.
    for args in ([loop], []):
        p = subprocess.Popen([ZUV] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
        if args:
            expect(p.stdout.readline() == b"start\n", "the script started")
        else:
            p.stdin.write(b'print "start"\n')
            p.stdin.flush()
            while b"start" not in p.stdout.readline():
                pass
        p.send_signal(signal.SIGINT)
        status = p.wait(timeout=WAIT)
        p.stdin.close()
        expect(status == 130, "%s stopped ended with %d" % (args or "the console on a pipe", status))


TESTS = {name: f for name, f in globals().items() if name.startswith("test_")}


def main():
    names = sys.argv[2:] or list(TESTS)
    failed = 0
    # A session that lives for the whole run keeps the tmux server up between the tests: when a
    # test closes the last session the server exits, and a session started just then can reach
    # the server while it is going away ("server exited unexpectedly").
    tmux("new-session", "-d", "-s", "keep", "sleep 100000")
    try:
        for name in names:
            try:
                TESTS[name]()
                print("ok   %s" % name)
            except Failure as f:
                failed += 1
                print("FAIL %s: %s" % (name, f))
    finally:
        tmux("kill-server", check=False)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
