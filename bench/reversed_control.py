#!/usr/bin/env python3
"""The reversed-genome control: every alignment against a subject whose records
are reversed (not complemented) is noise, since no real homology reads
backwards. Counts the alignments and the query bases they cover at E < 1e-3,
for velk's defaults, its presets and --composition-stats, beside
blastn, dc-megablast and lastal; writes (or replaces) its own section of
bench/RESULTS.md.

  reversed_control.py --velk VELK --data DIR [--threads N] [--only velk|peers] [--out FILE]

DIR holds kleborate/{MGH78578,Klebs_HS11286}.fna (bench/peers/run fetches
them) and 454AllContigs.fna, the 152 contigs of Debian's abacas-examples
(fetched here with apt-get download when missing). Reversed subjects, the
peers' indexes and every output stay in DIR/reversed/.
"""
import argparse
import datetime
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_section  # noqa: E402

HEADING = "## Reversed-genome control (bench/reversed_control.py)"
CUT = 1e-3
SUBJECT = "kleborate/Klebs_HS11286.fna"
QUERIES = [("454 contigs", "454AllContigs.fna"), ("MGH78578", "kleborate/MGH78578.fna")]
SEEDS = ["-p", "###-#@-##@####,###--#-#--#-#####"]
# The presets' other options without --composition-stats: what they were before it.
VELK_RUNS = [
    ("velk defaults", []),
    ("velk --composition-stats", ["--composition-stats"]),
    ("velk --preset mammal", ["--preset", "mammal"]),
    ("velk --preset mammal's options without --composition-stats", SEEDS + ["-m", "35", "-c", "1", "-X", "100"]),
    ("velk --preset bacteria-distant", ["--preset", "bacteria-distant"]),
    ("velk --preset bacteria-distant's options without --composition-stats",
     SEEDS + ["-m", "40", "-c", "1", "-X", "100"]),
]
PEERS = ["blastn -task blastn", "blastn -task dc-megablast", "lastal"]


def fetch_contigs(data):
    path = os.path.join(data, "454AllContigs.fna")
    if os.path.exists(path):
        return path
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["apt-get", "download", "abacas-examples"], cwd=tmp, check=True)
        subprocess.run(["dpkg-deb", "-x", glob.glob(os.path.join(tmp, "abacas-examples_*.deb"))[0], tmp], check=True)
        with gzip.open(glob.glob(os.path.join(tmp, "usr/share/doc/abacas-examples/454AllContigs.fna.gz"))[0]) as f, \
                open(path, "wb") as out:
            shutil.copyfileobj(f, out)
    return path


def write_reversed(src, dst):
    """Each record's letters in the opposite order, not complemented."""
    def flush(name, parts, out):
        if name is None:
            return
        s = "".join(parts)[::-1]
        out.write(name)
        for i in range(0, len(s), 80):
            out.write(s[i:i + 80] + "\n")
    with open(src) as f, open(dst, "w") as out:
        name, parts = None, []
        for line in f:
            if line.startswith(">"):
                flush(name, parts, out)
                name, parts = line, []
            else:
                parts.append(line.strip())
        flush(name, parts, out)


def read_tab(path):
    """BLAST's 12 columns (velk -d 2 writes them too): (query, low, high, evalue), 0-based, exclusive end."""
    hits = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            c = line.rstrip("\n").split("\t")
            qs, qe = int(c[6]), int(c[7])
            hits.append((c[0], min(qs, qe) - 1, max(qs, qe), float(c[10])))
    return hits


def noise(hits):
    """Alignments at E < CUT and the query bases they cover (union per record)."""
    kept = [h for h in hits if h[3] < CUT]
    by_query = {}
    for q, lo, hi, _ in kept:
        by_query.setdefault(q, []).append((lo, hi))
    bases = 0
    for spans in by_query.values():
        end = -1
        for lo, hi in sorted(spans):
            if hi > end:
                bases += hi - max(lo, end)
                end = hi
    return len(kept), bases


def run(command, out_path, fmt=None):
    start = time.perf_counter()
    raw = out_path + (".maf" if fmt == "maf" else "")
    with open(raw, "w") as out:
        subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, check=True)
    if fmt == "maf":
        with open(out_path, "w") as out:
            subprocess.run(["maf-convert", "blasttab", raw], stdout=out, check=True)
    return time.perf_counter() - start


def peer_command(name, query, work, subject):
    base = os.path.join(work, "index", os.path.basename(subject))
    if name.startswith("blastn"):
        if not os.path.exists(base + ".nsq") and not glob.glob(base + ".*.nsq"):
            os.makedirs(os.path.dirname(base), exist_ok=True)
            subprocess.run(["makeblastdb", "-dbtype", "nucl", "-in", subject, "-out", base],
                           stdout=subprocess.DEVNULL, check=True)
        return ["blastn", "-task", name.split()[-1], "-query", query, "-db", base, "-outfmt", "6",
                "-num_threads", "1"], None
    if not os.path.exists(base + ".prj"):
        os.makedirs(os.path.dirname(base), exist_ok=True)
        subprocess.run(["lastdb", "-P1", base, subject], check=True)
    return ["lastal", "-P1", base, query], "maf"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--velk", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--only", choices=["velk", "peers"])
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS.md"))
    a = ap.parse_args()
    work = os.path.join(a.data, "reversed")
    os.makedirs(work, exist_ok=True)
    subject = os.path.join(work, "HS11286.reversed.fna")
    if not os.path.exists(subject):
        write_reversed(os.path.join(a.data, SUBJECT), subject)
    fetch_contigs(a.data)
    rows = [("velk", name, options) for name, options in VELK_RUNS] + [("peer", name, None) for name in PEERS]
    results = {}
    for label, q in QUERIES:
        query = os.path.join(a.data, q)
        for kind, name, options in rows:
            out = os.path.join(work, "%s.%s.tsv" % (os.path.basename(q), re.sub(r"\W+", "_", name)))
            if (kind == "velk" and a.only == "peers") or (kind == "peer" and a.only == "velk"):
                if not os.path.exists(out):
                    continue
                wall = None
            elif kind == "velk":
                wall = run([a.velk, "-d", "2", "--threads", str(a.threads)] + options + [query, subject], out)
            else:
                command, fmt = peer_command(name, query, work, subject)
                wall = run(command, out, fmt)
            results[(label, name)] = noise(read_tab(out)) + (wall,)
            print(label, name, results[(label, name)], file=sys.stderr)
    lines = [HEADING, "",
             "Generated by `bench/reversed_control.py` on %s (%d cores, velk `--threads %d`). The subject is "
             "HS11286 with every record reversed, not complemented, so that no real homology is possible and "
             "every alignment is noise. Counted: alignments at E < 1e-3 and the query bases they cover. The "
             "peers search a `makeblastdb` (blastn) or `lastdb -P1` (lastal) of the reversed subject; lastal's "
             "MAF goes through `maf-convert blasttab`." % (datetime.date.today().isoformat(), os.cpu_count(),
                                                        a.threads), "",
             "| run | " + " | ".join("%s: alignments (bases)" % label for label, _ in QUERIES) + " |",
             "|---|" + "---|" * len(QUERIES)]
    for _, name, _ in rows:
        cells = []
        for label, _ in QUERIES:
            r = results.get((label, name))
            cells.append("%d (%s)" % (r[0], format(r[1], ",")) if r else "-")
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    write_section(a.out, lines)


def write_section(path, section):
    results_section.write_section(path, HEADING, section)


if __name__ == "__main__":
    main()
