#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Folder scans against find on the same warm tree: 100,000 small files (not PDF files, so
# the count is the signature test alone) in 420 folders, scanned by quorvel-count -r
# --keep-non-pdf and into the shown window. Usage: bench/scan-bench.sh [BUILD-FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
tree="$here/cache/scan-tree"
command -v bc >/dev/null || { echo "needs bc (apt-get install bc)"; exit 1; }

if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  for a in $(seq -w 1 20); do
    for b in $(seq -w 1 20); do
      d="$tree/d$a/s$b"
      mkdir -p "$d"
      (cd "$d" && for i in $(seq -w 1 250); do printf 'not a pdf\n' > "f$i.txt"; done)
    done
  done
  touch "$tree/.complete"  # a dot file: scanned like any file, and counted by find too
fi

best() {  # best of N runs of a command: "wall-seconds cpu-seconds" (user + system)
  local n=$1; shift
  local best="" cpu="" report
  report=$(mktemp)
  for _ in $(seq "$n"); do
    local w u s c
    /usr/bin/time -o "$report" -f '%e %U %S' "$@" > /dev/null 2>&1 || true
    read -r w u s < <(tail -n 1 "$report")
    c=$(echo "$u + $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$w < $best" | bc -l)" = 1 ]; then best=$w; fi
    if [ -z "$cpu" ] || [ "$(echo "$c < $cpu" | bc -l)" = 1 ]; then cpu=$c; fi
  done
  rm -f "$report"
  echo "$best $cpu"
}

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }
files=$(find "$tree" -type f | wc -l)
read -r find_s find_cpu < <(best 5 sh -c "find '$tree' -type f | wc -l")
read -r cli_s cli_cpu < <(best 3 "$build/bin/quorvel-count" -r --keep-non-pdf "$tree")
# The window's scan, best of 3 as for the others: one run says little on a shared machine.
window_s=""
window_cpu=""
for _ in 1 2 3; do
  out=$("$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-scan-bench" "$tree")
  echo "$out" | grep -v '='
  s=$(echo "$out" | sed -n 's/^WINDOW_SCAN_SECONDS=//p')
  c=$(echo "$out" | sed -n 's/^WINDOW_SCAN_CPU=//p')
  rows=$(echo "$out" | sed -n 's/^WINDOW_SCAN_ROWS=//p')
  if [ -z "$window_s" ] || [ "$(echo "$s < $window_s" | bc -l)" = 1 ]; then window_s=$s; fi
  if [ -z "$window_cpu" ] || [ "$(echo "$c < $window_cpu" | bc -l)" = 1 ]; then window_cpu=$c; fi
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '\n%-40s %8s %6s %8s %6s\n' "" "wall s" "x find" "CPU s" "x find"
line() { printf '%-40s %8.3f %6.1f %8.3f %6.1f\n' "$1" "$2" "$(echo "$2 / $find_s" | bc -l)" "$3" \
  "$(echo "$3 / $find_cpu" | bc -l)"; }
line "find DIR -type f | wc -l ($files)" "$find_s" "$find_cpu"
line "quorvel-count -r --keep-non-pdf DIR" "$cli_s" "$cli_cpu"
line "window: Scan Directories ($rows rows)" "$window_s" "$window_cpu"
echo "targets: the command line at most 2x find, the window at most 5x"
