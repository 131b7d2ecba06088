#!/usr/bin/env bash
# Times `process` of one recording with a base build and with this build, interleaved
# in the same sitting, the raw file read once first so that it is in the page cache;
# prints every run (wall, user, system seconds and the load average) and the medians.
#
#   compare_process.sh BASE_BINARY NEW_BINARY RECORDING TEST.json REPETITIONS [NEW_ARGS...]...
#
# Each NEW_ARGS is one quoted set of options for the new build ("--threads 1", "" for
# its default); the base build runs without options.
set -euo pipefail
base=$1 new=$2 rec=$3 test=$4 reps=$5
shift 5
configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=("--threads 1" "")
cat "$rec" > /dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run() {  # name binary args...
  local name=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$tmp/t" "$@" > /dev/null
  read -r wall user sys < "$tmp/t"
  echo "$wall" >> "$tmp/$name"
  printf '%-24s wall %6.2f s  user %6.2f s  sys %5.2f s  load %s\n' "$name" "$wall" "$user" "$sys" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}
names=(base)
for c in "${configs[@]}"; do names+=("new ${c:-default}"); done
for ((r = 0; r < reps; r++)); do
  run base "$base" process "$rec" --test "$test"
  for c in "${configs[@]}"; do
    # shellcheck disable=SC2086
    run "new ${c:-default}" "$new" process "$rec" --test "$test" $c
  done
done
median() { sort -g "$1" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mb=$(median "$tmp/base")
echo "medians over $reps runs:"
for n in "${names[@]}"; do
  m=$(median "$tmp/$n")
  printf '  %-24s %6.2f s  ratio base/this %.2f\n' "$n" "$m" "$(echo "$mb / $m" | bc -l)"
done
