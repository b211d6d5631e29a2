# What workflow/run.sh and workflow/all-against-all.sh share (sourced, after
# `name`, `here` and `usage` are set): their needs, the velk binary, the counts
# from the environment and the way Snakemake starts, on the local cores or
# through a cluster profile.

# One line naming what is missing and the command that installs it.
check_needs() {
  local missing=()
  command -v python3 >/dev/null || missing+=(python3)
  command -v snakemake >/dev/null || missing+=(snakemake)
  # The heatmap is drawn by the Python that runs Snakemake.
  if [ ${#missing[@]} -eq 0 ] && [ "${1:-}" = matplotlib ]; then
    local interpreter
    interpreter=$(sed -n '1s/^#! *//p' "$(command -v snakemake)")
    ${interpreter:-python3} -c 'import matplotlib' 2>/dev/null || missing+=(python3-matplotlib)
  fi
  [ ${#missing[@]} -eq 0 ] && return
  echo "$name: ${missing[*]} missing; install with: bash $(realpath "$here/..")/scripts/install-deps.sh workflow" >&2
  exit 1
}

# no_braces PATH...: Snakemake reads "{" and "}" in a file name as a wildcard
# or a format field, so a path that holds one is refused before it starts.
no_braces() {
  local path
  for path in "$@"; do
    case $path in
      *[{}]*)
        echo "$name: \"$path\" holds \"{\" or \"}\", which Snakemake reads as a wildcard: rename it or link it under another name" >&2
        exit 2 ;;
    esac
  done
}

# -h anywhere, even among the velk options, is a question about this script.
help_asked() {
  local word
  for word in "$@"; do
    case $word in -h | --help) echo "$usage"; echo "(velk's own options: velk -h)"; return 0 ;; esac
  done
  return 1
}

# profile_folder DIR: the profile of --profile, as an absolute path, since
# Snakemake runs from the work folder.
profile_folder() {
  [ -n "${1:-}" ] && [ -f "$1/config.yaml" ] || { echo "$name: --profile needs a Snakemake profile folder (one with a config.yaml)" >&2; return 2; }
  realpath "$1"
}

# unrecorded WORKDIR OUTPUT: --forceall when an earlier run left files but no
# Snakemake records of them (an old result whose records were removed, or an
# unrelated file of that name): nothing there is known to come from this
# command, and Snakemake would take it as up to date.
unrecorded() {
  if [ -e "$1" ] || [ -e "$2" ]; then
    [ -n "$(find "$1/.snakemake/metadata" -type f -print -quit 2>/dev/null)" ] || echo --forceall
  fi
}

find_velk() {
  velk=${VELK:-}
  [ -n "$velk" ] || { [ -x "$here/../build/velk" ] && velk="$here/../build/velk"; } || velk=$(command -v velk || true)
  [ -n "$velk" ] || { echo "$name: no velk binary (set VELK or build build/velk)" >&2; exit 2; }
  velk=$(realpath "$velk")
}

# count VARIABLE: the positive integer in the environment variable, or 0 when
# it is unset or empty.
count() {
  local value=${!1:-}
  case $value in
    '') echo 0 ;;
    *[!0-9]* | 0*) echo "$name: $1 must be a positive integer, not \"$value\"" >&2; return 2 ;;
    *) echo "$value" ;;
  esac
}

# The cores that the jobs share: CORES, else (locally) the CPUs this process
# may run on, the count Snakemake's --cores all takes; on a cluster none.
shared_cores() {
  local cores=0
  [ "${CORES:-}" = all ] || cores=$(count CORES) || return 2
  if [ "$cores" -eq 0 ] && [ -z "$profile" ]; then
    cores=$(python3 -c 'import os; print(len(os.sched_getaffinity(0)))')
  fi
  echo "$cores"
}

# run_snakemake SNAKEFILE WORKDIR [snakemake options]: locally on the shared
# cores, or through the profile, which sets the cluster's job limit.
run_snakemake() {
  local snakefile=$1 workdir=$2
  shift 2
  if [ -n "$profile" ]; then
    exec snakemake -s "$snakefile" -d "$workdir" --configfile "$workdir/config.json" --profile "$profile" "$@"
  fi
  exec snakemake -s "$snakefile" -d "$workdir" --configfile "$workdir/config.json" --cores "$cores" \
    --rerun-incomplete --show-failed-logs --quiet "$@"
}
