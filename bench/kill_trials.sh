#!/usr/bin/env bash
# Kills pictavo-convert with SIGKILL at random moments of a batch that overwrites older outputs,
# then checks that every output path holds either its old complete file or the new complete
# one, and that the next run removes the temporary files the killed one left.
#
#   bench/kill_trials.sh [TRIALS] [PHOTO...]     (default 100 trials, the test photos of the corpus)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-100}
shift || true
build=${PICTAVO_BUILD_DIR:-$root/build}
cli=$build/cli/pictavo-convert
[ -x "$cli" ] || { echo "build pictavo-convert first ($cli)" >&2; exit 2; }
if [ $# -gt 0 ]; then photos=("$@"); else mapfile -t photos < <(ls "$HOME"/.cache/pictavo/photos/jpeg12/*.jpg | head -8); fi

work=$(mktemp -d /tmp/pictavo-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old" "$work/new" "$work/out"
# The two complete versions of every output: old (800 wide) and new (1024 wide).
"$cli" -q -o "$work/old" -k -W 800 "${photos[@]}" >/dev/null
"$cli" -q -o "$work/new" -k -W 1024 "${photos[@]}" >/dev/null

bad=0 leftovers=0
for t in $(seq "$trials"); do
  rm -rf "$work/out" && cp -a "$work/old" "$work/out"
  "$cli" -q --overwrite -j 1 -o "$work/out" -k -W 1024 "${photos[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 900)))"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for f in "$work/old"/*; do
    b=$(basename "$f")
    if ! cmp -s "$work/out/$b" "$f" && ! cmp -s "$work/out/$b" "$work/new/$b"; then
      echo "trial $t: $b is neither the old nor the new file" >&2
      bad=$((bad + 1))
    fi
  done
  left=$(find "$work/out" -name '*.pictavo-part' | wc -l)
  leftovers=$((leftovers + left))
  # The next run cleans up what the killed one left.
  "$cli" -q --skip-existing -o "$work/out" -k -W 1024 "${photos[0]}" >/dev/null
  if [ "$(find "$work/out" -name '*.pictavo-part' | wc -l)" -ne 0 ]; then
    echo "trial $t: temporary files survived the next run" >&2
    bad=$((bad + 1))
  fi
done
echo "$trials trials, ${#photos[@]} outputs each: $bad damaged or uncleaned, $leftovers temporaries left by kills (all removed by the next run)"
[ "$bad" -eq 0 ]
