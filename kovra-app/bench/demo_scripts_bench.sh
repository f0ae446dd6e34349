#!/usr/bin/env bash
# Wall time of each scripted run word from the program's start to "snimek ulozen" in its log,
# under Xvfb, each in a fresh working folder with its own HOME and XDG_DATA_HOME (the folder the
# run writes "out" into). The goal is below 15 s a word.
#
#   kovra-app/bench/demo_scripts_bench.sh [path/to/kovra]    (default: build/ci/kovra-app/kovra)
#   KOVRA_DEMO_WORDS="kolize platno" kovra-app/bench/demo_scripts_bench.sh    (only those words)
#
# The sample STEP file is copied into each folder's testdata, as "stl-import" looks for it there.
set -euo pipefail

WORDS="${KOVRA_DEMO_WORDS:-stl-oblast stl-otocit stl-prvky stl-kombinovat stl-varianty stl-import stl-export stl-dira stl-skupina stl-rez-uprava uchyty-kvadr uchyty-presun kolize teziste vlozit-svg vlozit-dxf platno vzhled}"

here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/../build/ci/kovra-app/kovra}")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

printf '%-16s %8s\n' word seconds
for word in $WORDS; do
  dir="$root/$word"
  mkdir -p "$dir/testdata"
  cp "$here/testdata/kostka.step" "$dir/testdata/"
  start=$(date +%s.%N)
  # The time is taken when the line arrives, not when the program has ended.
  seconds=$(cd "$dir" && HOME="$dir" XDG_DATA_HOME="$dir" LIBGL_ALWAYS_SOFTWARE=1 \
    xvfb-run -a "$program" --demo "$word" --screenshot "$dir/shot.png" 2>&1 >/dev/null |
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$dir/log.txt"
      case $line in *"snimek ulozen"*) printf "%.2f" "$(echo "$(date +%s.%N) - $start" | bc)" ;; esac
    done) || true
  printf '%-16s %8s\n' "$word" "${seconds:-no shot}"
done
