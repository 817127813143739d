#!/usr/bin/env bash
# Runs each benchmark in Zuv, Python 3 and Lua 5.4 and prints the median times and the ratios,
# then the lexer's loading rate. Not run by CI. Usage: bench/run.sh (builds the release program first).
set -euo pipefail
export LC_NUMERIC=C  # a decimal point in the clock's readings, as bc takes them
cd "$(dirname "$0")/.."
make build >/dev/null
need=()
[ -x /usr/bin/python3 ] || need+=(python3)
command -v lua5.4 >/dev/null || need+=(lua5.4)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The peers are timed as the interpreters themselves: a version manager's python3 on the PATH
# is often a shell script that starts the real one (adding its own start-up to every run), and
# its build may lack the optimizations of the system's. The system's CPython is the yardstick.
PY=/usr/bin/python3
# As a user runs it: a PYTHONUNBUFFERED left in the environment would make the peer write
# each printed line apart.
unset PYTHONUNBUFFERED
[ -x "$PY" ] || PY=$(python3 -c 'import sys; print(sys.executable)')
LUA=$(command -v lua5.4)
echo "peers: $("$PY" --version 2>&1) ($PY), $("$LUA" -v 2>&1 | cut -d' ' -f1-2) ($LUA)"

# Each run of a benchmark prints its result and then "time <seconds>": the time of the
# operation alone, measured inside the program, without the interpreter's start-up. Each
# figure is the median of RUNS runs (5 unless set): the whole process's wall time, read on the
# shell's own clock (a `date` process around each run would add its own start-up to every
# figure), and the operation's own time.
RUNS=${RUNS:-5}
median() { sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"; }
# Sets WHOLE and OP to the medians of a command's runs.
measure() {
  local s e i out whole=() op=()
  for ((i = 0; i < RUNS; i++)); do
    s=$EPOCHREALTIME; out=$("$@"); e=$EPOCHREALTIME
    whole+=("$(echo "$e - $s" | bc)")
    op+=("$(printf '%s\n' "$out" | awk '$1 == "time" { print $2 }' | tail -n 1)")
  done
  WHOLE=$(printf '%s\n' "${whole[@]}" | median)
  OP=$(printf '%s\n' "${op[@]}" | median)
}
ratio() { echo "$1 / $2" | bc -l; }
seconds() { measure "$@"; echo "$WHOLE"; }

# Sized so that CPython spends at least 0.3 s on each: a shorter run measures start-up.
printf '%-9s %24s %24s %24s %13s %13s\n' "" "zuv" "python" "lua" "zuv/py" "zuv/lua"
printf '%-9s %12s %11s %12s %11s %12s %11s %6s %6s %6s %6s\n' bench op whole op whole op whole op whole op whole
for b in fib loop calls append strings strbuild chars find mapput object foreach sort blocks parse; do
  measure build/zuv bench/$b.zuv; zo=$OP; zw=$WHOLE
  measure "$PY" bench/$b.py; po=$OP; pw=$WHOLE
  measure "$LUA" bench/$b.lua; lo=$OP; lw=$WHOLE
  printf '%-9s %12.3f %11.3f %12.3f %11.3f %12.3f %11.3f %6.2f %6.2f %6.2f %6.2f\n' "$b" "$zo" "$zw" "$po" "$pw" "$lo" "$lw" \
    "$(ratio "$zo" "$po")" "$(ratio "$zw" "$pw")" "$(ratio "$zo" "$lo")" "$(ratio "$zw" "$lw")"
done
# Start-up alone: an empty script, each interpreter.
printf '%s\n' 'Zuv []' > build/empty.zuv; : > build/empty.py; : > build/empty.lua
measure build/zuv build/empty.zuv; zw=$WHOLE
measure "$PY" build/empty.py; pw=$WHOLE
measure "$LUA" build/empty.lua; lw=$WHOLE
printf '%-9s %12s %11.3f %12s %11.3f %12s %11.3f\n' start-up "" "$zw" "" "$pw" "" "$lw"

echo
# The codecs against Python's modules written in C (json, csv, zlib) on generated data: whole
# processes, each reading its input; the scripts print the time of the operation alone too.
[ -f build/records.json ] && [ -f build/records.csv ] && [ -f build/text.zz ] || "$PY" bench/gen-codec-data.py build
printf '%-10s %9s %9s %9s\n' codec zuv python zuv/py
for b in load-json to-json load-csv decompress; do
  z=$(seconds build/zuv bench/$b.zuv)
  p=$(seconds "$PY" bench/$b.py)
  printf '%-10s %9.3f %9.3f %9.2f\n' "$b" "$z" "$p" "$(echo "$z / $p" | bc -l)"
done

echo
cmake --build build/release --target zuv-bench >/dev/null
build/release/bench/native/zuv-bench

echo
build/zuv bench/map.zuv
# The profiler's overhead: fib plain and under profile.
build/zuv bench/profile.zuv | tail -1
# The lexer: loading 10 MB of generated source (blocks, words, strings, numbers).
[ -f build/lexer-source.zuv ] || "$PY" bench/gen-lexer-source.py build/lexer-source.zuv 10
printf '%-10s %s\n' lexer "$(build/zuv bench/lexer.zuv)"

echo
# DRAW against the same drawing made by a C program calling Cairo directly (milliseconds).
cc -O2 bench/draw-cairo.c $(pkg-config --cflags --libs cairo) -lm -o build/draw-cairo
printf '%-10s %9s %9s\n' draw "$(build/zuv bench/draw.zuv)" "$(build/draw-cairo)"

echo
# The GTK backend under a virtual display (see the figures in the note of bench/gui.zuv).
if command -v xvfb-run >/dev/null; then
  GTK_THEME=Adwaita NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24" build/zuv bench/gui.zuv
fi
