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
import bisect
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


def merged(intervals):
    """The same bases as disjoint sorted [lo, hi] pairs."""
    out = []
    for lo, hi in sorted(intervals):
        if out and lo <= out[-1][1]:
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return out


def union_length(intervals):
    return sum(hi - lo for lo, hi in merged(intervals))


def read_repeats(path):
    """Lowercase runs of a BED file (record, start, end), by record, sorted."""
    runs = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith(("#", "track", "browser")):
                name, start, end = line.split("\t")[:3]
                runs.setdefault(name, []).append((int(start), int(end)))
    for intervals in runs.values():
        intervals.sort()
    return runs


def masked_length(runs, lo, hi):
    """Bases of [lo, hi) inside the sorted disjoint intervals `runs`."""
    i = bisect.bisect_right(runs, (lo, float("inf"))) - 1
    total = 0
    for start, end in runs[max(i, 0):]:
        if start >= hi:
            break
        total += max(0, min(hi, end) - max(lo, start))
    return total


def score_details(regions, hits, tolerance=TOLERANCE, repeats=None):
    """score()'s figures and, with `repeats` (read_repeats of the query's
    lowercase runs), the sensitivity over the planted bases outside them and
    the significant off-planted hits lying mostly (half their query bases or
    more) in them: similarity between repeat copies, real but not what was
    planted; `fp` then counts the others only."""
    by_query = {}
    for i, r in enumerate(regions):
        by_query.setdefault(r[0], []).append((r[1], i))
    for entries in by_query.values():
        entries.sort()
    longest = max((r[2] - r[1] for r in regions), default=0)
    covered = {i: [] for i in range(len(regions))}
    fp = repeat_hits = 0
    for q, qlo, qhi, s, slo, shi, strand, evalue in hits:
        on_planted = False
        entries = by_query.get(q, [])
        # Only regions starting within `longest` before the hit can meet it.
        first = bisect.bisect_left(entries, (qlo - longest, -1))
        for _, i in entries[first:bisect.bisect_left(entries, (qhi, -1))]:
            rq, rqs, rqe, rs, rss, rse, rstrand = regions[i]
            if rs != s:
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
        if on_planted or not (evalue is None or evalue < FP_EVALUE):
            continue
        if repeats is not None and 2 * masked_length(repeats.get(q, []), qlo, qhi) >= qhi - qlo:
            repeat_hits += 1
        else:
            fp += 1
    planted = sum(r[2] - r[1] for r in regions)
    found = sum(union_length(v) for v in covered.values())
    out = dict(sensitivity=found / planted if planted else 0.0, fp=fp, repeat_hits=repeat_hits)
    if repeats is not None:
        planted_out = found_out = 0
        for i, r in enumerate(regions):
            runs = repeats.get(r[0], [])
            planted_out += r[2] - r[1] - masked_length(runs, r[1], r[2])
            found_out += sum(hi - lo - masked_length(runs, lo, hi) for lo, hi in merged(covered[i]))
        out["sensitivity_outside"] = found_out / planted_out if planted_out else 0.0
    return out


def score(regions, hits, tolerance=TOLERANCE):
    d = score_details(regions, hits, tolerance)
    return d["sensitivity"], d["fp"]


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
