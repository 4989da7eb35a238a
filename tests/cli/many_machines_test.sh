#!/usr/bin/env bash
# The README's recipes for spreading a photo library over several machines, run here with local
# workers: GNU parallel with `-S 2/:` (two job slots on this machine, no ssh) and plain -j over
# one output folder, a tree split by sub-folder, and a list split for a job array.
# Checks that every output is complete (byte for byte what a plain run writes), that the result
# lines add up to the input list, that a rerun with --skip-existing converts nothing, and that
# processes writing the same names into one folder at once never damage each other's files.
#   tests/cli/many_machines_test.sh PATH/TO/pictavo-convert
# Exit status 77 (a skip) when a tool is missing, except in CI (CI set), where it fails.
set -euo pipefail

program=$(realpath "${1:?usage: many_machines_test.sh PATH/TO/pictavo-convert}")
failures=0
checks=0

missing() {
  echo "many_machines_test: $1 is not installed (package $2, scripts/setup.sh installs it)" >&2
  if [ -n "${CI:-}" ] && [ "${CI:-}" != false ] && [ "${CI:-}" != 0 ]; then exit 1; fi
  exit 77
}
command -v parallel >/dev/null || missing parallel parallel
command -v convert >/dev/null || missing convert imagemagick

check() {  # check WHAT EXPECTED ACTUAL
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
  fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pictavo-many-XXXXXX")
trap 'rm -rf "$work"' EXIT
# parallel keeps its notes under PARALLEL_HOME: here, not in the user's home.
export PARALLEL_HOME=$work/parallel-home
cd "$work"

# A library of 36 pictures in nested folders, each base name once, one with a space.
mkdir -p lib/2023/summer lib/2023/winter lib/2024
n=0
for folder in lib/2023/summer lib/2023/winter lib/2024 lib; do
  for i in 1 2 3 4 5 6 7 8 9; do
    n=$((n + 1))
    convert -seed "$n" -size $((60 + n * 7))x$((40 + n * 3)) plasma:red-blue "$folder/p$n.png"
  done
done
mv lib/p36.png "lib/p 36.png"
find lib -type f -print0 >all.list
total=$(tr -cd '\0' <all.list | wc -c)
check "pictures made" 36 "$total"

options=(-q -k -W 48)
# What a plain run of one process writes: every output must equal these bytes.
mkdir reference
"$program" "${options[@]}" -o reference -0 --files-from all.list >/dev/null

same_as_reference() {  # same_as_reference FOLDER: names and bytes equal the reference's
  diff -r reference "$1" >/dev/null && echo same || echo different
}
damaged_in_tree() {  # damaged_in_tree FOLDER: files anywhere below that differ from the reference
  local damaged=0 file
  while IFS= read -r -d '' file; do
    cmp -s "$file" "reference/${file##*/}" || damaged=$((damaged + 1))
  done < <(find "$1" -type f -print0)
  echo "$damaged"
}
lines_of() { grep -c "^$1"$'\t' "$2" || true; }

# 1. Shared storage, files in batches: parallel hands each of two slots its share of the names.
mkdir out1
find lib -type f -print0 |
  parallel --will-cite -0 -S 2/: -X "$program" "${options[@]}" --skip-existing -o out1 >lines1
check "batches: one OK line per picture" "$total" "$(lines_of OK lines1)"
check "batches: nothing else" "$total" "$(wc -l <lines1)"
check "batches: outputs complete" same "$(same_as_reference out1)"
check "batches: no temporary left" "" "$(find out1 -name '*.pictavo-part')"

# A rerun converts nothing: every line says SKIPPED and no file changes.
before=$(cd out1 && find . -type f -printf '%p %T@\n' | sort | md5sum)
find lib -type f -print0 |
  parallel --will-cite -0 -j 3 -X "$program" "${options[@]}" --skip-existing -o out1 >rerun1
check "rerun: all skipped" "$total" "$(lines_of SKIPPED rerun1)"
check "rerun: nothing else" "$total" "$(wc -l <rerun1)"
check "rerun: no file touched" "$before" "$(cd out1 && find . -type f -printf '%p %T@\n' | sort | md5sum)"

# 2. Shared storage, one job per sub-folder of the library, each mirroring its tree with -r
# (the files at the top level are one more job).
mkdir out2
{
  find lib -mindepth 1 -maxdepth 1 -type d -print0 |
    parallel --will-cite -0 -S 2/: \
      'mkdir -p out2/{/} && '"$(printf %q "$program") ${options[*]} --skip-existing"' -r -o out2/{/} {}'
  find lib -maxdepth 1 -type f -print0 |
    parallel --will-cite -0 -X "$program" "${options[@]}" --skip-existing -o out2
} >lines2
check "sub-folders: one OK line per picture" "$total" "$(lines_of OK lines2)"
check "sub-folders: the tree is mirrored" \
  "$(cd lib && find . -type f | sed 's/\.png$/.jpg/' | sort)" "$(cd out2 && find . -type f | sort)"
check "sub-folders: outputs complete" 0 "$(damaged_in_tree out2)"

# 3. A job array: task K of 3 converts the K-th share of the list (split -n r/K/3), the way a
# batch scheduler's array runs it; here the three tasks run at once.
mkdir out3
parallel --will-cite -j 3 \
  'split -t "\0" -n r/{}/3 all.list | '"$(printf %q "$program") ${options[*]}"' -0 --files-from - -o out3' \
  ::: 1 2 3 >lines3
check "job array: the shares add up to the list" "$total" "$(lines_of OK lines3)"
check "job array: outputs complete" same "$(same_as_reference out3)"

# 4. Without shared storage: the README's command for --transferfile/--return. With this machine
# as the worker parallel moves no file, so what is checked is that each output lands at the path
# that --return brings back.
(
  cd lib
  find . -type f -print0 |
    parallel --will-cite -0 -S 2/: --transferfile {} --return small/{//}/{/.}.jpg --cleanup \
      'mkdir -p small/{//} && '"$(printf %q "$program") ${options[*]}"' --overwrite -o small/{//} {}'
) >lines4
returned=0
while IFS= read -r -d '' file; do
  [ -f "lib/small/${file%.png}.jpg" ] && returned=$((returned + 1))
done < <(cd lib && find . -path ./small -prune -o -type f -print0)
check "transfer: every output where --return looks" "$total" "$returned"
check "transfer: one OK line per picture" "$total" "$(lines_of OK lines4)"
check "transfer: sources kept" "$total" "$(find lib -path lib/small -prune -o -type f -print | wc -l)"
rm -rf lib/small

# 5. Writers racing on the same names: four processes convert the whole list into one folder at
# once with --overwrite, each at its own width. Whatever order the renames land in, each output
# must be byte for byte one process's complete file, never a mix or a truncation.
for width in 400 440 480 520; do
  mkdir "ref$width"
  "$program" -q -k -W "$width" -o "ref$width" -0 --files-from all.list >/dev/null
done
for round in 1 2 3; do
  rm -rf race && mkdir race
  parallel --will-cite -j 4 \
    "$(printf %q "$program")"' -q -k -W {} --overwrite -o race -0 --files-from all.list' \
    ::: 400 440 480 520 >race.lines
  check "race $round: every process wrote every file" $((4 * total)) "$(lines_of OK race.lines)"
  damaged=0
  for file in race/*; do
    name=${file#race/}
    whole=no
    for width in 400 440 480 520; do
      cmp -s "$file" "ref$width/$name" && whole=yes && break
    done
    [ $whole = yes ] || damaged=$((damaged + 1))
  done
  check "race $round: outputs" "$total files, 0 damaged" "$(find race -type f | wc -l) files, $damaged damaged"
  check "race $round: no temporary left" "" "$(find race -name '*.pictavo-part')"
done

echo "many machines: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
