#!/usr/bin/env bash
# Installs what is missing, builds, and starts a program of the suite:
#   ./run.sh           the station Ostravane (on the built-in test devices when no camera is there)
#   ./run.sh viewer    the remote viewer Lindqvar
#   ./run.sh player    the player Pelmoray
#   ./run.sh server    the streaming server Castrelle
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
what=${1:-station}
case "$what" in
  station|viewer|player|server) ;;
  *) echo "usage: $0 [station|viewer|player|server]" >&2; exit 2 ;;
esac
"$top/scripts/configure.sh" run
echo "The $what is not built yet: so far the tree holds the platform layer and the common library."
echo "Run ./test.sh to build and test them."
