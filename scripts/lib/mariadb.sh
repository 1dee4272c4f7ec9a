# Functions to run a private MariaDB server from Debian's mariadb-server-core binaries.
# Sourced by scripts/run and scripts/test.

# mariadb_free_port: prints a free TCP port on the loopback.
mariadb_free_port() {
  python3 - <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

# mariadb_start DATADIR PORT [OPTION...]: initialises DATADIR when it is new (root without a
# password, a `test` database), then starts a server on 127.0.0.1:PORT with its socket in
# DATADIR and waits until it answers. Further options go to the server after its usual ones
# and so override them. The server's pid is in DATADIR/mariadb.pid. Its temporary files go to
# DATADIR.tmp: a server that starts deletes the temporary tables it finds in its folder, which
# in a shared /tmp may be those of another server being initialised at that moment.
mariadb_start() {
  local datadir=$1 port=$2 user_opt=()
  shift 2
  local tmpdir="${datadir%/}.tmp"
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  mkdir -p "$datadir" "$tmpdir"
  if [ ! -d "$datadir/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$datadir" --tmpdir="$tmpdir" "${user_opt[@]}" \
      --auth-root-authentication-method=normal --skip-test-db </dev/null >"$datadir/install.log" 2>&1 \
      || { cat "$datadir/install.log" >&2; return 1; }
  fi
  mariadbd --no-defaults --datadir="$datadir" --tmpdir="$tmpdir" "${user_opt[@]}" \
    --socket="$datadir/mariadb.sock" --port="$port" --bind-address=127.0.0.1 \
    --pid-file="$datadir/mariadb.pid" --log-error="$datadir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=256M "$@" </dev/null >/dev/null 2>&1 &
  local i login=(--no-defaults --socket="$datadir/mariadb.sock" -uroot)
  # A server whose root password was set by an earlier run is reached with that password.
  [ -n "${MARIADB_ROOT_PASSWORD:-}" ] && login+=(--password="$MARIADB_ROOT_PASSWORD")
  for i in $(seq 1 300); do
    if mariadb "${login[@]}" -e 'create database if not exists test' </dev/null >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  echo "MariaDB did not start; its log:" >&2
  cat "$datadir/error.log" >&2
  return 1
}

# mariadb_stop DATADIR: stops the server started by mariadb_start and waits for it.
mariadb_stop() {
  local pidfile="$1/mariadb.pid" pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}
