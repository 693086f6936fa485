#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on a copy of its corpus:
#   ./fuzz.sh [seconds per target, default 60] [name filter]
# Inputs that crash are left in build/fuzz/crashes/; add them to the target's corpus folder
# (<module>/fuzz/corpus/<name>/) once fixed, so the test build replays them for good.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
filter=${2:-}
"$top/scripts/configure.sh" fuzz
mkdir -p "$top/build/fuzz/crashes"
for f in "$top"/build/fuzz/fuzz/fuzz_*; do
  name=$(basename "$f")
  [[ -z "$filter" || "$name" == *"$filter"* ]] || continue
  module=${name#fuzz_}; module=${module%%_*}
  target=${name#fuzz_${module}_}
  seed="$top/$module/fuzz/corpus/$target"
  work="$top/build/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -artifact_prefix="$top/build/fuzz/crashes/$name-" "$work" "$seed"
done
