#!/bin/bash
# A scripted session with the telnet client against the built server program: create
# an account, leave, come back, log in with the password and leave again. With "hide"
# the server runs with Login.HidePassword, and the typed passwords must not appear on
# the client's screen; without it they must (so the check sees what it looks for).
#
# Usage: telnet_session.sh SERVER_BINARY DATA_DIR [hide]
set -u

hide=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/server.sh"

if [[ $hide == hide ]]; then
  start_server telnet "$1" "$2" "Login.HidePassword: true"
else
  start_server telnet "$1" "$2"
fi

expect -f "$here/telnet_session.exp" "$port" "$hide" || fail "the telnet session failed (status $?)"

kill -0 "$server_pid" 2>/dev/null || fail "the server is no longer running"
key=$(printf '%s' "telnet-session-account" | md5sum | cut -d' ' -f1)
[[ -f "$work/data/players/$key.vsk" ]] || fail "no player file $key.vsk"
grep -q "Account login: $key.vsk" "$work/server.log" || fail "the login was not logged"
echo "telnet session passed on port $port"
