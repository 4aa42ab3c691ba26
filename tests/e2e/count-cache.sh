#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvel-count and its remembered counts: a second run answers alike, a changed file is
# counted again, and a cache that cannot be used is said once and never stops a run.
# Usage: count-cache.sh PATH-TO-quorvel-count FIXTURE-FOLDER
set -u
count=$1
fixtures=$2
. "$(dirname "$0")/checks.sh"

export XDG_CACHE_HOME="$work/cache-home"
db="$XDG_CACHE_HOME/quorvel/counts.sqlite3"
tree="$work/tree"
mkdir -p "$tree"
cp "$fixtures/three-pages.pdf" "$tree/a.pdf"
cp "$fixtures/zero-pages.pdf" "$tree/b.pdf"
cp "$fixtures/header-only.pdf" "$tree/c.pdf"
# Enough files with long names to fill a small disk with their answers.
many="$work/many"
mkdir "$many"
python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
for i in range(6000):
    open("%s/%s-%05d.pdf" % (sys.argv[2], "x" * 80, i), "wb").write(data)
' "$fixtures/three-pages.pdf" "$many"
# Files changed within the last 2 s are counted but not remembered. touch cannot set a
# file's change time back, so wait for the clock to pass the newest one's by 2 s.
ready=$(($(stat -c %Z "$tree/a.pdf" "$tree/b.pdf" "$tree/c.pdf" "$many"/* | sort -n | tail -1) + 3))
while [ "$(date +%s)" -lt "$ready" ]; do sleep 0.1; done
cd "$work" || exit 1

run() { "$count" "$@" "$tree/a.pdf" "$tree/b.pdf" "$tree/c.pdf" 2>"$work/err"; }

fresh=$(run --no-cache)
check "--no-cache: no cache made" "no" "$([ -e "$db" ] && echo yes || echo no)"
check "first run: as without the cache" "$fresh" "$(run)"
check "first run: nothing said" "" "$(cat "$work/err")"
check "the cache is private" "600" "$(stat -c %a "$db")"
check "second run: the same lines" "$fresh" "$(run)"
check "--cache-stats: the last run" "$(printf 'cache: %s\nentries: 3\nlast run: 3 of 3 files remembered (100.0%%)' "$db")" \
  "$("$count" --cache-stats | grep -v '^size:')"

# Rewritten: counted again, whatever its times say.
cp "$fixtures/count-missing-nested.pdf" "$tree/a.pdf"
touch -r "$tree/b.pdf" "$tree/a.pdf"
contains "changed file: counted again" "$(printf '4\tDone\t%s/a.pdf' "$tree")" "$(run)"
fresh=$(run --no-cache)

# A damaged cache in its own place is moved aside, said once, and made anew.
printf 'this is not a database, not at all; %04096d' 0 > "$db"
out=$(run)
said=$(cat "$work/err")
check "damaged cache: the run goes on" "$fresh" "$out"
check "damaged cache: said once" \
  "quorvel-count: The count cache $db was damaged: it was moved to $db.corrupt and made anew." \
  "$said"
check "damaged cache: kept aside" "yes" "$([ -s "$db.corrupt" ] && echo yes || echo no)"
# A file the user named that is no database is theirs: left as it is, never replaced.
printf 'this is not a database, not at all; %04096d' 0 > "$work/bad.sqlite3"
cp "$work/bad.sqlite3" "$work/bad.copy"
out=$(run --cache "$work/bad.sqlite3")
check "--cache on another file: the run goes on" "$fresh" "$out"
check "--cache on another file: said" \
  "quorvel-count: The count cache $work/bad.sqlite3 cannot be used (it is not a Quorvel count cache; it was left as it is); files are counted without it." \
  "$(cat "$work/err")"
check "--cache on another file: untouched" "yes" \
  "$(cmp -s "$work/bad.sqlite3" "$work/bad.copy" && [ ! -e "$work/bad.sqlite3.corrupt" ] && echo yes || echo no)"
# Asked both to use a cache and to leave caches alone: refused before anything is counted.
out=$(run --no-cache --cache "$work/both.sqlite3")
status=$?
check "--no-cache with --cache: a usage error" "2:" "$status:$out"
check "--no-cache with --cache: said in one line" \
  "quorvel-count: --no-cache and --cache cannot be given together (see --help)" "$(cat "$work/err")"
check "--no-cache with --cache: no cache made" "no" \
  "$([ -e "$work/both.sqlite3" ] && echo yes || echo no)"
# Standard output or a device is never a cache: the records are not overwritten.
out=$(run --cache /dev/stdout)
check "--cache /dev/stdout: the records stay" "$fresh" "$out"

# One that cannot be written: counted without it, said once, exit status unchanged.
out=$(run --cache /proc/version)
status=$?
said=$(cat "$work/err")
check "unwritable cache: exit 1 as without it (c.pdf is Corrupt)" 1 $status
check "unwritable cache: the same lines" "$fresh" "$out"
check "unwritable cache: said once" \
  "quorvel-count: The count cache /proc/version cannot be used (it cannot be written); files are counted without it." \
  "$said"

# The window's check box, unticked in the setup.ini named, holds for the command line too.
mkdir "$work/off" && cd "$work/off" || exit 1
printf 'ACROBATPATH;/usr/bin/acroread\r\nNOCOUNTCACHE\r\n' > setup.ini
run --settings setup.ini --cache "$work/off.sqlite3" > /dev/null
check "NOCOUNTCACHE: no cache made" "no" "$([ -e "$work/off.sqlite3" ] && echo yes || echo no)"
cd "$work" || exit 1

# A worker of another build (another GNU build-id: rebuilt, upgraded) is never served the
# answers the first one left, wherever it is installed; the same build is.
mkdir "$work/bin" && cp "$count" "$(dirname "$count")/quorvel-count-worker" "$work/bin/" || exit 1
rebuilt() {  # flips one byte of the worker's build-id, as another build of it would have
  python3 - "$work/bin/quorvel-count-worker" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
note = data.find(b"\x04\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00GNU\x00")
assert note >= 0, "no 20-byte GNU build-id note"
data[note + 16] ^= 0xFF
open(path, "wb").write(bytes(data))
PY
}
stats() { grep '^last run:' "$work/err"; }
# a.pdf was rewritten above: its answer is remembered once its change time is 2 s old.
ready=$(($(stat -c %Z "$tree/a.pdf") + 3))
while [ "$(date +%s)" -lt "$ready" ]; do sleep 0.1; done
"$work/bin/quorvel-count" --cache "$work/build.sqlite3" "$tree/a.pdf" "$tree/b.pdf" \
  "$tree/c.pdf" > /dev/null 2> /dev/null
for case in "same build:true:3 of 3 files remembered (100.0%)" \
            "another build:rebuilt:0 of 3 files remembered (0.0%)"; do
  name=${case%%:*}; rest=${case#*:}; change=${rest%%:*}; expected=${rest#*:}
  $change
  out=$("$work/bin/quorvel-count" --cache "$work/build.sqlite3" --cache-stats "$tree/a.pdf" \
    "$tree/b.pdf" "$tree/c.pdf" 2> "$work/err")
  check "worker of the $name: its lines" "$fresh" "$out"
  check "worker of the $name: remembered answers served" "last run: $expected" "$(stats)"
done

# The cache lists the files a user counted: it is made only in a folder of the user's own
# (0700, the file 0600), never through a link, never where another user could swap things
# under it; otherwise the run goes on without it, said once.
if [ "$(id -u)" = 0 ] && id nobody > /dev/null 2>&1; then
  : > "$work/roots-file"
  chmod 644 "$work/roots-file"
  for case in others-home link-in-others-home link-in-own-home own-home; do
    home="$work/home-$case"
    mkdir -p "$home"
    db="$home/.cache/quorvel/counts.sqlite3"
    case $case in
      others-home) chown nobody "$home" ;;
      link-in-others-home)
        mkdir -p "$home/.cache/quorvel"
        ln -s "$work/roots-file" "$db"
        chown -hR nobody "$home" ;;
      link-in-own-home)
        mkdir -p "$home/.cache/quorvel"
        chmod 700 "$home/.cache/quorvel"
        ln -s "$work/roots-file" "$db" ;;
    esac
    out=$(env -u XDG_CACHE_HOME HOME="$home" "$count" "$tree/a.pdf" "$tree/b.pdf" "$tree/c.pdf" 2>"$work/err")
    check "$case: the run goes on" "$fresh" "$out"
    case $case in
      others-home)
        check "$case: said once" \
          "quorvel-count: The count cache $db cannot be used (its folder belongs to another user); files are counted without it." \
          "$(cat "$work/err")"
        check "$case: nothing made there" "" "$(ls -A "$home")" ;;
      link-in-others-home)
        check "$case: said once" \
          "quorvel-count: The count cache $db cannot be used (its folder belongs to another user); files are counted without it." \
          "$(cat "$work/err")" ;;
      link-in-own-home)
        check "$case: said once" \
          "quorvel-count: The count cache $db cannot be used (it is a symbolic link); files are counted without it." \
          "$(cat "$work/err")" ;;
      own-home)
        check "$case: nothing said" "" "$(cat "$work/err")"
        check "$case: private folders and file" "700 700 600" \
          "$(stat -c %a "$home/.cache" "$home/.cache/quorvel" "$db" | tr '\n' ' ' | sed 's/ $//')" ;;
    esac
    check "$case: nothing written through a link" "0 root" "$(stat -c '%s %U' "$work/roots-file")"
  done
else
  echo "skip: the cache in another user's folder needs root and the user nobody"
fi

# A cache that filled its disk gives the space back: the runs after it have a cache again.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  small="$work/small"
  mkdir "$small"
  unshare -m sh -c '
    mount -t tmpfs -o size=600k tmpfs "$1" || exit 1
    export XDG_CACHE_HOME="$1"
    "$2" "$3" > /dev/null 2> "$4/full-err"
    "$2" "$5" > /dev/null 2> "$4/after-err"
    "$2" "$5" > /dev/null 2>> "$4/after-err"
  ' sh "$small" "$count" "$many" "$work" "$tree/a.pdf"
  check "full disk: said once" \
    "quorvel-count: The count cache $small/quorvel/counts.sqlite3 stopped working (the disk is full); files are counted without it." \
    "$(cat "$work/full-err")"
  check "full disk: the runs after it say nothing" "" "$(cat "$work/after-err")"
else
  echo "skip: a full disk needs root and a mount namespace of its own"
fi

# Several processes share one cache.
for i in 1 2 3 4; do
  run --cache "$work/shared.sqlite3" > "$work/out$i" 2>&1 &
done
wait
expected=$(run --no-cache)
for i in 1 2 3 4; do check "shared cache: run $i" "$expected" "$(cat "$work/out$i")"; done

finish
