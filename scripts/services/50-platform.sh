# The platform simulator (tools/platform-sim) on a free loopback port, for the demo, when
# it has been built (TIDRA_BUILD_DIR, default build/). Its push addresses point at the RTMP
# service and its live starts name the MQTT broker, when those run. Exports
# TIDRA_PLATFORM_URL (http://127.0.0.1:PORT), which the program uses as its API and image
# server address when Application.ini names none. Without the binary nothing is started.
# TIDRA_SIM_VIEWERS=1 sets the demo audience chatting in a room's group once a host is live;
# TIDRA_SIM_DELAY_MS holds every API reply back that long.
start_platform() {
  local root
  root=$(cd "$TIDRA_SCRIPTS/.." && pwd)
  local binary="${TIDRA_BUILD_DIR:-$root/build}/tools/platform-sim/tidra-platform-sim"
  if [[ ! -x "$binary" ]]; then
    echo "with-services: $binary not built; platform simulator not started" >&2
    return 0
  fi
  local dir="$TIDRA_RUN_DIR/platform"
  mkdir -p "$dir"
  local port
  port=$(free_port) || return 1
  local args=(--port "$port")
  [[ -n "${TIDRA_RTMP_URL:-}" ]] && args+=(--push "$TIDRA_RTMP_URL")
  [[ -n "${TIDRA_MQTT_URL:-}" ]] && args+=(--chat "$TIDRA_MQTT_URL")
  [[ "${TIDRA_SIM_VIEWERS:-0}" == 1 ]] && args+=(--viewer-chat)
  [[ -n "${TIDRA_SIM_DELAY_MS:-}" ]] && args+=(--delay-ms "$TIDRA_SIM_DELAY_MS")
  "$binary" "${args[@]}" >"$dir/out.log" 2>"$dir/requests.log" &
  echo $! >"$dir/pid"
  wait_for 10 port_open "$port" || { cat "$dir/out.log" "$dir/requests.log" >&2; return 1; }
  export TIDRA_PLATFORM_URL="http://127.0.0.1:$port"
  export TIDRA_PLATFORM_LOG="$dir/requests.log"
}
stop_platform() {
  local pid
  pid=$(cat "$TIDRA_RUN_DIR/platform/pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
}
register_service platform
