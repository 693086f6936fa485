#!/usr/bin/env bash
# Measures the station's CPU use on the built-in test pattern at 640x480, 30 frames a second, with
# motion detection on, against the bare source measured in the same run (the test pattern's
# pipeline into a fakesink alone):
#   1. the bare source;
#   2. the station showing the picture with detection;
#   3. the station recording continuously with detection (and the recorded bit rate).
# The station runs offscreen with settings of its own in a temporary folder; CPU time over 10
# seconds (after 5 seconds of start-up) is read from /proc.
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
plugins="$top/build/run/bin/gstreamer-1.0${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
work=$(mktemp -d)
pid=
stop_pid() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  pid=
}
cleanup() {
  stop_pid
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of the process, in clock ticks (the name in field 2 may hold spaces).
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$pid/stat") || return 1
  stat=${stat##*) }
  # Fields from 3 on: utime and stime are the 14th and 15th of the line, the 12th and 13th here.
  awk '{ print $12 + $13 }' <<<"$stat"
}

# Percent of one core the running $pid uses over 10 seconds, after 5 seconds of start-up.
measure() {
  local what=$1 out=$2
  sleep 5
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$what ended during start-up:" >&2
    cat "$out" >&2
    exit 1
  fi
  local hz t0 c0 c1 t1
  hz=$(getconf CLK_TCK)
  t0=$(date +%s.%N)
  c0=$(cpu_ticks)
  sleep 10
  c1=$(cpu_ticks)
  t1=$(date +%s.%N)
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    'BEGIN { printf "%.2f", 100 * (c1 - c0) / hz / (t1 - t0) }'
}

# The bare source: the test pattern as the station opens it, into a fakesink.
gst-launch-1.0 -q videotestsrc is-live=true pattern=ball \
  ! video/x-raw,format=I420,width=640,height=480,framerate=30/1 ! fakesink \
  >"$work/bare.out" 2>&1 &
pid=$!
bare=$(measure "the bare source" "$work/bare.out")
stop_pid

# One station run with these extra settings; prints its CPU percent.
run_station() {
  local name=$1 extra=$2
  local dir="$work/$name"
  mkdir -p "$dir/data/halvorantis" "$dir/runtime" "$dir/home" "$dir/clips"
  chmod 700 "$dir/runtime"
  cat >"$dir/data/halvorantis/halvorantis.Ini" <<EOF
[VideoSize]
nVideoWidth=640
nVideoHeight=480
[State]
fKeepLastState=1
fEnableMotionDetection=1
$extra
[KXCAP]
VideoDevice2=test:pattern
AudioDevice2=test:tone
[Preference]
sStoragePath=$dir/clips
[WebServer]
fEnable=0
EOF
  GST_PLUGIN_PATH="$plugins" QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$dir/data" \
  XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" \
    "$bin" >"$dir/station.out" 2>&1 &
  pid=$!
  measure "the station ($name)" "$dir/station.out"
  stop_pid
}

preview=$(run_station preview "")
record_start=$(date +%s.%N)
recording=$(run_station recording "fEnableRecording=1")
record_end=$(date +%s.%N)
clip_bytes=$(find "$work/recording/clips" -name 'kx*.avi' -printf '%s\n' 2>/dev/null |
  awk '{ s += $1 } END { print s + 0 }')

awk -v b="$bare" -v p="$preview" -v r="$recording" -v bytes="$clip_bytes" \
  -v t0="$record_start" -v t1="$record_end" 'BEGIN {
  printf "bare source (test pattern 640x480, 30 frames a second, into a fakesink): %.1f%% of one core\n", b
  printf "station, preview with detection: %.1f%% (%.2fx the bare source; aim 1.3x)\n", p, p / b
  printf "station, recording with detection: %.1f%% (%.2fx the bare source; aim 1.6x)\n", r, r / b
  if (bytes > 0)
    printf "recorded: %.0f kbit/s over the station'"'"'s %.0f s (clips and sound)\n", bytes * 8 / 1000 / (t1 - t0), t1 - t0
  else
    print "recorded: no clip was written"
}'
