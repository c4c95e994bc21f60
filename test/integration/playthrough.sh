#!/bin/bash
# Plays the bundled world's star-readers' thread to its end with the telnet client
# against the built server program, on a scratch copy of the data directory.
#
# Usage: playthrough.sh SERVER_BINARY DATA_DIR
set -u

server_binary=$1
data_dir=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/veskar-playthrough-XXXXXX)
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- session ---" >&2
  cat "$work/session.log" >&2
  echo "--- server log ---" >&2
  cat "$work/server.log" >&2
  exit 1
}

# A copy of the bundled data with no players, a port the system picks and no web port.
mkdir "$work/data" "$work/data/players"
cp -r "$data_dir/zones" "$work/data/zones"
sed -e 's/^Server\.Port:.*/Server.Port: 0/' -e 's/^Server\.WebPort:.*/Server.WebPort:/' \
  "$data_dir/config.vsk" >"$work/data/config.vsk"
grep -q '^Server.Port: 0$' "$work/data/config.vsk" || fail "could not set Server.Port in config.vsk"

VESKAR_DIR="$work/data" "$server_binary" 2>"$work/server.log" &
server_pid=$!

port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*Accepting connections on: 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
  [[ -n $port ]] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the server ended before it listened"
  sleep 0.1
done
[[ -n $port ]] || fail "the server did not start listening"

expect -f "$here/playthrough.exp" "$port" "$work/session.log" ||
  fail "the play-through failed (status $?)"
kill -0 "$server_pid" 2>/dev/null || fail "the server is no longer running"
echo "play-through passed on port $port"
