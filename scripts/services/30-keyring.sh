# A private session bus with gnome-keyring's Secret Service, unlocked with a
# throwaway password and keeping its keyrings in a throwaway home. Only the keyring
# sees that home; tests that need other folders make their own.
start_keyring() {
  local root="$DESKLING_SERVICE_DIR/keyring" out
  mkdir -p "$root/home" "$root/data" "$root/config" "$root/runtime"
  chmod 700 "$root/runtime"
  # Neither the bus nor the keyring may see the test X server: an unlock prompt shown there
  # would wait forever for an answer, where without a display it is dismissed at once.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || return 1
  DESKLING_KEYRING_BUS_PID=$(printf '%s\n' "$out" | sed -n 2p)
  export DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$out" | sed -n 1p)
  # --foreground keeps the daemon our child, so stop_keyring can end it by its pid.
  # The throwaway password, for tests that lock the keyring and unlock it again.
  export DESKLING_KEYRING_PASSWORD=deskling-test-password
  printf %s "$DESKLING_KEYRING_PASSWORD" |
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$DESKLING_SERVICE_DIR/keyring.log" 2>&1 &
  DESKLING_KEYRING_PID=$!
  deskling_wait_for 20 dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets ||
    { cat "$DESKLING_SERVICE_DIR/keyring.log"; return 1; }
  echo "gnome-keyring on $DBUS_SESSION_BUS_ADDRESS (bus pid $DESKLING_KEYRING_BUS_PID, keyring pid $DESKLING_KEYRING_PID)"
}

stop_keyring() {
  [ -n "${DESKLING_KEYRING_PID:-}" ] && kill "$DESKLING_KEYRING_PID" 2>/dev/null && wait "$DESKLING_KEYRING_PID" 2>/dev/null
  [ -n "${DESKLING_KEYRING_BUS_PID:-}" ] && kill "$DESKLING_KEYRING_BUS_PID" 2>/dev/null
  return 0
}
