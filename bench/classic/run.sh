#!/usr/bin/env bash
# Runs each program of its folder (bench/classic; bench/more/run.sh is a link to this script
# and runs bench/more's) in Zuv and in the system's CPython, checks that the two
# print the same, and prints the median CPU seconds (user + system) of each and their ratio.
# Not run by CI.
# Usage: bench/classic/run.sh (or bench/more/run.sh) [-z ZUV] [NAME...]
#   -z ZUV  the program to run (default build/release/zuv, built first)
#   NAME    the programs to run, e.g. nbody fasta (default: all of them)
# RUNS sets the runs of each program (default 3, the median is kept); PIN=N keeps both on
# processor N (taskset), which steadies the figures on a busy machine.
set -euo pipefail
export LC_NUMERIC=C  # a decimal point in the figures, as awk reads them
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

zuv=""
if [ "${1:-}" = "-z" ]; then
	zuv=$(realpath "$2")
	shift 2
fi
if [ -z "$zuv" ]; then
	make -C "$root" build >/dev/null
	zuv=$root/build/release/zuv
fi
[ -x "$zuv" ] || { echo "no Zuv program at $zuv" >&2; exit 2; }

# The peer is the system's CPython itself: a version manager's python3 on the PATH is often
# a script that starts the real one, adding its own start-up, and its build may lack the
# system's optimizations.
PY=/usr/bin/python3
# As a user runs it: a PYTHONUNBUFFERED left in the environment would make the peer write
# each printed line apart.
unset PYTHONUNBUFFERED
need=()
[ -x "$PY" ] || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
	sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
	$sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
	for f in "$here"/*.zuv; do names+=("$(basename "$f" .zuv)"); done
fi
RUNS=${RUNS:-3}
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }
# Prints the CPU seconds (user + system) of one run of a command, its output thrown away.
cpu() {
	"${pin[@]}" /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1 || true
	awk 'END { printf "%.3f\n", $1 + $2 }' "$work/time"
}

echo "zuv: $zuv"
echo "peer: $("$PY" --version 2>&1) ($PY); $RUNS runs each${PIN:+, on processor $PIN}; $(uptime | sed 's/.*load/load/')"
printf '%-15s %9s %9s %8s  %s\n' program zuv-cpu py-cpu zuv/py output
logsum=0; counted=0; failed=0
for name in "${names[@]}"; do
	z=$here/$name.zuv; p=$here/$name.py
	if [ ! -f "$z" ] || [ ! -f "$p" ]; then
		printf '%-15s missing %s or %s\n' "$name" "$z" "$p"; failed=1; continue
	fi
	# The programs run from their folder, as a user runs them; each prints its result once.
	# A pair that fails or prints different things is shown and not timed.
	zrc=0; prc=0
	( cd "$here" && "$zuv" "$z" >"$work/zuv.out" 2>&1 ) || zrc=$?
	( cd "$here" && "$PY" "$p" >"$work/py.out" 2>&1 ) || prc=$?
	if [ "$zrc" -ne 0 ] || [ "$prc" -ne 0 ] || ! cmp -s "$work/zuv.out" "$work/py.out"; then
		printf '%-15s %9s %9s %8s  %s\n' "$name" - - - "DIFFERS or FAILS (exit status: zuv $zrc, python $prc)"
		diff "$work/py.out" "$work/zuv.out" >"$work/diff" || true
		head -n 6 "$work/diff" | sed 's/^/    /'
		failed=1
		continue
	fi
	zs=(); ps=()
	for ((i = 0; i < RUNS; i++)); do
		# In turn, so that a change in the machine's load falls on both.
		zs+=("$(cd "$here" && cpu "$zuv" "$z")")
		ps+=("$(cd "$here" && cpu "$PY" "$p")")
	done
	zm=$(printf '%s\n' "${zs[@]}" | median)
	pm=$(printf '%s\n' "${ps[@]}" | median)
	ratio=$(awk -v z="$zm" -v p="$pm" 'BEGIN { if (p > 0) printf "%.2f", z / p; else print "-" }')
	printf '%-15s %9.3f %9.3f %8s  %s\n' "$name" "$zm" "$pm" "$ratio" same
	if [ "$ratio" != "-" ] && [ "$ratio" != "0.00" ]; then
		logsum=$(awk -v s="$logsum" -v r="$ratio" 'BEGIN { printf "%.6f", s + log(r) }')
		counted=$((counted + 1))
	fi
done
if [ "$counted" -gt 0 ]; then
	printf '%-15s %29s\n' "geometric mean" "$(awk -v s="$logsum" -v n="$counted" 'BEGIN { printf "%.2f", exp(s / n) }')"
fi
exit "$failed"
