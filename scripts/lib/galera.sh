# Functions to run a private three-node MariaDB Galera cluster on the loopback, from Debian's
# galera-4 and mariadb-server packages. Sourced by scripts/test and bench/import/run; the
# tests source it too, to bring the cluster back to three members after killing nodes.
#
# A cluster lives in one folder: node1 ... node3 (data, socket, pid file, log), each node's
# option file nodeN.cnf, and ports.env with every port. Nodes run as the `mysql` user, since
# the rsync state transfer refuses to run as root; the folder is theirs for that reason.

galera_available() {
  [ -f /usr/lib/galera/libgalera_smm.so ] && command -v wsrep_sst_rsync >/dev/null && command -v rsync >/dev/null
}

# galera_free_ports N: prints N distinct free TCP ports on the loopback, one a line.
galera_free_ports() {
  python3 - "$1" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); held.append(s)
for s in held: print(s.getsockname()[1])
for s in held: s.close()
PY
}

# galera_cluster_start DIR: makes the cluster's folder and starts its three nodes, the first
# one founding the cluster and the other two joining it by a state transfer from it. Returns
# when all three answer and the cluster counts three members.
galera_cluster_start() {
  local dir=$1 ports n
  mkdir -p "$dir"
  # The mysql user must reach the folder, and the client ports must not leak to other users.
  chmod 755 "$dir"
  mapfile -t ports < <(galera_free_ports 12)
  {
    for n in 1 2 3; do
      local i=$(((n - 1) * 4))
      echo "GALERA_NODE${n}_PORT=${ports[i]}"
      echo "GALERA_NODE${n}_GCOMM=${ports[i + 1]}"
      echo "GALERA_NODE${n}_IST=${ports[i + 2]}"
      echo "GALERA_NODE${n}_SST=${ports[i + 3]}"
    done
  } >"$dir/ports.env"
  # Each node's temporary files in a folder of its own, outside the data that a joining node
  # copies (see mariadb_start).
  for n in 1 2 3; do
    galera_write_options "$dir" "$n"
    mkdir -p "$dir/tmp$n"
  done
  chown -R mysql:mysql "$dir"
  mariadb-install-db --defaults-file="$dir/node1.cnf" --user=mysql \
    --auth-root-authentication-method=normal --skip-test-db </dev/null >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; return 1; }
  galera_node_start "$dir" 1 --wsrep-new-cluster || return 1
  mariadb --no-defaults --socket="$dir/node1/mariadb.sock" -uroot -e 'create database if not exists test' || return 1
  galera_node_start "$dir" 2 || return 1
  galera_node_start "$dir" 3 || return 1
  galera_wait_size "$dir" 3
}

galera_write_options() {
  local dir=$1 n=$2
  # shellcheck disable=SC1091
  source "$dir/ports.env"
  local port gcomm ist sst
  port=$(eval echo "\$GALERA_NODE${n}_PORT")
  gcomm=$(eval echo "\$GALERA_NODE${n}_GCOMM")
  ist=$(eval echo "\$GALERA_NODE${n}_IST")
  sst=$(eval echo "\$GALERA_NODE${n}_SST")
  # Short failure detection (a node is suspected after 2 s, evicted after 4 s), so that a
  # test losing a node waits seconds, not the default quarter minute; small buffers, since
  # the tests' tables are small and the machine is shared.
  cat >"$dir/node$n.cnf" <<EOF
[mysqld]
datadir=$dir/node$n
socket=$dir/node$n/mariadb.sock
pid-file=$dir/node$n/mariadb.pid
tmpdir=$dir/tmp$n
log-error=$dir/node$n/error.log
port=$port
bind-address=127.0.0.1
user=mysql
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
innodb-buffer-pool-size=32M
innodb-log-file-size=32M
performance-schema=OFF
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
wsrep-on=ON
wsrep-provider=/usr/lib/galera/libgalera_smm.so
wsrep-cluster-name=vardelo-test
wsrep-cluster-address=gcomm://127.0.0.1:$GALERA_NODE1_GCOMM,127.0.0.1:$GALERA_NODE2_GCOMM,127.0.0.1:$GALERA_NODE3_GCOMM
wsrep-node-name=node$n
wsrep-node-address=127.0.0.1:$gcomm
wsrep-node-incoming-address=127.0.0.1:$port
wsrep-provider-options=base_host=127.0.0.1;base_port=$gcomm;ist.recv_addr=127.0.0.1:$ist;gcache.size=64M;evs.keepalive_period=PT0.5S;evs.suspect_timeout=PT2S;evs.inactive_timeout=PT4S;evs.install_timeout=PT4S
wsrep-sst-method=rsync
wsrep-sst-receive-address=127.0.0.1:$sst
EOF
}

# galera_node_start DIR N [OPTION...]: starts node N and waits until it has joined (or
# founded) the cluster and takes statements.
galera_node_start() {
  local dir=$1 n=$2
  shift 2
  mkdir -p "$dir/node$n" && chown mysql:mysql "$dir/node$n"
  mariadbd --defaults-file="$dir/node$n.cnf" "$@" </dev/null >/dev/null 2>&1 &
  # Tests kill nodes; the shell that started one need not report it.
  disown
  local i ready
  for i in $(seq 1 300); do
    ready=$(mariadb --no-defaults --socket="$dir/node$n/mariadb.sock" -uroot -N -e \
      "select variable_value from information_schema.global_status where variable_name = 'wsrep_ready'" \
      </dev/null 2>/dev/null) || ready=
    [ "$ready" = "ON" ] && return 0
    sleep 0.2
  done
  echo "Galera node $n did not start; its log:" >&2
  tail -n 60 "$dir/node$n/error.log" >&2
  return 1
}

