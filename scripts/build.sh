#!/usr/bin/env bash
# Configures and builds into build/ (or $PICTAVO_BUILD_DIR), passing extra arguments to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${PICTAVO_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=${PICTAVO_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
