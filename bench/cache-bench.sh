#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The count cache: a run without it, a first run (cold cache database) and a second run
# (warm) over the benchmark list and over a tree of 50,000 hard links, on the command line
# and in the window. The cache lives in a scratch folder; the user's is never touched.
# Usage: bench/cache-bench.sh [BUILD-FOLDER [FILE-LIST [LINK-TREE]]]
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

seconds() {  # seconds COMMAND...: wall time of one run, its output thrown away
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2> "$scratch/err" || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
row() { printf '%-44s %8.2f s  %9.0f files/s\n' "$1" "$2" "$(echo "$3 / $2" | bc -l)"; }

n=$(grep -c . "$list")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
a0=$(seconds "$count" --no-cache --files-from "$list")
a1=$(seconds "$count" --cache "$scratch/a.sqlite3" --files-from "$list")
a2=$(seconds "$count" --cache "$scratch/a.sqlite3" --files-from "$list")
row "list ($n files): without the cache" "$a0" "$n"
row "list: first run, cold cache" "$a1" "$n"
row "list: second run, warm cache" "$a2" "$n"
"$count" --cache "$scratch/a.sqlite3" --cache-stats | sed 's/^/  /'

b0=$(seconds "$count" --no-cache -r "$links")
b1=$(seconds "$count" --cache "$scratch/b.sqlite3" -r "$links")
b2=$(seconds "$count" --cache "$scratch/b.sqlite3" -r "$links")
row "tree (50000 links): without the cache" "$b0" 50000
row "tree: first run, cold cache" "$b1" 50000
row "tree: second run, warm cache" "$b2" 50000
"$count" --cache "$scratch/b.sqlite3" --cache-stats | sed 's/^/  /'
printf '%-44s %8.2f s\n' "tree: statx of every file alone (find)" \
  "$(seconds find "$links" -type f -newermt 2000-01-01)"

if [ -x "$build/bin/quorvel-gui-bench" ]; then
  find "$links" -name '*.pdf' | sort > "$scratch/links.txt"
  window() {  # window LIST [setup.ini text]: the window's count time
    mkdir -p "$scratch/w" && printf '%b' "${2:-}" > "$scratch/w/setup.ini"
    (cd "$scratch/w" && "$here/../tests/e2e/with-xvfb.sh" --openbox "$build/bin/quorvel-gui-bench" \
      "$1" 1) | sed -n 's/^WINDOW_COUNT_SECONDS=//p'
  }
  for set in "$list" "$scratch/links.txt"; do
    m=$(grep -c . "$set")
    w0=$(window "$set" "NOCOUNTCACHE\r\n")
    w1=$(window "$set")
    w2=$(window "$set")
    row "window ($m files): without the cache" "$w0" "$m"
    row "window: first run, cold cache" "$w1" "$m"
    row "window: second run, warm cache" "$w2" "$m"
    rm -rf "$XDG_CACHE_HOME"
  done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
