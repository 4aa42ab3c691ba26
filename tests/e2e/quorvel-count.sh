#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvel-count end to end: output, escapes, totals, exit codes, signals and the worker
# pool as a user meets them.
# Usage: quorvel-count.sh PATH-TO-quorvel-count FIXTURE-FOLDER PATH-TO-quorvel-count-worker-test
set -u
count=$1
fixtures=$2
test_worker=$3
. "$(dirname "$0")/checks.sh"
cd "$work" || exit 1
f=$fixtures

# A program folder whose worker misbehaves on request (the test worker's triggers).
mkdir -p tbin
cp "$count" tbin/quorvel-count
cp "$test_worker" tbin/quorvel-count-worker
cp "$f/three-pages.pdf" a.pdf
cp "$f/three-pages.pdf" b.pdf
cp "$f/three-pages.pdf" c.pdf
cp "$f/three-pages.pdf" quorvel-test-hang.pdf

# --- Records and exit status --------------------------------------------------------
out=$("$count" "$f/three-pages.pdf" "$f/zero-pages.pdf" "$f/owner-password.pdf")
check "all counted: exit 0" 0 $?
check "all counted: table" "$(printf '3\tDone\t%s\n0\tDone\t%s\n3\tDone\t%s\nItems: 3  Pages: 6' \
  "$f/three-pages.pdf" "$f/zero-pages.pdf" "$f/owner-password.pdf")" "$out"

# A count comes from the page tree: a forged first-page hint (/N 2000000000) is not
# believed, a /Count that cannot be right is replaced by the leaves, and the same holds
# with the fast engine off.
for engine in fast poppler; do
  out=$(QUORVEL_ENGINE=$engine "$count" "$fixtures/linearized-false-hint.pdf" \
    "$fixtures/count-missing-nested.pdf" "$fixtures/count-missing-cycle.pdf")
  check "page tree ($engine): table" "$(printf '3\tDone\t%s\n4\tDone\t%s\n\tCorrupt\t%s\nItems: 3  Pages: 7' \
    "$fixtures/linearized-false-hint.pdf" "$fixtures/count-missing-nested.pdf" \
    "$fixtures/count-missing-cycle.pdf")" "$out"
done

out=$("$count" --jobs 1 "$f/three-pages.pdf" "$f/user-password.pdf" "$f/header-only.pdf" \
  "$f/lowercase-header.pdf" "$work/missing.pdf" 2>err)
check "some failed: exit 1" 1 $?
check "some failed: table" "$(printf '3\tDone\t%s\n\tCorrupt\t%s\n\tCorrupt\t%s\n\tInvalid\t%s\n\tRead Error\t%s\nItems: 5  Pages: 3' \
  "$f/three-pages.pdf" "$f/user-password.pdf" "$f/header-only.pdf" "$f/lowercase-header.pdf" \
  "$work/missing.pdf")" "$out"
check "no reasons without --verbose" "" "$(cat err)"

# --verbose: one line on stderr for each file that did not end "Done", with its reason.
"$count" --verbose --jobs 1 "$f/three-pages.pdf" "$f/user-password.pdf" "$f/header-only.pdf" \
  "$f/lowercase-header.pdf" "$work/missing.pdf" >/dev/null 2>err
check "verbose reasons" "$(printf '%s\n' \
  "quorvel-count: $f/user-password.pdf: the parser refused it: needs a password" \
  "quorvel-count: $f/header-only.pdf: the parser refused it: damaged" \
  "quorvel-count: $f/lowercase-header.pdf: not a PDF file" \
  "quorvel-count: $work/missing.pdf: cannot be read")" "$(cat err)"
cp "$f/three-pages.pdf" quorvel-test-crash.pdf
tbin/quorvel-count --verbose quorvel-test-crash.pdf >/dev/null 2>err
check "verbose crash" "quorvel-count: quorvel-test-crash.pdf: the parser crashed on it" \
  "$(grep "^quorvel-count: " err)"  # a sanitizer build adds its own report
