# A headless GNOME Mutter for the Mutter backend's tests, with its own session
# bus, runtime folder, PipeWire and WirePlumber (see mutter/run-mutter.sh).
# Neither WAYLAND_DISPLAY nor DBUS_SESSION_BUS_ADDRESS is exported: the X11 and
# program tests must not see a Wayland session, and the session bus is the
# keyring's. Exports
#   DESKLING_MUTTER_BUS_ADDRESS      Mutter's session bus
#   DESKLING_MUTTER_RUNTIME_DIR      its XDG_RUNTIME_DIR (pipewire-0 is there)
#   DESKLING_MUTTER_WAYLAND_DISPLAY  its Wayland socket, a full path
#   DESKLING_MUTTER_RUNNER           the runner, for tests that start a Mutter of their own
start_mutter() {
  DESKLING_MUTTER_DIR=$(mktemp -d /tmp/deskling-mutter.XXXXXX)
  DESKLING_MUTTER_RUNNER="$DESKLING_ROOT/scripts/services/mutter/run-mutter.sh"
  "$DESKLING_MUTTER_RUNNER" "$DESKLING_MUTTER_DIR" &
  DESKLING_MUTTER_PID=$!
  _deskling_mutter_up() {
    [ -s "$DESKLING_MUTTER_DIR/bus-address" ] && [ -S "$DESKLING_MUTTER_DIR/runtime/wayland-0" ] &&
      dbus-send --bus="$(cat "$DESKLING_MUTTER_DIR/bus-address")" --print-reply \
        --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
        string:org.gnome.Mutter.RemoteDesktop
  }
  if ! deskling_wait_for 30 _deskling_mutter_up; then
    echo "Mutter did not start:"
    local log
    for log in dbus pipewire wireplumber mutter; do
      echo "-- $log.log"; cat "$DESKLING_MUTTER_DIR/$log.log" 2>/dev/null
    done
    return 1
  fi
  DESKLING_MUTTER_BUS_ADDRESS=$(cat "$DESKLING_MUTTER_DIR/bus-address")
  DESKLING_MUTTER_RUNTIME_DIR="$DESKLING_MUTTER_DIR/runtime"
  DESKLING_MUTTER_WAYLAND_DISPLAY="$DESKLING_MUTTER_RUNTIME_DIR/wayland-0"
  export DESKLING_MUTTER_BUS_ADDRESS DESKLING_MUTTER_RUNTIME_DIR DESKLING_MUTTER_WAYLAND_DISPLAY \
    DESKLING_MUTTER_RUNNER
  echo "Mutter on $DESKLING_MUTTER_WAYLAND_DISPLAY, bus $DESKLING_MUTTER_BUS_ADDRESS (pid $DESKLING_MUTTER_PID)"
}

stop_mutter() {
  if [ -n "${DESKLING_MUTTER_PID:-}" ]; then
    kill "$DESKLING_MUTTER_PID" 2>/dev/null
    wait "$DESKLING_MUTTER_PID" 2>/dev/null
  fi
  [ -n "${DESKLING_MUTTER_DIR:-}" ] && rm -rf "$DESKLING_MUTTER_DIR"
  return 0
}
