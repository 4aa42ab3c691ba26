#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's manual page names every control of the Options dialog and every key the
# program writes to setup.ini, as the sources declare them.
# Usage: manual-check.sh SOURCE-FOLDER
set -u
src=$1
page="$src/res/man/quorvel.1.in"
failed=0
# The manual's text with its font requests and escapes taken out.
text=$(sed -e 's/^\.[A-Z]* //' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")

controls=$(sed -n 's/.*TextLeftCheckBox(QStringLiteral("\([^"]*\)").*/\1/p' \
  "$src/src/ui/OptionsDialog.cpp")
keys=$(sed -n -e 's/.*out += "\([A-Z]*\)[;\\].*/\1/p' "$src/src/io/Settings.cpp")
keys="$keys $(sed -n 's/.*kNoCountCacheKey = "\([A-Z]*\)".*/\1/p' "$src/src/io/Settings.h")"
[ -n "$controls" ] || { echo "FAIL: no Options controls found in the sources"; exit 1; }
[ "$(echo $keys | wc -w)" -ge 7 ] || { echo "FAIL: too few setup.ini keys found: $keys"; exit 1; }

# Word for word, but the manual may leave out a trailing remark such as "(slower)".
newline='
'
IFS=$newline
for control in $controls; do
  name=${control% (*}
  if ! printf '%s\n' "$text" | grep -qF -- "$name"; then
    echo "FAIL: the manual does not name the Options control \"$control\""; failed=1
  fi
done
unset IFS
for key in $keys; do
  if ! printf '%s\n' "$text" | grep -qw -- "$key"; then
    echo "FAIL: the manual does not name the setup.ini key $key"; failed=1
  fi
done
[ $failed = 0 ] && echo "every Options control and setup.ini key is in the manual"
exit $failed
