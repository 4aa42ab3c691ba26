#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The colour checker over a sample of the benchmark folder (see count-bench.sh): checked
# pages per second and the share answered without rendering, then ghostscript's
# ink-coverage device over the same files when gs is installed, then a second opinion
# from 150 dpi renders on every NTH page (the pages where they differ are to be looked
# at by eye, e.g. with pdftoppm).
# Usage: bench/colour-bench.sh [BUILD-FOLDER] [FILES] [NTH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
files=${2:-400}
nth=${3:-10}
list="$here/cache/files.txt"
[ -f "$list" ] || { echo "Make the folder first: bench/count-bench.sh"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== quorvel colour checker ($files files, two at once as on two cores)"
/usr/bin/time -f "cpu %U s user %S s sys, %e s wall" \
  "$build/bin/quorvel-colour-bench" "$list" "$files" "$out/verdicts.tsv" 2
cut -f1 "$out/verdicts.tsv" | uniq > "$out/sample.txt"
pages=$(wc -l < "$out/verdicts.tsv")

if command -v gs >/dev/null; then
  echo "== ghostscript ink coverage (same files, $pages pages)"
  /usr/bin/time -f "cpu %U s user %S s sys, %e s wall" bash -c '
    while IFS= read -r f; do
      timeout 120 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=inkcov -o - "$f" 2>/dev/null || true
    done < "$1" > "$2"' _ "$out/sample.txt" "$out/inkcov.txt"
  echo "inkcov pages reported: $(grep -c OK "$out/inkcov.txt" || true)"
fi

echo "== 150 dpi renders, every ${nth}th page: verdict / render"
"$build/bin/quorvel-colour-reference" "$out/verdicts.tsv" "$nth" > "$out/compared.tsv"
awk -F'\t' '($3 == "colour") != ($5 == "colour")' "$out/compared.tsv" | head -40