# galera_wait_size DIR SIZE: waits until node 1 sees a primary component of SIZE members.
galera_wait_size() {
  local dir=$1 size=$2 i seen
  for i in $(seq 1 150); do
    seen=$(mariadb --no-defaults --socket="$dir/node1/mariadb.sock" -uroot -N -e \
      "select variable_value from information_schema.global_status where variable_name = 'wsrep_cluster_size'" \
      </dev/null 2>/dev/null) || seen=
    [ "$seen" = "$size" ] && return 0
    sleep 0.2
  done
  echo "The cluster did not reach $size members (node 1 sees ${seen:-none})" >&2
  return 1
}

# galera_node_running DIR N: whether node N's server is alive. A killed node leaves its pid
# file behind, so the pid must still be a server's.
galera_node_running() {
  local pidfile="$1/node$2/mariadb.pid" pid
  [ -f "$pidfile" ] || return 1
  pid=$(cat "$pidfile")
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ]
}

# galera_node_status DIR N VARIABLE: a global status variable of node N, or nothing when the
# node does not answer.
galera_node_status() {
  mariadb --no-defaults --socket="$1/node$2/mariadb.sock" -uroot -N -e \
    "select variable_value from information_schema.global_status where variable_name = '$3'" \
    </dev/null 2>/dev/null
}

# galera_cluster_heal DIR: brings the cluster back to three members after nodes were killed.
# Nodes left without a primary component (a majority was killed) wait for it for good, so the
# one of them that committed most founds a new one (pc.bootstrap), as an operator would; then
# every node that is down starts again and joins by a state transfer.
galera_cluster_heal() {
  local dir=$1 n primary="" best="" best_seqno=-2 seqno size i settled running=()
  for n in 1 2 3; do galera_node_running "$dir" "$n" && running+=("$n"); done
  # A node still counts killed peers as members until it evicts them, seconds later; what it
  # says before that is no answer yet.
  for i in $(seq 1 100); do
    settled=1
    for n in "${running[@]}"; do
      size=$(galera_node_status "$dir" "$n" wsrep_cluster_size)
      [ "$(galera_node_status "$dir" "$n" wsrep_cluster_status)" = Primary ] &&
        [ "${size:-0}" -gt "${#running[@]}" ] && settled=0
    done
    [ "$settled" = 1 ] && break
    sleep 0.2
  done
  for n in "${running[@]}"; do
    [ "$(galera_node_status "$dir" "$n" wsrep_cluster_status)" = Primary ] && primary=$n
    seqno=$(galera_node_status "$dir" "$n" wsrep_last_committed)
    if [ -n "$seqno" ] && [ "$seqno" -gt "$best_seqno" ]; then best=$n best_seqno=$seqno; fi
  done
  if [ -z "$primary" ]; then
    [ -n "$best" ] || { echo "No Galera node answers; the cluster cannot be healed" >&2; return 1; }
    mariadb --no-defaults --socket="$dir/node$best/mariadb.sock" -uroot -e \
      "set global wsrep_provider_options = 'pc.bootstrap=YES'" </dev/null || return 1
    for i in $(seq 1 150); do
      [ "$(galera_node_status "$dir" "$best" wsrep_ready)" = ON ] && break
      sleep 0.2
    done
  fi
  # The nodes that are down start side by side: each waits mostly for the state transfer's
  # scripts, and a joiner that finds no donor free asks again.
  local starting=() failed=0 pid
  for n in 1 2 3; do
    galera_node_running "$dir" "$n" && continue
    (
      position=$(galera_node_position "$dir" "$n")
      galera_node_start "$dir" "$n" ${position:+--wsrep-start-position="$position"}
    ) &
    starting+=($!)
  done
  for pid in "${starting[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" = 0 ] && galera_wait_size "$dir" 3
}

# galera_node_position DIR N: the position in the cluster's history (uuid:seqno) that node N's
# data holds, by a recovery run of the server; nothing when it knows none. A killed node leaves
# none in grastate.dat, and started without one it would be sent the whole data folder, where
# with one a peer sends only the transactions it missed.
galera_node_position() {
  local dir=$1 n=$2 log="$1/node$2/recover.log"
  rm -f "$log"
  timeout 120 mariadbd --defaults-file="$dir/node$n.cnf" --wsrep-recover --log-error="$log" </dev/null >/dev/null 2>&1 \
    || return 0
  sed -n 's/.*WSREP: Recovered position: \([0-9a-f-]*:[0-9]*\)$/\1/p' "$log" | tail -n 1
}

# galera_node_stop DIR N: stops node N cleanly and waits for it; kills it after 30 s.
galera_node_stop() {
  local pidfile="$1/node$2/mariadb.pid" pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}

# galera_cluster_stop DIR: stops every node still running.
galera_cluster_stop() {
  local n
  for n in 3 2 1; do galera_node_stop "$1" "$n" || true; done
}
