#!/usr/bin/env bash
# Seed patterns in the texts people copy commands from (README, the man page,
# the benchmarks' texts and scripts) stand in quotes: typed bare, a shell
# takes the first "#" for the start of a comment. A pattern here is a word of
# "#", "@", "-" and "," with at least one "#" and one "@" or "-", starting
# the word (after a blank, a backtick, "(" or "="), that is, not quoted.
#   check_quoted_patterns.sh [TOP]
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"
files=(README.md doc/velk.1 bench/*.md bench/*.py bench/*.sh bench/peers/*.py)
found=$(grep -nP '(^|[\s`(=])(?=[#@,\\-]*#)(?=[#@,\\-]*[@-])[#@](?:\\?[#@,-]){4,}' "${files[@]}" 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "seed patterns without quotes:"
  echo "$found"
  exit 1
fi
