"""Drives tls_session.sh's server: plain, TLS and wss greetings, the page over https,
then SIGHUP reload.

Usage: tls_session.py PLAIN_PORT TLS_PORT WEB_PORT WORK_DIR SERVER_PID INDEX_HTML
"""
import base64
import os
import shutil
import signal
import socket
import ssl
import sys
import time
import urllib.request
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


class WebSocket:
    """The client end of a WebSocket over sock, as much of it as the test needs: text
    frames out (masked), frames in (never masked by a server)."""

    def __init__(self, sock, port):
        self.sock = sock
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                      f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = read_until(sock, b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101 "):
            sys.exit(f"wss upgrade: {head!r}")
        self.buf = head[head.index(b"\r\n\r\n") + 4:]

    def need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("the WebSocket ended")
            self.buf += chunk

    def frame(self):
        """The next frame: its opcode and payload."""
        self.need(2)
        n, at = self.buf[1] & 0x7F, 2
        if n >= 126:
            size = 2 if n == 126 else 8
            self.need(2 + size)
            n, at = int.from_bytes(self.buf[2:2 + size], "big"), 2 + size
        self.need(at + n)
        op, data = self.buf[0] & 0x0F, self.buf[at:at + n]
        self.buf = self.buf[at + n:]
        return op, data

    def read_until(self, want):
        text = b""
        while want not in text:
            op, data = self.frame()
            if op == 8:  # the server closed
                break
            text += data
        return text

    def send(self, text):
        mask = os.urandom(4)
        data = bytes(c ^ mask[i % 4] for i, c in enumerate(text))
        size = bytes([0x80 | len(data)]) if len(data) < 126 else b"\xfe" + len(data).to_bytes(2, "big")
        self.sock.sendall(b"\x81" + size + mask + data)


def main():
    port, tls_port, web_port = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    work, pid, index_html = sys.argv[4], int(sys.argv[5]), sys.argv[6]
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

    # The web port speaks https: the page as it is built in, and a wss player greeted
    # with the plain port's bytes.
    page = ssl.create_default_context(cafile=first)
    page.check_hostname = False
    with urllib.request.urlopen(f"https://127.0.0.1:{web_port}/", context=page, timeout=10) as r:
        body = r.read()
        if r.status != 200 or not r.headers["Content-Type"].startswith("text/html"):
            sys.exit(f"https GET /: {r.status} {r.headers['Content-Type']}")
    with open(index_html, "rb") as f:
        if body != f.read():
            sys.exit("https GET / is not the client page")
    web = tls_connect(web_port, first)
    if subject(web) != "first.test":
        sys.exit(f"web subject {subject(web)}")
    web_player = WebSocket(web, web_port)
    got = web_player.read_until(ASK + b"\r\n" + PROMPT)
    if got != want:
        sys.exit(f"wss greeting differs:\n{got!r}\n{want!r}")
    try:
        plain_web = socket.create_connection(("127.0.0.1", web_port), timeout=10)
        plain_web.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        if plain_web.recv(4096).startswith(b"HTTP/"):
            sys.exit("the https port answered plain http")
    except OSError:
        pass

    # An old protocol is refused (the client's own library may refuse it first).
    warnings.simplefilter("ignore", DeprecationWarning)
    old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    old.check_hostname = False
    old.verify_mode = ssl.CERT_NONE
    old.maximum_version = ssl.TLSVersion.TLSv1_1
    for p in (tls_port, web_port):
        try:
            old.minimum_version = ssl.TLSVersion.TLSv1
            old.wrap_socket(socket.create_connection(("127.0.0.1", p), timeout=10))
            sys.exit(f"a TLS 1.1 handshake succeeded on port {p}")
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
    renewed = tls_connect(web_port, second)
    if subject(renewed) != "second.test":
        sys.exit(f"renewed web subject {subject(renewed)}")
    renewed.close()

    # The player from before the reload still plays.
    player.sendall(b"\r\n")
    reply = read_until(player, b"Enter text to use for your new account ID")
    if b"Your account ID can be anything" not in reply:
        sys.exit(f"player after reload: {reply!r}")
    web_player.send(b"")
    reply = web_player.read_until(b"Enter text to use for your new account ID")
    if b"Your account ID can be anything" not in reply:
        sys.exit(f"web player after reload: {reply!r}")
    player.close()
    web.close()
    plain.close()


if __name__ == "__main__":
    main()
