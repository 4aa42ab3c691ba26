#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How well the counting uses every core: quorvel-count --jobs 1, --jobs 2 and one mutool
# process over the benchmark list, warm, in alternating rounds (one run of each per
# round, so that a busy moment of the machine falls on all three alike); the medians,
# files/s and the ratios. Then where the calling process's time goes: its CPU time
# against the workers', and its system calls per file.
# The counting engine is measured, not the count cache: runs pass --no-cache (a second
# run would be answered from the cache). ROUNDS=N sets the rounds (default 11).
# Usage: bench/jobs-bench.sh [BUILD-FOLDER [FILE-LIST]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
list=${2:-$here/cache/files.txt}
rounds=${ROUNDS:-11}
count="$build/bin/quorvel-count"
[ -f "$list" ] || { echo "No file list $list: run bench/count-bench.sh first."; exit 1; }
need=""
command -v mutool >/dev/null || need="$need mupdf-tools"
command -v perf >/dev/null || need="$need linux-perf"
command -v strace >/dev/null || need="$need strace"
if [ -n "$need" ]; then
  if [ "$(id -u)" != 0 ]; then echo "Run as root: apt-get install$need"; exit 1; fi
  apt-get install -y --no-install-recommends $need >/dev/null
fi
mapfile -t files < "$list"
n=${#files[@]}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat > "$scratch/count.js" <<'JS'
var total = 0;
for (var i = 0; i < scriptArgs.length; ++i) {
  try { total += new Document(scriptArgs[i]).countPages(); } catch (e) {}
}
print(total);
JS
cat "${files[@]}" > /dev/null

# Timed by perf from its own fork of the command: bash alone takes ~90 ms to start a
# program with thousands of arguments, which is not the program's time.
run() {  # run NAME COMMAND...: appends the wall seconds of one run to NAME's list
  local name=$1; shift
  perf stat -o "$scratch/stat" -e task-clock -- "$@" > /dev/null 2>&1 || true
  awk '/seconds time elapsed/ { print $1 }' "$scratch/stat" >> "$scratch/$name"
}
median() { sort -n "$scratch/$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for _ in $(seq "$rounds"); do
  run jobs1 "$count" --no-cache --jobs 1 "${files[@]}"
  run jobs2 "$count" --no-cache --jobs 2 "${files[@]}"
  run mutool mutool run "$scratch/count.js" "${files[@]}"
done
j1=$(median jobs1); j2=$(median jobs2); mu=$(median mutool)
echo "Corpus: $n files; $rounds alternating rounds, warm; medians"
printf '%-28s %9s %10s %10s\n' "" seconds files/s "x mutool"
for row in "quorvel-count --jobs 1:$j1" "quorvel-count --jobs 2:$j2" "mutool run (one process):$mu"; do
  name=${row%%:*}; s=${row##*:}
  printf '%-28s %9.3f %10.0f %10.2f\n' "$name" "$s" "$(echo "$n / $s" | bc -l)" "$(echo "$mu / $s" | bc -l)"
done
printf '%-28s %9.2f\n' "--jobs 2 over --jobs 1" "$(echo "$j1 / $j2" | bc -l)"

# Where the time goes in one --jobs 2 run: CPU of the caller alone and of all processes.
cpu() { perf stat -x, -e task-clock "$@" -- "$count" --no-cache --jobs 2 "${files[@]}" 2>&1 >/dev/null \
          | awk -F, '/task-clock/ { printf "%.0f", $1 }'; }
caller=$(cpu --no-inherit); all=$(cpu)
echo
echo "CPU of one --jobs 2 run: $all ms in all, $caller ms in the calling process" \
     "($(echo "$caller * 1000 / $n" | bc) us per file), the rest in the workers"
strace -c -o "$scratch/calls" "$count" --no-cache --jobs 2 "${files[@]}" > /dev/null 2>&1 || true
echo "System calls of the calling process per file:"
awk -v n="$n" 'NR > 2 && $NF != "total" && $4 ~ /^[0-9]+$/ && $4 / n >= 0.01 {
       printf "  %-10s %6.2f\n", $NF, $4 / n }' "$scratch/calls"
