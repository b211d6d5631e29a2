#!/usr/bin/env python3
"""Cuts the bases of a FASTA file into records of the given sizes.

  cut_records.py IN.fa OUT.fa SIZE[,SIZE...]

The bases of all records of IN.fa, joined, are cut into records of the
listed sizes, taken in turn (so "500" gives records of 500 bases and
"11,3000,20" cycles through the three); the last record takes what is left.
Records are named r0, r1, ...
"""
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, target, size_list = sys.argv[1:]
    sizes = [int(s) for s in size_list.split(",")]
    if any(s <= 0 for s in sizes):
        sys.exit("sizes must be positive")
    with open(source) as f:
        bases = "".join(line.strip() for line in f if not line.startswith(">"))
    with open(target, "w") as out:
        start, index = 0, 0
        while start < len(bases):
            size = sizes[index % len(sizes)]
            piece = bases[start:start + size]
            out.write(">r%d\n" % index)
            for i in range(0, len(piece), 60):
                out.write(piece[i:i + 60] + "\n")
            start += size
            index += 1


if __name__ == "__main__":
    main()
