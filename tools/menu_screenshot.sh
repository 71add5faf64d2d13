#!/usr/bin/env bash
# tools/menu_screenshot.sh BUILD_DIR OUT.png
# A picture of the installed application menu entry with its icon: installs BUILD_DIR into a
# throwaway folder, lists its desktop entries with rofi's application launcher (drun) on a
# private Xvfb, and grabs the launcher's window with ffmpeg. Needs rofi, xvfb, xdotool, ffmpeg.
# A one-off for notes and reviews; no test runs it.
set -euo pipefail
build=$(cd "$1" && pwd); out=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

DESTDIR=$work/root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$work/root$prefix
# The entry names its program by the absolute installed path, which a throwaway folder is not:
# point it into the folder so the launcher lists it.
sed -i "s#^\(Try\)\?Exec=$prefix/#\1Exec=$root/#" "$root/share/applications/"*.desktop

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 900x560x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$displayfd" number
export DISPLAY=:$number HOME=$work XDG_CACHE_HOME=$work/cache
export XDG_DATA_DIRS=$root/share:/usr/share PATH=$root/bin:$PATH
rofi -show drun -show-icons -icon-theme hicolor -drun-match-fields name,generic,keywords \
  -theme-str 'window {width: 640px;} listview {lines: 3;} element-icon {size: 40px;}' \
  >"$work/rofi.log" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --class rofi | head -n 1)
sleep 1  # the icons load after the window maps
xdotool mousemove 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
margin=20
ffmpeg -loglevel error -y -f x11grab -video_size 900x560 -i "$DISPLAY" -frames:v 1 \
  -vf "crop=$((WIDTH + 2 * margin)):$((HEIGHT + 2 * margin)):$((X - margin)):$((Y - margin))" "$out"
echo "$out"
