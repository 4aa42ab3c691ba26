#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sorting 100,000 rows by each column and removing the non-PDF rows from 100,000 rows
# (a tenth not PDF), with the window shown under Xvfb.
# Usage: bench/rows-bench.sh [BUILD-FOLDER] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-100000}
out=$("$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-rows-bench" "$rows")
echo "$out" | grep -v '='
sort=$(echo "$out" | sed -n 's/^SORT_SLOWEST_SECONDS=//p')
remove=$(echo "$out" | sed -n 's/^REMOVE_SECONDS=//p')
gap=$(echo "$out" | sed -n 's/^REMOVE_LONGEST_GAP_MS=//p')
printf '\n%-36s %8.2f s   (target under 2 s)\n' "slowest sort of $rows rows" "$sort"
printf '%-36s %8.2f s   (target under 5 s)\n' "remove non-PDF rows" "$remove"
printf '%-36s %8d ms  (target at most 100 ms)\n' "longest time without a repaint" "$gap"
