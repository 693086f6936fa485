#!/usr/bin/env bash
# Measures what streaming costs with the real programs: the station (ostravane) on the built-in
# test pattern with remote access on a free port starts the streaming server (castrelle), and
# viewers are server/tests/stream_peer.py (the wire protocol in Python), which take the pictures
# and drop them.
#   1. The station at 640x480, 30 frames a second, with motion detection (as station_cpu.sh runs
#      it): its CPU without a viewer, then with one viewer asking full size, quality 5, 30 pictures
#      a second, with the server's CPU and the pictures the viewer received per second.
#   2. The station at CIF (352x288) without detection, and N viewers asking full size, quality 5,
#      15 pictures a second, N = 1, 8 and the station's connection limit (16: the station reads
#      any higher setting as 16): the server's and the station's CPU and each viewer's pictures
#      per second (median, lowest, highest).
# The station feeds the server a frame every 60 ms, so no viewer gets more than about 16.7
# pictures a second whatever rate it asks. CPU time over 10 seconds is read from /proc, as a
# percent of one core; the codec kernel level the programs take on this processor is printed
# from the benchmark build (bench_server_core). Other work on the machine shows in the figures:
# the load average is printed before and after.
#   scripts/stream_cpu.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_log=$(mktemp)
if ! "$top/scripts/configure.sh" run ostravane castrelle >"$build_log" 2>&1 ||
  ! "$top/scripts/configure.sh" bench bench_server_core >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"

bin="$top/build/run/bin/ostravane"
server_bin="$top/build/run/bin/castrelle"
peer="$top/server/tests/stream_peer.py"
plugins="$top/build/run/bin/gstreamer-1.0${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
work=$(mktemp -d)
station=
server=
viewers=()

stop_one() {
  local p=$1
  if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
    kill -TERM "$p" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  fi
  wait "$p" 2>/dev/null || true
}
stop_viewers() {
  local v
  for v in "${viewers[@]}"; do stop_one "$v"; done
  viewers=()
}
# The station takes its server with it; a server left behind is ended by its own id.
stop_station() {
  stop_viewers
  stop_one "$station"
  if [ -n "$server" ]; then
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    stop_one "$server"
  fi
  station=
  server=
}
cleanup() {
  stop_station
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "stream_cpu: $*" >&2
  local log
  for log in "$work"/*/data/halvorantis/*.Log "$work"/*/station.out; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# utime + stime of a process, in clock ticks (the name in field 2 may hold spaces).
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}

