# What the end-to-end scripts share, sourced by each after its own comment: the program under
# test ($zuv, the first argument), this folder ($here), a scratch folder ($work) removed at the
# end together with the program ($pid, once started), the ways to fail and to wait for the
# program's end, and the ways to find a program's faces on the screen and drive them.
set -u
zuv=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && cat "$work/out.txt"; exit 1; }
# Runs a command until it succeeds, two minutes at most (and fails then): each step waits for
# what it needs, a file written, a window shown, the program's end, never for a fixed time, so
# that a loaded machine only makes a run slower; the bound is there for a program that hangs.
until_done() {
	local n=1200
	until "$@"; do
		n=$((n - 1))
		[ "$n" -gt 0 ] || return 1
		sleep 0.1
	done
}
# Waits for the program to end, which must end with status 0; the argument says what should
# have ended it.
gone() { ! kill -0 "$pid" 2>/dev/null; }
ended() {
	until_done gone || fail "the program did not end $1"
	wait "$pid"
	local rc=$?
	[ "$rc" -eq 0 ] || fail "the program ended with $rc"
}
# Waits for the program's window titled $1 (a pattern) to show and prints its id.
shown() { timeout 120 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
# Waits until the file $1 holds $2 lines at least.
holds() { [ -f "$1" ] && [ "$(wc -l < "$1")" -ge "$2" ]; }
lines() { until_done holds "$1" "$2"; }
# A program that writes where its faces are (lines "dpi N" and "NAME x y width height", in
# logical pixels inside the window's client area) into the file $1, once its window $2 shows:
# waits for the file, then reads the client area's place on the screen ($X, $Y) and the scale.
placed() {
	places=$1
	until_done test -s "$places" || fail "the program did not say where its faces are"
	eval "$(xdotool getwindowgeometry --shell "$2")"
	dpi=$(awk '$1 == "dpi" {print $2}' "$places")
}
# The screen point at logical (dx, dy) inside a face named in the places file.
at() {
	awk -v f="$1" -v dx="$2" -v dy="$3" -v x0="$X" -v y0="$Y" -v dpi="$dpi" \
		'$1 == f {s = dpi / 96; printf "%d %d", x0 + int(($2 + dx) * s + 0.5), y0 + int(($3 + dy) * s + 0.5)}' \
		"$places"
}
# Whether the program shows a popup (a drop-list's list, a menu) beside its window $1: another
# window of its own on screen, larger than the toolkit's small helper windows.
popup() {
	local w
	for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
		[ "$w" = "$1" ] && continue
		(eval "$(xdotool getwindowgeometry --shell "$w")"; [ "$WIDTH" -gt 20 ] && [ "$HEIGHT" -gt 20 ]) && return 0
	done
	return 1
}
no_popup() { ! popup "$1"; }
# xdotool, failing the test when it fails. The server hands the program its input in the order
# given, so a step need not wait for the one before unless it needs what that one made (a
# popup, the focus given by a click seen as a line of the log).
xdo() { xdotool "$@" || fail "xdotool $*"; }
