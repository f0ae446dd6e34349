#!/usr/bin/env bash
# The program's acceptance run: every word of the start-up table kDemoWords (read from
# kovra-app/src/main/startup.cpp, so a new word is run as soon as it is in the table) runs as
#   kovra --demo WORD --screenshot shots/WORD.png
# under Xvfb (one display for each of the runs side by side, which nobody watches: only the
# frames read back are painted, KOVRA_PAINT_CAPTURES_ONLY=1), with HOME, XDG_DATA_HOME,
# XDG_CONFIG_HOME and the working folder in a fresh folder of its own, and with the web services pointed at the stand-in service kovra-fakecloud on
# loopback (never a real server). Each word must exit 0, log "snimek ulozen:", leave a 1600 × 900
# picture of more than one colour and log no error but the ones listed below. Then
# check_outputs.py reads back the files the runs wrote, two bad inputs are tried (an unknown word,
# a read-only working folder) and a contact sheet shots/index.html is written.
#
#   run_all_demos.sh [--build DIR] [--out DIR] [--jobs N] [--timings] [--words "w1 w2"]
#     --build    the build folder (default build/ci of this checkout)
#     --out      where the runs are kept (default: a new temporary folder, removed when all passed)
#     --jobs     words run side by side (default: the processor count, at most 3)
#     --timings  print the wall time of each word (to its screenshot and to its exit) and of the run
#     --words    only these words (the file checks and bad inputs then only for what ran)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../../.." && pwd)
build="$source_root/build/ci"
out=""
jobs=$(nproc)
((jobs > 3)) && jobs=3
timings=0
only=""
while (($#)); do
  case $1 in
  --build) build=$(realpath "$2"); shift 2 ;;
  --out) out=$2; shift 2 ;;
  --jobs) jobs=$2; shift 2 ;;
  --timings) timings=1; shift ;;
  --words) only=$2; shift 2 ;;
  *) echo "run_all_demos.sh: neznamy argument '$1'" >&2; exit 2 ;;
  esac
done

program="$build/kovra-app/kovra"
checker="$build/kovra-app/kovra_e2e_check"
fakecloud="$build/kovra-services/kovra-fakecloud"
for f in "$program" "$checker" "$fakecloud"; do
  [[ -x $f ]] || { echo "run_all_demos.sh: chybi $f (sestavte build)" >&2; exit 2; }
done

# Error lines a word's Part expects, as extended regular expressions over the log line. The demo
# model's last fillet (radius 50 on a 10 mm block) fails by design, in every run that builds it.
demo_model_fillet='Zaoblení[0-9]+: .*(chyba|selhal|nelze)'
declare -A expected_errors=()
for w in integrace integrace-osa prikaz vyber-plochy predvolby konstrukce merit rez-rovina \
  komponenty parametry zalozky zavrit nova-komponenta model-plocha model-dira model-zaobleni \
  model-presun model-skorepina e4m-profily aktualizace; do
  expected_errors[$w]=$demo_model_fillet
done

