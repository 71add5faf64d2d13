#!/usr/bin/env bash
# run-gnome-shell.sh DIR: run-mutter.sh with the real GNOME Shell as the compositor.
exec "$(dirname "$0")/run-mutter.sh" "$1" gnome-shell
