#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files counted per second over one folder of real PDFs, for quorvel-count (with its fast
# engine, and with the poppler path alone) and its peers: a pdfinfo loop, xargs -P2
# pdfinfo, and one mutool process counting every file. Warm runs keep the best of five;
# as root, cold runs drop the page cache before each run. Then the fast engine's share
# and its agreement with the poppler path on every file (mismatches must be 0).
# The folder is built once from Debian documentation packages (downloaded, unpacked,
# never installed) under bench/cache/.
# Usage: bench/count-bench.sh [BUILD-FOLDER]   (SKIP_PDFINFO=1 leaves out the slow loops)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
count="$build/bin/quorvel-count"
work="$here/cache"
packages="texlive-science-doc texlive-humanities-doc texlive-latex-recommended-doc texlive-fonts-extra-doc
          texlive-latex-base-doc texlive-metapost-doc texlive-publishers-doc texlive-pictures-doc
          texlive-latex-extra-doc"

need=""
command -v pdfinfo >/dev/null || need="$need poppler-utils"
command -v mutool >/dev/null || need="$need mupdf-tools"
command -v bc >/dev/null || need="$need bc"
[ -x /usr/bin/time ] || need="$need time"
if [ -n "$need" ]; then
  if [ "$(id -u)" != 0 ]; then echo "Run as root: apt-get install$need"; exit 1; fi
  apt-get install -y --no-install-recommends $need >/dev/null
fi
[ -x "$count" ] || { echo "Build first: make build"; exit 1; }

agree="$build/bin/quorvel-engine-agree"
mkdir -p "$work/debs" "$work/tree"
if [ ! -f "$work/files.txt" ]; then
  for p in $packages; do
    ls "$work/debs/${p}"_*.deb >/dev/null 2>&1 || (cd "$work/debs" && apt-get download "$p" >/dev/null)
  done
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/tree"; done
  find "$work/tree" -type f -name '*.pdf' | sort > "$work/files.txt"