tbin/quorvel-count --verbose --timeout 1 quorvel-test-hang.pdf >/dev/null 2>err
check "verbose time limit" "quorvel-count: quorvel-test-hang.pdf: the parser ran out of time" "$(cat err)"

# A setup.ini named is read but never written by a run; --validate without a display
# counts every file as valid at once.
printf 'ACROBATPATH;/nonexistent\r\n' > setup.ini
out=$(env -u DISPLAY "$count" --settings setup.ini --validate "$f/three-pages.pdf" | tail -n 1)
check "validate without display" "Items: 1  Pages: 3" "$out"
check "setup.ini untouched" "$(printf 'ACROBATPATH;/nonexistent\r')" "$(cat setup.ini)"
rm setup.ini

# --remove-non-pdf drops the rows before counting; --sort orders the rows printed.
printf 'plain' > text.pdf
out=$("$count" --remove-non-pdf --sort pages "$fixtures/three-pages.pdf" text.pdf \
  "$fixtures/zero-pages.pdf" missing.pdf)
check "remove non-PDF and sort: exit 0" 0 $?
check "remove non-PDF and sort: table" "$(printf '0\tDone\t%s\n3\tDone\t%s\nItems: 2  Pages: 3' \
  "$fixtures/zero-pages.pdf" "$fixtures/three-pages.pdf")" "$out"
out=$("$count" --sort "Page Count" "$fixtures/three-pages.pdf" text.pdf)
check "sort by a menu name, not PDF kept: exit 1" 1 $?
check "sort by a menu name: table" "$(printf '\tInvalid\ttext.pdf\n3\tDone\t%s\nItems: 2  Pages: 3' \
  "$fixtures/three-pages.pdf")" "$out"

# --- Paths that cannot split or forge a record ----------------------------------------
nl=$(printf 'new\nline.pdf')
tab=$(printf 'tab\there.pdf')
esc=$(printf 'esc\033[1m.pdf')
forged=$(printf 'x.pdf\n999\tDone\tforged.pdf\nItems: 9  Pages: 999')
for name in "$nl" "$tab" 'back\slash.pdf' "$esc" "$forged"; do cp "$f/three-pages.pdf" "$name"; done
out=$("$count" --jobs 1 "$nl" "$tab" 'back\slash.pdf' "$esc" "$forged")
check "escaped paths" "$(printf '%s\n' '3	Done	new\nline.pdf' '3	Done	tab\there.pdf' \
  '3	Done	back\\slash.pdf' '3	Done	esc\x1b[1m.pdf' \
  '3	Done	x.pdf\n999\tDone\tforged.pdf\nItems: 9  Pages: 999' 'Items: 5  Pages: 15')" "$out"
"$count" -0 --jobs 1 "$nl" "$forged" > null.out
printf '3\0Done\0%s\0003\0Done\0%s\0Items: 2  Pages: 6\0' "$nl" "$forged" > null.expected
cmp -s null.out null.expected
check "-0: NUL after every field, nothing escaped" 0 $?
"$count" --null "$f/empty.pdf" > null.out
printf '\0Invalid\0%s\0Items: 1  Pages: 0\0' "$f/empty.pdf" > null.expected
cmp -s null.out null.expected
check "--null: empty pages field" 0 $?

# --- Parser unavailable: exit 3, the reason on stderr, no file blamed -----------------
mkdir -p lonely
cp "$count" lonely/quorvel-count
out=$(lonely/quorvel-count "$f/three-pages.pdf" "$f/zero-pages.pdf" 2>err)
check "no worker: exit 3" 3 $?
check "no worker: no file blamed" "Items: 2  Pages: 0" "$out"
contains "no worker: the reason names the worker" \
  "$work/lonely/quorvel-count-worker: No such file or directory" "$(cat err)"
check "no worker: one message" 1 "$(wc -l < err)"
printf 'not a program\n' > lonely/quorvel-count-worker
lonely/quorvel-count "$f/three-pages.pdf" >/dev/null 2>err
check "worker not executable: exit 3" 3 $?
contains "worker not executable: the reason" "Permission denied" "$(cat err)"

