#!/usr/bin/env python3
"""Writes the records of a UCSC .2bit file (optionally gzipped) as FASTA.

usage: twobit_to_fasta.py FILE.2bit[.gz] OUTDIR   one NAME.fa per record
       twobit_to_fasta.py FILE.2bit[.gz] -        every record to stdout

Soft-masked stretches come out in lower case and N blocks as N, as the
format stores them.
"""
import gzip
import os
import struct
import sys

SIGNATURE = 0x1A412743
BASES = "TCAG"


def read_twobit(data):
    endian = "<"
    if struct.unpack("<I", data[:4])[0] != SIGNATURE:
        endian = ">"
        if struct.unpack(">I", data[:4])[0] != SIGNATURE:
            raise ValueError("not a .2bit file")
    version, count, _ = struct.unpack(endian + "III", data[4:16])
    if version != 0:
        raise ValueError(".2bit version %d is not supported" % version)
    cursor = 16
    index = []
    for _ in range(count):
        size = data[cursor]
        name = data[cursor + 1:cursor + 1 + size].decode()
        cursor += 1 + size
        index.append((name, struct.unpack(endian + "I", data[cursor:cursor + 4])[0]))
        cursor += 4

    def words(at, n):
        return list(struct.unpack(endian + "%dI" % n, data[at:at + 4 * n])), at + 4 * n

    for name, offset in index:
        (length,), at = words(offset, 1)
        (nblocks,), at = words(at, 1)
        nstarts, at = words(at, nblocks)
        nsizes, at = words(at, nblocks)
        (mblocks,), at = words(at, 1)
        mstarts, at = words(at, mblocks)
        msizes, at = words(at, mblocks)
        at += 4
        packed = data[at:at + (length + 3) // 4]
        table = ["".join(BASES[(b >> s) & 3] for s in (6, 4, 2, 0)) for b in range(256)]
        seq = list("".join(table[b] for b in packed)[:length])
        for start, size in zip(nstarts, nsizes):
            seq[start:start + size] = "N" * size
        for start, size in zip(mstarts, msizes):
            seq[start:start + size] = [c.lower() for c in seq[start:start + size]]
        yield name, "".join(seq)


def write_fasta(out, name, seq):
    out.write(">%s\n" % name)
    for i in range(0, len(seq), 70):
        out.write(seq[i:i + 70] + "\n")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    path, target = argv[1], argv[2]
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    for name, seq in read_twobit(data):
        if target == "-":
            write_fasta(sys.stdout, name, seq)
        else:
            with open(os.path.join(target, name + ".fa"), "w") as out:
                write_fasta(out, name, seq)


if __name__ == "__main__":
    main(sys.argv)
