#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The colour checker over a sample of the benchmark folder (see count-bench.sh): checked
# pages per second and the share answered without rendering, then quorvel-count --colour
# and ghostscript's ink-coverage device (one process, then two at once) over the same
# files with the pages where the two differ, then a second opinion from 150 dpi renders on
# every NTH page (the pages where they differ are to be looked at by eye, e.g. with
# pdftoppm; bench/colour-agree.sh compares with pages already labelled by eye).
# Pages per second are counted from CPU time (user+sys), the part a busy machine leaves
# honest; two jobs at once are credited two cores.
# Usage: bench/colour-bench.sh [BUILD-FOLDER] [FILES] [NTH]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
files=${2:-400}
nth=${3:-10}
list="$here/cache/files.txt"
[ -f "$list" ] || { echo "Make the folder first: bench/count-bench.sh"; exit 1; }
need=""
command -v gs >/dev/null || need="$need ghostscript"
[ -x /usr/bin/time ] || need="$need time"
if [ -n "$need" ]; then
  if [ "$(id -u)" != 0 ]; then echo "Run as root: apt-get install$need"; exit 1; fi
  apt-get install -y --no-install-recommends $need >/dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== quorvel colour checker ($files files, two at once as on two cores)"
/usr/bin/time -f "cpu %U s user %S s sys, %e s wall" \
  "$build/bin/quorvel-colour-bench" "$list" "$files" "$out/verdicts.tsv" 2
cut -f1 "$out/verdicts.tsv" | uniq > "$out/sample.txt"
pages=$(wc -l < "$out/verdicts.tsv")

rate() {  # rate PAGES CORES TIME-REPORT: checked pages per second of CPU time
  awk -v p="$1" -v c="$2" '{ s = $1 + $2 } END { printf "%.0f pages/s (cpu %.2f s)", p * c / s, s }' "$3"
}

echo "== quorvel-count --colour --jobs 2 (same files)"
/usr/bin/time -o "$out/count.time" -f "%U %S" "$build/bin/quorvel-count" --no-cache --colour \
  --jobs 2 --files-from "$out/sample.txt" --json "$out/count.jsonl" > /dev/null || [ $? -eq 1 ]
echo "$(rate "$pages" 2 "$out/count.time")"

# Each file's ink coverage to a file of its own, so that two at once keep their pages apart.
inkcov() {  # inkcov FILE-LIST OUT-FOLDER PROCESSES
  mkdir -p "$2"
  awk '{ printf "%s%c%06d%c", $0, 0, NR, 0 }' "$1" |
    xargs -0 -n2 -P"$3" sh -c 'timeout 120 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=inkcov \
      -o - "$1" > "$0/$2" 2>/dev/null || true' "$2"
}
echo "== ghostscript ink coverage, one process (same files)"
/usr/bin/time -o "$out/gs1.time" -f "%U %S" bash -c "$(declare -f inkcov); inkcov '$out/sample.txt' '$out/gs1' 1"
echo "$(rate "$pages" 1 "$out/gs1.time")"
echo "== ghostscript ink coverage, two at once"
/usr/bin/time -o "$out/gs2.time" -f "%U %S" bash -c "$(declare -f inkcov); inkcov '$out/sample.txt' '$out/gs2' 2"
echo "$(rate "$pages" 2 "$out/gs2.time")"

echo "== per page: quorvel-count --colour / ink coverage (colour when C, M or Y is not 0)"
python3 - "$out/sample.txt" "$out/count.jsonl" "$out/gs1" <<'PY'
import json, sys
names, verdicts, inkcov = sys.argv[1:]
rows = {}
for line in open(verdicts, encoding="utf-8"):
    row = json.loads(line)
    rows[row["path"]] = row
tally = {"same": 0, "ink colour, ours bw": 0, "ink bw, ours colour": 0}
equal_cmy = {"colour": 0, "bw": 0}
other_count = []
shown = 0
for n, name in enumerate(open(names, encoding="utf-8").read().splitlines(), 1):
    ink = [l.split() for l in open(f"{inkcov}/{n:06d}") if l.rstrip().endswith("OK")]
    row = rows.get(name)
    if row is None or row["status"] != "Done" or len(ink) != row["pages"]:
        other_count.append(f"{name}: ink coverage {len(ink)} pages, ours {row and row['pages']}")
        continue
    colour = set(row["colour_pages"])
    for page, (c, m, y, k, *_) in enumerate(ink, 1):
        ours = page in colour
        theirs = max(float(c), float(m), float(y)) > 0
        if c == m == y and theirs:
            equal_cmy["colour" if ours else "bw"] += 1
        if ours == theirs:
            tally["same"] += 1
            continue
        tally["ink colour, ours bw" if theirs else "ink bw, ours colour"] += 1
        if not theirs or shown < 20:  # ours alone calling colour is rare: show them all
            print(f"  {name} page {page}: C {c} M {m} Y {y} K {k}, ours {'colour' if ours else 'bw'}")
            shown += theirs
print("  " + ", ".join(f"{k} {v}" for k, v in tally.items()))
print(f"  pages read C = M = Y > 0: {equal_cmy['colour']} colour by ours, {equal_cmy['bw']} bw")
for line in other_count:
    print("  page count differs, left out: " + line)
PY

echo "== 150 dpi renders, every ${nth}th page: verdict / render"
"$build/bin/quorvel-colour-reference" "$out/verdicts.tsv" "$nth" > "$out/compared.tsv"
awk -F'\t' '($3 == "colour") != ($5 == "colour")' "$out/compared.tsv" | head -40
