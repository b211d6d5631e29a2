#!/usr/bin/env python3
"""Writes the bundled example: a query and a subject that share diverged regions.

The subject is 6000 random bases. The query holds two copies of subject
regions, each mutated (about 15% substitutions and a few short indels): one on
the forward strand and one reverse-complemented, separated by random bases.
A small linear congruential generator keeps the files identical on every
machine and Python version.
"""
import sys


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % bound


BASES = "ACGT"
COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A"}


def random_sequence(rng, length):
    return "".join(BASES[rng.next(4)] for _ in range(length))


def mutate(rng, sequence, substitution_percent, indel_per_mille):
    out = []
    for base in sequence:
        roll = rng.next(1000)
        if roll < indel_per_mille // 2:
            continue  # deletion
        if roll < indel_per_mille:
            out.append(BASES[rng.next(4)])  # insertion before the base
        if rng.next(100) < substitution_percent:
            base = BASES[(BASES.index(base) + 1 + rng.next(3)) % 4]
        out.append(base)
    return "".join(out)


def reverse_complement(sequence):
    return "".join(COMPLEMENT[b] for b in reversed(sequence))


def write_fasta(path, name, sequence):
    with open(path, "w") as f:
        f.write(">" + name + "\n")
        for i in range(0, len(sequence), 60):
            f.write(sequence[i:i + 60] + "\n")


def main():
    rng = Lcg(20261222)
    subject = random_sequence(rng, 6000)
    forward = mutate(rng, subject[1000:3000], 15, 20)
    reverse = reverse_complement(mutate(rng, subject[4000:5200], 15, 20))
    query = random_sequence(rng, 500) + forward + random_sequence(rng, 700) + reverse + random_sequence(rng, 400)
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    write_fasta(out + "/query.fa", "query example: subject 1001-3000 forward, 4001-5200 reverse", query)
    write_fasta(out + "/subject.fa", "subject example", subject)


if __name__ == "__main__":
    main()
