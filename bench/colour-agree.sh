#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A build's colour verdicts against pages labelled by eye (bench/colour-labels.tsv: file
# under the benchmark folder, page, colour or bw, and what decided the harder pages).
# Prints the agreement and every page where the build differs, with the label's note.
# The pages come from the folder bench/count-bench.sh builds under bench/cache/tree.
# Usage: bench/colour-agree.sh [BUILD-FOLDER] [FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
tree=${2:-$here/cache/tree}
labels="$here/colour-labels.tsv"
[ -x "$build/bin/quorvel-count" ] || { echo "Build first: make build"; exit 1; }
[ -d "$tree" ] || { echo "Make the folder first: bench/count-bench.sh"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

grep -v '^#' "$labels" | cut -f1 | sort -u | sed "s|^|$tree/|" > "$work/files.txt"
missing=$(while IFS= read -r f; do [ -f "$f" ] || echo "$f"; done < "$work/files.txt")
[ -z "$missing" ] || { echo "Not in the folder:"; echo "$missing"; exit 1; }
"$build/bin/quorvel-count" --no-cache --colour --jobs 2 --files-from "$work/files.txt" \
  --json "$work/verdicts.jsonl" > /dev/null || [ $? -eq 1 ]

python3 - "$labels" "$work/verdicts.jsonl" "$tree" <<'PY'
import json, sys
labels, verdicts, tree = sys.argv[1:]
rows = {}
for line in open(verdicts, encoding="utf-8"):
    row = json.loads(line)
    rows[row["path"][len(tree) + 1:]] = row
pages = agree = colour = 0
differ = []
for line in open(labels, encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    name, page, label, *note = line.rstrip("\n").split("\t")
    page = int(page)
    row = rows.get(name)
    if row is None or row["status"] != "Done":
        verdict = "not counted" if row is None else row["status"]
    elif not 1 <= page <= row["pages"]:
        verdict = f"no page {page} of {row['pages']}"
    elif page in row.get("unknown_pages", []):
        verdict = "unknown"
    else:
        verdict = "colour" if page in row.get("colour_pages", []) else "bw"
    pages += 1
    colour += label == "colour"
    if verdict == label:
        agree += 1
    else:
        differ.append(f"{name}\tpage {page}\tby eye {label}, build {verdict}\t{' '.join(note)}".rstrip())
print(f"{pages} pages labelled by eye, {colour} colour, {pages - colour} black-and-white")
print(f"agreement: {agree}/{pages} = {100.0 * agree / pages:.1f}%")
for d in differ:
    print(d)
PY
