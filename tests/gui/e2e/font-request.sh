#!/usr/bin/env bash
# Opens the font requester in the program itself, as a user would, and cancels it with Escape:
# the dialog must show and the answer be none.
# Usage: font-request.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"

"$zuv" "$here/font-request.zuv" "$work/result.txt" > "$work/out.txt" 2>&1 &
pid=$!
wid=$(shown '^Font$')
[ -n "$wid" ] || fail "the font dialog did not show"
xdotool windowfocus --sync "$wid" || fail "no focus"
xdotool key Escape || fail "xdotool key"
ended "when its dialog was cancelled"
got=$(cat "$work/result.txt" 2>/dev/null)
[ "$got" = "none" ] || fail "answered: $got (wanted: none)"
echo "ok"
