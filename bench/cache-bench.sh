#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The count cache: a run without it, a first run (cold cache database) and a second run
# (warm) over the benchmark list and over a tree of 50,000 hard links, on the command line
# and in the window; wall and CPU (user+sys, the parser processes included on the command
# line) time. The cache lives in a scratch folder; the user's is never touched.
# Usage: [REPEAT=N] [WINDOW_PAIRS=N] [NO_WINDOW=1] bench/cache-bench.sh [BUILD-FOLDER
#        [FILE-LIST [LINK-TREE]]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
list=${2:-$here/cache/files.txt}
links=${3:-/tmp/quorvel-cache-bench-links}
[ -f "$list" ] || { echo "No file list $list: run bench/count-bench.sh first."; exit 1; }
count="$build/bin/quorvel-count"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CACHE_HOME="$scratch/cache-home"

if [ ! -f "$links/.complete" ]; then
  rm -rf "$links"
  python3 - "$list" "$links" <<'EOF'
import os, sys
files = [l.rstrip("\n") for l in open(sys.argv[1]) if l.strip()]
root = sys.argv[2]
for i in range(50000):
    d = os.path.join(root, "d%02d" % (i // 1000))
    os.makedirs(d, exist_ok=True)
    os.link(files[i % len(files)], os.path.join(d, "f%05d.pdf" % i))
open(os.path.join(root, ".complete"), "w").close()
EOF
fi
# Counted files younger than 2 s are not remembered; a fresh tree settles first.
sleep 2.1
cat $(cat "$list") > /dev/null

# REPEAT=N runs each measure N times and keeps the run of least CPU time: on a shared
# machine CPU time is the steadier figure, wall time is shown beside it.
repeat=${REPEAT:-1}
# measure LABEL FILES [--fresh DB] COMMAND...: "wall user+sys" of the best run, printed as a
# row; --fresh removes the cache database DB before each run (a cold first run every time).
measure() {
  local label=$1 files=$2 fresh="" best="" i t
  shift 2
  if [ "$1" = --fresh ]; then fresh=$2; shift 2; fi
  for ((i = 0; i < repeat; i++)); do
    [ -n "$fresh" ] && rm -f "$fresh" "$fresh-wal" "$fresh-shm"
    t=$( { TIMEFORMAT='%R %U %S'; time "$@" > /dev/null 2> "$scratch/err"; } 2>&1 | tail -1 || true)
    t=$(echo "$t" | awk '{ printf "%.3f %.3f", $1, $2 + $3 }')
    if [ -z "$best" ] || [ "$(echo "${t#* } < ${best#* }" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%-42s %7.2f s wall %7.2f s cpu %8.0f files/s\n' "$label" "${best% *}" "${best#* }" \
    "$(echo "$files / ${best% *}" | bc -l)"
  last=$best
}
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.3f'; }

n=$(grep -c . "$list")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "list ($n files): without the cache" "$n" "$count" --no-cache --files-from "$list"
a0=$last
measure "list: first run, cold cache" "$n" --fresh "$scratch/a.sqlite3" \
  "$count" --cache "$scratch/a.sqlite3" --files-from "$list"
a1=$last
measure "list: second run, warm cache" "$n" "$count" --cache "$scratch/a.sqlite3" --files-from "$list"
echo "  first run / without: wall $(ratio "${a1% *}" "${a0% *}"), cpu $(ratio "${a1#* }" "${a0#* }") (target <= 1.05)"
"$count" --cache "$scratch/a.sqlite3" --cache-stats | sed 's/^/  /'

measure "tree (50000 links): without the cache" 50000 "$count" --no-cache -r "$links"
b0=$last
measure "tree: first run, cold cache" 50000 --fresh "$scratch/b.sqlite3" \
  "$count" --cache "$scratch/b.sqlite3" -r "$links"
b1=$last
measure "tree: second run, warm cache" 50000 "$count" --cache "$scratch/b.sqlite3" -r "$links"
b2=$last
echo "  first run / without: wall $(ratio "${b1% *}" "${b0% *}"), cpu $(ratio "${b1#* }" "${b0#* }") (target <= 1.05)"
echo "  second run: ${b2% *} s wall (target <= 1 s)"
"$count" --cache "$scratch/b.sqlite3" --cache-stats | sed 's/^/  /'
measure "tree: the walk alone (find -type f)" 50000 find "$links" -type f
measure "tree: statx of every file (find -newermt)" 50000 find "$links" -type f -newermt 2000-01-01

if [ -x "$build/bin/quorvel-gui-bench" ] && [ -z "${NO_WINDOW:-}" ]; then
  find "$links" -name '*.pdf' | sort > "$scratch/links.txt"
  window() {  # window LIST [setup.ini text]: "wall cpu" of the window's counting run
    mkdir -p "$scratch/w" && printf '%b' "${2:-}" > "$scratch/w/setup.ini"
    (cd "$scratch/w" && "$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-gui-bench" \
      "$1" 1) | awk -F= '/^WINDOW_COUNT_SECONDS=/ { w = $2 } /^WINDOW_COUNT_CPU_SECONDS=/ { c = $2 }
                         END { print w, c }'
  }
  wrow() { printf '%-42s %7.2f s wall %7.2f s cpu %8.0f files/s\n' "$1" "${2% *}" "${2#* }" \
    "$(echo "$3 / ${2% *}" | bc -l)"; }
  # The window's CPU figure is its own process's: the parser processes it starts are not in it.
  # Each pair of a first and a second run is made WINDOW_PAIRS times (default 5), the cache
  # made anew before each first run; the medians are shown (a window's run is short, and
  # the X server shares the machine with it).
  pairs=${WINDOW_PAIRS:-5}
  median2() { sort -n | awk '{ w[NR] = $1; c[NR] = $2 } END { m = int((NR + 1) / 2); print w[m], c[m] }'; }
  for set in "$list" "$scratch/links.txt"; do
    m=$(grep -c . "$set")
    w0=$(window "$set" "NOCOUNTCACHE\r\n")
    : > "$scratch/w1"; : > "$scratch/w2"
    for ((i = 0; i < pairs; i++)); do
      rm -rf "$XDG_CACHE_HOME"
      window "$set" >> "$scratch/w1"
      window "$set" >> "$scratch/w2"
    done
    w1=$(median2 < "$scratch/w1")
    w2=$(median2 < "$scratch/w2")
    wrow "window ($m files): without the cache" "$w0" "$m"
    wrow "window: first run, cold cache (median)" "$w1" "$m"
    wrow "window: second run, warm cache (median)" "$w2" "$m"
    echo "  first / second run: wall $(ratio "${w1% *}" "${w2% *}")x (target >= 10x);" \
      "second runs: $(cut -d' ' -f1 "$scratch/w2" | sort -n | tr '\n' ' ')"
    rm -rf "$XDG_CACHE_HOME"
  done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
