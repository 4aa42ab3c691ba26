#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvel-count with list files, path lists and reports; and settings files that are not
# regular files. Usage: script-files.sh PATH-TO-quorvel-count FIXTURE-FOLDER
set -u
count=$1
fixtures=$2
. "$(dirname "$0")/checks.sh"
cd "$work" || exit 1
hex() { od -An -c "$1"; }
stamp() { date -d "@$1" '+%Y-%m-%d %H:%M:%S'; }
created() {  # birth time where the file system keeps one, else the modification time
  b=$(stat -c %W "$1"); [ "$b" = 0 ] || [ "$b" = - ] && b=$(stat -c %Y "$1"); stamp "$b"
}
modified() { stamp "$(stat -c %Y "$1")"; }

three=$fixtures/three-pages.pdf
zero=$fixtures/zero-pages.pdf
owner=$fixtures/owner-password.pdf

# A list file as the window writes it, with a row switched off, and line ends of all kinds.
printf '%s\r\n~%s\n\n%s\r\r\n' "$three" "$zero" "$owner" > in.lst
out=$("$count" --list in.lst --save-list out.lst)
check "--list: exit 0" 0 $?
check "--list: Use No row kept, not counted" "$(printf '3\tDone\t%s\n\tReady.\t%s\n3\tDone\t%s\nItems: 3  Pages: 6' \
  "$three" "$zero" "$owner")" "$out"
check "--save-list: the window's bytes" "$(printf '%s\r\n~%s\r\n%s\r\n' "$three" "$zero" "$owner" | od -An -c)" \
  "$(hex out.lst)"

# A line too long to name a file (5,000 bytes, 2 MiB) is passed over and named, as Load
# File List does; the other rows are counted, whether the list is a file or standard input.
long5k=/$(head -c 4999 /dev/zero | tr '\0' x)
{ printf '%s\n%s\n%s\n/' "$three" "$long5k" "$owner"; head -c 2097151 /dev/zero | tr '\0' y
  echo; } > long.lst
