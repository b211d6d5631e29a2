#!/usr/bin/env python3
"""How the cost of a search grows with the size of the pair: velk's
`--preset genome` and its defaults beside blastn -task dc-megablast and lastz
on simulated pairs of 2 to 50 Mbp; writes (or replaces) its own section of
bench/RESULTS.md and the plot bench/scaling.png.

  scaling.py --velk VELK --data DIR [--cpus 0-6] [--sizes 2,10,20,50]
             [--records 5] [--budget 600] [--out FILE] [--plot FILE]
  scaling.py --velk VELK --data DIR --repeat-sizes 20,100,200,500
             [--repeat-share 40] [--repeat-subst 20] [--record-mbp 250]
             [--budget 600] [--time-limit 900] [--memory-gb 12] [--reuse]
             [--out FILE]

Each pair is `bench/simulate.py PREFIX --length N --homologies 50 per Mbp
--subst 25 --seed MBP` (one record on each side), made in DIR/scaling when
missing; the largest also cut into --records chromosomes (the same bases).
Every run is sequential and pinned with taskset: velk on all of --cpus (its
default thread count is then their number), the single-threaded peers on the
first of them. A tool is not run on a size where its cost, projected from its
smaller sizes, exceeds --budget seconds of wall time (it is then marked).

With --repeat-sizes, the pairs carry soft-masked repeats instead and the
tools are velk's large-genome presets, lastz and minimap2 (see
bench/scaling_repeats.py); runs projected past --memory-gb are skipped too,
and runs past --time-limit seconds are killed. That section of RESULTS.md is
its own; the one above is left as it is.
"""
import argparse
import datetime
import math
import os
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
sys.path.insert(0, os.path.join(BENCH, "peers"))
import bench as peers  # noqa: E402
import results_section  # noqa: E402
import scaling_repeats  # noqa: E402
import score  # noqa: E402

HEADING = "## Scaling to large genomes (bench/scaling.py)"
HOMOLOGIES_PER_MBP = 50
PROJECT_TO = (100, 1000)
UPPER_MBP = 10
TOOLS = ["velk --preset genome", "velk defaults", "blastn -task dc-megablast", "lastz"]


def cpu_list(text):
    """The processors of a taskset list such as 0-6 or 0,2,4-5."""
    cpus = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus += list(range(int(lo), int(hi or lo) + 1))
    return cpus


def projected_wall(history, mbp):
    """Wall seconds expected at mbp from (mbp, wall) runs of smaller sizes:
    the fitted exponent with two points or more, quadratic growth (chance
    hits) from one, nothing to go by without any."""
    if not history:
        return 0.0
    sizes, walls = [h[0] for h in history], [h[1] for h in history]
    exponent = peers.fit_exponent(sizes, walls) if len(set(sizes)) >= 2 else 2.0
    last_size, last_wall = max(history)
    return last_wall * (mbp / last_size) ** max(exponent, 1.0)


def make_pair(directory, mbp, records):
    name = "sim%dm" % mbp + ("-%dchr" % records if records > 1 else "")
    prefix = os.path.join(directory, name)
    if not os.path.exists(prefix + ".truth.tsv"):
        subprocess.run([sys.executable, os.path.join(BENCH, "simulate.py"), prefix, "--length", str(mbp * 1000000),
                        "--homologies", str(HOMOLOGIES_PER_MBP * mbp), "--subst", "25", "--seed", str(mbp),
                        "--records", str(records)], check=True)
    return dict(name=name, mbp=mbp, records=records, query=prefix + ".query.fa", subject=prefix + ".subject.fa",
                truth=prefix + ".truth.tsv")


def commands(tool, pair, a, work):
    """(argv, converter) of one tool on one pair; argv writes to stdout."""
    everything = ["taskset", "-c", a.cpus]
    one = ["taskset", "-c", str(cpu_list(a.cpus)[0])]
    q, s = pair["query"], pair["subject"]
    if tool == "velk --preset genome":
        return everything + [a.velk, "-d", "2", "--preset", "genome", q, s], None
    if tool == "velk defaults":
        return everything + [a.velk, "-d", "2", q, s], None
    if tool == "blastn -task dc-megablast":
        db = os.path.join(work, pair["name"] + ".blastdb")
        if not os.path.exists(db + ".nsq") and not os.path.exists(db + ".00.nsq"):
            subprocess.run(one + ["makeblastdb", "-dbtype", "nucl", "-in", s, "-out", db], check=True,
                           stdout=subprocess.DEVNULL)
        return one + ["blastn", "-task", "dc-megablast", "-query", q, "-db", db, "-outfmt", "6",
                      "-num_threads", "1"], None
    return one + [a.lastz, s + "[multiple]", q, "--format=general-:" + peers.LASTZ_FIELDS], "lastz"


