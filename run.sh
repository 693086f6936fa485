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
  station)
    "$top/scripts/configure.sh" run
    # The codec's elements are found where the build put them, as an installation would.
    export GST_PLUGIN_PATH="$top/build/run/bin/gstreamer-1.0${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
    exec "$top/build/run/bin/ostravane"
    ;;
  server)
    "$top/scripts/configure.sh" run castrelle
    # Started by hand, the server shows its Connection Log window; the station starts it hidden.
    # It ends when the station closes it, on Ctrl+C, or by itself when no station comes.
    HALVORANTIS_SHOWCMD=5 exec "$top/build/run/bin/castrelle"
    ;;
  player)
    "$top/scripts/configure.sh" run pelmoray player_art quodrel halvgsm
    # The suite's decoder plays the recorded pictures; GStreamer finds it where the build put it.
    export GST_PLUGIN_PATH="$top/build/run/bin/gstreamer-1.0${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
    exec "$top/build/run/bin/pelmoray" "${@:2}"
    ;;
  viewer)
    # Search Records starts the player from the viewer's own folder on the viewer's recordings,
    # so the player and the decoder its clips need are built beside it.
    "$top/scripts/configure.sh" run lindqvar viewer_art pelmoray player_art quodrel halvgsm
    # The player it starts finds the suite's decoder where the build put it.
    export GST_PLUGIN_PATH="$top/build/run/bin/gstreamer-1.0${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
    exec "$top/build/run/bin/lindqvar"
    ;;
  *) echo "usage: $0 [station|viewer|player|server]" >&2; exit 2 ;;
esac
