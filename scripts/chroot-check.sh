#!/usr/bin/env bash
# Installs a built package into a clean Debian 12 root and runs it there: apt resolves the
# package's dependencies as on a fresh machine, then `pictavo-convert --version` and a conversion
# run inside the root. Needs root and the network; not part of the test command.
#   scripts/chroot-check.sh [--base DIR] PACKAGE.deb [PICTURE]
# The first run makes a minimal root with debootstrap in DIR (default /var/tmp/pictavo-bookworm);
# every run installs into a fresh copy of it, so nothing is left over from an earlier check.
# The mirror is the one apt is configured with on this machine.
set -euo pipefail

base=/var/tmp/pictavo-bookworm
if [ "${1:-}" = "--base" ]; then
  base=$2
  shift 2
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--base DIR] PACKAGE.deb [PICTURE]" >&2
  exit 2
fi
deb=$(realpath "$1")
picture=${2:-$(dirname "$0")/../tests/data/$(ls "$(dirname "$0")/../tests/data" 2>/dev/null | grep -m1 -i '\.jpg$' || true)}
[ -f "$deb" ] || { echo "$0: no package $deb" >&2; exit 2; }
[ -f "$picture" ] || { echo "$0: no picture to convert (give one as the second argument)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot)" >&2; exit 2; }

# The first Debian archive apt uses for bookworm, from either form of apt's sources.
mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         /(^|\n)Suites:[^\n]*bookworm([ \t\n]|$)/ && !/debian-security/ {
           for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, u, /[ \t]+/); print u[2]; exit } }' "$f"
  done
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" && $0 ~ / bookworm / && $0 !~ /security/ {
           for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }'
}

if [ ! -f "$base/etc/debian_version" ]; then
  url=$(mirror | head -n1)
  [ -n "$url" ] || { echo "$0: apt has no bookworm archive configured" >&2; exit 1; }
  echo "chroot-check: debootstrap bookworm from $url into $base"
  rm -rf "$base.partial"
  debootstrap --variant=minbase bookworm "$base.partial" "$url"
  mv "$base.partial" "$base"
fi

root=$(mktemp -d /var/tmp/pictavo-check.XXXXXX)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
cp "$picture" "$root/tmp/picture.${picture##*.}"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"
echo "chroot-check: pictavo-convert --version"
in_root pictavo-convert --version
echo "chroot-check: pictavo --version"
in_root pictavo --version
echo "chroot-check: a conversion"
in_root mkdir -p /tmp/out
in_root pictavo-convert -o /tmp/out -f png -k -W 50% "/tmp/picture.${picture##*.}"
ls -l "$root/tmp/out"
file "$root"/tmp/out/* 2>/dev/null || true
echo "chroot-check: man pages"
ls "$root/usr/share/man/man1/" | grep -E '^pictavo' || { echo "chroot-check: no man pages" >&2; exit 1; }
echo "chroot-check: passed"
