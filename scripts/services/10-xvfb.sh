# A private X server for capture and input tests. -noreset keeps the server
# (and the pointer) as it is when the last client disconnects.
start_xvfb() {
  local n=99
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$DESKLING_SERVICE_DIR/xvfb.log" 2>&1 &
  DESKLING_XVFB_PID=$!
  export DISPLAY=":$n"
  deskling_wait_for 20 xdpyinfo -display "$DISPLAY" || { cat "$DESKLING_SERVICE_DIR/xvfb.log"; return 1; }
  # A fresh Xvfb has no primary output; the host's main display is the primary monitor.
  xrandr --output screen --primary || true
  echo "Xvfb on $DISPLAY (pid $DESKLING_XVFB_PID)"
}

stop_xvfb() {
  [ -n "${DESKLING_XVFB_PID:-}" ] && kill "$DESKLING_XVFB_PID" 2>/dev/null && wait "$DESKLING_XVFB_PID" 2>/dev/null
  return 0
}
