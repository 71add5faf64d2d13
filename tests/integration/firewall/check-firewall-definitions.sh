#!/bin/sh
# The shipped firewalld service passes firewalld's own configuration check, and it and the ufw
# profile open exactly the port the program documents (platform/firewall.h).
set -eu
definitions=$1
header=$2
port=$(sed -n 's/.*firewallServicePort = \([0-9]*\);.*/\1/p' "$header")
[ -n "$port" ] || { echo "no firewallServicePort in $header"; exit 1; }

grep -qx "ports=$port/tcp" "$definitions/deskling-host.ufw" ||
    { echo "the ufw profile does not open $port/tcp"; exit 1; }
grep -qx '\[deskling-host\]' "$definitions/deskling-host.ufw" ||
    { echo "the ufw profile is not named deskling-host"; exit 1; }

if ! command -v firewall-offline-cmd > /dev/null; then
    echo "firewall-offline-cmd is not installed (firewalld package): only the ports were checked"
    exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/services"
cp /etc/firewalld/firewalld.conf "$folder/" 2> /dev/null || true
cp "$definitions/deskling-host.xml" "$folder/services/"
firewall-offline-cmd --system-config "$folder" --check-config
ports=$(firewall-offline-cmd --system-config "$folder" --service=deskling-host --get-ports)
[ "$ports" = "$port/tcp" ] || { echo "the firewalld service opens '$ports', not $port/tcp"; exit 1; }
echo "deskling-host opens $ports in firewalld and ufw"
