#!/usr/bin/env bash
# Measures the application's start-up on a virtual display and prints, each as the median of RUNS starts
# (default 7), the milliseconds from process start to the page's first contentful paint and to the first answered
# command:
#   - of a bare web view (build/bench/tarnovelle-bare-view: one GTK window, one web view, a trivial page whose
#     one message is answered at once), the baseline;
#   - of the application on a first start (empty data folder) and on a database of 100,000 transactions, with
#     each figure's ratio to the baseline's (targets: first paint at most 1.2 times, first answer at most 1.3);
#   - of the test host (build/tarnovelle-host), which starts the application's back end alone.
# On a machine without a GPU the application draws its view in software rather than through the engine's OpenGL
# emulation (src/lib/drawing_mode.hpp), which the bare web view, left at the engine's defaults, does not. There the
# bare web view is measured drawn in software too, and the application's ratio to that is printed beside: it is
# what the page itself adds.
# The baseline and the application start in turns (bare, app, bare, app, ...), so that a load that changes during
# the run weighs on both alike. Both programs report the two moments themselves when TARNOVELLE_STARTUP_TRACE is
# set. TARNOVELLE_COMPARE_APP=/path/to/another/tarnovelle measures that build of the application as well, in the
# same turns (bare, this build, the other build, ...), for a before-and-after figure from one run.
# Usage: scripts/measure-startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-7}
JOBS=${JOBS:-3}
COMPARE_APP=${TARNOVELLE_COMPARE_APP:-}
if [ -n "$COMPARE_APP" ] && [ ! -x "$COMPARE_APP" ]; then
  echo "TARNOVELLE_COMPARE_APP is not an executable: $COMPARE_APP" >&2
  exit 2
fi

make --no-print-directory deps page
cmake -S . -B build -G Ninja -DTARNOVELLE_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$JOBS" --target tarnovelle tarnovelle-host tarnovelle-make-ledger tarnovelle-bare-view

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

# The engine's switches that draw a web view in software, as the application does on a machine without a GPU.
software_drawing=()
if ! compgen -G "/dev/dri/renderD*" >/dev/null; then
  software_drawing=(WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1)
fi

# One start of PROGRAM, with the environment's further VARIABLE=VALUE words: prints "PAINT_MS ANSWER_MS", both
# counted from just before the program was started.
one_start() {
  local program=$1 data_home=$2 trace="$work/trace"
  shift 2
  local started
  started=$(date +%s%N)
  env "$@" DISPLAY="$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 XDG_DATA_HOME="$data_home" TARNOVELLE_STARTUP_TRACE=1 \
    "$program" 2>"$trace" &
  local pid=$!
  for _ in $(seq 600); do
    grep -q first-paint "$trace" && grep -q first-answer "$trace" && break
    sleep 0.05
  done
  # A start that does not end on SIGTERM within five seconds is killed, so one stuck start cannot hold up the run.
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v started="$started" '
    /first-paint/ { paint = $3 } /first-answer/ { answer = $3 }
    END { if (paint == "" || answer == "") { print "missing"; exit 1 }
          printf "%.0f %.0f\n", paint - started / 1e6, answer - started / 1e6 }' "$trace"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One start of the application PROGRAM on a fresh folder when FRESH is yes, else on the ledger.
app_start() {
  local program=$1 fresh=$2
  local data_home=$work/ledger
  if [ "$fresh" = yes ]; then
    data_home=$work/fresh
    rm -rf "$data_home"
  fi
  one_start "$program" "$data_home"
}

# Starts the baseline and the application (and the compared build) in turns, RUNS times each. Writes the figures
# to $work/bare-NAME, $work/app-NAME and $work/compare-NAME.
measure() {
  local name=$1 fresh=$2
  : >"$work/bare-$name"
  : >"$work/app-$name"
  : >"$work/compare-$name"
  : >"$work/bare-software-$name"
  for _ in $(seq "$RUNS"); do
    rm -rf "$work/bare-home"
    one_start build/bench/tarnovelle-bare-view "$work/bare-home" >>"$work/bare-$name"
    if [ ${#software_drawing[@]} -gt 0 ]; then
      one_start build/bench/tarnovelle-bare-view "$work/bare-home" "${software_drawing[@]}" >>"$work/bare-software-$name"
    fi
    app_start build/tarnovelle "$fresh" >>"$work/app-$name"
    if [ -n "$COMPARE_APP" ]; then
      app_start "$COMPARE_APP" "$fresh" >>"$work/compare-$name"
    fi
  done
}

figure() { cut -d' ' -f"$2" "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

report() {
  local label=$1 name=$2
  local bare_paint bare_answer
  bare_paint=$(figure "$work/bare-$name" 1)
  bare_answer=$(figure "$work/bare-$name" 2)
  printf "%-32s first paint %5s ms   first answered command %5s ms\n" "bare web view, in turn" "$bare_paint" \
    "$bare_answer"
  report_app "$label" "$work/app-$name" "$bare_paint" "$bare_answer"
  if [ -n "$COMPARE_APP" ]; then
    report_app "the compared build" "$work/compare-$name" "$bare_paint" "$bare_answer"
  fi
  if [ -s "$work/bare-software-$name" ]; then
    local soft_paint soft_answer
    soft_paint=$(figure "$work/bare-software-$name" 1)
    soft_answer=$(figure "$work/bare-software-$name" 2)
    printf "%-32s first paint %5s ms   first answered command %5s ms\n" "bare web view drawn in software" \
      "$soft_paint" "$soft_answer"
    printf "%-32s first paint %5sx                first answered command %5sx\n" "  this build's ratio to it" \
      "$(ratio "$(figure "$work/app-$name" 1)" "$soft_paint")" "$(ratio "$(figure "$work/app-$name" 2)" "$soft_answer")"
  fi
}

report_app() {
  local label=$1 figures=$2 bare_paint=$3 bare_answer=$4
  local paint answer
  paint=$(figure "$figures" 1)
  answer=$(figure "$figures" 2)
  printf "%-32s first paint %5s ms   first answered command %5s ms\n" "$label" "$paint" "$answer"
  printf "%-32s first paint %5sx (target 1.2)   first answered command %5sx (target 1.3)\n" "  ratio to the bare web view" \
    "$(ratio "$paint" "$bare_paint")" "$(ratio "$answer" "$bare_answer")"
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

echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
measure fresh yes
measure ledger no
echo "Median of $RUNS starts each, from process start:"
report "first start (empty folder)" fresh
report "100,000 transactions" ledger
for _ in $(seq "$RUNS"); do host_start; done >"$work/host"
printf "%-32s first answered command %5s ms\n" "test host, 100,000 transactions" "$(median <"$work/host")"
echo "Load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
