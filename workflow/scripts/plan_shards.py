#!/usr/bin/env python3
"""Splits the first file's records into contiguous ranges of whole records,
balanced by bases: the largest shard is as small as whole records allow.

  plan_shards.py SHARDS < RECORDS > PLAN

RECORDS is what `velk --list-records QUERY` prints (number, name, size per
line). PLAN has one line per shard: shard number, first record, last record
(1-based, inclusive) and bases, tab-separated. There are min(SHARDS, records)
shards, none empty.
"""
import sys


def fits(sizes, parts, bound):
    """True when the sizes split into at most `parts` runs of sum <= bound."""
    used, load = 1, 0
    for size in sizes:
        if size > bound:
            return False
        if load + size > bound:
            used, load = used + 1, 0
        load += size
    return used <= parts


def plan(sizes, parts):
    parts = max(1, min(parts, len(sizes)))
    low, high = max(sizes), sum(sizes)
    while low < high:
        mid = (low + high) // 2
        if fits(sizes, parts, mid):
            high = mid
        else:
            low = mid + 1
    # Cut greedily under the bound, and early enough that every later shard
    # still gets a record of its own.
    ranges, first, load = [], 0, 0
    for i, size in enumerate(sizes):
        left_after = len(sizes) - i
        shards_after = parts - len(ranges) - 1
        if i > first and (load + size > low or left_after == shards_after):
            ranges.append((first, i - 1, load))
            first, load = i, 0
        load += size
    ranges.append((first, len(sizes) - 1, load))
    return ranges


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 1:
        sys.exit("usage: plan_shards.py SHARDS < RECORDS > PLAN (SHARDS >= 1)")
    sizes = [int(line.rstrip("\n").split("\t")[-1]) for line in sys.stdin if line.strip()]
    if not sizes:
        sys.exit("plan_shards.py: no records")
    for number, (first, last, bases) in enumerate(plan(sizes, int(sys.argv[1])), 1):
        print(f"{number}\t{first + 1}\t{last + 1}\t{bases}")


if __name__ == "__main__":
    main()
