#!/usr/bin/env bash
# velk over every pair of the FASTA files of a folder, run by Snakemake on the
# local cores:
#
#   workflow/all-against-all.sh [--ordered] FOLDER OUT [velk options]
#
# Every *.fa, *.fasta or *.fna (also .gz) in FOLDER is a genome. Without
# --ordered: every unordered pair of two genomes and every genome with itself;
# with it: every ordered pair of two different genomes. OUT (a folder) gets
# pairs/A/B.tsv (velk -d 2 of A against B), records/G.tsv, summary.tsv (one
# line per pair), heatmap.png and the logs. Run it again to resume. The velk
# binary is $VELK, else build/velk of this checkout, else velk on the PATH;
# CORES (default: all) bounds the cores Snakemake uses, THREADS the threads
# of each velk job (default: the cores shared among the pairs).
set -euo pipefail
pairs=unordered
if [ "${1:-}" = "--ordered" ]; then
  pairs=ordered
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: workflow/all-against-all.sh [--ordered] FOLDER OUT [velk options]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
folder=$(realpath "$1")
out=$(realpath -m "$2")
shift 2
velk=${VELK:-}
[ -n "$velk" ] || { [ -x "$here/../build/velk" ] && velk="$here/../build/velk"; } || velk=$(command -v velk || true)
[ -n "$velk" ] || { echo "all-against-all.sh: no velk binary (set VELK or build build/velk)" >&2; exit 2; }
velk=$(realpath "$velk")
for option in "$@"; do
  case $option in
    -d | --display | --format | -o | --output | -S | --nbs | --records | --save-results | --merge | --list-records)
      echo "all-against-all.sh: $option is set by the workflow" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
python3 - "$out/config.json" "$velk" "$folder" "$pairs" "${THREADS:-0}" "$@" <<'PY'
import json, sys
path, velk, folder, pairs, threads, *options = sys.argv[1:]
with open(path, "w") as f:
    json.dump({"velk": velk, "genomes": folder, "pairs": pairs, "threads": int(threads), "options": options}, f, indent=1)
PY
exec snakemake -s "$here/all_against_all.smk" -d "$out" --configfile "$out/config.json" --cores "${CORES:-all}" \
  --rerun-incomplete --show-failed-logs --quiet
