#!/usr/bin/env python3
"""plan_shards.plan against every contiguous split of small random record
lists: the same number of shards (min(shards, records)), none empty, every
record once and in order, and the smallest largest shard of all the splits."""
import itertools
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "workflow", "scripts"))
from plan_shards import plan  # noqa: E402


def best_bottleneck(sizes, parts):
    best = None
    for cuts in itertools.combinations(range(1, len(sizes)), parts - 1):
        bounds = (0,) + cuts + (len(sizes),)
        worst = max(sum(sizes[a:b]) for a, b in zip(bounds, bounds[1:]))
        best = worst if best is None else min(best, worst)
    return best


def main():
    rng = random.Random(5)
    cases = [([5], 3), ([1, 1, 1], 3), ([100, 1, 1, 1], 3), ([10, 10, 10, 100], 3), ([7, 7], 1)]
    for _ in range(400):
        n = rng.randint(1, 8)
        cases.append(([rng.choice([1, 2, 5, 50, 1000]) * rng.randint(1, 9) for _ in range(n)], rng.randint(1, 9)))
    failures = 0
    for sizes, shards in cases:
        ranges = plan(sizes, shards)
        parts = min(shards, len(sizes))
        records = [i for first, last, _ in ranges for i in range(first, last + 1)]
        ok = (len(ranges) == parts and records == list(range(len(sizes)))
              and all(bases == sum(sizes[f:l + 1]) for f, l, bases in ranges)
              and max(bases for _, _, bases in ranges) == best_bottleneck(sizes, parts))
        if not ok:
            failures += 1
            print(f"plan({sizes}, {shards}) = {ranges}; best largest shard {best_bottleneck(sizes, parts)}")
    print(f"plan_shards: {len(cases) - failures} of {len(cases)} cases right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
