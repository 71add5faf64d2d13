#!/usr/bin/env bash
# Runs a headless sway in the foreground, with its config, runtime folder and
# log in DIR (made if missing): run-sway.sh DIR. The Wayland socket appears as
# DIR/runtime/wayland-N. Run as root, sway runs as the system user
# deskling-sway (made on first use), and the runtime folder is that user's,
# mode 0700; root can still reach the socket.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/runtime"
cp "$here/config" "$dir/config"
chmod 755 "$dir"
chmod 644 "$dir/config"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id deskling-sway >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      deskling-sway 2>/dev/null || id deskling-sway >/dev/null
  fi
  chown deskling-sway: "$dir/runtime"
  as_user=(setpriv --reuid=deskling-sway --regid=deskling-sway --clear-groups)
fi
chmod 700 "$dir/runtime"
# A clean environment: nothing of the caller's session (WAYLAND_DISPLAY, DISPLAY) leaks in.
exec env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" \
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$dir/config" >"$dir/sway.log" 2>&1
