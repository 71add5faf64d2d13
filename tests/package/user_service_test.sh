#!/usr/bin/env bash
# The user service under a real (private) systemd user manager, sandbox and all: it starts,
# shares its virtual display with a device for a few frames, runs with the sandbox applied,
# stops cleanly, and is not restarted after a usage error (exit 2).
# Usage (as root): user_service_test.sh DEVICE [UNIT_FILE]
#   DEVICE     the deskling-device to connect with
#   UNIT_FILE  a deskling-host.service to install for the account; without it, the one the
#              user manager finds on its own (the installed package's)
# Exit 77 (skipped) when not root or without systemd.
set -euo pipefail
device=$(realpath "$1")
unit=${2:+$(realpath "$2")}
here=$(cd "$(dirname "$0")" && pwd)

[ "$(id -u)" = 0 ] || { echo "Skipped: needs root (a throwaway account and its user manager)."; exit 77; }
[ -x /lib/systemd/systemd ] || { echo "Skipped: systemd is not installed."; exit 77; }

# shellcheck source=tests/package/throwaway_account.sh
source "$here/throwaway_account.sh"
# shellcheck source=tests/package/device_session.sh
source "$here/device_session.sh"
trap throwaway_account_remove EXIT
throwaway_account_create

units=$throwaway_home/.config/systemd/user
output=$throwaway_home/service.out
as_throwaway mkdir -p "$units/deskling-host.service.d"
[ -z "$unit" ] || as_throwaway cp "$unit" "$units/deskling-host.service"
# No journal runs here: the output goes to a file, as JSON to read the code and port from.
as_throwaway tee "$units/deskling-host.service.d/test.conf" >/dev/null <<CONF
[Service]
Environment="DESKLING_HOST_OPTIONS=--json --virtual-display 640x480"
StandardOutput=append:$output
StandardError=append:$throwaway_home/service.err
CONF
throwaway_manager_start

fail() {
  echo "FAILED: $*"
  tsystemctl status --no-pager deskling-host.service || true
  echo "-- output:"; tail -5 "$output" 2>/dev/null || true
  echo "-- errors:"; cat "$throwaway_home/service.err" 2>/dev/null || true
  echo "-- Xvfb:"; tail -20 "$throwaway_runtime/deskling-host/xvfb.log" 2>/dev/null || true
  exit 1
}

tsystemctl start deskling-host.service || fail "the service did not start"
wait_for_listener "$output" || fail "no code and port within 30 seconds"
echo "The service listens on port $session_port."

pid=$(tsystemctl show -P MainPID deskling-host.service)
grep -q '^NoNewPrivs:[[:space:]]*1' "/proc/$pid/status" || fail "NoNewPrivileges is not applied"
grep -q '^Seccomp:[[:space:]]*2' "/proc/$pid/status" || fail "the system call filter is not applied"
# The file-system sandbox: everything read-only but its own folders, and a /tmp of its own.
mounted() { awk -v at="$1" -v mode="$2" '$5 == at && $6 ~ "^" mode { found = 1 } END { exit !found }' \
  "/proc/$pid/mountinfo"; }
mounted / ro || fail "the file system is not read-only for the service"
mounted "$throwaway_home/.config/deskling-host" rw || fail "the settings folder is not writable"
mounted /tmp rw || fail "the service has no /tmp of its own"

device_session "$device" || fail "the device session"
echo "The device received $session_frames frames through the service."

tsystemctl stop deskling-host.service
result=$(tsystemctl show -P Result deskling-host.service)
[ "$result" = success ] || fail "the service stopped with result $result"
grep -q '"status":"Sharing is off."' "$output" || fail "the host did not say it stopped sharing"

# A wrong option is a usage error (exit 2): the unit gives up at once instead of restarting.
as_throwaway tee "$units/deskling-host.service.d/wrong-option.conf" >/dev/null <<'CONF'
[Service]
Environment="DESKLING_HOST_OPTIONS=--no-such-option"
CONF
tsystemctl daemon-reload
tsystemctl start deskling-host.service || true
for _ in $(seq 50); do
  [ "$(tsystemctl show -P ActiveState deskling-host.service)" = failed ] && break
  sleep 0.2
done
[ "$(tsystemctl show -P ExecMainStatus deskling-host.service)" = 2 ] || fail "a wrong option did not exit 2"
sleep 6  # longer than RestartSec
[ "$(tsystemctl show -P NRestarts deskling-host.service)" = 0 ] || fail "a usage error was restarted"
echo "A usage error ends the service without a restart."
echo "PASSED"
