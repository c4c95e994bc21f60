#!/bin/bash
# Plays the bundled world's star-readers' thread to its end with the telnet client
# against the built server program, on a scratch copy of the data directory.
#
# Usage: playthrough.sh SERVER_BINARY DATA_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
source "$here/server.sh"

start_server playthrough "$1" "$2"
session_log=$work/session.log

expect -f "$here/playthrough.exp" "$port" "$work/session.log" ||
  fail "the play-through failed (status $?)"
kill -0 "$server_pid" 2>/dev/null || fail "the server is no longer running"
echo "play-through passed on port $port"
