#!/usr/bin/env bash
# The package as a user gets it: lintian finds no error; apt-get installs it; the installed
# deskling-host answers --version; the installed headless host, run as an ordinary account in
# its own home, streams a few frames to the installed deskling-device; the installed user unit
# runs under a systemd user manager; apt-get purge leaves none of the package's files behind.
# Usage (as root): tests/package/installed_package_test.sh deskling-host_<version>_<arch>.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "Needs root: it installs and purges the package."; exit 1; }

# shellcheck source=tests/package/throwaway_account.sh
source "$here/throwaway_account.sh"
# shellcheck source=tests/package/device_session.sh
source "$here/device_session.sh"
installed=0
host_pid=
cleanup() {
  [ -z "$host_pid" ] || kill -KILL "$host_pid" 2>/dev/null || true
  throwaway_account_remove
  if [ $installed = 1 ] && dpkg-query -W deskling-host >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y deskling-host >/dev/null || true
  fi
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

echo "== apt-get install"
dpkg-query -W deskling-host >/dev/null 2>&1 && fail "deskling-host is installed already"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
files=$(dpkg -L deskling-host)

echo "== the installed programs"
version=$(/usr/bin/deskling-host --version) || fail "deskling-host --version failed"
echo "$version"
[[ $version == *"$(dpkg-query -W -f='${Version}' deskling-host)"* ]] || fail "--version does not name the package's version"

echo "== a session of the installed headless host"
throwaway_account_create
output=$throwaway_home/host.jsonl
"${throwaway_prefix[@]}" /usr/bin/deskling-host --headless --json --virtual-display 640x480 \
  >"$output" 2>"$throwaway_home/host.err" &
host_pid=$!
wait_for_listener "$output" $host_pid ||
  fail "the host gave no code and port within 30 seconds: $(cat "$throwaway_home/host.err")"
device_session /usr/bin/deskling-device || fail "the device session"
kill -TERM $host_pid
status=0
timeout 10 tail --pid=$host_pid -f /dev/null || fail "the host did not end within 10 seconds of SIGTERM"
wait $host_pid || status=$?
host_pid=
[ $status = 0 ] || fail "the host exited with $status after SIGTERM"
echo "The installed host streamed $session_frames frames to the installed device and ended cleanly."
throwaway_account_remove
throwaway_home='' throwaway_runtime='' throwaway_manager_pid='' throwaway_created_user=0

echo "== the installed user service"
"$here/user_service_test.sh" /usr/bin/deskling-device || fail "the user service"

echo "== apt-get purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y deskling-host
left=()
while IFS= read -r path; do
  # Shared folders (/usr, /usr/bin...) stay; anything of the package's own must be gone.
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -d "$path" ] && [ ! -L "$path" ] && [[ $path != *deskling* ]] && continue
    left+=("$path")
  fi
done <<<"$files"
[ ${#left[@]} = 0 ] || fail "left behind after purge: ${left[*]}"
echo "Purged: none of the $(wc -l <<<"$files") paths it installed remain."
echo "PASSED"
