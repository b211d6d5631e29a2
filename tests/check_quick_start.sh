#!/usr/bin/env bash
# The README's two quick-start commands, exactly as written there, each in a
# fresh clone (of this checkout's HEAD) inside a fresh minimal Debian root of
# this machine's release (debootstrap --variant=minbase from its package
# sources, then chroot), so that a package they need but do not install fails
# here. Needs root and debootstrap.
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

for i in "${!quick_start[@]}"; do
  command=${quick_start[i]}
  root=$work/root-$i
  cp -a "$work/bare" "$root"
  git clone -q "$top" "$root/root/velk"
  mount -t proc proc "$root/proc"
  mounted=$root/proc
  echo "== README, in a fresh clone on the bare root: $command"
  started=$(date +%s)
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/velk && $command"
  echo "== done in $(($(date +%s) - started)) s, $(chroot "$root" dpkg-query -W | wc -l) packages"
  unmount
  rm -rf --one-file-system "$root"
done
rm -rf --one-file-system "$work/bare"
