#!/usr/bin/env bash
# velk over every pair of the FASTA files of a folder, run by Snakemake on the
# local cores or, with --profile, on a cluster:
#
#   workflow/all-against-all.sh [--ordered] [--profile DIR] FOLDER OUT [velk options]
#
# Every *.fa, *.fasta or *.fna (also .gz) in FOLDER is a genome, named by the
# file's stem. Without --ordered: every unordered pair of two genomes and every
# genome with itself; with it: every ordered pair of two different genomes. OUT
# (a folder) gets pairs/A/B.tsv (velk -d 2 of A against B), records/G.tsv,
# summary.tsv (one line per pair), heatmap.png and the logs. Run it again to
# resume. The velk binary is $VELK, else build/velk of this checkout, else
# velk on the PATH; CORES (default: all) bounds the cores Snakemake uses,
# THREADS the threads of each velk job (default: the cores shared among the
# pairs; on a cluster 4). --profile DIR submits every job through the
# Snakemake profile DIR (workflow/profiles/slurm for SLURM).
set -euo pipefail
name=all-against-all.sh
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: workflow/all-against-all.sh [--ordered] [--profile DIR] FOLDER OUT [velk options]"
# shellcheck source=workflow/scripts/launch.sh
. "$here/scripts/launch.sh"
help_asked "$@" && exit 0
pairs=unordered profile=""
while [ $# -gt 0 ]; do
  case $1 in
    --ordered) pairs=ordered; shift ;;
    --profile) profile=$(profile_folder "${2:-}") || exit 2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  echo "$usage" >&2
  exit 2
fi
no_braces "$1" "$2" "$(realpath -m "$1")" "$(realpath -m "$2")" "$here"
check_needs matplotlib
[ -d "$1" ] || { echo "$name: $1 is not a folder" >&2; exit 2; }
folder=$(realpath "$1")
out=$(realpath -m "$2")
shift 2
threads=$(count THREADS) || exit 2
cores=$(shared_cores) || exit 2
find_velk
for option in "$@"; do
  case $option in
    -d | --display | --format | -o | --output | -S | --nbs | --records | --save-results | --merge | --list-records)
      echo "$name: $option is set by the workflow" >&2; exit 2 ;;
  esac
done
# Genomes are named by their stems: two files of one stem would be one genome.
stems=$(find "$folder" -maxdepth 1 \( -name '*.fa' -o -name '*.fasta' -o -name '*.fna' -o -name '*.fa.gz' -o -name '*.fasta.gz' -o -name '*.fna.gz' \) -printf '%f\n' |
  sed -E 's/\.(fa|fasta|fna)(\.gz)?$//' | sort | uniq -d | tr '\n' ' ')
[ -z "$stems" ] || { echo "$name: several files in $folder share the stem of ${stems% }: rename them, since a genome is named by its stem" >&2; exit 2; }
while IFS= read -r genome; do no_braces "$folder/$genome"; done < <(find "$folder" -maxdepth 1 \( -name '*.fa' -o -name '*.fasta' -o -name '*.fna' -o -name '*.fa.gz' -o -name '*.fasta.gz' -o -name '*.fna.gz' \) -printf '%f\n')

fresh=$(unrecorded "$out" "$out")
mkdir -p "$out"
python3 - "$out/config.json" "$velk" "$folder" "$pairs" "$threads" "$cores" "$@" <<'PY'
import json, sys
path, velk, folder, pairs, threads, cores, *options = sys.argv[1:]
with open(path, "w") as f:
    json.dump({"velk": velk, "genomes": folder, "pairs": pairs, "threads": int(threads), "cores": int(cores),
               "options": options}, f, indent=1)
PY
# shellcheck disable=SC2086
run_snakemake "$here/all_against_all.smk" "$out" $fresh
