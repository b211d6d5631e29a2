#!/usr/bin/env bash
# One velk comparison in shards, run by Snakemake on the local cores or, with
# --profile, on a cluster:
#
#   workflow/run.sh [--profile DIR] QUERY SUBJECT SHARDS OUT [velk options]
#
# SUBJECT may be "-" for QUERY against itself. OUT receives the merged
# results, the bytes that `velk [velk options] QUERY SUBJECT` prints; the
# plan, the shard files and every job's log go to OUT.shards/. Run it again
# after a failure or an interruption: finished shards are kept. The velk
# binary is $VELK, else build/velk of this checkout, else velk on the PATH.
# CORES (default: all) bounds the cores Snakemake uses, THREADS the threads
# of each velk job (default: the cores shared among the shards in proportion
# to their bases; on a cluster 4). --profile DIR submits every job through
# the Snakemake profile DIR (workflow/profiles/slurm for SLURM).
set -euo pipefail
name=run.sh
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: workflow/run.sh [--profile DIR] QUERY SUBJECT SHARDS OUT [velk options]"
# shellcheck source=workflow/scripts/launch.sh
. "$here/scripts/launch.sh"
help_asked "$@" && exit 0
profile=""
if [ "${1:-}" = --profile ]; then
  profile=$(profile_folder "${2:-}") || exit 2
  shift 2
fi
if [ $# -lt 4 ]; then
  echo "$usage" >&2
  exit 2
fi
no_braces "$1" "$2" "$4" "$(realpath -m "$1")" "$(realpath -m "$2")" "$(realpath -m "$4")" "$here"
check_needs
# An input that is not there is said now, in one line, not by Snakemake's
# report on its rules.
for role in QUERY SUBJECT; do
  file=$1
  [ $role = QUERY ] || file=$2
  [ $role = SUBJECT ] && [ "$file" = "-" ] && continue
  [ -e "$file" ] && [ ! -d "$file" ] && [ -r "$file" ] ||
    { echo "run.sh: $role \"$file\" is not a readable file" >&2; exit 2; }
done
query=$(realpath "$1")
subject=""
[ "$2" = "-" ] || subject=$(realpath "$2")
shards=$3
out=$(realpath -m "$4")
shift 4
case $shards in '' | *[!0-9]* | 0) echo "run.sh: SHARDS must be a positive integer, not \"$shards\"" >&2; exit 2 ;; esac
threads=$(count THREADS) || exit 2
cores=$(shared_cores) || exit 2
find_velk

# The format and the pair report go to the merge only (shard files keep every
# alignment; the merge writes what the single run prints); the workflow owns
# the record selection and the result files.
options=() format=()
while [ $# -gt 0 ]; do
  case $1 in
    -d | --display | --format)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      format+=("$1" "$2"); shift 2 ;;
    --report)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      no_braces "$2" "$(realpath -m "$2")"
      format+=("$1" "$(realpath -m "$2")"); shift 2 ;;
    -o | --output | -S | --nbs | --records | --save-results | --merge | --list-records)
      echo "run.sh: $1 is set by the workflow" >&2; exit 2 ;;
    *) options+=("$1"); shift ;;
  esac
done

work="$out.shards"
fresh=$(unrecorded "$work" "$out")
mkdir -p "$work"
python3 - "$work/config.json" "$velk" "$query" "$subject" "$shards" "$out" "$threads" "$cores" \
  "${#format[@]}" "${format[@]}" "${options[@]}" <<'PY'
import json, sys
path, velk, query, subject, shards, out, threads, cores, nformat, *rest = sys.argv[1:]
nformat = int(nformat)
config = {"velk": velk, "query": query, "subject": subject, "shards": int(shards), "output": out,
          "threads": int(threads), "cores": int(cores), "format": rest[:nformat] or ["-d", "1"],
          "options": rest[nformat:]}
with open(path, "w") as f:
    json.dump(config, f, indent=1)
PY
# shellcheck disable=SC2086
run_snakemake "$here/Snakefile" "$work" $fresh
