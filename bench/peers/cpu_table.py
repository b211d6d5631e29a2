#!/usr/bin/env python3
"""The processor-time table of the benchmark report: one row a set, velk's CPU
seconds at each --threads count, then each peer's, then how much more
processor time velk spends on every processor than on one.

Records are bench.py's: dicts with "tool", "set", "cpu" (user + system,
median) and "runs" (one entry a timed run). The thread runs are named
"velk -d 2 --threads N"; the peers' records are those of the main tables.
"""
import re

PEERS = [
    ("blastn -task blastn", "blastn"),
    ("blastn -task dc-megablast", "dc-megablast"),
    ("blastn -task megablast", "megablast"),
    ("lastz", "lastz"),
    ("lastal", "lastal"),
    ("minimap2 -x asm20", "minimap2 -x asm20"),
]


def thread_count(tool):
    m = re.search(r"--threads (\d+)", tool)
    return int(m.group(1)) if m else None


def cell(r, repeats):
    """CPU seconds of a record; "*" marks a run timed once where repeats were asked for."""
    if r is None:
        return "-"
    return "%.2f%s" % (r["cpu"], "*" if len(r["runs"]) < min(2, repeats) else "")


def lines(sets, thread_records, main_records, cores, repeats):
    """The table's lines (header, rule, rows) for the sets that have thread runs;
    cores is the count that is every processor, repeats the runs asked for."""
    runs = {}
    for r in thread_records:
        t = thread_count(r["tool"])
        if t is not None:
            runs[(r["set"], t)] = r
    if not runs:
        return []
    counts = sorted(set(t for _, t in runs))
    peers = {(r["tool"], r["set"]): r for r in main_records}
    head = ["velk %d%s" % (t, " (all)" if t == cores else "") for t in counts]
    head += [label for _, label in PEERS] + ["velk all / 1"]
    out = ["| set | " + " | ".join(head) + " |", "|---|" + "---|" * len(head)]
    for d in sets:
        name = d["name"]
        if not any((name, t) in runs for t in counts):
            continue
        row = [cell(runs.get((name, t)), repeats) for t in counts]
        row += [cell(peers.get((tool, name)), repeats) for tool, _ in PEERS]
        one, every = runs.get((name, 1)), runs.get((name, cores))
        row.append("%.2f" % (every["cpu"] / one["cpu"]) if one and every and one["cpu"] > 0 else "-")
        out.append("| %s | " % name + " | ".join(row) + " |")
    return out