fi
mapfile -t files < "$work/files.txt"
n=${#files[@]}
echo "Corpus: $n PDF files, $(du -shL "$work/tree" | cut -f1) (warming the cache)"
cat "${files[@]}" > /dev/null

cat > "$work/count.js" <<'JS'
var total = 0;
for (var i = 0; i < scriptArgs.length; ++i) {
  try { total += new Document(scriptArgs[i]).countPages(); } catch (e) {}
}
print(total);
JS

declare -A seconds
# Timed by /usr/bin/time, from its own fork of the command: bash alone takes ~90 ms to
# start a program with thousands of arguments, which is not the program's time.
timeit() {  # timeit NAME COMMAND...
  local name=$1; shift
  local report
  report=$(mktemp)
  /usr/bin/time -o "$report" -f '%e' "$@" > /dev/null 2>&1 || true
  seconds[$name]=$(tail -n 1 "$report")
  rm -f "$report"
}
best_of() {  # best_of N NAME COMMAND...: the fastest of N runs (the others met a busy core)
  local runs=$1 name=$2 best=""; shift 2
  for _ in $(seq "$runs"); do
    timeit "$name" "$@"
    if [ -z "$best" ] || [ "$(echo "${seconds[$name]} < $best" | bc -l)" = 1 ]; then best=${seconds[$name]}; fi
  done
  seconds[$name]=$best
}
pdfinfo_loop=(bash -c 'for f; do pdfinfo "$f"; done' _)
xargs_pdfinfo=(bash -c 'printf "%s\0" "$@" | xargs -0 -n1 -P2 pdfinfo' _)

cold_of() {  # cold_of N NAME COMMAND...: the page cache dropped before each run; the fastest
  local runs=$1 name=$2 best=""; shift 2
  for _ in $(seq "$runs"); do
    sync; echo 3 > /proc/sys/vm/drop_caches
    timeit "$name" "$@"
    if [ -z "$best" ] || [ "$(echo "${seconds[$name]} < $best" | bc -l)" = 1 ]; then best=${seconds[$name]}; fi
  done
  seconds[$name]=$best
}

# The quick ones run five times each; the pdfinfo runs take long enough to run once.
names=()
best_of 5 "quorvel-count --jobs 1" "$count" --jobs 1 "${files[@]}"; names+=("quorvel-count --jobs 1")
best_of 5 "quorvel-count --jobs 2" "$count" --jobs 2 "${files[@]}"; names+=("quorvel-count --jobs 2")
best_of 5 "poppler path only, --jobs 2" env QUORVEL_ENGINE=poppler "$count" --jobs 2 "${files[@]}"
names+=("poppler path only, --jobs 2")
if [ -z "${SKIP_PDFINFO:-}" ]; then
  timeit "pdfinfo loop" "${pdfinfo_loop[@]}" "${files[@]}"; names+=("pdfinfo loop")
  timeit "xargs -P2 pdfinfo" "${xargs_pdfinfo[@]}" "${files[@]}"; names+=("xargs -P2 pdfinfo")
fi
best_of 5 "mutool run (one process)" mutool run "$work/count.js" "${files[@]}"
names+=("mutool run (one process)")
if [ "$(id -u)" = 0 ]; then
  cold_of 3 "cold: quorvel-count --jobs 2" "$count" --jobs 2 "${files[@]}"
  cold_of 3 "cold: mutool run" mutool run "$work/count.js" "${files[@]}"
  names+=("cold: quorvel-count --jobs 2" "cold: mutool run")
  cat "${files[@]}" > /dev/null
fi

report() {  # report REFERENCE-NAME NAMES...: files/s and each one's speed over the reference
  local ref=${seconds[$1]}; shift
  for name in "$@"; do
    s=${seconds[$name]}
    printf '%-30s %10.2f %12.0f %14.2f\n' "$name" "$s" "$(echo "$n / $s" | bc -l)" \
      "$(echo "$ref / $s" | bc -l)"
  done
}
printf '\n%-30s %10s %12s %14s\n' "program (warm, best of 5)" "seconds" "files/s" "x mutool"
warm=(); for name in "${names[@]}"; do [[ $name == cold:* ]] || warm+=("$name"); done
report "mutool run (one process)" "${warm[@]}"
if [ -n "${seconds["cold: mutool run"]:-}" ]; then
  printf '\n%-30s %10s %12s %14s\n' "cold cache (best of 3)" "seconds" "files/s" "x mutool"
  report "cold: mutool run" "cold: quorvel-count --jobs 2" "cold: mutool run"
fi

# The fast engine's share, and its answers against the poppler path's on every file.
echo
"$agree" "$work/files.txt" | tee "$work/agree.txt" | grep -v '^MISMATCH' || true
grep '^MISMATCH' "$work/agree.txt" | head -20 || true

# Same counts as pdfinfo for every file both can read.
[ -n "${SKIP_PDFINFO:-}" ] && exit 0
"$count" --jobs 2 "${files[@]}" | head -n -1 > "$work/quorvel.tsv" || true
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P2 sh -c \
  'p=$(pdfinfo "$1" 2>/dev/null | sed -n "s/^Pages: *//p"); [ -n "$p" ] && printf "%s\t%s\n" "$p" "$1"' _ \
  | sort -k2 > "$work/pdfinfo.tsv"
awk -F'\t' '$2 == "Done" { print $1 "\t" $3 }' "$work/quorvel.tsv" | sort -k2 > "$work/quorvel-done.tsv"
both=$(join -t $'\t' -1 2 -2 2 "$work/quorvel-done.tsv" "$work/pdfinfo.tsv" | wc -l)
differ=$(join -t $'\t' -1 2 -2 2 "$work/quorvel-done.tsv" "$work/pdfinfo.tsv" | awk -F'\t' '$2 != $3' | wc -l)
echo
echo "Counts compared with pdfinfo: $both files read by both, $differ differ"
