#!/bin/sh
# The console in a window, driven from outside as a person would: zuv started with no script
# on a pseudo-terminal (so that it opens its window), lines typed with xdotool, the terminal's
# lines saved to files by typed commands and read here.
# - "1 + 2" shows its result.
# - A runaway recursion that prints ends in the stack-overflow error and the prompt comes back.
# - A command that runs on: the window follows a resize and paints the new area, keys typed
#   meanwhile wait for the prompt, Ctrl+C halts the command with "(halted)".
# - At the prompt, Ctrl+C copies the selection.
# - Closing the window as a window manager's close button does ends the program with status 0
#   and leaves its settings file, with the typed lines in its history.
# Every step waits for what it needs (a file written, a pixel painted), not for a fixed time,
# so that a loaded machine only makes it slower.
# Usage: console-end-to-end.sh ZUV (run under xvfb-run).
set -u
zuv=$1
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"
pid=
fail() {
    echo "FAIL: $*"
    [ -f "$work/out" ] && { echo "--- program output:"; tail -c 3000 "$work/out"; }
    [ -n "$wid" ] && timeout 20 import -window "$wid" "$work/failed.png" 2>/dev/null && echo "screenshot: $work/failed.png"
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    echo "0 passed, 1 failed"
    exit 1
}
command -v xdotool > /dev/null || { echo "xdotool is not installed: skipped"; exit 0; }
wid=

# Waits for a file to be written (seconds at most, 120 by default).
wait_file() {
    n=$(( ${2:-120} * 10 ))
    while [ "$n" -gt 0 ]; do
        [ -s "$1" ] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $1"
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
typed() {
    xdotool type --delay 20 "$1" || fail "xdotool type"
    xdotool key Return || fail "xdotool key"
}
# The red, green and blue of a pixel of the window, device pixels from its top left.
pixel() {
    timeout 20 import -window "$wid" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:
}
# Waits until a command prints the given text (a minute at most); $got holds what it printed last.
wait_output() {
    want=$1
    shift
    n=600
    while [ "$n" -gt 0 ]; do
        got=$("$@")
        [ "$got" = "$want" ] && return 0
        n=$((n - 1))
        sleep 0.1
    done
    return 1
}
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }

# zuv on a pseudo-terminal of its own; its output goes to a file. The launcher ends with it
# and gives its exit status.
python3 - "$zuv" "$work/out" "$work/status" <<'EOF' &
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1]])
with open(sys.argv[2], "wb") as out:
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        out.write(data)
        out.flush()
_, status = os.waitpid(pid, 0)
with open(sys.argv[3], "w") as f:
    f.write(str(os.waitstatus_to_exitcode(status)))
EOF
pid=$!

wid=$(timeout 120 xdotool search --sync --onlyvisible --name "^Zuv Console$" | head -n 1)
[ -n "$wid" ] || fail "the console window did not open"
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"

typed '1 + 2'
typed "save %$work/lines1.txt gui-console-ctx/terminal/lines"
wait_file "$work/lines1.txt" || fail "the terminal's lines were not saved"
grep -q '">> 1 + 2"' "$work/lines1.txt" || fail "the typed line is not in the terminal: $(cat "$work/lines1.txt")"
grep -q '"== 3"' "$work/lines1.txt" || fail "the result is not in the terminal: $(cat "$work/lines1.txt")"

# A recursion printing as it goes runs out of stack while the terminal takes its lines: the
# error is printed, the session goes on. The next line is typed while it still runs.
typed 'g: func [n] [print n g n + 1] g 1'
typed "save %$work/lines2.txt gui-console-ctx/terminal/lines"
wait_file "$work/lines2.txt" || fail "no prompt after the runaway recursion"
grep -q '"\*\*\* Internal Error: stack overflow"' "$work/lines2.txt" ||
    fail "the recursion did not end in the stack error: $(tail -c 600 "$work/lines2.txt")"
grep -q '"9" "10" "11"' "$work/lines2.txt" || fail "the recursion's lines are not in the terminal"
# (Long strings are saved in braces.)
grep -q "[\"{]>> save %$work/lines2.txt" "$work/lines2.txt" || fail "the line typed after the recursion is not there"

