#!/usr/bin/env bash
# Installs the Debian packages that one use of the source tree needs, when
# they are missing. Needs root (or sudo) only when something must be installed.
#
# Usage: install-deps.sh [build | test | ci]
#   build  compile velk
#   test   build, then the test suite (ctest)
#   ci     test, then everything .ci/run adds (the default)
set -euo pipefail

# One line per package: its name, then the first choice that needs it.
catalogue="
cmake               build
make                build
g++                 build
zlib1g-dev          build
libgtest-dev        test
libgmock-dev        test
python3             test
clang               ci
libbenchmark-dev    ci
python3-biopython   ci
bedtools            ci
time                ci
samtools            ci
last-align          ci
python3-matplotlib  ci
snakemake           ci
"

choice="${1:-ci}"
case "$choice" in
  build) rank=1 ;;
  test) rank=2 ;;
  ci) rank=3 ;;
  *) echo "usage: install-deps.sh [build | test | ci]" >&2; exit 2 ;;
esac

missing=()
while read -r package needed_for; do
  [ -n "$package" ] || continue
  case "$needed_for" in build) need=1 ;; test) need=2 ;; *) need=3 ;; esac
  [ "$need" -le "$rank" ] || continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done <<<"$catalogue"
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps.sh: run it as root (or install sudo) to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
$sudo_cmd apt-get install -y -qq "${missing[@]}"
