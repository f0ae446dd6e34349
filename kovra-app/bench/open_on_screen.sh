#!/usr/bin/env bash
# The program started with `--open` on a cached design and `--screenshot`, under an X server of its
# own: the seconds from the program's exec to the first frame whose 3D view has drawn a body (the
# view's debug line "prvni telesa vykreslena"; the frame is presented right after it) and to the
# open's report "Otevřeno …: z mezipaměti … kroků, přepočítáno …" (which waits for the checks of
# the solids read from the file), each from the log's own time stamps. The goal is a design on
# the screen within 1 s. Each run gets a fresh HOME and XDG_DATA_HOME; with several programs the
# runs alternate between them. The last run's screenshot of each program is kept as shot-N.png in
# the current folder.
#
#   kovra-app/bench/open_on_screen.sh [runs] [design] [program ...]
#     (defaults: 5, kovra-eval/tests/data/designs/flange.kovra, build/default/kovra-app/kovra)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
design=$(realpath "${2:-$here/kovra-eval/tests/data/designs/flange.kovra}")
shift $(($# < 2 ? $# : 2))
programs=("$@")
((${#programs[@]})) || programs=("$here/build/default/kovra-app/kovra")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Seconds from the EXEC line's time to the time stamp of the first log line matching the pattern.
since_exec() {
  local exec_at line
  exec_at=$(awk '/^EXEC / { print $2; exit }' "$1")
  line=$(grep -m1 -E "$2" "$1") || return 0
  line=${line#[}
  echo "$(date -d "${line%% [a-z]*}" +%s.%N) - $exec_at" | bc | xargs printf '%.3f'
}

printf '%-4s %-8s %10s %10s  %s\n' run program shown_s report_s uptime
for run in $(seq 1 "$runs"); do
  for i in "${!programs[@]}"; do
    dir="$root/run-$run-$i"
    mkdir -p "$dir"
    cp "$design" "$dir/design.kovra"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    (cd "$dir" && HOME="$dir" XDG_DATA_HOME="$dir" KOVRA_LOG="kovra_app=info,kovra_app::view=debug,warn" \
      "$here/scripts/with-xvfb" -screen 0 1920x1080x24 -- bash -c \
      'echo "EXEC $(date +%s.%N)" >&2; exec "$0" --open design.kovra --screenshot shot.png' \
      "${programs[$i]}" 2>"$dir/log.txt" >/dev/null) || true
    cp "$dir/shot.png" "shot-$i.png" 2>/dev/null || true
    printf '%-4s %-8s %10s %10s  %s\n' "$run" "$i" "$(since_exec "$dir/log.txt" 'prvni telesa vykreslena')" \
      "$(since_exec "$dir/log.txt" 'Otevřeno .*přepočítáno')" "$load"
  done
done
