#!/usr/bin/env python3
"""Reads velk's PAF, SAM and MAF (--format) with the tools users feed them to.

On the generated records of check_consumers.py (two query and two subject
records, homologies on both strands, lowercase and N bases inside the copies),
on the same records with descriptions in their headers (--first-word-names),
on a self-comparison of a file with repeats and on a pair with no alignment,
runs velk with -d 1, -d 5 and each --format, then checks:
  - SAM: samtools view, sort and calmd -e accept it; every '=' column of the
    CIGAR is a reference base again after calmd, every 'X' column is not; SEQ
    is the aligned query strand; NM matches calmd's;
  - PAF, read by a parser of its own here: the CIGAR spans both ranges and
    gives NM, the residue matches and the block length;
  - MAF: maf-convert turns it into PSL and SAM, Biopython AlignIO reads it,
    also with LAST's header of score parameters (--last-header), which
    last-split then reads;
  - --keep one-to-one --mark in SAM: samtools view -F 256 gives the kept set;
and that all three agree with -d 5 on every range and with the alignment text
of -d 1 on every column. An empty result is the format's header alone.

Usage: check_interchange.py VELK_BINARY WORK_DIR
"""
import os
import re
import subprocess
import sys
import warnings

warnings.simplefilter("ignore")
from Bio import AlignIO  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_consumers import LAMBDA_K, Lcg, make_fixture, random_bases, revcomp  # noqa: E402

FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def run(args, **kw):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr[-2000:]))
    return done.stdout


def velk(binary, files, *options):
    return run([binary, "-s", "0", "-L", LAMBDA_K] + list(options) + files)


def read_fasta(path, first_word=False):
    records, name = {}, None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(">"):
                name = line[1:].split()[0] if first_word else line[1:].replace(" ", "_").replace("\t", "_")
                records[name] = []
            elif name is not None:
                records[name].append(line)
    return {k: "".join(v) for k, v in records.items()}


def strand_letters(seq, reverse):
    return revcomp(seq) if reverse else seq


def letter(c):
    c = c.upper()
    return "T" if c == "U" else c


def parse_psl(text):
    """Mode 5 without its track lines, as dicts in output order."""
    out = []
    for line in text.splitlines():
        if not line or line.startswith("track "):
            continue
        f = line.split("\t")
        out.append({"qname": f[9], "qsize": int(f[10]), "qstart": int(f[11]), "qend": int(f[12]),
                    "strand": f[8], "tname": f[13], "tsize": int(f[14]), "tstart": int(f[15]), "tend": int(f[16]),
                    "matches": int(f[0]), "mismatches": int(f[1]), "ncount": int(f[3]),
                    "blocks": (f[17], f[18], f[19], f[20])})
    return out


def parse_text(text):
    """Mode 1: each alignment's gapped query and subject lines and its score."""
    out, lines, i = [], text.splitlines(), 0
    while i < len(lines):
        if not lines[i].startswith("*("):
            sys.exit("mode 1: no alignment header at line %d: %r" % (i, lines[i]))
        score = int(re.match(r"\* score = (-?\d+)", lines[i + 2]).group(1))
        i += 5
        top = bottom = ""
        while i < len(lines) and not lines[i].startswith("*("):
            top += lines[i + 1]
            bottom += lines[i + 3]
            i += 6
        out.append({"query": top, "subject": bottom, "score": score})
    return out


def columns_of_text(a):
    """The column letters of an alignment text: '=' for a '|' pair."""
    ops = []
    for q, s in zip(a["query"], a["subject"]):
        if q == "-":
            ops.append("D")
        elif s == "-":
            ops.append("I")
        else:
            ops.append("=" if letter(q) == letter(s) else "X")
    return "".join(ops)


def expand(cigar, keep="=XID"):
    out = []
    for n, op in re.findall(r"(\d+)([MIDNSHP=X])", cigar):
        if op in keep:
            out.append(op * int(n))
    return "".join(out)


def psl_key(r):
    return (r["qname"], r["qstart"], r["qend"], r["strand"], r["tname"], r["tstart"], r["tend"])


