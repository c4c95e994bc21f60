# What the shell tests of the server program share, sourced by each: a scratch copy of
# the bundled data with no players, the server started on it with a port the system
# picks and no web port, and clean-up at exit.
#
# After start_server: $work is the scratch directory (the server's log is
# $work/server.log), $server_pid the server's process and $port its telnet port.

work=
server_pid=
session_log= # set by a test to have fail show the session before the server's log

cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  [[ -n $work ]] && rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -n $session_log ]]; then
    echo "--- session ---" >&2
    cat "$session_log" >&2
  fi
  echo "--- server log ---" >&2
  cat "$work/server.log" >&2
  exit 1
}

# start_server NAME SERVER_BINARY DATA_DIR [SETTING...]: NAME names the scratch
# directory; each SETTING ("Login.HidePassword: true", no slash) is added to the
# configuration after the port.
start_server() {
  local name=$1 server_binary=$2 data_dir=$3 setting
  shift 3
  work=$(mktemp -d "/tmp/veskar-$name-XXXXXX")
  mkdir "$work/data"  # the server makes players/ itself
  cp -r "$data_dir/zones" "$work/data/zones"
  sed -e 's/^Server\.Port:.*/Server.Port: 0/' -e 's/^Server\.WebPort:.*/Server.WebPort:/' \
    "$data_dir/config.vsk" >"$work/data/config.vsk"
  grep -q '^Server.Port: 0$' "$work/data/config.vsk" || fail "could not set Server.Port in config.vsk"
  for setting in "$@"; do
    sed -i "s/^Server\\.Port: 0\$/&\\n$setting/" "$work/data/config.vsk"
    grep -qxF "$setting" "$work/data/config.vsk" || fail "could not set $setting"
  done

  # In the scratch directory, where the server writes what #DEBUG asks of it.
  (cd "$work" && VESKAR_DIR="$work/data" exec "$server_binary" 2>"$work/server.log") &
  server_pid=$!

  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*Accepting connections on: 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
    [[ -n $port ]] && break
    kill -0 "$server_pid" 2>/dev/null || fail "the server ended before it listened"
    sleep 0.1
  done
  [[ -n $port ]] || fail "the server did not start listening"
}
