#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every signal that stops quorvel-count, in every phase a run may be in when it comes:
# the program ends by that signal (128 + its number), prints what was counted and the
# totals, leaves no temporary file and makes none of the output files asked for.
# Usage: stop-signals.sh PATH-TO-quorvel-count FIXTURE-FOLDER PATH-TO-quorvel-count-worker-test
set -u
count=$1
fixtures=$2
test_worker=$3
. "$(dirname "$0")/checks.sh"
cd "$work" || exit 1

# A program folder whose worker hangs on request, so that a run stays in its count.
mkdir -p tbin
cp "$count" tbin/quorvel-count
cp "$test_worker" tbin/quorvel-count-worker
for name in a b c quorvel-test-hang; do cp "$fixtures/three-pages.pdf" "$name.pdf"; done
export XDG_CACHE_HOME="$work/cache-home"
# Rows the run keeps but does not count ("~"): a workbook of them takes seconds to write.
python3 -c '
import sys
with open(sys.argv[1], "w") as out:
    for i in range(300000):
        out.write("~%s/not-counted/%07d.pdf\n" % (sys.argv[2], i))
' big.lst "$work"
# A cache another program holds locked: a writer's transaction left open.
python3 -c 'import sqlite3; sqlite3.connect("locked.sqlite3").execute("CREATE TABLE t(x)")'

waitfor() {  # waitfor TEST-COMMAND...: up to 20 s until it holds
  n=0
  while ! "$@" && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
}
two_rows() { [ "$(wc -l < out.txt)" -ge 2 ]; }
cache_open() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$work/locked.sqlite3"; }
workbook_begun() { ls stop.xlsx.tmp-* > /dev/null 2>&1; }

for phase in counting locked-cache outputs; do
  for signal in INT:2 TERM:15 HUP:1 QUIT:3; do
    sig=${signal%:*}
    name="SIG$sig while $phase"
    : > out.txt  # there before the program starts, so the waits below can read it
    rm -f stop.xlsx stop.json holder.in holder.out
    holder=
    case $phase in
      counting)
        tbin/quorvel-count --jobs 1 --timeout 100 --xlsx stop.xlsx --summary-json stop.json \
          a.pdf b.pdf quorvel-test-hang.pdf c.pdf > out.txt 2> err.txt &
        pid=$!
        # Rows are printed as soon as they are final: the two before the hanging file.
        waitfor two_rows ;;
      locked-cache)
        mkfifo holder.in
        python3 -c '
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
sys.stdin.read()
' locked.sqlite3 < holder.in > holder.out &
        holder=$!
        exec 7> holder.in
        waitfor grep -q locked holder.out
        # The wait is made long enough that the signal finds the run still in it.
        QUORVEL_CACHE_WAIT_MS=600000 tbin/quorvel-count --cache "$work/locked.sqlite3" \
          --xlsx stop.xlsx --summary-json stop.json a.pdf b.pdf c.pdf > out.txt 2> err.txt &
        pid=$!
        waitfor cache_open ;;
      outputs)
        tbin/quorvel-count --list big.lst --xlsx stop.xlsx --summary-json stop.json a.pdf \
          > out.txt 2> err.txt &
        pid=$!
        waitfor workbook_begun ;;
    esac
    kill -$sig $pid
    ends $pid
    check "$name: ends" yes "$ended"
    [ $ended = yes ] || kill -KILL $pid
    wait $pid
    status=$?
    if [ -n "$holder" ]; then
      exec 7>&-
      wait $holder
    fi
    check "$name: exit 128+signal" $((128 + ${signal#*:})) $status
    check "$name: the totals are printed" yes \
      "$(tail -n 1 out.txt | grep -q '^Items: [0-9]*  Pages: [0-9]*$' && echo yes || echo no)"
    check "$name: no output file made" "" "$(ls stop.xlsx stop.json 2>/dev/null)"
    check "$name: no temporary file left" "" "$(ls -a | grep -e '\.tmp-' -e '-journal$' || true)"
    check "$name: no worker remains" "" "$(pgrep -f "^$work/tbin/quorvel-count-worker" || true)"
    case $phase in
      counting)
        check "$name: what was counted" "$(printf '3\tDone\ta.pdf\n3\tDone\tb.pdf\nItems: 4  Pages: 6')" \
          "$(cat out.txt)"
        check "$name: says so" "quorvel-count: stopped by SIG$sig: the files counted so far are printed" \
          "$(cat err.txt)" ;;
      locked-cache)
        # The stop cut the wait short: nothing is said of the cache.
        check "$name: says so, and nothing of the cache" "stopped by SIG$sig" \
          "$(sed -n 's/^quorvel-count: \(stopped by SIG[A-Z]*\).*/\1/p; /count cache/p' err.txt)" ;;
      outputs)
        check "$name: says so" \
          "quorvel-count: stopped by SIG$sig while the output files were written: those not finished were not written" \
          "$(cat err.txt)" ;;
    esac
  done
done

finish
