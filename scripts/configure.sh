#!/usr/bin/env bash
# Configures and builds one flavour of the tree: scripts/configure.sh <flavour> [targets...]
#   test   Debug with AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors (build/test)
#   run    RelWithDebInfo (-O3 with debug information), what run.sh starts (build/run)
#   bench  the same code generation with the benchmarks (build/bench)
#   tsan   Debug with ThreadSanitizer (build/tsan), for ./test.sh --tsan
#   fuzz   clang with libFuzzer (build/fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:?flavour}
shift
"$top/scripts/install-deps.sh" --if-missing

case "$flavour" in
  test)  args=(-DCMAKE_BUILD_TYPE=Debug -DHALV_SANITIZE=ON -DHALV_WERROR=ON) ;;
  tsan)  args=(-DCMAKE_BUILD_TYPE=Debug -DHALV_TSAN=ON -DHALV_BENCH=OFF) ;;
  run)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_TESTS=OFF -DHALV_BENCH=OFF) ;;
  bench) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_TESTS=OFF) ;;
  fuzz)  args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_FUZZ=ON -DHALV_TESTS=OFF -DHALV_BENCH=OFF
               -DHALV_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac

build="$top/build/$flavour"
# Configured every time (quick once the cache exists), so a build folder made with other options
# takes the flavour's options again.
cmake -S "$top" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" ${1:+--target "$@"}
