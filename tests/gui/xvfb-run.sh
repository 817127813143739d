#!/bin/sh
# xvfb-run for the tests, taking its -a and -s SERVER-ARGS: runs a command on an X server of
# its own. The server picks a free display number itself and tells it back (-displayfd), so
# that runs started together never share a display, as numbers picked from the lock files let
# them do (each then holding its own key to a server that is another's).
# Usage: xvfb-run.sh [-a] [-s SERVER-ARGS] COMMAND [ARG...]
set -u
args=
while [ $# -gt 0 ]; do
	case $1 in
	-a) shift ;;
	-s) args=$2; shift 2 ;;
	*) break ;;
	esac
done
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# The server arguments are words to split.
Xvfb -displayfd 3 -nolisten tcp $args 3>"$work/display" 2>"$work/log" &
xvfb=$!
# The number is written once the server takes connections (two minutes at most: a loaded
# machine can make the start slow).
for _ in $(seq 2400); do
	[ -s "$work/display" ] && break
	kill -0 "$xvfb" 2>/dev/null || break
	sleep 0.05
done
[ -s "$work/display" ] || { echo "the X server did not start:"; cat "$work/log"; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
unset XAUTHORITY
"$@"
