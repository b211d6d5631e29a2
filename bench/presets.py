#!/usr/bin/env python3
"""velk's presets against lastz on real DNA and against the planted truth of
simulated pairs; writes (or replaces) its own section of bench/RESULTS.md.

  presets.py --velk VELK --data DIR [--lastz LASTZ] [--repeats 3] [--out FILE]

DIR holds lastz/{human,cow,pseudopig,pseudocat}.fa (bench/peers/run fetches
them from Debian's lastz-examples); the simulated pairs are made in
DIR/presets by bench/simulate.py. Runs are sequential; wall times are medians.
"""
import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
sys.path.insert(0, os.path.join(BENCH, "peers"))
import coverage_gaps  # noqa: E402
import results_section  # noqa: E402
import score  # noqa: E402

HEADING = "## Presets on real DNA (bench/presets.py)"
CUT = 1e-3
RUNS = [("defaults", []), ("--preset mammal", ["--preset", "mammal"]),
        ("--preset bacteria-distant", ["--preset", "bacteria-distant"]), ("--preset genome", ["--preset", "genome"])]
# lastz's scale: HOXD70 (as 16 values), gaps 400 + 30 per base, its x-drops
# 910 (ungapped) and 9400 (gapped), which -X cannot give.
HOXD70 = ["-C", "91,-114,-31,-123,-114,100,-125,-31,-31,-125,100,-114,-123,-31,-114,91", "-G", "-430,-30"]
PAIR_RUNS = RUNS + [("--preset mammal, HOXD70 --xdrop-wide %d" % x,
                     ["--preset", "mammal"] + HOXD70 + ["--xdrop-wide", str(x)]) for x in (910, 9400)]
PAIRS = [("alpha-globin, human vs cow", "human.fa", "cow.fa"),
         ("pseudo-pig vs pseudo-cat", "pseudopig.fa", "pseudocat.fa")]
SIMULATED = [("sim%d" % r, ["--subst", str(r), "--seed", str(r)]) for r in (15, 25, 30, 35, 40)] + \
            [("unrelated-a", ["--unrelated", "--seed", "7"]), ("unrelated-b", ["--unrelated", "--seed", "8"])]


WHY = """With the defaults velk loses about a third of lastz's alpha-globin bases, in three parts of
similar size (tables below): alignments found but with E above 1e-3 (pieces of a longer similarity),
neighbouring alignments on one diagonal that the grouping does not merge, and stretches where lastz's
path drifts more than delta diagonals. All three follow from the chaining distances of the default 25%
mutation rate (rho 135, delta 6): a chain breaks after 135 bases without a seed hit, an extension
reaches at most rho + delta + 1 = 142 bases past its chain, and the band is 2 delta + 3 diagonals wide.
A higher `-m` alone closes most of it (at `-m 40`, rho 722) but makes chance chains so many that the
unrelated 2 Mbp pair takes about 30 times as long; the presets' weight-22 seeds cut the single hits
eightfold (105258 to 13234 on alpha-globin), so rho 953 (`mammal`) or 2040 (`bacteria-distant`) costs
little. What `--preset mammal` still misses on alpha-globin is two pairs of alignments the grouping
leaves apart and extensions that the X-drop stops in poorly conserved stretches. At lastz's own scale
(HOXD70) the largest x-drop that -X allows, 100, is about one match and ends extensions early; the
HOXD70 rows show what `--xdrop-wide` (910, 9400) gives back, which is why that option exists."""


def timed(command, repeats, out_path=None):
    """Median wall seconds of `repeats` runs; the first run's output goes to out_path."""
    walls = []
    for i in range(repeats):
        with open(out_path if (out_path and i == 0) else os.devnull, "w") as out:
            start = time.perf_counter()
            subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, check=True)
            walls.append(time.perf_counter() - start)
    return statistics.median(walls)