# Percents of one core the given processes use over 10 seconds, space-separated in their order.
measure() {
  local hz t0 t1 p
  local -a c0=() c1=()
  hz=$(getconf CLK_TCK)
  t0=$(date +%s.%N)
  for p in "$@"; do c0+=("$(cpu_ticks "$p")") || fail "process $p ended"; done
  sleep 10
  for p in "$@"; do c1+=("$(cpu_ticks "$p")") || fail "process $p ended"; done
  t1=$(date +%s.%N)
  local out=() i
  for i in "${!c0[@]}"; do
    out+=("$(awk -v c0="${c0[$i]}" -v c1="${c1[$i]}" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
      'BEGIN { printf "%.1f", 100 * (c1 - c0) / hz / (t1 - t0) }')")
  done
  echo "${out[*]}"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

listening() {
  python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
    "$1" 2>/dev/null
}

# Starts the station in its own folder at width x height with remote access on a free port, and
# waits (at most 90 s) for its server to listen. Sets station, server and port.
start_station() {
  local name=$1 width=$2 height=$3 detection=$4
  local dir="$work/$name"
  mkdir -p "$dir/data/halvorantis" "$dir/runtime" "$dir/home" "$dir/clips"
  chmod 700 "$dir/runtime"
  port=$(free_port)
  cat >"$dir/data/halvorantis/halvorantis.Ini" <<EOF
[VideoSize]
nVideoWidth=$width
nVideoHeight=$height
[State]
fKeepLastState=1
fEnableMotionDetection=$detection
[KXCAP]
VideoDevice2=test:pattern
AudioDevice2=test:tone
[Preference]
sStoragePath=$dir/clips
fHasMask=0
[Castrelle]
fEnable=1
nTCPPort=$port
nConnectionLimit=64
nStationWait=0
[WebServer]
fEnable=0
EOF
  GST_PLUGIN_PATH="$plugins" QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$dir/data" \
  XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" \
    "$bin" >"$dir/station.out" 2>&1 &
  station=$!
  local i
  for i in $(seq 900); do
    kill -0 "$station" 2>/dev/null || fail "the station ($name) ended during start-up"
    listening "$port" && break
    [ "$i" = 900 ] && fail "the server never listened on $port"
    sleep 0.1
  done
  # The server is the station's child; checked by its program file.
  local p
  for p in $(ps -o pid= --ppid "$station"); do
    if [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$server_bin" ]; then server=$p; fi
  done
  [ -n "$server" ] || fail "no castrelle among the station's children"
  sleep 5
}

# Starts n viewers for `seconds`, each writing its JSON summary to $work/<tag>.<i>.json.
start_viewers() {
  local tag=$1 n=$2 quality=$3 rate=$4 seconds=$5 i
  for i in $(seq "$n"); do
    timeout -s KILL $((${seconds%.*} + 40)) python3 "$peer" --port "$port" --quality "$quality" \
      --half 0 --rate "$rate" --seconds "$seconds" --max-pictures 100000 --timeout 20 \
      --out /dev/null >"$work/$tag.$i.json" 2>&1 &
    viewers+=($!)
  done
}

wait_viewers() {
  local v
  for v in "${viewers[@]}"; do wait "$v" 2>/dev/null || true; done
  viewers=()
}

# Pictures a second each viewer received between 3 and 13 s after its stream started: "median
# lowest highest sum viewers-that-got-pictures".
viewer_rates() {
  python3 - "$@" <<'EOF'
import json, statistics, sys
rates = []
for path in sys.argv[1:]:
    try:
        summary = json.loads(open(path).read().strip().splitlines()[-1])
    except (OSError, ValueError, IndexError):
        continue
    if "times" not in summary:
        continue
    rates.append(sum(1 for t in summary["times"] if 3.0 <= t < 13.0) / 10.0)
if rates:
    print("%.1f %.1f %.1f %.1f %d" % (statistics.median(rates), min(rates), max(rates), sum(rates),
                                     len(rates)))
else:
    print("0 0 0 0 0")
EOF
}

level=$("$top/build/bench/bench/bench_server_core" --benchmark_filter='^ActiveKernelLevel$' \
  --benchmark_format=json 2>/dev/null |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["label"])') ||
  level="unknown"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "codec kernel level the programs take here: $level"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. One viewer of the station at 640x480.
start_station vga 640 480 1
read -r idle_station idle_server <<<"$(measure "$station" "$server")"
start_viewers vga 1 5 30 15
sleep 3
read -r fed_station fed_server <<<"$(measure "$station" "$server")"
wait_viewers
read -r vga_rate _ _ _ vga_answered <<<"$(viewer_rates "$work"/vga.1.json)"
[ "$vga_answered" = 1 ] || fail "the viewer got no pictures: $(cat "$work"/vga.1.json)"
stop_station
awk -v i="$idle_station" -v f="$fed_station" -v si="$idle_server" -v sf="$fed_server" \
  -v r="$vga_rate" 'BEGIN {
  print "station 640x480, 30 frames a second, detection on, remote access on:"
  printf "  without a viewer: station %.1f%% of one core, server %.1f%%\n", i, si
  printf "  one viewer (full size, quality 5, 30 asked): station %.1f%% (%+.1f), server %.1f%%\n", f, f - i, sf
  printf "  the viewer received %.1f pictures a second (the station feeds every 60 ms: 16.7 at most)\n", r
}'

# 2. N viewers of the station at CIF. The station caps the connection limit at 16.
start_station cif 352 288 0
echo "station CIF, detection off; viewers full size, quality 5, 15 asked (16.7 a second at most):"
for n in 1 8 16; do
  start_viewers "cif$n" "$n" 5 15 14
  sleep 3
  read -r cif_station cif_server <<<"$(measure "$station" "$server")"
  wait_viewers
  read -r med low high sum answered <<<"$(viewer_rates "$work/cif$n".*.json)"
  printf "  %2d viewers: server %.1f%% of one core (%.0f us a picture), station %.1f%%; pictures a second per viewer: median %.1f (%.1f-%.1f, %d of %d viewers)\n" \
    "$n" "$cif_server" "$(awk -v c="$cif_server" -v s="$sum" 'BEGIN { printf "%.0f", (s > 0 ? c * 1e4 / s : 0) }')" \
    "$cif_station" "$med" "$low" "$high" "$answered" "$n"
  sleep 2
done
# One viewer more than the limit the station gives the server: one is turned away.
start_viewers over 17 5 15 5
wait_viewers
served=$(grep -l '"pictures": [1-9]' "$work"/over.*.json | wc -l)
echo "  connection limit: $served of 17 viewers got pictures (the station caps the limit at 16)"
stop_station
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
