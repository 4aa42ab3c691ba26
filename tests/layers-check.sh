#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The rooms of src/ include only rooms below them: every "#include "room/..."" must point
# to a room of a lower layer (or its own). Prints each arrow that points up and fails.
# Usage: layers-check.sh SRC_DIR
set -u
src=${1:?usage: layers-check.sh SRC_DIR}

layer() {
  case $1 in
    support | platform | generated) echo 0 ;;
    table) echo 1 ;;
    io | count) echo 2 ;;
    intake | worker | summary) echo 3 ;;
    commands) echo 4 ;;
    control) echo 5 ;;
    cli | ui) echo 6 ;;
    app) echo 7 ;;
    *) echo unknown ;;
  esac
}

bad=0
for dir in "$src"/*/; do
  room=$(basename "$dir")
  from=$(layer "$room")
  if [ "$from" = unknown ]; then
    echo "layers-check: src/$room is in no layer: give it one in $0"
    bad=1
    continue
  fi
  arrows=$(grep -rhoE '#include "[a-z0-9_]+/' "$dir" --include='*.cpp' --include='*.h' |
    sed -E 's/#include "([a-z0-9_]+)\//\1/' | sort -u)
  for to in $arrows; do
    [ "$to" = "$room" ] && continue
    target=$(layer "$to")
    if [ "$target" = unknown ] || [ "$target" -ge "$from" ]; then
      echo "layers-check: src/$room (layer $from) includes $to/ (layer $target):"
      grep -rnE "#include \"$to/" "$dir" --include='*.cpp' --include='*.h' | sed 's/^/  /'
      bad=1
    fi
  done
done
[ $bad = 0 ] && echo "layers-check: every include points down"
exit $bad
