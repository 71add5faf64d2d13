# shellcheck shell=bash
# Sourced by the package tests (as root): a throwaway account with a home under /home and a
# runtime folder under /run/user, as a login would give it, and a private systemd user manager
# for it. Everything made here is undone by throwaway_account_remove.
#
# Where no systemd runs as PID 1 (a container), the manager is started the way logind would
# start it, by hand: in a mount namespace of its own where /run/systemd/system exists (what
# makes systemd believe it was booted with systemd), in a control group delegated to the account.

throwaway_user=deskling-svctest
throwaway_home=
throwaway_runtime=
throwaway_manager_pid=
throwaway_cgroup=deskling-svctest-$$
throwaway_created_user=0

throwaway_account_create() {
  if ! id "$throwaway_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      "$throwaway_user"
    throwaway_created_user=1
  fi
  mkdir -p /home
  throwaway_home=$(mktemp -d /home/deskling-test.XXXXXX)
  throwaway_runtime=/run/user/$(id -u "$throwaway_user")
  [ ! -e "$throwaway_runtime" ] || { echo "$throwaway_runtime is in use"; return 1; }
  mkdir -p /run/user
  install -d -m 0700 -o "$throwaway_user" -g "$throwaway_user" "$throwaway_runtime"
  chown "$throwaway_user": "$throwaway_home"
  chmod 0755 "$throwaway_home"   # so root's checks can read the outputs
  throwaway_prefix=(setpriv --reuid="$throwaway_user" --regid="$throwaway_user" --clear-groups
    env -i HOME="$throwaway_home" XDG_RUNTIME_DIR="$throwaway_runtime" PATH=/usr/bin:/bin
    LANG=C.UTF-8)
}

# as_throwaway COMMAND...: runs a command as the account, with only its login's environment.
# "${throwaway_prefix[@]}" COMMAND... & does the same in the background, where $! is then the
# command's own process (setpriv and env replace themselves with it).
throwaway_prefix=()
as_throwaway() { "${throwaway_prefix[@]}" "$@"; }

# Starts `systemd --user` for the account. What a login's manager would start besides (D-Bus,
# PipeWire, keyring sockets and services) is masked, so that the test sees no session services.
throwaway_manager_start() {
  local units=$throwaway_home/.config/systemd/user unit h
  as_throwaway mkdir -p "$units"
  for unit in /usr/lib/systemd/user/*.socket /{etc,usr/lib}/systemd/user/*.wants/*; do
    [ -e "$unit" ] && as_throwaway ln -sf /dev/null "$units/$(basename "$unit")"
  done
  for h in systemd unified; do
    [ -d /sys/fs/cgroup/$h ] || continue
    mkdir -p "/sys/fs/cgroup/$h/$throwaway_cgroup"
    chown -R "$throwaway_user": "/sys/fs/cgroup/$h/$throwaway_cgroup"
  done
  unshare --mount --propagation private bash -c '
    set -e
    mkdir -p /run/systemd
    mount -t tmpfs -o mode=0755 tmpfs /run/systemd
    # /run/systemd/unit-root is where the file-system namespace of a service is put together; a
    # booted system has it, and without it PrivateUsers= with any file-system option fails.
    mkdir -p /run/systemd/system /run/systemd/unit-root
    for h in systemd unified; do
      [ ! -d /sys/fs/cgroup/$h/$1 ] || echo $$ > /sys/fs/cgroup/$h/$1/cgroup.procs
    done
    shift
    exec "$@"' manager "$throwaway_cgroup" \
    setpriv --reuid="$throwaway_user" --regid="$throwaway_user" --clear-groups \
    env -i HOME="$throwaway_home" XDG_RUNTIME_DIR="$throwaway_runtime" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 /lib/systemd/systemd --user >"$throwaway_home/manager.log" 2>&1 &
  throwaway_manager_pid=$!
  local deadline=$((SECONDS + 15)) state
  while :; do
    # (is-system-running would say "offline": outside the namespace nothing looks booted.)
    state=$(as_throwaway timeout 5 systemctl --user show -P SystemState 2>/dev/null || true)
    case $state in running | degraded) break ;; esac
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$throwaway_manager_pid" 2>/dev/null; then
      echo "The private systemd user manager did not start:"; cat "$throwaway_home/manager.log"
      return 1
    fi
    sleep 0.2
  done
}

# tsystemctl ARGS...: systemctl --user of the account's manager, never waiting over 30 seconds.
tsystemctl() { as_throwaway timeout 30 systemctl --user "$@"; }

throwaway_account_remove() {
  local h
  if [ -n "$throwaway_manager_pid" ]; then
    kill -TERM "$throwaway_manager_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$throwaway_manager_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$throwaway_manager_pid" 2>/dev/null || true
    wait "$throwaway_manager_pid" 2>/dev/null || true
  fi
  for h in unified systemd; do
    [ -d "/sys/fs/cgroup/$h/$throwaway_cgroup" ] || continue
    [ ! -e "/sys/fs/cgroup/$h/$throwaway_cgroup/cgroup.kill" ] ||
      echo 1 >"/sys/fs/cgroup/$h/$throwaway_cgroup/cgroup.kill" 2>/dev/null || true
    for _ in $(seq 25); do
      find "/sys/fs/cgroup/$h/$throwaway_cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
      [ -d "/sys/fs/cgroup/$h/$throwaway_cgroup" ] || break
      sleep 0.2
    done
  done
  # Whatever the account still runs was started here: ended by its process ids.
  if id "$throwaway_user" >/dev/null 2>&1; then
    local pids
    pids=$(ps -o pid= -u "$throwaway_user" || true)
    # shellcheck disable=SC2086
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  fi
  [ -z "$throwaway_home" ] || rm -rf "$throwaway_home"
  [ -z "$throwaway_runtime" ] || rm -rf "$throwaway_runtime"
  [ $throwaway_created_user = 0 ] || userdel "$throwaway_user" 2>/dev/null || true
}
