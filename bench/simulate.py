#!/usr/bin/env python3
"""Deterministic simulated sequence pairs with planted homologies.

Writes PREFIX.query.fa, PREFIX.subject.fa and PREFIX.truth.tsv. The subject is
random; the query is random too, with copies of subject regions planted in it,
each mutated (substitutions at the given rate, short indels) and, for every
second one, reverse-complemented. The truth file lists, per planted region,
the query record, query start and end (0-based, exclusive), subject record,
subject start and end, and strand.

With --repeats P, interspersed repeats cover about P% of each sequence, in
lowercase as a repeat masker marks them: --repeat-families consensus
sequences of 300 to 6,000 bases (--repeat-min, --repeat-max), each with its
own divergence of 5 to 30%, shared by both sequences (ancestral repeats);
copies, half of them 5'-truncated and half reverse-complemented, are mutated
from their consensus at that divergence (indels at half that rate per
thousand) and written over the random bases. The subject's copies are laid
first, so the planted regions carry theirs into the query; the query's own
copies fall outside the planted regions. PREFIX.query.repeats.bed and
PREFIX.subject.repeats.bed list the lowercase runs (record, start, end;
0-based, exclusive). This mode needs numpy, and draws the planted copies'
mutations four at a base at once, so its bases differ from a run without it.

  simulate.py PREFIX --length 1000000 [--homologies 20] [--min-len 1500]
              [--max-len 5000] [--subst 25] [--indel 8] [--records 1]
              [--seed 1] [--unrelated] [--repeats 0] [--repeat-families 50]
              [--repeat-min 300] [--repeat-max 6000]
"""
import argparse
import bisect
import re
import sys

try:
    import numpy as np
except ImportError:  # the pure loop gives the same bases, only slower
    np = None

MULTIPLIER = 6364136223846793005
INCREMENT = 1442695040888963407
MASK = (1 << 64) - 1


class Lcg:
    def __init__(self, seed):
        self.state = (seed * 2862933555777941757 + 3037000493) % (1 << 64)

    def next(self, bound):
        self.state = (self.state * MULTIPLIER + INCREMENT) & MASK
        return (self.state >> 33) % bound

    def states(self, n):
        """The next n states at once, as n calls of next() would leave them.

        Doubling: the states k .. 2k-1 are the states 0 .. k-1 advanced by k
        steps, one affine map (mod 2^64, which uint64 arithmetic wraps to)."""
        out = np.empty(n, dtype=np.uint64)
        if n == 0:
            return out
        out[0] = (self.state * MULTIPLIER + INCREMENT) & MASK
        filled, jump_mul, jump_add = 1, MULTIPLIER, INCREMENT
        while filled < n:
            k = min(filled, n - filled)
            out[filled:filled + k] = out[:k] * np.uint64(jump_mul) + np.uint64(jump_add)
            filled += k
            jump_mul, jump_add = (jump_mul * jump_mul) & MASK, (jump_mul * jump_add + jump_add) & MASK
        self.state = int(out[-1])
        return out


BASES = "ACGT"
COMPLEMENT = str.maketrans("ACGT", "TGCA")


COMPLEMENT_BYTES = bytes.maketrans(b"ACGTacgt", b"TGCAtgca")
BASE_BYTES = None if np is None else np.frombuffer(BASES.encode(), dtype=np.uint8)
CODE_OF = None if np is None else np.zeros(256, dtype=np.uint64)
if np is not None:
    for i, base in enumerate(BASES):
        CODE_OF[ord(base)] = CODE_OF[ord(base.lower())] = i


# States drawn at once by the vectorised paths: bounds their memory (8 bytes
# a state) whatever the length.
DRAW_CHUNK = 1 << 24


def draws(rng, count, bound=None):
    """count draws of next(bound), as a numpy array; without a bound, the
    values before the modulo, for draws of several bounds at once."""
    out = np.empty(count, dtype=np.uint64)
    for lo in range(0, count, DRAW_CHUNK):
        hi = min(count, lo + DRAW_CHUNK)
        out[lo:hi] = rng.states(hi - lo) >> np.uint64(33)
    return out if bound is None else out % np.uint64(bound)


