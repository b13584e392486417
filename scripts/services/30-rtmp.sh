# nginx with its RTMP module on a free loopback port, application "live".
# Exports TIDRA_RTMP_PORT, TIDRA_RTMP_URL (rtmp://127.0.0.1:PORT/live) and
# TIDRA_RTMP_ERROR_LOG (the server's log, at debug level for the handshake details).
# scripts/rtmp-server start|stop DIR starts further private instances the same way.
start_rtmp() {
  local dir="$TIDRA_RUN_DIR/rtmp"
  local port
  port=$(free_port) || return 1
  "$TIDRA_SCRIPTS/rtmp-server" start "$dir" "$port" || return 1
  export TIDRA_RTMP_PORT="$port"
  export TIDRA_RTMP_URL="rtmp://127.0.0.1:$port/live"
  export TIDRA_RTMP_ERROR_LOG="$dir/error.log"
}
stop_rtmp() { "$TIDRA_SCRIPTS/rtmp-server" stop "$TIDRA_RUN_DIR/rtmp" || true; }
register_service rtmp
