#!/usr/bin/env bash
# The workflow on a one-node SLURM cluster started here (root; Debian's
# slurmctld, slurmd, slurm-client and munge), through the shipped profile and
# the commands the README gives:
# - srun binds the CPUs it asks for;
# - workflow/run.sh --profile on a pair in 3 shards gives the single run's
#   bytes, and a rerun with another -d redoes only the merge;
# - every job ran velk under SLURM with --threads equal to the CPUs its rule
#   asked for and the CPUs it could run on (shards sharing CORES unevenly);
# - a failing shard fails the run with velk's message; the README's snakemake
#   command resumes it, keeping the finished shards;
# - a job ended by scancel fails the run within seconds; Ctrl-C (SIGINT)
#   to Snakemake cancels its jobs;
# - workflow/all-against-all.sh --profile gives the local run's results.
# Everything it starts is stopped, by process id, on every way out.
#   check_slurm.sh VELK_BINARY WORK_DIR
set -euo pipefail
velk=$(realpath "$1")
work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$work"
cd "$work"
status=0
fail() {
  echo "slurm: $*"
  status=1
}
# shellcheck source=tests/workflow/fixtures.sh
. "$here/fixtures.sh"
# shellcheck source=tests/workflow/slurm_cluster.sh
. "$here/slurm_cluster.sh"
runs=()
finish() {
  local pid
  for pid in "${runs[@]}"; do stop_pid INT "$pid"; done
  stop_cluster
}
trap finish EXIT
trap 'exit 1' INT TERM

started=$(date +%s)
start_cluster "$work/cluster"
echo "slurm: one node up in $(($(date +%s) - started)) s"
[ "$(srun --cpus-per-task=3 nproc)" = 3 ] && [ "$(srun --cpus-per-task=1 nproc)" = 1 ] ||
  { echo "slurm: srun does not bind the CPUs it asks for ($(cgroup_state))"; exit 1; }

make_pair
wrapper=$work/velk
flaky_velk "$wrapper"
export VELK=$wrapper
profile=workflow/profiles/slurm
# The README's commands, from the top of the clone.
# (exec, so that a run in the background is Snakemake's own process id.)
run() { (cd "$root" && exec workflow/run.sh --profile "$profile" "$@"); }
readme_snakemake() { (cd "$root" && snakemake -s workflow/Snakefile -d "$1" --configfile "$1/config.json" --profile "$profile"); }
mtimes() { stat -c %y "$@" 2>&1 || true; }
# Every velk job of the run ran under SLURM with --threads equal to its CPUs;
# $1 lists the thread counts the jobs should have asked for.
check_threads() {
  local label=$1 want=$2
  awk '$1 == "none" || $2 != $3 || $2 != $4 { bad = 1 } END { exit bad }' threads.log ||
    fail "$label: a job ran velk with other threads than its CPUs (job, --threads, CPUs, SLURM's CPUs): $(tr '\n' ';' <threads.log)"
  [ "$(cut -d' ' -f2 threads.log | sort -n | tr '\n' ' ')" = "$want" ] ||
    fail "$label: the jobs' threads are $(cut -d' ' -f2 threads.log | sort -n | tr '\n' ' '), not $want"
  rm -f threads.log
}

