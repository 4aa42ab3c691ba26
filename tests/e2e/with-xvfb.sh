#!/bin/sh
# Runs a command on a fresh Xvfb display, optionally under the openbox window manager
# (which wraps every window in a frame), and stops both afterwards.
# Usage: with-xvfb.sh [--openbox] COMMAND [ARG...]
set -u
wm=""
if [ "${1:-}" = "--openbox" ]; then wm=openbox; shift; fi

display=""
for n in $(seq 90 189); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "with-xvfb.sh: no free display" >&2; exit 1; }

Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -e "/tmp/.X11-unix/X$display" ]; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "with-xvfb.sh: Xvfb did not start" >&2; exit 1
  fi
  sleep 0.05
done
export DISPLAY=":$display"
wmpid=""
if [ -n "$wm" ]; then
  openbox --sm-disable >/dev/null 2>&1 &
  wmpid=$!
  sleep 1
fi

"$@"
status=$?

[ -n "$wmpid" ] && kill $wmpid 2>/dev/null
kill $xvfb 2>/dev/null
wait 2>/dev/null
exit $status
