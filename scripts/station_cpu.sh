#!/usr/bin/env bash
# Measures the station's CPU use on the built-in test pattern at 640x480, 30 frames a second, with
# motion detection on: the station runs offscreen with settings of its own in a temporary folder,
# and its CPU time over 10 seconds (after 5 seconds of start-up) is read from /proc.
#   scripts/station_cpu.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_log=$(mktemp)
if ! "$top/scripts/configure.sh" run ostravane >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

bin="$top/build/run/bin/ostravane"
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/data/halvorantis" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
cat >"$work/data/halvorantis/halvorantis.Ini" <<'EOF'
[VideoSize]
nVideoWidth=640
nVideoHeight=480
[State]
fKeepLastState=1
fEnableMotionDetection=1
[KXCAP]
VideoDevice2=test:pattern
AudioDevice2=test:tone
EOF

GST_PLUGIN_PATH="$top/build/run/bin/gstreamer-1.0${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}" \
QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
HOME="$work/home" HALV_SHM_SUFFIX="cpu$$" \
  "$bin" >"$work/station.out" 2>&1 &
pid=$!

# utime + stime of the process, in clock ticks (the name in field 2 may hold spaces).
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$pid/stat") || return 1
  stat=${stat##*) }
  # Fields from 3 on: utime and stime are the 14th and 15th of the line, the 12th and 13th here.
  awk '{ print $12 + $13 }' <<<"$stat"
}

sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the station ended during start-up:" >&2
  cat "$work/station.out" >&2
  exit 1
fi
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
c0=$(cpu_ticks)
sleep 10
c1=$(cpu_ticks)
t1=$(date +%s.%N)
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
  'BEGIN { printf "station CPU: %.1f%% of one core (aim < 15%%)\n", 100 * (c1 - c0) / hz / (t1 - t0) }'