def real_pairs(a, work):
    lines = ["### Coverage of the first sequence against lastz", "",
             "Bases of the first sequence that any alignment covers (velk: E < 1e-3; lastz: its defaults, "
             "lowercase unmasked as velk reads it), and how many of lastz's bases velk covers too.", "",
             "| pair | run | bases covered | lastz's bases also covered | share | wall s |", "|---|---|---|---|---|---|"]
    details = ["### Where velk stops short of lastz", "",
               "`bench/coverage_gaps.py run Q S -- OPTIONS`: each stretch of the first sequence that lastz aligns "
               "and velk does not, by what velk's debugging dump shows there (categories in the script's "
               "description).", ""]
    for label, q, s in PAIRS:
        query, subject = os.path.join(a.data, "lastz", q), os.path.join(a.data, "lastz", s)
        lastz_wall = timed([a.lastz, query + "[multiple,unmask]", subject + "[unmask]", coverage_gaps.LASTZ_FORMAT],
                           a.repeats)
        first = True
        for name, options in PAIR_RUNS:
            run_dir = tempfile.mkdtemp(dir=work)
            paths = coverage_gaps.run_tools(query, subject, a.velk, a.lastz, options, run_dir)
            r = coverage_gaps.analyse(query, subject, *paths, CUT)
            if first:
                lines.append("| %s | lastz | %d | %d | 1 | %.2f |" % (label, r["lastz"], r["lastz"], lastz_wall))
                first = False
            wall = timed([a.velk, "-d", "2"] + options + [query, subject], a.repeats)
            lines.append("| %s | velk %s | %d | %d | %.3f | %.2f |" % (
                label, name, r["velk"], r["shared"], r["shared"] / max(1, r["lastz"]), wall))
            details += ["**%s, velk %s**" % (label, name), ""] + coverage_gaps.report(r, "velk " + name)[:2] + \
                [""] + coverage_gaps.report(r, "")[3:] + [""]
    lines += ["", "HOXD70 is `-C %s -G %s` (lastz's scores; a gap of L bases costs 400 + 30 L)." % (HOXD70[1], HOXD70[3]),
              "", WHY]
    return lines + [""] + details


def simulated(a, work):
    sim_dir = os.path.join(a.data, "presets")
    os.makedirs(sim_dir, exist_ok=True)
    lines = ["### Simulated pairs", "",
             "`bench/simulate.py PREFIX --length 2000000 --homologies 100 --subst RATE --seed RATE` (unrelated pairs: "
             "`--unrelated --seed 7` and `8`); sensitivity and false positives (E < 1e-3) as `bench/peers/score.py` "
             "counts them, alignments of any E-value.", "",
             "| set | run | sensitivity | FP | alignments | wall s |", "|---|---|---|---|---|---|"]
    for set_name, args in SIMULATED:
        prefix = os.path.join(sim_dir, set_name)
        if not os.path.exists(prefix + ".truth.tsv"):
            subprocess.run([sys.executable, os.path.join(BENCH, "simulate.py"), prefix, "--length", "2000000",
                            "--homologies", "100"] + args, check=True)
        regions = score.read_truth(prefix + ".truth.tsv")
        for name, options in RUNS:
            hits_path = os.path.join(work, "%s.tsv" % set_name)
            wall = timed([a.velk, "-d", "2"] + options + [prefix + ".query.fa", prefix + ".subject.fa"], a.repeats,
                         hits_path)
            hits = score.read_hits(hits_path)
            sens, fp = score.score(regions, hits)
            lines.append("| %s | velk %s | %s | %d | %d | %.2f |" % (
                set_name, name, "%.4f" % sens if regions else "-", fp, len(hits), wall))
    return lines


def write_section(path, section):
    results_section.write_section(path, HEADING, section)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--velk", required=True)
    ap.add_argument("--lastz", default="lastz")
    ap.add_argument("--data", required=True)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--out", default=os.path.join(BENCH, "RESULTS.md"))
    a = ap.parse_args()
    started = time.time()
    with tempfile.TemporaryDirectory(prefix="velk-presets-") as work:
        body = real_pairs(a, work) + [""] + simulated(a, work)
    version = subprocess.run([a.lastz, "--version"], capture_output=True, text=True).stdout.strip().splitlines()
    section = [HEADING, "",
               "Generated by `bench/presets.py` on %s (%d cores); every wall time is the median of %d sequential "
               "runs; whole run %.0f s. lastz: %s." % (datetime.date.today().isoformat(), os.cpu_count(), a.repeats,
                                                      time.time() - started, version[0] if version else "?"),
               "The presets (`velk --preset NAME`, see `doc/velk.1`): `mammal` = "
               "`-p '###-#@-##@####,###--#-#--#-#####' -m 35 -c 1 -X 100 --composition-stats --locally-maximal`; "
               "`bacteria-distant` = the same with `-m 40`; "
               "`genome` = `-p '####-#@-##@####,####--#-#--#-#####' --locally-maximal`.", ""] + body
    write_section(a.out, section)


if __name__ == "__main__":
    main()
