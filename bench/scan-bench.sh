#!/bin/bash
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

best() {  # best of N runs of a command, in seconds
  local n=$1; shift
  local best=""
  for _ in $(seq "$n"); do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

files=$(find "$tree" -type f | wc -l)
find_s=$(best 5 sh -c "find '$tree' -type f | wc -l")
cli_s=$(best 3 "$build/bin/quorvel-count" -r --keep-non-pdf "$tree")
out=$("$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-scan-bench" "$tree")
echo "$out" | grep -v '='
window_s=$(echo "$out" | sed -n 's/^WINDOW_SCAN_SECONDS=//p')
rows=$(echo "$out" | sed -n 's/^WINDOW_SCAN_ROWS=//p')

printf '\n%-44s %8.3f s   (%d files)\n' "find DIR -type f | wc -l" "$find_s" "$files"
printf '%-44s %8.3f s   (%.1fx find; target at most 2x)\n' "quorvel-count -r --keep-non-pdf DIR" "$cli_s" \
  "$(echo "$cli_s / $find_s" | bc -l)"
printf '%-44s %8.3f s   (%.1fx find; target at most 5x; %d rows)\n' "window: Scan Directories, sub folders" \
  "$window_s" "$(echo "$window_s / $find_s" | bc -l)" "$rows"
