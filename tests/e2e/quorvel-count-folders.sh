#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvel-count with folders among its arguments: -r, --keep-non-pdf, the paths it builds.
# Usage: quorvel-count-folders.sh PATH-TO-quorvel-count FIXTURE-FOLDER
set -u
count=$1
fixtures=$2
. "$(dirname "$0")/checks.sh"

tree="$work/tree"
mkdir -p "$tree/sub/deeper" "$tree/.hidden"
cp "$fixtures/three-pages.pdf" "$tree/a.pdf"
cp "$fixtures/zero-pages.pdf" "$tree/sub/b.pdf"
cp "$fixtures/three-pages.pdf" "$tree/sub/deeper/c.pdf"
cp "$fixtures/three-pages.pdf" "$tree/.hidden/d.pdf"
printf 'not a pdf' > "$tree/notes.txt"
ln -s .. "$tree/sub/up"

# Rows of a folder come in the file system's order: compare them sorted.
run() { "$count" "$@" 2>"$work/err" | LC_ALL=C sort; }

out=$(run "$tree")
check "top folder only" "$(printf '3\tDone\t%s/a.pdf\nItems: 1  Pages: 3' "$tree")" "$out"

out=$(run -r "$tree/")
check "recursive, no dot folder, no loop, one slash" "$(printf '0\tDone\t%s/sub/b.pdf\n3\tDone\t%s/a.pdf\n3\tDone\t%s/sub/deeper/c.pdf\nItems: 3  Pages: 6' \
  "$tree" "$tree" "$tree")" "$out"

"$count" --recursive --keep-non-pdf "$tree" > "$work/out" 2>"$work/err"
check "non-PDF kept: exit 1" 1 $?
check "non-PDF kept: row" "$(printf '\tInvalid\t%s/notes.txt' "$tree")" "$(grep notes.txt "$work/out")"
check "non-PDF kept: totals" "Items: 4  Pages: 6" "$(tail -n 1 "$work/out")"
check "no progress line off a terminal" "" "$(cat "$work/err")"

# A file named on its own is counted whatever it is; folders and files mix in order.
out=$("$count" "$tree/notes.txt" "$tree" 2>/dev/null)
check "named file kept, then the folder" "$(printf '\tInvalid\t%s/notes.txt\n3\tDone\t%s/a.pdf\nItems: 2  Pages: 3' "$tree" "$tree")" "$out"

# On a terminal the files found show on a progress line (stderr), cleared at the end.
if command -v script >/dev/null; then
  tty_out=$(script -qec "'$count' -r --keep-non-pdf '$tree'" /dev/null | tr '\r' '\n')
  check "progress line on a terminal" 1 "$(printf '%s\n' "$tty_out" | grep -c -m1 'files found')"
fi

# Many files that are not PDF files among a few that are: exactly the PDF files remain
# (they are dropped in one deletion, not one row at a time).
mixed=$work/mixed
mkdir "$mixed"
(cd "$mixed" && seq -f 'n%.0f.txt' 1 2000 | xargs touch)
for i in 1 2 3; do cp "$fixtures/three-pages.pdf" "$mixed/p$i.pdf"; done
out=$(run "$mixed")
check "non-PDF files among PDF files: only the PDF files" "$(printf '3\tDone\t%s/p%s.pdf\n' \
  "$mixed" 1 "$mixed" 2 "$mixed" 3)
Items: 3  Pages: 9" "$out"

# SIGINT while a big tree is gathered ends the gathering there: exit 130, nothing counted,
# the files found so far in the totals. (Before, the whole tree was walked first.)
big=$work/big
mkdir "$big"
seq 1 5000 | sed "s|^|$big/d|" | xargs mkdir
# PDF files by their first bytes: only those are gathered.
for i in $(seq 1 5000); do printf '%%PDF-1.4\n' > "$big/d$i/f.pdf"; done
"$count" -r "$big" > "$work/out" 2> "$work/err" &
pid=$!
# The gathering has begun once the program holds a folder of the tree open.
n=0
while ! ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$big/d" && [ $n -lt 1000 ]; do
  sleep 0.01; n=$((n + 1))
done
kill -INT $pid
wait $pid
check "SIGINT while gathering: exit 130" 130 $?
items=$(sed -n 's/^Items: \([0-9]*\)  Pages: 0$/\1/p' "$work/out")
check "SIGINT while gathering: the totals only" 1 "$(wc -l < "$work/out")"
check "SIGINT while gathering: stopped part way" "part way" \
  "$([ "${items:-0}" -gt 0 ] && [ "${items:-0}" -lt 5000 ] && echo "part way" || echo "$items of 5000")"
check "SIGINT while gathering: says so" \
  "quorvel-count: stopped by SIGINT while the files were gathered: none was counted" "$(cat "$work/err")"

finish