def check_paf(text, psl, texts, label):
    lines = text.splitlines()
    check(len(lines) == len(psl), "%s PAF: %d lines, PSL %d" % (label, len(lines), len(psl)))
    for line, p, t in zip(lines, psl, texts):
        f = line.split("\t")
        if not check(len(f) >= 12, "%s PAF: fewer than 12 columns: %s" % (label, line[:80])):
            continue
        tags = {}
        for tag in f[12:]:
            name, kind, value = tag.split(":", 2)
            tags[name] = (kind, value)
        key = (f[0], int(f[2]), int(f[3]), f[4], f[5], int(f[7]), int(f[8]))
        check(key == psl_key(p), "%s PAF range %s, PSL %s" % (label, key, psl_key(p)))
        check(int(f[1]) == p["qsize"] and int(f[6]) == p["tsize"], "%s PAF sizes of %s" % (label, key))
        check(f[11] == "255", "%s PAF mapping quality" % label)
        check(set(tags) >= {"NM", "AS", "de", "ZE", "ZB", "cg"}, "%s PAF tags of %s" % (label, key))
        ops = expand(tags["cg"][1])
        check(ops == columns_of_text(t), "%s PAF cg of %s differs from the -d 1 columns" % (label, key))
        qspan = sum(1 for o in ops if o in "=XI")
        tspan = sum(1 for o in ops if o in "=XD")
        check(qspan == key[2] - key[1] and tspan == key[6] - key[5], "%s PAF cg spans of %s" % (label, key))
        nm = sum(1 for o in ops if o in "XID")
        check(int(tags["NM"][1]) == nm, "%s PAF NM of %s" % (label, key))
        check(int(f[9]) == ops.count("=") and int(f[10]) == len(ops), "%s PAF columns 10, 11 of %s" % (label, key))
        check(int(f[9]) == p["matches"], "%s PAF matches of %s: PSL says %d" % (label, key, p["matches"]))
        runs = len(re.findall(r"I+|D+", ops))
        x = ops.count("X")
        de = (x + runs) / (ops.count("=") + x + runs)
        check(abs(float(tags["de"][1]) - de) < 1e-4, "%s PAF de of %s" % (label, key))
        check(int(tags["AS"][1]) == t["score"], "%s PAF AS of %s" % (label, key))


def sam_records(text):
    return [line.split("\t") for line in text.splitlines() if line and not line.startswith("@")]


def check_sam(work, path, reference, queries, psl, texts, label):
    records = sam_records(open(path).read())
    check(len(records) == len(psl), "%s SAM: %d records, PSL %d" % (label, len(records), len(psl)))
    by_key = {}
    for r, p, t in zip(records, psl, texts):
        reverse = int(r[1]) & 16 != 0
        key = (r[0], p["qstart"], p["qend"], "-" if reverse else "+", r[2], int(r[3]) - 1)
        check(key == psl_key(p)[:6], "%s SAM record %s, PSL %s" % (label, key, psl_key(p)))
        ops = expand(r[5])
        check(ops == columns_of_text(t), "%s SAM CIGAR of %s differs from the -d 1 columns" % (label, key))
        check(int(r[3]) - 1 + sum(1 for o in ops if o in "=XD") == p["tend"], "%s SAM reference end of %s" % (label, key))
        clips = [int(n) for n in re.findall(r"(\d+)H", r[5])]
        lead = int(re.match(r"(\d+)H", r[5]).group(1)) if re.match(r"\d+H", r[5]) else 0
        seq = strand_letters(queries[r[0]], reverse)
        start = lead
        end = start + sum(1 for o in ops if o in "=XI")
        check(sum(clips) + end - start == len(seq), "%s SAM clips and span of %s cover the read" % (label, key))
        check(r[9] == "".join(letter(c) for c in seq[start:end]), "%s SAM SEQ of %s" % (label, key))
        check(r[9].upper() == r[9] and "U" not in r[9], "%s SAM SEQ is uppercase" % label)
        by_key[(r[0], r[3], r[1], r[5])] = r

    # samtools accepts it, sorts it and recomputes its matches against the reference.
    bam, sorted_bam = os.path.join(work, label + ".bam"), os.path.join(work, label + ".sorted.bam")
    run(["samtools", "view", "-b", "-o", bam, path])
    run(["samtools", "sort", "-o", sorted_bam, bam])
    check(int(run(["samtools", "view", "-c", sorted_bam]).strip()) == len(records), "%s samtools view -c" % label)
    run(["samtools", "faidx", reference])
    calmd = run(["samtools", "calmd", "-e", sorted_bam, reference])
    seen = 0
    for r in sam_records(calmd):
        mine = by_key.get((r[0], r[3], r[1], r[5]))
        if not check(mine is not None, "%s calmd returned a record velk did not write" % label):
            continue
        seen += 1
        # calmd counts an N against an N as a mismatch; velk as identical.
        ops = expand(r[5], keep="=XI")
        n_pairs = 0
        for op, base, read in zip(ops, r[9], mine[9]):
            if op == "=" and base != "=":
                if read == "N":
                    n_pairs += 1
                    continue
                check(False, "%s calmd: an '=' column of %s %s is not the reference base" % (label, r[0], r[3]))
                break
            if op == "X" and base == "=":
                check(False, "%s calmd: an 'X' column of %s %s is the reference base" % (label, r[0], r[3]))
                break
        nm = [int(x[5:]) for x in r[11:] if x.startswith("NM:i:")]
        mine_nm = [int(x[5:]) + n_pairs for x in mine[11:] if x.startswith("NM:i:")]
        check(nm == mine_nm, "%s calmd NM of %s %s" % (label, r[0], r[3]))
    check(seen == len(records), "%s calmd: %d records, velk wrote %d" % (label, seen, len(records)))


