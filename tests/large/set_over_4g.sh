#!/usr/bin/env bash
# A set of 4.4 Gbp (44 records of 100 Mbp), streamed through a process
# substitution so nothing is written to disk, read in both roles:
#   1. as the first file, with the last record selected (-S 44), against a
#      2 kbp probe planted exactly in that record, past base 2^32 of the set;
#   2. as the second file, scanned whole by the probe.
# Each run must find the planted copy at its exact place in the record and
# report the set's chunk count, size and GC as the generator counted them.
# Too big for the normal suite: about 3 minutes and 8.3 GiB of memory.
# Usage: tests/large/set_over_4g.sh VELK [WORKDIR]
set -euo pipefail
velk=$(readlink -f "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
generate=(python3 "$here/make_large_set.py" --records 44 --record-length 100000000
          --plant-offset 73456789 --probe "$work/probe.fa" --expect "$work/expect")
"${generate[@]}" --no-stream
# shellcheck disable=SC1091
source "$work/expect"   # chunks, size, gc, last_start
offset=73456789
record="last_record_with_the_probe_at_$offset"
echo "set: $chunks records, $size bases (> 2^32 = 4294967296), GC $gc%; last record starts at $last_start"

exec 3>&1  # the figures reach the terminal while each run's output goes to its files
timed() {  # timed LABEL CMD...: runs CMD, reports its time and peak memory when GNU time is there
  local label=$1; shift
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v -o "$work/$label.time" "$@"
    awk -v l="$label" '/Elapsed/ {t=$NF} /Maximum resident/ {m=$NF}
      END {printf "%s: wall %s, peak RSS %.2f GiB\n", l, t, m/1048576}' "$work/$label.time" >&3
  else
    "$@"
  fi
}

fail=0
check() {  # check FILE FIXED-TEXT WHAT
  if grep -qF -- "$2" "$1"; then echo "ok: $3"; else echo "FAILED: $3: no \"$2\" in $1"; fail=1; fi
}

timed first_file "$velk" -r 0 -S "$chunks" -d 2 <("${generate[@]}") "$work/probe.fa" \
  >"$work/first.out" 2>"$work/first.err" || { tail -n 5 "$work/first.err"; exit 1; }
check "$work/first.out" "$(printf '%s\tprobe\t100.00\t2000\t0\t0\t%d\t%d\t1\t2000\t' "$record" $((offset + 1)) $((offset + 2000)))" \
  "planted copy found in the last record of the first set"
check "$work/first.err" "$(printf '", %d chunk(s), selected chunk: %d (size : 100000000 bp, GC: %s%%)' "$chunks" "$chunks" "$gc")" \
  "first-file line: chunk count, selected chunk size, GC of the whole set"

timed second_file "$velk" -r 0 -d 2 "$work/probe.fa" <("${generate[@]}") \
  >"$work/second.out" 2>"$work/second.err" || { tail -n 5 "$work/second.err"; exit 1; }
check "$work/second.out" "$(printf 'probe\t%s\t100.00\t2000\t0\t0\t1\t2000\t%d\t%d\t' "$record" $((offset + 1)) $((offset + 2000)))" \
  "planted copy found in the last record of the second set"
check "$work/second.err" "$(printf '"  %d chunk(s), (overall size : %d bp,  GC: %s%%)' "$chunks" "$size" "$gc")" \
  "second-file line: chunk count, overall size, GC"

[ "$fail" = 0 ] && echo "set over 2^32 bases: passed" || { echo "set over 2^32 bases: FAILED"; exit 1; }
