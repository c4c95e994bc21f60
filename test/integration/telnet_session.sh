#!/bin/bash
# A scripted session with the telnet client against the built server program: create
# an account, leave, come back, log in with the password and leave again. With "hide"
# the server runs with Login.HidePassword, and the typed passwords must not appear on
# the client's screen; without it they must (so the check sees what it looks for).
#
# Usage: telnet_session.sh SERVER_BINARY DATA_DIR [hide]
set -u

server_binary=$1
data_dir=$2
hide=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/veskar-telnet-XXXXXX)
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
if [[ $hide == hide ]]; then
  sed -i 's/^Server\.Port: 0$/&\nLogin.HidePassword: true/' "$work/data/config.vsk"
  grep -q '^Login.HidePassword: true$' "$work/data/config.vsk" || fail "could not set Login.HidePassword"
fi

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

expect -f "$here/telnet_session.exp" "$port" "$hide" || fail "the telnet session failed (status $?)"

kill -0 "$server_pid" 2>/dev/null || fail "the server is no longer running"
key=$(printf '%s' "telnet-session-account" | md5sum | cut -d' ' -f1)
[[ -f "$work/data/players/$key.vsk" ]] || fail "no player file $key.vsk"
grep -q "Account login: $key.vsk" "$work/server.log" || fail "the login was not logged"
echo "telnet session passed on port $port"
