#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The summaries on synthetic tables: 1,000,000 rows summarised, a workbook of 100,000
# rows, and the Summary window opened over 100,000 rows, against their targets.
# Usage: bench/summary-bench.sh [BUILD-FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$("$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-summary-bench")
value() { echo "$out" | sed -n "s/^$1=//p"; }
# Wall-clock time, and the process's CPU time (what it costs on a machine of its own).
line() { printf '%-44s %7.3f s  CPU %7.3f s   (target %s)\n' "$1" "$(value "$2_SECONDS")" \
  "$(value "$2_CPU")" "$3"; }
line "summary of 1,000,000 rows, counts alone" SUMMARY_1M_COUNTS "at most 0.5 s"
line "summary of 1,000,000 rows with sizes, colour" SUMMARY_1M_FACTS "at most 0.5 s"
line "spreadsheet of 100,000 rows" XLSX_100K "at most 2 s"
line "Summary window opened over 100,000 rows" WINDOW_OPEN_100K "under 0.2 s"
printf '%-44s %7.3f s\n' "longest update while 3,000 rows change" \
  "$(value WINDOW_LONGEST_UPDATE_100K_SECONDS)"
