#!/usr/bin/env bash
# run-live-link-bench [--seconds N] [--rates LIST] [--publishers LIST] [--cbr 0|1] [--out DIR]
#
# A live stream on slow uplinks. The live job of run-session-bench (1920x1080 moving screen
# -> 1280x720, 30 fps, x264 veryfast 2500 kbit/s CBR, AAC 128 kbit/s) goes live for N
# seconds (default 60) through live_bench_relay, a TCP relay limited to each share of the
# stream's rate in LIST (percent, default "60 30 12"), to nginx-rtmp; and beside it, in the
# same run through the same relay, ffmpeg's own stream of the same screen (--publishers:
# "tidra ffmpeg" by default, or either alone). --cbr 0 runs ours with a VBV-capped variable
# rate ([Video Encoding] "UseCBR"=0, the program's default), whose rate follows the link; 1
# (default) keeps the constant rate, which libx264 cannot change while streaming.
# A viewer pulls each stream straight from the server; live_bench_delay prints how far
# behind real time it is every second.
#
# Figures per link: delay behind real time (smallest, which holds the publisher's start-up
# and buffer time; first and last 5 s; largest; growth), the
# longest wait between two audio packets, the publisher's resident memory (first / last /
# largest sample, MB), its drop count, and how long it took to stop after the session's
# end. It prints figures; it checks nothing against a target.
set -uo pipefail

BUILD=@CMAKE_BINARY_DIR@
SOURCE=@CMAKE_SOURCE_DIR@
SECONDS_WANTED=60
RATES="60 30 12"
PUBLISHERS="tidra ffmpeg"
CBR=1
OUT=""
while [[ $# -gt 0 ]]; do
  case "$1" in
  --seconds) SECONDS_WANTED=$2; shift 2 ;;
  --rates) RATES=$2; shift 2 ;;
  --publishers) PUBLISHERS=$2; shift 2 ;;
  --cbr) CBR=$2; shift 2 ;;
  --out) OUT=$2; shift 2 ;;
  *) echo "usage: run-live-link-bench [--seconds N] [--rates LIST] [--publishers LIST] [--cbr 0|1] [--out DIR]" >&2; exit 64 ;;
  esac
done

