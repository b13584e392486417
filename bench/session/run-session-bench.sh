#!/usr/bin/env bash
# run-session-bench [--seconds N] [--cores all|LIST|both] [--out DIR]
#
# The whole live job, measured: 1920x1080 base -> 1280x720 output (downscale 1.5), 30 fps,
# x264 veryfast at 2500 kbit/s CBR, AAC 128 kbit/s, N seconds (default 60) of moving screen
# content with sound, once on each renderer (TIDRA_RENDERER=cpu, then gl), and beside it,
# on the same display and RTMP server in the same run:
#   ffmpeg   x11grab + pulse monitor -> scale -> libx264 veryfast 2500k + aac -> flv/rtmp
#   x264     libx264 alone (through ffmpeg) on a raw 720p clip of the same content, with the
#            session encoder's parameters: as fast as it goes, then fed at the frame rate as
#            a live job feeds it (-re: its threads sleep between pictures and start each on
#            cold caches, which costs more), and once with libx264's own thread count
#   convert  bench/convert's 4:2:0 conversion of 1280x720
# Each job runs on its own (never two measured jobs at once), all cores and then pinned to
# cores 0,1 (taskset) with the X server, sound server, RTMP server and content player moved
# to the other cores. --cores all or --cores 0,1 runs one of the two.
#
# Figures: CPU seconds per media second of the whole process (getrusage) and of a steady
# window without start-up and flush (/proc), dropped and lagged frames, CPU per thread name.
# Without DISPLAY, PULSE_SERVER and TIDRA_RTMP_URL it starts them (scripts/with-services).
# It prints figures; it checks nothing against a target.
set -uo pipefail

BUILD=@CMAKE_BINARY_DIR@
SOURCE=@CMAKE_SOURCE_DIR@
SECONDS_WANTED=60
CORES=both
OUT=""
while [[ $# -gt 0 ]]; do
  case "$1" in
  --seconds) SECONDS_WANTED=$2; shift 2 ;;
  --cores) CORES=$2; shift 2 ;;
  --out) OUT=$2; shift 2 ;;
  *) echo "usage: run-session-bench [--seconds N] [--cores all|LIST|both] [--out DIR]" >&2; exit 64 ;;
  esac
done

if [[ -z "${DISPLAY:-}" || -z "${PULSE_SERVER:-}" || -z "${TIDRA_RTMP_URL:-}" ]]; then
  exec "$SOURCE/scripts/with-services" -s xvfb,pulse,rtmp -- "$0" --seconds "$SECONDS_WANTED" \
    --cores "$CORES" ${OUT:+--out "$OUT"}
fi

