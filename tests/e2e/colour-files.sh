#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvel-count --colour and --sizes on the files that try hardest: every damaged, forged
# and fuzzed file still costs that file only, and a colour check that runs out of time
# leaves its pages unknown without losing the count.
# Usage: colour-files.sh PATH-TO-quorvel-count FIXTURE-FOLDER FUZZ-REGRESS-FOLDER
set -u
count=$1
fixtures=$2
regress=$3
. "$(dirname "$0")/checks.sh"
cd "$work" || exit 1

# --- Hostile and fuzzed files ------------------------------------------------------
# The same rows with and without sizes and the colour check: one file has one count and
# one status, and no file crashes or runs out of time because of its facts.
set -- "$fixtures"/*.pdf "$regress"/*.pdf
"$count" --no-cache --jobs 2 --json - "$@" > plain.jsonl
plain_exit=$?
"$count" --no-cache --jobs 2 --colour --json - "$@" > colour.jsonl
check "hostile files with --colour: exit status" "$plain_exit" $?
sed 's/,"colour_pages".*}$/}/' colour.jsonl > colour-rows.jsonl
check "hostile files with --colour: counts and statuses" "$(cat plain.jsonl)" \
  "$(cat colour-rows.jsonl)"
check "hostile files with --colour: a row each" "$#" "$(wc -l < colour.jsonl | tr -d ' ')"
for facts in "--sizes" "--sizes --colour"; do
  # shellcheck disable=SC2086
  "$count" --no-cache --jobs 2 $facts --json - "$@" > facts.jsonl
  check "hostile files with $facts: exit status" "$plain_exit" $?
  check "hostile files with $facts: counts and statuses" "$(cat plain.jsonl)" \
    "$(sed 's/,"sizes".*}$/}/' facts.jsonl)"
done
# Every colour or unknown page is a page of the file's count.
out=$(awk '
  {
    pages = $0; sub(/.*"pages":/, "", pages); sub(/[,}].*/, "", pages)
    if ($0 !~ /"colour_pages":\[/) next
    lists = $0; sub(/.*"colour_pages":/, "", lists); sub(/,"colour_area".*/, "", lists)
    gsub(/[^0-9,]/, ",", lists)
    n = split(lists, numbers, ",")
    for (i = 1; i <= n; i++)
      if (numbers[i] != "" && (numbers[i] + 0 < 1 || numbers[i] + 0 > pages + 0)) print
  }' colour.jsonl)
check "hostile files with --colour: pages within the count" "" "$out"
out=$(grep -c -e 'crashed' -e 'out of time' -e 'memory cap' -e '"status":"Crashed"' \
  -e '"status":"Timed out"' colour.jsonl)
check "hostile files with --colour: none crashed or timed out" 0 "$out"

# --- A colour check longer than the time limit -------------------------------------
# Forty pages, each painting one 6000 x 6000 grey image stored as RGB (108 MB of
# samples, deflated to 100 kB): counting is instant, checking takes half a minute.
python3 - <<'EOF'
import zlib
side = 6000
image = zlib.compress(bytes(side * side * 3), 9)
pages = 40
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [" +
           b" ".join(b"%d 0 R" % (5 + i) for i in range(pages)) + b"] /Count %d >>" % pages,
           b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
           b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" %
           (side, side, len(image)) + image + b"\nendstream",
           b"<< /Length 32 >>\nstream\nq 200 0 0 200 0 0 cm /Im1 Do Q  \nendstream"]
for i in range(pages):
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                   b"/Resources << /XObject << /Im1 3 0 R >> >> /Contents 4 0 R >>")
pdf = b"%PDF-1.7\n"
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
pdf += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open("slow.pdf", "wb").write(pdf)
EOF
out=$("$count" --no-cache --timeout 1 --colour --json - slow.pdf)
check "slow colour check: exit" 0 $?
contains "slow colour check: counted" '"status":"Done","pages":40' "$out"
contains "slow colour check: no colour page" '"colour_pages":[]' "$out"
case $out in
  *'"unknown_pages":[]'*) check "slow colour check: pages left unknown" "some" "none" ;;
  *'"unknown_pages":['*) check "slow colour check: pages left unknown" x x ;;
  *) check "slow colour check: pages left unknown" "a list" "$out" ;;
esac

# --- Colour checks that cannot end by themselves ------------------------------------
# A tiling pattern of 0.01-point steps (billions of cells), and content streams of one
# operand that inflates to 4 GiB (a string, an array): the colour check stops within
# its own budget, the file keeps its count, and what the check did not decide is
# unknown. The last file is red, a bomb and grey: the red page stays decided.
python3 - <<'EOF'
import zlib
def pdf(objects):
    out = b"%PDF-1.7\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out
def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
def bomb(prefix, unit):
    # Deflate blocks after a full flush stand alone: one mebibyte's blocks, 4096 times.
    deflate = zlib.compressobj(9)
    head = deflate.compress(prefix) + deflate.flush(zlib.Z_FULL_FLUSH)
    mebibyte = deflate.compress(unit * ((1 << 20) // len(unit))) + deflate.flush(zlib.Z_FULL_FLUSH)
    return stream(b"/Filter /FlateDecode", head + mebibyte * 4096 + deflate.flush())
def document(contents, resources=b"<< >>", extra=()):
    kids = b" ".join(b"%d 0 R" % (3 + i) for i in range(len(contents)))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % len(contents)]
    first = 3 + len(contents)
    for i in range(len(contents)):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " +
                       resources + b" /Contents %d 0 R >>" % (first + i))
    return pdf(objects + list(contents) + list(extra))
open("tiny-step.pdf", "wb").write(document(
    [stream(b"", b"/Pattern cs /P1 scn 0 0 200 200 re f")], b"<< /Pattern << /P1 5 0 R >> >>",
    [stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 0.01 "
            b"/YStep 0.01 /Resources << >>", b"1 0 0 rg 0 0 5 5 re f")]))
open("string-bomb.pdf", "wb").write(document([bomb(b"BT (", b"a")]))
open("array-bomb.pdf", "wb").write(document([bomb(b"BT [", b"0 ")]))
open("red-bomb-grey.pdf", "wb").write(document(
    [stream(b"", b"1 0 0 rg 10 10 50 50 re f"), bomb(b"BT (", b"a"),
     stream(b"", b"0.5 g 10 10 50 50 re f")]))
EOF
# FILE:PAGES:COLOUR PAGES:UNKNOWN PAGES
for case in 'tiny-step.pdf:1:[1]:[]' 'string-bomb.pdf:1:[]:[1]' 'array-bomb.pdf:1:[]:[1]' \
  'red-bomb-grey.pdf:3:[1]:[2,3]'; do
  IFS=: read -r file pages colour unknown <<CASE
$case
CASE
  out=$("$count" --no-cache --timeout 2 --colour --json - "$file")
  check "$file: exit" 0 $?
  contains "$file: counted" "\"status\":\"Done\",\"pages\":$pages," "$out"
  contains "$file: pages decided" "\"colour_pages\":$colour,\"unknown_pages\":$unknown," "$out"
done
finish
