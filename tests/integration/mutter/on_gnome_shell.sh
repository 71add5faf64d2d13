#!/usr/bin/env bash
# on_gnome_shell.sh PROGRAM [ARGS…]: runs a test program of the GNOME backend against the
# real GNOME Shell of scripts/services/45-gnome-shell.sh instead of bare Mutter.
set -euo pipefail
if [ -z "${DESKLING_GNOME_SHELL_BUS_ADDRESS:-}" ]; then
  echo "no headless GNOME Shell: DESKLING_GNOME_SHELL_BUS_ADDRESS is not set (scripts/test starts it)" >&2
  exit 1
fi
export DESKLING_MUTTER_BUS_ADDRESS=$DESKLING_GNOME_SHELL_BUS_ADDRESS
export DESKLING_MUTTER_RUNTIME_DIR=$DESKLING_GNOME_SHELL_RUNTIME_DIR
export DESKLING_MUTTER_WAYLAND_DISPLAY=$DESKLING_GNOME_SHELL_WAYLAND_DISPLAY
export DESKLING_MUTTER_RUNNER=$DESKLING_GNOME_SHELL_RUNNER
exec "$@"
