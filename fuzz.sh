#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a copy of its corpus:
#   ./fuzz.sh [seconds per target, default 60] [name filter]
# Every <module folder>/fuzz/fuzz_<target>.cpp is one program, build/fuzz/fuzz/fuzz_<module>_<target>
# (the module named after its folder, "station/core" giving "station_core"), seeded from
# <module folder>/fuzz/corpus/<target>/. Only the fuzz programs and what they link are built.
# The targets run side by side, as many at once as there are processors (HALV_FUZZ_JOBS), each for
# the whole time given; each one's output is kept in build/fuzz/logs/. Inputs that crash (or take
# longer than 30 s) are left in build/fuzz/crashes/ and end the script with a failure; add them to
# the target's corpus folder once fixed, so the test build replays them for good.
# CMAKE_BUILD_PARALLEL_LEVEL bounds the build.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
filter=${2:-}
jobs=${HALV_FUZZ_JOBS:-$(nproc)}

sources=()
names=()
while IFS= read -r src; do
  folder=$(dirname "$(dirname "$src")")
  target=$(basename "$src" .cpp)
  target=${target#fuzz_}
  name="fuzz_${folder//\//_}_$target"
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  sources+=("$src")
  names+=("$name")
done < <(cd "$top" && find . -path ./build -prune -o -path '*/fuzz/fuzz_*.cpp' -print | sed 's|^\./||' | sort)
if [[ ${#names[@]} -eq 0 ]]; then
  echo "fuzz.sh: no fuzz target${filter:+ matches $filter}" >&2
  exit 1
fi

"$top/scripts/configure.sh" fuzz "${names[@]}"
mkdir -p "$top/build/fuzz/crashes" "$top/build/fuzz/logs"

# One target: its program on a working corpus (the seeds stay as they are) for `seconds`.
fuzz_one() {
  local src=$1 name=$2
  local folder target program seed work corpora
  folder=$(dirname "$(dirname "$src")")
  target=$(basename "$src" .cpp)
  target=${target#fuzz_}
  program="$top/build/fuzz/fuzz/$name"
  if [[ ! -x "$program" ]]; then
    echo "fuzz.sh: $program was not built for $src"
    return 1
  fi
  seed="$top/$folder/fuzz/corpus/$target"
  work="$top/build/fuzz/corpus/$name"
  mkdir -p "$work"
  corpora=("$work")
  [[ -d "$seed" ]] && corpora+=("$seed")
  "$program" -max_total_time="$seconds" -timeout=30 \
    -artifact_prefix="$top/build/fuzz/crashes/$name-" "${corpora[@]}"
}

failed=()
running=0
finish_one() {
  local status=0
  wait -n -p done_pid || status=$?
  running=$((running - 1))
  local name=${pid_name[$done_pid]}
  if [[ $status -eq 0 ]]; then
    echo "== $name: $(grep -E '^Done|^#[0-9]+.*DONE' "$top/build/fuzz/logs/$name.log" | tail -1)"
  else
    echo "== $name FAILED (exit $status); its output:"
    tail -n 60 "$top/build/fuzz/logs/$name.log"
    failed+=("$name")
  fi
}
declare -A pid_name
for i in "${!names[@]}"; do
  [[ $running -lt $jobs ]] || finish_one
  fuzz_one "${sources[$i]}" "${names[$i]}" >"$top/build/fuzz/logs/${names[$i]}.log" 2>&1 &
  pid_name[$!]=${names[$i]}
  running=$((running + 1))
done
while [[ $running -gt 0 ]]; do finish_one; done

echo "fuzz.sh: ${#names[@]} targets for ${seconds}s each, $jobs at a time"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz.sh: failed: ${failed[*]} (inputs in build/fuzz/crashes/)" >&2
  exit 1
fi
