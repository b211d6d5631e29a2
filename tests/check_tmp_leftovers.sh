#!/usr/bin/env bash
# Runs a build's ctest with /tmp an empty file system of its own (a private
# mount namespace, so that nothing else on the machine writes there) and
# $TMPDIR unset, then fails if the tests left anything in it. Needs root.
#   check_tmp_leftovers.sh BUILD_DIR [ctest options]
set -euo pipefail
build=$(realpath "$1")
shift
# The build (and its sources) may lie under /tmp: it is bound back into the
# new /tmp through a mount point outside it.
stash=$(mktemp -d /dev/shm/velk-build-XXXXXX)
trap 'rmdir "$stash"' EXIT
top=$(cd "$build" && git rev-parse --show-toplevel 2>/dev/null || dirname "$build")
env -u TMPDIR unshare --mount --propagation private bash -s "$top" "$stash" "$build" "$@" <<'SH'
set -euo pipefail
top=$1 stash=$2 build=$3
shift 3
mount --bind "$top" "$stash"
mount -t tmpfs tmpfs /tmp
kept=/tmp/none
case $top in /tmp/*) rest=${top#/tmp/}; kept=/tmp/${rest%%/*}; mkdir -p "$top" && mount --bind "$stash" "$top" ;; esac
ctest --test-dir "$build" "$@"
left=$(find /tmp -mindepth 1 -maxdepth 1 ! -path "$kept")
[ -z "$left" ] || { echo "the tests left in /tmp:" $left; exit 1; }
echo "the tests left nothing in /tmp"
SH
