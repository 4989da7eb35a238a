#!/usr/bin/env bash
# Builds the Debian package pictavo_<version>_<arch>.deb with CPack from a Release build of its
# own: both programs, the desktop entry, the icons, the AppStream metadata and the man pages, with
# the dependencies dpkg-shlibdeps finds in the binaries. Then lintian checks it; an error fails.
#   scripts/package.sh                  the package lands in build-package/
#   PICTAVO_PACKAGE_DIR=DIR scripts/package.sh   a build folder of your own, configured as it is
# DEBFULLNAME and DEBEMAIL, when set, name the maintainer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PICTAVO_PACKAGE_DIR:-$root/build-package}
"$root/scripts/setup.sh" package

args=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  args+=(-DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF)
  if command -v ccache >/dev/null; then
    args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
fi
if [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
  args+=("-DPICTAVO_MAINTAINER=$DEBFULLNAME <$DEBEMAIL>")
fi
cmake -S "$root" -B "$build" "${args[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-2}"
rm -f "$build"/pictavo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pictavo_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "package: lintian"
lintian --fail-on error --display-info "$deb"
echo "package: lintian found no error"
