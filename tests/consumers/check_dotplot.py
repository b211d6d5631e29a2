#!/usr/bin/env python3
"""Checks the segments scripts/velk-dotplot draws, through its --dump file.

A generated pair (bench/simulate.py: three records on each side, planted
homologies on both strands) is searched by velk in PAF, -d 2 and -d 5; the
three give the same segments, every planted homology is drawn on its strand
along its own diagonal, and --min-length and --evalue leave out what they
say. The pair's records in one file, compared with itself, are drawn in the
upper triangle only, without the records' trivial self alignments. The
picture is a PNG or an SVG by the name given.

Usage: check_dotplot.py VELK_BINARY WORK_DIR
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DOTPLOT = os.path.join(ROOT, "scripts", "velk-dotplot")
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def run(args, ok=True):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if ok and done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr[-2000:]))
    return done


def dotplot(work, results, fastas, picture, *options):
    dump = os.path.join(work, os.path.basename(picture) + ".tsv")
    run([sys.executable, DOTPLOT, results] + fastas + ["-o", os.path.join(work, picture), "--dump", dump]
        + list(options))
    rows = []
    with open(dump) as f:
        for line in f:
            c = line.rstrip("\n").split("\t")
            rows.append(tuple(int(v) for v in c[:4]) + (c[4], float(c[5])) + tuple(c[6:]))
    return rows


def offsets(fasta):
    off, total = {}, 0
    name = None
    with open(fasta) as f:
        for line in f:
            if line.startswith(">"):
                name = line[1:].strip()
                off[name] = total
            else:
                total += len(line.strip())
    return off


def planted(prefix):
    q_off, s_off = offsets(prefix + ".query.fa"), offsets(prefix + ".subject.fa")
    out = []
    with open(prefix + ".truth.tsv") as f:
        next(f)
        for line in f:
            q, qs, qe, s, ss, se, strand = line.split()
            out.append((q_off[q] + int(qs), q_off[q] + int(qe), s_off[s] + int(ss), s_off[s] + int(se), strand))
    return out


def covers(rows, box, mirrored=False):
    """Fraction of a planted query range drawn on its strand and diagonal."""
    qs, qe, ss, se, strand = box
    length = qe - qs
    tolerance = 50 + length // 20
    covered = 0
    for x1, y1, x2, y2, s, *_ in rows:
        if mirrored:
            x1, y1, x2, y2 = y1, x1, y2, x2
            if s == "-":
                x1, y1, x2, y2 = x2, y2, x1, y1
        if s != strand:
            continue
        lo, hi = min(x1, x2), max(x1, x2)
        if hi <= qs or lo >= qe:
            continue
        if strand == "+":
            on_diagonal = abs((x1 - qs) - (y1 - ss)) <= tolerance and x2 > x1 and y2 > y1
        else:
            on_diagonal = abs((qe - x1) - (y1 - ss)) <= tolerance and x2 < x1 and y2 > y1
        if on_diagonal:
            covered += min(hi, qe) - max(lo, qs)
    return covered / length


def main():
    velk, work = sys.argv[1], sys.argv[2]
    prefix = os.path.join(work, "pair")
    run([sys.executable, os.path.join(ROOT, "bench", "simulate.py"), prefix, "--length", "160000",
         "--homologies", "8", "--records", "3", "--subst", "12", "--seed", "11"])
    fastas = [prefix + ".query.fa", prefix + ".subject.fa"]
    results = {}
    for name, options in (("paf", ["--format", "paf"]), ("tab", ["-d", "2"]), ("psl", ["-d", "5"])):
        results[name] = os.path.join(work, "pair." + name)
        with open(results[name], "w") as f:
            f.write(run([velk] + options + fastas).stdout)

    rows = {name: dotplot(work, path, fastas, name + ".png") for name, path in results.items()}
    paf_lines = [l.split("\t") for l in open(results["paf"]).read().splitlines()]
    check(len(rows["paf"]) == len(paf_lines) >= 8, "one segment per PAF line (%d, %d)" % (len(rows["paf"]), len(paf_lines)))
    for other in ("tab", "psl"):
        same = len(rows[other]) == len(rows["paf"]) and all(
            a[:5] + a[6:] == b[:5] + b[6:] and abs(a[5] - b[5]) <= 0.011 for a, b in zip(rows["paf"], rows[other]))
        check(same, "the %s output gives the segments of the PAF" % other)
    for box in planted(prefix):
        check(covers(rows["paf"], box) >= 0.8, "planted %s is drawn on its strand and diagonal" % (box,))

    # headers with a description: results that name records by the first
    # word (--first-word-names) find them too
    described = []
    for path in fastas:
        described.append(path + ".described.fa")
        with open(described[-1], "w") as f:
            for line in open(path):
                f.write(line.rstrip("\n") + " a description\n" if line.startswith(">") else line)
    check([r[:6] for r in dotplot(work, results["paf"], described, "described.png")] == [r[:6] for r in rows["paf"]],
          "first-word record names resolve against described headers")

    # filters
    long_rows = dotplot(work, results["paf"], fastas, "long.svg", "--min-length", "3000")
    check(len(long_rows) == sum(1 for c in paf_lines if int(c[3]) - int(c[2]) >= 3000) and
          all(abs(r[2] - r[0]) >= 3000 for r in long_rows) and len(long_rows) < len(rows["paf"]),
          "--min-length 3000 keeps the query ranges of 3000 bases or more")
    evalues = [float(t[5:]) for c in paf_lines for t in c[12:] if t.startswith("ZE:f:")]
    strict = dotplot(work, results["tab"], fastas, "strict.png", "--evalue", "1e-100")
    check(len(strict) == sum(1 for e in evalues if e <= 1e-100) and len(strict) < len(rows["paf"]),
          "--evalue 1e-100 keeps the alignments of E-value 1e-100 or less")
    refused = run([sys.executable, DOTPLOT, results["psl"]] + fastas + ["-o", os.path.join(work, "x.png"),
                   "--evalue", "1"], ok=False)
    check(refused.returncode != 0 and "PSL" in refused.stderr, "--evalue on PSL is refused")
    check(open(os.path.join(work, "paf.png"), "rb").read(8) == b"\x89PNG\r\n\x1a\n", "a PNG for .png")
    check(b"<svg" in open(os.path.join(work, "long.svg"), "rb").read(2000), "an SVG for .svg")

    # self-comparison: both files' records in one
    both = os.path.join(work, "both.fa")
    with open(both, "w") as f:
        for path in fastas:
            f.write(open(path).read())
    self_paf = os.path.join(work, "self.paf")
    with open(self_paf, "w") as f:
        f.write(run([velk, "--format", "paf", both]).stdout)
    self_rows = dotplot(work, self_paf, [both], "self.png")
    check(self_rows and all(y1 + y2 >= x1 + x2 for x1, y1, x2, y2, *_ in self_rows),
          "a self-comparison is drawn in the upper triangle")
    check(not any(r[0] == r[1] and r[2] == r[3] for r in self_rows), "the trivial self alignments are left out")
    subject_offset = offsets(both)["subject_0"]
    for qs, qe, ss, se, strand in planted(prefix):
        box = (qs, qe, ss + subject_offset, se + subject_offset, strand)
        check(covers(self_rows, box) >= 0.8, "self-comparison: planted %s is drawn above the diagonal" % (box,))

    for failure in FAILURES:
        print("FAIL:", failure)
    print("dotplot: %d segments from PAF, -d 2 and -d 5, %d in the self-comparison; %d failed checks"
          % (len(rows["paf"]), len(self_rows), len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
