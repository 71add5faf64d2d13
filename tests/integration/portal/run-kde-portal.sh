#!/bin/bash
# Runs the real xdg-desktop-portal with the real KDE portal backend (xdg-desktop-portal-kde) on
# a private session bus, the backend a client of the headless KWin of the test services, until
# its parent ends or it is killed:
#   run-kde-portal.sh FOLDER KWIN_RUNTIME_DIR
# Run as the user KWin runs as (KWin's runtime folder is theirs alone). FOLDER gets bus-address
# once the portal answers, kde.pid the backend's process; the programs' output goes to
# FOLDER/*.log.
set -u
folder=$1 kwin_runtime=$2
pids=()
stop() {
  kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  exit 0
}
trap stop TERM INT
mkdir -p "$folder/home/.config" "$folder/home/.local/share" "$folder/home/.cache"

# A bus that starts nothing, as in run-portal.sh.
cat >"$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$folder/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$folder/bus.conf" --nofork --nopidfile \
  --print-address=3 3>"$folder/bus-address.tmp" >"$folder/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$folder/bus-address.tmp" ] && break; sleep 0.05; done
bus=$(head -1 "$folder/bus-address.tmp")

# KWin grants its screencast and fake input to the backend by the installed desktop file whose
# Exec= is the backend's path, so it runs from there. Its dialogs are Qt windows on KWin.
session=(env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$folder/home"
  XDG_CONFIG_HOME="$folder/home/.config" XDG_DATA_HOME="$folder/home/.local/share"
  XDG_CACHE_HOME="$folder/home/.cache" XDG_RUNTIME_DIR="$kwin_runtime"
  WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE
  XDG_SESSION_TYPE=wayland QT_LOGGING_RULES="xdp-kde-*=true;kf.notifications=false")
"${session[@]}" /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$folder/kde.log" 2>&1 &
pids+=($!)
echo $! >"$folder/kde.pid"
for _ in $(seq 100); do
  dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.impl.portal.desktop.kde \
    >/dev/null 2>&1 && break
  sleep 0.1
done
"${session[@]}" /usr/libexec/xdg-desktop-portal -v -r >"$folder/portal.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.portal.RemoteDesktop string:version >/dev/null 2>&1 && break
  sleep 0.1
done
mv "$folder/bus-address.tmp" "$folder/bus-address"
parent=$PPID
while kill -0 "$parent" 2>/dev/null; do sleep 1; done
stop
