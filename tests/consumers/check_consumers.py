#!/usr/bin/env python3
"""Reads velk's tabular, BED and PSL output with the tools users feed it to.

Generates two query records and two subject records with planted homologies
on both strands (lowercase and N bases inside the copies), runs velk in
formats 2, 4 and 5, drops only the lines that the README says to drop,
and checks what Biopython's blast-tab and blat-psl readers and bedtools
return against velk's own lines and against the fixture. Then the same
records under headers that carry descriptions: bedtools getfasta and
Biopython's SeqIO find velk's record names with --first-word-names, and
with the default names after the README's header rewrite.

Usage: check_consumers.py VELK_BINARY WORK_DIR
"""
import os
import re
import subprocess
import sys
import warnings

warnings.simplefilter("ignore")
from Bio import SearchIO, SeqIO  # noqa: E402

LAMBDA_K = "0.17758,0.1621"
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)


class Lcg:
    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % bound


COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A", "N": "N"}


def revcomp(seq):
    out = []
    for b in reversed(seq):
        c = COMPLEMENT[b.upper()]
        out.append(c.lower() if b.islower() else c)
    return "".join(out)


def random_bases(rng, n):
    return "".join("ACGT"[rng.next(4)] for _ in range(n))


def mutate(rng, seq):
    """About 10% substitutions, a 3-base insertion and a 2-base deletion."""
    out = []
    for i, b in enumerate(seq):
        if i == len(seq) // 4:
            out.append("TTA")
        if 3 * len(seq) // 4 <= i < 3 * len(seq) // 4 + 2:
            continue
        if rng.next(100) < 10:
            b = "ACGT"[("ACGT".index(b) + 1 + rng.next(3)) % 4]
        out.append(b)
    return "".join(out)


def make_fixture(work):
    rng = Lcg(7019)
    subjects = [("chrA", random_bases(rng, 3500)), ("chrB", random_bases(rng, 2500))]
    # (subject record, subject range, reverse) per homology, two per query record
    plans = [[(0, 300, 1100, False), (1, 400, 1000, True)], [(1, 1200, 1900, True), (0, 2000, 2500, False)]]
    queries, truth = [], []
    for q, plan in enumerate(plans):
        seq = random_bases(rng, 200 + 50 * q)
        for h, (s, start, end, reverse) in enumerate(plan):
            copy = mutate(rng, subjects[s][1][start:end])
            if h == 0:
                copy = copy[:150] + copy[150:190].lower() + copy[190:]
                copy = copy[:300] + "N" + copy[301:]
            if reverse:
                copy = revcomp(copy)
            truth.append((q, len(seq), len(seq) + len(copy), "-" if reverse else "+", s, start, end))
            seq += copy + random_bases(rng, 250)
        queries.append(("read%d" % (q + 1), seq))
    write_fasta(os.path.join(work, "query.fa"), queries)
    write_fasta(os.path.join(work, "subject.fa"), subjects)
    return queries, subjects, truth


def write_fasta(path, records):
    with open(path, "w") as f:
        for rec_name, seq in records:
            f.write(">%s\n" % rec_name)
            for i in range(0, len(seq), 70):
                f.write(seq[i:i + 70] + "\n")


