# The system bus and an Avahi daemon confined to a network namespace whose only interface is
# loopback: tests register and browse services for real, and no multicast leaves the machine.
# Exports DESKLING_AVAHI_NETNS; browse with `ip netns exec "$DESKLING_AVAHI_NETNS" avahi-browse ...`.
# DESKLING_AVAHI_CONF lets a test restart the daemon in that namespace; the stop ends every
# process left in the namespace.
start_avahi() {
  local dir="$DESKLING_SERVICE_DIR/avahi"
  mkdir -p "$dir" /run/dbus
  if ! dbus-send --system --dest=org.freedesktop.DBus --type=method_call --print-reply \
      /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1; then
    rm -f /run/dbus/pid  # a stale pid file blocks the start
    DESKLING_DBUS_PID=$(dbus-daemon --system --fork --print-pid) || return 1
    deskling_wait_for 10 dbus-send --system --dest=org.freedesktop.DBus --type=method_call \
      --print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetId || return 1
  fi

  DESKLING_AVAHI_NETNS="deskling-avahi-$$"
  ip netns add "$DESKLING_AVAHI_NETNS" || return 1
  ip -n "$DESKLING_AVAHI_NETNS" link set lo up || return 1
  cat >"$dir/avahi-daemon.conf" <<'CONF'
[server]
allow-interfaces=lo
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-workstation=no
publish-hinfo=no
publish-addresses=yes
publish-domain=yes
CONF
  ip netns exec "$DESKLING_AVAHI_NETNS" avahi-daemon --no-drop-root --no-chroot --no-rlimits \
    --file="$dir/avahi-daemon.conf" >"$dir/avahi.log" 2>&1 &
  DESKLING_AVAHI_PID=$!
  if ! deskling_wait_for 20 grep -q "Server startup complete" "$dir/avahi.log"; then
    cat "$dir/avahi.log"
    return 1
  fi
  DESKLING_AVAHI_CONF="$dir/avahi-daemon.conf"
  export DESKLING_AVAHI_NETNS DESKLING_AVAHI_PID DESKLING_AVAHI_CONF
  echo "avahi-daemon in netns $DESKLING_AVAHI_NETNS (pid $DESKLING_AVAHI_PID)"
}

stop_avahi() {
  if [ -n "${DESKLING_AVAHI_NETNS:-}" ]; then
    local pid
    for pid in $(ip netns pids "$DESKLING_AVAHI_NETNS" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    [ -n "${DESKLING_AVAHI_PID:-}" ] && wait "$DESKLING_AVAHI_PID" 2>/dev/null
    ip netns delete "$DESKLING_AVAHI_NETNS" 2>/dev/null
  fi
  if [ -n "${DESKLING_DBUS_PID:-}" ]; then
    kill "$DESKLING_DBUS_PID" 2>/dev/null
    rm -f /run/dbus/pid
  fi
  return 0
}
