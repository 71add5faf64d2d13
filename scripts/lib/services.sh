# Service start-up for the tests. Each file scripts/services/NN-name.sh defines
# start_<name> and stop_<name>; they start in file order and stop in reverse.
# Starts export what the tests need to find the service (DISPLAY, bus addresses...).

DESKLING_SERVICE_DIR=${DESKLING_SERVICE_DIR:-$(mktemp -d /tmp/deskling-services.XXXXXX)}
export DESKLING_SERVICE_DIR
deskling_started_services=()

deskling_wait_for() {  # deskling_wait_for <seconds> <command...>: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

deskling_start_services() {
  local file name
  for file in "$DESKLING_ROOT"/scripts/services/*.sh; do
    [ -e "$file" ] || continue
    # shellcheck source=/dev/null
    source "$file"
    name=$(basename "$file" .sh); name=${name#*-}; name=${name//-/_}
    echo "== starting $name"
    # Listed before it starts, so a start that fails half-way is still cleaned up.
    deskling_started_services+=("$name")
    "start_$name"
  done
}

deskling_stop_services() {
  local i
  for ((i = ${#deskling_started_services[@]} - 1; i >= 0; i--)); do
    "stop_${deskling_started_services[i]}" || true
  done
  deskling_started_services=()
}
