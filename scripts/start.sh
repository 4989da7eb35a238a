#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pictavo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
dir=${PICTAVO_BUILD_DIR:-$root/build}
if [ -x "$dir/pictavo" ]; then
  exec "$dir/pictavo" "$@"
elif [ -x "$dir/pictavo-convert" ]; then
  echo "The window program is not built yet; here is the command-line converter:"
  exec "$dir/pictavo-convert" --help
else
  echo "Built the imaging library and its tests in $dir; no program to start yet."
fi
