#!/usr/bin/env python3
"""Streams a large multi-FASTA set to standard output, without touching the disk.

Every record but the last repeats one GC-rich block of 1,000,000 bases (cheap to
write, and its counts are known); the last record is uniform random bases with
an exact copy of a small random sequence planted at --plant-offset. The small
sequence goes to --probe as FASTA, and the figures a reader must find (chunk
count, overall size, GC of the whole set) to --expect, before any base is
streamed. The same arguments give the same bytes, so a caller can first run it
with --no-stream to have the probe and the figures, then stream the set.
"""
import argparse
import random
import sys

BLOCK = 1_000_000
LINE = 80
# Byte value -> base, weighted A 51, C 51, G 128, T 26 out of 256.
FILLER_TABLE = bytes(b"A" * 51 + b"C" * 51 + b"G" * 128 + b"T" * 26)
UNIFORM_TABLE = bytes(b"ACGT"[i & 3] for i in range(256))


def wrap(bases):
    return b"\n".join(bases[i:i + LINE] for i in range(0, len(bases), LINE)) + b"\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--records", type=int, default=44)
    ap.add_argument("--record-length", type=int, default=100_000_000, help="a multiple of 1,000,000")
    ap.add_argument("--plant-offset", type=int, default=73_456_789)
    ap.add_argument("--probe-length", type=int, default=2000)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--expect", required=True)
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--no-stream", action="store_true", help="write --probe and --expect only")
    args = ap.parse_args()
    if args.record_length % BLOCK or args.plant_offset + args.probe_length > args.record_length:
        sys.exit("bad lengths")

    rng = random.Random(args.seed)
    filler = rng.randbytes(BLOCK).translate(FILLER_TABLE)
    probe = rng.randbytes(args.probe_length).translate(UNIFORM_TABLE)
    last = bytearray(rng.randbytes(args.record_length).translate(UNIFORM_TABLE))
    last[args.plant_offset:args.plant_offset + len(probe)] = probe

    counts = {b: filler.count(b) * (args.record_length // BLOCK) * (args.records - 1) + last.count(b)
              for b in b"ACGT"}
    total = sum(counts.values())
    gc = (counts[ord("C")] + counts[ord("G")]) / total * 100
    with open(args.probe, "w") as out:
        out.write(">probe\n" + wrap(probe).decode())
    with open(args.expect, "w") as out:
        out.write(f"chunks={args.records}\nsize={total}\ngc={gc:2.2f}\n"
                  f"last_start={(args.records - 1) * args.record_length}\n")

    if args.no_stream:
        return
    stream = sys.stdout.buffer
    filler_text = wrap(filler)
    for r in range(args.records - 1):
        stream.write(f">filler_{r + 1} GC-rich block repeated\n".encode())
        for _ in range(args.record_length // BLOCK):
            stream.write(filler_text)
    stream.write(f">last record with the probe at {args.plant_offset}\n".encode())
    stream.write(wrap(bytes(last)))
    stream.flush()


if __name__ == "__main__":
    main()
