#!/usr/bin/env bash
# Writes the seed corpus of fuzz_saved_results: for each run of its table (the
# same order and options), the shard file that run saves, behind the run's
# byte and an output layout's byte (8 maf, 7 sam, 2 blast-like tabular).
# Usage: tests/fuzz/make_saved_results_corpus.sh VELK
set -euo pipefail
velk=$1
here=$(cd "$(dirname "$0")" && pwd)
inputs=$here/saved_results_inputs
corpus=$here/corpus/saved_results
common=(-L 0.19,0.11 -C 5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5)
runs=(
  "query.fa subject.fa"
  "-r 0 query.fa subject.fa"
  "-r 1 query.fa subject.fa"
  "-S 2 query.fa subject.fa"
  "-w 0 query.fa subject.fa"
  "--first-word-names query.fa subject.fa"
  "query.fa"
  "-r 1 query.fa"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$corpus"
for run in "${!runs[@]}"; do
  options=() files=()
  for word in ${runs[$run]}; do
    case $word in *.fa) files+=("$inputs/$word") ;; *) options+=("$word") ;; esac
  done
  "$velk" --quiet "${common[@]}" "${options[@]}" --save-results "$work/shard.res" "${files[@]}"
  for layout in 8 7 2; do
    printf "\\x$(printf %02x "$run")\\x$(printf %02x "$layout")" >"$corpus/run$run-layout$layout"
    cat "$work/shard.res" >>"$corpus/run$run-layout$layout"
  done
done
