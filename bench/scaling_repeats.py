"""The large-genome part of bench/scaling.py (`--repeat-sizes`): pairs of 100
Mbp and more with soft-masked interspersed repeats, velk's `--preset
chromosome` with and without the masking, `--preset genome -l`, lastz (which
seeds outside lowercase by default) and minimap2 -x asm20; writes its own
section of bench/RESULTS.md.

Each pair is `bench/simulate.py PREFIX --length N --homologies 50 per Mbp
--subst S --repeats R --seed MBP --records K`, K the fewest records of at most
--record-mbp Mbp each (a record of more than 429 Mbp passes the score bound of
the default costs). Sensitivity counts the planted bases outside the repeats;
a significant hit off the planted regions is a repeat hit when half its query
bases or more lie in lowercase, a false positive otherwise (both at E < 1e-3;
every hit for the tools without E-values). With --reuse, a run whose output and
timing an earlier invocation left in DIR/scaling (finished, status 0) is
scored again instead of run, so that the largest sizes may be added later with
their own budget.
"""
import datetime
import math
import os
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(BENCH, "peers"))
import bench as peers  # noqa: E402
import score  # noqa: E402

HEADING = "## Large genomes with repeats (bench/scaling.py --repeat-sizes)"
HOMOLOGIES_PER_MBP = 50
# --preset chromosome's seeds, given without its -l for the unmasked run.
CHROMOSOME_SEEDS = "#####-#@-##@#####,#####--#-#--#-######"
TOOLS = ["velk --preset chromosome", "velk --preset chromosome without -l", "velk --preset genome -l",
         "lastz", "minimap2 -x asm20"]
PROJECT_TO = 1000


def records_for(mbp, record_mbp):
    return max(1, math.ceil(mbp / record_mbp))


def make_pair(directory, mbp, a):
    records = records_for(mbp, a.record_mbp)
    name = "rep%dm" % mbp + ("-%dchr" % records if records > 1 else "")
    prefix = os.path.join(directory, name)
    if not os.path.exists(prefix + ".truth.tsv"):
        subprocess.run([sys.executable, os.path.join(BENCH, "simulate.py"), prefix, "--length", str(mbp * 1000000),
                        "--homologies", str(HOMOLOGIES_PER_MBP * mbp), "--subst", str(a.repeat_subst),
                        "--repeats", str(a.repeat_share), "--seed", str(mbp), "--records", str(records)], check=True)
    return dict(name=name, mbp=mbp, records=records, query=prefix + ".query.fa", subject=prefix + ".subject.fa",
                truth=prefix + ".truth.tsv", repeats=prefix + ".query.repeats.bed")


def commands(tool, pair, a, cpus):
    """(argv, converter) of one tool on one pair; argv writes to stdout."""
    everything = ["taskset", "-c", a.cpus]
    one = ["taskset", "-c", str(cpus[0])]
    q, s = pair["query"], pair["subject"]
    if tool == "velk --preset chromosome":
        return everything + [a.velk, "-d", "2", "--preset", "chromosome", q, s], None
    if tool == "velk --preset chromosome without -l":
        return everything + [a.velk, "-d", "2", "-p", CHROMOSOME_SEEDS, q, s], None
    if tool == "velk --preset genome -l":
        return everything + [a.velk, "-d", "2", "--preset", "genome", "-l", q, s], None
    if tool == "minimap2 -x asm20":
        return everything + ["minimap2", "-x", "asm20", "-c", "-t", str(len(cpus)), s, q], "paf"
    return one + [a.lastz, s + "[multiple]", q, "--format=general-:" + peers.LASTZ_FIELDS], "lastz"


def killed(time_path):
    """GNU time gives status 0 to a command that a signal ended (the time
    limit's, or the kernel's when memory ran out); its first line says so."""
    with open(time_path) as f:
        return f.readline().startswith("Command terminated by signal")