for case in "file:--list long.lst:--list long.lst:2 4" "stdin:--list -:--list -:2"; do
  name=${case%%:*}; rest=${case#*:}; args=${rest%%:*}; rest=${rest#*:}; shown=${rest%%:*}
  lines=${rest#*:}
  # shellcheck disable=SC2086
  if [ "$name" = stdin ]; then
    printf '%s\n%s\n%s\n' "$three" "$long5k" "$owner" | "$count" $args > out.txt 2> err.txt
  else
    "$count" $args > out.txt 2> err.txt
  fi
  check "--list with over-long lines ($name): exit 0" 0 $?
  check "--list with over-long lines ($name): the other rows counted" \
    "$(printf '3\tDone\t%s\n3\tDone\t%s\nItems: 2  Pages: 6' "$three" "$owner")" "$(cat out.txt)"
  check "--list with over-long lines ($name): each named on stderr" \
    "$(for n in $lines; do
         printf 'quorvel-count: %s: line %s is longer than a path can be (4095 bytes) and was not loaded\n' \
           "$shown" "$n"
       done)" "$(cat err.txt)"
done

# Path lists: lines, NUL-separated, from standard input, between positional files.
printf '%s\n\n%s\n' "$zero" "$owner" > paths.txt
out=$("$count" "$three" --files-from paths.txt "$three" | cut -f3)
check "--files-from: in command-line order" "$(printf '%s\n%s\n%s\n%s\nItems: 4  Pages: 9' \
  "$three" "$zero" "$owner" "$three")" "$out"
out=$(printf '%s\0%s\0' "$three" "$zero" | "$count" -0 --files-from - | tr '\0' '\n' | tail -n 1)
check "-0 --files-from -" "Items: 2  Pages: 3" "$out"
odd=$(printf 'we\tird\nname.pdf')
cp "$three" "$odd"
out=$(printf '%s\0' "$odd" | "$count" -0 --files-from - | od -An -c)
check "-0: a name with tab and newline is one row" \
  "$(printf '3\0Done\0%s\0Items: 1  Pages: 3\0' "$odd" | od -An -c)" "$out"

# Reports: the window's bytes; "-" replaces the table's lines on standard output.
out=$("$count" --files-from paths.txt --csv - --header --total | od -An -c)
zs=$(wc -c < "$zero" | tr -d ' '); os=$(wc -c < "$owner" | tr -d ' ')
check "--csv - --header --total" "$(printf 'Filename,File Bytes,Created Time,Modified Time,Pages,Status\r\n%s,%s,%s,%s,0,OK\r\n%s,%s,%s,%s,3,OK\r\n,,,,3\r\n' \
  "$zero" "$zs" "$(created "$zero")" "$(modified "$zero")" \
  "$owner" "$os" "$(created "$owner")" "$(modified "$owner")" | od -An -c)" "$out"
# A named file's row comes from a statx; its count says when the file cannot be opened,
# and the row then shows what such a row shows: size 0 and no dates.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock.pdf
out=$("$count" --no-cache sock.pdf "$zero" --csv - | od -An -c)
check "--csv: a named file that cannot be opened has size 0 and no dates" \
  "$(printf 'sock.pdf,0,,,,Read Error\r\n%s,%s,%s,%s,0,OK\r\n' \
  "$zero" "$zs" "$(created "$zero")" "$(modified "$zero")" | od -An -c)" "$out"
# So is a file read from a path list.
out=$(printf 'sock.pdf\n%s\n' "$zero" | "$count" --no-cache --files-from - --csv - | od -An -c)
check "--csv: a listed file that cannot be opened has size 0 and no dates" \
  "$(printf 'sock.pdf,0,,,,Read Error\r\n%s,%s,%s,%s,0,OK\r\n' \
  "$zero" "$zs" "$(created "$zero")" "$(modified "$zero")" | od -An -c)" "$out"
"$count" --files-from paths.txt --text report.txt > /dev/null
check "--text: rows only" "$(printf '%-10s%-60s\r\n%-10s%-60s\r\n' 0 "$zero" 3 "$owner" | od -An -c)" \
  "$(hex report.txt)"

# Failures: unreadable inputs are bad usage; outputs that cannot be written exit 4 and
# leave the old file as it was.
mkdir folder.lst
"$count" --list folder.lst 2>err.txt >/dev/null
check "--list of a folder: exit 2" 2 $?
check "--list of a folder: says so" "quorvel-count: can't read list file folder.lst" "$(cat err.txt)"
mkdir ro && printf 'old\r\n' > ro/r.csv && chmod 555 ro
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null; then
  asuser="setpriv --reuid=65534 --regid=65534 --clear-groups"
  chmod 755 "$work"
else
  asuser=""
fi
$asuser "$count" --no-cache "$three" --csv ro/r.csv > /dev/null 2> err.txt
check "--csv into a read-only folder: exit 4" 4 $?
if [ -n "$asuser" ]; then
  check "--csv into a read-only folder: says why" \
    "quorvel-count: Can't write to ro/r.csv: Permission denied" "$(cat err.txt)"
else
  check "--csv into a read-only folder: says why" \
    "quorvel-count: Can't write to ro/r.csv: no temporary file can be made in its folder (Permission denied), so it is left as it was" \
    "$(cat err.txt)"
fi
check "--csv into a read-only folder: old file kept" "$(printf 'old\r\n' | od -An -c)" "$(hex ro/r.csv)"
"$count" "$three" --csv - > /dev/full 2> /dev/null
check "--csv - to a full device: exit 4" 4 $?
for bad in "--csv" "--list" "--csv - --text -"; do
  # shellcheck disable=SC2086
  "$count" $bad 2> /dev/null
  check "usage '$bad': exit 2" 2 $?
done

# A path list that gives no path within 1 MiB is refused (exit 2: the list named on the
# command line cannot be used, as one that cannot be read), instead of being read for ever.
head -c 2097152 /dev/zero | tr '\0' a > long.txt
for case in "-0:/dev/zero:a name of more than 1 MiB, or NUL bytes only" \
            ":/dev/zero:a line of more than 1 MiB, or empty lines only" \
            ":long.txt:a line of more than 1 MiB, or empty lines only" \
            "-0:long.txt:a name of more than 1 MiB, or NUL bytes only"; do
  mode=${case%%:*}; rest=${case#*:}; input=${rest%%:*}; reason=${rest#*:}
  # shellcheck disable=SC2086
  timeout 60 "$count" $mode --files-from - < "$input" > out.txt 2> err.txt
  check "no path in 1 MiB ($mode $input): exit 2" 2 $?
  contains "no path in 1 MiB ($mode $input): says so" \
    "quorvel-count: --files-from -: no path in 1 MiB: $reason" "$(cat err.txt)"
done

# SIGTERM while a path list is read ends the program at once with 143, whether the list
# never ends or its writer is silent.
for feed in endless silent; do
  rm -f release
  case $feed in
    endless) yes "$three" ;;
    silent) while [ ! -e release ]; do sleep 0.05; done ;;
  esac | "$count" --files-from - > out.txt 2> err.txt &
  pid=$!
  started $pid
  sleep 0.2
  kill -TERM $pid
  ends $pid
  check "SIGTERM while a $feed list is read: ends at once" yes "$ended"
  touch release  # `wait` waits for the whole pipeline
  [ $ended = yes ] || kill -KILL $pid
  wait $pid
  check "SIGTERM while a $feed list is read: exit 143" 143 $?
  check "SIGTERM while a $feed list is read: says so" \
    "quorvel-count: stopped by SIGTERM while the files were gathered: none was counted" \
    "$(cat err.txt)"
  contains "SIGTERM while a $feed list is read: the totals" "Items: " "$(cat out.txt)"
