#!/usr/bin/env python3
"""Side-by-side benchmark of velk and its peers; writes bench/RESULTS.md.

Called by bench/peers/run, which installs the peers, fetches the Klebsiella
assemblies and builds velk. This script makes the simulated sets, runs every
tool on every set under GNU time, scores the simulated sets, fits the scaling
exponents, profiles velk with perf and writes the report and the plots.

Runs share the machine: a pool of --jobs slots (default half the cores), where
a velk run takes every slot (it runs on all the processors it may use, so it
runs alone) and a single-threaded peer one. The thread runs time velk -d 2 on
kleb-pair, draft-pair and the simulated pairs with --threads 1, 2, 4, 8 and
every processor, and on kleb-pair with `taskset -c 0,1` (two processors, so
two threads by default). Every tool and set is timed --repeats times
(median reported) unless its first run took longer than --long seconds, in
which case that one run is reported (the table marks it).
"""
import argparse
import json
import math
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import score as scorer  # noqa: E402
import cpu_table  # noqa: E402
import profile_stages  # noqa: E402

SIM_LENGTH = 2000000
SIM_HOMOLOGIES = 100
SIM_RATES = (15, 25, 30)
SCALE_SIZES = (1, 2, 4, 8)
SCALE_HOMOLOGIES_PER_MBP = 50
THREAD_SET = "kleb-pair"
# The sets of the processor-time table, each run at every thread count.
CPU_SETS = ("kleb-pair", "sim15", "sim25", "sim30", "draft-pair")
DRAFT = "454AllContigs.fna"
# velk -d 2 on kleb-pair with the default -O before the thread pool, as
# issue 13 measured it (the two-chunk-worker programme, 15 cores).
PRE_POOL_DEFAULT_WALL = 40.3
LASTZ_FIELDS = "name2,name1,blastid%,ncolumn,nmismatch,cgap,start2+,end2+,start1,end1,strand2,score"

# Option sets tried on the simulated sets on top of velk's defaults, for the
# distant-homology recommendation (name, extra options).
VELK_VARIANTS = [
    ("velk -d 2 -c 1", ["-c", "1"]),
    ("velk -d 2 -p 3 seeds", ["-p", "###-#@-##@##,###--#-#--#-###,##-#-#@#-##@-##"]),
]