def run(tool, pair, a, work):
    argv, kind = commands(tool, pair, a, work)
    tag = peers.tag_of(tool, pair["name"])
    raw, hits_path = os.path.join(work, tag + ".raw"), os.path.join(work, tag + ".tsv")
    err, timing = os.path.join(work, tag + ".err"), os.path.join(work, tag + ".time")
    t = peers.timed_run(argv, raw, err, timing)
    peers.convert(kind, raw, hits_path)
    sens, fp = score.score(score.read_truth(pair["truth"]), score.read_hits(hits_path))
    t.update(tool=tool, set=pair["name"], mbp=pair["mbp"], records=pair["records"], cpu=t["user"] + t["sys"],
             sensitivity=sens, fp=fp, hits=peers.velk_report_counts(err).get("single hit"))
    return t


def exponents(records, tool, min_mbp=0):
    """Fitted exponents of wall, CPU and peak RSS on the one-record pairs of
    min_mbp and more."""
    rs = [r for r in records if r["tool"] == tool and r["records"] == 1 and r.get("wall") is not None
          and r["mbp"] >= min_mbp]
    if len(rs) < 2:
        return None
    sizes = [r["mbp"] for r in rs]
    return {k: peers.fit_exponent(sizes, [r[k] for r in rs]) for k in ("wall", "cpu", "rss_mb")}


def projection(records, tool, exps, size):
    """(wall, CPU, RSS) at size Mbp from the largest one-record run."""
    rs = [r for r in records if r["tool"] == tool and r["records"] == 1 and r.get("wall") is not None]
    last = max(rs, key=lambda r: r["mbp"])
    f = size / last["mbp"]
    return tuple(last[k] * f ** exps[k] for k in ("wall", "cpu", "rss_mb"))


