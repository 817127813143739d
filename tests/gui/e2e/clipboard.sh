#!/usr/bin/env bash
# The desktop's clipboard shared with another program (xclip), both ways: text with a line
# end and an accent, an image, a list of files, and nothing at all. The two sides take turns
# through files in the scratch folder (see clipboard.zuv).
# Usage: clipboard.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"
command -v xclip > /dev/null || { echo "xclip is not installed: skipped"; exit 0; }

# (The program answers xclip's request from its loop, which a loaded machine can hold a while.)
clip_out() { timeout 60 xclip -o -selection clipboard "$@"; }
# Whether the clipboard gives the file $1 (as the type in xclip's further arguments).
gives() { local file=$1; shift; clip_out "$@" 2>/dev/null | cmp -s - "$file"; }
# Puts the file $1 on the clipboard (with xclip's further arguments) and waits until the
# clipboard gives it: xclip returns before the process it leaves to hold the clipboard has
# taken it, and a turn started before then would have the program read what was there.
clip_in() {
	local file=$1
	shift
	xclip -i -selection clipboard "$@" "$file" || fail "xclip -i $*"
	until_done gives "$file" "$@" || fail "the clipboard never gave $file"
}
# Whether the clipboard gives the text $1 (as the type in xclip's further arguments); a list of
# files is read without its carriage returns.
says() {
	local want=$1 got
	shift
	got=$(clip_out "$@" 2>/dev/null) || return 1
	case "$*" in *text/uri-list*) got=$(printf '%s' "$got" | tr -d '\r') ;; esac
	[ "$got" = "$want" ]
}
# What the program puts on the clipboard is there once the server has its claim, which it may
# send after its answer's file: each check waits for the clipboard to say what it should.
clip_is() { until_done says "$@" || fail "xclip read $(clip_out "${@:2}") (wanted: $1)"; }
# Waits for the program's answer to a turn.
answered() { until_done test -f "$work/done-$1" || fail "the program did not take turn $1"; }
read_was() {
	local got
	got=$(cat "$work/read-$1" 2>/dev/null)
	[ "$got" = "$2" ] || fail "turn $1: the program read $got (wanted: $2)"
}

printf 'from xclip\nline two' > "$work/text"
clip_in "$work/text"
"$zuv" "$here/clipboard.zuv" "$work" > "$work/out.txt" 2>&1 &
pid=$!

answered 1
read_was 1 $'from xclip\nline two'
clip_is $'from zuv\ncafé line'

convert -size 3x2 xc:blue "$work/blue.png"
clip_in "$work/blue.png" -t image/png
touch "$work/go-2"
answered 2
read_was 2 '[3x2 0.0.255.0]'
# Its size and the colour of its first pixel, in whole components.
looks() { identify -format '%wx%h %[fx:255*p{0,0}.r],%[fx:255*p{0,0}.g],%[fx:255*p{0,0}.b]' "$1" 2>/dev/null; }
red() { clip_out -t image/png > "$work/red.png" 2>/dev/null && [ "$(looks "$work/red.png")" = "4x3 255,0,0" ]; }
until_done red || fail "xclip read the image as $(looks "$work/red.png")"

printf 'file:///tmp/one.txt\r\nfile:///tmp/two%%20words.txt\r\n' > "$work/files"
clip_in "$work/files" -t text/uri-list
touch "$work/go-3"
answered 3
read_was 3 '[%/tmp/one.txt %"/tmp/two words.txt"]'
clip_is $'file:///tmp/zuv-a.txt\nfile:///tmp/zuv%20b.txt' -t text/uri-list
clip_is $'/tmp/zuv-a.txt\n/tmp/zuv b.txt'

touch "$work/go-4"
answered 4
read_was 4 '[%/tmp/zuv-a.txt %"/tmp/zuv b.txt"]'
emptied() { ! clip_out > /dev/null 2>&1; }
until_done emptied || fail "the emptied clipboard still gives text: $(clip_out)"

touch "$work/go-5"
ended "after its last turn"
read_was 5 'none'
echo "ok"