# A command that runs on. Grown meanwhile, the window paints its new part with the console's
# background (an area no one paints stays black); the line typed meanwhile runs once Ctrl+C
# has halted the command.
typed "write %$work/running {yes} forever [x: 1]"
wait_file "$work/running" || fail "the long command did not start"
xdotool windowsize "$wid" 900 700 || fail "xdotool windowsize"
wait_output "252 252 252" pixel 850 650 || fail "the window's new area was not painted while the command ran: $got"
typed "save %$work/lines3.txt gui-console-ctx/terminal/lines"
xdotool key ctrl+c || fail "xdotool key ctrl+c"
wait_file "$work/lines3.txt" || fail "Ctrl+C did not halt the command"
grep -q 'forever \[x: 1\][}"] "(halted)" [{"]>> save %' "$work/lines3.txt" ||
    fail "no (halted) after the command, before the line typed meanwhile: $(tail -c 600 "$work/lines3.txt")"

# At the prompt, with no command running, Ctrl+C copies the selection (all the text here).
# The prompt tells when it shows by writing a file: the keys must come at the prompt, not in
# the command before it (which Ctrl+C would halt).
typed "system/console/prompt: func [] [write %$work/prompted {yes} {>> }]"
wait_file "$work/prompted" || fail "the prompt function did not run"
rm -f "$work/prompted"
typed 'print "to be copied"'
wait_file "$work/prompted" || fail "no prompt after the print"
xdotool key alt+a ctrl+c || fail "xdotool key alt+a ctrl+c"
typed "write %$work/clip.txt read-clipboard"
wait_file "$work/clip.txt" || fail "the clipboard was not written"
grep -q 'to be copied' "$work/clip.txt" || fail "Ctrl+C at the prompt did not copy: $(tail -c 300 "$work/clip.txt")"

# Copy and paste with another program: a line it put on the clipboard is pasted and run, and
# Ctrl+C with nothing selected copies the line being typed for it.
if command -v xclip > /dev/null; then
    printf 'print 6 * 7' | xclip -i -selection clipboard
    # xclip returns before the process it leaves to hold the clipboard has taken it: the paste
    # waits until the clipboard gives the line.
    wait_output 'print 6 * 7' clipboard || fail "xclip did not take the clipboard"
    rm -f "$work/prompted"
    xdotool key ctrl+v Return || fail "xdotool key ctrl+v Return"
    wait_file "$work/prompted" || fail "no prompt after the pasted line"
    xdotool type --delay 20 '"copied"' || fail "xdotool type"
    xdotool key ctrl+c || fail "xdotool key ctrl+c"
    # The copy is made when the window takes the key, which a loaded machine delays.
    wait_output '"copied"' clipboard || fail "Ctrl+C gave the other program: $got"
    xdotool key Return
    xdotool type --delay 20 "save %$work/lines.txt gui-console-ctx/terminal/lines"
    xdotool key Return
    wait_file "$work/lines.txt" || fail "the terminal's lines were not saved after the paste"
    grep -q '">> print 6 \* 7"' "$work/lines.txt" || fail "the pasted line is not in the terminal: $(cat "$work/lines.txt")"
    grep -q '"42"' "$work/lines.txt" || fail "the pasted line did not run: $(cat "$work/lines.txt")"
fi

# The window manager's close: a WM_DELETE_WINDOW client message.
python3 - "$wid" <<'EOF' || fail "the close request could not be sent"
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
window = int(sys.argv[1])
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.display = d
e.xclient.window = window
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
e.xclient.data[1] = 0  # CurrentTime
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
EOF

n=1200
until [ -s "$work/status" ]; do
    n=$((n - 1))
    [ "$n" -gt 0 ] || fail "the program did not end when its window was closed"
    sleep 0.1
done
status=$(cat "$work/status")
[ "$status" = 0 ] || fail "the program ended with status $status"
cfg="$XDG_CONFIG_HOME/Zuv-Console/console-cfg.zuv"
[ -f "$cfg" ] || fail "no settings file at $cfg"
grep -q '"1 + 2"' "$cfg" || fail "the history was not saved: $(cat "$cfg")"
wait "$pid" 2>/dev/null
rm -rf "$work"
echo "1 passed, 0 failed"
