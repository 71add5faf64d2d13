# shellcheck shell=bash
# Sourced by the package tests: reading a headless host's JSON output, and one device session
# against it. Needs throwaway_account.sh (the session runs as the throwaway account).

session_code='' session_port='' session_frames=''

# wait_for_listener OUTPUT PID: waits up to 30 seconds for a JSON line with the pairing code and
# the port in the host's OUTPUT (while PID, when given, still runs); sets session_code and
# session_port.
wait_for_listener() {
  local output=$1 pid=${2:-} line
  session_code='' session_port=''
  for _ in $(seq 150); do
    line=$(grep '"port":[0-9]' "$output" 2>/dev/null | grep '"code":"' | tail -1 || true)
    if [ -n "$line" ]; then
      session_code=$(sed -E 's/.*"code":"([^"]+)".*/\1/' <<<"$line")
      session_port=$(sed -E 's/.*"port":([0-9]+).*/\1/' <<<"$line")
      return 0
    fi
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# device_session DEVICE: the device connects to 127.0.0.1 with the code, moves the pointer (the
# cursor drawn into the frames is what changes on an idle display) and ends after 3 frames,
# within 60 seconds. Sets session_frames; fails when the device fails or saw fewer frames.
device_session() {
  local device=$1 moves=$throwaway_home/moves.jsonl events=$throwaway_home/device.jsonl i
  for i in $(seq 20); do
    printf '{"action":"move","x":%d,"y":%d}\n{"sleep":0.25}\n' $((i % 2 ? 30 : -30)) 10
  done | as_throwaway tee "$moves" >/dev/null
  session_frames=
  if ! as_throwaway timeout 60 "$device" --code "$session_code" --host 127.0.0.1 \
      --port "$session_port" --frames 3 --input "$moves" --json >"$events"; then
    echo "deskling-device failed:"; tail -3 "$events"; return 1
  fi
  session_frames=$(grep '"event":"summary"' "$events" | sed -E 's/.*"frames":([0-9]+).*/\1/')
  [ "${session_frames:-0}" -ge 3 ] || { echo "The device received ${session_frames:-no} frames."; return 1; }
}
