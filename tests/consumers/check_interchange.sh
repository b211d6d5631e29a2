#!/usr/bin/env bash
# Feeds velk's PAF, SAM and MAF (--format) to samtools, LAST's maf-convert,
# Biopython's AlignIO and a PAF reader of the test's own (Debian's minimap2
# ships no paftools.js), then checks the segments scripts/velk-dotplot draws.
# Installs nothing: expects Debian's samtools, last-align, python3-biopython
# and python3-matplotlib.
# Usage: check_interchange.sh [path/to/velk]   (default: build/velk)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
velk="$(realpath "${1:-$here/../../build/velk}")"
[ -x "$velk" ] || { echo "check_interchange: no velk binary at $velk" >&2; exit 1; }
command -v samtools >/dev/null || { echo "check_interchange: samtools is missing (Debian package samtools)" >&2; exit 1; }
command -v maf-convert >/dev/null || { echo "check_interchange: maf-convert is missing (Debian package last-align)" >&2; exit 1; }

python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import Bio.AlignIO, matplotlib' 2>/dev/null; then python="$candidate"; break; fi
done
[ -n "$python" ] || { echo "check_interchange: Biopython or matplotlib is missing (Debian packages python3-biopython, python3-matplotlib)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/velk-interchange-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/formats" "$work/dotplot"
"$python" "$here/check_interchange.py" "$velk" "$work/formats"
"$python" "$here/check_dotplot.py" "$velk" "$work/dotplot"
