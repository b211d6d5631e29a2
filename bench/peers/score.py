#!/usr/bin/env python3
"""Sensitivity and false positives of a 12-column hit table against a truth file.

Hits are BLAST -outfmt 6 lines (query, subject, identity, length, mismatches,
gap openings, q. start, q. end, s. start, s. end, e-value, bit score), 1-based
and inclusive; on a reverse-strand hit one of the two ranges runs from high
to low (the subject's in BLAST's output, the query's in maf-convert's). An e-value of "NA" means the tool gives none.
Lines starting with "#" are skipped.

The truth file is the one bench/simulate.py writes (0-based, exclusive ends).

Sensitivity: the share of planted query bases covered by a hit on the planted
strand whose diagonal agrees with the planted one: at the middle of the part of
the hit that overlaps the region, the subject position the hit gives and the
one the region gives (both interpolated linearly along their ranges) differ by
at most TOLERANCE bases. Each base counts once however many hits cover it.

False positive: a hit with e-value below 1e-3 (any hit when the tool gives no
e-value) whose query range and subject range do not both overlap one and the
same planted region, whatever the strand.

  score.py TRUTH HITS [--tolerance 50]    prints: sensitivity fp fp_basis hits
"""
import argparse
import sys

TOLERANCE = 50
FP_EVALUE = 1e-3


def read_truth(path):
    regions = []
    with open(path) as f:
        next(f)
        for line in f:
            q, qs, qe, s, ss, se, strand = line.split()
            regions.append((q, int(qs), int(qe), s, int(ss), int(se), strand))
    return regions


def read_hits(path):
    hits = []
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            c = line.rstrip("\n").split("\t")
            qs, qe, ss, se = int(c[6]), int(c[7]), int(c[8]), int(c[9])
            evalue = None if c[10] == "NA" else float(c[10])
            # Reverse strand: one range runs high to low (BLAST reverses the
            # subject's, maf-convert the query's).
            strand = "+" if (qs <= qe) == (ss <= se) else "-"
            qs, qe = min(qs, qe), max(qs, qe)
            # 0-based, exclusive ends, subject range low to high.
            hits.append((c[0], qs - 1, qe, c[1], min(ss, se) - 1, max(ss, se), strand, evalue))
    return hits


def subject_at(q, q_lo, q_hi, s_lo, s_hi, strand):
    """Subject position facing query position q on a range pair."""
    frac = (q - q_lo) / max(1, q_hi - q_lo)
    if strand == "+":
        return s_lo + frac * (s_hi - s_lo)
    return s_hi - frac * (s_hi - s_lo)


def union_length(intervals):
    total, end = 0, None
    for lo, hi in sorted(intervals):
        if end is None or lo > end:
            total += hi - lo
            end = hi
        elif hi > end:
            total += hi - end
            end = hi
    return total


def score(regions, hits, tolerance=TOLERANCE):
    covered = {i: [] for i in range(len(regions))}
    fp = 0
    for q, qlo, qhi, s, slo, shi, strand, evalue in hits:
        on_planted = False
        for i, (rq, rqs, rqe, rs, rss, rse, rstrand) in enumerate(regions):
            if rq != q or rs != s:
                continue
            if min(qhi, rqe) > max(qlo, rqs) and min(shi, rse) > max(slo, rss):
                on_planted = True
            if strand != rstrand:
                continue
            lo, hi = max(qlo, rqs), min(qhi, rqe)
            if hi <= lo:
                continue
            mid = (lo + hi) / 2
            if abs(subject_at(mid, qlo, qhi, slo, shi, strand) -
                   subject_at(mid, rqs, rqe, rss, rse, rstrand)) <= tolerance:
                covered[i].append((lo, hi))
        if not on_planted and (evalue is None or evalue < FP_EVALUE):
            fp += 1
    planted = sum(r[2] - r[1] for r in regions)
    found = sum(union_length(v) for v in covered.values())
    return found / planted if planted else 0.0, fp


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("truth")
    ap.add_argument("hits")
    ap.add_argument("--tolerance", type=int, default=TOLERANCE)
    a = ap.parse_args()
    hits = read_hits(a.hits)
    sensitivity, fp = score(read_truth(a.truth), hits, a.tolerance)
    basis = "all" if any(h[7] is None for h in hits) else "E<1e-3"
    print("%.4f %d %s %d" % (sensitivity, fp, basis, len(hits)))


if __name__ == "__main__":
    sys.exit(main())
