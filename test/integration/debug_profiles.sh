#!/bin/bash
# The built server program's profiles, as an administrator asks for them with #DEBUG:
# the memory profile needs the allocator the program is linked with, so only the
# program itself shows that it works.
#
# Usage: debug_profiles.sh SERVER_BINARY DATA_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
source "$here/server.sh"

start_server debug "$1" "$2" "Debug.AllowDebug: true" "Debug.Admins: debug-admin-account"

expect -f "$here/debug_profiles.exp" "$port" || fail "the session failed (status $?)"
# The profiles are written in the server's working directory.
for file in memprof cpuprof; do
  [[ -s "$work/$file" ]] || fail "no $file written"
done
grep -q "heap profile" "$work/memprof" || fail "memprof is not a heap profile"
echo "debug profiles passed on port $port"
