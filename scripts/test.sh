#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors, unpacks the
# test corpora, makes the photo corpus and runs every test.
# Extra arguments go to ctest (for example -R exif).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/format.sh" --check
"$root/scripts/build.sh" -DPICTAVO_WERROR=ON
"$root/tests/corpora/fetch.sh"
# The end-to-end tests on real photographs read the benchmark corpus; it is made once (a few
# minutes) and kept, like the corpora above.
photos=${PICTAVO_PHOTO_CORPUS_DIR:-$HOME/.cache/pictavo/photos}
[ -f "$photos/MANIFEST.md5" ] || "$root/bench/make-corpus.sh" "$photos" >/dev/null
cd "${PICTAVO_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
