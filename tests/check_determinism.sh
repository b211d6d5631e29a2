#!/usr/bin/env bash
# The same run gives the same bytes on standard output whatever the thread
# timing: every format, run twice, and once pinned to one core.
#   check_determinism.sh VELK_BINARY WORK_DIR
set -euo pipefail
velk=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
python3 "$here/../bench/simulate.py" "$work/det" --length 300000 --homologies 12 --records 3 --seed 7 >/dev/null
pin=()
command -v taskset >/dev/null && pin=(taskset -c 0)
status=0
for mode in 0 1 2 3 4 5; do
  for sort in 70 0 20 80; do
    args=(-d "$mode" -s "$sort" "$work/det.query.fa" "$work/det.subject.fa")
    "$velk" "${args[@]}" >"$work/a.out" 2>/dev/null
    "$velk" "${args[@]}" >"$work/b.out" 2>/dev/null
    "${pin[@]}" "$velk" "${args[@]}" >"$work/c.out" 2>/dev/null
    if ! cmp -s "$work/a.out" "$work/b.out" || ! cmp -s "$work/a.out" "$work/c.out"; then
      echo "determinism: -d $mode -s $sort differs between runs"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "determinism: identical output in every format"
exit $status