def random_sequence(rng, length):
    """length bases, one draw of next(4) each (vectorised: 50 Mbp in seconds)."""
    if length <= 0:
        return ""
    if np is None:
        return "".join([BASES[rng.next(4)] for _ in range(length)])
    return "".join(BASE_BYTES[draws(rng, min(DRAW_CHUNK, length - lo), 4).astype(np.intp)].tobytes().decode()
                   for lo in range(0, length, DRAW_CHUNK))


def mutate(rng, sequence, subst_percent, indel_per_mille):
    out = []
    for base in sequence:
        roll = rng.next(1000)
        if roll < indel_per_mille // 2:
            continue
        if roll < indel_per_mille:
            out.append(BASES[rng.next(4)])
        if rng.next(1000) < subst_percent * 10:
            base = BASES[(BASES.index(base) + 1 + rng.next(3)) % 4]
        out.append(base)
    return "".join(out)


def mutate_fast(rng, sequence, subst_percent, indel_per_mille):
    """mutate()'s model on bytes, four draws a base taken at once (the roll,
    the substitution's roll and shift, the inserted base); each base keeps
    its case, an inserted one takes the case of the base it precedes."""
    source = np.frombuffer(sequence, dtype=np.uint8)
    n = len(source)
    if n == 0:
        return b""
    r = draws(rng, 4 * n).reshape(n, 4)
    roll, subst, shift, inserted = r[:, 0] % 1000, r[:, 1] % 1000, r[:, 2] % 3, r[:, 3] % 4
    case = source & np.uint8(0x20)
    code = CODE_OF[source]
    code = np.where(subst < subst_percent * 10, (code + np.uint64(1) + shift) % np.uint64(4), code)
    out = np.empty((n, 2), dtype=np.uint8)
    out[:, 0] = BASE_BYTES[inserted.astype(np.intp)] | case
    out[:, 1] = BASE_BYTES[code.astype(np.intp)] | case
    keep = np.stack([(roll >= indel_per_mille // 2) & (roll < indel_per_mille), roll >= indel_per_mille // 2], axis=1)
    return out[keep].tobytes()


def repeat_families(rng, count, min_len, max_len):
    """(consensus, divergence percent) of each family."""
    families = []
    for _ in range(count):
        length = min_len + rng.next(max_len - min_len + 1)
        families.append((random_sequence(rng, length).encode(), 5 + rng.next(26)))
    return families


def repeat_copy(rng, families):
    # A few families make most copies, as Alu and L1 do: the product of two
    # draws favours the first ones.
    consensus, divergence = families[rng.next(len(families)) * rng.next(len(families)) // len(families)]
    start = 0 if rng.next(2) == 0 else rng.next(max(1, len(consensus) - 300))
    copy = mutate_fast(rng, consensus[start:], divergence, divergence // 2)
    if rng.next(2):
        copy = copy.translate(COMPLEMENT_BYTES)[::-1]
    return copy.lower()


def overlay_repeats(rng, sequence, families, percent, avoid=()):
    """Writes repeat copies over the bytearray `sequence` from left to right,
    gaps drawn so that about percent% of it is covered; a copy that would
    overlap one of the sorted (start, end) intervals of `avoid` goes past it
    (those already hold their share)."""
    starts = [lo for lo, _ in avoid]
    pos = 0
    while True:
        copy = repeat_copy(rng, families)
        pos += len(copy) * (100 - percent) * rng.next(2001) // (percent * 1000)
        i = bisect.bisect_left(starts, pos + len(copy))
        while i > 0 and avoid[i - 1][1] > pos:
            pos = avoid[i - 1][1]
            i = bisect.bisect_left(starts, pos + len(copy))
        if pos + len(copy) > len(sequence):
            return
        sequence[pos:pos + len(copy)] = copy
        pos += len(copy)


def lowercase_runs(name, record):
    return [(name, m.start(), m.end()) for m in re.finditer(rb"[acgtn]+", record)]


def write_fasta(path, records):
    with open(path, "wb") as f:
        for name, seq in records:
            if isinstance(seq, str):
                seq = seq.encode()
            f.write(b">" + name.encode() + b"\n")
            for i in range(0, len(seq), 60):
                f.write(seq[i:i + 60] + b"\n")


def write_bed(path, runs):
    with open(path, "w") as f:
        for name, start, end in runs:
            f.write("%s\t%d\t%d\n" % (name, start, end))


def split(sequence, records):
    size = (len(sequence) + records - 1) // records
    return [sequence[i:i + size] for i in range(0, len(sequence), size)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("prefix")
    ap.add_argument("--length", type=int, default=1000000)
    ap.add_argument("--homologies", type=int, default=20)
    ap.add_argument("--min-len", type=int, default=1500)
    ap.add_argument("--max-len", type=int, default=5000)
    ap.add_argument("--subst", type=int, default=25)
    ap.add_argument("--indel", type=int, default=8, help="indels per thousand bases")
    ap.add_argument("--records", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--unrelated", action="store_true")
    ap.add_argument("--repeats", type=int, default=0, help="percent of each sequence in repeats")
    ap.add_argument("--repeat-families", type=int, default=50)
    ap.add_argument("--repeat-min", type=int, default=300)
    ap.add_argument("--repeat-max", type=int, default=6000)
    a = ap.parse_args()
    repeats = a.repeats > 0
    if repeats and np is None:
        sys.exit("simulate.py: --repeats needs numpy")
    if not 0 <= a.repeats <= 90 or a.repeat_families < 1 or not 1 <= a.repeat_min <= a.repeat_max:
        sys.exit("simulate.py: --repeats takes 0 to 90, --repeat-families 1 or more, --repeat-min 1 to --repeat-max")

    rng = Lcg(a.seed)
    subject = random_sequence(rng, a.length)
    if repeats:
        # A stream of its own: the families and the subject's copies stay
        # the same when the homologies' options change.
        repeat_rng = Lcg(a.seed + (1 << 32))
        families = repeat_families(repeat_rng, a.repeat_families, a.repeat_min, a.repeat_max)
        subject = bytearray(subject.encode())
        overlay_repeats(repeat_rng, subject, families, a.repeats)
        subject = bytes(subject)
    pieces, truth = [], []
    query_len = 0
    homologies = 0 if a.unrelated else a.homologies
    gap = (a.length - homologies * (a.max_len + a.min_len) // 2) // (homologies + 1)
    for h in range(homologies):
        filler = random_sequence(rng, max(0, gap))
        pieces.append(filler.encode() if repeats else filler)
        query_len += len(filler)
        length = a.min_len + rng.next(a.max_len - a.min_len + 1)
        s_start = rng.next(a.length - length)
        source = subject[s_start:s_start + length]
        copy = mutate_fast(rng, source, a.subst, a.indel) if repeats else mutate(rng, source, a.subst, a.indel)
        strand = "+" if h % 2 == 0 else "-"
        if strand == "-":
            copy = copy.translate(COMPLEMENT_BYTES if repeats else COMPLEMENT)[::-1]
        truth.append((query_len, query_len + len(copy), s_start, s_start + length, strand))
        pieces.append(copy)
        query_len += len(copy)
    tail = random_sequence(rng, max(0, a.length - query_len))
    if repeats:
        query = bytearray(b"".join(pieces) + tail.encode())
        overlay_repeats(repeat_rng, query, families, a.repeats, [(t[0], t[1]) for t in truth])
        query = bytes(query)
    else:
        pieces.append(tail)
        query = "".join(pieces)

    q_records, s_records = split(query, a.records), split(subject, a.records)
    q_size, s_size = len(q_records[0]), len(s_records[0])
    q_named = [("query_%d" % i, s) for i, s in enumerate(q_records)]
    s_named = [("subject_%d" % i, s) for i, s in enumerate(s_records)]
    write_fasta(a.prefix + ".query.fa", q_named)
    write_fasta(a.prefix + ".subject.fa", s_named)
    if repeats:
        for side, named in (("query", q_named), ("subject", s_named)):
            write_bed("%s.%s.repeats.bed" % (a.prefix, side), [run for n, r in named for run in lowercase_runs(n, r)])
    with open(a.prefix + ".truth.tsv", "w") as f:
        f.write("query\tq_start\tq_end\tsubject\ts_start\ts_end\tstrand\n")
        for qs, qe, ss, se, strand in truth:
            qi, si = qs // q_size, ss // s_size
            f.write("query_%d\t%d\t%d\tsubject_%d\t%d\t%d\t%s\n" %
                    (qi, qs - qi * q_size, qe - qi * q_size, si, ss - si * s_size, se - si * s_size, strand))


if __name__ == "__main__":
    main()
