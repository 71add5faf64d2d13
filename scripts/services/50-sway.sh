# A headless sway (wlroots) for the Wayland backend's tests, run as an ordinary
# user (see sway/run-sway.sh). WAYLAND_DISPLAY is deliberately not exported:
# the X11 and program tests must not see a Wayland session. Exports
#   DESKLING_SWAY_WAYLAND_DISPLAY  the compositor's socket, a full path
#   DESKLING_SWAYSOCK              its IPC socket, for swaymsg
#   DESKLING_SWAY_RUNNER           the runner, for tests that start a sway of their own
start_sway() {
  DESKLING_SWAY_DIR=$(mktemp -d /tmp/deskling-sway.XXXXXX)
  DESKLING_SWAY_RUNNER="$DESKLING_ROOT/scripts/services/sway/run-sway.sh"
  "$DESKLING_SWAY_RUNNER" "$DESKLING_SWAY_DIR" &
  DESKLING_SWAY_PID=$!
  local runtime="$DESKLING_SWAY_DIR/runtime" socket ipc
  _deskling_sway_up() {
    socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -n1)
    ipc=$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*.sock' 2>/dev/null | head -n1)
    [ -n "$socket" ] && [ -n "$ipc" ] && SWAYSOCK="$ipc" swaymsg -t get_outputs >/dev/null 2>&1
  }
  # Up, or ended: a sway that cannot start is not waited for.
  _deskling_sway_settled() { _deskling_sway_up || ! kill -0 "$DESKLING_SWAY_PID" 2>/dev/null; }
  if ! deskling_wait_for 30 _deskling_sway_settled || ! _deskling_sway_up; then
    echo "sway did not start:"
    cat "$DESKLING_SWAY_DIR/sway.log" 2>/dev/null
    return 1
  fi
  DESKLING_SWAY_WAYLAND_DISPLAY=$socket
  DESKLING_SWAYSOCK=$ipc
  export DESKLING_SWAY_WAYLAND_DISPLAY DESKLING_SWAYSOCK DESKLING_SWAY_RUNNER
  echo "sway on $DESKLING_SWAY_WAYLAND_DISPLAY (pid $DESKLING_SWAY_PID)"
}

stop_sway() {
  if [ -n "${DESKLING_SWAY_PID:-}" ]; then
    kill "$DESKLING_SWAY_PID" 2>/dev/null
    wait "$DESKLING_SWAY_PID" 2>/dev/null
  fi
  [ -n "${DESKLING_SWAY_DIR:-}" ] && rm -rf "$DESKLING_SWAY_DIR"
  return 0
}
