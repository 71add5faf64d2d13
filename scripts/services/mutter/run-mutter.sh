#!/usr/bin/env bash
# Runs a headless GNOME Mutter with a session of its own, in the foreground:
# run-mutter.sh DIR [gnome-shell]. In DIR (made if missing): runtime/ (XDG_RUNTIME_DIR,
# 0700, with wayland-0 and pipewire-0), bus-address (its session bus), mutter.pid and
# the logs. Mutter, PipeWire, WirePlumber and an unlocked gnome-keyring share
# that bus and runtime folder and nothing of the caller's session. Ends when
# Mutter ends, or on TERM/INT, taking the others with it.
# With gnome-shell, the compositor is the real GNOME Shell (Mutter inside it, the same
# D-Bus services), which also wants a system bus for logind: a private one in DIR.
set -uo pipefail
dir=$1
compositor=${2:-mutter}
mkdir -p "$dir/runtime" "$dir/home"
chmod 700 "$dir/runtime"
rm -f "$dir/bus-address" "$dir/mutter.pid"

pids=()
finish() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap 'finish; exit 0' TERM INT

session_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir/home"
  XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config"
  XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache")

"${session_env[@]}" dbus-daemon --session --nofork --nopidfile --print-address=3 \
  3>"$dir/bus-address.tmp" >"$dir/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/bus-address.tmp" ] && break; sleep 0.05; done
address=$(head -n1 "$dir/bus-address.tmp")
[ -n "$address" ] || { echo "the session bus did not start" >&2; finish; exit 1; }
session_env+=(DBUS_SESSION_BUS_ADDRESS="$address")

if [ "$compositor" = gnome-shell ]; then
  # Settings from a key file of the session's own (no dconf service): the test extension
  # that keeps the session out of the overview, and no animations to wait for.
  extension=deskling-tests@deskling.com
  mkdir -p "$dir/home/.local/share/gnome-shell/extensions" "$dir/home/.config/glib-2.0/settings"
  cp -r "$(dirname "$0")/gnome-shell-extension" \
    "$dir/home/.local/share/gnome-shell/extensions/$extension"
  printf '[org/gnome/shell]\nenabled-extensions=[%s]\n\n[org/gnome/desktop/interface]\nenable-animations=false\n' \
    "'$extension'" >"$dir/home/.config/glib-2.0/settings/keyfile"
  session_env+=(GSETTINGS_BACKEND=keyfile)
  # GNOME Shell asks logind on the system bus; an empty bus of its own is enough for it.
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --nofork --nopidfile \
    --address="unix:path=$dir/system-bus" >"$dir/system-dbus.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$dir/system-bus" ] && break; sleep 0.05; done
  session_env+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system-bus")
fi

# The login keyring a GNOME session unlocks at login: a program storing a secret would
# otherwise get a prompt in this session that nobody answers.
printf %s deskling-test-password |
  "${session_env[@]}" gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$dir/keyring.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  "${session_env[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets >/dev/null 2>&1 && break
  sleep 0.05
done

"${session_env[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.05; done
"${session_env[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
if [ "$compositor" = gnome-shell ]; then
  "${session_env[@]}" gnome-shell --headless --wayland --no-x11 --virtual-monitor 1920x1080 \
    --wayland-display wayland-0 >"$dir/mutter.log" 2>&1 &
else
  "${session_env[@]}" mutter --headless --wayland --no-x11 --virtual-monitor 1920x1080 \
    >"$dir/mutter.log" 2>&1 &
fi
mutter=$!
pids+=($mutter)
echo "$mutter" >"$dir/mutter.pid"
mv "$dir/bus-address.tmp" "$dir/bus-address"
wait "$mutter" 2>/dev/null  # no job report for a killed Mutter
finish
