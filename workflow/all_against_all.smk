# velk over every pair of a folder of FASTA files (genomes): each pair's
# results in blast-like tabular form and its pair report (velk --report), a
# summary table with one line per pair, the matrices of one-to-one identity
# and aligned fraction, and a heatmap of them, all from the reports.
#
#   snakemake -s workflow/all_against_all.smk -d WORKDIR --configfile CONFIG --cores N
#
# (workflow/all-against-all.sh writes the config and runs this.) The config names:
#   velk:    the velk binary
#   genomes: the folder; every *.fa, *.fasta, *.fna (also gzip-compressed) is a genome
#   pairs:   "ordered" (every (A, B) with A != B) or "unordered" (A before B, and A with itself)
#   options: velk options for every pair, as a list of words
#   threads: threads of each velk job (velk --threads); 0 or none shares the
#            cores among the pairs
#   cores:   the cores so shared (workflow/all-against-all.sh writes the local
#            ones); 0 or none, as on a cluster: 4 threads a pair
# A genome with itself runs velk on its one file (a self-comparison).
import os
import re
import shlex
import sys

VELK = config["velk"]
FOLDER = config["genomes"]
PAIRS = config.get("pairs", "unordered")
OPTIONS = " ".join(shlex.quote(str(w)) for w in config.get("options", []))
PYTHON = sys.executable
SCRIPTS = os.path.join(workflow.basedir, "scripts")

if PAIRS not in ("ordered", "unordered"):
    raise ValueError(f'pairs must be "ordered" or "unordered", not "{PAIRS}"')

# A genome is named by its file's stem; two files of one stem (a.fa, a.fna)
# would be one genome, so they are refused rather than one dropped.
GENOME_FILES = {}
for name in sorted(os.listdir(FOLDER)):
    match = re.fullmatch(r"(.+)\.(fa|fasta|fna)(\.gz)?", name)
    if match:
        stem = match.group(1)
        if stem in GENOME_FILES:
            raise ValueError(f"{os.path.basename(GENOME_FILES[stem])} and {name} in {FOLDER} are both genome {stem}: rename one")
        GENOME_FILES[stem] = os.path.join(FOLDER, name)
GENOMES = sorted(GENOME_FILES)
if not GENOMES:
    raise ValueError(f"no FASTA file (*.fa, *.fasta, *.fna) in {FOLDER}")

if PAIRS == "ordered":
    PAIR_LIST = [(a, b) for a in GENOMES for b in GENOMES if a != b]
else:
    PAIR_LIST = [(a, b) for i, a in enumerate(GENOMES) for b in GENOMES[i:]]

# The threads come from the config alone, never from Snakemake's own core
# count: on a cluster every job's Snakemake reads this file again with the CPUs
# of its allocation, and must reach the number the job asked for.
CORES = int(config.get("cores") or 0)
THREADS = int(config.get("threads") or 0) or (max(1, CORES // len(PAIR_LIST)) if CORES else 4)

wildcard_constraints:
    a=r"[^/]+",
    b=r"[^/]+",
    genome=r"[^/]+",

localrules: all, sizes, summary


rule all:
    input:
        "summary.tsv",
        "identity.tsv",
        "fraction.tsv",
        "heatmap.png",


# Options and the binary are inputs and parameters of the jobs, so that a
# rerun with other ones redoes what they change.
rule sizes:
    input:
        genome=lambda w: GENOME_FILES[w.genome],
        velk=VELK,
    output:
        "records/{genome}.tsv",
    log:
        "logs/records/{genome}.log",
    shell:
        "{VELK:q} --list-records {input.genome:q} > {output:q} 2> {log:q}"


def pair_inputs(wildcards):
    return [GENOME_FILES[wildcards.a]] if wildcards.a == wildcards.b else [GENOME_FILES[wildcards.a], GENOME_FILES[wildcards.b]]


rule pair:
    input:
        genomes=pair_inputs,
        velk=VELK,
    output:
        tsv="pairs/{a}/{b}.tsv",
        report="reports/{a}/{b}.tsv",
    log:
        "logs/pairs/{a}/{b}.log",
    threads: THREADS
    params:
        options=OPTIONS,
    shell:
        "{VELK:q} {params.options} --threads {threads} -d 2 -o {output.tsv:q} --report {output.report:q}"
        " {input.genomes:q} 2> {log:q}"


rule summary:
    input:
        reports=[f"reports/{a}/{b}.tsv" for a, b in PAIR_LIST],
        records=[f"records/{g}.tsv" for g in GENOMES],
    output:
        table="summary.tsv",
        identity="identity.tsv",
        fraction="fraction.tsv",
        heatmap="heatmap.png",
    log:
        "logs/summary.log",
    params:
        ordered="--ordered" if PAIRS == "ordered" else "",
        pairs=" ".join(shlex.quote(f"{a}/{b}") for a, b in PAIR_LIST),
    shell:
        "{PYTHON:q} {SCRIPTS:q}/summarize_pairs.py --reports reports --table {output.table:q}"
        " --identity {output.identity:q} --fraction {output.fraction:q}"
        " --heatmap {output.heatmap:q} {params.ordered} {params.pairs} 2> {log:q}"
