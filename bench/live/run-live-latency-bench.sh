#!/usr/bin/env bash
# run-live-latency-bench [--seconds N] [--rounds R] [--holds LIST] [--rig DIR] [--out DIR]
#
# Capture-to-viewer latency of the live job of run-session-bench (1920x1080 screen ->
# 1280x720, 30 fps, x264 veryfast 2500 kbit/s, AAC), beside ffmpeg's x11grab stream of the
# same screen to the same nginx-rtmp, alternating the two R times (default 2) for N
# seconds each (default 30). The latency rig (DIR, default ../shared/tools/latency beside
# the source tree: xmover paints the time on the screen, latrecv reads it back from the
# pulled pictures) is built into the output folder. The session runs once per packet hold
# in LIST (ms, [Publish] "FrameDropBufferTime", default "2000") in each round; its send
# delay ([Publish] "Delay") is 0.
# It prints latrecv's figures per run (median / p5 / p95 / min / max, ms); it checks
# nothing against a target.
set -uo pipefail

BUILD=@CMAKE_BINARY_DIR@
SOURCE=@CMAKE_SOURCE_DIR@
SECONDS_WANTED=30
ROUNDS=2
HOLDS=2000
RIG="$SOURCE/../shared/tools/latency"
OUT=""
while [[ $# -gt 0 ]]; do
  case "$1" in
  --seconds) SECONDS_WANTED=$2; shift 2 ;;
  --rounds) ROUNDS=$2; shift 2 ;;
  --holds) HOLDS=$2; shift 2 ;;
  --rig) RIG=$2; shift 2 ;;
  --out) OUT=$2; shift 2 ;;
  *) echo "usage: run-live-latency-bench [--seconds N] [--rounds R] [--holds LIST] [--rig DIR] [--out DIR]" >&2; exit 64 ;;
  esac
done

if [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" || -z "${TIDRA_RTMP_URL:-}" ]]; then
  exec "$SOURCE/scripts/with-services" -s xvfb,pulse,rtmp -- "$0" --seconds "$SECONDS_WANTED" \
    --rounds "$ROUNDS" --holds "$HOLDS" --rig "$RIG" ${OUT:+--out "$OUT"}
fi

OUT=${OUT:-$(mktemp -d /tmp/tidra-live-latency-bench.XXXXXX)}
mkdir -p "$OUT"
for part in xmover latrecv; do
  [[ -r "$RIG/$part.c" ]] || { echo "run-live-latency-bench: $RIG/$part.c is missing" >&2; exit 1; }
done
cc -O2 -o "$OUT/xmover" "$RIG/xmover.c" -lX11 -lm &&
  cc -O2 -o "$OUT/latrecv" "$RIG/latrecv.c" -lm ||
  { echo "run-live-latency-bench: the rig did not build" >&2; exit 1; }
[[ -x "$BUILD/bin/tidra-session" ]] || { echo "run-live-latency-bench: build the tree" >&2; exit 1; }

HOME_DIR="$OUT/home"
mkdir -p "$HOME_DIR/profiles" "$HOME_DIR/savefiles"
cat >"$HOME_DIR/global.ini" <<INI
[General]
Profile=bench
LastAppVersion=1106
INI
cat >"$HOME_DIR/profiles/bench.ini" <<INI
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
SavePath=$HOME_DIR/savefiles
Delay=0
INI
cat >"$HOME_DIR/scenes.xconfig" <<XC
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
}
XC

"$OUT/xmover" 1920 1080 60 >"$OUT/xmover.log" 2>&1 &
MOVER=$!
trap 'kill $MOVER 2>/dev/null; wait 2>/dev/null' EXIT
sleep 1
SERVER=${TIDRA_RTMP_URL%/}
echo "live latency bench: ${SECONDS_WANTED} s per run, $ROUNDS rounds, files in $OUT"

run() { # NAME ROUND [HOLD]
  local tag="$1-$2${3:+-$3}" key="lat$RANDOM"
  local pid
  if [[ $1 == tidra ]]; then
    sed -i '/^FrameDropBufferTime=/d' "$HOME_DIR/profiles/bench.ini"
    sed -i "/^\[Publish\]/a FrameDropBufferTime=$3" "$HOME_DIR/profiles/bench.ini"
    "$BUILD/bin/tidra-session" --home "$HOME_DIR" --seconds $((SECONDS_WANTED + 8)) \
      --live "$SERVER/$key" >"$OUT/$tag.out" 2>"$OUT/$tag.err" &
    pid=$!
  else
    ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -framerate 30 -video_size 1920x1080 \
      -i "$DISPLAY" -f lavfi -i sine=440 -t $((SECONDS_WANTED + 8)) -vf scale=1280:720 \
      -c:v libx264 -preset veryfast -b:v 2500k -maxrate 2500k -bufsize 2500k -g 150 \
      -pix_fmt yuv420p -c:a aac -b:a 128k -f flv "$SERVER/$key" >"$OUT/$tag.out" 2>"$OUT/$tag.err" &
    pid=$!
  fi
  sleep 5
  timeout -s INT "$SECONDS_WANTED" ffmpeg -nostdin -loglevel error -threads 1 -i "$SERVER/$key" \
    -map 0:v -fps_mode passthrough -pix_fmt gray -f rawvideo - 2>"$OUT/$tag.pull" |
    "$OUT/latrecv" 1280 720 1920 90 >"$OUT/$tag.lat" 2>&1
  wait "$pid"
  printf "%-6s round %s%s  %s\n" "$1" "$2" "${3:+  hold $3 ms}" "$(tr '\n' ' ' <"$OUT/$tag.lat")"
}

for round in $(seq "$ROUNDS"); do
  for hold in $HOLDS; do
    run tidra "$round" "$hold"
  done
  run ffmpeg "$round"
done
