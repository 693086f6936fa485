#!/usr/bin/env bash
# Builds the benchmarks with the code generation users run (-O3 with debug information) and runs
# them all. Extra arguments go to every benchmark program (for example --benchmark_filter=ToRGB24).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/configure.sh" bench
for b in "$top"/build/bench/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
"$top/scripts/station_cpu.sh"
"$top/scripts/stream_cpu.sh"
