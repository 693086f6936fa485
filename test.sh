#!/usr/bin/env bash
# Installs what is missing, builds the tree under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Extra arguments go to ctest (for example -R platform.).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/configure.sh" test
cd "$top/build/test"
ctest --output-on-failure -j "$(nproc)" "$@"