def plot(records, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 2, figsize=(9.6, 4.0), dpi=90)
    for tool, marker in zip(TOOLS, "os^v"):
        rs = sorted((r for r in records if r["tool"] == tool and r["records"] == 1 and r.get("wall") is not None),
                    key=lambda r: r["mbp"])
        if not rs:
            continue
        for ax, key in zip(axes, ("cpu", "rss_mb")):
            ax.plot([r["mbp"] for r in rs], [r[key] for r in rs], marker=marker, label=tool, alpha=0.85)
    for ax, label in zip(axes, ("processor time (s)", "peak memory (MB)")):
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("size of each sequence (Mbp, one record)")
        ax.set_ylabel(label)
        ax.grid(alpha=0.3, which="both")
    axes[0].legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def section(records, a, started):
    ncpu = len(cpu_list(a.cpus))
    lines = [HEADING, "",
             "Generated by `bench/scaling.py` on %s (%d cores); whole run %.0f s, one run of each. Simulated pairs: "
             "`bench/simulate.py PREFIX --length N --homologies %d per Mbp --subst 25 --seed MBP` (planted "
             "homologies of 1.5-5 kbp, 8 indels per kbp, half reverse-complemented); `-%dchr` is the same pair "
             "cut into %d records on each side. velk ran with `-d 2` under `taskset -c %s`, so its \"all "
             "threads\" are %d cores, not the machine's %d; blastn and lastz ran single-threaded on one of "
             "them. Wall and CPU (user + system) in seconds, peak RSS in MB (GNU time); sensitivity and FP "
             "(E < 1e-3; for lastz, which gives no E-value, every hit outside the planted regions) as "
             "`bench/peers/score.py` counts them; single hits from velk's report. \"skipped\" marks a run whose "
             "wall time, projected from the smaller sizes, exceeded %d s." % (
                 datetime.date.today().isoformat(), os.cpu_count(), time.time() - started, HOMOLOGIES_PER_MBP,
                 a.records, a.records, a.cpus, ncpu, os.cpu_count(), a.budget),
             "", "| set | tool | wall s | CPU s | CPU/wall | peak RSS MB | sensitivity | FP | single hits |",
             "|---|---|---|---|---|---|---|---|---|"]
    for r in records:
        if r.get("wall") is None:
            lines.append("| %s | %s | skipped (projected %.0f s) | | | | | | |" % (r["set"], r["tool"], r["projected"]))
            continue
        lines.append("| %s | %s | %.2f | %.1f | %.2f | %.0f | %.4f | %d | %s |" % (
            r["set"], r["tool"], r["wall"], r["cpu"], r["cpu"] / max(r["wall"], 1e-9), r["rss_mb"],
            r["sensitivity"], r["fp"], "-" if r["hits"] is None else r["hits"]))
    lines += ["", "Fitted exponents (least squares of log value on log size, one-record pairs that ran):", "",
              "| tool | sizes | wall | CPU | peak RSS |", "|---|---|---|---|---|"]
    projections = []
    for tool in TOOLS:
        for low in (0, UPPER_MBP):
            e = exponents(records, tool, low)
            if e is None:
                continue
            sizes = sorted(r["mbp"] for r in records if r["tool"] == tool and r["records"] == 1 and r.get("wall")
                           and r["mbp"] >= low)
            lines.append("| %s | %s Mbp | %.2f | %.2f | %.2f |" % (
                tool, ", ".join(str(s) for s in sizes), e["wall"], e["cpu"], e["rss_mb"]))
        e = exponents(records, tool, UPPER_MBP) or exponents(records, tool)
        if e is None:
            continue
        for size in PROJECT_TO:
            w, c, m = projection(records, tool, e, size)
            projections.append("| %s | %s | %.0f s (%.1f h) | %.0f s (%.1f h) | %.0f |" % (
                tool, "%d Mbp" % size if size < 1000 else "%g Gbp" % (size / 1000), w, w / 3600, c, c / 3600, m))
    lines += ["", "Projected from the largest one-record run by the exponents fitted from %d Mbp up (where "
              "fixed set-up costs no longer dominate; all sizes when fewer than two reach it), %d cores for "
              "velk, one record on each side; a fit from two sizes only is rough:" % (UPPER_MBP, ncpu), "",
              "| tool | pair of | wall | CPU | peak RSS MB |", "|---|---|---|---|---|"] + projections
    lines += ["", "![processor time and peak memory against size](scaling.png)"]
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--velk", required=True)
    ap.add_argument("--lastz", default="lastz")
    ap.add_argument("--data", required=True)
    ap.add_argument("--cpus", default="0-%d" % ((os.cpu_count() or 1) - 1))
    ap.add_argument("--sizes", default="2,10,20,50")
    ap.add_argument("--records", type=int, default=5)
    ap.add_argument("--budget", type=float, default=600)
    ap.add_argument("--tools", default=",".join(TOOLS))
    ap.add_argument("--out", default=os.path.join(BENCH, "RESULTS.md"))
    ap.add_argument("--plot", default=os.path.join(BENCH, "scaling.png"))
    ap.add_argument("--repeat-sizes", default="")
    ap.add_argument("--repeat-share", type=int, default=40)
    ap.add_argument("--repeat-subst", type=int, default=20)
    ap.add_argument("--record-mbp", type=int, default=250)
    ap.add_argument("--repeat-tools", default=",".join(scaling_repeats.TOOLS))
    ap.add_argument("--time-limit", type=float, default=900)
    ap.add_argument("--memory-gb", type=float, default=12)
    ap.add_argument("--reuse", action="store_true")
    a = ap.parse_args()
    if a.repeat_sizes:
        scaling_repeats.main(a, cpu_list(a.cpus), results_section)
        return
    started = time.time()
    work = os.path.join(a.data, "scaling")
    os.makedirs(work, exist_ok=True)
    sizes = [int(x) for x in a.sizes.split(",")]
    pairs = [make_pair(work, mbp, 1) for mbp in sizes] + [make_pair(work, sizes[-1], a.records)]
    tools = [t for t in TOOLS if t in a.tools.split(",")]
    records = []
    for pair in pairs:
        for tool in tools:
            history = [(r["mbp"], r["wall"]) for r in records
                       if r["tool"] == tool and r.get("wall") is not None and r["records"] == 1]
            expected = projected_wall(history, pair["mbp"])
            skipped_before = any(r["tool"] == tool and r.get("wall") is None for r in records)
            if expected > a.budget or skipped_before:
                records.append(dict(tool=tool, set=pair["name"], mbp=pair["mbp"], records=pair["records"],
                                    projected=expected))
                continue
            print("scaling: %s on %s" % (tool, pair["name"]), file=sys.stderr, flush=True)
            records.append(run(tool, pair, a, work))
    plot(records, a.plot)
    results_section.write_section(a.out, HEADING, section(records, a, started))


if __name__ == "__main__":
    main()
