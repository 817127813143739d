# What the end-to-end scripts share, sourced by each after its own comment: the program under
# test ($zuv, the first argument), this folder ($here), a scratch folder ($work) removed at the
# end together with the program ($pid, once started), and the ways to fail and to wait for the
# program's end.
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
