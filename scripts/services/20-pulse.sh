# A PulseAudio server of our own with two null sinks: "tidra_desktop" is the default sink
# (its monitor is desktop sound) and "tidra_mic"'s monitor is the default source, so a
# test plays a tone into either and finds it in the capture. Exports PULSE_SERVER.
start_pulse() {
  local dir="$TIDRA_RUN_DIR/pulse"
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 700 "$dir/runtime"
  cat >"$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=tidra_desktop sink_properties=device.description=TidraDesktop
load-module module-null-sink sink_name=tidra_mic sink_properties=device.description=TidraMic
set-default-sink tidra_desktop
set-default-source tidra_mic.monitor
PA
  XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" \
    pulseaudio -n -F "$dir/default.pa" --exit-idle-time=-1 --daemonize=no --log-target=stderr \
    >"$dir/pulse.log" 2>&1 &
  echo $! >"$dir/pid"
  wait_for 10 test -S "$dir/native" || { cat "$dir/pulse.log" >&2; return 1; }
  export PULSE_SERVER="unix:$dir/native"
}
stop_pulse() { kill "$(cat "$TIDRA_RUN_DIR/pulse/pid" 2>/dev/null)" 2>/dev/null || true; }
register_service pulse
