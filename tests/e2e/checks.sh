# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts: a scratch folder removed on exit ($work), and the
# checks that count what passed and failed. Each script ends with `finish`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  else
    echo "ok $1"
    passed=$((passed + 1))
  fi
}
contains() {  # contains NAME NEEDLE HAYSTACK
  case $3 in
    *"$2"*) check "$1" x x ;;
    *) check "$1" "text holding: $2" "$3" ;;
  esac
}
finish() {
  echo "$passed passed, $failures failed"
  [ $failures -eq 0 ]
}
