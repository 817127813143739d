#!/bin/sh
# Runs COUNT copies of a command at once and fails when any of them fails, showing the output
# of each that did. The dialogs' cases pass alone on an idle machine; run side by side they
# load the machine the way a full parallel test run does, which is when a toolkit call made on
# a dialog not yet ready, or a folder two runs share, shows.
# Usage: together.sh COUNT COMMAND [ARG...]
set -u
count=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=
i=0
while [ "$i" -lt "$count" ]; do
	i=$((i + 1))
	"$@" > "$work/out.$i" 2>&1 &
	pids="$pids $!"
done
failed=0
i=0
for pid in $pids; do
	i=$((i + 1))
	if ! wait "$pid"; then
		failed=$((failed + 1))
		echo "--- run $i of $count failed:"
		tail -c 4000 "$work/out.$i"
	fi
done
echo "$((count - failed)) of $count runs passed"
[ "$failed" -eq 0 ]
