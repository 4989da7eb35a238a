#!/usr/bin/env bash
# Installs what Pictavo needs on Debian 12, and nothing that is already there.
#   scripts/setup.sh            packages to build, run and test
#   scripts/setup.sh bench      also the peers the benchmarks compare against
#   scripts/setup.sh fuzz       also clang with libFuzzer
#   scripts/setup.sh desktop    also a virtual X server and tools to drive and capture windows
#   scripts/setup.sh package    also what scripts/package.sh and scripts/chroot-check.sh use
# Idempotent and non-interactive.
set -euo pipefail

# xdg-utils opens the output folder of a run in the desktop's file manager; Qt's translations
# make Qt's own buttons, dialogs and context menus speak Chinese like the window.
build=(cmake make g++ pkg-config
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev libwebp-dev libheif-dev
  qt6-base-dev qt6-translations-l10n fonts-wqy-microhei xdg-utils)
# exiftool, ImageMagick's identify and convert, tiffinfo (libtiff-tools) and script (bsdutils) are
# the tests' independent readers and terminal; setpriv (util-linux) runs the program without
# root's privilege to read anything; GNU parallel runs the many-machines recipe. The test support
# names these packages when a tool is missing. desktop-file-validate and appstreamcli check the
# desktop entry and the AppStream metadata.
tests=(libgtest-dev clang-format libimage-exiftool-perl imagemagick libtiff-tools bsdutils
  util-linux locales parallel desktop-file-utils appstream)
# The peers of bench/peers_bench.sh and its measuring tools (Pillow and numpy for quality.py), and
# libimagequant for bench/gif_quant_bench.
bench=(libvips-tools libjpeg-turbo-progs imagemagick graphicsmagick python3-pil python3-numpy
  libimagequant-dev libimage-exiftool-perl time bc)
fuzz=(clang libclang-rt-14-dev)
desktop=(xvfb xauth xdotool x11-utils imagemagick openbox)
# dpkg-shlibdeps (dpkg-dev) computes the package's dependencies, lintian checks the package,
# debootstrap makes the clean root the package is tried in.
package=(dpkg-dev lintian debootstrap file)

want=("${build[@]}" "${tests[@]}")
for profile in "$@"; do
  case $profile in
    bench) want+=("${bench[@]}") ;;
    fuzz) want+=("${fuzz[@]}") ;;
    desktop) want+=("${desktop[@]}") ;;
    package) want+=("${package[@]}") ;;
    *) echo "setup.sh: unknown profile '$profile' (bench, fuzz, desktop, package)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # shellcheck disable=SC2207
  missing=($(printf '%s\n' "${missing[@]}" | sort -u))
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The text tests also run under a double-byte locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.gbk$'; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" localedef -i zh_CN -f GBK zh_CN.GBK 2>/dev/null || echo "setup: could not make zh_CN.GBK (those tests skip, and fail in CI)" >&2
fi
