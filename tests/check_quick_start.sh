#!/usr/bin/env bash
# The README's two quick-start commands, exactly as written there, each in a
# fresh clone (of this checkout's HEAD) inside a fresh minimal Debian root of
# this machine's release (debootstrap --variant=minbase from its package
# sources, then chroot), so that a package they need but do not install fails
# here, and the test command must run every test (none skipped for a missing
# package). After the build command alone, the dot plot and the workflow must
# say what they miss, then run after their own install-deps.sh choices.
# Needs root and debootstrap.
#   check_quick_start.sh WORK_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")
mkdir -p "$work"

mapfile -t quick_start < <(sed -n '/^## Quick start/,/^## /p' "$top/README.md" | awk '/^```sh$/ { block = 1; next } /^```$/ { block = 0 } block')
case "${#quick_start[@]}:${quick_start[0]:-}:${quick_start[1]:-}" in
  "2:bash scripts/install-deps.sh build && "*":bash scripts/install-deps.sh test && "*) ;;
  *) echo "README's quick start no longer holds the build command and then the test command" >&2; exit 1 ;;
esac

# A root's /proc is unmounted on every way out, before anything is removed.
mounted=""
unmount() {
  [ -z "$mounted" ] || umount "$mounted"
  mounted=""
}
trap unmount EXIT

. /etc/os-release
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
  awk -v release="$VERSION_CODENAME" '$2 == release { print $1; exit }')
[ -n "$mirror" ] || { echo "no package source of $VERSION_CODENAME in this machine's apt configuration" >&2; exit 1; }
started=$(date +%s)
debootstrap --variant=minbase "$VERSION_CODENAME" "$work/bare" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; exit 1; }
# The machine's package sources (security and updates too) and name service.
rm -f "$work/bare/etc/apt/sources.list"
for sources in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$sources" ]; then cp "$sources" "$work/bare$sources"; fi
done
cp /etc/resolv.conf "$work/bare/etc/resolv.conf"
echo "== a minimal $PRETTY_NAME root in $(($(date +%s) - started)) s, $(chroot "$work/bare" dpkg-query -W | wc -l) packages"

# in_root COMMAND: runs it from the top of the root's clone, with a bare
# machine's environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/velk && $1"
}
packages() { chroot "$root" dpkg-query -W | wc -l; }
# refused CHOICE COMMAND: before `install-deps.sh CHOICE`, COMMAND says in one
# line what it misses and how to install it, with status 1.
refused() {
  local got=0
  in_root "$2" >"$work/refused.out" 2>"$work/refused.err" || got=$?
  [ "$got" = 1 ] && [ "$(wc -l <"$work/refused.err")" = 1 ] && grep -q "missing; install with: bash .*/scripts/install-deps.sh $1\$" "$work/refused.err" ||
    { echo "before install-deps.sh $1: status $got, $(head -c 300 "$work/refused.err")" >&2; exit 1; }
}

for i in "${!quick_start[@]}"; do
  command=${quick_start[i]}
  root=$work/root-$i
  cp -a "$work/bare" "$root"
  git clone -q "$top" "$root/root/velk"
  mount -t proc proc "$root/proc"
  mounted=$root/proc
  echo "== README, in a fresh clone on the bare root: $command"
  started=$(date +%s)
  in_root "$command" 2>&1 | tee "$work/command.log"
  echo "== done in $(($(date +%s) - started)) s, $(packages) packages"
  # "Runs every test": the test choice brings what each test needs.
  if [ "$i" = 1 ] && grep -q "tests did not run" "$work/command.log"; then
    echo "the test command left tests out:" >&2
    sed -n '/tests did not run/,$p' "$work/command.log" >&2
    exit 1
  fi
  if [ "$i" = 0 ]; then
    # After the build alone: the dot plot's README commands, and a workflow
    # run on the example, each refused first, then after its own choice.
    mapfile -t plot < <(sed -n '/^### Dot plots/,/^## /p' "$top/README.md" | awk '/^```sh$/ { block = 1; next } /^```$/ { block = 0 } block')
    [ "${#plot[@]}" -gt 0 ] || { echo "README's dot plot section holds no command" >&2; exit 1; }
    flow="workflow/run.sh examples/query.fa examples/subject.fa 1 example.tsv -d 2"
    refused plot "${plot[*]: -1}"
    refused workflow "$flow"
    [ -z "$(in_root 'ls example.png example.tsv example.tsv.shards 2>/dev/null')" ] || { echo "a refused command wrote its output" >&2; exit 1; }
    in_root "bash scripts/install-deps.sh plot && $(printf '%s && ' "${plot[@]}") test -s example.png"
    echo "== the dot plot after install-deps.sh plot: $(packages) packages"
    in_root "bash scripts/install-deps.sh workflow && $flow >/dev/null 2>&1 && build/velk -d 2 examples/query.fa examples/subject.fa 2>/dev/null | cmp - example.tsv"
    echo "== the workflow after install-deps.sh workflow: $(packages) packages"
  fi
  unmount
  rm -rf --one-file-system "$root"
done
rm -rf --one-file-system "$work/bare"
