#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed tree: `cmake --install` into a temporary DESTDIR, then the files it holds,
# the validators, and the installed quorvel-count finding its installed worker, also when
# the tree is moved and never in the current folder.
# Usage: install-check.sh CMAKE BUILD-FOLDER SOURCE-FOLDER VERSION GUI(ON|OFF)
set -u
cmake=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
version=$4
gui=$5
fixtures=$source/tests/fixtures
. "$(dirname "$0")/checks.sh"

root=$work/root
out=$(DESTDIR=$root "$cmake" --install "$build" --prefix /usr 2>&1)
check "cmake --install succeeds" 0 $?
[ $failures -eq 0 ] || { printf '%s\n' "$out"; exit 1; }

# Every file in its place and nothing else (help topics are checked apart: they come
# from res/help/ when that folder exists).
expected="usr/bin/quorvel-count
usr/libexec/quorvel/quorvel-count-worker
usr/share/bash-completion/completions/quorvel-count
usr/share/doc/quorvel/copyright
usr/share/man/man1/quorvel-count.1.gz"
if [ "$gui" = ON ]; then
  expected="$expected
usr/bin/quorvel
usr/share/applications/example.brindlecote.Quorvel.desktop
usr/share/icons/hicolor/scalable/apps/quorvel.svg
usr/share/man/man1/quorvel.1.gz
usr/share/metainfo/example.brindlecote.Quorvel.metainfo.xml"
  for size in 16 32 48 64 128 256; do
    expected="$expected
usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png"
  done
fi
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | grep -v '^usr/share/quorvel/help/' | LC_ALL=C sort)
check "installed files" "$(printf '%s\n' "$expected" | LC_ALL=C sort)" "$actual"

if [ -d "$source/res/help" ]; then
  want=$(cd "$source/res/help" && find . ! -type d | LC_ALL=C sort)
  have=$(cd "$root/usr/share/quorvel/help" 2>/dev/null && find . ! -type d | LC_ALL=C sort)
  check "help topics installed" "$want" "$have"
fi

for program in usr/bin/quorvel-count usr/libexec/quorvel/quorvel-count-worker; do
  [ -x "$root/$program" ]
  check "$program is executable" 0 $?
done

if [ "$gui" = ON ]; then
  for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png
    # Width and height are the PNG header's bytes 16 to 23.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    check "icon ${size}x${size} has that size" "${size}x${size}" "$dims"
  done

  # Hints (such as two main categories, which we want) are not faults.
  out=$(desktop-file-validate "$root/usr/share/applications/example.brindlecote.Quorvel.desktop" 2>&1)
  status=$?
  check "desktop-file-validate" "0:" "$status:$(printf '%s\n' "$out" | grep -v ': hint: ')"
  grep -qx 'Exec=quorvel' "$root/usr/share/applications/example.brindlecote.Quorvel.desktop"
  check "desktop entry starts quorvel without file arguments" 0 $?

  out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/example.brindlecote.Quorvel.metainfo.xml" 2>&1)
  check "appstreamcli validate" 0 $?
  [ $? -eq 0 ] || printf '%s\n' "$out"
  # The tree as a whole: the metainfo's desktop entry and icon are there.
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1)
  check "appstreamcli validate-tree" 0 $?
  [ $? -eq 0 ] || printf '%s\n' "$out"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/example.brindlecote.Quorvel.metainfo.xml"
  check "metainfo names release $version" 0 $?
fi

for page in "$root"/usr/share/man/man1/*.1.gz; do
  out=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  check "manual page $(basename "$page") formats without warnings" ":" ":$out"
  zcat "$page" | grep -q "$version"
  check "manual page $(basename "$page") names version $version" 0 $?
done

out=$("$root/usr/bin/quorvel-count" --version)
check "--version" "quorvel-count $version" "$out"
"$root/usr/bin/quorvel-count" --bash-completion | cmp -s - "$root/usr/share/bash-completion/completions/quorvel-count"
check "bash completion installed as the program makes it" 0 $?

# Counted from a folder of its own, through a link from elsewhere, and after the whole
# tree moved: the worker is found relative to the program every time.
mkdir "$work/elsewhere" "$work/links"
ln -s "$root/usr/bin/quorvel-count" "$work/links/quorvel-count"
expected=$(printf '3\tDone\t%s\nItems: 1  Pages: 3' "$fixtures/three-pages.pdf")
out=$(cd "$work/elsewhere" && "$root/usr/bin/quorvel-count" "$fixtures/three-pages.pdf")
check "installed quorvel-count counts" "0:$expected" "$?:$out"
out=$(cd "$work/elsewhere" && "$work/links/quorvel-count" "$fixtures/three-pages.pdf")
check "installed quorvel-count counts through a link" "0:$expected" "$?:$out"
mv "$root" "$work/moved"
out=$(cd "$work/elsewhere" && "$work/moved/usr/bin/quorvel-count" "$fixtures/three-pages.pdf")
check "moved tree still counts" "0:$expected" "$?:$out"

# A worker planted in the current folder is never run, even when none is installed.
rm "$work/moved/usr/libexec/quorvel/quorvel-count-worker"
planted=$work/elsewhere
printf '#!/bin/sh\ntouch "%s/planted-worker-ran"\nexit 1\n' "$planted" > "$planted/quorvel-count-worker"
mkdir -p "$planted/libexec/quorvel" "$planted/../libexec/quorvel"
cp "$planted/quorvel-count-worker" "$planted/libexec/quorvel/"
cp "$planted/quorvel-count-worker" "$planted/../libexec/quorvel/"
chmod +x "$planted/quorvel-count-worker" "$planted/libexec/quorvel/quorvel-count-worker" \
  "$planted/../libexec/quorvel/quorvel-count-worker"
out=$(cd "$planted" && "$work/moved/usr/bin/quorvel-count" "$fixtures/three-pages.pdf" 2>&1)
status=$?
check "without its worker quorvel-count does not report success" "not 0" \
  "$([ $status -ne 0 ] && echo 'not 0' || echo "$status: $out")"
check "planted worker never ran" "" "$(ls "$planted/planted-worker-ran" 2>/dev/null)"

finish
