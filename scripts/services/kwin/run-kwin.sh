#!/usr/bin/env bash
# Runs a headless KWin (KDE Plasma's compositor) with a session of its own, in the
# foreground: run-kwin.sh DIR. In DIR (made if missing): runtime/ (XDG_RUNTIME_DIR, 0700,
# with wayland-0 and pipewire-0), home/ (HOME; desktop files that grant KWin's restricted
# interfaces go in home/.local/share/applications), bus-address (its session bus), the
# logs, and a copy of kwin_wayland: the installed one carries a file capability that
# containers refuse to exec, a copy has none. Run as root, everything runs as the system
# user deskling-kwin (made on first use), which owns runtime/ and home/. KWin, PipeWire and
# WirePlumber share that bus and runtime folder and nothing of the caller's session. Ends
# when KWin ends, or on TERM/INT, taking the others with it.
set -uo pipefail
dir=$1
width=${DESKLING_KWIN_WIDTH:-1920}
height=${DESKLING_KWIN_HEIGHT:-1080}
mkdir -p "$dir/runtime" "$dir/home/.local/share/applications"
chmod 755 "$dir"
rm -f "$dir/bus-address" "$dir/bus-address.tmp"
cp /usr/bin/kwin_wayland "$dir/kwin_wayland"
chmod 755 "$dir/kwin_wayland"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id deskling-kwin >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      deskling-kwin 2>/dev/null || id deskling-kwin >/dev/null
  fi
  chown -R deskling-kwin: "$dir/runtime" "$dir/home"
  as_user=(setpriv --reuid=deskling-kwin --regid=deskling-kwin --clear-groups)
fi
chmod 700 "$dir/runtime"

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

"${as_user[@]}" "${session_env[@]}" dbus-daemon --session --nofork --nopidfile \
  --print-address=3 3>"$dir/bus-address.tmp" >"$dir/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/bus-address.tmp" ] && break; sleep 0.05; done
address=$(head -n1 "$dir/bus-address.tmp")
[ -n "$address" ] || { echo "the session bus did not start" >&2; finish; exit 1; }
session_env+=(DBUS_SESSION_BUS_ADDRESS="$address")

"${as_user[@]}" "${session_env[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$dir/runtime/pipewire-0" ] && break; sleep 0.05; done
"${as_user[@]}" "${session_env[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
# No lock screen, global shortcuts or activities: nothing of a Plasma session but KWin.
"${as_user[@]}" "${session_env[@]}" "$dir/kwin_wayland" --virtual --width "$width" \
  --height "$height" --socket wayland-0 --no-lockscreen --no-global-shortcuts \
  --no-kactivities >"$dir/kwin.log" 2>&1 &
kwin=$!
pids+=($kwin)
mv "$dir/bus-address.tmp" "$dir/bus-address"
wait "$kwin" 2>/dev/null  # no job report for a killed KWin
finish
