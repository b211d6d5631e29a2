#!/usr/bin/env bash
# --mask and --mask-subject against bedtools maskfasta -soft: velk masking a
# file from a BED file must print the bytes of velk -l on the file that
# bedtools soft-masked from the same BED file, in the formats that show the
# bases (-d 1) and the positions (-d 2, -d 5). Installs nothing: expects
# Debian's bedtools.
# Usage: check_masks.sh [path/to/velk]   (default: build/velk)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
velk="$(realpath "${1:-$here/../../build/velk}")"
[ -x "$velk" ] || { echo "check_masks: no velk binary at $velk" >&2; exit 1; }
command -v bedtools >/dev/null || { echo "check_masks: bedtools is missing (Debian package bedtools)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/velk-masks-XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 "$here/../../bench/simulate.py" "$work/pair" --length 300000 --records 3 --seed 11 >/dev/null

# Intervals of 300 to 3000 bases over about a third of each record, a few
# touching a record's first or last base, as a repeat masker writes them.
bed_of() {
  python3 - "$1" <<'PY'
import random, sys
random.seed(sys.argv[1])
name, size = None, {}
for line in open(sys.argv[1]):
    if line.startswith(">"):
        name = line[1:].split()[0]
        size[name] = 0
    else:
        size[name] += len(line.strip())
for name, n in size.items():
    at = 0
    print(f"{name}\t0\t{min(n, 500)}\tedge")
    while at < n:
        at += random.randint(300, 6000)
        length = random.randint(300, 3000)
        if at + length <= n:
            print(f"{name}\t{at}\t{at + length}\trepeat")
        at += length
    print(f"{name}\t{max(0, n - 400)}\t{n}\tedge")
PY
}
bed_of "$work/pair.query.fa" > "$work/query.bed"
bed_of "$work/pair.subject.fa" > "$work/subject.bed"
bedtools maskfasta -soft -fi "$work/pair.query.fa" -bed "$work/query.bed" -fo "$work/query.soft.fa"
bedtools maskfasta -soft -fi "$work/pair.subject.fa" -bed "$work/subject.bed" -fo "$work/subject.soft.fa"

status=0
for format in 1 2 5; do
  "$velk" --quiet -d "$format" --mask "$work/query.bed" --mask-subject "$work/subject.bed" \
    "$work/pair.query.fa" "$work/pair.subject.fa" > "$work/masked.out" 2>"$work/err"
  "$velk" --quiet -d "$format" -l "$work/query.soft.fa" "$work/subject.soft.fa" > "$work/soft.out" 2>"$work/err"
  "$velk" --quiet -d "$format" "$work/pair.query.fa" "$work/pair.subject.fa" > "$work/plain.out" 2>"$work/err"
  if ! cmp -s "$work/masked.out" "$work/soft.out"; then
    echo "check_masks: -d $format: --mask differs from -l on bedtools' soft-masked files" >&2
    status=1
  fi
  # The masks must matter, or the comparison proves nothing.
  if cmp -s "$work/masked.out" "$work/plain.out"; then
    echo "check_masks: -d $format: the masks changed nothing" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "check_masks: --mask and bedtools maskfasta -soft agree in -d 1, 2 and 5"
exit "$status"
