#!/usr/bin/env python3
"""velk's pair report (--report: the one-to-one set's identity and aligned
fractions) against MUMmer's dnadiff (nucmer, delta-filter -1) and fastANI on
the same pairs, and against the simulator's truth on distant pairs.

  genome_comparison.py [--velk build/velk] [--work /tmp/velk-genomes] [--data DIR] [--threads N]
                       [--results bench/RESULTS.md] [--check]

Pairs: the Klebsiella genomes of DIR (default /work/data/kleborate, else
bench/data/kleborate; every *.fna, each pair once), bench/simulate.py pairs of
2 Mbp with 100 planted homologies at 75% and 70% identity, and the 454
contigs of DIR/../abacas/454AllContigs.fna against HS11286 when present.
Per pair: velk's report at its defaults and with --min-identity 75 (the same
search, merged twice from one --save-results file); dnadiff's aligned bases of
each genome, its 1-to-1 AvgIdentity and the bases its 1-to-1 alignments cover
(from its .1coords); fastANI's ANI (or none). The simulator's truth identity of
a planted copy is 100 x 0.996 x (1 - s) / 1.004 for s substitutions and 4
insertions and 4 deletions per 1000 bases (bench/simulate.py's rates).

Each tool's output is kept in --work and reused by a later run (delete the
folder to run them again).

--check is CI's small case: one 300 kbp simulated pair at 90% identity; it
fails (status 1) unless velk's one-to-one set covers at least 98% of the bases
that nucmer's 1-to-1 set covers on each side and velk's identity is within 1
point of dnadiff's and of the truth. Without --check the table is written as a
section of --results.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from results_section import write_section  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HEADING = "## Genome comparison against MUMmer and fastANI (bench/genome_comparison.py)"


def run(command, **kw):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kw)


def velk_reports(velk, query, subject, work, threads):
    """Report genome lines (query side, subject side) at the defaults and with --min-identity 75."""
    saved = os.path.join(work, "velk.res")
    base = [velk] + (["--threads", str(threads)] if threads else [])
    if not os.path.exists(saved):
        run(base + ["--quiet", "--save-results", saved + ".part", query, subject])
        os.rename(saved + ".part", saved)
    out = {}
    for label, options in (("default", []), ("min75", ["--min-identity", "75"])):
        report = os.path.join(work, f"report-{label}.tsv")
        run(base + ["--quiet", "-d", "2", "-o", os.devnull, "--merge", saved, "--report", report] + options
            + [query, subject])
        with open(report) as f:
            header = f.readline().rstrip("\n").split("\t")
            rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]
        whole = {row["side"]: row for row in rows if row["record"] == "*"}
        out[label] = whole
    return out


def covered(ranges):
    total, reach = 0, None
    for start, end in sorted(ranges):
        if reach is None or start > reach:
            total += end - start
            reach = end
        elif end > reach:
            total += end - reach
            reach = end
    return total


def dnadiff(query, subject, work):
    """dnadiff with velk's query as REF and velk's subject as QRY."""
    prefix = os.path.join(work, "dnadiff")
    if not os.path.exists(prefix + ".report"):
        run(["dnadiff", "-p", prefix, query, subject])
    figures = {}
    section = None
    with open(prefix + ".report") as f:
        for line in f:
            words = line.split()
            if line.startswith("["):
                section = line.strip()
            if not words:
                continue
            if words[0] == "AlignedBases":
                figures["ref_aligned"] = float(words[1].split("(")[1].rstrip("%)"))
                figures["qry_aligned"] = float(words[2].split("(")[1].rstrip("%)"))
            if words[0] == "TotalBases":
                figures["ref_bases"], figures["qry_bases"] = int(words[1]), int(words[2])
            if words[0] == "AvgIdentity" and "one_to_one_identity" not in figures and section == "[Alignments]":
                figures["one_to_one_identity"] = float(words[1])
    ref, qry = {}, {}
    with open(prefix + ".1coords") as f:
        for line in f:
            c = line.split("\t")
            if len(c) < 13:
                continue
            s1, e1, s2, e2 = int(c[0]), int(c[1]), int(c[2]), int(c[3])
            ref.setdefault(c[11], []).append((min(s1, e1) - 1, max(s1, e1)))
            qry.setdefault(c[12].strip(), []).append((min(s2, e2) - 1, max(s2, e2)))
    figures["ref_one_to_one"] = sum(covered(r) for r in ref.values())
    figures["qry_one_to_one"] = sum(covered(r) for r in qry.values())
    return figures


def fastani(query, subject, work):
    out = os.path.join(work, "fastani.txt")
    if not os.path.exists(out):
        run(["fastANI", "-q", query, "-r", subject, "-o", out])
    with open(out) as f:
        fields = f.readline().split()
    return float(fields[2]) if len(fields) >= 3 else None


def truth_identity(subst):
    return 100.0 * 0.996 * (1 - subst / 100.0) / 1.004


def compare(name, query, subject, work, args, truth=None):
    os.makedirs(work, exist_ok=True)
    v = velk_reports(args.velk, query, subject, work, args.threads)
    d = dnadiff(query, subject, work)
    a = fastani(query, subject, work)
    return {"pair": name, "velk": v, "dnadiff": d, "fastani": a, "truth": truth}


def pct(part, whole):
    return 100.0 * part / whole if whole else 0.0


def row_of(r):
    v, d = r["velk"]["default"], r["dnadiff"]
    v75 = r["velk"]["min75"]
    q, s = v["query"], v["subject"]
    fastani_text = f"{r['fastani']:.2f}" if r["fastani"] is not None else "none"
    truth = f"{r['truth']:.2f}" if r["truth"] is not None else ""
    return (f"| {r['pair']} | {q['identity']} | {v75['query']['identity']} | {d['one_to_one_identity']:.2f} | "
            f"{fastani_text} | {truth} | "
            f"{100 * float(q['aligned_fraction']):.2f} / {100 * float(s['aligned_fraction']):.2f} | "
            f"{100 * float(v75['query']['aligned_fraction']):.2f} / "
            f"{100 * float(v75['subject']['aligned_fraction']):.2f} | "
            f"{d['ref_aligned']:.2f} / {d['qry_aligned']:.2f} | "
            f"{pct(d['ref_one_to_one'], d['ref_bases']):.2f} / {pct(d['qry_one_to_one'], d['qry_bases']):.2f} | "
            f"{int(q['aligned_one_to_one']) - d['ref_one_to_one']:+d} / "
            f"{int(s['aligned_one_to_one']) - d['qry_one_to_one']:+d} |")


def simulated(work, name, subst, length, homologies, seed):
    prefix = os.path.join(work, name)
    if not os.path.exists(prefix + ".query.fa"):
        run([sys.executable, os.path.join(HERE, "simulate.py"), prefix, "--length", str(length), "--homologies",
             str(homologies), "--subst", str(subst), "--seed", str(seed)])
    return prefix + ".query.fa", prefix + ".subject.fa"


def check(args):
    work = os.path.join(args.work, "check")
    os.makedirs(work, exist_ok=True)
    q, s = simulated(work, "near", 10, 300000, 30, 7)
    r = compare("simulated 90%", q, s, os.path.join(work, "run"), args, truth_identity(10))
    v, d = r["velk"]["default"], r["dnadiff"]
    identity = float(v["query"]["identity"])
    problems = []
    if int(v["query"]["aligned_one_to_one"]) < 0.98 * d["ref_one_to_one"]:
        problems.append(f"query side: velk {v['query']['aligned_one_to_one']} bases, nucmer {d['ref_one_to_one']}")
    if int(v["subject"]["aligned_one_to_one"]) < 0.98 * d["qry_one_to_one"]:
        problems.append(f"subject side: velk {v['subject']['aligned_one_to_one']} bases, nucmer {d['qry_one_to_one']}")
    if abs(identity - d["one_to_one_identity"]) > 1.0:
        problems.append(f"identity: velk {identity}, dnadiff {d['one_to_one_identity']}")
    if abs(identity - r["truth"]) > 1.0:
        problems.append(f"identity: velk {identity}, truth {r['truth']:.2f}")
    print(row_of(r))
    for p in problems:
        print("genome_comparison: " + p, file=sys.stderr)
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velk", default=os.path.join(HERE, "..", "build", "velk"))
    ap.add_argument("--work", default="/tmp/velk-genomes")
    ap.add_argument("--data", default=None)
    ap.add_argument("--threads", type=int, default=0)
    ap.add_argument("--results", default=os.path.join(HERE, "RESULTS.md"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    args.velk = os.path.abspath(args.velk)
    for tool in ("dnadiff", "nucmer", "fastANI"):
        if not shutil.which(tool):
            print(f"genome_comparison: {tool} is missing (Debian packages mummer and fastani)", file=sys.stderr)
            return 1
    if args.check:
        return check(args)
    data = args.data or next((d for d in ("/work/data/kleborate", os.path.join(HERE, "data", "kleborate"))
                              if os.path.isdir(d)), None)
    results = []
    genomes = sorted(glob.glob(os.path.join(data, "*.fna"))) if data else []
    for i, a in enumerate(genomes):
        for b in genomes[i + 1:]:
            name = f"{os.path.basename(a)[:-4]} / {os.path.basename(b)[:-4]}"
            results.append(compare(name, a, b, os.path.join(args.work, f"kleb-{i}-{genomes.index(b)}"), args))
            print(row_of(results[-1]), flush=True)
    for subst, seed in ((25, 11), (30, 12)):
        q, s = simulated(args.work, f"distant{subst}", subst, 2000000, 100, seed)
        results.append(compare(f"simulated {100 - subst}%", q, s, os.path.join(args.work, f"sim{subst}"), args,
                               truth_identity(subst)))
        print(row_of(results[-1]), flush=True)
    contigs = os.path.join(os.path.dirname(data), "abacas", "454AllContigs.fna") if data else ""
    hs = os.path.join(data, "Klebs_HS11286.fna") if data else ""
    if os.path.exists(contigs) and os.path.exists(hs):
        results.append(compare("454 contigs / HS11286", contigs, hs, os.path.join(args.work, "contigs"), args))
        print(row_of(results[-1]), flush=True)
    section = [
        HEADING,
        "",
        "What `velk --report` says of a pair (the one-to-one set, `--keep one-to-one`'s rule) beside MUMmer's",
        "`dnadiff` (nucmer, then `delta-filter -1`) and fastANI, all at their defaults; velk with `--min-identity 75`",
        "too (the search is the same, merged twice from one `--save-results` file). Identity in percent; fractions",
        "are of the first genome (velk's query, dnadiff's REF) / the second. \"velk - nucmer\" is the bases velk's",
        "one-to-one set covers minus those nucmer's 1-to-1 set covers, per genome. Truth: the simulator's identity",
        "of a planted copy (substitutions, 4 insertions and 4 deletions per 1000 bases).",
        "",
        "| pair | velk identity | velk, --min-identity 75 | dnadiff 1-to-1 AvgIdentity | fastANI | truth | "
        "velk one-to-one fractions | the same, --min-identity 75 | dnadiff AlignedBases | nucmer 1-to-1 fractions | "
        "velk - nucmer bases |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ] + [row_of(r) for r in results] + [
        "",
        "Read with the targets of the one-to-one set in mind:",
        "- Klebsiella pairs, defaults: aligned fractions within 0.8 points of dnadiff's AlignedBases, identity within",
        "  0.3 points of fastANI's on every pair, but 0.35 to 0.44 points below dnadiff's on three of the six: velk's",
        "  one-to-one set also holds diverged stretches (75 to 85% identity, tens of kbp a genome) that nucmer's 20-base",
        "  exact anchors do not reach, so it covers 9 to 47 kbp more of each genome than nucmer's 1-to-1 set.",
        "- With `--min-identity 75` (a value chosen on these pairs; 80 leaves the MGH78578 fraction 2.1 points",
        "  short) every Klebsiella pair is within 0.3 points of both dnadiff and fastANI and within 2 points of",
        "  dnadiff's fractions.",
        "- Simulated distant pairs: nucmer aligns nothing and fastANI reports nothing; velk's one-to-one set covers",
        "  the planted 16% of each genome at 74.38% (truth 74.40) and 69.66% (truth 69.44).",
        "- The 454 contigs are of another species (fastANI 81.6): velk's one-to-one set covers about three times the",
        "  bases of nucmer's, at 75.4% identity.",
        "",
        "Counts and identities, not times: they do not depend on the machine or its load. The processor time that",
        "`--keep one-to-one --report` adds is in the next section.",
    ]
    write_section(args.results, HEADING, section)
    return 0


if __name__ == "__main__":
    sys.exit(main())
