#!/usr/bin/env bash
# Drives a small form as a user would with xdotool and reads what its actors heard: no field
# has the focus before the user gives it one (and Tab gives it without selecting the text),
# Enter and Space on the focused button click it once each, a pick from the drop-list becomes
# its text, and a selection made with keys or the mouse raises select.
# Usage: form-state.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"

"$zuv" "$here/form-state.zuv" "$work/log.txt" "$work/places.txt" > "$work/out.txt" 2>&1 &
pid=$!
wid=$(shown '^Form state$')
[ -n "$wid" ] || fail "the form's window did not show"
placed "$work/places.txt" "$wid"
# A step that the actors hear waits for its line in the log (the log's $1st) before the next:
# a click must find the focus and the selection that the step before left.
heard() { lines "$work/log.txt" "$1" || fail "the actors did not hear $2: $(cat "$work/log.txt")"; }

xdo windowfocus --sync "$wid"
xdo key x                       # no face has the keyboard yet: the field keeps its text
xdo key Tab                     # the field, its text not selected
heard 1 "the focus going to the field"
xdo key Tab                     # the OK button
xdo key Return
xdo key space
heard 3 "the two clicks"
xdo mousemove --sync $(at choice 20 10) click 1
until_done popup "$wid" || fail "the drop-list's list did not show"
xdo key Down Return
heard 4 "the pick"
until_done no_popup "$wid" || fail "the drop-list's list did not close"
xdo mousemove --sync $(at name 20 12) click 1
heard 5 "the click on the field"
xdo key shift+End
heard 6 "the selection made with keys"
xdo mousemove --sync $(at name 8 12) mousedown 1
xdo mousemove --sync $(at name 40 12)
xdo mouseup 1
heard 7 "the selection made with the mouse"
xdo key Right                   # the selection goes: that is a change too
heard 8 "the selection going"
xdo key Left                    # the caret moves alone: no selection, no news
xdo mousemove --sync $(at done 10 10) click 1

ended "when its form closed"
want='focus field none
click
click
change 2 "two"
focus field none
select 3x5
select 1x5
select none
text "hello"'
got=$(cat "$work/log.txt")
[ "$got" = "$want" ] || fail "the actors heard:
$got
(wanted:
$want)"
echo "ok"
