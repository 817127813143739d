#!/usr/bin/env bash
# Runs the layout dialect's small form as a real program on the display and drives it as a
# user would with xdotool: types into the field, picks a list item with a click and a key,
# clicks the button. The button's actor writes what the form holds and closes it; the
# program must then end on its own. Usage: rld-form.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"

"$zuv" "$here/rld-form.zuv" "$work/result.txt" "$work/places.txt" > "$work/out.txt" 2>&1 &
pid=$!
wid=$(shown '^RLD form$')
[ -n "$wid" ] || fail "the form's window did not show"
placed "$work/places.txt" "$wid"

xdo windowfocus --sync "$wid"
xdo mousemove --sync $(at name 20 12) click 1
xdo type --delay 30 "hello zuv"
xdo mousemove --sync $(at choice 20 8) click 1
xdo key --delay 30 Down
xdo mousemove --sync $(at done 10 8) click 1

ended "when its form closed"
[ -f "$work/result.txt" ] || fail "the button's actor did not run"
want=$'field=hello zuv\npicked=green'
got=$(cat "$work/result.txt")
[ "$got" = "$want" ] || fail "the form held: $got (wanted: $want)"
grep -qx "ended" "$work/out.txt" || fail "view did not return"
echo "ok"
