#!/usr/bin/env bash
# A record one base longer than the search's per-record limit (1,000,000,000
# bases, so that positions and diagonals within a pair of records stay in 32
# bits), streamed through a process substitution, as the first and as the
# second file: the run stops with status 1 and an error naming the file and
# the record, before any search. About 6 seconds (release build) and 2 GiB of memory.
# Usage: tests/large/record_over_limit.sh VELK
set -euo pipefail
velk=$(readlink -f "$1")
limit=1000000000
work=$(mktemp -d)
printf '>small\nACGTTGCAACGTAGCTAGCTAGGATCGATCGATTACGATCGA\n' >"$work/small.fa"

stream() {  # a short record, then "long record" of limit + 1 bases, wrapped at 80
  python3 - "$limit" <<'PY'
import sys
limit = int(sys.argv[1])
out = sys.stdout.buffer
out.write(b">first short\nACGTACGTAC\n>long record\n")
line = b"ACGTTGCAAGGCTTAACCGTATGCATGCAATTGGCCAATGCATGCTTAACCGGTTAACCGGTTAAGGCCTTAAGGCCTAG\n"
block = line * 12500  # 1,000,000 bases
for _ in range(limit // 1000000):
    out.write(block)
out.write(b"A\n>after\nACGT\n")
PY
}

fail=0
for role in first second; do
  if [ "$role" = first ]; then
    set +e; "$velk" -r 0 <(stream) "$work/small.fa" >"$work/out" 2>"$work/err"; status=$?; set -e
  else
    set +e; "$velk" -r 0 "$work/small.fa" <(stream) >"$work/out" 2>"$work/err"; status=$?; set -e
  fi
  if [ "$status" = 1 ] && grep -qE "^\* Error : file \"/dev/fd/[0-9]+\" : record \"long_record\" holds $((limit + 1)) bases, more than the $limit that one record may hold$" "$work/err" &&
     [ ! -s "$work/out" ]; then
    echo "ok: over-long record as the $role file"
  else
    echo "FAILED: over-long record as the $role file (status $status)"; tail -n 3 "$work/err"; fail=1
  fi
done
rm -rf "$work"
[ "$fail" = 0 ] && echo "record over the limit: passed" || { echo "record over the limit: FAILED"; exit 1; }
