#!/bin/sh
# quorvel-count end to end: its output, totals and exit codes on the fixture files.
# Usage: quorvel-count.sh PATH-TO-quorvel-count FIXTURE-FOLDER
set -u
count=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

out=$("$count" "$fixtures/three-pages.pdf" "$fixtures/zero-pages.pdf" "$fixtures/owner-password.pdf")
check "all counted: exit 0" 0 $?
check "all counted: table" "$(printf '3\tDone\t%s\n0\tDone\t%s\n3\tDone\t%s\nItems: 3  Pages: 6' \
  "$fixtures/three-pages.pdf" "$fixtures/zero-pages.pdf" "$fixtures/owner-password.pdf")" "$out"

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

out=$("$count" --jobs 1 "$fixtures/three-pages.pdf" "$fixtures/user-password.pdf" \
  "$fixtures/lowercase-header.pdf" "$work/missing.pdf")
check "some failed: exit 1" 1 $?
check "some failed: table" "$(printf '3\tDone\t%s\n\tCorrupt\t%s\n\tInvalid\t%s\n\tRead Error\t%s\nItems: 4  Pages: 3' \
  "$fixtures/three-pages.pdf" "$fixtures/user-password.pdf" "$fixtures/lowercase-header.pdf" \
  "$work/missing.pdf")" "$out"

# setup.ini is read but never written by a run; --validate without a display counts
# every file as valid at once.
printf 'ACROBATPATH;/nonexistent\r\n' > setup.ini
out=$(env -u DISPLAY "$count" --validate "$fixtures/three-pages.pdf" | tail -n 1)
check "validate without display" "Items: 1  Pages: 3" "$out"
check "setup.ini untouched" "$(printf 'ACROBATPATH;/nonexistent\r')" "$(cat setup.ini)"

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

for bad in "" "--jobs" "--jobs 0" "--timeout x a.pdf" "--frobnicate a.pdf" "--sort a.pdf" \
  "--sort Size a.pdf"; do
  # shellcheck disable=SC2086
  err=$("$count" $bad 2>&1 >/dev/null)
  status=$?
  check "usage '$bad': exit 2" 2 $status
  check "usage '$bad': one line" 1 "$(printf '%s\n' "$err" | wc -l)"
done
"$count" --help | head -n 1 | grep -q '^Usage: quorvel-count'
check "help" 0 $?

echo "$((13 + 4 + 14 - failures)) passed, $failures failed"
[ $failures -eq 0 ]
