#!/usr/bin/env bash
# A named pipe fed slowly (4 KB blocks, a burst and then pauses, as a
# decompressor or a network copy would) in place of either file, and
# standard input given as "-": the results and the set lines of the report
# must be those of the plain files, with status 0. A pipe read short or opened twice shows up as
# an "empty file" error, a truncated set, or a hang (stopped by the timeout).
# About 3 seconds.
# Usage: tests/large/slow_fifo.sh VELK
set -euo pipefail
velk=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/../../bench/simulate.py" "$work/pair" --length 200000 --records 2 --homologies 6 --seed 11 >/dev/null
query=$work/pair.query.fa
subject=$work/pair.subject.fa

slow_copy() {  # copies $1 to $2 in 4 KB blocks: a burst that fills a pipe, then a pause after each
  python3 - "$1" "$2" 2>/dev/null <<'PY'
import os, sys, time
data = open(sys.argv[1], "rb").read()
fd = os.open(sys.argv[2], os.O_WRONLY)
for n, i in enumerate(range(0, len(data), 4096)):
    os.write(fd, data[i:i + 4096])
    if n >= 16:
        time.sleep(0.002)
PY
}

# What the statistics report says of the two sets, without their names.
set_lines() { grep -oE '[0-9]+ chunk\(s\).*' "$1" || true; }

"$velk" -d 2 "$query" "$subject" >"$work/plain.out" 2>"$work/plain.err"
"$velk" -d 2 "$query" >"$work/plain-self.out" 2>"$work/plain-self.err"

fail=0
check() {  # label, status, expected prefix
  local label=$1 status=$2 expected=$3
  if [ "$status" = 0 ] && cmp -s "$work/$expected.out" "$work/run.out" &&
     [ "$(set_lines "$work/$expected.err")" = "$(set_lines "$work/run.err")" ]; then
    echo "ok: $label"
  else
    echo "FAILED: $label (status $status)"; tail -n 5 "$work/run.err"; fail=1
  fi
}

for role in first second; do
  rm -f "$work/p"; mkfifo "$work/p"
  if [ "$role" = first ]; then
    slow_copy "$query" "$work/p" & writer=$!
    set +e; timeout 30 "$velk" -d 2 "$work/p" "$subject" >"$work/run.out" 2>"$work/run.err"; status=$?; set -e
  else
    slow_copy "$subject" "$work/p" & writer=$!
    set +e; timeout 30 "$velk" -d 2 "$query" "$work/p" >"$work/run.out" 2>"$work/run.err"; status=$?; set -e
  fi
  wait "$writer" 2>/dev/null || true
  check "slow named pipe as the $role file" "$status" plain
done

rm -f "$work/p" "$work/p2"; mkfifo "$work/p" "$work/p2"
slow_copy "$query" "$work/p" & w1=$!
slow_copy "$subject" "$work/p2" & w2=$!
set +e; timeout 30 "$velk" -d 2 "$work/p" "$work/p2" >"$work/run.out" 2>"$work/run.err"; status=$?; set -e
wait "$w1" "$w2" 2>/dev/null || true
check "slow named pipes as both files" "$status" plain

rm -f "$work/p"; mkfifo "$work/p"
slow_copy "$query" "$work/p" & writer=$!
set +e; timeout 30 "$velk" -d 2 "$work/p" >"$work/run.out" 2>"$work/run.err"; status=$?; set -e
wait "$writer" 2>/dev/null || true
check "slow named pipe compared with itself" "$status" plain-self

for role in first second; do
  if [ "$role" = first ]; then
    set +e; slow_copy "$query" /dev/stdout | timeout 30 "$velk" -d 2 - "$subject" >"$work/run.out" 2>"$work/run.err"
    status=$?; set -e
  else
    set +e; slow_copy "$subject" /dev/stdout | timeout 30 "$velk" -d 2 "$query" - >"$work/run.out" 2>"$work/run.err"
    status=$?; set -e
  fi
  check "slow pipe on standard input (-) as the $role file" "$status" plain
done

[ "$fail" = 0 ] && echo "slow named pipes: passed" || { echo "slow named pipes: FAILED"; exit 1; }