# Too few descriptors for 64 workers: the pool counts with fewer, every file is counted.
mkdir -p many
i=0
while [ $i -lt 100 ]; do cp "$f/three-pages.pdf" "many/f$i.pdf"; i=$((i + 1)); done
out=$(ulimit -n 32 && "$count" --jobs 64 many/*.pdf 2>err)
check "ulimit -n 32 --jobs 64: exit 0" 0 $?
check "ulimit -n 32 --jobs 64: all counted" "Items: 100  Pages: 300" "$(printf '%s\n' "$out" | tail -n 1)"
check "ulimit -n 32 --jobs 64: all Done" 100 "$(printf '%s\n' "$out" | grep -c '^3	Done	')"

# --- Output that cannot be written ---------------------------------------------------
"$count" "$f/three-pages.pdf" > /dev/full 2>err
check "stdout /dev/full: exit 4" 4 $?
contains "stdout /dev/full: message" "quorvel-count: cannot write the output: No space left on device" "$(cat err)"
"$count" "$f/three-pages.pdf" >&- 2>err
check "stdout closed: exit 4" 4 $?
contains "stdout closed: message" "cannot write the output" "$(cat err)"
# A file-size limit on standard output: exit 4 with the reason, not death by SIGXFSZ.
(ulimit -f 2 && exec "$count" many/*.pdf) > limited.out 2>err
check "stdout over the file-size limit: exit 4" 4 $?
contains "stdout over the file-size limit: message" \
  "quorvel-count: cannot write the output: File too large" "$(cat err)"
out=$("$count" "$f/three-pages.pdf" <&- 2>&-)
check "stdin and stderr closed: exit 0" 0 $?
check "stdin and stderr closed: output" "$(printf '3\tDone\t%s\nItems: 1  Pages: 3' "$f/three-pages.pdf")" "$out"
# A reader that went away: the quiet death by SIGPIPE of any pipeline (128 + 13).
rm -f gone status
{ while [ ! -e gone ]; do sleep 0.05; done; "$count" many/*.pdf 2>err; echo $? > status; } | { exec <&-; touch gone; }
check "closed pipe: 141" 141 "$(cat status)"
check "closed pipe: quiet" "" "$(cat err)"

# --- Stopping: SIGINT and SIGTERM print what was counted and end the workers ----------
# The summaries asked for are not printed or written: a partial run must not pass for the
# whole.
printf 'bw.other = 0.05\njob = 1\n' > stop-prices.ini
for sig in INT TERM; do
  : > out.txt  # there before the program starts, so the wait below can read it
  rm -f stop.xlsx stop.json
  tbin/quorvel-count --jobs 1 --timeout 100 --by-folder --prices stop-prices.ini \
    --xlsx stop.xlsx --summary-json stop.json a.pdf b.pdf quorvel-test-hang.pdf c.pdf > out.txt 2>err &
  pid=$!
  # Rows are printed as soon as they are final: the two before the slow file appear.
  n=0
  while [ "$(wc -l < out.txt)" -lt 2 ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
  kill -$sig $pid
  wait $pid
  status=$?
  [ $sig = INT ] && expected=130 || expected=143
  check "SIG$sig: exit 128+signal" $expected $status
  check "SIG$sig: what was counted is printed, no summary" \
    "$(printf '3\tDone\ta.pdf\n3\tDone\tb.pdf\nItems: 4  Pages: 6')" "$(cat out.txt)"
  check "SIG$sig: no spreadsheet or summary file" "" "$(ls stop.xlsx stop.json 2>/dev/null)"
  check "SIG$sig: no worker remains" "" "$(pgrep -f "^$work/tbin/quorvel-count-worker" || true)"
done

# SIGKILL leaves nobody to end the workers: they end with their parent, and a $(...)
# capture of the output returns.
rm -f pid
( n=0
  while [ ! -s pid ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
  while [ -z "$(pgrep -P "$(cat pid)" || true)" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
  sleep 0.3
  kill -KILL "$(cat pid)" ) &
out=$(sh -c 'echo $$ > pid; exec "$0" "$@"' tbin/quorvel-count --jobs 1 --timeout 100 \
  quorvel-test-hang.pdf 2>&1)
check "SIGKILL: capture returns" 137 $?
wait
n=0
while pgrep -f "^$work/tbin/quorvel-count-worker" >/dev/null && [ $n -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
check "SIGKILL: no worker remains" "" "$(pgrep -f "^$work/tbin/quorvel-count-worker" || true)"

# --- Usage -----------------------------------------------------------------------------
for bad in "" "--jobs" "--jobs 0" "--jobs 65" "--jobs=x a.pdf" "--timeout x a.pdf" \
           "--frobnicate a.pdf" "--null=1 a.pdf" "--sort a.pdf" "--sort Size a.pdf"; do
  # shellcheck disable=SC2086
  err=$("$count" $bad 2>&1 >/dev/null)
  status=$?
  check "usage '$bad': exit 2" 2 $status
  check "usage '$bad': one line" 1 "$(printf '%s\n' "$err" | wc -l)"
done
contains "--jobs 65: the reason" "at most 64" "$("$count" --jobs 65 a.pdf 2>&1)"
out=$("$count" --jobs=1 a.pdf)
check "--jobs=1" "$(printf '3\tDone\ta.pdf\nItems: 1  Pages: 3')" "$out"
help=$("$count" --help)
check "help: exit 0" 0 $?
check "help: first line" "Usage: quorvel-count [OPTION]... FILE-OR-FOLDER..." "$(printf '%s\n' "$help" | head -n 1)"
for code in "0  every file was counted" "1  some file ended" "2  bad usage" \
            "3  the PDF parser cannot run" "4  the output could not be written" "128+N"; do
  contains "help: exit status $code" "$code" "$help"
done

# Every option --help shows is accepted (with a value of its kind), and the bash completion
# made from the same table offers exactly those options.
options=$(printf '%s\n' "$help" | sed -n 's/^ \{2,6\}\(-[^ ,]*, \)\{0,1\}\(--[a-z0-9-]*\)\(\[=[A-Z]*\]\)\{0,1\}\( [A-Z]*\)\{0,1\}  .*/\2\4/p')
check "help: options shown" yes "$([ "$(printf '%s\n' "$options" | wc -l)" -ge 19 ] && echo yes || echo "$options")"
printf '%s\n' "$options" | while read -r option value; do
  case $value in
    N|SECONDS) value=1 ;; COLUMN) value=Pages ;; PATH) value=/bin/true ;; FILE) value=x ;;
  esac
  # shellcheck disable=SC2086
  "$count" $option $value --help > /dev/null 2> err
  check "help: $option accepted" "0:" "$?:$(cat err)"
