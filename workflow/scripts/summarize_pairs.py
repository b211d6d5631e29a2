#!/usr/bin/env python3
"""The all-against-all summary: one line per pair of genomes, from the pair's
velk results in blast-like tabular form (-d 2), and a heatmap of the aligned
fraction of each genome.

  summarize_pairs.py --records DIR --pairs DIR --table OUT.tsv --heatmap OUT.png [--ordered] A/B ...

In the heatmap, row A column B is the fraction of A aligned with B: from the
query side of pair A/B, and with unordered pairs also from the subject side
of pair B/A. DIR/records/G.tsv is `velk --list-records` of genome G; DIR/pairs/A/B.tsv the
results of A (query) against B (subject). Per pair: the size of each genome,
the number of alignments, the bases of each genome covered by at least one
alignment (overlaps counted once), those as fractions of the genome, and the
mean percent identity of the alignments weighted by their length (column 4).
In a genome against itself, an alignment of a record with itself over the same
range on the forward strand (the trivial self-alignment of a file of several
records) is left out.
"""
import argparse
import os
import sys


def read_sizes(path):
    with open(path) as f:
        return sum(int(line.rstrip("\n").split("\t")[2]) for line in f if line.strip())


def covered(intervals):
    """Bases covered by a list of (record, start, end), 0-based half-open."""
    total = 0
    by_record = {}
    for record, start, end in intervals:
        by_record.setdefault(record, []).append((start, end))
    for spans in by_record.values():
        spans.sort()
        reach = None
        for start, end in spans:
            if reach is None or start > reach:
                total += end - start
                reach = end
            elif end > reach:
                total += end - reach
                reach = end
    return total


def summarize(path, self_pair):
    query, subject = [], []
    count, weighted, length = 0, 0.0, 0
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cols = line.rstrip("\n").split("\t")
            qname, sname, identity, columns = cols[0], cols[1], float(cols[2]), int(cols[3])
            qs, qe, ss, se = (int(c) for c in cols[6:10])
            if self_pair and qname == sname and qs == ss and qe == se:
                continue
            query.append((qname, qs - 1, qe))
            subject.append((sname, min(ss, se) - 1, max(ss, se)))
            count += 1
            weighted += identity * columns
            length += columns
    return count, covered(query), covered(subject), weighted / length if length else 0.0


def draw(path, genomes, fraction):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    n = len(genomes)
    size = max(4.0, 1.2 * n + 2.0)
    fig, ax = plt.subplots(figsize=(size, size * 0.85))
    image = ax.imshow(fraction, vmin=0.0, vmax=1.0, cmap="viridis")
    ax.set_xticks(range(n), labels=genomes, rotation=45, ha="right")
    ax.set_yticks(range(n), labels=genomes)
    ax.set_xlabel("aligned with")
    ax.set_ylabel("genome")
    for i in range(n):
        for j in range(n):
            value = fraction[i][j]
            if value == value:
                ax.text(j, i, f"{value:.3f}", ha="center", va="center", color="white" if value < 0.6 else "black")
    fig.colorbar(image, ax=ax, label="aligned fraction of the row genome")
    ax.set_title("velk: aligned fraction")
    fig.tight_layout()
    fig.savefig(path, dpi=120)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--records", required=True)
    ap.add_argument("--pairs", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--heatmap", required=True)
    ap.add_argument("--ordered", action="store_true", help="each pair gives the row of its query only")
    ap.add_argument("pair", nargs="+", help="A/B")
    args = ap.parse_args()
    pairs = [p.split("/") for p in args.pair]
    genomes = sorted({g for pair in pairs for g in pair})
    sizes = {g: read_sizes(os.path.join(args.records, g + ".tsv")) for g in genomes}
    index = {g: i for i, g in enumerate(genomes)}
    nan = float("nan")
    fraction = [[nan] * len(genomes) for _ in genomes]
    with open(args.table, "w") as out:
        out.write("query\tsubject\tquery_bases\tsubject_bases\talignments\tquery_aligned\tsubject_aligned\t"
                  "query_fraction\tsubject_fraction\tmean_identity\n")
        for a, b in pairs:
            count, q_aligned, s_aligned, identity = summarize(os.path.join(args.pairs, a, b + ".tsv"), a == b)
            qf, sf = q_aligned / sizes[a], s_aligned / sizes[b]
            out.write(f"{a}\t{b}\t{sizes[a]}\t{sizes[b]}\t{count}\t{q_aligned}\t{s_aligned}\t"
                      f"{qf:.6f}\t{sf:.6f}\t{identity:.4f}\n")
            fraction[index[a]][index[b]] = qf
            if not args.ordered and a != b:
                fraction[index[b]][index[a]] = sf
    draw(args.heatmap, genomes, fraction)
    return 0


if __name__ == "__main__":
    sys.exit(main())