def finished(tool, pair, work):
    """Whether an earlier invocation left this run's output and a timing of
    status 0 in `work`, not ended by a signal."""
    tag = os.path.join(work, peers.tag_of(tool, pair["name"]))
    return (os.path.exists(tag + ".raw") and os.path.exists(tag + ".time") and not killed(tag + ".time")
            and peers.parse_time(tag + ".time")["status"] == 0)


def run(tool, pair, a, cpus, work, limit):
    argv, kind = commands(tool, pair, a, cpus)
    tag = peers.tag_of(tool, pair["name"])
    raw, hits_path = os.path.join(work, tag + ".raw"), os.path.join(work, tag + ".tsv")
    err, timing = os.path.join(work, tag + ".err"), os.path.join(work, tag + ".time")
    base = dict(tool=tool, set=pair["name"], mbp=pair["mbp"], records=pair["records"])
    if a.reuse and finished(tool, pair, work):
        t = peers.parse_time(timing)
    else:
        try:
            t = peers.timed_run(["timeout", "--signal=KILL", "%d" % limit] + argv, raw, err, timing)
        except RuntimeError:
            return dict(base, stopped="status not 0")
        if killed(timing):
            return dict(base, stopped="killed after %.0f s, at %.1f GB" % (t["wall"], t["rss_mb"] / 1024))
    peers.convert(kind, raw, hits_path)
    details = score.score_details(score.read_truth(pair["truth"]), score.read_hits(hits_path),
                                  repeats=score.read_repeats(pair["repeats"]))
    t.update(base, cpu=t["user"] + t["sys"], details=details, evalues=kind is None,
             alignments=sum(1 for line in open(hits_path) if line.strip() and not line.startswith("#")))
    return t


def ran(records, tool):
    return [r for r in records if r["tool"] == tool and r.get("wall") is not None]


def projected(records, tool, pair, key):
    """key ('wall', 'cpu' or 'rss_mb') on `pair` from the runs of smaller sizes:
    their fitted exponent from two sizes, square growth of the wall (chance
    hits) and linear memory from one. The wall follows the size of the
    pair, the memory that of its records (each scanned alone)."""
    rs = ran(records, tool)
    if not rs:
        return 0.0
    size = (lambda r: r["mbp"] / r["records"]) if key == "rss_mb" else (lambda r: r["mbp"])
    sizes = [size(r) for r in rs]
    exponent = peers.fit_exponent(sizes, [r[key] for r in rs]) if len(set(sizes)) >= 2 else (
        1.0 if key == "rss_mb" else 2.0)
    last = max(rs, key=size)
    return last[key] * (size(pair) / size(last)) ** max(exponent, 1.0)


