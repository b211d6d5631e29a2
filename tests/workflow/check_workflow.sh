#!/usr/bin/env bash
# The Snakemake workflows on small generated inputs:
# - the shard plan: whole records, the smallest largest shard;
# - workflow/run.sh on a pair of multi-record files (records of very
#   different sizes, homologies on both strands) in 3 shards: the merged
#   output is the single run's, byte for byte, in every -d mode and
#   --format, for -s 0, 70 and 80 and with an -O limit that binds, and so
#   are the one-to-one set and the pair report (--keep, --report);
# - a rerun with other options or another format redoes what they change;
# - a shard that fails fails the workflow with velk's message in its log,
#   and the rerun resumes: only the missing shard and the merge run again;
# - workflow/all-against-all.sh on three genomes: its summary table agrees
#   with the per-pair results, recomputed here with bedtools and awk, and
#   with the pair reports, and so do its identity and fraction matrices;
# - misuse: an OUT (or OUT.shards/) left without Snakemake's records is made
#   again from the command given; genomes of one stem are refused; pairs
#   whose names join alike keep their own logs; counts that are not positive
#   integers, "{" or "}" in a file name and -h among the velk options are
#   answered in one line.
#   check_workflow.sh VELK_BINARY WORK_DIR
set -euo pipefail
velk=$(realpath "$1")
export VELK=$velk
work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
mkdir -p "$work"
cd "$work"
status=0
fail() {
  echo "workflow: $*"
  status=1
}

# The shard plan against every split of small record lists.
python3 "$here/test_plan_shards.py" >plan-test.out || { fail "the shard plan is not the best split"; head plan-test.out; }

# shellcheck source=tests/workflow/fixtures.sh
. "$here/fixtures.sh"
make_pair

