#!/usr/bin/env bash
# The program itself opening a large STL at start-up ("--open", the path of "Otevřít") under Xvfb
# on Mesa's software renderer, GPU upload included: seconds from the start to "snimek ulozen" (the
# screenshot of the first settled frame with the body shaded) and the process's peak memory. A
# 2 000-triangle file gives the program's base.
#
#   kovra-app/bench/mesh_arrival_window.sh [build folder] [triangles...]
#   (default: build/default, 2000 1000000)
#
# The spheres are written to the temporary folder by kovra_app_mesh_arrival_bench and deleted
# after each run. Run the large sizes one at a time on a shared machine.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$here/build/default}")
shift || true
sizes=("${@:-2000 1000000}")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

printf '%-10s %8s %10s\n' triangles seconds peak_MB
for n in ${sizes[@]}; do
  stl="$root/sphere_$n.stl"
  "$build/kovra-app/kovra_app_mesh_arrival_bench" "--write-stl=$n:$stl"
  dir="$root/run_$n"
  mkdir -p "$dir"
  start=$(date +%s.%N)
  (cd "$dir" && HOME="$dir" XDG_DATA_HOME="$dir" LIBGL_ALWAYS_SOFTWARE=1 \
    xvfb-run -a /usr/bin/time -v "$build/kovra-app/kovra" --open "$stl" --screenshot "$dir/shot.png" \
    >"$dir/log.txt" 2>&1) || true
  shot=$(grep -m1 "snimek ulozen" "$dir/log.txt" | sed -E 's/^\[([^]]*) .*/\1/' || true)
  seconds="no shot"
  if [ -n "$shot" ]; then
    seconds=$(printf '%.2f' "$(echo "$(date -d "$shot" +%s.%N) - $start" | bc)")
  fi
  peak=$(grep "Maximum resident" "$dir/log.txt" | awk '{printf "%.0f", $NF / 1024}')
  printf '%-10s %8s %10s\n' "$n" "$seconds" "$peak"
  rm -f "$stl"
done
