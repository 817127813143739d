#!/usr/bin/env bash
# The desktop's clipboard shared with another program (xclip), both ways: text with a line
# end and an accent, an image, a list of files, and nothing at all. The two sides take turns
# through files in the scratch folder (see clipboard.zuv).
# Usage: clipboard.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"
command -v xclip > /dev/null || { echo "xclip is not installed: skipped"; exit 0; }

clip_in() { xclip -i -selection clipboard "$@" || fail "xclip -i $*"; }
clip_out() { timeout 10 xclip -o -selection clipboard "$@"; }
# Waits for the program's answer to a turn.
answered() {
	for _ in $(seq 100); do [ -f "$work/done-$1" ] && return; sleep 0.1; done
	fail "the program did not take turn $1"
}
read_was() {
	local got
	got=$(cat "$work/read-$1" 2>/dev/null)
	[ "$got" = "$2" ] || fail "turn $1: the program read $got (wanted: $2)"
}

printf 'from xclip\nline two' | clip_in
"$zuv" "$here/clipboard.zuv" "$work" > "$work/out.txt" 2>&1 &
pid=$!

answered 1
read_was 1 $'from xclip\nline two'
[ "$(clip_out)" = $'from zuv\ncafé line' ] || fail "xclip read: $(clip_out)"

convert -size 3x2 xc:blue "$work/blue.png"
clip_in -t image/png "$work/blue.png"
touch "$work/go-2"
answered 2
read_was 2 '[3x2 0.0.255.0]'
clip_out -t image/png > "$work/red.png" || fail "no image on the clipboard"
# Its size and the colour of its first pixel, in whole components.
looks() { identify -format '%wx%h %[fx:255*p{0,0}.r],%[fx:255*p{0,0}.g],%[fx:255*p{0,0}.b]' "$1"; }
[ "$(looks "$work/red.png")" = "4x3 255,0,0" ] || fail "xclip read the image as $(looks "$work/red.png")"

printf 'file:///tmp/one.txt\r\nfile:///tmp/two%%20words.txt\r\n' | clip_in -t text/uri-list
touch "$work/go-3"
answered 3
read_was 3 '[%/tmp/one.txt %"/tmp/two words.txt"]'
[ "$(clip_out -t text/uri-list | tr -d '\r')" = $'file:///tmp/zuv-a.txt\nfile:///tmp/zuv%20b.txt' ] ||
	fail "xclip read the files as $(clip_out -t text/uri-list)"
[ "$(clip_out)" = $'/tmp/zuv-a.txt\n/tmp/zuv b.txt' ] || fail "xclip read the files' text as $(clip_out)"

touch "$work/go-4"
answered 4
read_was 4 '[%/tmp/zuv-a.txt %"/tmp/zuv b.txt"]'
clip_out > /dev/null 2>&1 && fail "the emptied clipboard still gives text: $(clip_out)"

touch "$work/go-5"
ended "after its last turn"
read_was 5 'none'
echo "ok"
