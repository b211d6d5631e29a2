#!/usr/bin/env bash
# The -o file is replaced only by complete results. A run killed (SIGKILL)
# while it prints, and a run that fills its file system (a small tmpfs,
# skipped where mounting is not permitted), must leave the earlier content of
# the file byte for byte; a run that completes replaces it with exactly what
# standard output would have received. About 5 seconds.
# Usage: tests/large/results_file_replace.sh VELK
set -euo pipefail
velk=$(readlink -f "$1")
work=$(mktemp -d)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Many alignments, so that printing them takes a while: one query region and
# 2000 diverged subject copies of it.
python3 - "$work" <<'PY'
import random, sys
rng = random.Random(5)
unit = "".join(rng.choice("ACGT") for _ in range(400))
def mutated(s):
    return "".join((rng.choice("ACGT") if rng.random() < 0.08 else b) for b in s)
def record(name, s):
    return ">" + name + "\n" + "".join(s[i:i + 60] + "\n" for i in range(0, len(s), 60))
with open(sys.argv[1] + "/q.fa", "w") as f:
    f.write(record("q", unit))
with open(sys.argv[1] + "/s.fa", "w") as f:
    for i in range(2000):
        f.write(record("s%d" % i, mutated(unit)))
PY
printf 'earlier results, line 1\nearlier results, line 2\n' >"$work/earlier"
args=(-d 1 "$work/q.fa" "$work/s.fa")
"$velk" "${args[@]}" >"$work/expected" 2>/dev/null

fail=0
check() {  # label, then a command that must succeed
  local label=$1; shift
  if "$@"; then echo "ok: $label"; else echo "FAILED: $label"; fail=1; fi
}
same() { cmp -s "$1" "$2"; }
only_file() { [ "$(ls -A "$1")" = "$2" ]; }

# Killed while printing: wait until results are being written (beside the
# target, or into it), then SIGKILL.
mkdir "$work/kill"
# On a loaded machine the run may finish between the sight of its output and
# the kill; such a try proves nothing, so it is made again.
for _try in 1 2 3 4 5; do
  cp "$work/earlier" "$work/kill/out.txt"
  "$velk" "${args[@]}" -o "$work/kill/out.txt" 2>/dev/null &
  pid=$!
  written=""
  for _ in $(seq 1 3000); do
    if ! cmp -s "$work/earlier" "$work/kill/out.txt" ||
       [ -n "$(find "$work/kill" -type f ! -name out.txt -size +0 | head -n 1)" ]; then
      written=yes; break
    fi
    sleep 0.01
  done
  kill -9 "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  [ "$status" = 137 ] && break
  rm -f "$work/kill"/.out.txt.velk-*
done
check "the killed run had started writing its results" [ -n "$written" ]
check "a run killed while printing leaves the -o file as it was" same "$work/earlier" "$work/kill/out.txt"

# A complete run replaces the file, and nothing is left beside it.
"$velk" "${args[@]}" -o "$work/kill/out.txt" 2>/dev/null
check "a complete run replaces the -o file with its results" same "$work/expected" "$work/kill/out.txt"
# What the killed run was writing stays beside the file; nothing else does.
rm -f "$work/kill"/.out.txt.velk-*
check "a complete run leaves no other file" only_file "$work/kill" out.txt

# A full file system.
mkdir "$work/small"
if mount -t tmpfs -o size=64k tmpfs "$work/small" 2>/dev/null; then
  mounted="$work/small"
  cp "$work/earlier" "$work/small/out.txt"
  set +e; "$velk" "${args[@]}" -o "$work/small/out.txt" 2>"$work/err"; status=$?; set -e
  check "a full file system ends the run with status 1 (status $status)" [ "$status" = 1 ]
  # The error ends standard error, after the progress dots.
  check "a full file system is reported naming the -o file" [ "$(tail -n 1 "$work/err" | sed 's/^\.*//')" = \
    "* Error : could not write the results to \"$work/small/out.txt\" (No space left on device) " ]
  check "a full file system leaves the -o file as it was" same "$work/earlier" "$work/small/out.txt"
  check "a full file system leaves no other file" only_file "$work/small" out.txt
else
  echo "skipped: full file system (a tmpfs cannot be mounted here)"
fi

[ "$fail" = 0 ] && echo "results file replacement: passed" || { echo "results file replacement: FAILED"; exit 1; }
