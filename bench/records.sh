#!/usr/bin/env bash
# The cost of many records: the same bases as one record and as thousands,
# in either role, timed with GNU time (median wall and CPU seconds and peak
# memory of RUNS runs, default 3) and printed as a Markdown table with the
# ratios to the one-record run.
#
#   bench/records.sh VELK [WORK_DIR]        # TASKSET="taskset -c 0,1" for 2 cores
#   VELK_OPTS="--preset bacteria-distant" bench/records.sh VELK   # options for every run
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
opts=${VELK_OPTS:-}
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

# median WALL CPU PEAK_MB over the runs of one velk command line
measure() {
    local walls=() cpus=() peaks=()
    for _ in $(seq "$runs"); do
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" $taskset "$velk" -d 2 $opts "$@" >/dev/null 2>&1
        read -r wall user sys peak <"$work/time"
        walls+=("$wall")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
        peaks+=("$((peak / 1024))")
    done
    local mid=$(((runs + 1) / 2))
    median() { printf '%s\n' "$@" | sort -g | sed -n "${mid}p"; }
    echo "$(median "${walls[@]}") $(median "${cpus[@]}") $(median "${peaks[@]}")"
}

echo "| query | subject | wall s | CPU s | peak MB | wall / one record | peak / one record |"
echo "|---|---|---|---|---|---|---|"
row() {  # row LABEL_Q LABEL_S "BASE_WALL BASE_PEAK" FILES...
    local lq=$1 ls=$2 base=$3
    shift 3
    read -r wall cpu peak < <(measure "$@")
    local ratio="-" peak_ratio="-"
    if [ "$base" != "-" ]; then
        read -r base_wall base_peak <<<"$base"
        ratio=$(awk -v w="$wall" -v b="$base_wall" 'BEGIN { printf "%.2f", w / b }')
        peak_ratio=$(awk -v p="$peak" -v b="$base_peak" 'BEGIN { printf "%.2f", p / b }')
    fi
    echo "| $lq | $ls | $wall | $cpu | $peak | $ratio | $peak_ratio |" >&2
    echo "$wall $peak"
}
{
    one=$(row "1 Mbp, 1 record" "1 Mbp, 1 record" - "$work/p1.query.fa" "$work/p1.subject.fa")
    row "1 Mbp, 2,000 x 500 bp" "1 Mbp, 1 record" "$one" "$work/q2000.fa" "$work/p1.subject.fa" >/dev/null
    row "1 Mbp, 10,000 x 100 bp" "1 Mbp, 1 record" "$one" "$work/q10000.fa" "$work/p1.subject.fa" >/dev/null
    row "1 Mbp, 1 record" "1 Mbp, 2,000 x 500 bp" "$one" "$work/p1.subject.fa" "$work/q2000.fa" >/dev/null
    two=$(row "2 Mbp, 1 record" "2 Mbp, 1 record" - "$work/p2.query.fa" "$work/p2.subject.fa")
    row "2 Mbp, 1 record" "2 Mbp, 100,000 x 20 bp" "$two" "$work/p2.query.fa" "$work/s100000.fa" >/dev/null
} 2>&1