done

# A FIFO is read as a pipe: its writer may come later.
mkfifo list.fifo
timeout 20 sh -c 'sleep 0.5; printf "%s\n" "$1" > list.fifo' sh "$three" &
out=$(timeout 60 "$count" --files-from list.fifo)
check "--files-from a FIFO: exit 0" 0 $?
check "--files-from a FIFO: the writer's paths" "$(printf '3\tDone\t%s\nItems: 1  Pages: 3' "$three")" "$out"
wait

# A file-size limit is a write error: exit 4, the old report kept, no temporary file left,
# and no death by SIGXFSZ.
mkdir limited && printf 'old\r\n' > limited/r.csv
i=0; while [ $i -lt 40 ]; do printf '%s\n' "$three"; i=$((i + 1)); done > forty.txt
(ulimit -f 2 && exec "$count" --no-cache --files-from forty.txt --csv limited/r.csv) > /dev/null 2> err.txt
check "--csv over the file-size limit: exit 4" 4 $?
check "--csv over the file-size limit: says why" "quorvel-count: Can't write to limited/r.csv: File too large" "$(cat err.txt)"
check "--csv over the file-size limit: only the old report" "r.csv" "$(ls -A limited)"
check "--csv over the file-size limit: old report kept" "$(printf 'old\r\n' | od -An -c)" "$(hex limited/r.csv)"

# setup.ini that is a folder, a FIFO or a link to /dev/zero: the program starts, counts
# and ends as without one (before: abort, hang, endless read).
for kind in folder fifo devzero; do
  mkdir "$kind" && cd "$kind" || exit 1
  case $kind in
    folder) mkdir setup.ini ;;
    fifo) mkfifo setup.ini ;;
    devzero) ln -s /dev/zero setup.ini ;;
  esac
  out=$(timeout 20 "$count" "$three" 2>&1)
  check "setup.ini is a $kind: exit 0" 0 $?
  check "setup.ini is a $kind: counted" "$(printf '3\tDone\t%s\nItems: 1  Pages: 3' "$three")" "$out"
  cd "$work" || exit 1
done

