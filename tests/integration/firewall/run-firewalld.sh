#!/bin/sh
# Runs inside a network namespace of its own (unshare -n): a private system bus in FOLDER and a
# real firewalld on it, with its configuration in FOLDER/etc, so its rules touch nothing but
# this namespace; the bus lives in the test's private folder. The bus daemon's process id goes
# to FOLDER/bus.pid for the test to stop it.
set -eu
folder=$1
ip link set lo up
cat > "$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$folder/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$folder/bus.conf" --fork --print-pid > "$folder/bus.pid"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/bus"
exec firewalld --nofork --nopid --system-config "$folder/etc" --log-target file \
    --log-file "$folder/firewalld.log"
