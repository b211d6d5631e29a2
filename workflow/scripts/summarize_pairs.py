#!/usr/bin/env python3
"""The all-against-all summary, laid out from the pairs' reports (velk
--report): every figure is velk's own, copied, never computed here.

  summarize_pairs.py --reports DIR --table OUT.tsv --identity OUT.tsv --fraction OUT.tsv --heatmap OUT.png
                     [--ordered] A/B ...

DIR/A/B.tsv is the report of genome A (query) against genome B (subject).
The table has one line per pair: the two genome names, then, from the report's
two whole-file lines (record "*"), the lengths, the alignment counts of the
many-to-many and the one-to-one set, the aligned bases of each genome in both
sets, the aligned fractions of the one-to-one set, its identity (the ANI of
the pair) and the unaligned records of each genome.

The matrices have the genomes as rows and columns: row A, column B holds the
one-to-one identity (identity.tsv) or the fraction of A aligned one-to-one with
B (fraction.tsv), from the query side of pair A/B and, with unordered pairs,
from the subject side of pair B/A; "NA" where no pair gives it. The heatmap
shows both.
"""
import argparse
import csv
import os
import sys

COLUMNS = ("query\tsubject\tquery_length\tsubject_length\talignments_all\talignments_one_to_one\t"
           "query_aligned_all\tsubject_aligned_all\tquery_aligned_one_to_one\tsubject_aligned_one_to_one\t"
           "query_fraction\tsubject_fraction\tidentity\tquery_unaligned_records\tsubject_unaligned_records")


def genome_lines(path):
    """The report's two whole-file lines, by side."""
    with open(path, newline="") as f:
        rows = [row for row in csv.DictReader(f, delimiter="\t") if row["record"] == "*"]
    sides = {row["side"]: row for row in rows}
    if set(sides) != {"query", "subject"}:
        raise SystemExit(f"summarize_pairs.py: {path} is not a whole velk pair report")
    return sides["query"], sides["subject"]


def draw(path, genomes, identity, fraction):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    n = len(genomes)
    size = max(4.0, 1.2 * n + 2.0)
    fig, axes = plt.subplots(1, 2, figsize=(2 * size, size * 0.85))
    for ax, values, label, low in ((axes[0], fraction, "aligned fraction of the row genome (one-to-one)", 0.0),
                                   (axes[1], identity, "one-to-one identity (%)", None)):
        numbers = [[float(v) if v != "NA" else float("nan") for v in row] for row in values]
        present = [v for row in numbers for v in row if v == v]
        vmin = low if low is not None else (min(present) if present else 0.0)
        vmax = 1.0 if low is not None else 100.0
        image = ax.imshow(numbers, vmin=vmin, vmax=vmax, cmap="viridis")
        ax.set_xticks(range(n), labels=genomes, rotation=45, ha="right")
        ax.set_yticks(range(n), labels=genomes)
        ax.set_xlabel("aligned with")
        ax.set_ylabel("genome")
        for i in range(n):
            for j in range(n):
                if values[i][j] != "NA":
                    middle = vmin + 0.6 * (vmax - vmin)
                    ax.text(j, i, values[i][j], ha="center", va="center",
                            color="white" if numbers[i][j] < middle else "black")
        fig.colorbar(image, ax=ax, label=label)
    fig.suptitle("velk: one-to-one set of each pair")
    fig.tight_layout()
    fig.savefig(path, dpi=120)


def write_matrix(path, genomes, values):
    with open(path, "w") as out:
        out.write("genome\t" + "\t".join(genomes) + "\n")
        for g, row in zip(genomes, values):
            out.write(g + "\t" + "\t".join(row) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reports", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--identity", required=True)
    ap.add_argument("--fraction", required=True)
    ap.add_argument("--heatmap", required=True)
    ap.add_argument("--ordered", action="store_true", help="each pair gives the row of its query only")
    ap.add_argument("pair", nargs="+", help="A/B")
    args = ap.parse_args()
    pairs = [p.split("/") for p in args.pair]
    genomes = sorted({g for pair in pairs for g in pair})
    index = {g: i for i, g in enumerate(genomes)}
    identity = [["NA"] * len(genomes) for _ in genomes]
    fraction = [["NA"] * len(genomes) for _ in genomes]
    with open(args.table, "w") as out:
        out.write(COLUMNS + "\n")
        for a, b in pairs:
            q, s = genome_lines(os.path.join(args.reports, a, b + ".tsv"))
            fields = [a, b, q["length"], s["length"], q["alignments_all"], q["alignments_one_to_one"],
                      q["aligned_all"], s["aligned_all"], q["aligned_one_to_one"], s["aligned_one_to_one"],
                      q["aligned_fraction"], s["aligned_fraction"], q["identity"], q["unaligned_records"],
                      s["unaligned_records"]]
            out.write("\t".join(fields) + "\n")
            identity[index[a]][index[b]] = q["identity"]
            fraction[index[a]][index[b]] = q["aligned_fraction"]
            if not args.ordered and a != b:
                identity[index[b]][index[a]] = s["identity"]
                fraction[index[b]][index[a]] = s["aligned_fraction"]
    write_matrix(args.identity, genomes, identity)
    write_matrix(args.fraction, genomes, fraction)
    draw(args.heatmap, genomes, identity, fraction)
    return 0


if __name__ == "__main__":
    sys.exit(main())
