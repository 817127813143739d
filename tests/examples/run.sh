#!/bin/sh
# Runs one program of examples/ as a user runs it and compares what it prints with NAME.out
# beside this file. An argument tmp:FILE names FILE in a scratch folder of this run; a .png
# written there must be a PNG file. Usage: run.sh ZUV NAME SCRIPT [ARG...]
zuv=$1 name=$2 script=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

made=""
for arg in "$@"; do
	shift
	case $arg in
		tmp:*) arg="$work/${arg#tmp:}"; made="$made $arg" ;;
	esac
	set -- "$@" "$arg"
done

"$zuv" "$script" "$@" > "$work/out.txt" 2> "$work/err.txt"
status=$?
if [ $status -ne 0 ]; then
	echo "$name ended with status $status"; cat "$work/out.txt" "$work/err.txt"; exit 1
fi
if ! diff -u "$here/$name.out" "$work/out.txt"; then
	echo "$name printed other than $name.out (above)"; cat "$work/err.txt"; exit 1
fi
for file in $made; do
	case $file in
		*.png)
			[ "$(head -c 4 "$file" | tail -c 3)" = "PNG" ] || { echo "$name wrote no PNG file"; exit 1; } ;;
	esac
done
echo "ok"
