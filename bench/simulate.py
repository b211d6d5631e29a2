#!/usr/bin/env python3
"""Deterministic simulated sequence pairs with planted homologies.

Writes PREFIX.query.fa, PREFIX.subject.fa and PREFIX.truth.tsv. The subject is
random; the query is random too, with copies of subject regions planted in it,
each mutated (substitutions at the given rate, short indels) and, for every
second one, reverse-complemented. The truth file lists, per planted region,
the query record, query start and end (0-based, exclusive), subject record,
subject start and end, and strand.

  simulate.py PREFIX --length 1000000 [--homologies 20] [--min-len 1500]
              [--max-len 5000] [--subst 25] [--indel 8] [--records 1]
              [--seed 1] [--unrelated]
"""
import argparse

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


BASE_BYTES = None if np is None else np.frombuffer(BASES.encode(), dtype=np.uint8)


def random_sequence(rng, length):
    """length bases, one draw of next(4) each (vectorised: 50 Mbp in seconds)."""
    if length <= 0:
        return ""
    if np is None:
        return "".join([BASES[rng.next(4)] for _ in range(length)])
    draws = (rng.states(length) >> np.uint64(33)) % np.uint64(4)
    return BASE_BYTES[draws.astype(np.intp)].tobytes().decode()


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


def write_fasta(path, records):
    with open(path, "w") as f:
        for name, seq in records:
            f.write(">" + name + "\n")
            for i in range(0, len(seq), 60):
                f.write(seq[i:i + 60] + "\n")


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
    a = ap.parse_args()

    rng = Lcg(a.seed)
    subject = random_sequence(rng, a.length)
    pieces, truth = [], []
    query_len = 0
    homologies = 0 if a.unrelated else a.homologies
    gap = (a.length - homologies * (a.max_len + a.min_len) // 2) // (homologies + 1)
    for h in range(homologies):
        filler = random_sequence(rng, max(0, gap))
        pieces.append(filler)
        query_len += len(filler)
        length = a.min_len + rng.next(a.max_len - a.min_len + 1)
        s_start = rng.next(a.length - length)
        copy = mutate(rng, subject[s_start:s_start + length], a.subst, a.indel)
        strand = "+" if h % 2 == 0 else "-"
        if strand == "-":
            copy = copy.translate(COMPLEMENT)[::-1]
        truth.append((query_len, query_len + len(copy), s_start, s_start + length, strand))
        pieces.append(copy)
        query_len += len(copy)
    tail = random_sequence(rng, max(0, a.length - query_len))
    pieces.append(tail)
    query = "".join(pieces)

    q_records, s_records = split(query, a.records), split(subject, a.records)
    q_size, s_size = len(q_records[0]), len(s_records[0])
    write_fasta(a.prefix + ".query.fa", [("query_%d" % i, s) for i, s in enumerate(q_records)])
    write_fasta(a.prefix + ".subject.fa", [("subject_%d" % i, s) for i, s in enumerate(s_records)])
    with open(a.prefix + ".truth.tsv", "w") as f:
        f.write("query\tq_start\tq_end\tsubject\ts_start\ts_end\tstrand\n")
        for qs, qe, ss, se, strand in truth:
            qi, si = qs // q_size, ss // s_size
            f.write("query_%d\t%d\t%d\tsubject_%d\t%d\t%d\t%s\n" %
                    (qi, qs - qi * q_size, qe - qi * q_size, si, ss - si * s_size, se - si * s_size, strand))


if __name__ == "__main__":
    main()