for tool in "$BUILD/bin/tidra-session" "$BUILD/bench/session/session_bench_screen" \
  "$BUILD/bench/session/session_bench_measure"; do
  [[ -x "$tool" ]] || { echo "run-session-bench: $tool is missing (build the tree)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "run-session-bench: ffmpeg is missing" >&2; exit 1; }

OUT=${OUT:-$(mktemp -d /tmp/tidra-session-bench.XXXXXX)}
mkdir -p "$OUT"
MEASURE="$BUILD/bench/session/session_bench_measure"
TOTAL_CORES=$(nproc --all)
echo "session bench: ${SECONDS_WANTED} s per job, $TOTAL_CORES cores, files in $OUT"

# --- program directory -------------------------------------------------------------------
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

# --- helpers -----------------------------------------------------------------------------
SERVICE_PIDS=()
for f in "${TIDRA_RUN_DIR:-/nonexistent}/xvfb.pid" "${TIDRA_RUN_DIR:-/nonexistent}/pulse/pid" \
  "${TIDRA_RUN_DIR:-/nonexistent}/rtmp/server.pid"; do
  [[ -r "$f" ]] && SERVICE_PIDS+=("$(cat "$f")")
done
SCREEN_PID=""

# Moves the services and the content player to the cores the measured job does not use.
place_helpers() { # cpu list for the helpers
  local pid
  for pid in "${SERVICE_PIDS[@]}" $SCREEN_PID; do
    taskset -a -p -c "$1" "$pid" >/dev/null 2>&1 || true
  done
}

figure() { # file key -> value
  awk -v k="$2" '$1 == k { print $2 }' "$1" | tail -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.3f", a / b }'; }

start_screen() {
  "$BUILD/bench/session/session_bench_screen" >"$OUT/screen.log" 2>&1 &
  SCREEN_PID=$!
  sleep 1
  if ! kill -0 "$SCREEN_PID" 2>/dev/null; then
    echo "run-session-bench: the content player did not start:" >&2
    cat "$OUT/screen.log" >&2
    exit 1
  fi
}
stop_screen() {
  [[ -n "$SCREEN_PID" ]] && kill "$SCREEN_PID" 2>/dev/null && wait "$SCREEN_PID" 2>/dev/null
  SCREEN_PID=""
}
trap stop_screen EXIT

# --- the raw clip for x264 alone: the same content, scaled as the session scales it ------
record_clip() {
  echo "session bench: recording the ${SECONDS_WANTED} s raw 1280x720 clip for x264 alone"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -framerate 30 -video_size 1920x1080 \
    -i "$DISPLAY" -t "$SECONDS_WANTED" -vf scale=1280:720,format=yuv420p -f rawvideo \
    "$OUT/clip.yuv" || { echo "run-session-bench: could not record the clip" >&2; exit 1; }
}

# --- one set of runs ---------------------------------------------------------------------
declare -A R

run_tidra() { # label renderer dir helper-cpus pin...
  local label=$1 renderer=$2 d=$3 rest=$4
  shift 4
  local pin=("$@")
  echo "--- tidra-session on the $renderer renderer"
  local url="$TIDRA_RTMP_URL/tidra_${label}_$renderer"
  (sleep 4; taskset -c "$rest" ffmpeg -nostdin -hide_banner \
    -loglevel error -i "$url" -t 3 -f null - >"$d/tidra-$renderer-pull.log" 2>&1) &
  local puller=$!
  "$MEASURE" --warmup 3 --settle 1.5 -- env TIDRA_RENDERER="$renderer" "${pin[@]}" \
    "$BUILD/bin/tidra-session" --home "$HOME_DIR" --seconds "$SECONDS_WANTED" --live "$url" \
    >"$d/tidra-$renderer.txt" 2>&1
  local rc=$?
  wait "$puller"
  local pulled=$?
  local summary
  summary=$(grep -E '^tidra-session: [0-9.]+ s, ' "$d/tidra-$renderer.txt" | tail -1)
  if [[ $rc -ne 0 || -z "$summary" ]]; then
    echo "tidra-session failed (exit $rc):"
    tail -20 "$d/tidra-$renderer.txt"
  fi
  echo "$summary"
  echo "pulled back from nginx-rtmp: $([[ $pulled -eq 0 ]] && echo yes || echo no)"
  local lagged encoded dropped rendered
  rendered=$(sed -nE 's/.* ([0-9]+) frames rendered.*/\1/p' <<<"$summary")
  lagged=$(sed -nE 's/.*\(([0-9]+) lagged\).*/\1/p' <<<"$summary")
  encoded=$(sed -nE 's/.* ([0-9]+) encoded,.*/\1/p' <<<"$summary")
  dropped=$(sed -nE 's/.* ([0-9]+) dropped,.*/\1/p' <<<"$summary")
  local k="$label.tidra_$renderer"
  R[$k.cpu]=$(figure "$d/tidra-$renderer.txt" measure.cpu)
  R[$k.steady]=$(ratio "$(figure "$d/tidra-$renderer.txt" measure.steady_cpu)" \
    "$(figure "$d/tidra-$renderer.txt" measure.steady_wall)")
  R[$k.frames]="$rendered rendered, $encoded encoded, $lagged lagged, $dropped dropped"
  local threads
  threads=$(grep -rhoE 'threads: [0-9]+' "$HOME_DIR/logs" 2>/dev/null | tail -1 | grep -oE '[0-9]+')
  R[$label.threads]=${threads:-2}
  echo "CPU per thread name (name, threads, CPU s):"
  grep '^thread ' "$d/tidra-$renderer.txt" | sort -k4 -nr | head -8 | sed 's/^thread /  /'
}


run_set() { # label cpu-list ("" for all)
  local label=$1 cpus=$2 pin=() rest
  if [[ -n "$cpus" ]]; then
    pin=(taskset -c "$cpus")
    # The other cores, for the services and the content player.
    rest=$(python3 -c "import sys
used=set()
for p in sys.argv[1].split(','):
    a,_,b=p.partition('-'); used.update(range(int(a),int(b or a)+1))
print(','.join(str(c) for c in range(int(sys.argv[2])) if c not in used))" "$cpus" "$TOTAL_CORES")
    place_helpers "$rest"
  else
    place_helpers "0-$((TOTAL_CORES - 1))"
  fi
  local d="$OUT/$label"
  mkdir -p "$d"
  echo
  echo "=== $label: ${cpus:-all $TOTAL_CORES cores} ==="

  # tidra-session live to nginx-rtmp on each renderer, with a player pulling the stream
  # back (on the other cores) to show it really went out.
  local renderer
  for renderer in cpu gl; do
    run_tidra "$label" "$renderer" "$d" "${rest:-0-$((TOTAL_CORES - 1))}" "${pin[@]}"
  done

  # ffmpeg doing the same job.
  "$MEASURE" --warmup 3 --settle 1.5 -- "${pin[@]}" ffmpeg -nostdin -hide_banner -loglevel error \
    -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" \
    -f pulse -i tidra_desktop.monitor \
    -vf scale=1280:720 -pix_fmt yuv420p -c:v libx264 -preset veryfast -b:v 2500k \
    -maxrate 2500k -bufsize 2500k -g 150 -c:a aac -b:a 128k -ar 44100 -ac 2 \
    -t "$SECONDS_WANTED" -progress "$d/ffmpeg.progress" -f flv "$TIDRA_RTMP_URL/ffmpeg_$label" \
    >"$d/ffmpeg.txt" 2>&1 || { echo "ffmpeg live failed:"; tail -5 "$d/ffmpeg.txt"; }
  R[$label.ffmpeg.cpu]=$(figure "$d/ffmpeg.txt" measure.cpu)
  R[$label.ffmpeg.steady]=$(ratio "$(figure "$d/ffmpeg.txt" measure.steady_cpu)" \
    "$(figure "$d/ffmpeg.txt" measure.steady_wall)")
  local fframes fdrop fdup
  fframes=$(awk -F= '$1 == "frame" { v = $2 } END { print v }' "$d/ffmpeg.progress")
  fdrop=$(awk -F= '$1 == "drop_frames" { v = $2 } END { print v }' "$d/ffmpeg.progress")
  fdup=$(awk -F= '$1 == "dup_frames" { v = $2 } END { print v }' "$d/ffmpeg.progress")
  R[$label.ffmpeg.frames]="$fframes encoded, $fdrop dropped, $fdup duplicated"

  # x264 alone on the clip: the session encoder's parameters, then libx264's thread count.
  local x264common=(-nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p
    -video_size 1280x720 -framerate 30 -i "$OUT/clip.yuv" -c:v libx264 -preset veryfast
    -b:v 2500k -maxrate 2500k -bufsize 2500k)
  "$MEASURE" --warmup 0 -- "${pin[@]}" ffmpeg "${x264common[@]}" \
    -x264-params "keyint=150:nal-hrd=cbr:threads=${R[$label.threads]}" -f null - \
    >"$d/x264.txt" 2>&1 || { echo "x264 alone failed:"; tail -5 "$d/x264.txt"; }
  "$MEASURE" --warmup 0 -- "${pin[@]}" ffmpeg -re "${x264common[@]}" \
    -x264-params "keyint=150:nal-hrd=cbr:threads=${R[$label.threads]}" -f null - \
    >"$d/x264-paced.txt" 2>&1 || { echo "x264 alone failed:"; tail -5 "$d/x264-paced.txt"; }
  "$MEASURE" --warmup 0 -- "${pin[@]}" ffmpeg "${x264common[@]}" \
    -x264-params "keyint=150:nal-hrd=cbr" -f null - \
    >"$d/x264-auto.txt" 2>&1 || { echo "x264 alone failed:"; tail -5 "$d/x264-auto.txt"; }
  R[$label.x264.cpu]=$(figure "$d/x264.txt" measure.cpu)
  R[$label.x264.wall]=$(figure "$d/x264.txt" measure.wall)
  R[$label.x264paced.cpu]=$(figure "$d/x264-paced.txt" measure.cpu)
  R[$label.x264auto.cpu]=$(figure "$d/x264-auto.txt" measure.cpu)
  R[$label.x264auto.wall]=$(figure "$d/x264-auto.txt" measure.wall)

  # The 4:2:0 conversion of 1280x720.
  if [[ -x "$BUILD/bench/convert/bench_convert" ]]; then
    "${pin[@]}" "$BUILD/bench/convert/bench_convert" 200 >"$d/convert.txt" 2>&1
    R[$label.convert]=$(grep -E '^1280x720 ' "$d/convert.txt" | sed 's/^/  /')
  fi
}

print_set() { # label
  local l=$1 media=$SECONDS_WANTED
  local clip=$((SECONDS_WANTED))
  printf '\n--- %s: CPU seconds per media second (whole process; steady window) ---\n' "$l"
  printf '  %-34s %8s %8s   %s\n' job whole steady frames
  local r
  for r in cpu gl; do
    printf '  %-34s %8s %8s   %s\n' "tidra-session (live, rtmp), $r" \
      "$(ratio "${R[$l.tidra_$r.cpu]}" "$media")" "${R[$l.tidra_$r.steady]}" \
      "${R[$l.tidra_$r.frames]}"
  done
  printf '  %-34s %8s %8s   %s\n' "ffmpeg x11grab+pulse -> rtmp" \
    "$(ratio "${R[$l.ffmpeg.cpu]}" "$media")" "${R[$l.ffmpeg.steady]}" "${R[$l.ffmpeg.frames]}"
  printf '  %-34s %8s %8s   %s\n' "x264 alone, ${R[$l.threads]} threads (as ours)" \
    "$(ratio "${R[$l.x264.cpu]}" "$clip")" "-" \
    "encoded ${clip} s in ${R[$l.x264.wall]} s"
  printf '  %-34s %8s %8s   %s\n' "x264 alone, as ours, at 30 fps" \
    "$(ratio "${R[$l.x264paced.cpu]}" "$clip")" "-" "fed at the frame rate (-re)"
  printf '  %-34s %8s %8s   %s\n' "x264 alone, libx264's threads" \
    "$(ratio "${R[$l.x264auto.cpu]}" "$clip")" "-" \
    "encoded ${clip} s in ${R[$l.x264auto.wall]} s"
  for r in cpu gl; do
    printf '  ours (%s) / x264 alone (as ours): %s   ours (%s) / ffmpeg: %s (steady %s)\n' "$r" \
      "$(ratio "${R[$l.tidra_$r.cpu]}" "${R[$l.x264.cpu]}")" "$r" \
      "$(ratio "${R[$l.tidra_$r.cpu]}" "${R[$l.ffmpeg.cpu]}")" \
      "$(ratio "${R[$l.tidra_$r.steady]}" "${R[$l.ffmpeg.steady]}")"
  done
  printf '  x264 alone at 30 fps / ffmpeg: %s (what is left for the rest of a job at 0.60: %s)\n' \
    "$(ratio "${R[$l.x264paced.cpu]}" "${R[$l.ffmpeg.cpu]}")" \
    "$(awk -v f="${R[$l.ffmpeg.cpu]:-}" -v x="${R[$l.x264paced.cpu]:-}" -v m="$media" -v c="$clip" \
      'BEGIN { if (f == "" || x == "" || m == 0 || c == 0) print "-"; else printf "%.3f CPU-s/s", 0.6 * f / m - x / c }')"
  if [[ -n "${R[$l.convert]:-}" ]]; then
    echo "  4:2:0 conversion (bench/convert: size path threads median-ms best-ms):"
    echo "${R[$l.convert]}"
  fi
}

start_screen
record_clip
labels=()
case "$CORES" in
both) run_set all ""; labels+=(all); run_set 2cores 0,1; labels+=(2cores) ;;
all) run_set all ""; labels+=(all) ;;
*) run_set "cores_${CORES//[,-]/_}" "$CORES"; labels+=("cores_${CORES//[,-]/_}") ;;
esac
place_helpers "0-$((TOTAL_CORES - 1))"
stop_screen
rm -f "$OUT/clip.yuv"

echo
echo "=== session bench: ${SECONDS_WANTED} s, 1920x1080 -> 1280x720, 30 fps, veryfast, 2500 kbit/s ==="
for l in "${labels[@]}"; do print_set "$l"; done
