#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Page sizes over the benchmark folder: files per second of quorvel-count without and
# with --sizes (best of three, warm), then the agreement of every page's size with
# poppler alone and the CPU time per file of each way (quorvel-sizes-agree; its
# disagreements must be 0).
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
files=$(grep -c . "$list")

best() {  # best SECONDS-OF-THREE-RUNS of: quorvel-count ARGS
  local best_s=""
  for _ in 1 2 3; do
    local start end s
    start=$(date +%s.%N)
    "$count" --files-from "$list" "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    s=$(echo "$end - $start" | bc)
    if [ -z "$best_s" ] || [ "$(echo "$s < $best_s" | bc)" = 1 ]; then best_s=$s; fi
  done
  echo "$best_s"
}

"$count" --files-from "$list" >/dev/null 2>&1 || true  # warm the page cache
plain=$(best)
sizes=$(best --sizes)
printf 'quorvel-count, %d files, warm:\n' "$files"
printf '  count only:   %6.2f s  %8.0f files/s\n' "$plain" "$(echo "$files / $plain" | bc -l)"
printf '  with --sizes: %6.2f s  %8.0f files/s\n' "$sizes" "$(echo "$files / $sizes" | bc -l)"
"$agree" "$list" 2>/dev/null | grep -v '^Syntax'
