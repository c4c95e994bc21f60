"""Drives tls_session.sh's server: plain and TLS greetings, then SIGHUP reload.

Usage: tls_session.py PLAIN_PORT TLS_PORT WORK_DIR SERVER_PID
"""
import os
import shutil
import signal
import socket
import ssl
import sys
import time
import warnings

PROMPT = b"\x1b[35m>"
ASK = b"leave the server:"  # the account prompt ends so, folded at 80 columns


def read_until(sock, want, limit=10.0):
    data = b""
    sock.settimeout(limit)
    while want not in data:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def tls_connect(port, ca):
    ctx = ssl.create_default_context(cafile=ca)
    ctx.check_hostname = False
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    return ctx.wrap_socket(raw)


def subject(sock):
    return dict(x[0] for x in sock.getpeercert()["subject"])["commonName"]


def main():
    port, tls_port, work, pid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    first, second = f"{work}/first.test.pem", f"{work}/second.test.pem"

    plain = socket.create_connection(("127.0.0.1", port), timeout=10)
    want = read_until(plain, ASK + b"\r\n" + PROMPT)
    if not want.endswith(ASK + b"\r\n" + PROMPT):
        sys.exit(f"plain greeting: {want!r}")
    with open(f"{work}/plain_greeting", "wb") as f:
        f.write(want)

    player = tls_connect(tls_port, first)
    if player.version() not in ("TLSv1.2", "TLSv1.3"):
        sys.exit(f"protocol {player.version()}")
    if subject(player) != "first.test":
        sys.exit(f"first subject {subject(player)}")
    got = read_until(player, ASK + b"\r\n" + PROMPT)
    if got != want:
        sys.exit(f"TLS greeting differs:\n{got!r}\n{want!r}")

    # An old protocol is refused (the client's own library may refuse it first).
    warnings.simplefilter("ignore", DeprecationWarning)
    old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    old.check_hostname = False
    old.verify_mode = ssl.CERT_NONE
    old.maximum_version = ssl.TLSVersion.TLSv1_1
    try:
        old.minimum_version = ssl.TLSVersion.TLSv1
        old.wrap_socket(socket.create_connection(("127.0.0.1", tls_port), timeout=10))
        sys.exit("a TLS 1.1 handshake succeeded")
    except (ssl.SSLError, OSError, ValueError):
        pass

    # A renewed certificate: files replaced, then SIGHUP.
    shutil.copy(second, f"{work}/data/tls/cert.pem")
    shutil.copy(f"{work}/second.test.key", f"{work}/data/tls/key.pem")
    log = f"{work}/server.log"
    os.kill(pid, signal.SIGHUP)
    for _ in range(100):
        with open(log) as f:
            if f.read().count("TLS certificate loaded") >= 2:
                break
        time.sleep(0.1)
    else:
        sys.exit("SIGHUP did not reload the certificate")
    renewed = tls_connect(tls_port, second)
    if subject(renewed) != "second.test":
        sys.exit(f"renewed subject {subject(renewed)}")
    renewed.close()

    # The player from before the reload still plays.
    player.sendall(b"\r\n")
    reply = read_until(player, b"Enter text to use for your new account ID")
    if b"Your account ID can be anything" not in reply:
        sys.exit(f"player after reload: {reply!r}")
    player.close()
    plain.close()


if __name__ == "__main__":
    main()
