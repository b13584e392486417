#!/usr/bin/env bash
# run-window-bench [--seconds N] [--runs R] [--out DIR]
#
# What the window adds to a session: the session bench's live job (1920x1080 base ->
# 1280x720, 30 fps, x264 veryfast 2500 kbit/s, AAC, moving screen content) once through
# `tidra-session --preview` and once through the main window (window_bench: preview shown,
# network live through the room list's answer), each for N seconds (default 60), R times
# in turn (default 2), never two at once.
#
# Figures: CPU seconds per media second of each job (whole process, and a steady window
# without start-up and shut-down), the window's minus the session's, and the window's
# longest UI-thread stall while live (the longest gap of a 10 ms timer), its longest engine
# call (start, stop) and its longest level-meter gap.
# Without DISPLAY, PULSE_SERVER and TIDRA_RTMP_URL it starts them (scripts/with-services).
# It prints figures; it checks nothing against a target.
set -uo pipefail

BUILD=@CMAKE_BINARY_DIR@
SOURCE=@CMAKE_SOURCE_DIR@
SECONDS_WANTED=60
RUNS=2
OUT=""
while [[ $# -gt 0 ]]; do
  case "$1" in
  --seconds) SECONDS_WANTED=$2; shift 2 ;;
  --runs) RUNS=$2; shift 2 ;;
  --out) OUT=$2; shift 2 ;;
  *) echo "usage: run-window-bench [--seconds N] [--runs R] [--out DIR]" >&2; exit 64 ;;
  esac
done

if [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" || -z "${TIDRA_RTMP_URL:-}" || -z "${TIDRA_MQTT_URL:-}" ]]; then
  exec "$SOURCE/scripts/with-services" -s xvfb,pulse,rtmp,mqtt -- "$0" --seconds "$SECONDS_WANTED" \
    --runs "$RUNS" ${OUT:+--out "$OUT"}
fi

MEASURE="$BUILD/bench/session/session_bench_measure"
for tool in "$BUILD/bin/tidra-session" "$BUILD/bench/ui/window_bench" \
  "$BUILD/bench/session/session_bench_screen" "$MEASURE"; do
  [[ -x "$tool" ]] || { echo "run-window-bench: $tool is missing (build the tree)" >&2; exit 1; }
done

OUT=${OUT:-$(mktemp -d /tmp/tidra-window-bench.XXXXXX)}
mkdir -p "$OUT"
echo "window bench: ${SECONDS_WANTED} s per job, $RUNS runs, $(nproc) cores, files in $OUT"

# One program directory per job, alike: the session's and the window's profiles must not
# change each other.
make_home() { # dir
  local h=$1
  mkdir -p "$h/profiles" "$h/savefiles"
  printf '[General]\nProfile=bench\nLastAppVersion=1106\n' >"$h/global.ini"
  cat >"$h/profiles/bench.ini" <<INI
[Video]
BaseWidth=1920
BaseHeight=1080
FPS=30
Downscale=1.5
[Video Encoding]
Preset=veryfast
MaxBitrate=2500
BufferSize=2500
Quality=8
UseCBR=1
[Audio Encoding]
Codec=AAC
Bitrate=128
[Audio]
Device=Disable
[Publish]
SavePath=$h/savefiles
INI
  # The window needs its two scenes; the session uses the first.
  cat >"$h/scenes.xconfig" <<XC
scenes : {
  Screen : {
    class : Scene
    sources : {
      Desktop : {
        class : DesktopImageSource
        data : { captureType : 0 captureX : 0 captureY : 0 captureCX : 1920 captureCY : 1080 }
        x : 0 y : 0 cx : 1920 cy : 1080
      }
    }
  }
  Second : {
    class : Scene
    sources : {
    }
  }
}
XC
}

figure() { # file key -> value
  awk -v k="$2" '$1 == k { print $2 }' "$1" | tail -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.3f", a / b }'; }

"$BUILD/bench/session/session_bench_screen" >"$OUT/screen.log" 2>&1 &
SCREEN_PID=$!
trap 'kill "$SCREEN_PID" 2>/dev/null; wait "$SCREEN_PID" 2>/dev/null' EXIT
sleep 1
kill -0 "$SCREEN_PID" 2>/dev/null || { echo "run-window-bench: the content player did not start" >&2; cat "$OUT/screen.log" >&2; exit 1; }

declare -a SESSION_STEADY WINDOW_STEADY SESSION_WHOLE WINDOW_WHOLE
for ((run = 1; run <= RUNS; run++)); do
  for job in session window; do
    h="$OUT/$job-home-$run"
    make_home "$h"
    out="$OUT/$job-$run.txt"
    url="$TIDRA_RTMP_URL/${job}_$run"
    echo "--- run $run: $job"
    if [[ $job == session ]]; then
      "$MEASURE" --warmup 3 --settle 1.5 -- "$BUILD/bin/tidra-session" --home "$h" \
        --seconds "$SECONDS_WANTED" --live "$url" --preview >"$out" 2>&1
    else
      # The window's own start (preview first, then live) takes a few seconds more.
      "$MEASURE" --warmup 6 --settle 1.5 -- "$BUILD/bench/ui/window_bench" --home "$h" \
        --seconds "$SECONDS_WANTED" --live "$url" >"$out" 2>&1
    fi
    rc=$?
    grep -E '^tidra-session: [0-9.]+ s, ' "$out" | tail -1
    [[ $rc -eq 0 ]] || { echo "$job failed (exit $rc):"; tail -15 "$out"; }
    whole=$(ratio "$(figure "$out" measure.cpu)" "$SECONDS_WANTED")
    steady=$(ratio "$(figure "$out" measure.steady_cpu)" "$(figure "$out" measure.steady_wall)")
    echo "CPU s per media second: whole $whole, steady $steady"
    if [[ $job == session ]]; then
      SESSION_WHOLE+=("$whole"); SESSION_STEADY+=("$steady")
    else
      WINDOW_WHOLE+=("$whole"); WINDOW_STEADY+=("$steady")
      for k in window.longest_event_gap_ms window.longest_engine_call_ms window.longest_meter_gap_ms; do
        echo "  $k $(figure "$out" "$k")"
      done
    fi
  done
done

echo
echo "=== window bench: ${SECONDS_WANTED} s live, 1920x1080 -> 1280x720, 30 fps, veryfast, 2500 kbit/s ==="
printf '  %-4s %-28s %-28s %s\n' run "tidra-session --preview" "main window" "window - session (steady)"
for ((i = 0; i < RUNS; i++)); do
  d=$(awk -v a="${WINDOW_STEADY[i]}" -v b="${SESSION_STEADY[i]}" 'BEGIN { if (a == "-" || b == "-") print "-"; else printf "%+.3f", a - b }')
  printf '  %-4s whole %-6s steady %-12s whole %-6s steady %-12s %s\n' "$((i + 1))" \
    "${SESSION_WHOLE[i]}" "${SESSION_STEADY[i]}" "${WINDOW_WHOLE[i]}" "${WINDOW_STEADY[i]}" "$d"
done
echo "  (CPU seconds per media second; the window's stalls are above, per run)"