def check_maf(work, path, psl, texts, label):
    converted = parse_psl(run(["maf-convert", "psl", path]))
    check(len(converted) == len(psl), "%s maf-convert psl: %d lines, PSL %d" % (label, len(converted), len(psl)))
    for c, p in zip(converted, psl):
        check(psl_key(c) == psl_key(p) and c["qsize"] == p["qsize"] and c["tsize"] == p["tsize"],
              "%s maf-convert psl range %s, velk PSL %s" % (label, psl_key(c), psl_key(p)))
        check(c["blocks"] == p["blocks"], "%s maf-convert psl blocks of %s" % (label, psl_key(p)))
        # maf-convert puts columns with an N into nCount instead of mismatches
        check(c["matches"] + c["mismatches"] + c["ncount"] == p["matches"] + p["mismatches"],
              "%s maf-convert psl substitution columns of %s" % (label, psl_key(p)))

    sam = sam_records(run(["maf-convert", "sam", path]))
    check(len(sam) == len(psl), "%s maf-convert sam: %d records" % (label, len(sam)))
    for r, p, t in zip(sam, psl, texts):
        key = (r[0], "-" if int(r[1]) & 16 else "+", r[2], int(r[3]) - 1)
        check(key == (p["qname"], p["strand"], p["tname"], p["tstart"]), "%s maf-convert sam record %s" % (label, key))
        check(expand(r[5]) == columns_of_text(t), "%s maf-convert sam CIGAR of %s" % (label, key))

    alignments = list(AlignIO.parse(path, "maf"))
    check(len(alignments) == len(psl), "%s AlignIO: %d alignments" % (label, len(alignments)))
    for a, p, t in zip(alignments, psl, texts):
        target, query = a[0], a[1]
        strand = target.annotations["strand"], query.annotations["strand"]
        check(strand[0] == 1 and strand[1] == (-1 if p["strand"] == "-" else 1), "%s AlignIO strands" % label)
        qstart = query.annotations["start"]
        if p["strand"] == "-":
            qstart = query.annotations["srcSize"] - qstart - query.annotations["size"]
        got = (query.id, qstart, qstart + query.annotations["size"], p["strand"], target.id,
               target.annotations["start"], target.annotations["start"] + target.annotations["size"])
        check(got == psl_key(p), "%s AlignIO range %s, PSL %s" % (label, got, psl_key(p)))
        check(query.annotations["srcSize"] == p["qsize"] and target.annotations["srcSize"] == p["tsize"],
              "%s AlignIO record sizes" % label)
        check(str(query.seq) == t["query"] and str(target.seq) == t["subject"],
              "%s AlignIO rows of %s differ from the -d 1 text" % (label, psl_key(p)))


def check_case(binary, work, label, files, options=()):
    queries = read_fasta(files[0], "--first-word-names" in options)
    psl = parse_psl(velk(binary, files, "-d", "5", *options))
    texts = parse_text(velk(binary, files, "-d", "1", *options))
    check(len(psl) == len(texts), "%s: -d 1 and -d 5 hold the same alignments" % label)
    outputs = {}
    for layout in ("paf", "sam", "maf"):
        outputs[layout] = os.path.join(work, "%s.%s" % (label, layout))
        with open(outputs[layout], "w") as f:
            f.write(velk(binary, files, "--format", layout, *options))
    check_paf(open(outputs["paf"]).read(), psl, texts, label)
    check_sam(work, outputs["sam"], files[-1], queries, psl, texts, label)
    check_maf(work, outputs["maf"], psl, texts, label)
    check_genome_comparison(binary, work, label, files, options, psl)
    return len(psl)


