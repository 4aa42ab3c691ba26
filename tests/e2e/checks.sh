# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts: a scratch folder removed on exit ($work), and the
# checks that count what passed and failed. Each script ends with `finish`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failures=0
# The leak checker of sanitizer builds now and then cannot read a thread's registers at
# exit and says so in one line of its own (a known fault of the runtime, harmless): that
# line is not the program's output.
sanitizer_noise='^==[0-9]*==Unable to get registers from thread [0-9]*\.$'
check() {  # check NAME EXPECTED ACTUAL
  set -- "$1" "$2" "$(printf '%s\n' "$3" | grep -v "$sanitizer_noise")"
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
ends() {  # ends PID: waits up to 20 s for PID to end (without reaping it); $ended: yes or no
  n=0
  while [ -e "/proc/$1" ] && [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" != Z ] &&
        [ $n -lt 400 ]; do
    sleep 0.05; n=$((n + 1))
  done
  [ $n -lt 400 ] && ended=yes || ended=no
}
started() {  # started PID: waits until PID has started its parser processes
  n=0
  while [ -z "$(pgrep -P "$1" || true)" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
}
finish() {
  echo "$passed passed, $failures failed"
  [ $failures -eq 0 ]
}
