#!/usr/bin/env bash
# Runs every script test (or the files named) once under valgrind's memcheck, with a release
# build of the test runner made for it (build/valgrind): a read of memory never written, a
# cell made only in part for one, fails its file and its report is kept.
#   tests/valgrind/run.sh [FILE.zuv...]        (JOBS files at a time, 3 by default)
# Valgrind runs a file some fifty times slower than the program: by hand, not in CI. The
# build is its own so that it is made once valgrind's headers are there: with them the
# collector tells valgrind that its scan of the machine stack reads unwritten words on purpose.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${JOBS:-3}
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(tests/zuv/*.zuv)

scripts/setup.sh valgrind
cmake -S . -B build/valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_TESTS=OFF >/dev/null
cmake --build build/valgrind -j "$jobs" --target zuv-test zuv

out=build/valgrind/reports
rm -rf "$out" && mkdir -p "$out"
export ZUV_TEST_DATA=$PWD/tests/zuv/data/
# Exit status 99 is valgrind's own: a failed case of the file alone is not counted here.
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c '
  name=$(basename "{}" .zuv)
  valgrind -q --error-exitcode=99 --track-origins=yes build/valgrind/zuv-test "{}" >"'"$out"'/$name.txt" 2>&1
  [ $? -ne 99 ] || echo "$name"' | sort >"$out/failed"
if [ -s "$out/failed" ]; then
  echo "memcheck reports (see $out/NAME.txt):"
  cat "$out/failed"
  exit 1
fi
echo "${#files[@]} passed, 0 failed"
