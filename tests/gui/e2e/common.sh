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
# Waits ten seconds at most for the program to end, which must end with status 0; the argument
# says what should have ended it.
ended() {
	for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
	kill -0 "$pid" 2>/dev/null && fail "the program did not end $1"
	wait "$pid"
	local rc=$?
	[ "$rc" -eq 0 ] || fail "the program ended with $rc"
}
# A program that writes where its faces are (lines "dpi N" and "NAME x y width height", in
# logical pixels inside the window's client area) into the file $1, once its window $2 shows:
# waits for the file, then reads the client area's place on the screen ($X, $Y) and the scale.
placed() {
	places=$1
	for _ in $(seq 100); do [ -s "$places" ] && break; sleep 0.1; done
	[ -s "$places" ] || fail "the program did not say where its faces are"
	eval "$(xdotool getwindowgeometry --shell "$2")"
	dpi=$(awk '$1 == "dpi" {print $2}' "$places")
}
# The screen point at logical (dx, dy) inside a face named in the places file.
at() {
	awk -v f="$1" -v dx="$2" -v dy="$3" -v x0="$X" -v y0="$Y" -v dpi="$dpi" \
		'$1 == f {s = dpi / 96; printf "%d %d", x0 + int(($2 + dx) * s + 0.5), y0 + int(($3 + dy) * s + 0.5)}' \
		"$places"
}
# xdotool, failing the test when it fails, and a moment for the program to take the input.
xdo() { xdotool "$@" || fail "xdotool $*"; sleep 0.3; }