sam_body() { grep -v '^@PG' "$1"; }
compare_modes() {
  local label=$1 out=$2
  shift 2
  local shards=("$out".shards/shards/*.res) merge=()
  [ "${#shards[@]}" -eq 3 ] || fail "$label: ${#shards[@]} shard files, not 3"
  for f in "${shards[@]}"; do merge+=(--merge "$f"); done
  for display in "-d 0" "-d 1" "-d 2" "-d 3" "-d 4" "-d 5" "--format paf" "--format sam" "--format maf"; do
    # shellcheck disable=SC2086
    "$velk" "$@" $display q.fa s.fa >single.out 2>/dev/null
    # shellcheck disable=SC2086
    "$velk" "$@" $display "${merge[@]}" q.fa s.fa >merged.out 2>merge.err || fail "$label $display: merge failed: $(head -c 300 merge.err)"
    if [ "$display" = "--format sam" ]; then
      cmp -s <(sam_body single.out) <(sam_body merged.out) || fail "$label $display: merged output differs"
    else
      cmp -s single.out merged.out || fail "$label $display: merged output differs"
    fi
  done
}

for options in "-s 70" "-s 0" "-s 80" "-s 70 -O 4"; do
  label="run.sh $options"
  name=${options//-/}
  out=$work/run-${name// /}.out
  # shellcheck disable=SC2086
  "$root/workflow/run.sh" q.fa s.fa 3 "$out" $options -d 2 >"$out.log" 2>&1 || { fail "$label failed"; tail -20 "$out.log"; continue; }
  # shellcheck disable=SC2086
  "$velk" $options -d 2 q.fa s.fa >single.out 2>/dev/null
  cmp -s single.out "$out" || fail "$label: OUT differs from the single run"
  # shellcheck disable=SC2086
  compare_modes "$label" "$out" $options
done
# The one-to-one set and the pair report through the shards: the merge
# writes the single run's bytes and report (the report goes to the merge only).
"$root/workflow/run.sh" q.fa s.fa 3 "$work/run-keep.out" --keep one-to-one --report keep-report.tsv -d 2 \
  >keep.log 2>&1 || { fail "run.sh --keep --report failed"; tail -20 keep.log; }
"$velk" --keep one-to-one --report single-report.tsv -d 2 q.fa s.fa 2>/dev/null | cmp -s - "$work/run-keep.out" ||
  fail "run.sh --keep one-to-one: OUT differs from the single run"
# The first two columns name the input files as each run was given them.
cmp -s <(cut -f3- keep-report.tsv) <(cut -f3- single-report.tsv) ||
  fail "run.sh --report: the report differs from the single run's"
[ "$(wc -l <keep-report.tsv)" -gt 3 ] || fail "run.sh --report: no report"
# A rerun into the same OUT with other options or another format redoes what
# they change.
"$root/workflow/run.sh" q.fa s.fa 3 "$work/run-s70.out" -s 0 -E 1 -d 3 >rerun.log 2>&1 || fail "rerun with other options failed"
"$velk" -s 0 -E 1 -d 3 q.fa s.fa 2>/dev/null | cmp -s - "$work/run-s70.out" || fail "a rerun with other options kept old results"
"$root/workflow/run.sh" q.fa s.fa 3 "$work/run-s70.out" -s 70 -d 2 >rerun.log 2>&1 || fail "rerun with the first options failed"
# The limit binds: without -O the same run prints more lines.
[ "$(grep -vc '^#' run-s70O4.out)" -eq 4 ] || fail "-O 4: $(grep -vc '^#' run-s70O4.out) lines, not 4"
[ "$(grep -vc '^#' run-s70.out)" -gt 8 ] || fail "the pair has too few alignments for -O 4 to bind"
"$velk" -d 0 q.fa s.fa 2>/dev/null | grep -q " r$" || fail "no reverse-strand alignment in the pair"
# Whole records balanced by bases: the largest shard is as small as it can be.
[ "$(cut -f2,3,4 run-s70.out.shards/plan.tsv | tr '\n' ' ')" = "1	2	75200 3	4	48800 5	5	36000 " ] ||
  fail "plan: $(tr '\n' ' ' <run-s70.out.shards/plan.tsv)"

# A failing shard, then the resumed run.
fake=$work/flaky-velk
flaky_velk "$fake"
touch "$work/fail-shard-2"
out=$work/resume.out
if VELK=$fake "$root/workflow/run.sh" q.fa s.fa 3 "$out" -d 2 >resume1.log 2>&1; then
  fail "a failing shard did not fail the workflow"
fi
grep -qx "\* Error : shard 2 failed on purpose" "$out.shards/logs/search-2.log" || fail "velk's message is not in the shard's log"
grep -q "shard 2 failed on purpose" resume1.log || fail "the failed shard's log is not shown"
[ -s "$out.shards/shards/1.res" ] && [ -s "$out.shards/shards/3.res" ] || fail "the other shards did not finish"
[ ! -e "$out" ] || fail "a merged output despite a failed shard"
before=$(stat -c %Y.%y "$out.shards/shards/1.res" "$out.shards/shards/3.res")
rm "$work/fail-shard-2"
sleep 1
VELK=$fake "$root/workflow/run.sh" q.fa s.fa 3 "$out" -d 2 >resume2.log 2>&1 || fail "the rerun failed"
[ "$(stat -c %Y.%y "$out.shards/shards/1.res" "$out.shards/shards/3.res")" = "$before" ] || fail "the rerun redid finished shards"
"$velk" -d 2 q.fa s.fa 2>/dev/null | cmp -s - "$out" || fail "the resumed run's output differs from the single run"

# All against all: two related genomes and an unrelated one.
make_genomes
"$root/workflow/all-against-all.sh" genomes aaa -E 1e-5 >aaa.log 2>&1 || { fail "all-against-all failed"; tail -20 aaa.log; }
[ -s aaa/heatmap.png ] && [ "$(head -c 4 aaa/heatmap.png | tail -c 3)" = PNG ] || fail "no heatmap"
expected="alpha/alpha alpha/beta alpha/gamma beta/beta beta/gamma gamma/gamma"
[ "$(tail -n +2 aaa/summary.tsv | cut -f1,2 | tr '\t\n' '/ ')" = "$expected " ] || fail "pairs: $(cut -f1,2 aaa/summary.tsv | tr '\t\n' '/ ')"
size() { "$velk" --list-records "genomes/$1".* | awk '{ s += $3 } END { print s }'; }
# The summary copies the pairs' reports: the many-to-many count and covered
# bases recomputed from the pair's -d 2 lines (bedtools merge for the bases;
# the fixture's indels are short, so no gap is long enough to be left out of
# the report), the one-to-one fractions from their bases and the lengths,
# and the matrices from the summary.
recompute() {
  local a=$1 b=$2 file=aaa/pairs/$1/$2.tsv
  local lines=$work/$a-$b.lines
  grep -v '^#' "$file" | awk -F'\t' -v self=$([ "$a" = "$b" ] && echo 1 || echo 0) \
    '!(self && $1 == $2 && $7 == $9 && $8 == $10)' >"$lines" || true
  local count q s
  count=$(wc -l <"$lines")
  q=$(awk -F'\t' -v OFS='\t' '{ print $1, $7 - 1, $8 }' "$lines" | sort -k1,1 -k2,2n | bedtools merge -i - |
    awk '{ s += $3 - $2 } END { print s + 0 }')
  s=$(awk -F'\t' -v OFS='\t' '{ lo = $9 < $10 ? $9 : $10; hi = $9 < $10 ? $10 : $9; print $2, lo - 1, hi }' "$lines" |
    sort -k1,1 -k2,2n | bedtools merge -i - | awk '{ s += $3 - $2 } END { print s + 0 }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$a" "$b" "$(size "$a")" "$(size "$b")" "$count" "$q" "$s"
}
cell() { awk -F'\t' -v row="$2" -v col="$3" 'NR == 1 { for (i = 2; i <= NF; i++) if ($i == col) c = i; next }
  $1 == row { print $c }' "$1"; }
while IFS=$'\t' read -r a b qb sb n n1 qa sa q1 s1 qf sf ident qu su; do
  [ "$a" = query ] && continue
  got=$(printf '%s\t%s\t%s\t%s\t%s\t%s\t%s' "$a" "$b" "$qb" "$sb" "$n" "$qa" "$sa")
  want=$(recompute "$a" "$b")
  [ "$got" = "$want" ] || fail "summary of $a/$b: $got, per-pair results give $want"
  awk -v qf="$qf" -v sf="$sf" -v qa="$q1" -v sa="$s1" -v qb="$qb" -v sb="$sb" \
    'BEGIN { exit !(sprintf("%.6f", qa / qb) == qf && sprintf("%.6f", sa / sb) == sf) }' || fail "fractions of $a/$b"
  [ "$n1" -le "$n" ] && [ "$q1" -le "$qa" ] && [ "$s1" -le "$sa" ] || fail "$a/$b: the one-to-one set exceeds the whole set"
  [ "$(grep -P "^[^\t]*\t[^\t]*\tquery\t\*\t" "aaa/reports/$a/$b.tsv" | cut -f11)" = "$ident" ] ||
    fail "$a/$b: the identity is not the report's"
  [ "$(cell aaa/identity.tsv "$a" "$b")" = "$ident" ] || fail "identity matrix at $a/$b"
  [ "$(cell aaa/fraction.tsv "$a" "$b")" = "$qf" ] || fail "fraction matrix at $a/$b"
  [ "$a" = "$b" ] || [ "$(cell aaa/fraction.tsv "$b" "$a")" = "$sf" ] || fail "fraction matrix at $b/$a"
done <aaa/summary.tsv
# Planted copies of overlapping subject regions share their subject bases:
# the one-to-one set keeps one of them, so the planted share of alpha shows in
# the many-to-many set.
awk -F'\t' '$1 == "alpha" && $2 == "beta" { exit !($7 / $3 > 0.3 && $13 > 70) } ' aaa/summary.tsv || fail "alpha/beta: the planted homologies are not found"
awk -F'\t' '$1 == "alpha" && $2 == "alpha" { exit !($6 > 0 && $9 > 0) } ' aaa/summary.tsv || fail "alpha/alpha: no one-to-one set beside the trivial alignments"
awk -F'\t' '$1 == "alpha" && $2 == "gamma" { exit !($5 == 0) }' aaa/summary.tsv || fail "alpha/gamma: alignments between unrelated genomes at -E 1e-5"

# An OUT without Snakemake's records (removed to save space, or an unrelated
# file of that name) is made again from the command given.
"$root/workflow/run.sh" q.fa s.fa 2 stale.tsv -d 2 >stale.log 2>&1 || fail "run.sh into stale.tsv failed"
rm -rf stale.tsv.shards
echo "an unrelated file" >unrelated.tsv
for out in stale.tsv unrelated.tsv; do
  "$root/workflow/run.sh" q.fa s.fa 2 "$out" -d 5 -E 1e-20 >stale.log 2>&1 || fail "run.sh into an existing $out failed"
  "$velk" -d 5 -E 1e-20 q.fa s.fa 2>/dev/null | cmp -s - "$out" || fail "an existing $out without records kept its old content"
done

# One line and status 2 for each misuse, before Snakemake starts.
mkdir -p stems
cp genomes/alpha.fa stems/dwv.fa
cp genomes/gamma.fasta stems/dwv.fna
# Snakemake reads braces in file names as wildcards.
cp s.fa 'b{a}.fa'
mkdir -p braces
cp genomes/alpha.fa 'braces/a{b}.fa'
while IFS='|' read -r label variables command expected; do
  # shellcheck disable=SC2086
  env $variables "$root"/workflow/$command >misuse.out 2>misuse.err && got=0 || got=$?
  [ "$got" = 2 ] && [ "$(wc -l <misuse.err)" = 1 ] && grep -qF -- "$expected" misuse.err ||
    fail "$label: status $got, $(head -c 300 misuse.err)"
done <<'CASES'
THREADS=abc, run.sh|THREADS=abc|run.sh q.fa s.fa 2 misuse.tsv|THREADS must be a positive integer, not "abc"
CORES=0, run.sh|CORES=0|run.sh q.fa s.fa 2 misuse.tsv|CORES must be a positive integer, not "0"
THREADS=abc, all-against-all.sh|THREADS=abc|all-against-all.sh genomes misuse|THREADS must be a positive integer, not "abc"
CORES=2x, all-against-all.sh|CORES=2x|all-against-all.sh genomes misuse|CORES must be a positive integer, not "2x"
two files of one stem|LC_ALL=C|all-against-all.sh stems misuse|share the stem of dwv
--profile without a profile|LC_ALL=C|run.sh --profile genomes q.fa s.fa 2 misuse.tsv|--profile needs a Snakemake profile folder
braces in a subject name|LC_ALL=C|run.sh q.fa b{a}.fa 2 misuse.tsv|"b{a}.fa" holds "{" or "}"
braces in an output name|LC_ALL=C|run.sh q.fa s.fa 2 misuse{x}.tsv|"misuse{x}.tsv" holds "{" or "}"
braces in a genome name|LC_ALL=C|all-against-all.sh braces misuse|/braces/a{b}.fa" holds "{" or "}"
a QUERY that is not there|LC_ALL=C|run.sh missing.fa s.fa 2 misuse.tsv|QUERY "missing.fa" is not a readable file
a SUBJECT that is a folder|LC_ALL=C|run.sh q.fa genomes 2 misuse.tsv|SUBJECT "genomes" is not a readable file
CASES
[ ! -e misuse ] && [ ! -e misuse.tsv ] && [ ! -e misuse.tsv.shards ] && [ ! -e 'misuse{x}.tsv' ] &&
  [ ! -e 'misuse{x}.tsv.shards' ] || fail "a refused command wrote its output"
for command in "run.sh q.fa s.fa 2 misuse.tsv -E 1 -h" "all-against-all.sh genomes misuse -E 1 -h"; do
  # shellcheck disable=SC2086
  "$root/workflow/"$command >misuse.out 2>misuse.err || fail "$command: status $?"
  grep -q "^usage: workflow/${command%% *}" misuse.out && [ ! -s misuse.err ] || fail "$command: $(head -c 300 misuse.out misuse.err)"
done

# Pairs whose names join alike (x with y-z, x-y with z) keep their own logs.
mkdir -p joined
for g in x y-z x-y z; do cp genomes/gamma.fasta "joined/$g.fa"; done
"$root/workflow/all-against-all.sh" --ordered joined joined-out -E 1e-5 >joined.log 2>&1 || fail "all-against-all on joined names failed"
for pair in x/y-z x-y/z; do
  log=joined-out/logs/pairs/$pair.log
  grep -q "first DNA file : \"$work/joined/${pair%/*}.fa\"" "$log" && grep -q "second DNA file : \"$work/joined/${pair#*/}.fa\"" "$log" ||
    fail "the log of pair $pair is not its own"
done

[ $status -eq 0 ] && echo "workflow: merged shards equal the single run; failure, resume and the all-against-all summary checked"
exit $status
