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

# The checking flavours keep line tables only (-g1): the sanitizers' reports name every function,
# file and line, and full debug information made their builds a third slower. A debugger wants a
# build of its own (cmake -DCMAKE_BUILD_TYPE=Debug). They also build the libraries in batches
# (HALV_UNITY); the builds of developers and the fuzz flavour keep each file apart, so a file
# that leans on another's includes still shows.
checking=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DHALV_UNITY=ON)
case "$flavour" in
  test)  args=(-DCMAKE_BUILD_TYPE=Debug "${checking[@]}" -DHALV_SANITIZE=ON -DHALV_WERROR=ON) ;;
  tsan)  args=(-DCMAKE_BUILD_TYPE=Debug "${checking[@]}" -DHALV_TSAN=ON -DHALV_BENCH=OFF
               -DHALV_TEST_CASES=ON) ;;
  run)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_TESTS=OFF -DHALV_BENCH=OFF) ;;
  bench) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALV_TESTS=OFF) ;;
  # Fuzzing wants many runs a second more than the last bit of speed: -O1 builds in half the time
  # of the user's -O3.
  fuzz)  args=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1 -DNDEBUG"
               "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1 -DNDEBUG" -DHALV_FUZZ=ON -DHALV_TESTS=OFF
               -DHALV_BENCH=OFF -DHALV_SANITIZE=ON -DCMAKE_C_COMPILER=clang
               -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac

build="$top/build/$flavour"
# Configured every time (quick once the cache exists), so a build folder made with other options
# takes the flavour's options again.
cmake -S "$top" -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" ${1:+--target "$@"}