def run_velk(velk, work, mode, options=(), query="query.fa", subject="subject.fa"):
    out = subprocess.run([velk, "-d", str(mode), "-s", "0", "-L", LAMBDA_K] + list(options) +
                         [os.path.join(work, query), os.path.join(work, subject)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True).stdout
    return out


def velk_records(text):
    return [line.split("\t") for line in text.splitlines()
            if line and not line.startswith("# ") and not line.startswith("track ")]


def check_blast_tab(work, text):
    """Format 2 with its header line dropped, as Biopython's blast-tab reads it."""
    lines = text.splitlines(keepends=True)
    check(lines and lines[0].startswith("# Fields:"), "format 2 starts with its header")
    path = os.path.join(work, "velk.tab")
    with open(path, "w") as f:
        f.writelines(lines[1:])
    expected = []
    for r in velk_records(text):
        s1, s2 = int(r[8]), int(r[9])
        expected.append((r[0], r[1], float(r[2]), int(r[3]), int(r[4]), int(r[5]),
                         int(r[6]) - 1, int(r[7]), min(s1, s2) - 1, max(s1, s2), -1 if s1 > s2 else 1,
                         float(r[10]), float(r[11])))
    parsed = []
    for qresult in SearchIO.parse(path, "blast-tab"):
        for hit in qresult:
            for hsp in hit:
                parsed.append((qresult.id, hit.id, hsp.ident_pct, hsp.aln_span, hsp.mismatch_num, hsp.gapopen_num,
                               hsp.query_start, hsp.query_end, hsp.hit_start, hsp.hit_end, hsp.hit_strand,
                               hsp.evalue, hsp.bitscore))
    check(len(parsed) == len(expected), "blast-tab: %d records, velk wrote %d" % (len(parsed), len(expected)))
    check(sorted(parsed) == sorted(expected), "blast-tab: records differ from velk's lines")
    return parsed


def check_blat_psl(work, text, queries, subjects):
    """Format 5 with every track line but the first dropped, read as blat-psl."""
    lines = text.splitlines(keepends=True)
    tracks = [line for line in lines if line.startswith("track ")]
    check(len(tracks) > len(queries), "format 5 repeats its track line when query records alternate")
    path = os.path.join(work, "velk.psl")
    with open(path, "w") as f:
        f.writelines([line for i, line in enumerate(lines) if i == 0 or not line.startswith("track ")])
    qsize = {name: len(seq) for name, seq in queries}
    tsize = {name: len(seq) for name, seq in subjects}
    expected = {}
    for r in velk_records(text):
        key = (r[9], r[13], int(r[11]), int(r[12]), int(r[15]), int(r[16]), -1 if r[8] == "-" else 1)
        expected[key] = r
    found = 0
    try:
        qresults = list(SearchIO.parse(path, "blat-psl"))
    except AssertionError:
        # The reader rebuilds qStart/qEnd from the block lists through qSize.
        check(False, "blat-psl: a record's blocks do not give its own qStart/qEnd")
        return expected
    for qresult in qresults:
        check(qresult.seq_len == qsize[qresult.id], "blat-psl: qSize of %s is its record's size" % qresult.id)
        for hit in qresult:
            check(hit.seq_len == tsize[hit.id], "blat-psl: tSize of %s" % hit.id)
            for hsp in hit:
                found += 1
                key = (qresult.id, hit.id, hsp.query_start, hsp.query_end, hsp.hit_start, hsp.hit_end,
                       hsp.fragments[0].query_strand)
                r = expected.get(key)
                check(r is not None, "blat-psl: %s is not one of velk's lines" % (key,))
                if r is None:
                    continue
                # repMatches counts lowercase bases on top of matches
                check(hsp.match_num == int(r[0]) and hsp.ident_num - hsp.match_rep_num == int(r[0]),
                      "blat-psl: matches of %s" % (key,))
                check(hsp.mismatch_num == int(r[1]), "blat-psl: mismatches of %s" % (key,))
                forward = dict(queries)[qresult.id][hsp.query_start:hsp.query_end]
                check(hsp.match_rep_num == sum(1 for b in forward if b.islower()),
                      "blat-psl: repMatches of %s is its lowercase count" % (key,))
                check(hsp.n_num == forward.upper().count("N"), "blat-psl: nCount of %s" % (key,))
                # Blocks in forward query coordinates, inside the range and
                # reaching both of its ends.
                spans = [(fr.query_start, fr.query_end) for fr in hsp.fragments]
                check(min(a for a, _ in spans) == hsp.query_start and max(b for _, b in spans) == hsp.query_end,
                      "blat-psl: blocks of %s span its query range" % (key,))
                check(sum(b - a for a, b in spans) == hsp.match_num + hsp.mismatch_num,
                      "blat-psl: block sizes of %s add up to its substitution columns" % (key,))
                # identity as velk defines it, from the PSL counts
                qlen, slen = hsp.query_end - hsp.query_start, hsp.hit_end - hsp.hit_start
                gaps = hsp.query_gap_num + hsp.hit_gap_num
                identity = 100 - 100 * 2 * (hsp.mismatch_num + gaps) / (qlen + slen + gaps)
                r.append("%3.2f" % identity)
    check(found == len(expected), "blat-psl: %d records, velk wrote %d" % (found, len(expected)))
    return expected


def kmers(seq, k=12):
    seq = seq.upper()
    return {seq[i:i + k] for i in range(len(seq) - k + 1)}


def check_bedtools(work, text, queries, subjects, truth):
    path = os.path.join(work, "velk.bed")
    with open(path, "w") as f:
        f.write(text)
    records = velk_records(text)

    def bedtools(*args):
        done = subprocess.run(["bedtools"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("bedtools %s failed: %s" % (args[0], done.stderr))
        return done.stdout.splitlines()

    sorted_lines = [line.split("\t") for line in bedtools("sort", "-i", path)]
    check(sorted(map(tuple, sorted_lines)) == sorted(map(tuple, records)),
          "bedtools sort returns velk's BED records, header and track lines skipped")

    # bedtools reads columns 2 and 3 as velk's forward query range: the bases
    # it extracts face the subject range on the strand of column 4.
    sequences = [line.split("\t") for line in bedtools("getfasta", "-fi", os.path.join(work, "query.fa"),
                                                         "-bed", path, "-tab")]
    check(len(sequences) == len(records), "bedtools getfasta: one sequence per record")
    query_seq, subject_seq = dict(queries), dict(subjects)
    for r, (label, seq) in zip(records, sequences):
        start, end = int(r[1]), int(r[2])
        check(label == "%s:%d-%d" % (r[0], start, end) and seq == query_seq[r[0]][start:end],
              "bedtools getfasta: %s %s" % (label, r[:3]))

    # Each planted copy overlaps a record of its own strand.
    truth_path = os.path.join(work, "truth.bed")
    with open(truth_path, "w") as f:
        for q, start, end, strand, s, sstart, send in truth:
            f.write("%s\t%d\t%d\tplanted\t0\t%s\t%d\t%d\t%s\n" % (queries[q][0], start, end, strand, sstart, send,
                                                                subjects[s][0]))
    pairs = [line.split("\t") for line in bedtools("intersect", "-a", truth_path, "-b", path, "-wa", "-wb",
                                                   "-f", "0.5")]
    for q, start, end, strand, s, sstart, send in truth:
        matched = [p for p in pairs if p[0] == queries[q][0] and int(p[1]) == start and p[12] == strand]
        check(matched, "bedtools intersect: planted %s %d-%d %s is reported" % (queries[q][0], start, end, strand))
        for p in matched:
            piece = query_seq[p[9]][int(p[10]):int(p[11])]
            if strand == "-":
                piece = revcomp(piece)
            target = subject_seq[subjects[s][0]][int(p[13]):int(p[14])]
            shared = len(kmers(piece) & kmers(target)) / max(1, len(kmers(piece)))
            check(shared > 0.2, "planted %s %d-%d: the query bases face the subject range (%.2f shared)"
                  % (queries[q][0], start, end, shared))
    return records


def check_record_names(velk, work, queries, subjects):
    """Headers with descriptions: the ids that bedtools and Biopython use are
    the first words, which --first-word-names gives; the default names are
    the whole headers with blanks turned into "_", which the README's
    header rewrite gives the other tools."""
    described_queries = [(name + " read %d of the sample,\tpaired" % (i + 1), seq)
                         for i, (name, seq) in enumerate(queries)]
    described_subjects = [(name + "  chromosome %s, complete" % name[-1], seq) for name, seq in subjects]
    write_fasta(os.path.join(work, "described.query.fa"), described_queries)
    write_fasta(os.path.join(work, "described.subject.fa"), described_subjects)
    ids = [record.id for record in SeqIO.parse(os.path.join(work, "described.query.fa"), "fasta")]
    check(ids == [name for name, _ in queries], "SeqIO ids are the first words: %s" % ids)

    plain = run_velk(velk, work, 4)
    first_word = run_velk(velk, work, 4, ["--first-word-names"], "described.query.fa", "described.subject.fa")
    check(first_word == plain, "BED with --first-word-names names the records by their ids")
    whole = run_velk(velk, work, 4, [], "described.query.fa", "described.subject.fa")
    whole_names = {name: re.sub(r"[ \t]", "_", name) for name, _ in described_queries}
    check({r[0] for r in velk_records(whole)} == set(whole_names.values()),
          "default BED names are the whole headers with blanks turned into _")

    def getfasta(fasta, bed_text, label):
        bed = os.path.join(work, label + ".bed")
        with open(bed, "w") as f:
            f.write(bed_text)
        done = subprocess.run(["bedtools", "getfasta", "-fi", fasta, "-bed", bed, "-tab"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        return done.returncode, [line.split("\t") for line in done.stdout.splitlines()], done.stderr

    query_seq = dict(queries)
    status, sequences, err = getfasta(os.path.join(work, "described.query.fa"), first_word, "first-word")
    records = velk_records(first_word)
    check(status == 0 and len(sequences) == len(records) > 0,
          "bedtools getfasta finds every --first-word-names record in the described FASTA: %s" % err.strip())
    for r, (label, seq) in zip(records, sequences):
        check(label == "%s:%s-%s" % (r[0], r[1], r[2]) and seq == query_seq[r[0]][int(r[1]):int(r[2])],
              "bedtools getfasta with --first-word-names: %s" % label)

    status, sequences, err = getfasta(os.path.join(work, "described.query.fa"), whole, "whole")
    check(not sequences and "not found" in err, "the default names are not the described FASTA's ids")
    rewritten = os.path.join(work, "rewritten.query.fa")
    with open(rewritten, "w") as f:
        subprocess.run(["sed", "/^>/ s/[[:blank:]]/_/g", os.path.join(work, "described.query.fa")], stdout=f,
                       check=True)
    status, sequences, err = getfasta(rewritten, whole, "rewritten")
    records = velk_records(whole)
    check(status == 0 and len(sequences) == len(records) > 0,
          "bedtools getfasta finds the default names after the header rewrite: %s" % err.strip())
    by_whole = {whole_names[name]: seq for name, seq in described_queries}
    for r, (label, seq) in zip(records, sequences):
        check(seq == by_whole[r[0]][int(r[1]):int(r[2])], "bedtools getfasta after the rewrite: %s" % label)
    return len(records)


def main():
    velk, work = sys.argv[1], sys.argv[2]
    queries, subjects, truth = make_fixture(work)
    tab = check_blast_tab(work, run_velk(velk, work, 2))
    psl = check_blat_psl(work, run_velk(velk, work, 5), queries, subjects)
    bed = check_bedtools(work, run_velk(velk, work, 4), queries, subjects, truth)

    # The three readers see the same alignments with the same identities.
    check(len(tab) == len(psl) == len(bed), "formats 2, 4 and 5 hold the same number of records")
    for t in tab:
        key = (t[0], t[1], t[6], t[7], t[8], t[9], t[10])
        r = psl.get(key)
        check(r is not None, "blast-tab record %s has a PSL twin" % (key,))
        if r is not None:
            check("%3.2f" % t[2] == r[-1], "identity of %s: blast-tab %.2f, from PSL %s" % (key, t[2], r[-1]))
    bed_keys = {(r[0], int(r[1]), int(r[2]), int(r[4]), int(r[5]), -1 if r[3] == "-" else 1, r[8]) for r in bed}
    tab_keys = {(t[0], t[6], t[7], t[8], t[9], t[10], "%3.2f" % t[2]) for t in tab}
    check(bed_keys == tab_keys, "BED and blast-tab describe the same ranges and identities")

    named = check_record_names(velk, work, queries, subjects)

    for failure in FAILURES:
        print("FAIL:", failure)
    print("consumers: %d records read by Biopython blast-tab, blat-psl and bedtools, %d by name from described "
          "headers; %d failed checks" % (len(tab), named, len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
