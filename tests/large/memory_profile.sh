#!/usr/bin/env bash
# Peak resident memory of velk runs (GNU time, Debian package "time"):
#   - a default run on a simulated 5 Mbp pair and on a 1 Mbp self-comparison;
#   - the same 2 Mbp query as 1, 10 and 100 records against one subject: the
#     index is built per record, so the peak may only fall as records shrink;
#     these comparisons run on two threads, so that as many work items are in
#     flight whatever the record count (more threads hold more items at once);
#   - 40 and 200 unrelated 50 kbp records against one 200 kbp subject: every
#     chunk's work storage must be reused or released, so the peak may grow
#     by the extra input (its codes and their reverse complement) and little
#     more. A fixed per-chunk cost left behind would add up over 160 chunks.
#     Records are searched in batches of about 1 Mbp, so both sets are made
#     of full batches and hold tables of the same size.
# Usage: tests/large/memory_profile.sh VELK [WORKDIR]. About a minute.
set -euo pipefail
velk=$(readlink -f "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
simulate="$here/../../bench/simulate.py"
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 1; }

python3 "$simulate" "$work/p5" --length 5000000 >/dev/null
python3 "$simulate" "$work/s1" --length 1000000 --seed 5 >/dev/null
python3 "$simulate" "$work/q2" --length 2000000 --seed 7 >/dev/null
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
def write(path, records):
    with open(path, "w") as out:
        for name, bases in records:
            out.write(f">{name}\n")
            for i in range(0, len(bases), 80):
                out.write(bases[i:i + 80] + "\n")
seq = "".join(l.strip() for l in open(f"{work}/q2.query.fa") if not l.startswith(">"))
for n in (1, 10, 100):
    step = len(seq) // n
    write(f"{work}/q2.split{n}.fa", [(f"part_{i + 1}", seq[i * step:(i + 1) * step]) for i in range(n)])
rng = random.Random(3)
bases = lambda n: "".join(rng.choice("ACGT") for _ in range(n))
write(f"{work}/many.subject.fa", [("subject", bases(200000))])
records = [(f"r{i + 1}", bases(50000)) for i in range(200)]
write(f"{work}/many40.fa", records[:40])
write(f"{work}/many200.fa", records)
PY

peak_kb() {  # peak_kb LABEL VELK-ARGS...: runs velk, prints LABEL, time, peak and result count
  local label=$1; shift
  /usr/bin/time -v -o "$work/time" "$velk" "$@" >"$work/out" 2>/dev/null
  local kb; kb=$(awk '/Maximum resident/ {print $NF}' "$work/time")
  printf '%-34s wall %-8s peak %7.1f MiB  (%s output lines)\n' "$label" \
    "$(awk '/Elapsed/ {print $NF}' "$work/time")" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" "$(wc -l <"$work/out")" >&2
  echo "$kb"
}

peak_kb "5 Mbp pair, default" "$work/p5.query.fa" "$work/p5.subject.fa" >/dev/null
peak_kb "1 Mbp self-comparison, default" "$work/s1.query.fa" >/dev/null
one=$(peak_kb "2 Mbp query as 1 record, -d 2" --threads 2 -d 2 "$work/q2.split1.fa" "$work/q2.subject.fa")
ten=$(peak_kb "2 Mbp query as 10 records, -d 2" --threads 2 -d 2 "$work/q2.split10.fa" "$work/q2.subject.fa")
hundred=$(peak_kb "2 Mbp query as 100 records, -d 2" --threads 2 -d 2 "$work/q2.split100.fa" "$work/q2.subject.fa")
few=$(peak_kb "40 x 50 kbp against 200 kbp" --threads 2 -d 2 "$work/many40.fa" "$work/many.subject.fa")
many=$(peak_kb "200 x 50 kbp against 200 kbp" --threads 2 -d 2 "$work/many200.fa" "$work/many.subject.fa")

fail=0
# Splitting the query may only lower the peak (5% for allocator noise).
[ "$ten" -le $((one * 105 / 100)) ] && [ "$hundred" -le $((ten * 105 / 100)) ] ||
  { echo "FAILED: the peak grows as the query is split into more records"; fail=1; }
# 160 more chunks of 50 kbp: 8 Mbp of codes, twice (forward and reverse), plus 16 MiB of slack.
allowed=$((few + 2 * 8000000 / 1024 + 16384))
[ "$many" -le "$allowed" ] ||
  { echo "FAILED: 160 more chunks raised the peak by $(((many - few) / 1024)) MiB"; fail=1; }
[ "$fail" = 0 ] && echo "memory profile: passed" || { echo "memory profile: FAILED"; exit 1; }