done
"$count" --bash-completion > completion.bash
check "completion: exit 0" 0 $?
complete() {  # complete WORD...: what the completion offers for the last word
  bash -c '. ./completion.bash; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorvel_count
           printf "%s\n" "${COMPREPLY[@]}"' quorvel-count quorvel-count "$@"
}
check "completion: every option shown by --help" \
  "$(printf '%s\n' "$options" | cut -d' ' -f1 | LC_ALL=C sort)" \
  "$(complete -- | LC_ALL=C sort)"
check "completion: an option" "--files-from" "$(complete --files-f)"
check "completion: a column" "$(printf 'Filename\nFileSize')" "$(complete --sort F)"
check "completion: a file for --csv" "completion.bash" "$(complete --csv compl)"
# --- Reports to a device or a FIFO (io) ---------------------------------------------------
# Written through, never replaced by a file: /dev/full is a write error, a FIFO gets the
# report, a FIFO nobody reads is refused at once.
"$count" --csv /dev/full a.pdf >/dev/null 2>err
check "--csv /dev/full: exit 4" 4 $?
check "--csv /dev/full: still a device" yes "$([ -c /dev/full ] && echo yes)"
mkfifo report.fifo lonely.fifo
exec 3<>report.fifo
"$count" --text report.fifo --total a.pdf >/dev/null
check "--text FIFO: exit 0" 0 $?
check "--text FIFO: the report came through" "$(printf '3         a.pdf\n\n3')" \
  "$(timeout 10 head -n 3 <&3 | tr -d '\r' | sed 's/ *$//')"
