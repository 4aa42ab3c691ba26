#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on a fresh Xvfb display, optionally under the openbox window manager
# (which wraps every window in a frame), and stops both afterwards.
# Usage: with-xvfb.sh [--openbox] COMMAND [ARG...]
set -u
wm=""
if [ "${1:-}" = "--openbox" ]; then wm=openbox; shift; fi

# Xvfb picks a free display itself and says which (-displayfd): two runs started at the
# same moment never share one. -noreset: the server must not restart between two tests
# when the last client has gone.
numberfile=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$numberfile" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "with-xvfb.sh: Xvfb did not start" >&2; rm -f "$numberfile"; exit 1
  fi
  sleep 0.05
done
display=$(tr -dc '0-9' < "$numberfile")
rm -f "$numberfile"
export DISPLAY=":$display"
wmpid=""
if [ -n "$wm" ]; then
  # openbox runs its start-up command once it manages the screen: wait for that.
  ready=$(mktemp -u)
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
  wmpid=$!
  i=0
  while [ ! -e "$ready" ]; do
    i=$((i + 1))
    if [ $i -gt 1200 ] || ! kill -0 $wmpid 2>/dev/null; then
      echo "with-xvfb.sh: openbox did not start" >&2; kill $xvfb 2>/dev/null; exit 1
    fi
    sleep 0.05
  done
  rm -f "$ready"
fi

"$@"
status=$?

[ -n "$wmpid" ] && kill $wmpid 2>/dev/null
kill $xvfb 2>/dev/null
wait 2>/dev/null
exit $status