# No settings file is read unless --settings names one: a setup.ini in the current folder
# neither starts the Reader's check nor leaves the count cache out. One that is named but
# cannot be read (a folder, a FIFO, a device) is bad usage, said at once.
mkdir settings && cd settings || exit 1
printf 'VALIDATE\r\nACROBATPATH;/nonexistent/reader\r\nNOCOUNTCACHE\r\n' > setup.ini
mkdir folder.ini && mkfifo fifo.ini
nodisplay="quorvel-count: There is no X display to watch the Reader on.  The files of this run are counted without the Reader's check."
for case in "none:::yes:0" \
            "setup.ini:--settings setup.ini:$nodisplay:no:0" \
            "folder:--settings folder.ini:quorvel-count: can't read settings file folder.ini:no:2" \
            "fifo:--settings fifo.ini:quorvel-count: can't read settings file fifo.ini:no:2" \
            "device:--settings /dev/zero:quorvel-count: can't read settings file /dev/zero:no:2"; do
  name=${case%%:*}; rest=${case#*:}; args=${rest%%:*}; rest=${rest#*:}
  said=${rest%:*:*}; rest=${rest#"$said":}; cached=${rest%%:*}; status=${rest#*:}
  rm -rf cache
  # shellcheck disable=SC2086
  (unset DISPLAY; XDG_CACHE_HOME="$work/settings/cache" timeout 20 "$count" $args "$three") \
    > out.txt 2> err.txt
  check "settings ($name): exit $status" "$status" $?
  check "settings ($name): what is said" "$said" "$(cat err.txt)"
  check "settings ($name): count cache used" "$cached" \
    "$([ -e cache/quorvel/counts.sqlite3 ] && echo yes || echo no)"
  [ "$status" = 0 ] && check "settings ($name): counted" \
    "$(printf '3\tDone\t%s\nItems: 1  Pages: 3' "$three")" "$(cat out.txt)"
done
cd "$work" || exit 1

# SIGTERM while a report goes to a FIFO whose reader takes nothing: the write gives up and
# the program ends with 143 (it waited for ever in the write before).
i=0; while [ $i -lt 3000 ]; do printf '%s\n' "$three"; i=$((i + 1)); done > many.txt
mkfifo stuck.fifo
sleep 60 < stuck.fifo &
reader=$!
"$count" --csv stuck.fifo --files-from many.txt > /dev/null 2> err.txt &
pid=$!
started $pid
sleep 1
kill -TERM $pid
ends $pid
check "SIGTERM while a report is written to a FIFO nobody reads: ends" yes "$ended"
[ $ended = yes ] || kill -KILL $pid
wait $pid
check "SIGTERM while a report is written to a FIFO nobody reads: exit 143" 143 $?
kill $reader 2>/dev/null; wait $reader 2>/dev/null

# A name with a line break cannot be kept by a list file: --save-list writes nothing,
# keeps the old list and names the row (a raw write came back as two wrong rows).
cp "$three" "$(printf 'two\nlines.pdf')"
printf 'old\r\n' > kept.lst
"$count" --save-list kept.lst "$(printf 'two\nlines.pdf')" "$three" > /dev/null 2> err.txt
check "--save-list with a line break in a name: exit 4" 4 $?
check "--save-list with a line break in a name: says which" \
  "quorvel-count: kept.lst: not written: 1 row(s) hold a line break a list file cannot keep, the first: two\\nlines.pdf" \
  "$(cat err.txt)"
check "--save-list with a line break in a name: old list kept" "$(printf 'old\r\n' | od -An -c)" "$(hex kept.lst)"

# --- Outputs never replace inputs ------------------------------------------------------
# Before any file is counted, an output that is one of the run's inputs (the same file after
# links, by device and inode), another of its outputs or a PDF file is refused with exit 2
# and one line naming both; nothing is counted, written or made.
mkdir guard && cd guard || exit 1
cp "$three" a.pdf && cp "$three" b.pdf
printf '%s\n' "$three" > list.txt
ln list.txt hard.txt
ln -s a.pdf link.csv
printf '%s\r\n' "$three" > in.lst
printf 'bw.other = 0.035\n' > prices.ini
printf 'ACROBATPATH;/nonexistent\r\n' > setup.ini
"$count" --cache c.sqlite3 b.pdf > /dev/null
state() { ls -l --time-style=+%s.%N; md5sum ./*; }
before=$(state)
while IFS='|' read -r args replaced; do
  # shellcheck disable=SC2086
  "$count" $args > out.txt 2> err.txt
  check "refused before counting ($args): exit 2" 2 $?
  # shellcheck disable=SC2086
  set -- $args
  check "refused before counting ($args): says which" \
    "quorvel-count: $1 $2 would replace $replaced; nothing was counted" "$(cat err.txt)"
  check "refused before counting ($args): nothing counted" "" "$(cat out.txt)"
  rm out.txt err.txt
  check "refused before counting ($args): every file as it was" "$before" "$(state)"
done <<'CASES'
--csv a.pdf --header b.pdf|a.pdf, a PDF file (it begins with %PDF)
--xlsx a.pdf b.pdf|a.pdf, a PDF file (it begins with %PDF)
--csv a.pdf a.pdf b.pdf|a.pdf, a file to count
--csv link.csv a.pdf|a.pdf, a file to count
--json list.txt --files-from list.txt|list.txt, the --files-from list
--csv hard.txt --files-from list.txt|list.txt, the --files-from list
--save-list in.lst --list in.lst|in.lst, the --list file
--csv c.sqlite3 --cache c.sqlite3 b.pdf|c.sqlite3, the count cache
--summary-json prices.ini --prices prices.ini b.pdf|prices.ini, the --prices file
--text setup.ini --settings setup.ini b.pdf|setup.ini, the --settings file
--text new.csv --csv new.csv b.pdf|new.csv, the --csv output
--json ./new.csv --csv new.csv b.pdf|new.csv, the --csv output
CASES
"$count" --csv out.txt b.pdf > out.txt 2> err.txt
check "--csv onto standard output's file: exit 2" 2 $?
check "--csv onto standard output's file: says so" \
  "quorvel-count: --csv out.txt would replace the file standard output goes to; nothing was counted" \
  "$(cat err.txt)"
"$count" --files-from - --csv list.txt < list.txt > /dev/null 2> err.txt
check "--csv onto the list read from standard input: exit 2" 2 $?
check "--csv onto the list read from standard input: the list kept" "$three" "$(cat list.txt)"
rm -f out.txt err.txt
cd "$work" || exit 1

# A file that may be written, in a folder that takes no new file: no output empties and
# rewrites it, with or without a TMPDIR; the save fails, says why, and the old file stays.
mkdir keep
for kind in csv text save-list json summary-json xlsx; do printf 'old' > "keep/out.$kind"; done
chmod 666 keep/* && chmod 555 keep
for kind in csv text save-list json summary-json xlsx; do
  TMPDIR=/nonexistent $asuser "$count" --no-cache "$three" "--$kind" "keep/out.$kind" \
    > /dev/null 2> err.txt
  check "--$kind into a read-only folder, file writable: exit 4" 4 $?
  check "--$kind into a read-only folder, file writable: says why" \
    "quorvel-count: Can't write to keep/out.$kind: no temporary file can be made in its folder (Permission denied), so it is left as it was" \
    "$(cat err.txt)"
  check "--$kind into a read-only folder, file writable: old file kept" old "$(cat "keep/out.$kind")"
done
chmod 755 keep

# A name for one of our descriptors is written through the descriptor as the shell opened
# it: appending stays appending.
for target in /dev/stdout /proc/self/fd/1 /dev/fd/1 /dev/stderr /dev/fd/3; do
  printf 'log line\n' > log.txt
  case $target in
    /dev/stderr) "$count" --no-cache --csv $target "$three" 2>> log.txt > /dev/null ;;
    /dev/fd/3) "$count" --no-cache --csv $target "$three" 3>> log.txt > /dev/null ;;
    *) "$count" --no-cache --csv $target "$three" >> log.txt ;;
  esac
  check "--csv $target >> log: exit 0" 0 $?
  check "--csv $target >> log: the log's line kept" "log line" "$(head -n 1 log.txt)"
  contains "--csv $target >> log: the report appended" "$three,$(wc -c < "$three")," \
    "$(tail -n 1 log.txt)"
done

# Links in a sticky folder everyone may write are followed only when they belong to the
# caller or the folder's owner, and never to make a file (as root here, who would otherwise
# write where the link's owner chose). Refused before any file is counted.
if [ "$(id -u)" = 0 ]; then
  mkdir -m 1777 shared
  printf 'secret\n' > secret.txt
  ln -s ../secret.txt shared/report.csv && chown -h 65534 shared/report.csv
  ln -s ../made.csv shared/dangling.csv
  "$count" --no-cache "$three" --csv shared/report.csv > out.txt 2> err.txt
  check "another user's link in a sticky folder: exit 4" 4 $?
  check "another user's link in a sticky folder: says why" \
    "quorvel-count: Can't write to shared/report.csv: it is a link in a sticky folder everyone may write, and it belongs to neither you nor the folder's owner" \
    "$(cat err.txt)"
  check "another user's link in a sticky folder: nothing counted" "" "$(cat out.txt)"
  check "another user's link in a sticky folder: its file kept" secret "$(cat secret.txt)"
  for owner in 65534 0; do
    chown -h $owner shared/dangling.csv
    "$count" --no-cache "$three" --json shared/dangling.csv > out.txt 2> err.txt
    check "a dangling link of user $owner in a sticky folder: exit 4" 4 $?
    contains "a dangling link of user $owner in a sticky folder: refused" \
      "quorvel-count: Can't write to shared/dangling.csv: it is a link in a sticky folder" \
      "$(cat err.txt)"
    check "a dangling link of user $owner in a sticky folder: no file made" no \
      "$([ -e made.csv ] && echo yes || echo no)"
  done
else
  echo "skip: links of another user in a sticky folder need root to be set up"
fi

# Paths in messages are escaped as in the records, and every failure gives its reason.
"$count" --no-cache "$three" --csv "$(printf 'no\nsuch/r.csv')" > out.txt 2> err.txt
check "--csv into a missing folder: exit 4" 4 $?
check "--csv into a missing folder: escaped, with the reason" \
  "quorvel-count: Can't write to no\\nsuch/r.csv: No such file or directory" "$(cat err.txt)"
check "--csv into a missing folder: nothing counted" "" "$(cat out.txt)"
"$count" --no-cache "$three" --json /dev/fd/9 > out.txt 2> err.txt
check "--json to a descriptor not open: exit 4" 4 $?
check "--json to a descriptor not open: says so" \
  "quorvel-count: Can't write to /dev/fd/9: descriptor 9 is not open" "$(cat err.txt)"
check "--json to a descriptor not open: nothing counted" "" "$(cat out.txt)"
out=$("$count" --no-cache --timeout 2147483647 "$three")
check "--timeout 2147483647: exit 0" 0 $?
check "--timeout 2147483647: counted" "$(printf '3\tDone\t%s\nItems: 1  Pages: 3' "$three")" "$out"

finish