def log(*a):
    print(*a, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- data sets

def fasta_length(path):
    total = 0
    with open(path) as f:
        for line in f:
            if not line.startswith(">"):
                total += len(line.strip())
    return total


def fasta_records(path):
    with open(path) as f:
        return sum(1 for line in f if line.startswith(">"))


def simulate(prefix, length, homologies, subst, seed, unrelated=False):
    if not os.path.exists(prefix + ".truth.tsv"):
        cmd = [sys.executable, os.path.join(BENCH, "simulate.py"), prefix, "--length", str(length),
               "--homologies", str(homologies), "--subst", str(subst), "--seed", str(seed)]
        if unrelated:
            cmd.append("--unrelated")
        subprocess.run(cmd, check=True)
    return prefix + ".query.fa", prefix + ".subject.fa", prefix + ".truth.tsv"


def make_datasets(data, kleb, keep):
    sets = []
    mgh, hs = os.path.join(kleb, "MGH78578.fna"), os.path.join(kleb, "Klebs_HS11286.fna")
    sets.append(dict(name="kleb-pair", query=mgh, subject=hs, truth=None, self=False,
                     about="K. pneumoniae MGH 78578 (query) vs HS11286 (subject)"))
    sets.append(dict(name="kleb-self", query=mgh, subject=mgh, truth=None, self=True,
                     about="K. pneumoniae MGH 78578 against itself"))
    sets.append(dict(name="draft-pair", query=os.path.join(data, "abacas", DRAFT), subject=hs, truth=None,
                     self=False, about="contigs of a 454 draft assembly, %s from Debian's abacas-examples "
                     "(query), vs HS11286 (subject)" % DRAFT))
    sim = os.path.join(data, "sim")
    os.makedirs(sim, exist_ok=True)
    sets = [d for d in sets if keep is None or d["name"] in keep]
    for rate in SIM_RATES:
        if keep is not None and "sim%d" % rate not in keep:
            continue
        q, s, t = simulate(os.path.join(sim, "sim%d" % rate), SIM_LENGTH, SIM_HOMOLOGIES, rate, rate)
        sets.append(dict(name="sim%d" % rate, query=q, subject=s, truth=t, self=False, rate=rate,
                         about="%d homologies of 1.5-5 kbp, %d%% substitutions, 8 indels per kbp" %
                         (SIM_HOMOLOGIES, rate)))
    for d in sets:
        d["qlen"], d["slen"] = fasta_length(d["query"]), fasta_length(d["subject"])
        d["qrec"], d["srec"] = fasta_records(d["query"]), fasta_records(d["subject"])
    return sets


def make_scaling_sets(data, keep):
    sets = []
    if keep is not None and "scaling" not in keep:
        return sets
    sim = os.path.join(data, "sim")
    for kind in ("unrelated", "related"):
        for mbp in SCALE_SIZES:
            prefix = os.path.join(sim, "%s%d" % (kind, mbp))
            q, s, t = simulate(prefix, mbp * 1000000, SCALE_HOMOLOGIES_PER_MBP * mbp, 25, 100 + mbp,
                               unrelated=(kind == "unrelated"))
            sets.append(dict(name="%s-%dM" % (kind, mbp), kind=kind, mbp=mbp, query=q, subject=s,
                             truth=None if kind == "unrelated" else t, self=False))
    return sets


# ---------------------------------------------------------------- tools

def blast_db(d, work):
    """makeblastdb of the subject (timed once; reported as an index step)."""
    db = os.path.join(work, "blastdb", os.path.basename(d["subject"]))
    return db


ALONE = 1 << 20  # a weight above every pool: the run takes all the slots


def thread_counts():
    return sorted(set([1, 2, 4, 8, os.cpu_count() or 1]))


def thread_commands(d, velk):
    """(tool, argv) of the thread runs of one data set; the two-processor run on THREAD_SET only."""
    files = [d["query"]] if d["self"] else [d["query"], d["subject"]]
    cmds = [("velk -d 2 --threads %d" % t, [velk, "--threads", str(t), "-d", "2"] + files) for t in thread_counts()]
    if d["name"] == THREAD_SET and shutil.which("taskset") and (os.cpu_count() or 1) >= 2:
        cmds.append(("taskset -c 0,1 velk -d 2", ["taskset", "-c", "0,1", velk, "-d", "2"] + files))
    return cmds


def tool_commands(d, velk, work):
    """(tool, argv, weight, converter) for one data set; argv writes to stdout."""
    q, s = d["query"], d["subject"]
    velk_files = [q] if d["self"] else [q, s]
    db = blast_db(d, work)
    lastdb = os.path.join(work, "lastdb", os.path.basename(s))
    cmds = [
        ("velk", [velk] + velk_files, ALONE, "velk1"),
        ("velk -d 2", [velk, "-d", "2"] + velk_files, ALONE, None),
    ]
    for task in ("blastn", "dc-megablast", "megablast"):
        cmds.append(("blastn -task " + task, ["blastn", "-task", task, "-query", q, "-db", db,
                                              "-outfmt", "6", "-num_threads", "1"], 1, None))
    cmds.append(("lastz", ["lastz", s + "[multiple]", q, "--format=general-:" + LASTZ_FIELDS], 1, "lastz"))
    cmds.append(("lastal", ["lastal", "-P1", lastdb, q], 1, "maf"))
    cmds.append(("minimap2 -x asm20", ["minimap2", "-x", "asm20", "-c", "-t", "1", s, q], 1, "paf"))
    return cmds


def convert(kind, raw, out):
    """Write the 12 BLAST columns for a tool's own output; return the hit count."""
    if kind is None:
        shutil.copyfile(raw, out)
    elif kind == "maf":
        with open(out, "w") as f:
            subprocess.run(["maf-convert", "blasttab", raw], stdout=f, check=True)
    elif kind == "lastz":
        with open(raw) as r, open(out, "w") as f:
            for line in r:
                if line.startswith("#") or not line.strip():
                    continue
                c = line.rstrip("\n").split("\t")
                s1, e1 = (c[8], c[9]) if c[10] == "+" else (c[9], c[8])
                f.write("\t".join(c[0:2] + [c[2].rstrip("%")] + c[3:8] + [s1, e1, "NA", c[11]]) + "\n")
    elif kind == "paf":
        with open(raw) as r, open(out, "w") as f:
            for line in r:
                c = line.rstrip("\n").split("\t")
                tags = dict((t[:2], t[5:]) for t in c[12:])
                ops = re.findall(r"(\d+)([MID])", tags.get("cg", ""))
                gap_bases = sum(int(n) for n, op in ops if op != "M")
                opens = sum(1 for n, op in ops if op != "M")
                nm, block = int(tags.get("NM", 0)), int(c[10])
                ident = 100.0 * int(c[9]) / block if block else 0.0
                ts, te = int(c[7]) + 1, int(c[8])
                if c[4] == "-":
                    ts, te = te, ts
                f.write("%s\t%s\t%.2f\t%d\t%d\t%d\t%d\t%s\t%d\t%d\tNA\t%s\n" % (
                    c[0], c[5], ident, block, nm - gap_bases, opens, int(c[2]) + 1, c[3], ts, te,
                    tags.get("AS", "NA")))
    elif kind == "velk1":
        # Default format: one "*(" position line per alignment.
        with open(raw) as r:
            return sum(1 for line in r if line.startswith("*("))
    with open(out) as f:
        return sum(1 for line in f if line.strip() and not line.startswith("#"))


# ---------------------------------------------------------------- running

class Pool:
    """Weighted slots handed out first come, first served."""

    def __init__(self, capacity):
        self.capacity, self.used, self.queue = capacity, 0, []
        self.cv = threading.Condition()

    def acquire(self, weight):
        weight = min(weight, self.capacity)
        with self.cv:
            ticket = object()
            self.queue.append(ticket)
            while self.queue[0] is not ticket or self.used + weight > self.capacity:
                self.cv.wait()
            self.queue.pop(0)
            self.used += weight
            self.cv.notify_all()
        return weight

    def release(self, weight):
        with self.cv:
            self.used -= weight
            self.cv.notify_all()


def parse_time(path):
    fields = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().rpartition(": ")
            fields[key] = value
    wall = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
    seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
    return dict(wall=seconds, user=float(fields["User time (seconds)"]),
                sys=float(fields["System time (seconds)"]),
                rss_mb=int(fields["Maximum resident set size (kbytes)"]) / 1024.0,
                status=int(fields["Exit status"]))


def timed_run(argv, out_path, err_path, time_path):
    with open(out_path, "w") as out, open(err_path, "w") as err:
        subprocess.run(["/usr/bin/time", "-v", "-o", time_path] + argv, stdout=out, stderr=err)
    t = parse_time(time_path)
    if t["status"] != 0:
        raise RuntimeError("%s failed (status %d), see %s" % (" ".join(argv), t["status"], err_path))
    return t


def run_task(pool, argv, weight, outdir, tag, repeats, long_run, record):
    runs = []
    for rep in range(repeats):
        w = pool.acquire(weight)
        try:
            base = os.path.join(outdir, "%s.%d" % (tag, rep))
            t = timed_run(argv, base + ".out", base + ".err", base + ".time")
        finally:
            pool.release(w)
        runs.append(t)
        if rep > 0:
            os.remove(base + ".out")
        if t["wall"] > long_run:
            break
    record["runs"] = runs
    record["raw"] = os.path.join(outdir, "%s.0.out" % tag)
    record["stderr"] = os.path.join(outdir, "%s.0.err" % tag)
    for key in ("wall", "user", "sys", "rss_mb"):
        record[key] = statistics.median(r[key] for r in runs)
    record["cpu"] = statistics.median(r["user"] + r["sys"] for r in runs)
    log("  %-24s %-14s %8.2fs wall %8.2fs cpu %7.0f MB (%d run%s)" % (
        record["tool"], record["set"], record["wall"], record["cpu"], record["rss_mb"], len(runs),
        "" if len(runs) == 1 else "s"))


def tag_of(tool, set_name):
    return re.sub(r"[^A-Za-z0-9]+", "_", tool + "_" + set_name).strip("_")


def velk_report_counts(err_path):
    """Totals of the statistics report: single hits, chains, MAs detected."""
    totals = {}
    with open(err_path) as f:
        for line in f:
            m = re.match(r"\s*# (single hit|chains built|align\. detected)\s*=.*total:\s*(\d+)", line)
            if m:
                totals[m.group(1)] = totals.get(m.group(1), 0) + int(m.group(2))
    return totals


def build_indexes(sets, work):
    """makeblastdb and lastdb of each distinct subject, timed once."""
    index_times = []
    seen = set()
    for d in sets:
        s = d["subject"]
        if s in seen:
            continue
        seen.add(s)
        for tool, argv in (("makeblastdb", ["makeblastdb", "-dbtype", "nucl", "-in", s, "-out",
                                            blast_db(d, work)]),
                           ("lastdb", ["lastdb", "-P1", os.path.join(work, "lastdb", os.path.basename(s)), s])):
            os.makedirs(os.path.dirname(argv[-2] if tool == "lastdb" else argv[-1]), exist_ok=True)
            base = os.path.join(work, "out", tag_of(tool, os.path.basename(s)))
            t = timed_run(argv, base + ".out", base + ".err", base + ".time")
            index_times.append(dict(tool=tool, subject=os.path.basename(s), **t))
    return index_times


# ---------------------------------------------------------------- report

def fit_exponent(xs, ys):
    lx, ly = [math.log(x) for x in xs], [math.log(max(y, 1e-9)) for y in ys]
    mx, my = sum(lx) / len(lx), sum(ly) / len(ly)
    return sum((a - mx) * (b - my) for a, b in zip(lx, ly)) / sum((a - mx) ** 2 for a in lx)


def median_note(r):
    return "" if len(r["runs"]) > 1 else " (1 run)"


def write_results(path, ctx):
    res, sets, scal, prof = ctx["results"], ctx["sets"], ctx["scaling"], ctx["profile"]
    by = {(r["tool"], r["set"]): r for r in res}
    tools = []
    for r in res:
        if r["tool"] not in tools:
            tools.append(r["tool"])
    L = []
    w = L.append
    w("# velk against its peers")
    w("")
    w("Generated by `bench/peers/run` on %s (%s, %d cores, %s); do not edit by hand." % (
        ctx["date"], ctx["cpu"], ctx["cores"], ctx["mem"]))
    w("Whole run: %.0f s. Runs shared the machine through a pool of %d slots (a velk run takes all of "
      "them and runs alone, on every processor; a peer takes 1); every figure is the median of %d runs, except runs longer than %d s, timed once "
      "(marked \"1 run\")." % (ctx["elapsed"], ctx["jobs"], ctx["repeats"], ctx["long"]))
    w("")
    w("Tool versions: %s." % "; ".join(ctx["versions"]))
    w("")
    w("## Data sets")
    w("")
    w("| set | query | subject | what |")
    w("|---|---|---|---|")
    for d in sets:
        w("| %s | %.2f Mbp, %d records | %.2f Mbp, %d records | %s |" % (
            d["name"], d["qlen"] / 1e6, d["qrec"], d["slen"] / 1e6, d["srec"], d["about"]))
    w("")
    w("Simulated sets: `bench/simulate.py PREFIX --length %d --homologies %d --subst RATE --seed RATE` "
      "(indels 8 per kbp, half of the homologies reverse-complemented)." % (SIM_LENGTH, SIM_HOMOLOGIES))
    w("")
    w("## Results")
    w("")
    w("Wall and CPU (user + system) in seconds, peak RSS in MB (GNU time). Sensitivity: planted query "
      "bases covered by a hit on the planted strand whose diagonal is within %d bases of the planted "
      "one. FP: hits with E < 1e-3 that overlap no planted region on both sequences; for lastz and "
      "minimap2, which print no E-value, every such hit counts (marked *)." % scorer.TOLERANCE)
    w("")
    for d in sets:
        w("### %s" % d["name"])
        w("")
        if d["truth"]:
            w("| tool | wall s | CPU s | CPU/wall | peak RSS MB | alignments | sensitivity | FP |")
            w("|---|---|---|---|---|---|---|---|")
        else:
            w("| tool | wall s | CPU s | CPU/wall | peak RSS MB | alignments |")
            w("|---|---|---|---|---|---|")
        for t in tools:
            r = by.get((t, d["name"]))
            if not r:
                continue
            row = "| %s | %.2f%s | %.2f | %.2f | %.0f | %d |" % (
                t, r["wall"], median_note(r), r["cpu"], r["cpu"] / max(r["wall"], 1e-3), r["rss_mb"],
                r["hits"])
            if d["truth"]:
                if r.get("sensitivity") is None:
                    row += " - | - |"
                else:
                    row += " %.4f | %d%s |" % (r["sensitivity"], r["fp"], "*" if r["fp_all"] else "")
            w(row)
        w("")
    w("Index builds (not included above; run once): " + "; ".join(
        "%s of %s %.2f s, %.0f MB" % (i["tool"], i["subject"], i["wall"], i["rss_mb"]) for i in ctx["indexes"]) + ".")
    w("")
    w("![sensitivity](peers/sensitivity.png) ![wall time](peers/walltime.png)")
    w("")
    w("## Commands")
    w("")
    w("Q is the query file, S the subject file (the query file again for kleb-self). Every tool is "
      "single-threaded except velk, which runs on every processor it may use (its `--threads` "
      "default) and prints the same bytes whatever the thread count.")
    w("")
    w("| tool | command |")
    w("|---|---|")
    for name, cmd in ctx["commands"]:
        w("| %s | `%s` |" % (name, cmd))
    w("")
    w("blastn searches a `makeblastdb -dbtype nucl -in S` database, so that its E-values use the whole "
      "subject as the search space, as velk's do. Outputs other than blastn's and velk -d 2 are "
      "converted to the 12 BLAST columns: LAST with `maf-convert blasttab`, lastz and minimap2 (PAF "
      "with the `cg` CIGAR) by `bench/peers/bench.py`. In kleb-self the peers report the trivial "
      "whole-sequence self hit; velk excludes it and tandem repeats closer than 16 bases. velk's default "
      "format (1) prints no sequence names in its position lines, so it is timed and counted but "
      "scored through `-d 2`, which prints the same alignments.")
    w("")
    w("## Targets")
    w("")
    w("| target | measured | ratio | verdict |")
    w("|---|---|---|---|")
    for line in ctx["targets"]:
        w(line)
    w("")
    w(in_the_way(by, prof))
    w("")
    picks = better_pick(by)
    if picks:
        w("### When velk is the better pick")
        w("")
        for line in picks:
            w(line)
        w("")
    if ctx["variants"]:
        w("### Option sets for distant homologies")
        w("")
        w("| option set | set | wall s | CPU s | sensitivity | FP |")
        w("|---|---|---|---|---|---|")
        for r in ctx["variants"]:
            w("| `%s` | %s | %.2f | %.2f | %.4f | %d |" % (r["tool"], r["set"], r["wall"], r["cpu"],
                                                          r["sensitivity"], r["fp"]))
        w("")
    thr = ctx["threads"]
    if thr:
        w("## Threads (velk -d 2, %s)" % THREAD_SET)
        w("")
        w("Each run alone on the machine. Speed-up is the wall time of `--threads 1` over the run's; "
          "the output is the same bytes in every run.")
        w("")
        w("| run | wall s | CPU s | CPU/wall | peak RSS MB | speed-up |")
        w("|---|---|---|---|---|---|")
        one = next((r["wall"] for r in thr if r["tool"].endswith("--threads 1")), None)
        for r in thr:
            w("| `%s` | %.2f%s | %.2f | %.2f | %.0f | %s |" % (
                r["tool"], r["wall"], median_note(r), r["cpu"], r["cpu"] / max(r["wall"], 1e-3), r["rss_mb"],
                "%.2f" % (one / r["wall"]) if one else "-"))
        w("")
        w("![threads](peers/threads.png)")
        w("")
    if ctx["cpu_table"]:
        w("## Processor time")
        w("")
        w("CPU seconds (user + system, as GNU time reports them for the whole run) of `velk -d 2 --threads N`, "
          "each run alone on the machine, and of each peer as in the Commands table (single-threaded, sharing "
          "the machine with other peer runs; its index build, listed under Results, not counted). %s The last "
          "column is velk's processor time on every processor over its time on one." % (
              "One run each." if ctx["repeats"] == 1 else
              "Medians of %d runs; * timed once (its first run took longer than %d s)." % (ctx["repeats"], ctx["long"])))
        w("")
        for line in ctx["cpu_table"]:
            w(line)
        w("")
    w("## Scaling (velk -d 2)")
    w("")
    w("Random pairs of N Mbp each (query and subject), unrelated, and related with %d homologies "
      "per Mbp at 25%% substitutions." % SCALE_HOMOLOGIES_PER_MBP)
    w("")
    w("| set | wall s | CPU s | peak RSS MB | single hits | chains | MAs |")
    w("|---|---|---|---|---|---|---|")
    for r in scal["rows"]:
        c = r["counts"]
        w("| %s | %.2f%s | %.2f | %.0f | %d | %d | %d |" % (
            r["set"], r["wall"], median_note(r), r["cpu"], r["rss_mb"], c.get("single hit", 0),
            c.get("chains built", 0), c.get("align. detected", 0)))
    w("")
    w("Fitted exponents (least squares of log value on log size, 1 to 8 Mbp):")
    w("")
    w("| pairs | wall | CPU | peak RSS | single hits |")
    w("|---|---|---|---|---|")
    for kind, e in scal["exponents"].items():
        w("| %s | %.2f | %.2f | %.2f | %.2f |" % (kind, e["wall"], e["cpu"], e["rss"], e["hits"]))
    w("")
    w(scal["comment"])
    w("")
    w("## Profile (velk -d 2)")
    w("")
    if prof:
        w(prof["method"])
        w("")
        stages = []
        for p in prof["sets"]:
            for s in p["stages"]:
                if s not in stages:
                    stages.append(s)
        w("| stage | " + " | ".join(p["set"] for p in prof["sets"]) + " |")
        w("|---|" + "---|" * len(prof["sets"]))
        for s in stages:
            w("| %s | " % s + " | ".join("%.1f%%" % p["stages"].get(s, 0.0) for p in prof["sets"]) + " |")
        w("")
        for p in prof["sets"]:
            w("Top functions, %s (self time, %d samples): " % (p["set"], p["samples"]) +
              ", ".join("%s %.1f%%" % (f, v) for f, v in p["top"]) + ".")
            w("")
    else:
        w("Not run (perf missing or `--skip-profile`).")
        w("")
    # Sections that other scripts write into this file name their script in
    # their heading ("## ... (bench/x.py)"); they stay as they are.
    if os.path.exists(path):
        with open(path) as f:
            for part in re.split(r"(?m)^(?=## )", f.read()):
                if re.match(r"## .*\(bench/[\w./-]+\)\n", part):
                    L += [""] + part.rstrip("\n").split("\n")
    with open(path, "w") as f:
        f.write("\n".join(L) + "\n")


def better_pick(by):
    """One line per peer: when velk is the better pick, from this run's figures."""
    def get(tool, s):
        return by.get((tool, s))

    v, vs, v25 = get("velk -d 2", "kleb-pair"), get("velk -d 2", "kleb-self"), get("velk -d 2", "sim25")
    if not v or not v25:
        return []
    lines = []

    def line(peer, text):
        p, p25 = get(peer, "kleb-pair"), get(peer, "sim25")
        if p and p25:
            lines.append("- **%s**: %s" % (peer, text(p, p25)))

    line("blastn -task blastn", lambda p, p25: (
        "velk on every core takes %.2fx its wall time on kleb-pair and reports %d alignments against %d, and "
        "%.2fx on sim25 at sensitivity %.4f against %.4f; blastn needs %.0fx less processor time and %.0f MB "
        "instead of %.0f, so on one core or a small machine it is the pick." % (
            v["wall"] / p["wall"], v["hits"], p["hits"], v25["wall"] / p25["wall"], v25["sensitivity"],
            p25["sensitivity"], v["cpu"] / p["cpu"], p["rss_mb"], v["rss_mb"])))
    line("blastn -task dc-megablast", lambda p, p25: (
        "about the same wall time on kleb-pair (%.2fx) with %.1fx the alignments; dc-megablast uses %.0fx less "
        "processor time." % (v["wall"] / p["wall"], v["hits"] / max(p["hits"], 1), v["cpu"] / p["cpu"])))
    line("blastn -task megablast", lambda p, p25: (
        "megablast is %.0fx faster on kleb-pair but finds %.4f of sim25's planted bases against velk's %.4f: "
        "velk for diverged DNA (25%% substitutions and more), megablast for close genomes." % (
            v["wall"] / p["wall"], p25["sensitivity"], v25["sensitivity"])))
    line("lastz", lambda p, p25: (
        "velk is %.0fx faster on kleb-pair at equal sensitivity on sim25 (%.4f against %.4f); lastz needs "
        "%.0f MB against %.0f." % (p["wall"] / v["wall"], v25["sensitivity"], p25["sensitivity"],
                                   p["rss_mb"], v["rss_mb"])))
    line("lastal", lambda p, p25: (
        "velk is %.2fx faster in wall time on kleb-pair on a many-core machine; lastal uses %.0fx less "
        "processor time and %.0f MB, and is the pick on few cores." % (
            p["wall"] / v["wall"], v["cpu"] / p["cpu"], p["rss_mb"])))
    line("minimap2 -x asm20", lambda p, p25: (
        "minimap2 is %.0fx faster but reports %d alignments on kleb-pair and finds %.4f of sim25's planted "
        "bases: velk for local similarities and diverged DNA, minimap2 for whole-genome mapping of close "
        "assemblies." % (v["wall"] / p["wall"], p["hits"], p25["sensitivity"])))
    if vs and get("blastn -task blastn", "kleb-self"):
        b = get("blastn -task blastn", "kleb-self")
        lines.append("- **Self-comparisons** (kleb-self): velk takes %.2fx the wall time of blastn -task blastn." % (
            vs["wall"] / b["wall"]))
    return lines


def in_the_way(by, prof):
    """What the counts and the profile say about the missed speed targets."""
    r = by.get(("velk -d 2", "kleb-pair"))
    if not r or "counts" not in r:
        return ""
    c = r["counts"]
    shares = {}
    if prof:
        for p in prof["sets"]:
            if p["set"] == "kleb-pair":
                shares = p["stages"]
    ext = next((v for k, v in shares.items() if k.startswith("extension")), 0.0)
    scan = next((v for k, v in shares.items() if k.startswith("scan")), 0.0)
    size = r["data"]["qlen"] * r["data"]["slen"]
    text = ("What is in the way, kleb-pair: the scan saw %d single seed hits, %.1f per 2^18 position "
            "pairs (two 18-bit seeds on two strands give 4 on random sequence of even composition; at "
            "most about %d of them, two seeds per query base, can lie on the one-to-one homology), so "
            "nearly all are chance hits. It built %d chains, every one of which went to the extension, "
            "which kept %d MAs (1 in %.0f). " % (
                c.get("single hit", 0), c.get("single hit", 0) / (size / 2.0 ** 18), 2 * r["data"]["qlen"],
                c.get("chains built", 0), c.get("align. detected", 0),
                c.get("chains built", 0) / max(1, c.get("align. detected", 1))))
    if shares:
        text += ("The profile puts %.0f%% of the processor time in the extension of those chains and %.0f%% "
                 "in the scan itself; the index, traceback, grouping and output take the rest. " % (ext, scan))
    text += ("The seeds' weight (18 bits, as little as 9 exact bases, against 11 and more in blastn's "
             "tasks) makes both costs quadratic in the sequence size (scaling below). ")
    busy = r["cpu"] / r["wall"]
    cores = os.cpu_count() or 0
    if busy < 0.5 * cores:
        text += ("The wall time gains little from the cores: the main chromosome is one record, so its two "
                 "strands carry nearly all the work (CPU/wall %.2f on %d cores)." % (busy, cores))
    else:
        text += ("The cores are busy (CPU/wall %.2f on %d cores): the wall time follows the processor time, "
                 "and the chaining of each strand's kept hits, which stays sequential, sets its floor." % (
                     busy, cores))
    return text


def targets(by, thread_records):
    rows = []

    def get(tool, s, key="wall"):
        r = by.get((tool, s))
        return r[key] if r else None

    def row(text, a, b, limit, what, lower_is_better=True):
        if a is None or b is None:
            rows.append("| %s | missing | - | not measured |" % text)
            return
        ratio = a / b if b else float("inf")
        ok = ratio <= limit if lower_is_better else ratio >= limit
        rows.append("| %s | %s | %.2f (limit %s%.2f) | %s |" % (
            text, what % (a, b), ratio, "<= " if lower_is_better else ">= ", limit,
            "met" if ok else "missed by %.2fx" % (ratio / limit if lower_is_better else limit / ratio)))

    row("kleb-pair: velk -d 2 wall <= 1/2 of blastn -task dc-megablast",
        get("velk -d 2", "kleb-pair"), get("blastn -task dc-megablast", "kleb-pair"), 0.5, "%.2f s vs %.2f s")
    row("kleb-pair: velk -d 2 CPU <= 2x blastn -task dc-megablast CPU",
        get("velk -d 2", "kleb-pair", "cpu"), get("blastn -task dc-megablast", "kleb-pair", "cpu"), 2.0,
        "%.2f s vs %.2f s")
    row("kleb-self: velk -d 2 wall <= 1/4 of blastn -task blastn",
        get("velk -d 2", "kleb-self"), get("blastn -task blastn", "kleb-self"), 0.25, "%.2f s vs %.2f s")
    row("sim25: velk -d 2 faster than blastn -task blastn (wall)",
        get("velk -d 2", "sim25"), get("blastn -task blastn", "sim25"), 1.0, "%.2f s vs %.2f s")
    row("sim25: velk -d 2 at least as sensitive as lastz",
        get("velk -d 2", "sim25", "sensitivity"), get("lastz", "sim25", "sensitivity"), 1.0,
        "%.4f vs %.4f", lower_is_better=False)
    fp = get("velk -d 2", "sim25", "fp")
    rows.append("| sim25: no velk false positive with E < 1e-3 | %s | - | %s |" % (
        fp, "met" if fp == 0 else "missed (%s)" % fp))
    s30 = get("velk -d 2", "sim30", "sensitivity")
    rows.append("| sim30: velk -d 2 sensitivity > 0.85 | %s | %s | %s |" % (
        "%.4f" % s30 if s30 is not None else "missing", "%.2f of 0.85" % (s30 / 0.85) if s30 else "-",
        "met" if s30 and s30 > 0.85 else "missed"))
    two = next((r for r in thread_records if r["tool"].startswith("taskset")), None)
    if two:
        row("kleb-pair: velk -d 2 on 2 cores (taskset -c 0,1) no slower than the default run before the "
            "thread pool (%.1f s)" % PRE_POOL_DEFAULT_WALL, two["wall"], PRE_POOL_DEFAULT_WALL, 1.0,
            "%.2f s vs %.2f s")
    rss = get("velk -d 2", "kleb-pair", "rss_mb")
    if rss is not None:
        rows.append("| kleb-pair: velk -d 2 peak RSS <= 400 MB at the default thread count | %.0f MB | %.2f "
                    "(limit <= 1.00) | %s |" % (rss, rss / 400.0, "met" if rss <= 400 else
                                                "missed by %.2fx" % (rss / 400.0)))
    rss_by = [(r["tool"], r["rss_mb"]) for r in thread_records if "--threads" in r["tool"]]
    if len(rss_by) >= 2:
        rows.append("| kleb-pair: peak RSS from the fewest to the most threads | %s | - | reported |" % ", ".join(
            "%s %.0f MB" % (t.split()[-1], m) for t, m in rss_by))
    row("kleb-pair: velk -d 2 peak RSS within 2x of lastz",
        get("velk -d 2", "kleb-pair", "rss_mb"), get("lastz", "kleb-pair", "rss_mb"), 2.0, "%.0f MB vs %.0f MB")
    cpu = [by[k]["cpu"] / by[k]["wall"] for k in by if k[0] == "velk"]
    if cpu:
        rows.append("| CPU use of a default velk run (user+sys / wall) | %s | - | reported |" % ", ".join(
            "%s %.2f" % (k[1], by[k]["cpu"] / by[k]["wall"]) for k in by if k[0] == "velk"))
    return rows


# ---------------------------------------------------------------- main

def versions():
    out = []
    for argv in (["blastn", "-version"], ["lastz", "--version"], ["lastal", "--version"], ["minimap2", "--version"]):
        try:
            p = subprocess.run(argv, capture_output=True, text=True)
            text = (p.stdout + p.stderr).strip().splitlines()[0]
            out.append("%s %s" % (argv[0], text.replace(argv[0], "").strip(": ")))
        except (OSError, IndexError):
            out.append("%s missing" % argv[0])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velk", required=True)
    ap.add_argument("--prof-velk", help="velk built with frame pointers, for perf")
    ap.add_argument("--data", default=os.path.join(BENCH, "data"))
    ap.add_argument("--out", default=os.path.join(BENCH, "RESULTS.md"))
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--long", type=float, default=60.0)
    ap.add_argument("--skip-profile", action="store_true")
    ap.add_argument("--plots", default=HERE, help="folder of the two PNG plots")
    ap.add_argument("--only", help="comma-separated set names to run (\"scaling\" for the scaling sets); "
                    "for trying the script, the report then lacks the rest")
    a = ap.parse_args()
    start = time.time()
    kleb = os.path.join(a.data, "kleborate")
    work = os.path.join(a.data, "work")
    outdir = os.path.join(work, "out")
    os.makedirs(outdir, exist_ok=True)

    keep = a.only.split(",") if a.only else None
    sets = make_datasets(a.data, kleb, keep)
    scaling_sets = make_scaling_sets(a.data, keep)
    log("== index builds")
    indexes = build_indexes(sets, work)
    pool = Pool(a.jobs)
    records, threads = [], []

    def submit(tool, d, argv, weight, conv):
        r = dict(tool=tool, set=d["name"], argv=argv, conv=conv, data=d)
        records.append(r)
        th = threading.Thread(target=run_task, args=(pool, argv, weight, outdir, tag_of(tool, d["name"]),
                                                     a.repeats, a.long, r))
        threads.append(th)

    commands = []
    for d in sets:
        for tool, argv, weight, conv in tool_commands(d, a.velk, work):
            submit(tool, d, argv, weight, conv)
            if tool not in [c[0] for c in commands]:
                commands.append((tool, " ".join(os.path.basename(x) if i == 0 else x for i, x in enumerate(argv))
                                 .replace(d["query"], "Q").replace(d["subject"], "S")
                                 .replace(os.path.join(work, "blastdb", os.path.basename(d["subject"])), "S.blastdb")
                                 .replace(os.path.join(work, "lastdb", os.path.basename(d["subject"])), "S.lastdb")))
    commands.append(("lastdb (index)", "lastdb -P1 S.lastdb S"))
    commands.append(("makeblastdb (index)", "makeblastdb -dbtype nucl -in S -out S.blastdb"))
    variant_records = []
    for d in sets:
        if d.get("rate") in (25, 30):
            for name, extra in VELK_VARIANTS:
                r_before = len(records)
                submit(name, d, [a.velk, "-d", "2"] + extra + [d["query"], d["subject"]], ALONE, None)
                variant_records.append(records[r_before])
    for d in scaling_sets:
        submit("velk -d 2 (scaling)", d, [a.velk, "-d", "2", d["query"], d["subject"]], ALONE, None)
    thread_records = []
    for d in sets:
        if d["name"] in CPU_SETS:
            for name, argv in thread_commands(d, a.velk):
                r_before = len(records)
                submit(name, d, argv, ALONE, None)
                thread_records.append(records[r_before])
    log("== %d tasks on %d slots" % (len(threads), a.jobs))
    for th in threads:
        th.start()
        time.sleep(0.05)  # keep submission order in the queue
    for th in threads:
        th.join()
    failed = [r for r in records if "runs" not in r]
    if failed:
        sys.exit("benchmark runs failed: " + ", ".join(r["tool"] + " " + r["set"] for r in failed))

    log("== scoring")
    for r in records:
        d = r["data"]
        hits_path = os.path.join(outdir, tag_of(r["tool"], r["set"]) + ".tsv")
        r["hits"] = convert(r["conv"], r["raw"], hits_path)
        if r["conv"] == "velk1":
            os.remove(r["raw"])
            r["sensitivity"] = None
            continue
        if d.get("truth"):
            hits = scorer.read_hits(hits_path)
            r["sensitivity"], r["fp"] = scorer.score(scorer.read_truth(d["truth"]), hits)
            r["fp_all"] = any(h[7] is None for h in hits)
        if r["tool"].startswith("velk"):
            r["counts"] = velk_report_counts(r["stderr"])
    main_records = [r for r in records if r not in variant_records and r not in thread_records and
                    "scaling" not in r["tool"]]
    by = {(r["tool"], r["set"]): r for r in main_records}

    scal_rows = [r for r in records if "scaling" in r["tool"]]
    exponents = {}
    for kind in ("unrelated", "related"):
        rows = [r for r in scal_rows if r["data"]["kind"] == kind]
        if len(rows) < 2:
            continue
        xs = [r["data"]["mbp"] for r in rows]
        exponents[kind] = dict(wall=fit_exponent(xs, [r["wall"] for r in rows]),
                               cpu=fit_exponent(xs, [r["cpu"] for r in rows]),
                               rss=fit_exponent(xs, [r["rss_mb"] for r in rows]),
                               hits=fit_exponent(xs, [r["counts"].get("single hit", 0) for r in rows]))
    eu = exponents.get("unrelated", dict(cpu=0, hits=0, rss=0))
    comment = ("CPU time grows with exponent %.2f on unrelated pairs, tracking the number of single seed "
               "hits (exponent %.2f): with 18-bit seeds a random pair of N bases on each side gives about "
               "N^2 / 2^18 chance hits per seed and strand, each of which the scan looks up and tries to "
               "chain, so the scan is quadratic in the sequence size on any data that is not repetitive. "
               "Peak memory grows with exponent %.2f (index and diagonal tables are linear in the query "
               "and subject sizes)." % (eu["cpu"], eu["hits"], eu["rss"]))

    profile = None
    if not a.skip_profile and a.prof_velk and shutil.which("perf"):
        log("== profile")
        pick = [d for d in sets if d["name"] in ("kleb-pair", "sim25")]
        profile = profile_stages.profile(a.prof_velk, pick, os.path.join(work, "perf"),
                                         os.path.join(os.path.dirname(a.prof_velk), "CMakeFiles", "velk_lib.dir"))

    kleb_threads = [r for r in thread_records if r["set"] == THREAD_SET]
    cpu_rows = cpu_table.lines(sets, thread_records, main_records, os.cpu_count(), a.repeats)
    from plot import plot_all, plot_threads
    plot_all(main_records, sets, a.plots)
    if kleb_threads:
        plot_threads(kleb_threads, a.plots)

    ctx = dict(results=main_records, sets=sets, scaling=dict(rows=scal_rows, exponents=exponents, comment=comment),
               profile=profile, indexes=indexes, commands=commands, targets=targets(by, kleb_threads),
               threads=kleb_threads, cpu_table=cpu_rows,
               variants=[r for r in variant_records if r.get("sensitivity") is not None],
               versions=versions(), jobs=a.jobs, repeats=a.repeats, long=a.long,
               date=time.strftime("%Y-%m-%d"), cpu=cpu_model(), cores=os.cpu_count(), mem=mem_total(),
               elapsed=time.time() - start)
    write_results(a.out, ctx)
    dump = [dict((k, v) for k, v in r.items() if k not in ("data", "argv")) for r in records]
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(dict(results=dump, profile=profile, targets=ctx["targets"]), f, indent=1)
    log("== wrote %s in %.0f s" % (a.out, time.time() - start))


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def mem_total():
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            return "%.0f GiB" % (kb / 1048576)
    except (OSError, ValueError, IndexError):
        return "unknown memory"


if __name__ == "__main__":
    main()
