#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Page sizes over the benchmark folder: files per second of quorvel-count without and
# with --sizes (warm, remembered counts off: every file is read), as wall time (best of
# three) and as CPU time (user + system of the command and its workers, the least of
# three) with the files per second that CPU time gives on two cores; then the agreement
# of every page's size with poppler alone and the CPU time per file of each way
# (quorvel-sizes-agree; its disagreements must be 0).
# Usage: bench/sizes-bench.sh [BUILD-FOLDER] [LIST]   (LIST: one PDF path a line; by
# default the list bench/count-bench.sh made under bench/cache/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
list=${2:-$here/cache/files.txt}
count="$build/bin/quorvel-count"
agree="$build/bin/quorvel-sizes-agree"
[ -x "$count" ] && [ -x "$agree" ] || { echo "Build first: make build"; exit 1; }
[ -r "$list" ] || { echo "No list $list: run bench/count-bench.sh first"; exit 1; }
[ -x /usr/bin/time ] || { echo "Needs /usr/bin/time (apt-get install time)"; exit 1; }
files=$(grep -c . "$list")

measure() {  # measure ARGS: "WALL CPU", the least of three runs of each
  local best_wall="" best_cpu="" report
  report=$(mktemp)
  for _ in 1 2 3; do
    /usr/bin/time -o "$report" -f '%e %U %S' "$count" --no-cache --files-from "$list" "$@" \
      >/dev/null 2>&1 || true
    read -r wall user sys < <(tail -n 1 "$report")
    local cpu
    cpu=$(echo "$user + $sys" | bc)
    if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc)" = 1 ]; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || [ "$(echo "$cpu < $best_cpu" | bc)" = 1 ]; then best_cpu=$cpu; fi
  done
  rm -f "$report"
  echo "$best_wall $best_cpu"
}

show() {  # show LABEL WALL CPU
  printf '  %-13s %6.2f s %7.0f files/s   CPU %5.2f s, %4.0f us/file: %6.0f files/s on 2 cores\n' \
    "$1" "$2" "$(echo "$files / $2" | bc -l)" "$3" "$(echo "1000000 * $3 / $files" | bc -l)" \
    "$(echo "2 * $files / $3" | bc -l)"
}

"$count" --no-cache --files-from "$list" >/dev/null 2>&1 || true  # warm the page cache
read -r plain_wall plain_cpu < <(measure)
read -r sizes_wall sizes_cpu < <(measure --sizes)
printf 'quorvel-count, %d files, warm, no remembered counts:\n' "$files"
show "count only:" "$plain_wall" "$plain_cpu"
show "with --sizes:" "$sizes_wall" "$sizes_cpu"
"$agree" "$list" 2>/dev/null | grep -v '^Syntax'
