#!/usr/bin/env python3
"""Where velk stops short of lastz: every stretch of the first sequence that
lastz aligns and velk does not, classified by what velk's debugging dump and
counters say happened there.

  coverage_gaps.py run Q.fa S.fa [--velk V] [--lastz L] [--evalue 1e-3] [-- VELK OPTIONS]
      runs lastz (defaults, lowercase unmasked as velk reads it) and
      velk -d 2 --debug-dump, then classifies
  coverage_gaps.py files --lastz-hits L.tsv --velk-hits V.tsv --dump D.tsv --log V.err
      classifies outputs made beforehand: lastz's --format=general:name1,
      zstart1,end1,name2,strand2,zstart2+,end2+,score,text1,text2, velk -d 2,
      velk's --debug-dump file and velk's standard error

The first sequence is lastz's target and velk's query (one record each side;
the dump names records by their index). A stretch is a maximal run of first-
sequence bases inside one lastz alignment (the best-scoring one where several
overlap) that no velk alignment with E below the cut covers, on any strand.
Each stretch gets the first category whose evidence lies on the stretch, in
both sequences and on its diagonal (within SLACK bases), on the lastz
alignment's strand:

  E-value             velk reports an alignment there, with E at or above the cut
  filtered            an MA survived grouping and was dropped by the filter
  entropy             a candidate was dropped by the low-complexity filter
  not grouped         velk alignments end on both sides and were not merged
  window              the alignment next to it stopped at the extension window
                      rho + delta + 1 (the longest reach of an extension)
  band                lastz's path drifts more than delta diagonals there
  X-drop              the alignment next to it stopped inside the window
  below threshold     chains were built there but never scored above the threshold
  lone seed hits      seeds hit lastz's path there but formed no chain
  no seed hit         no seed of velk's table hits lastz's path there
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers"))
from score import merged as union  # noqa: E402

SLACK = 100
LASTZ_FORMAT = "--format=general:name1,zstart1,end1,name2,strand2,zstart2+,end2+,score,text1,text2"
CATEGORIES = ["E-value", "filtered", "entropy", "not grouped", "window", "band", "X-drop",
              "below threshold", "lone seed hits", "no seed hit"]
PURINE = set("AGR")


def fasta_names(path):
    """Record names as lastz gives them (the header's first word), in file order."""
    with open(path) as f:
        return [line[1:].split()[0] for line in f if line.startswith(">")]


def velk_names(path):
    """velk's record name (the whole header, blanks as "_") -> lastz's name."""
    with open(path) as f:
        headers = [line[1:].rstrip("\r\n") for line in f if line.startswith(">")]
    return {h.replace(" ", "_").replace("\t", "_")[:1024]: h.split()[0] for h in headers}


def read_lastz(path):
    """lastz alignments: (name1, start1, end1, name2, strand, start2, end2, score, text1, text2)."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            n1, a1, b1, n2, strand, a2, b2, score, t1, t2 = line.rstrip("\n").split("\t")
            out.append((n1, int(a1), int(b1), n2, strand, int(a2), int(b2), int(score), t1, t2))
    return out


def read_velk_hits(path, qnames, snames):
    """velk -d 2 lines as (query, strand, qstart, qend, sstart, send, subject, evalue), 0-based, exclusive ends."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            c = line.rstrip("\n").split("\t")
            qs, qe, ss, se = int(c[6]), int(c[7]), int(c[8]), int(c[9])
            strand = "+" if ss <= se else "-"
            out.append((qnames.get(c[0], c[0]), strand, qs - 1, qe, min(ss, se) - 1, max(ss, se),
                        snames.get(c[1], c[1]), float(c[10])))
    return out


def read_dump(path, qnames, snames):
    """Evidence by kind: lists of (query, strand, qstart, qend, sstart, send, subject, extra)."""
    ev = defaultdict(list)
    with open(path) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            kind, qname, sname = c[0], qnames[int(c[1])], snames[int(c[3])]
            strand = "-" if c[2] == "1" else "+"
            if kind == "chain":
                for t in c[4].split():
                    qs, qe, ss, se = map(int, t.split(":"))
                    ev["tuple"].append((qname, strand, qs, qe, ss, se, sname, None))
            elif kind == "candidate":
                qs, qe, ss, se = map(int, c[4:8])
                fate, left, right, w0 = c[10], int(c[11]), int(c[12]), int(c[13])
                ev["candidate-" + fate].append((qname, strand, qs, qe, ss, se, sname, (left, right, w0)))
            elif kind in ("grouped", "kept"):
                qs, qe, ss, se = map(int, c[4:8])
                ev[kind].append((qname, strand, qs, qe, ss, se, sname, None))
    return ev


def read_log(path):
    with open(path) as f:
        text = f.read()
    seeds = re.findall(r'seed\[\d+\]: pattern = "([^"]*)"', text)
    value = lambda key: int(re.search(r"\b" + key + r"\s*=\s*(\d+)", text).group(1))
    counters = {}
    for key in ("single hit", "chains built", "align. tested", "align. detected"):
        # one block per chunk worker
        counters[key] = sum(int(n) for n in re.findall(r"# " + re.escape(key) + r"\s*=.*total:\s*(\d+)", text))
    return seeds, value("rho"), value("delta"), counters


def columns(a):
    """Per alignment column: (first position or None, second forward position or None)."""
    _, q, _, _, strand, s0, s1, _, t1, t2 = a
    cols, s = [], (s0 if strand == "+" else s1 - 1)
    for x, y in zip(t1, t2):
        cols.append((q if x != "-" else None, s if y != "-" else None))
        if x != "-":
            q += 1
        if y != "-":
            s += 1 if strand == "+" else -1
    return cols


def seed_hit_positions(a, seeds):
    """First-sequence positions covered by a seed word that hits lastz's path (no gap inside)."""
    t1, t2 = a[8].upper(), a[9].upper()
    cols = columns(a)
    if a[4] == "-":  # velk reads the first sequence reversed against the second forward
        t1, t2, cols = t1[::-1], t2[::-1], cols[::-1]
    hit = set()
    for seed in seeds:
        span = len(seed)
        for i in range(len(t1) - span + 1):
            ok = True
            for k, c in enumerate(seed):
                x, y = t1[i + k], t2[i + k]
                if x == "-" or y == "-" or x == "N" or y == "N":
                    ok = False
                elif c == "#" and x != y:
                    ok = False
                elif c == "@" and (x in PURINE) != (y in PURINE):
                    ok = False
                if not ok:
                    break
            if ok:
                hit.update(cols[i + k][0] for k in range(span))
    return hit


def diagonal(strand, q, s):
    return s - q if strand == "+" else s + q


def matches(e, qname, strand, a, b, d_low, d_high, s_low, s_high, sname):
    if e[0] != qname or e[1] != strand or e[6] != sname or e[3] <= a or e[2] >= b:
        return False
    if e[5] <= s_low - SLACK or e[4] >= s_high + SLACK:
        return False
    corners = [diagonal(strand, e[2], e[4]), diagonal(strand, e[3], e[5]),
               diagonal(strand, e[2], e[5]), diagonal(strand, e[3], e[4])]
    return max(corners) >= d_low - SLACK and min(corners) <= d_high + SLACK


def classify(lastz, velk_hits, ev, seeds, delta, cut):
    covered = defaultdict(list)
    for h in velk_hits:
        if h[7] < cut:
            covered[h[0]].append((h[2], h[3]))
    covered = {k: union(v) for k, v in covered.items()}
    claimed = defaultdict(set)
    stretches = []  # (category, bases)
    for a in sorted(lastz, key=lambda a: -a[7]):
        qname, strand = a[0], a[4]
        cols = columns(a)
        to_second = {}
        for q, s in cols:
            if q is not None and s is not None:
                to_second[q] = s
        inside = [iv for iv in covered.get(qname, []) if iv[1] > a[1] and iv[0] < a[2]]
        mine = [q for q in range(a[1], a[2]) if q not in claimed[qname]]
        claimed[qname].update(mine)
        runs, start, prev = [], None, None
        for q in mine:
            if any(s <= q < e for s, e in inside):
                continue
            if start is not None and q == prev + 1:
                prev = q
                continue
            if start is not None:
                runs.append((start, prev + 1))
            start = prev = q
        if start is not None:
            runs.append((start, prev + 1))
        hits = None
        for lo, hi in runs:
            seconds = [to_second[q] for q in range(lo, hi) if q in to_second]
            if not seconds:  # a stretch of first-sequence bases facing a gap
                seconds = [to_second[min(to_second, key=lambda q: abs(q - lo))]]
            s_low, s_high = min(seconds), max(seconds) + 1
            diags = [diagonal(strand, q, to_second[q]) for q in range(lo, hi) if q in to_second] or \
                    [diagonal(strand, lo, s_low)]
            d_low, d_high = min(diags), max(diags)
            key = (qname, strand, lo, hi, d_low, d_high, s_low, s_high, a[3])
            near = lambda kind: [e for e in ev.get(kind, []) if matches(e, *key)]
            cat = None
            if any(matches(h, *key) for h in velk_hits):
                cat = "E-value"
            elif near("grouped") and not near("kept"):
                cat = "filtered"
            elif near("candidate-entropy"):
                cat = "entropy"
            else:
                side = classify_stop(ev, key, velk_hits, cut)
                if side:
                    cat = side
                    if cat == "X-drop" and d_high - d_low > delta:
                        cat = "band"
                elif near("candidate-score") or near("tuple"):
                    cat = "below threshold"
                else:
                    if hits is None:
                        hits = seed_hit_positions(a, seeds)
                    cat = "lone seed hits" if any(q in hits for q in range(lo, hi)) else "no seed hit"
            stretches.append((cat, hi - lo))
    return stretches


def classify_stop(ev, key, velk_hits, cut):
    """Category of a stretch that a reported alignment borders, or None."""
    qname, strand, lo, hi = key[:4]
    wide = (qname, strand, lo - 1, hi + 1) + key[4:]
    ends = [h for h in velk_hits if h[7] < cut and matches(h, *wide)]
    left = [h for h in ends if h[3] <= lo + 1]
    right = [h for h in ends if h[2] >= hi - 1]
    if not left and not right:
        return None
    if left and right:
        return "not grouped"
    # The candidate whose extension made the bordering end, and that side's reach.
    for e in ev.get("candidate-ma", []):
        if e[0] != qname or e[1] != strand or e[6] != key[8]:
            continue
        reach_left, reach_right, w0 = e[7]
        if left and abs(e[3] - lo) <= 1:
            reach = reach_right if strand == "+" else reach_left
        elif right and abs(e[2] - hi) <= 1:
            reach = reach_left if strand == "+" else reach_right
        else:
            continue
        if reach >= w0:
            return "window"
    return "X-drop"


def covered_bases(intervals_by_name):
    return sum(e - s for v in intervals_by_name.values() for s, e in union(v))


def run_tools(query, subject, velk, lastz, options, work):
    """Runs lastz and velk into `work`; returns the paths of their hits, the dump and velk's log."""
    lastz_hits = os.path.join(work, "lastz.tsv")
    with open(lastz_hits, "w") as out:
        subprocess.run([lastz, query + "[multiple,unmask]", subject + "[unmask]", LASTZ_FORMAT], stdout=out, check=True)
    velk_hits, dump, log = (os.path.join(work, n) for n in ("velk.tsv", "dump.tsv", "velk.err"))
    with open(velk_hits, "w") as out, open(log, "w") as err:
        subprocess.run([velk, "-d", "2", "--debug-dump", dump] + list(options) + [query, subject],
                       stdout=out, stderr=err, check=True)
    return lastz_hits, velk_hits, dump, log


def analyse(query, subject, lastz_hits, velk_hits, dump, log, cut):
    seeds, rho, delta, counters = read_log(log)
    lastz = read_lastz(lastz_hits)
    hits = read_velk_hits(velk_hits, velk_names(query), velk_names(subject))
    ev = read_dump(dump, fasta_names(query), fasta_names(subject))
    stretches = classify(lastz, hits, ev, seeds, delta, cut)
    lz, vk = defaultdict(list), defaultdict(list)
    for a in lastz:
        lz[a[0]].append((a[1], a[2]))
    for h in hits:
        if h[7] < cut:
            vk[h[0]].append((h[2], h[3]))
    lastz_bases = covered_bases(lz)
    missed = sum(b for _, b in stretches)
    return {"lastz": lastz_bases, "velk": covered_bases(vk), "shared": lastz_bases - missed, "missed": missed,
            "stretches": stretches, "counters": counters, "rho": rho, "delta": delta, "cut": cut}


def report(r, label):
    """The analysis as markdown lines."""
    lz = max(1, r["lastz"])
    c = r["counters"]
    lines = ["%s: lastz covers %d first-sequence bases, velk (E < %g) %d; velk misses %d of lastz's (%.1f%%)."
             % (label, r["lastz"], r["cut"], r["velk"], r["missed"], 100.0 * r["missed"] / lz),
             "velk counters: %d single hits, %d chains built, %d chains tested, %d MAs detected; rho %d, delta %d."
             % (c["single hit"], c["chains built"], c["align. tested"], c["align. detected"], r["rho"], r["delta"]),
             "",
             "| where velk stops | stretches | bases | share of lastz's bases |",
             "|---|---|---|---|"]
    for cat in CATEGORIES:
        sizes = [b for k, b in r["stretches"] if k == cat]
        if sizes:
            lines.append("| %s | %d | %d | %.3f |" % (cat, len(sizes), sum(sizes), sum(sizes) / lz))
    return lines


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="mode", required=True)
    run = sub.add_parser("run")
    run.add_argument("query")
    run.add_argument("subject")
    run.add_argument("--velk", default="velk")
    run.add_argument("--lastz", default="lastz")
    run.add_argument("--label", default=None)
    files = sub.add_parser("files")
    files.add_argument("--lastz-hits", required=True)
    files.add_argument("--velk-hits", required=True)
    files.add_argument("--dump", required=True)
    files.add_argument("--log", required=True)
    files.add_argument("--query", required=True, help="the first FASTA file (record names)")
    files.add_argument("--subject", required=True, help="the second FASTA file (record names)")
    files.add_argument("--label", default="pair")
    for p in (run, files):
        p.add_argument("--evalue", type=float, default=1e-3)
    args = argv[1:]
    velk_options = args[args.index("--") + 1:] if "--" in args else []
    a = ap.parse_args(args[:args.index("--")] if "--" in args else args)

    if a.mode == "run":
        label = a.label or "%s vs %s" % (os.path.basename(a.query), os.path.basename(a.subject))
        with tempfile.TemporaryDirectory(prefix="coverage-gaps-") as work:
            paths = run_tools(a.query, a.subject, a.velk, a.lastz, velk_options, work)
            result = analyse(a.query, a.subject, *paths, a.evalue)
    else:
        label = a.label
        result = analyse(a.query, a.subject, a.lastz_hits, a.velk_hits, a.dump, a.log, a.evalue)
    print("\n".join(report(result, label)))


if __name__ == "__main__":
    main(sys.argv)
