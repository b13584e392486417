# A virtual X server for capture and window tests: exports DISPLAY.
start_xvfb() {
  local n=99
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  # -noreset: without it the server resets whenever its last client leaves, and a client
  # connecting during the reset is dropped (about one connection in ten in a test run).
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset +extension Composite \
    >"$TIDRA_RUN_DIR/xvfb.log" 2>&1 &
  echo $! >"$TIDRA_RUN_DIR/xvfb.pid"
  wait_for 10 test -e "/tmp/.X11-unix/X$n" || { cat "$TIDRA_RUN_DIR/xvfb.log" >&2; return 1; }
  export DISPLAY=":$n"
  export TIDRA_TEST_XVFB=1
}
stop_xvfb() { kill "$(cat "$TIDRA_RUN_DIR/xvfb.pid" 2>/dev/null)" 2>/dev/null || true; }
register_service xvfb
