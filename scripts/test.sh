#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors, unpacks the
# test corpora and runs every test.
# Extra arguments go to ctest (for example -R exif).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/format.sh" --check
"$root/scripts/build.sh" -DPICTAVO_WERROR=ON
"$root/tests/corpora/fetch.sh"
cd "${PICTAVO_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