# The shards share 6 cores by their bases (3, 2 and 1 threads), the merge all 6.
out=$work/pair.tsv
CORES=6 run "$work/q.fa" "$work/s.fa" 3 "$out" -d 2 >run1.log 2>&1 || { fail "run.sh --profile failed"; tail -n 20 run1.log; }
"$velk" -d 2 q.fa s.fa 2>/dev/null | cmp -s - "$out" || fail "-d 2 through SLURM differs from the single run"
check_threads "3 shards on 6 cores" "1 2 3 6 "
[ "$(ls "$out.shards/logs/slurm" | grep -c '^search-')" -eq 3 ] || fail "the shards did not run as SLURM jobs"
before=$(mtimes "$out".shards/shards/*.res)
CORES=6 run "$work/q.fa" "$work/s.fa" 3 "$out" -d 5 >run2.log 2>&1 || { fail "the -d 5 rerun failed"; tail -n 20 run2.log; }
"$velk" -d 5 q.fa s.fa 2>/dev/null | cmp -s - "$out" || fail "-d 5 through SLURM differs from the single run"
[ "$(mtimes "$out".shards/shards/*.res)" = "$before" ] && [ "$(ls "$out.shards/logs/slurm" | grep -c '^search-')" -eq 3 ] ||
  fail "the -d 5 rerun redid shards"
[ "$(ls "$out.shards/logs/slurm" | grep -c '^merge-')" -eq 2 ] || fail "the -d 5 rerun did not merge again"
check_threads "merge-only rerun" "6 "

# A failing shard fails the run with velk's message; the README's snakemake
# command then resumes it (4 threads a job, the cluster default).
out=$work/resume.tsv
touch fail-shard-2
if run "$work/q.fa" "$work/s.fa" 3 "$out" -d 2 >resume1.log 2>&1; then fail "a failing shard did not fail the run"; fi
grep -q "^\* Error : shard 2 failed on purpose" resume1.log || fail "velk's message is not shown: $(tail -n 5 resume1.log)"
[ -s "$out.shards/shards/1.res" ] && [ -s "$out.shards/shards/3.res" ] || fail "the other shards did not finish"
rm -f fail-shard-2 threads.log
before=$(mtimes "$out.shards/shards/1.res" "$out.shards/shards/3.res")
readme_snakemake "$out.shards" >resume2.log 2>&1 || { fail "the README's snakemake command failed"; tail -n 20 resume2.log; }
[ "$(mtimes "$out.shards/shards/1.res" "$out.shards/shards/3.res")" = "$before" ] || fail "the resumed run redid finished shards"
"$velk" -d 2 q.fa s.fa 2>/dev/null | cmp -s - "$out" || fail "the resumed run differs from the single run"
check_threads "resumed run" "4 4 "

# The hanging shard's job, once it runs.
hanging_job() {
  for _ in $(seq 300); do [ -s hanging ] && break; sleep 0.2; done
  cat hanging 2>/dev/null
}
job_state() { squeue --noheader --states=all --jobs="$1" --format=%T 2>/dev/null; }

# A job that SLURM ends fails the run at the next check of its state.
touch hang-shard-2
(cd "$root" && exec workflow/run.sh --profile "$profile" "$work/q.fa" "$work/s.fa" 3 "$work/cancel.tsv" -d 2) >cancel.log 2>&1 &
runs+=($!)
if job=$(hanging_job); then
  scancel "$job"
  cancelled=$(date +%s)
  for _ in $(seq 300); do kill -0 "${runs[0]}" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "${runs[0]}" 2>/dev/null; then
    fail "the run still waits 30 s after its job was cancelled"
  elif wait "${runs[0]}"; then
    fail "a cancelled job did not fail the run"
  else
    echo "slurm: the cancelled job failed the run $(($(date +%s) - cancelled)) s after scancel"
  fi
else
  fail "the hanging shard did not start in 60 s"
fi

# Ctrl-C cancels the jobs Snakemake submitted. The run gets SIGINT's default
# action: a background command of a script inherits it ignored, and so does
# everything under a check started with nohup or from another script's "&"
# (Python, hence Snakemake, keeps an ignored SIGINT ignored).
rm -f hanging
(cd "$root" && exec env --default-signal=INT workflow/run.sh --profile "$profile" "$work/q.fa" "$work/s.fa" 3 "$work/stop.tsv" -d 2) >stop.log 2>&1 &
runs+=($!)
if job=$(hanging_job); then
  kill -INT "${runs[1]}"
  for _ in $(seq 300); do kill -0 "${runs[1]}" 2>/dev/null || break; sleep 0.1; done
  kill -0 "${runs[1]}" 2>/dev/null && fail "Snakemake still runs 30 s after SIGINT"
  for _ in $(seq 50); do [ "$(job_state "$job")" = CANCELLED ] && break; sleep 0.2; done
  [ "$(job_state "$job")" = CANCELLED ] || fail "SIGINT left its job $(job_state "$job")"
else
  fail "the hanging shard did not start in 60 s"
fi
rm -f hang-shard-2 threads.log

# All against all: the cluster's results are the local run's.
make_genomes
(cd "$root" && workflow/all-against-all.sh --profile "$profile" "$work/genomes" "$work/aaa" -E 1e-5) >aaa.log 2>&1 ||
  { fail "all-against-all.sh --profile failed"; tail -n 20 aaa.log; }
check_threads "all against all" "4 4 4 4 4 4 "
"$root/workflow/all-against-all.sh" genomes aaa-local -E 1e-5 >aaa-local.log 2>&1 || fail "the local all-against-all failed"
diff -r aaa/pairs aaa-local/pairs >/dev/null && cmp -s aaa/summary.tsv aaa-local/summary.tsv ||
  fail "all against all through SLURM differs from the local run"

[ $status -eq 0 ] && echo "slurm: the workflow through the profile equals the single run; threads, failure, resume, scancel and all against all checked in $(($(date +%s) - started)) s"
exit $status