words_in_table() {
  sed -n '/kDemoWords\[\] = {/,/^};/p' "$source_root/kovra-app/src/main/startup.cpp" |
    grep -o '{"[^"]*", *F::' | sed 's/^{"//; s/", *F::$//'
}
mapfile -t words < <(words_in_table)
((${#words[@]} > 0)) || { echo "run_all_demos.sh: tabulka kDemoWords je prazdna" >&2; exit 2; }
if [[ -n $only ]]; then
  read -r -a chosen <<<"$only"
  for w in "${chosen[@]}"; do
    [[ " ${words[*]} " == *" $w "* ]] || { echo "run_all_demos.sh: '$w' neni v kDemoWords" >&2; exit 2; }
  done
  words=("${chosen[@]}")
fi

keep=1
if [[ -z $out ]]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/kovra_e2e.XXXXXX")
  keep=0
fi
mkdir -p "$out/shots" "$out/words" "$out/results"
out=$(realpath "$out")

# The stand-in service for the whole run, on a port the system picks.
cloud_log="$out/fakecloud.txt"
"$fakecloud" --port 0 >"$cloud_log" 2>&1 &
cloud_pid=$!
stop_cloud() {
  if [[ -n ${cloud_pid:-} ]]; then
    kill "$cloud_pid" 2>/dev/null
    wait "$cloud_pid" 2>/dev/null
    cloud_pid=""
  fi
}
trap 'stop_displays; stop_cloud' EXIT
server=""
for _ in $(seq 200); do
  server=$(sed -n 's/^kovra-fakecloud: \(http:[^ ]*\)$/\1/p' "$cloud_log")
  [[ -n $server ]] && break
  kill -0 "$cloud_pid" 2>/dev/null || break
  sleep 0.05
done
[[ -n $server ]] || { echo "run_all_demos.sh: kovra-fakecloud nenastartoval" >&2; cat "$cloud_log" >&2; exit 1; }

now() { date +%s.%N; }
# Seconds from $1 (date +%s.%N) to the timestamp of the first log line holding $2, or "-".
seconds_to_line() {
  local stamp
  stamp=$(grep -m1 -F "$2" "$3" | sed -n 's/^\[\([0-9-]* [0-9:.]*\) .*/\1/p')
  [[ -n $stamp ]] || { echo "-"; return; }
  echo "$(date -d "$stamp" +%s.%N) - $1" | bc | xargs printf '%.2f'
}

# The displays: one Xvfb for each of the side-by-side runs, started once by scripts/with-xvfb
# (with -noreset, so that the server stays up between the programs that use it; the command starts
# once the server reports itself ready) and held by a sleeping child that writes
# "DISPLAY XAUTHORITY pid" into displays/SLOT.
display_runs=()
start_display() {
  local slot=$1 file="$out/displays/$1" pid
  mkdir -p "$out/displays"
  rm -f "$file"
  "$here/../../../scripts/with-xvfb" -screen 0 1920x1080x24 -noreset -- \
    sh -c 'echo "$DISPLAY $XAUTHORITY $$" >"$0.tmp" && mv "$0.tmp" "$0" && exec sleep 100000' "$file" \
    >/dev/null 2>&1 &
  pid=$!
  # The child names the display as soon as it runs; a server that cannot start ends the script.
  while [[ ! -f $file ]] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
  done
  if [[ -f $file ]]; then
    display_runs+=("$pid")
    return 0
  fi
  wait "$pid" 2>/dev/null
  echo "run_all_demos.sh: displej $slot nenastartoval" >&2
  return 1
}
stop_displays() {
  local f
  for f in "$out"/displays/*; do
    [[ -f $f ]] || continue
    read -r _ _ sleeper <"$f"
    kill "$sleeper" 2>/dev/null
  done
  ((${#display_runs[@]} == 0)) || wait "${display_runs[@]}" 2>/dev/null
  display_runs=()
}

# One run of the program in the folder $1 (which gets home, data, config and work) on the display
# of slot $2, then the program's arguments. Its standard error goes to $1/log.txt; answers the
# program's exit status.
run_program() {
  local dir=$1 display xauthority
  read -r display xauthority _ <"$out/displays/$2"
  shift 2
  mkdir -p "$dir/home" "$dir/data" "$dir/config" "$dir/work/testdata"
  [[ -f $dir/work/testdata/kostka.step ]] || cp "$source_root/kovra-app/testdata/kostka.step" "$dir/work/testdata/"
  (cd "$dir/work" && HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    DISPLAY="$display" XAUTHORITY="$xauthority" KOVRA_SERVER="$server" LIBGL_ALWAYS_SOFTWARE=1 KOVRA_PAINT_CAPTURES_ONLY=1 \
    DBUS_SESSION_BUS_ADDRESS= timeout -k 10 300 "${wrap[@]}" "$program" "$@" >"$dir/stdout.txt" 2>"$dir/log.txt")
}
wrap=()

# Runs one word and writes its verdict to results/WORD: "ok|FAIL seconds-to-shot
# seconds-to-exit reasons…".
run_word() {
  local word=$1 display=$2 dir="$out/words/$1" reasons=() status verdict
  local start shot_s exit_s
  start=$(now)
  run_program "$dir" "$display" --demo "$word" --screenshot "shots/$word.png"
  status=$?
  exit_s=$(echo "$(now) - $start" | bc | xargs printf '%.2f')
  shot_s=$(seconds_to_line "$start" "snimek ulozen:" "$dir/log.txt")
  local log="$dir/log.txt" shot="$dir/work/shots/$word.png"
  ((status == 0)) || reasons+=("exit $status")
  grep -q "snimek ulozen:" "$log" || reasons+=("bez 'snimek ulozen:'")
  if [[ -f $shot ]]; then
    cp "$shot" "$out/shots/$word.png"
    # The checker's exit status counts too: a sanitizer build's report at its exit (a leak) comes
    # after a line that reads well.
    local picture
    picture=$("$checker" png "$shot") || reasons+=("kontrola snimku: exit $?")
    read -r kind width height colours <<<"$picture"
    [[ $kind == png && $width == 1600 && $height == 900 ]] || reasons+=("snimek ${width:-?}x${height:-?}")
    ((${colours:-0} > 1)) || reasons+=("snimek jedne barvy")
  else
    reasons+=("bez snimku")
  fi
  local allowed=${expected_errors[$word]:-} line
  while IFS= read -r line; do
    [[ -n $allowed ]] && grep -qE "$allowed" <<<"$line" && continue
    reasons+=("chyba v logu: ${line#*] }")
  done < <(grep -iE '^\[[^]]* error\]|chyba' "$log")
  verdict=ok
  local hard=0 r
  for r in "${reasons[@]}"; do [[ $r == "("* ]] || hard=1; done
  ((hard)) && verdict=FAIL
  printf '%s %s %s %s\n' "$verdict" "$shot_s" "$exit_s" "${reasons[*]}" >"$out/results/$word"
}

suite_start=$(now)
for ((slot = 0; slot < jobs; slot++)); do
  start_display "$slot" || exit 1
done
# Runs "$1 ITEM SLOT" for every further argument, each in the background on a free slot.
run_on_slots() {
  local fn=$1 item finished
  shift
  local free_slots=($(seq 0 $((jobs - 1))))
  local -A slot_of=()
  for item in "$@"; do
    if ((${#free_slots[@]} == 0)); then
      wait -n -p finished "${!slot_of[@]}"
      free_slots+=("${slot_of[$finished]}")
      unset "slot_of[$finished]"
    fi
    "$fn" "$item" "${free_slots[0]}" &
    slot_of[$!]=${free_slots[0]}
    free_slots=("${free_slots[@]:1}")
  done
  ((${#slot_of[@]} == 0)) || wait "${!slot_of[@]}"
}
run_on_slots run_word "${words[@]}"
words_s=$(echo "$(now) - $suite_start" | bc | xargs printf '%.2f')

failed=0
printf '%-20s %-8s %8s %8s  %s\n' slovo vysledek snimek konec poznamka
for word in "${words[@]}"; do
  read -r verdict shot_s exit_s reasons <"$out/results/$word"
  [[ $verdict == FAIL ]] && failed=$((failed + 1))
  if ((timings)) || [[ $verdict != ok || -n $reasons ]]; then
    printf '%-20s %-8s %8s %8s  %s\n' "$word" "$verdict" "$shot_s" "$exit_s" "$reasons"
  fi
  [[ $verdict == FAIL ]] && tail -n 40 "$out/words/$word/log.txt" | sed 's/^/    /'
done

# The files the runs wrote, read back.
read -r display xauthority _ <"$out/displays/0"
if ! DISPLAY="$display" XAUTHORITY="$xauthority" python3 "$here/check_outputs.py" --root "$out" --build "$build" \
  --server "$server"; then
  failed=$((failed + 1))
fi

# Bad input 1: an unknown word is a warning, and the program starts normally.
bad="$out/bad/unknown"
run_program "$bad" 0 --demo "neni-takove-slovo" --screenshot "$bad/shot.png"
status=$?
if ((status != 0)) || ! grep -q "nezname demo: neni-takove-slovo" "$bad/log.txt" ||
  ! grep -q "snimek ulozen:" "$bad/log.txt"; then
  echo "FAIL nezname slovo: exit $status"
  sed 's/^/    /' "$bad/log.txt" | tail -n 20
  failed=$((failed + 1))
fi

# Bad input 2: the saving and exporting words in a working folder that cannot be written. As root
# a mode does not stop writes, so the folder is bound read-only in a mount namespace of the run's
# own; where that is not allowed the case is left out.
declare -A readonly_warning=(
  [integrace]='Uložit out/app_int_demo.kovra: '
  [zalozky]='Uložit out/'
  [integrace-stl]='out/integrace_stl.stl'
  [stl-export]='Export out/e2d_export_2kusy.stl: '
  [stl-import]='Export 3MF: '
  [stl-varianty]='Varianty: varianta 1: '
  [vlozit-svg]='out/e3g4_demo.svg'
  [vlozit-dxf]='DXF nejde zapsat: out/e3g4_demo.dxf'
  [platno]='soubor out/e3g4_vstup_platno.png nelze zapsat'
)
readonly_words=()
for w in "${!readonly_warning[@]}"; do
  [[ " ${words[*]} " == *" $w "* ]] && readonly_words+=("$w")
done
probe="$out/bad/probe"
mkdir -p "$probe"
if (($(id -u) == 0)); then
  if unshare -m sh -c "mount --bind '$probe' '$probe' && mount -o remount,bind,ro '$probe' '$probe'" 2>/dev/null; then
    ro_mode=mount
  else
    ro_mode=""
  fi
else
  ro_mode=chmod
fi
if [[ -z $ro_mode ]]; then
  echo "poznamka: slozku jen pro cteni tu nelze pripravit, pripad vynechan"
  readonly_words=()
fi
# One saving or exporting word in a read-only working folder; its verdict into bad/WORD.txt.
run_readonly() {
  local w=$1 dir="$out/bad/readonly-$1" status tmp_left
  mkdir -p "$dir/work/testdata"
  cp "$source_root/kovra-app/testdata/kostka.step" "$dir/work/testdata/"
  local -a wrap=()
  if [[ $ro_mode == mount ]]; then
    wrap=(unshare -m sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && cd "$0" && exec "$@"' "$dir/work")
  else
    chmod -R a-w "$dir/work"
  fi
  run_program "$dir" "$2" --demo "$w" --screenshot "$dir/shot.png"
  status=$?
  [[ $ro_mode == chmod ]] && chmod -R u+w "$dir/work"
  tmp_left=$(find "$dir/work" -name '*.kovra.tmp' | head -n 1)
  if ((status != 0)) || ! grep -q "snimek ulozen:" "$dir/log.txt" ||
    ! grep -E '^\[[^]]* warning\]' "$dir/log.txt" | grep -qF "${readonly_warning[$w]}" || [[ -n $tmp_left ]]; then
    {
      echo "FAIL jen pro cteni $w: exit $status ${tmp_left:+zbyl $tmp_left}"
      sed 's/^/    /' "$dir/log.txt" | tail -n 20
    } >"$out/bad/$w.txt"
  fi
}
run_on_slots run_readonly "${readonly_words[@]}"
for w in "${readonly_words[@]}"; do
  if [[ -s $out/bad/$w.txt ]]; then
    cat "$out/bad/$w.txt"
    failed=$((failed + 1))
  fi
done

suite_s=$(echo "$(now) - $suite_start" | bc | xargs printf '%.2f')
stop_displays
stop_cloud

# The contact sheet: every picture with its word and verdict.
{
  echo '<!DOCTYPE html><html lang="cs"><head><meta charset="utf-8"><title>Kovra: snímky ukázek</title>'
  echo '<style>body{font-family:sans-serif;background:#eee}figure{display:inline-block;margin:6px;'
  echo 'background:#fff;padding:4px}img{width:400px;height:225px;display:block}'
  echo '.FAIL{color:#c00}</style></head><body>'
  for word in "${words[@]}"; do
    read -r verdict shot_s exit_s reasons <"$out/results/$word"
    printf '<figure><a href="%s.png"><img src="%s.png" alt="%s"></a><figcaption class="%s">%s · %s · %s s</figcaption></figure>\n' \
      "$word" "$word" "$word" "$verdict" "$word" "$verdict" "$shot_s"
  done
  echo '</body></html>'
} >"$out/shots/index.html"

if ((timings)); then
  echo "slova: ${#words[@]} po $jobs soubezne, ${words_s} s; cely beh ${suite_s} s"
fi
if ((failed)); then
  echo "snimky: $out/shots/index.html"
  echo "run_all_demos.sh: $failed selhani (vysledky v $out)"
  exit 1
fi
if ((keep)); then
  echo "snimky: $out/shots/index.html"
else
  rm -rf "$out"
fi
echo "run_all_demos.sh: vse v poradku"
