#!/usr/bin/env bash
# Configures and builds one flavour of the tree: scripts/configure.sh <flavour> [targets...]
#   test   Debug with AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors (build/test)
#   run    RelWithDebInfo, what run.sh starts (build/run)
#   bench  Release with the benchmarks (build/bench)
#   fuzz   clang with libFuzzer (build/fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:?flavour}
shift
"$top/scripts/install-deps.sh" --if-missing

case "$flavour" in
  test)  args=(-DCMAKE_BUILD_TYPE=Debug -DHALV_SANITIZE=ON -DHALV_WERROR=ON) ;;
  run)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_TESTS=OFF -DHALV_BENCH=OFF) ;;
  bench) args=(-DCMAKE_BUILD_TYPE=Release -DHALV_TESTS=OFF) ;;
  fuzz)  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_FUZZ=ON -DHALV_TESTS=OFF -DHALV_BENCH=OFF
               -DHALV_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac

build="$top/build/$flavour"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$build" ${1:+--target "$@"}
