#!/usr/bin/env bash
# A folder of 10,000 image files (in 10 sub-folders, with a few files that are no pictures and a
# hidden one, which the walk leaves out) dropped on the real main window, offscreen: the time from
# the drop to the last row, the CPU time (user + system) of the program over it, and the window's
# worst answer to a call posted from another thread meanwhile. Medians of the repetitions.
# Targets: under 1 s to the last row; every answer within 50 ms.
#
#   bench/add_folder_bench.sh              (REPEAT=5 for more repetitions, default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=${REPEAT:-3}
files=${FILES:-10000}
build=${PICTAVO_BUILD_DIR:-$root/build-bench}
# A build folder of its own (Release), or the one named, as it is configured.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF >/dev/null
cmake --build "$build" --target add_folder_bench -j 2 >/dev/null
bench=$build/bench/add_folder_bench

tree=$(mktemp -d /tmp/pictavo-add-folder-XXXXXX)
trap 'rm -rf "$tree"' EXIT
# A real (tiny) PNG; the walk reads the first bytes of each file.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9cc\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xaeB`\x82' >"$tree/one.png"
for d in $(seq 0 9); do
  mkdir "$tree/folder$d"
  for i in $(seq 1 $((files / 10))); do ln "$tree/one.png" "$tree/folder$d/photo$i.png"; done
  echo "no picture" >"$tree/folder$d/notes.txt"
  ln "$tree/one.png" "$tree/folder$d/.hidden.png"
done
rm "$tree/one.png"

median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
: >"$tree.add" && : >"$tree.cpu" && : >"$tree.worst"
trap 'rm -rf "$tree" "$tree.add" "$tree.cpu" "$tree.worst"' EXIT
for _ in $(seq "$repeat"); do
  line=$(QT_QPA_PLATFORM=offscreen "$bench" "$tree" "$files" 2>/dev/null) || { echo "add_folder_bench failed" >&2; exit 1; }
  awk '{print $2}' <<<"$line" >>"$tree.add"
  awk '{print $4}' <<<"$line" >>"$tree.cpu"
  awk '{print $6}' <<<"$line" >>"$tree.worst"
done
echo "== a folder of $files image files dropped on the window (medians of $repeat; load: $(uptime | sed 's/.*load average: //'))"
printf '  drop to last row: %s ms wall, %s ms CPU (target < 1000 ms wall)\n' "$(median <"$tree.add")" "$(median <"$tree.cpu")"
printf '  worst answer of the window meanwhile: %s ms (target <= 50)\n' "$(sort -n "$tree.worst" | tail -1)"
