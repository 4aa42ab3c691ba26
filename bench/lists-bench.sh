#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# List files and reports in the window: loads a list of 100,000 existing files into the
# shown main window and writes their CSV report (targets: under 5 s and under 1 s).
# Usage: bench/lists-bench.sh [BUILD-FOLDER] [ROWS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rows=${2:-100000}
work="$here/cache/lists"
mkdir -p "$work/files"
# 100,000 small files in 100 folders; made once and kept in the cache.
if [ ! -f "$work/files.lst" ] || [ "$(wc -l < "$work/files.lst")" -ne "$rows" ]; then
  python3 - "$work" "$rows" <<'PY'
import os, sys
work, rows = sys.argv[1], int(sys.argv[2])
with open(os.path.join(work, "files.lst"), "wb") as lst:
    for i in range(rows):
        folder = os.path.join(work, "files", "%03d" % (i % 100))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "document %06d.pdf" % i)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(b"%PDF-1.4\n")
        lst.write(path.encode() + b"\r\n")
PY
fi
out=$(cd "$work" && "$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-lists-bench" \
  "$work/files.lst" "$work/report.csv")
echo "$out" | grep -v '='
loaded=$(echo "$out" | sed -n 's/^LIST_ROWS=//p')
load=$(echo "$out" | sed -n 's/^LIST_LOAD_SECONDS=//p')
report=$(echo "$out" | sed -n 's/^CSV_REPORT_SECONDS=//p')
[ "$loaded" -eq "$rows" ] || { echo "loaded $loaded rows, expected $rows"; exit 1; }
[ "$(wc -l < "$work/report.csv")" -eq $((rows + 2)) ] || { echo "report has the wrong number of lines"; exit 1; }
printf '\n%-40s %8.2f s   (target under 5 s)\n' "window: load a list of $rows files" "$load"
printf '%-40s %8.3f s   (target under 1 s)\n' "window: CSV report of $rows rows" "$report"
