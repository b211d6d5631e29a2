#!/usr/bin/env bash
# Feeds velk's blast-like tabular (-d 2), BED (-d 4) and PSL (-d 5) output to
# the readers users hand it to: Biopython's SearchIO (blast-tab, blat-psl) and
# bedtools. Installs nothing: expects Debian's python3-biopython and bedtools.
# Usage: check_consumers.sh [path/to/velk]   (default: build/velk)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
velk="$(realpath "${1:-$here/../../build/velk}")"
[ -x "$velk" ] || { echo "check_consumers: no velk binary at $velk" >&2; exit 1; }
command -v bedtools >/dev/null || { echo "check_consumers: bedtools is missing (Debian package bedtools)" >&2; exit 1; }

# Debian's Biopython lives with Debian's interpreter, which may not be the
# first python3 on the PATH.
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import Bio.SearchIO' 2>/dev/null; then python="$candidate"; break; fi
done
[ -n "$python" ] || { echo "check_consumers: Biopython is missing (Debian package python3-biopython)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/velk-consumers-XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$python" "$here/check_consumers.py" "$velk" "$work"
