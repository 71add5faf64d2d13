# A headless KWin (KDE Plasma) for the KWin backend's tests, with its own session bus,
# runtime folder, PipeWire and WirePlumber, run as the system user deskling-kwin (see
# kwin/run-kwin.sh). Neither WAYLAND_DISPLAY nor DBUS_SESSION_BUS_ADDRESS is exported: the
# X11 and program tests must not see a Wayland session. Exports
#   DESKLING_KWIN_WAYLAND_DISPLAY  its Wayland socket, a full path
#   DESKLING_KWIN_RUNTIME_DIR      its XDG_RUNTIME_DIR (pipewire-0 is there)
#   DESKLING_KWIN_BUS_ADDRESS      its session bus (org.kde.KWin, for scripts)
#   DESKLING_KWIN_DATA_HOME        its XDG_DATA_HOME: desktop files in applications/ there
#   DESKLING_KWIN_LOG              its standard error (what KWin scripts print)
#   DESKLING_KWIN_USER             the user it runs as, whom its tests run as too
#   DESKLING_KWIN_RUNNER           the runner, for tests that start a KWin of their own
start_kwin() {
  DESKLING_KWIN_DIR=$(mktemp -d /tmp/deskling-kwin.XXXXXX)
  DESKLING_KWIN_RUNNER="$DESKLING_ROOT/scripts/services/kwin/run-kwin.sh"
  "$DESKLING_KWIN_RUNNER" "$DESKLING_KWIN_DIR" &
  DESKLING_KWIN_PID=$!
  _deskling_kwin_up() {
    # KWin answers on its socket once its outputs and globals are set up.
    [ -s "$DESKLING_KWIN_DIR/bus-address" ] && [ -S "$DESKLING_KWIN_DIR/runtime/wayland-0" ] &&
      XDG_RUNTIME_DIR="$DESKLING_KWIN_DIR/runtime" WAYLAND_DISPLAY=wayland-0 wayland-info |
      grep -q "'wl_output'"
  }
  _deskling_kwin_settled() { _deskling_kwin_up || ! kill -0 "$DESKLING_KWIN_PID" 2>/dev/null; }
  if ! deskling_wait_for 30 _deskling_kwin_settled || ! _deskling_kwin_up; then
    echo "KWin did not start:"
    local log
    for log in dbus pipewire wireplumber kwin; do
      echo "-- $log.log"; cat "$DESKLING_KWIN_DIR/$log.log" 2>/dev/null
    done
    return 1
  fi
  DESKLING_KWIN_RUNTIME_DIR="$DESKLING_KWIN_DIR/runtime"
  DESKLING_KWIN_WAYLAND_DISPLAY="$DESKLING_KWIN_RUNTIME_DIR/wayland-0"
  DESKLING_KWIN_BUS_ADDRESS=$(cat "$DESKLING_KWIN_DIR/bus-address")
  DESKLING_KWIN_DATA_HOME="$DESKLING_KWIN_DIR/home/.local/share"
  DESKLING_KWIN_LOG="$DESKLING_KWIN_DIR/kwin.log"
  DESKLING_KWIN_USER=$(stat -c %U "$DESKLING_KWIN_RUNTIME_DIR")
  export DESKLING_KWIN_WAYLAND_DISPLAY DESKLING_KWIN_RUNTIME_DIR DESKLING_KWIN_BUS_ADDRESS \
    DESKLING_KWIN_DATA_HOME DESKLING_KWIN_LOG DESKLING_KWIN_USER DESKLING_KWIN_RUNNER
  echo "KWin on $DESKLING_KWIN_WAYLAND_DISPLAY as $DESKLING_KWIN_USER (pid $DESKLING_KWIN_PID)"
}

stop_kwin() {
  if [ -n "${DESKLING_KWIN_PID:-}" ]; then
    kill "$DESKLING_KWIN_PID" 2>/dev/null
    wait "$DESKLING_KWIN_PID" 2>/dev/null
  fi
  [ -n "${DESKLING_KWIN_DIR:-}" ] && rm -rf "$DESKLING_KWIN_DIR"
  return 0
}