if [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" || -z "${TIDRA_RTMP_URL:-}" ]]; then
  exec "$SOURCE/scripts/with-services" -s xvfb,pulse,rtmp -- "$0" --seconds "$SECONDS_WANTED" \
    --rates "$RATES" --publishers "$PUBLISHERS" --cbr "$CBR" ${OUT:+--out "$OUT"}
fi

for tool in "$BUILD/bin/tidra-session" "$BUILD/bench/session/session_bench_screen" \
  "$BUILD/bench/live/live_bench_relay" "$BUILD/bench/live/live_bench_delay"; do
  [[ -x "$tool" ]] || { echo "run-live-link-bench: $tool is missing (build the tree)" >&2; exit 1; }
done

OUT=${OUT:-$(mktemp -d /tmp/tidra-live-link-bench.XXXXXX)}
mkdir -p "$OUT"
SERVER_PORT=${TIDRA_RTMP_URL#rtmp://127.0.0.1:}
SERVER_PORT=${SERVER_PORT%%/*}
STREAM_KBPS=$((2500 + 128))
echo "live link bench: ${SECONDS_WANTED} s per run, stream ${STREAM_KBPS} kbit/s, files in $OUT"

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
UseCBR=$CBR
[Audio Encoding]
Codec=AAC
Bitrate=128
[Audio]
Device=Disable
[Publish]
SavePath=$HOME_DIR/savefiles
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

"$BUILD/bench/session/session_bench_screen" >"$OUT/screen.log" 2>&1 &
SCREEN_PID=$!
RELAY_PID=""
cleanup() {
  kill "$SCREEN_PID" 2>/dev/null
  [[ -n "$RELAY_PID" ]] && kill "$RELAY_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
sleep 1

now_ms() { date +%s%3N; }
figure() { awk -v k="$2" '$1 == k { print $2 }' "$1" | tail -1; }

# run NAME RATE_PERCENT: one publisher through a relay at that share of the stream's rate.
run() {
  local name=$1 percent=$2 tag="$1-$2"
  local bytes=$((STREAM_KBPS * 1000 / 8 * percent / 100))
  "$BUILD/bench/live/live_bench_relay" "$SERVER_PORT" "$bytes" >"$OUT/$tag.relay" 2>&1 &
  RELAY_PID=$!
  local port=""
  for _ in $(seq 50); do
    port=$(figure "$OUT/$tag.relay" port)
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  local key="bench$RANDOM$percent"
  local pull_url="rtmp://127.0.0.1:$SERVER_PORT/live/$key"
  local push_url="rtmp://127.0.0.1:$port/live/$key"
  # The viewer waits at the server for the stream to be published; it reads no more than
  # about a second of media before it starts timing packets.
  local start fifo="$OUT/$tag.packets"
  rm -f "$fifo"
  mkfifo "$fifo"
  start=$(now_ms)
  "$BUILD/bench/live/live_bench_delay" "$start" <"$fifo" >"$OUT/$tag.delay" &
  local reader=$!
  timeout -k 5 -s INT $((SECONDS_WANTED + 40)) stdbuf -oL ffprobe -v quiet -analyzeduration 1000000 \
    -show_entries packet=codec_type,pts_time -of csv=p=0 "$pull_url" >"$fifo" &
  local viewer=$!
  local pid
  if [[ $name == tidra ]]; then
    "$BUILD/bin/tidra-session" --home "$HOME_DIR" --seconds "$SECONDS_WANTED" --live "$push_url" \
      >"$OUT/$tag.out" 2>"$OUT/$tag.err" &
    pid=$!
  else
    ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -framerate 30 -video_size 1920x1080 \
      -i "$DISPLAY" -f lavfi -i sine=440 -t "$SECONDS_WANTED" -vf scale=1280:720 -c:v libx264 \
      -preset veryfast -b:v 2500k -maxrate 2500k -bufsize 2500k -g 150 -pix_fmt yuv420p \
      -c:a aac -b:a 128k -f flv "$push_url" >"$OUT/$tag.out" 2>"$OUT/$tag.err" &
    pid=$!
  fi
  : >"$OUT/$tag.rss"
  while kill -0 "$pid" 2>/dev/null; do
    awk '/VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null >>"$OUT/$tag.rss"
    sleep 1
  done
  wait "$pid"
  local status=$? ended
  ended=$(now_ms)
  kill "$RELAY_PID" 2>/dev/null
  wait "$RELAY_PID" 2>/dev/null
  RELAY_PID=""
  # The viewer ends at its time limit (the server keeps it waiting after the stream ends).
  kill -INT "$viewer" 2>/dev/null
  wait "$viewer" 2>/dev/null
  wait "$reader" 2>/dev/null
  rm -f "$fifo"
  local stop_s dropped
  stop_s=$(awk -v a="$start" -v b="$ended" -v s="$SECONDS_WANTED" 'BEGIN { printf "%.2f", (b - a) / 1000 - s }')
  dropped=$(grep '^time' "$OUT/$tag.out" 2>/dev/null | tail -1 | awk '{ print $7 }')
  printf "%-6s %3s%%  delay min %5s s  first %5s s  last %5s s  max %5s s  growth %5s s  audio gap max %5s s  " \
    "$name" "$percent" "$(figure "$OUT/$tag.delay" delay.min)" "$(figure "$OUT/$tag.delay" delay.first)" "$(figure "$OUT/$tag.delay" delay.last)" \
    "$(figure "$OUT/$tag.delay" delay.max)" "$(figure "$OUT/$tag.delay" delay.growth)" \
    "$(figure "$OUT/$tag.delay" gap.audio_max)"
  awk 'NR == 1 { first = $1 } { last = $1; if ($1 > max) max = $1 }
       END { printf "RSS %.0f/%.0f/%.0f MB  ", first / 1024, last / 1024, max / 1024 }' "$OUT/$tag.rss"
  printf "dropped %s  run+stop over the session %s s  exit %s\n" "${dropped:--}" "$stop_s" "$status"
}

for percent in $RATES; do
  for publisher in $PUBLISHERS; do
    run "$publisher" "$percent"
  done
done
