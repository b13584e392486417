# A headless Wayland desktop with the ScreenCast portal (scripts/wayland-session), for the
# portal capture tests. It runs as an unprivileged user (sway refuses root) and has its
# own session bus; DISPLAY and the session's own variables stay as they are, so X11
# programs and tests do not see it. Exports TIDRA_WAYLAND_RUNTIME_DIR, _DISPLAY, _BUS
# (the bus the portal is on) and _SWAYSOCK. Skipped, with a message, when the session's
# programs are missing.
start_wayland() {
  local runner="$TIDRA_SCRIPTS/wayland-session" user=() dir
  local portal_wlr=${TIDRA_PORTAL_WLR:-/usr/local/lib/tidra/xdg-desktop-portal-wlr}
  if ! command -v sway >/dev/null || ! command -v pipewire >/dev/null ||
    [[ ! -x /usr/libexec/xdg-desktop-portal || ! -x "$portal_wlr" ]]; then
    echo "with-services: no Wayland session (run scripts/install-deps)" >&2
    return 0
  fi
  dir=$(mktemp -d /tmp/tidra-wayland.XXXXXX)
  chmod 700 "$dir"
  if [[ $(id -u) -eq 0 ]]; then
    chown nobody:nogroup "$dir"
    # The runner must be readable by that user wherever the checkout lives.
    install -m 0755 "$runner" "$dir/session"
    runner="$dir/session"
    user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  echo "$dir" >"$TIDRA_RUN_DIR/wayland.dir"
  setsid "${user[@]}" env TIDRA_PORTAL_WLR="$portal_wlr" "$runner" "$dir" \
    >"$TIDRA_RUN_DIR/wayland.log" 2>&1 &
  echo $! >"$TIDRA_RUN_DIR/wayland.pid"
  if ! wait_for 20 test -f "$dir/env"; then
    cat "$TIDRA_RUN_DIR/wayland.log" >&2
    return 1
  fi
  # The portal runs as the tests' own user, as it would in their desktop session.
  (
    set -a
    source "$dir/env"
    set +a
    XDG_RUNTIME_DIR=$dir XDG_CURRENT_DESKTOP=sway DBUS_SESSION_BUS_ADDRESS=$TIDRA_WAYLAND_BUS \
      WAYLAND_DISPLAY=$TIDRA_WAYLAND_DISPLAY exec /usr/libexec/xdg-desktop-portal -r
  ) >"$TIDRA_RUN_DIR/portal.log" 2>&1 &
  echo $! >"$TIDRA_RUN_DIR/portal.pid"
  local bus
  bus=$(sed -n 's/^TIDRA_WAYLAND_BUS=//p' "$dir/env")
  if ! wait_for 10 env DBUS_SESSION_BUS_ADDRESS="$bus" gdbus call --session \
    -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
    -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast version; then
    echo "with-services: the ScreenCast portal does not answer" >&2
    cat "$TIDRA_RUN_DIR/portal.log" >&2
    return 1
  fi
  while IFS= read -r line; do
    [[ "$line" == TIDRA_* ]] && export "${line?}"
  done <"$dir/env"
}
stop_wayland() {
  local pid dir
  kill "$(cat "$TIDRA_RUN_DIR/portal.pid" 2>/dev/null)" 2>/dev/null
  pid=$(cat "$TIDRA_RUN_DIR/wayland.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null
  wait_for 5 sh -c "! kill -0 $pid" || kill -KILL -- "-$pid" 2>/dev/null
  dir=$(cat "$TIDRA_RUN_DIR/wayland.dir" 2>/dev/null)
  [[ -n "$dir" && "$dir" == /tmp/tidra-wayland.* ]] && rm -rf "$dir"
  return 0
}
register_service wayland
