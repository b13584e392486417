# Shared shell helpers for the scripts; sourced, not run.

# A TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "free_port: no free port found" >&2
  return 1
}

# wait_for <seconds> <command...>: polls until the command succeeds.
wait_for() {
  local secs=$1; shift
  local tries=$((secs * 10))
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

port_open() { (exec 3<>/dev/tcp/127.0.0.1/$1) 2>/dev/null; }

# The service registry: each scripts/services/*.sh calls register_service.
TIDRA_SERVICES=()
register_service() { TIDRA_SERVICES+=("$1"); }

nproc_or_one() { nproc 2>/dev/null || echo 1; }