def section(records, a, cpus, started, shares):
    lines = [HEADING, "",
             "Generated by `bench/scaling.py --repeat-sizes` on %s (%d cores, 24 GB, shared with other jobs: "
             "figures are one run each, on a busy machine); this invocation %.0f s. Simulated pairs: "
             "`bench/simulate.py PREFIX --length N --homologies %d per Mbp --subst %d --repeats %d --seed MBP "
             "--records K` (planted homologies of 1.5-5 kbp at %d%% substitutions and 8 indels per kbp, half "
             "reverse-complemented; interspersed repeats of 50 families, copies of 300-6,000 bases at 5-30%% "
             "from their consensus, lowercase; lowercase share of the query/subject: %s); `-Kchr` marks pairs "
             "cut into K records of at most %d Mbp on each side. velk and minimap2 ran under `taskset -c %s` "
             "(%d cores), lastz single-threaded on one of them. Wall and CPU (user + system) in seconds, cores "
             "busy = CPU / wall, peak RSS in GB (GNU time). Sensitivity: planted query bases covered on the "
             "planted diagonal, outside the repeats (and of all planted bases); FP: hits at E < 1e-3 (every "
             "hit for lastz and minimap2, which give no E-value) off the planted regions with less than half "
             "their query bases in lowercase; repeat hits: the others off the planted regions (copies of one "
             "family aligned). \"skipped\" marks a run whose wall time or memory, projected from the smaller "
             "sizes, passed %d s or %.0f GB; \"stopped\" one that a signal ended (the time limit's, or the "
             "kernel's when memory ran out)." % (
                 datetime.date.today().isoformat(), os.cpu_count(), time.time() - started, HOMOLOGIES_PER_MBP,
                 a.repeat_subst, a.repeat_share, a.repeat_subst, shares, a.record_mbp, a.cpus, len(cpus),
                 a.budget, a.memory_gb),
             "", "| set | tool | wall s | CPU s | cores busy | peak RSS GB | sensitivity outside repeats "
             "(all) | FP | repeat hits | alignments |", "|---|---|---|---|---|---|---|---|---|---|"]
    for r in records:
        if r.get("skipped") is not None:
            lines.append("| %s | %s | skipped (%s) | | | | | | | |" % (r["set"], r["tool"], r["skipped"]))
        elif r.get("stopped") is not None:
            lines.append("| %s | %s | stopped (%s) | | | | | | | |" % (r["set"], r["tool"], r["stopped"]))
        else:
            d = r["details"]
            lines.append("| %s | %s | %.1f | %.1f | %.2f | %.2f | %.4f (%.4f) | %d | %d | %d |" % (
                r["set"], r["tool"], r["wall"], r["cpu"], r["cpu"] / max(r["wall"], 1e-9), r["rss_mb"] / 1024,
                d["sensitivity_outside"], d["sensitivity"], d["fp"], d["repeat_hits"], r["alignments"]))
    rs = ran(records, TOOLS[0])
    if len(rs) >= 2:
        target = dict(mbp=PROJECT_TO, records=records_for(PROJECT_TO, a.record_mbp))
        wall, cpu = (projected(rs, TOOLS[0], target, k) for k in ("wall", "cpu"))
        rss = projected(rs, TOOLS[0], target, "rss_mb") / 1024
        lines += ["", "`--preset chromosome` projected to a 1 Gbp pair (%d records of %d Mbp a side) from its runs "
                  "of %s Mbp (wall and CPU by the size of the pair, peak memory by the size of its records, each "
                  "by its fitted exponent): %.0f s wall, %.0f s CPU, %.1f GB." % (
                      target["records"], PROJECT_TO // target["records"], ", ".join(str(r["mbp"]) for r in rs),
                      wall, cpu, rss)]
    return lines


def lowercase_shares(pair):
    shares = []
    for side in ("query", "subject"):
        with open(pair[side], "rb") as f:
            data = f.read()
        bases = len(data) - data.count(b"\n") - sum(len(line) + 1 for line in data.split(b"\n") if line.startswith(b">"))
        shares.append(sum(data.count(c) for c in b"acgt") / max(1, bases))
    return "%.2f/%.2f" % tuple(shares)


def main(a, cpus, results_section):
    started = time.time()
    work = os.path.join(a.data, "scaling")
    os.makedirs(work, exist_ok=True)
    sizes = [int(x) for x in a.repeat_sizes.split(",")]
    tools = [t for t in TOOLS if t in a.repeat_tools.split(",")]
    records = []
    shares = []
    for mbp in sizes:
        pair = make_pair(work, mbp, a)
        shares.append("%s %s" % (pair["name"], lowercase_shares(pair)))
        for tool in tools:
            wall, rss = projected(records, tool, pair, "wall"), projected(records, tool, pair, "rss_mb") / 1024
            earlier = [r for r in records if r["tool"] == tool and r.get("wall") is None]
            reused = a.reuse and finished(tool, pair, work)
            if not reused and (wall > a.budget or rss > a.memory_gb or earlier):
                records.append(dict(tool=tool, set=pair["name"], mbp=mbp, records=pair["records"],
                                    skipped="projected %.0f s, %.1f GB" % (wall, rss) if not earlier
                                    else "as at a smaller size"))
                continue
            print("scaling: %s on %s" % (tool, pair["name"]), file=sys.stderr, flush=True)
            records.append(run(tool, pair, a, cpus, work, a.time_limit))
            results_section.write_section(a.out, HEADING, section(records, a, cpus, started, "; ".join(shares)))
    results_section.write_section(a.out, HEADING, section(records, a, cpus, started, "; ".join(shares)))
