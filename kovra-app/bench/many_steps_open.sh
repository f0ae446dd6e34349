#!/usr/bin/env bash
# The program with a design of 100,000 box steps (no cache, marker at the start), under Xvfb:
# the wall time from its start to the status "Otevřeno …: … přepočítáno 0" in its log, the peak
# resident memory then, and the peak after Ctrl+S has saved the design ("Uloženo"). The goals are
# ≤ 5 s, ≤ 400 MB and a save adding ≤ 100 MB. Each run gets a fresh HOME and XDG_DATA_HOME.
#
#   kovra-app/bench/many_steps_open.sh [build folder] [runs]    (default: build/default, 3)
#
# The file is the one the scale benchmark of kovra-eval opens (written by it into the run folder).
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$here/build/default}")
runs=${2:-3}
program="$build/kovra-app/kovra"
root=$(mktemp -d)
display=""
trap 'rm -rf "$root"; [ -n "$display" ] && kill "$xvfb" 2>/dev/null || true' EXIT

KOVRA_SCALE_BENCH_FILES="$root" "$build/kovra-eval/kovra_eval_bench" \
  --benchmark_filter='BM_OpenManySteps/100000/0/' >/dev/null
file="$root/kroky-100000-0.kovra"

for n in $(seq 200 299); do
  if [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
while ! xdpyinfo -display "$display" >/dev/null 2>&1; do sleep 0.1; done
export DISPLAY="$display"

kib() { awk -v f="$1" '$1 == f":" { print $2 }' "/proc/$2/status"; }

printf '%-4s %10s %10s %12s %10s\n' run open_s peak_MB saved_peak_MB save_s
for run in $(seq 1 "$runs"); do
  dir="$root/run$run"
  mkdir -p "$dir"
  cp "$file" "$dir/kroky.kovra"
  fifo="$dir/log"
  mkfifo "$fifo"
  start=$(date +%s.%N)
  HOME="$dir" XDG_DATA_HOME="$dir" LIBGL_ALWAYS_SOFTWARE=1 \
    "$program" --open "$dir/kroky.kovra" 2>"$fifo" >/dev/null &
  pid=$!
  open_s="" peak="" saved="" save_s=""
  while IFS= read -r line; do
    case $line in
    *"Otevřeno"*"přepočítáno"*)
      open_s=$(echo "$(date +%s.%N) - $start" | bc)
      peak=$(kib VmHWM "$pid")
      save_start=$(date +%s.%N)
      window=$(xdotool search --sync --pid "$pid" | head -1)
      xdotool windowfocus --sync "$window" key --window "$window" ctrl+s
      ;;
    *"Uloženo"*)
      save_s=$(echo "$(date +%s.%N) - $save_start" | bc)
      saved=$(kib VmHWM "$pid")
      kill "$pid"
      ;;
    esac
  done <"$fifo"
  wait "$pid" 2>/dev/null || true
  printf '%-4s %10.2f %10.0f %12.0f %10.2f\n' "$run" "${open_s:-0}" "$((${peak:-0} / 1024))" \
    "$((${saved:-0} / 1024))" "${save_s:-0}"
done
