#!/usr/bin/env bash
# Unpacks the Debian packages whose sample images the tests read into a cache folder. They are
# not committed (several are GPL). Reruns are cheap: an unpacked package is kept. In CI (CI set)
# a package that cannot be fetched fails the run, as the tests reading it would fail there.
set -euo pipefail
dest=${PICTAVO_CORPORA_DIR:-$HOME/.cache/pictavo/corpora}
missing=0
pkgs=(libsixel-examples golang-golang-x-image-dev golang-1.19-src libsdl2-image-tests
  golang-github-disintegration-imaging-dev)
mkdir -p "$dest/debs"
for p in "${pkgs[@]}"; do
  [ -e "$dest/.$p.done" ] && continue
  if ! ls "$dest/debs/${p}"_*.deb >/dev/null 2>&1; then
    (cd "$dest/debs" && apt-get download "$p" >/dev/null 2>&1) ||
      { apt-get update -qq >/dev/null 2>&1 || true; (cd "$dest/debs" && apt-get download "$p" >/dev/null); } ||
      { echo "corpora: could not download $p; its tests skip (fail in CI)" >&2; missing=1; continue; }
  fi
  dpkg-deb -x "$dest/debs/${p}"_*.deb "$dest/root"
  touch "$dest/.$p.done"
done
# Only the images are needed: keep the cache small.
rm -rf "$dest/debs"
if [ "$missing" -ne 0 ] && [ -n "${CI:-}" ] && [ "${CI}" != false ] && [ "${CI}" != 0 ]; then
  exit 1
fi
