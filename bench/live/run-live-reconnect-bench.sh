#!/usr/bin/env bash
# run-live-reconnect-bench [--seconds N] [--down AT UNTIL] [--out DIR]
#
# A live session (the live job of run-session-bench: 1920x1080 moving screen -> 1280x720,
# 30 fps, x264 veryfast 2500 kbit/s CBR, AAC) that records at the same time, to an
# nginx-rtmp of its own which is killed AT seconds into the session and started again at
# UNTIL (default 15 and 25; session N = 40 s). A viewer pulls the stream after the server
# is back. Prints: when the session had the connection again (from its log), how long the
# stream was gone, the recording's length against the session's, what the viewer got and
# how long the session took to stop.
# It checks nothing against a target.
set -uo pipefail

BUILD=@CMAKE_BINARY_DIR@
SOURCE=@CMAKE_SOURCE_DIR@
SECONDS_WANTED=40
DOWN_AT=15
DOWN_UNTIL=25
OUT=""
while [[ $# -gt 0 ]]; do
  case "$1" in
  --seconds) SECONDS_WANTED=$2; shift 2 ;;
  --down) DOWN_AT=$2; DOWN_UNTIL=$3; shift 3 ;;
  --out) OUT=$2; shift 2 ;;
  *) echo "usage: run-live-reconnect-bench [--seconds N] [--down AT UNTIL] [--out DIR]" >&2; exit 64 ;;
  esac
done

if [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" ]]; then
  exec "$SOURCE/scripts/with-services" -s xvfb,pulse -- "$0" --seconds "$SECONDS_WANTED" \
    --down "$DOWN_AT" "$DOWN_UNTIL" ${OUT:+--out "$OUT"}
fi

for tool in "$BUILD/bin/tidra-session" "$BUILD/bench/session/session_bench_screen"; do
  [[ -x "$tool" ]] || { echo "run-live-reconnect-bench: $tool is missing (build the tree)" >&2; exit 1; }
done

OUT=${OUT:-$(mktemp -d /tmp/tidra-live-reconnect-bench.XXXXXX)}
mkdir -p "$OUT"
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

PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
SERVER_DIR="$OUT/server"
"$BUILD/bench/session/session_bench_screen" >"$OUT/screen.log" 2>&1 &
SCREEN_PID=$!
cleanup() {
  kill "$SCREEN_PID" 2>/dev/null
  "$SOURCE/scripts/rtmp-server" stop "$SERVER_DIR" >/dev/null 2>&1
  wait 2>/dev/null
}
trap cleanup EXIT
"$SOURCE/scripts/rtmp-server" start "$SERVER_DIR" "$PORT" >/dev/null ||
  { echo "run-live-reconnect-bench: nginx-rtmp did not start" >&2; exit 1; }
sleep 1

URL="rtmp://127.0.0.1:$PORT/live/reconnect$RANDOM"
RECORDING="$OUT/take.mp4"
echo "live reconnect bench: ${SECONDS_WANTED} s session, server down from ${DOWN_AT} s to ${DOWN_UNTIL} s, files in $OUT"
start=$(date +%s%3N)
"$BUILD/bin/tidra-session" --home "$HOME_DIR" --seconds "$SECONDS_WANTED" --live "$URL" \
  --record "$RECORDING" >"$OUT/session.out" 2>"$OUT/session.err" &
SESSION=$!
sleep "$DOWN_AT"
kill -KILL "$(cat "$SERVER_DIR/server.pid")" 2>/dev/null
sleep $((DOWN_UNTIL - DOWN_AT))
"$SOURCE/scripts/rtmp-server" start "$SERVER_DIR" "$PORT" >/dev/null
back=$(date +%s%3N)
sleep 3
PULL_SECONDS=$((SECONDS_WANTED - DOWN_UNTIL - 5))
timeout -k 5 -s INT $((PULL_SECONDS + 10)) ffmpeg -nostdin -v error -i "$URL" -t "$PULL_SECONDS" \
  -c copy -f flv -y "$OUT/pulled.flv" >"$OUT/pull.out" 2>&1
wait "$SESSION"
status=$?
ended=$(date +%s%3N)

LOG=$(ls -t "$HOME_DIR"/logs/* 2>/dev/null | head -1)
grep -h "RTMPPublisher" "$LOG" >"$OUT/publisher.log" 2>/dev/null
reconnected=$(grep -m1 "reconnected to" "$OUT/publisher.log")
gap=$(sed -n 's/.* \([0-9.]*\) s without a connection.*/\1/p' <<<"$reconnected")
attempts=$(sed -n 's/.*after \([0-9]*\) attempt.*/\1/p' <<<"$reconnected")
recorded=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$RECORDING" 2>/dev/null)
pulled=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$OUT/pulled.flv" 2>/dev/null)
pull_warnings=$(ffmpeg -nostdin -v warning -i "$OUT/pulled.flv" -map 0 -f null - 2>&1 | wc -l)
printf "reconnected after %s attempt(s), %s s without a connection (server back after %s s)\n" \
  "${attempts:--}" "${gap:--}" "$((DOWN_UNTIL - DOWN_AT))"
printf "recording %s s of a %s s session; viewer after the gap: %s pictures in %s s, %s warning lines\n" \
  "${recorded:--}" "$SECONDS_WANTED" "${pulled:--}" "$PULL_SECONDS" "$pull_warnings"
awk -v a="$start" -v b="$ended" -v s="$SECONDS_WANTED" -v c="$status" \
  'BEGIN { printf "run+stop over the session %.2f s, exit %s\n", (b - a) / 1000 - s, c }'
