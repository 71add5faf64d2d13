#!/bin/bash
# Runs the real xdg-desktop-portal on a private session bus, with the test's stand-in portal
# backend forwarding to the headless Mutter of the test services, until killed:
#   run-portal.sh FOLDER MUTTER_BUS_ADDRESS MUTTER_RUNTIME_DIR [frontend VERSION]
# With "frontend" the stand-in is the portal itself, its RemoteDesktop of VERSION (the real
# portal of this system cannot keep a permission).
# FOLDER gets bus-address once the portal answers; the stand-in reads FOLDER/answer and writes
# FOLDER/calls.log; the programs' output goes to FOLDER/*.log. It ends with its parent.
set -u
folder=$1 mutter_bus=$2 mutter_runtime=$3 mode=${4:-backend} version=${5:-1}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$folder/runtime" && chmod 0700 "$folder/runtime"
pids=()
stop() {
  kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  exit 0
}
trap stop TERM INT

# A bus that starts nothing: the portal would start the document portal, which mounts a FUSE
# folder in the home, and other services the tests do not need.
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

if [ "$mode" = frontend ]; then
  PIPEWIRE_RUNTIME_DIR="$mutter_runtime" /usr/bin/python3 "$here/stand_in_portal.py" "$bus" \
    "$mutter_bus" "$folder" frontend "$version" >"$folder/stand-in.log" 2>&1 &
  pids+=($!)
else
  /usr/bin/python3 "$here/stand_in_portal.py" "$bus" "$mutter_bus" "$folder" \
    >"$folder/stand-in.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.GetNameOwner string:org.freedesktop.impl.portal.desktop.deskling_test \
      >/dev/null 2>&1 && break
    sleep 0.1
  done

  # xdg-desktop-portal 1.16 reads the *.portal files of XDG_DESKTOP_PORTAL_DIR (else those in
  # /usr/share/xdg-desktop-portal/portals) and uses those whose UseIn names XDG_CURRENT_DESKTOP.
  env -u WAYLAND_DISPLAY -u DISPLAY DBUS_SESSION_BUS_ADDRESS="$bus" \
    XDG_RUNTIME_DIR="$folder/runtime" PIPEWIRE_RUNTIME_DIR="$mutter_runtime" \
    XDG_DESKTOP_PORTAL_DIR="$here" XDG_CURRENT_DESKTOP=deskling-test \
    /usr/libexec/xdg-desktop-portal -v -r >"$folder/portal.log" 2>&1 &
  pids+=($!)
fi
for _ in $(seq 100); do
  dbus-send --bus="$bus" --print-reply --dest=org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.portal.RemoteDesktop string:version >/dev/null 2>&1 && break
  sleep 0.1
done
mv "$folder/bus-address.tmp" "$folder/bus-address"
# Ends with the test that started it, also when that test is killed.
parent=$PPID
while kill -0 "$parent" 2>/dev/null; do sleep 1; done
stop
