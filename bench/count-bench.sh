#!/bin/bash
# Pages counted per second over one folder of real PDFs, for quorvel-count and its peers:
# a pdfinfo loop, xargs -P2 pdfinfo, and one mutool process counting every file.
# The folder is built once from Debian documentation packages (downloaded, unpacked,
# never installed) under bench/cache/. Usage: bench/count-bench.sh [BUILD-FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
count="$build/bin/quorvel-count"
work="$here/cache"
packages="texlive-science-doc texlive-humanities-doc texlive-latex-recommended-doc texlive-fonts-extra-doc"

need=""
command -v pdfinfo >/dev/null || need="$need poppler-utils"
command -v mutool >/dev/null || need="$need mupdf-tools"
command -v bc >/dev/null || need="$need bc"
if [ -n "$need" ]; then
  if [ "$(id -u)" != 0 ]; then echo "Run as root: apt-get install$need"; exit 1; fi
  apt-get install -y --no-install-recommends $need >/dev/null
fi
[ -x "$count" ] || { echo "Build first: make build"; exit 1; }

mkdir -p "$work/debs" "$work/tree"
if [ ! -f "$work/files.txt" ]; then
  ls "$work"/debs/*.deb >/dev/null 2>&1 || (cd "$work/debs" && apt-get download $packages >/dev/null)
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
timeit() {  # timeit NAME COMMAND...
  local name=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  seconds[$name]=$(echo "$end - $start" | bc -l)
}
best_of() {  # best_of N NAME COMMAND...: the fastest of N runs (the others met a busy core)
  local runs=$1 name=$2 best=""; shift 2
  for _ in $(seq "$runs"); do
    timeit "$name" "$@"
    if [ -z "$best" ] || [ "$(echo "${seconds[$name]} < $best" | bc -l)" = 1 ]; then best=${seconds[$name]}; fi
  done
  seconds[$name]=$best
}
pdfinfo_loop() { for f in "${files[@]}"; do pdfinfo "$f"; done; }
xargs_pdfinfo() { printf '%s\0' "${files[@]}" | xargs -0 -n1 -P2 pdfinfo; }

# The quick ones run five times each; the pdfinfo runs take long enough to run once.
best_of 5 "quorvel-count --jobs 1" "$count" --jobs 1 "${files[@]}"
best_of 5 "quorvel-count --jobs 2" "$count" --jobs 2 "${files[@]}"
timeit "pdfinfo loop" pdfinfo_loop
timeit "xargs -P2 pdfinfo" xargs_pdfinfo
best_of 5 "mutool run (one process)" mutool run "$work/count.js" "${files[@]}"

ref=${seconds["quorvel-count --jobs 2"]}
printf '\n%-28s %10s %12s %16s\n' "program" "seconds" "files/s" "--jobs 2 is x"
for name in "quorvel-count --jobs 1" "quorvel-count --jobs 2" "pdfinfo loop" \
            "xargs -P2 pdfinfo" "mutool run (one process)"; do
  s=${seconds[$name]}
  printf '%-28s %10.2f %12.0f %16.2f\n' "$name" "$s" "$(echo "$n / $s" | bc -l)" \
    "$(echo "$s / $ref" | bc -l)"
done

# Same counts as pdfinfo for every file both can read.
"$count" --jobs 2 "${files[@]}" | head -n -1 > "$work/quorvel.tsv" || true
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P2 sh -c \
  'p=$(pdfinfo "$1" 2>/dev/null | sed -n "s/^Pages: *//p"); [ -n "$p" ] && printf "%s\t%s\n" "$p" "$1"' _ \
  | sort -k2 > "$work/pdfinfo.tsv"
awk -F'\t' '$2 == "Done" { print $1 "\t" $3 }' "$work/quorvel.tsv" | sort -k2 > "$work/quorvel-done.tsv"
both=$(join -t $'\t' -1 2 -2 2 "$work/quorvel-done.tsv" "$work/pdfinfo.tsv" | wc -l)
differ=$(join -t $'\t' -1 2 -2 2 "$work/quorvel-done.tsv" "$work/pdfinfo.tsv" | awk -F'\t' '$2 != $3' | wc -l)
echo
echo "Counts compared with pdfinfo: $both files read by both, $differ differ"
