#!/usr/bin/env bash
# Measures the application's start-up on a virtual display and prints two figures, each the median of RUNS
# starts (default 5):
#   - from process start to the page's first contentful paint, on a first start (empty data folder);
#   - from process start to the first answered command, on a database of 100,000 transactions;
#   - the same for the test host (build/tarnovelle-host), which starts the application's back end alone.
# The program reports both moments itself when TARNOVELLE_STARTUP_TRACE is set. Usage: scripts/measure-startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
JOBS=${JOBS:-3}

make --no-print-directory deps page
cmake -S . -B build -G Ninja -DTARNOVELLE_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$JOBS" --target tarnovelle tarnovelle-host tarnovelle-make-ledger

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp -ac -noreset 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"

echo "Writing a database of 100,000 transactions"
build/bench/tarnovelle-make-ledger "$work/ledger/com.brauk.pelorquine" >/dev/null

# One start: prints "PAINT_MS ANSWER_MS", both counted from just before the program was started.
one_start() {
  local data_home=$1 trace="$work/trace"
  local started
  started=$(date +%s%N)
  DISPLAY=$display GDK_BACKEND=x11 NO_AT_BRIDGE=1 XDG_DATA_HOME=$data_home TARNOVELLE_STARTUP_TRACE=1 \
    build/tarnovelle 2>"$trace" &
  local pid=$!
  for _ in $(seq 600); do
    grep -q first-paint "$trace" && grep -q first-answer "$trace" && break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v started="$started" '
    /first-paint/ { paint = $3 } /first-answer/ { answer = $3 }
    END { if (paint == "" || answer == "") { print "missing"; exit 1 }
          printf "%.0f %.0f\n", paint - started / 1e6, answer - started / 1e6 }' "$trace"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
  local label=$1 fresh=$2
  : >"$work/figures"
  for _ in $(seq "$RUNS"); do
    local data_home=$work/ledger
    if [ "$fresh" = yes ]; then
      data_home=$work/fresh
      rm -rf "$data_home"
    fi
    one_start "$data_home" >>"$work/figures"
  done
  printf "%-32s first paint %5s ms   first answered command %5s ms\n" "$label" \
    "$(cut -d' ' -f1 "$work/figures" | median)" "$(cut -d' ' -f2 "$work/figures" | median)"
}

# One start of the test host: prints the milliseconds from just before it was started to its first answer line.
host_start() {
  local started answered
  started=$(date +%s%N)
  answered=$(echo '{"id":1,"cmd":"list_persons"}' |
    build/tarnovelle-host --data-dir "$work/ledger/com.brauk.pelorquine" 2>/dev/null |
    { read -r _; date +%s%N; cat >/dev/null; })
  echo $(((answered - started) / 1000000))
}

echo "Median of $RUNS starts each, from process start:"
measure "first start (empty folder)" yes
measure "100,000 transactions" no
for _ in $(seq "$RUNS"); do host_start; done >"$work/host"
printf "%-32s first answered command %5s ms\n" "test host, 100,000 transactions" "$(median <"$work/host")"
