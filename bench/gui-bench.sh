#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's counting run against quorvel-count --jobs 2 over the benchmark folder, and
# 100,000 rows appended with the window shown. Needs the folder of bench/count-bench.sh.
# Usage: bench/gui-bench.sh [BUILD-FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
list="$here/cache/files.txt"
[ -f "$list" ] || { echo "Run bench/count-bench.sh first: it builds the folder of PDF files."; exit 1; }
mapfile -t files < "$list"
cat "${files[@]}" > /dev/null

start=$(date +%s.%N)
"$build/bin/quorvel-count" --jobs 2 "${files[@]}" > /dev/null || true
cli=$(echo "$(date +%s.%N) - $start" | bc -l)

out=$(cd "$here/cache" && "$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-gui-bench" "$list" 100000)
echo "$out" | grep -v '=' 
window=$(echo "$out" | sed -n 's/^WINDOW_COUNT_SECONDS=//p')
append=$(echo "$out" | sed -n 's/^WINDOW_APPEND_SECONDS=//p')
printf '\n%-36s %8.2f s\n' "quorvel-count --jobs 2 (${#files[@]} files)" "$cli"
printf '%-36s %8.2f s   (%.2fx the command line; target at most 1.3x)\n' "window counting run" "$window" \
  "$(echo "$window / $cli" | bc -l)"
printf '%-36s %8.2f s   (target under 5 s)\n' "window: append 100,000 rows" "$append"
