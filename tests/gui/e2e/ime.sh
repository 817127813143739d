#!/usr/bin/env bash
# Types a composition into a real window as a user would, with the toolkit's own input method:
# Ctrl+Shift+U, a code point in hex, Space. The window must hear each state of the composition
# as an ime event and then the composed character as a key event.
# Usage: ime.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"

GTK_IM_MODULE=gtk-im-context-simple "$zuv" "$here/ime.zuv" "$work/result.txt" > "$work/out.txt" 2>&1 &
pid=$!
wid=$(shown '^IME$')
[ -n "$wid" ] || fail "the window did not show"
xdotool windowfocus --sync "$wid" || fail "no focus"
xdotool key --delay 50 ctrl+shift+u e 9 space || fail "xdotool key"
ended "after the composed character"
want='["u" "ue" "ue9" "" #"é"]'
got=$(cat "$work/result.txt" 2>/dev/null)
[ "$got" = "$want" ] || fail "heard: $got (wanted: $want)"
echo "ok"