exec 3<&-
check "--text FIFO: still a FIFO" yes "$([ -p report.fifo ] && echo yes)"
timeout 20 "$count" --text lonely.fifo a.pdf >/dev/null 2>err
check "--text FIFO without a reader: exit 4" 4 $?


# --- Page sizes -----------------------------------------------------------------------
# A /Count that is plausible but wrong (5 for three pages, in a file of five objects) is
# the count with sizes as without: sizes never change a count. The tree does not give
# pages 4 and 5, so the file's sizes are unknown; one of 2 gives the first two pages.
sed 's|/Count 3|/Count 5|' "$f/three-pages.pdf" > five.pdf
sed 's|/Count 3|/Count 2|' "$f/three-pages.pdf" > two.pdf
out=$("$count" --sizes --verbose five.pdf two.pdf "$f/lowercase-header.pdf" 2>err)
check "--sizes: table and summary" "$(printf '5\tDone\tfive.pdf\n2\tDone\ttwo.pdf\n\tInvalid\t%s\nItems: 3  Pages: 7\nPages per size:\n  71 \303\227 71 mm: 2\n  Size not read: 5\nPortrait: 2  Landscape: 0\nA4 equivalents: 0.16\nFiles without sizes: 1' \
  "$f/lowercase-header.pdf")" "$out"
check "--sizes -v: the count stands" "quorvel-count: $f/lowercase-header.pdf: not a PDF file" \
  "$(cat err)"
# A negative /Count is no reason to fail the file: the leaves count.
"$count" --sizes --verbose "$f/count-negative.pdf" >out 2>err
check "--sizes with /Count -3: the leaves, told" "$(printf '3\tDone\t%s' "$f/count-negative.pdf")" \
  "$(head -1 out)"
check "--sizes with /Count -3: -v" \
  "quorvel-count: $f/count-negative.pdf: the page tree holds 3 pages; /Count says -3" "$(cat err)"
out=$("$count" --json - a.pdf "$f/lowercase-header.pdf")
check "--json -: one object a row, no table" "$(printf '%s\n' \
  '{"path":"a.pdf","status":"Done","pages":3}' \
  "{\"path\":\"$f/lowercase-header.pdf\",\"status\":\"Invalid\",\"pages\":null}")" "$out"
out=$("$count" --sizes --json rows.jsonl two.pdf five.pdf)
check "--sizes --json FILE: the table stays" "$(printf '2\tDone\ttwo.pdf\n5\tDone\tfive.pdf\nItems: 2  Pages: 7\nPages per size:\n  71 \303\227 71 mm: 2\n  Size not read: 5\nPortrait: 2  Landscape: 0\nA4 equivalents: 0.16\nFiles without sizes: 1')" "$out"
check "--sizes --json FILE: runs" "$(printf '%s\n' \
  '{"path":"two.pdf","status":"Done","pages":2,"sizes":[{"size":"71 × 71 mm","width_pt":200,"height_pt":200,"rotation":0,"pages":[1,2]}],"a4_equivalents":0.16}' \
  '{"path":"five.pdf","status":"Done","pages":5,"sizes":null,"a4_equivalents":null}')" \
  "$(cat rows.jsonl)"
"$count" --sizes --colour --csv sizes.csv a.pdf >/dev/null
"$count" --csv plain.csv a.pdf >/dev/null
check "--sizes: the CSV report keeps its bytes" "$(od -c plain.csv)" "$(od -c sizes.csv)"
cp a.pdf "$(printf 'bad\377name.pdf')"
out=$("$count" --json - "$(printf 'bad\377name.pdf')")
check "--json: bytes that are not UTF-8" '{"path":"bad\udcffname.pdf","status":"Done","pages":3}' "$out"

finish
