#!/bin/bash
# The TLS telnet port and the https/wss web port of the built server program, with a
# self-signed certificate made here: the greeting comes byte for byte as on the plain
# port, to Python's ssl, to openssl s_client and through a wss WebSocket, and the page
# over https; SIGHUP picks up a new certificate, shown at the next handshake on both
# ports, while a telnet and a web player stay connected.
#
# Usage: tls_session.sh SERVER_BINARY DATA_DIR
set -u

server_binary=$1
data_dir=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/veskar-tls-XXXXXX)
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

# Two self-signed certificates; the server is pointed at tls/cert.pem and tls/key.pem.
make_cert() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=$1" -keyout "$work/$1.key" -out "$work/$1.pem" >/dev/null 2>&1 ||
    fail "openssl could not make a certificate"
}
make_cert first.test
make_cert second.test

mkdir "$work/data" "$work/data/tls"
cp -r "$data_dir/zones" "$work/data/zones"
cp "$work/first.test.pem" "$work/data/tls/cert.pem"
cp "$work/first.test.key" "$work/data/tls/key.pem"
sed -e 's/^Server\.Port:.*/Server.Port: 0/' -e 's/^Server\.WebPort:.*/Server.WebPort: 0/' \
  "$data_dir/config.vsk" >"$work/data/config.vsk"
sed -i 's/^Server\.Port: 0$/&\nServer.TLSPort: 0\nServer.TLSCert: tls\/cert.pem\nServer.TLSKey: tls\/key.pem\nServer.WebTLS: true/' \
  "$work/data/config.vsk"
grep -q '^Server.TLSPort: 0$' "$work/data/config.vsk" || fail "could not set Server.TLSPort"
grep -q '^Server.WebTLS: true$' "$work/data/config.vsk" || fail "could not set Server.WebTLS"

VESKAR_DIR="$work/data" "$server_binary" 2>"$work/server.log" &
server_pid=$!

port= tls_port= web_port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*Accepting connections on: 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
  tls_port=$(sed -n 's/.*Accepting TLS connections on: 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
  web_port=$(sed -n 's/.*Accepting web connections on: 127\.0\.0\.1:\([0-9]*\) (https).*/\1/p' \
    "$work/server.log")
  [[ -n $port && -n $tls_port && -n $web_port ]] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the server ended before it listened"
  sleep 0.1
done
[[ -n $port && -n $tls_port && -n $web_port ]] ||
  fail "the server did not start listening on its three ports"

python3 "$here/tls_session.py" "$port" "$tls_port" "$web_port" "$work" "$server_pid" \
  "$here/../../src/web/assets/index.html" || fail "the TLS session failed"

# openssl s_client reads the same greeting bytes (its stdin stays open a moment, so
# it does not close before the server has spoken).
sleep 1 | timeout 10 openssl s_client -quiet -no_ign_eof -connect "127.0.0.1:$tls_port" \
  -CAfile "$work/second.test.pem" -verify_return_error >"$work/s_client.out" 2>"$work/s_client.err"
cmp -s "$work/s_client.out" "$work/plain_greeting" || {
  cat "$work/s_client.err" >&2
  fail "s_client did not read the plain port's greeting bytes"
}

kill -0 "$server_pid" 2>/dev/null || fail "the server is no longer running"
echo "PASS"
