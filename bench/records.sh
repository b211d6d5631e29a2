#!/usr/bin/env bash
# The cost of many records: the same bases as one record and as thousands,
# in either role, timed with GNU time (median wall and CPU seconds of RUNS
# runs, default 3) and printed as a Markdown table with the ratio to the
# one-record run.
#
#   bench/records.sh VELK [WORK_DIR]        # TASKSET="taskset -c 0,1" for 2 cores
#
# Sets (bench/simulate.py, cut by bench/cut_records.py): a related 1 Mbp
# pair, its query as 2,000 records of 500 bases and 10,000 of 100 bases
# against the subject; a related 2 Mbp pair whose subject is cut into
# 100,000 records of 20 bases. Every run is `velk -d 2`.
set -euo pipefail
velk=$(readlink -f "$1")
work=${2:-/tmp/velk-records}
runs=${RUNS:-3}
taskset=${TASKSET:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }

[ -s "$work/p1.query.fa" ] ||
    python3 "$here/simulate.py" "$work/p1" --length 1000000 --homologies 40 --subst 20 --indel 5 --seed 7 >/dev/null
[ -s "$work/p2.query.fa" ] ||
    python3 "$here/simulate.py" "$work/p2" --length 2000000 --homologies 60 --subst 20 --indel 5 --seed 8 >/dev/null
[ -s "$work/q2000.fa" ] || python3 "$here/cut_records.py" "$work/p1.query.fa" "$work/q2000.fa" 500
[ -s "$work/q10000.fa" ] || python3 "$here/cut_records.py" "$work/p1.query.fa" "$work/q10000.fa" 100
[ -s "$work/s100000.fa" ] || python3 "$here/cut_records.py" "$work/p2.subject.fa" "$work/s100000.fa" 20

# median WALL CPU over the runs of one velk command line
measure() {
    local walls=() cpus=()
    for _ in $(seq "$runs"); do
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %U %S' -o "$work/time" $taskset "$velk" -d 2 "$@" >/dev/null 2>&1
        read -r wall user sys <"$work/time"
        walls+=("$wall")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
    done
    local mid=$(((runs + 1) / 2))
    echo "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "${mid}p") $(printf '%s\n' "${cpus[@]}" | sort -g | sed -n "${mid}p")"
}

echo "| query | subject | wall s | CPU s | wall / one record |"
echo "|---|---|---|---|---|"
row() {  # row LABEL_Q LABEL_S BASE_WALL FILES...
    local lq=$1 ls=$2 base=$3
    shift 3
    read -r wall cpu < <(measure "$@")
    local ratio="-"
    [ "$base" != "-" ] && ratio=$(awk -v w="$wall" -v b="$base" 'BEGIN { printf "%.2f", w / b }')
    echo "| $lq | $ls | $wall | $cpu | $ratio |" >&2
    echo "$wall"
}
{
    one=$(row "1 Mbp, 1 record" "1 Mbp, 1 record" - "$work/p1.query.fa" "$work/p1.subject.fa")
    row "1 Mbp, 2,000 x 500 bp" "1 Mbp, 1 record" "$one" "$work/q2000.fa" "$work/p1.subject.fa" >/dev/null
    row "1 Mbp, 10,000 x 100 bp" "1 Mbp, 1 record" "$one" "$work/q10000.fa" "$work/p1.subject.fa" >/dev/null
    row "1 Mbp, 1 record" "1 Mbp, 2,000 x 500 bp" "$one" "$work/p1.subject.fa" "$work/q2000.fa" >/dev/null
    two=$(row "2 Mbp, 1 record" "2 Mbp, 1 record" - "$work/p2.query.fa" "$work/p2.subject.fa")
    row "2 Mbp, 1 record" "2 Mbp, 100,000 x 20 bp" "$two" "$work/p2.query.fa" "$work/s100000.fa" >/dev/null
} 2>&1
