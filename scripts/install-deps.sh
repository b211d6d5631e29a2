#!/usr/bin/env bash
# Installs the Debian packages that one use of the source tree needs, when
# they are missing. Needs root (or sudo) only when something must be installed.
#
# Usage: install-deps.sh [build | test | plot | workflow | ci]
#   build     compile velk
#   test      build, then the test suite (ctest)
#   plot      build, then scripts/velk-dotplot
#   workflow  build, then workflow/run.sh and workflow/all-against-all.sh
#   ci        all of the above, then everything .ci/run adds (the default)
set -euo pipefail

# One line per package: its name, then the choices that need it (each choice
# also takes what the choices it builds on need, as said above). Recommended
# packages are left out: nothing here uses them.
catalogue="
cmake                  build
make                   build
g++                    build
zlib1g-dev             build
libgtest-dev           test
libgmock-dev           test
python3                test,plot,workflow
python3-matplotlib     test,plot,workflow
snakemake              workflow
clang                  ci
libclang-rt-14-dev     ci
libbenchmark-dev       ci
python3-biopython      ci
bedtools               ci
time                   ci
samtools               ci
last-align             ci
mummer                 ci
fastani                ci
slurmctld              ci
slurmd                 ci
slurm-client           ci
munge                  ci
debootstrap            ci
debian-archive-keyring ci
"

choice="${1:-ci}"
case "$choice" in
  build) wanted="build" ;;
  test | plot | workflow) wanted="build $choice" ;;
  ci) wanted="build test plot workflow ci" ;;
  *) echo "usage: install-deps.sh [build | test | plot | workflow | ci]" >&2; exit 2 ;;
esac

missing=()
while read -r package needed_for; do
  [ -n "$package" ] || continue
  for use in ${needed_for//,/ }; do
    case " $wanted " in
      *" $use "*)
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
        break ;;
    esac
  done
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
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
