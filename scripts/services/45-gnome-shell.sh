# The real GNOME Shell, headless (gnome-shell --headless, see mutter/run-mutter.sh), beside
# bare Mutter: the GNOME backend's tests run against both. Like 40-mutter.sh it exports
# nothing a program would take for its own session. Exports
#   DESKLING_GNOME_SHELL_BUS_ADDRESS      its session bus
#   DESKLING_GNOME_SHELL_RUNTIME_DIR      its XDG_RUNTIME_DIR (pipewire-0 is there)
#   DESKLING_GNOME_SHELL_WAYLAND_DISPLAY  its Wayland socket, a full path
#   DESKLING_GNOME_SHELL_RUNNER           the runner, for tests that start one of their own
_deskling_gnome_shell_up() {
  [ -s "$DESKLING_GNOME_SHELL_DIR/bus-address" ] &&
    [ -S "$DESKLING_GNOME_SHELL_DIR/runtime/wayland-0" ] &&
    [ -e "$DESKLING_GNOME_SHELL_DIR/runtime/shell-ready" ] &&
    dbus-send --bus="$(cat "$DESKLING_GNOME_SHELL_DIR/bus-address")" --print-reply \
      --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
      string:org.gnome.Mutter.RemoteDesktop
}

start_gnome_shell() {
  DESKLING_GNOME_SHELL_RUNNER="$DESKLING_ROOT/scripts/services/mutter/run-gnome-shell.sh"
  local attempt log
  # GNOME Shell hangs now and then while starting headless: a second start gets it going.
  for attempt in 1 2; do
    DESKLING_GNOME_SHELL_DIR=$(mktemp -d /tmp/deskling-gnome-shell.XXXXXX)
    "$DESKLING_GNOME_SHELL_RUNNER" "$DESKLING_GNOME_SHELL_DIR" &
    DESKLING_GNOME_SHELL_PID=$!
    if deskling_wait_for 30 _deskling_gnome_shell_up; then
      DESKLING_GNOME_SHELL_BUS_ADDRESS=$(cat "$DESKLING_GNOME_SHELL_DIR/bus-address")
      DESKLING_GNOME_SHELL_RUNTIME_DIR="$DESKLING_GNOME_SHELL_DIR/runtime"
      DESKLING_GNOME_SHELL_WAYLAND_DISPLAY="$DESKLING_GNOME_SHELL_RUNTIME_DIR/wayland-0"
      export DESKLING_GNOME_SHELL_BUS_ADDRESS DESKLING_GNOME_SHELL_RUNTIME_DIR \
        DESKLING_GNOME_SHELL_WAYLAND_DISPLAY DESKLING_GNOME_SHELL_RUNNER
      echo "GNOME Shell on $DESKLING_GNOME_SHELL_WAYLAND_DISPLAY (pid $DESKLING_GNOME_SHELL_PID)"
      return 0
    fi
    echo "GNOME Shell did not start (attempt $attempt):"
    for log in dbus system-dbus pipewire wireplumber mutter; do
      echo "-- $log.log"; tail -20 "$DESKLING_GNOME_SHELL_DIR/$log.log" 2>/dev/null
    done
    stop_gnome_shell
  done
  return 1
}

stop_gnome_shell() {
  if [ -n "${DESKLING_GNOME_SHELL_PID:-}" ]; then
    kill "$DESKLING_GNOME_SHELL_PID" 2>/dev/null
    wait "$DESKLING_GNOME_SHELL_PID" 2>/dev/null
  fi
  [ -n "${DESKLING_GNOME_SHELL_DIR:-}" ] && rm -rf "$DESKLING_GNOME_SHELL_DIR"
  DESKLING_GNOME_SHELL_PID=
  return 0
}
