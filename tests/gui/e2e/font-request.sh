#!/usr/bin/env bash
# Opens the font requester in the program itself, as a user would, and cancels it with Escape:
# the dialog must show and the answer be none.
# Usage: font-request.sh path/to/zuv (under Xvfb).
set -u
zuv=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && cat "$work/out.txt"; exit 1; }

"$zuv" "$here/font-request.zuv" "$work/result.txt" > "$work/out.txt" 2>&1 &
pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Font$' | head -1)
[ -n "$wid" ] || fail "the font dialog did not show"
xdotool windowfocus --sync "$wid" || fail "no focus"
xdotool key Escape || fail "xdotool key"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc"
got=$(cat "$work/result.txt" 2>/dev/null)
[ "$got" = "none" ] || fail "answered: $got (wanted: none)"
echo "ok"
