# mosquitto on a free loopback port with a password file: user "vqpx", password "vqpx"
# (the messaging keys a new Application.ini gets). Exports TIDRA_MQTT_PORT, TIDRA_MQTT_URL
# (tcp://127.0.0.1:PORT), TIDRA_MQTT_USER, TIDRA_MQTT_PASSWORD, and TIDRA_MQTT_CONF /
# TIDRA_MQTT_PIDFILE so a test can stop and restart the broker (mosquitto -d -c CONF).
start_mqtt() {
  local dir="$TIDRA_RUN_DIR/mqtt"
  mkdir -p "$dir"
  local port
  port=$(free_port) || return 1
  mosquitto_passwd -b -c "$dir/passwd" vqpx vqpx >/dev/null 2>&1 || return 1
  {
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous false"
    echo "password_file $dir/passwd"
    echo "pid_file $dir/mosquitto.pid"
    echo "persistence false"
    echo "log_dest file $dir/mosquitto.log"
    if [[ $(id -u) -eq 0 ]]; then echo "user root"; fi
  } >"$dir/mosquitto.conf"
  chmod 600 "$dir/passwd"
  mosquitto -d -c "$dir/mosquitto.conf" || return 1
  wait_for 10 port_open "$port" || { cat "$dir/mosquitto.log" >&2; return 1; }
  export TIDRA_MQTT_PORT="$port"
  export TIDRA_MQTT_URL="tcp://127.0.0.1:$port"
  export TIDRA_MQTT_USER=vqpx
  export TIDRA_MQTT_PASSWORD=vqpx
  export TIDRA_MQTT_CONF="$dir/mosquitto.conf"
  export TIDRA_MQTT_PIDFILE="$dir/mosquitto.pid"
}
stop_mqtt() { kill "$(cat "$TIDRA_RUN_DIR/mqtt/mosquitto.pid" 2>/dev/null)" 2>/dev/null || true; }
register_service mqtt
