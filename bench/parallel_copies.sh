#!/usr/bin/env bash
# What the machine itself adds to processor time when every core is busy:
# `velk --threads 1` alone on each of cores 1 .. COPIES in turn, then COPIES
# identical runs at once, one on each of those cores. The copies share
# nothing but the machine (caches, memory bandwidth, clocks), so the ratio of
# their processor time to the lone runs' (same cores, so a slower core counts
# on both sides) is the floor under a threaded run's processor time over its
# one-thread run's. Prints both in CPU seconds (user + system; median and
# range over RUNS rounds, default 3).
#
#   bench/parallel_copies.sh VELK QUERY.fa SUBJECT.fa [COPIES]   # COPIES: the cores less one
set -euo pipefail
velk=$(readlink -f "$1")
query=$2
subject=$3
cores=$(nproc)
copies=${4:-$((cores > 1 ? cores - 1 : 1))}
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
[ "$copies" -lt "$cores" ] || { echo "COPIES must leave a core free (at most $((cores - 1)))" >&2; exit 1; }

# CPU seconds of one run on core $1, written to $2
run_on() {
    /usr/bin/time -f '%U %S' -o "$2" taskset -c "$1" "$velk" --threads 1 -d 2 "$query" "$subject" >/dev/null 2>&1
}
cpu_of() { awk '{ print $1 + $2 }' "$1"; }

alone=()
together=()
for round in $(seq "$runs"); do
    for c in $(seq 1 "$copies"); do
        run_on "$c" "$work/alone"
        alone+=("$(cpu_of "$work/alone")")
    done
    for c in $(seq 1 "$copies"); do run_on "$c" "$work/copy$c" & done
    wait
    for c in $(seq 1 "$copies"); do together+=("$(cpu_of "$work/copy$c")"); done
done

summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "alone, a core at a time: $(summary "${alone[@]}") CPU s over $((runs * copies)) runs"
echo "$copies copies at once: $(summary "${together[@]}") CPU s over $((runs * copies)) runs"
awk -v a="$(median "${alone[@]}")" -v t="$(median "${together[@]}")" 'BEGIN { printf "ratio of medians: %.2f\n", t / a }'