def check_genome_comparison(binary, work, label, files, options, psl):
    """LAST's header keeps the MAF what it was for every reader, and lets
    last-split read it; samtools reads the marks of --keep --mark, and its
    records without flag 256 are the --keep set."""
    path = os.path.join(work, "%s.last.maf" % label)
    with open(path, "w") as f:
        f.write(velk(binary, files, "--format", "maf", "--last-header", *options))
    check_maf(work, path, psl, parse_text(velk(binary, files, "-d", "1", *options)), label + " --last-header")
    split = run(["last-split", path])
    check(split.startswith("##maf") or split.startswith("#"), "%s: last-split reads the MAF" % label)
    kept = velk(binary, files, "--format", "sam", "--keep", "one-to-one", *options)
    marked = os.path.join(work, "%s.marked.sam" % label)
    with open(marked, "w") as f:
        f.write(velk(binary, files, "--format", "sam", "--keep", "one-to-one", "--mark", *options))
    kept_records = [l for l in kept.splitlines() if not l.startswith("@")]
    primary = run(["samtools", "view", "-F", "256", marked]).splitlines()
    check(len(primary) == len(kept_records), "%s: samtools view -F 256 gives %d records, --keep %d" %
          (label, len(primary), len(kept_records)))
    check(run(["samtools", "view", "-c", marked]).strip() == str(len(psl)),
          "%s: --mark keeps every alignment for samtools" % label)


def check_empty(binary, work, files):
    sam = velk(binary, files, "--format", "sam", "-E", "1e-30")
    lines = sam.splitlines()
    check([l.split("\t")[0] for l in lines] == ["@HD", "@SQ", "@SQ", "@PG"], "empty SAM: the header alone")
    path = os.path.join(work, "empty.sam")
    with open(path, "w") as f:
        f.write(sam)
    check(run(["samtools", "view", "-c", path]).strip() == "0", "empty SAM: samtools reads no record")
    check(velk(binary, files, "--format", "paf", "-E", "1e-30") == "", "empty PAF is empty")
    maf = velk(binary, files, "--format", "maf", "-E", "1e-30")
    check(maf == "##maf version=1 scoring=velk\n\n", "empty MAF: the header alone")
    path = os.path.join(work, "empty.maf")
    with open(path, "w") as f:
        f.write(maf)
    check(list(AlignIO.parse(path, "maf")) == [], "empty MAF: AlignIO reads no alignment")
    check(run(["maf-convert", "psl", path]) == "", "empty MAF: maf-convert psl writes nothing")


def make_self_fixture(work):
    """Two records: a repeat copied forward and reverse-complemented inside
    the first and once into the second, with lowercase and N bases."""
    rng = Lcg(4242)
    unit = random_bases(rng, 600)
    copy = unit[:100] + unit[100:140].lower() + unit[140:300] + "N" + unit[301:]
    first = random_bases(rng, 400) + unit + random_bases(rng, 500) + revcomp(copy) + random_bases(rng, 300)
    second = random_bases(rng, 250) + copy[50:550] + random_bases(rng, 250)
    path = os.path.join(work, "self.fa")
    with open(path, "w") as f:
        for name, seq in (("repeats_one", first), ("repeats_two", second)):
            f.write(">%s\n" % name)
            for i in range(0, len(seq), 70):
                f.write(seq[i:i + 70] + "\n")
    return path


def main():
    binary, work = sys.argv[1], sys.argv[2]
    make_fixture(work)
    pair = [os.path.join(work, "query.fa"), os.path.join(work, "subject.fa")]
    counts = [check_case(binary, work, "pair", pair), check_case(binary, work, "self", [make_self_fixture(work)])]
    # Headers with descriptions: with --first-word-names the names are the ids
    # that samtools faidx takes from the same FASTA files.
    described = []
    for path in pair:
        described.append(path.replace(".fa", ".described.fa"))
        with open(described[-1], "w") as f:
            for line in open(path):
                f.write(line.rstrip("\n") + " sample 7, assembly v2\n" if line.startswith(">") else line)
    counts.append(check_case(binary, work, "described", described, ("--first-word-names",)))
    check(all(n >= 4 for n in counts), "both cases give several alignments (%s)" % counts)
    unrelated = os.path.join(work, "unrelated.fa")
    with open(unrelated, "w") as f:
        f.write(">unrelated\n%s\n" % random_bases(Lcg(99), 3000))
    check_empty(binary, work, [unrelated, pair[1]])
    for failure in FAILURES:
        print("FAIL:", failure)
    print("interchange: %s alignments read as PAF, SAM (samtools) and MAF (maf-convert, Biopython); %d failed checks"
          % (" + ".join(map(str, counts)), len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
