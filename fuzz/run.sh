#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one libFuzzer target of `make fuzz` for MINUTES minutes: its corpus grows in
# BUILD_DIR/corpus/TARGET, seeded with fuzz/seeds/TARGET and its earlier finds, and what
# it finds (crash, hang, broken promise, leak) lands in fuzz/regress/TARGET/, which ctest
# replays. Usage: fuzz/run.sh BUILD_DIR TARGET MINUTES
set -eu
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR TARGET MINUTES" >&2; exit 2; }
build=$1 target=$2 minutes=$3
here=$(cd "$(dirname "$0")" && pwd)
finds=$here/regress/$target
seeds=$here/seeds/$target
timeout=10
# Some targets rewrite a file with each input, thousands of times a second: in memory.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
case $target in
  fast_engine)
    # Its finds stay where they always were: fuzz/regress/ itself.
    finds=$here/regress
    seeds=$here/../tests/fixtures
    set -- -dict="$here/pdf.dict" -max_len=65536 ;;
  page_facts) set -- -dict="$here/facts.dict" -max_len=4096 ;;
  # Each input starts workers: a loaded machine takes longer.
  worker_frames) set -- -dict="$here/facts.dict" -max_len=4096; timeout=30 ;;
  settings | dropped_uris) set -- -max_len=4096 ;;
  # Lines past the window's longest path (4095 bytes) are read too.
  list_files) set -- -max_len=16384 ;;
  # Past the 64 KiB a price list file may hold.
  price_list) set -- -max_len=70000 ;;
  *)
    echo "$0: no fuzz target \"$target\" (fast_engine page_facts worker_frames list_files" \
         "price_list settings dropped_uris)" >&2
    exit 2 ;;
esac
corpus=$build/corpus/$target
mkdir -p "$corpus" "$finds"
# New inputs go to the first folder; the others are read.
set -- "$@" "$corpus" "$seeds"
[ "$target" = fast_engine ] || set -- "$@" "$finds"
exec "$build/${target}_fuzz" -max_total_time=$((minutes * 60)) -timeout=$timeout \
  -rss_limit_mb=2048 -artifact_prefix="$finds/" -print_final_stats=1 "$@"
