#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a copy of its corpus:
#   ./fuzz.sh [seconds per target, default 60] [name filter]
# Every <module folder>/fuzz/fuzz_<target>.cpp is one program, build/fuzz/fuzz/fuzz_<module>_<target>
# (the module named after its folder, "station/core" giving "station_core"), seeded from
# <module folder>/fuzz/corpus/<target>/. Inputs that crash (or take longer than 30 s) are left in
# build/fuzz/crashes/ and end the script with a failure; add them to the target's corpus folder
# once fixed, so the test build replays them for good. CMAKE_BUILD_PARALLEL_LEVEL bounds the build.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
filter=${2:-}
"$top/scripts/configure.sh" fuzz
mkdir -p "$top/build/fuzz/crashes"
ran=0
while IFS= read -r src; do
  folder=$(dirname "$(dirname "$src")")
  target=$(basename "$src" .cpp)
  target=${target#fuzz_}
  name="fuzz_${folder//\//_}_$target"
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  program="$top/build/fuzz/fuzz/$name"
  if [[ ! -x "$program" ]]; then
    echo "fuzz.sh: $program was not built for $src" >&2
    exit 1
  fi
  seed="$top/$folder/fuzz/corpus/$target"
  work="$top/build/fuzz/corpus/$name"
  mkdir -p "$work"
  corpora=("$work")
  [[ -d "$seed" ]] && corpora+=("$seed")
  echo "== $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -timeout=30 \
    -artifact_prefix="$top/build/fuzz/crashes/$name-" "${corpora[@]}"
  ran=$((ran + 1))
done < <(cd "$top" && find . -path ./build -prune -o -path '*/fuzz/fuzz_*.cpp' -print | sed 's|^\./||' | sort)
if [[ $ran -eq 0 ]]; then
  echo "fuzz.sh: no fuzz target${filter:+ matches $filter}" >&2
  exit 1
fi
