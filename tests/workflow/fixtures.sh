# Inputs shared by the workflow checks (sourced from the work folder, after
# `root`, `work` and `velk` are set).

# q.fa: records of 2, 45, 0.5, 30 and 22.5 percent of a simulated 160 kbp
# query, so that 3 shards balance unevenly; s.fa: a subject of three records.
make_pair() {
  python3 "$root/bench/simulate.py" sim --length 160000 --homologies 14 --min-len 800 --max-len 2500 --seed 31 >/dev/null
  python3 - <<'PY'
def bases(path):
    return "".join(l.strip() for l in open(path) if not l.startswith(">"))
def cut(seq, shares, prefix, path):
    with open(path, "w") as out:
        at = 0
        for i, share in enumerate(shares):
            n = len(seq) - at if i == len(shares) - 1 else int(len(seq) * share)
            out.write(f">{prefix}{i + 1}\n")
            for j in range(at, at + n, 60):
                out.write(seq[j:min(j + 60, at + n)] + "\n")
            at += n
cut(bases("sim.query.fa"), [0.02, 0.45, 0.005, 0.3, 0.225], "q", "q.fa")
cut(bases("sim.subject.fa"), [0.35, 0.05, 0.6], "s", "s.fa")
PY
}

# genomes/: two related genomes (alpha, beta) and an unrelated one (gamma).
make_genomes() {
  mkdir -p genomes
  python3 "$root/bench/simulate.py" g --length 60000 --homologies 8 --records 2 --seed 41 >/dev/null
  python3 "$root/bench/simulate.py" h --length 40000 --records 1 --seed 42 --unrelated >/dev/null
  mv g.query.fa genomes/alpha.fa
  mv g.subject.fa genomes/beta.fna
  mv h.query.fa genomes/gamma.fasta
}

# flaky_velk FILE: a velk that, for shard 2 of q.fa (records 3 to 4), fails
# with a velk-like message while $work/fail-shard-2 exists, or hangs while
# $work/hang-shard-2 exists (after writing its SLURM job to $work/hanging).
# Every run given --threads appends to $work/threads.log its SLURM job, its
# --threads, the CPUs it may run on and the CPUs SLURM gave the job.
flaky_velk() {
  cat >"$1" <<SH
#!/usr/bin/env bash
threads="" previous=""
for a in "\$@"; do
  [ "\$previous" = --threads ] && threads=\$a
  previous=\$a
done
if [ -n "\$threads" ]; then
  cpus=\$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
  echo "\${SLURM_JOB_ID:-none} \$threads \$cpus \${SLURM_CPUS_PER_TASK:-none}" >>"$work/threads.log"
fi
for a in "\$@"; do
  [ "\$a" = 3,4 ] || continue
  if [ -e "$work/fail-shard-2" ]; then echo "* Error : shard 2 failed on purpose" >&2; exit 1; fi
  if [ -e "$work/hang-shard-2" ]; then echo "\${SLURM_JOB_ID:-none}" >"$work/hanging"; exec sleep 600; fi
done
exec "$velk" "\$@"
SH
  chmod +x "$1"
}
