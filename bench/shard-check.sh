#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the README's recipe for large collections on this machine: a path list split into
# four parts, each counted by quorvel-count under GNU parallel, the CSV reports merged;
# the merged report must hold the same bytes (rows and total) as one run over the list.
# Usage: bench/shard-check.sh [BUILD-FOLDER] [PATH-LIST]
#   PATH-LIST: one path per line; default: the folder of bench/count-bench.sh when it
#   exists, else copies of the test fixtures under names with blanks and commas.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
export PATH="$build/bin:$PATH"
command -v parallel > /dev/null || { echo "GNU parallel is missing (Debian package parallel; make deps)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${2:-}" ]; then
  cp "$2" "$work/paths.txt"
elif [ -f "$here/cache/files.txt" ]; then
  cp "$here/cache/files.txt" "$work/paths.txt"
else
  mkdir "$work/pdfs"
  for i in $(seq 1 250); do
    for f in "$here"/../tests/fixtures/*.pdf; do
      cp "$f" "$work/pdfs/copy $i, $(basename "$f")"
    done
  done
  find "$work/pdfs" -type f | sort > "$work/paths.txt"
fi
cd "$work"
echo "$(wc -l < paths.txt) paths"

# One run over the whole list.
start=$(date +%s.%N)
quorvel-count --files-from paths.txt --csv one.csv --header --total > /dev/null || [ $? -eq 1 ]
one=$(echo "$(date +%s.%N) - $start" | bc -l)

# The recipe: four parts in order, counted at once, merged.
start=$(date +%s.%N)
split -n l/4 -d paths.txt part.
parallel --will-cite 'quorvel-count --jobs 1 --files-from {} --csv {}.csv --total > /dev/null; [ $? -le 1 ]' ::: part.0?
total=0
: > rows.csv
for p in part.0?.csv; do
  head -n -1 "$p" >> rows.csv
  total=$((total + $(tail -n 1 "$p" | tr -d ',\r')))
done
{ printf 'Filename,File Bytes,Created Time,Modified Time,Pages,Status\r\n'; cat rows.csv
  printf ',,,,%d\r\n' "$total"; } > all.csv
four=$(echo "$(date +%s.%N) - $start" | bc -l)

printf '%-44s %6.2f s\n' "one run (--jobs = cores)" "$one"
printf '%-44s %6.2f s\n' "four parts under GNU parallel, merged" "$four"
if cmp -s one.csv all.csv; then
  echo "merged report = one run's report: $(($(wc -l < all.csv) - 2)) rows, total $total pages"
else
  echo "MISMATCH between the merged report and one run"; diff <(tr -d '\r' < one.csv) <(tr -d '\r' < all.csv) | head
  exit 1
fi
