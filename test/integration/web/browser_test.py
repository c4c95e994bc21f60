#!/usr/bin/python3
"""Plays through the web client in headless Chromium, and looks at the status page.

Opens /, checks what a screen reader is given (the log's role, the names of the input
and buttons, the contrast of every colour), creates an account with the input masked
at both password prompts, enters the game and types LOOK, whose room title must reach
the live region in cyan; pastes three lines and sees three commands answered;
scrolls back and sees a line sent bring the log back to its end; checks the page at
360 x 740; leaves and logs in again through Reconnect; restarts the server under the
page and sees it connect again by itself, with what was typed meanwhile kept; then
checks that /status plots its series, also at 360 px, and that /metrics passes
promtool's check.

The server under test is either the web test server (--test-server BINARY, which
prints "listening on PORT") or the game server itself (--server BINARY --data DIR:
a copy of DIR's zones with a configuration that turns the web port on). Either picks
its own port, which the test reads from what it prints; nothing waits a fixed time.
With --tls the game server's web port speaks https and wss (Server.WebTLS) with a
self-signed certificate made for the run, which the browser is told to accept.

Exits 0 on success, 1 on a failure, and 77 (a skip) only when the browser cannot be
started here.
"""

import argparse
import json
import os
import re
import select
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
TIMEOUT = 20  # seconds for any one thing to show up
NARROW = (360, 740)

# The colour classes of the server's SGR codes 30-37 and 40-47.
COLOURS = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]


def skip(why):
    print(f"SKIPPED: the browser cannot start here: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as e:
    skip(f"no selenium ({e})")


# The line in which the game server names the web port it listens on.
WEB_PORT_LINE = re.compile(rb"Accepting web connections on: 127\.0\.0\.1:([0-9]+)")


def read_until(stream, pattern, proc, what):
    """Reads stream (a pipe) until pattern matches what has been read, which it returns
    with the match; raises when the program ends or TIMEOUT passes first."""
    fd = stream.fileno()
    seen = b""
    deadline = time.monotonic() + TIMEOUT
    while True:
        left = deadline - time.monotonic()
        ready = select.select([fd], [], [], max(0, left))[0] if left > 0 else []
        if not ready:
            raise RuntimeError(f"the server did not say {what} in {TIMEOUT} s: {seen[-2000:]!r}")
        chunk = os.read(fd, 65536)
        if not chunk:
            proc.wait()
            raise RuntimeError(f"the server exited with status {proc.returncode} before "
                               f"it said {what}: {seen[-2000:]!r}")
        seen += chunk
        match = pattern.search(seen)
        if match:
            return seen, match


class Server:
    """The server under test. The system picks its ports on the first start; a restart
    listens on the same web port again, as a server brought back by its operator does,
    so that the page finds it where it was."""

    def __init__(self, args):
        self.args = args
        self.proc = None
        self.tmp = None
        self.port = None
        self.log = []  # what the game server wrote to standard error, in chunks
        self.drain = None
        self.scheme = "https" if args.tls else "http"
        self.context = None  # for https: trusts the run's certificate
        if args.server:
            self.tmp = tempfile.mkdtemp(prefix="veskar-web-")
            shutil.copytree(os.path.join(args.data, "zones"), os.path.join(self.tmp, "zones"))
            os.mkdir(os.path.join(self.tmp, "players"))
        if args.tls:
            tls = os.path.join(self.tmp, "tls")
            os.mkdir(tls)
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-keyout", os.path.join(tls, "key.pem"),
                            "-out", os.path.join(tls, "cert.pem")],
                           check=True, capture_output=True)
            self.context = ssl.create_default_context(cafile=os.path.join(tls, "cert.pem"))
            self.context.check_hostname = False

    @property
    def base(self):
        """The address of the server's pages."""
        return f"{self.scheme}://127.0.0.1:{self.port}"

    def start(self):
        if self.args.server:
            with open(os.path.join(self.tmp, "config.vsk"), "w") as f:
                f.write("Server.Host: 127.0.0.1\nServer.Port: 0\n"
                        f"Server.WebHost: 127.0.0.1\nServer.WebPort: {self.port or 0}\n"
                        "Stats.Rate: 1s\n")
                if self.args.tls:
                    f.write("Server.WebTLS: true\n"
                            "Server.TLSCert: tls/cert.pem\nServer.TLSKey: tls/key.pem\n")
                f.write("%%\n")
            env = dict(os.environ, VESKAR_DIR=self.tmp)
            self.proc = subprocess.Popen([self.args.server], env=env, stderr=subprocess.PIPE)
            try:
                seen, match = read_until(self.proc.stderr, WEB_PORT_LINE, self.proc,
                                         "its web port")
            except RuntimeError:
                self.stop()
                raise
            self.log.append(seen)
            port = int(match.group(1))
            assert self.port in (None, port), f"the server came back on port {port}"
            self.port = port
            # The rest of the log is kept, so that the pipe never fills.
            self.drain = threading.Thread(target=self.keep_log, args=(self.proc.stderr,),
                                          daemon=True)
            self.drain.start()
            return
        port = str(self.port) if self.port else "0"
        self.proc = subprocess.Popen([self.args.test_server, "127.0.0.1", port],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("listening on "):
            self.stop()
            raise RuntimeError(f"the test server said {line!r}")
        self.port = int(line.split()[2])

    def keep_log(self, stream):
        for chunk in iter(lambda: os.read(stream.fileno(), 65536), b""):
            self.log.append(chunk)

    def stop(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()
            if self.drain:
                self.drain.join()
                self.drain = None
            for stream in (self.proc.stdout, self.proc.stderr):
                if stream:
                    stream.close()
            self.proc = None

    def remove(self):
        self.stop()
        if self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def get(self, path):
        """The body of GET path, as bytes."""
        with urllib.request.urlopen(self.base + path, timeout=TIMEOUT,
                                    context=self.context) as r:
            return r.read()


def start_browser(tls):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1000,900", "--force-device-scale-factor=1"):
        options.add_argument(arg)
    if tls:
        # The certificate was made for this run; nobody else trusts it.
        options.add_argument("--ignore-certificate-errors")
        options.accept_insecure_certs = True
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(options.binary_location) or not os.path.exists(driver_path):
        skip("chromium or chromedriver is not installed")
    try:
        return webdriver.Chrome(service=Service(driver_path), options=options)
    except WebDriverException as e:
        skip(str(e).splitlines()[0])


def log_lines(driver):
    """Every line of the log: its text."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#log > .line'))"
        ".map(function (l) { return l.textContent; });")


def screen(driver):
    return " ".join(t.strip() for t in log_lines(driver))


def fail(driver, what):
    raise AssertionError(f"{what}; the log reads:\n" + "\n".join(log_lines(driver)[-40:]))


def wait_until(driver, condition, failure):
    try:
        return WebDriverWait(driver, TIMEOUT).until(condition)
    except TimeoutException:
        fail(driver, failure)


def wait_for_text(driver, text):
    wait_until(driver, lambda d: text in screen(d), f"{text!r} never showed")


def box(driver):
    return driver.find_element(By.ID, "line")


def send(driver, line):
    box(driver).send_keys(line + Keys.ENTER)


def input_type(driver):
    return box(driver).get_attribute("type")


# The room titles shown in cyan, one for each LOOK answered, in the order shown.
TITLES_JS = """
return Array.from(document.querySelectorAll('#log span.ansi-cyan-fg'))
    .map(function (s) { return s.textContent.trim(); });
"""


def titles_shown(driver, titles):
    return [t for t in driver.execute_script(TITLES_JS) if t in titles]


PASTE_JS = """
var data = new DataTransfer();
data.setData('text/plain', arguments[0]);
var box = document.getElementById('line');
box.focus();
box.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true,
                                                cancelable: true}));
"""

# The contrast ratio (WCAG 2) of every colour class against what it is drawn on:
# a foreground against the log's background, a background under the log's text.
CONTRAST_JS = """
function luminance(css) {
  var c = css.match(/[0-9.]+/g).slice(0, 3).map(function (v) {
    v = v / 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
function ratio(a, b) {
  var la = luminance(a), lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}
var log = document.getElementById('log');
var logStyle = getComputedStyle(log);
var out = {};
arguments[0].forEach(function (colour) {
  ['', 'bright-'].forEach(function (bright) {
    var fg = document.createElement('span');
    fg.className = 'ansi-' + bright + colour + '-fg';
    var bg = document.createElement('span');
    bg.className = 'ansi-' + bright + colour + '-bg';
    log.appendChild(fg);
    log.appendChild(bg);
    out[fg.className] = ratio(getComputedStyle(fg).color, logStyle.backgroundColor);
    out[bg.className] = ratio(logStyle.color, getComputedStyle(bg).backgroundColor);
    log.removeChild(fg);
    log.removeChild(bg);
  });
});
return out;
"""

# What a screen reader is told about the page's controls.
NAMES_JS = """
function name(el) {
  if (el.getAttribute('aria-label')) return el.getAttribute('aria-label');
  if (el.id) {
    var label = document.querySelector('label[for="' + el.id + '"]');
    if (label) return label.textContent.trim();
  }
  return el.textContent.trim();
}
return Array.from(document.querySelectorAll('button, input, a')).map(function (el) {
  return [el.outerHTML.slice(0, 60), name(el), el.tabIndex, el.disabled === true];
});
"""

SCROLL_JS = """
var log = document.getElementById('log');
return [log.scrollHeight - log.scrollTop - log.clientHeight, log.scrollHeight, log.clientHeight];
"""

# Runs the script that follows once a frame has been laid out and drawn: its return
# value is passed to Selenium's callback.
AFTER_LAYOUT_JS = """
var done = arguments[arguments.length - 1];
var args = Array.prototype.slice.call(arguments, 0, -1);
requestAnimationFrame(function () { requestAnimationFrame(function () {
  done((function () {
"""

# Scrolls the log to its top and returns once the page has seen the scroll (its own
# listener, added first, runs before this one).
SCROLL_BACK_JS = """
var done = arguments[arguments.length - 1];
var log = document.getElementById('log');
log.addEventListener('scroll', function () { done(); }, {once: true});
log.scrollTop = 0;
"""

FIT_JS = """
var doc = document.documentElement;
function inside(id) {
  var r = document.getElementById(id).getBoundingClientRect();
  return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight &&
      r.width > 0;
}
var log = document.getElementById('log');
return {overflow: doc.scrollWidth - doc.clientWidth, width: innerWidth,
        end: log ? log.scrollHeight - log.scrollTop - log.clientHeight : 0,
        input: inside(args[0]), send: args[1] ? inside(args[1]) : true};
  })());
}); });
"""


def accessibility(driver):
    log = driver.find_element(By.ID, "log")
    assert log.get_attribute("role") == "log", "the output is not a log region"
    assert log.get_attribute("aria-live") == "polite", "the log is not announced"
    for html, name, tab_index, disabled in driver.execute_script(NAMES_JS):
        assert name, f"{html} has no accessible name"
        assert tab_index >= 0 and not disabled, f"{html} cannot be reached from the keyboard"
    ratios = driver.execute_script(CONTRAST_JS, COLOURS)
    low = {k: round(v, 2) for k, v in ratios.items() if v < 4.5}
    assert not low, f"colours below 4.5:1 contrast: {low}"
    print(f"every colour is at least {min(ratios.values()):.2f}:1 against its background")
    assert driver.switch_to.active_element == box(driver), "the input line is not focused"


def narrow(driver, shots, name, input_id, send_id):
    """Checks the page at 360 x 740 as a phone shows it, then goes back."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": NARROW[0], "height": NARROW[1], "deviceScaleFactor": 1, "mobile": True})
    try:
        wait_until(driver, lambda d: d.execute_script("return innerWidth") == NARROW[0],
                   "the page never took the phone's width")
        fit = driver.execute_async_script(AFTER_LAYOUT_JS + FIT_JS, input_id, send_id)
        assert fit["width"] == NARROW[0], f"the page is laid out {fit['width']} px wide"
        assert fit["overflow"] <= 0, f"{fit['overflow']} px of sideways scrolling at 360 px"
        assert fit["input"] and fit["send"], "the input line is not on screen at 360 x 740"
        assert fit["end"] < 2, f"at 360 px the log's end is {fit['end']} px below the view"
        if shots:
            driver.save_screenshot(os.path.join(shots, name))
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def play(driver, server, titles, shots):
    driver.get(server.base + "/")
    if server.args.tls:
        scheme = driver.execute_script("return location.protocol")
        assert scheme == "https:", f"the page was loaded over {scheme}"
    wait_for_text(driver, "leave the server:")
    accessibility(driver)
    assert input_type(driver) == "text"
    send(driver, "")
    wait_for_text(driver, "new account ID or just press enter to cancel:")
    account = f"browser-{os.getpid()}-{int(time.time())}"
    send(driver, account)
    wait_for_text(driver, "a password to use for your")
    # The input line is masked at the password prompts, and the password not echoed.
    assert input_type(driver) == "password", "the password prompt left the input unmasked"
    send(driver, "browser-password")
    wait_for_text(driver, "again to confirm")
    assert input_type(driver) == "password", "the confirmation left the input unmasked"
    send(driver, "browser-password")
    wait_for_text(driver, "a name for your character")
    assert input_type(driver) == "text", "the input stayed masked after the passwords"
    assert "browser-password" not in screen(driver), "a password was echoed"
    send(driver, "Webby")
    wait_for_text(driver, "Webby to be male or female?")
    send(driver, "f")
    wait_for_text(driver, "Welcome Webby!")
    send(driver, "1")
    # The arrival shows the room once; LOOK shows it again, in the live region.
    wait_until(driver, lambda d: len(titles_shown(d, titles)) >= 1, "no room on arrival")
    send(driver, "LOOK")
    wait_until(driver, lambda d: len(titles_shown(d, titles)) >= 2,
               "no room title in cyan after LOOK")
    looked = titles_shown(driver, titles)[-1]
    live = driver.execute_script(
        "return document.querySelector('[role=log][aria-live]').textContent")
    assert looked in live.split("LOOK")[-1], "the live region lacks the text of the LOOK"
    print(f"after LOOK the live region shows the room title {looked!r} in cyan")
    # Up recalls the lines typed before, newest first; the passwords were never kept.
    recalled = []
    for _ in range(8):
        box(driver).send_keys(Keys.ARROW_UP)
        recalled.append(box(driver).get_attribute("value"))
    assert recalled[:5] == ["LOOK", "1", "f", "Webby", account], f"Up recalled {recalled}"
    assert "browser-password" not in recalled, "a password was kept in the history"
    box(driver).send_keys(Keys.ARROW_DOWN * 10)
    assert box(driver).get_attribute("value") == "", "Down did not return to the empty line"

    # A paste of three lines is three commands.
    before = len(titles_shown(driver, titles))
    driver.execute_script(PASTE_JS, "LOOK\nlook\r\nLOOK\n")
    wait_until(driver, lambda d: len(titles_shown(d, titles)) >= before + 3,
               "a paste of three LOOKs did not show the room three times")
    assert box(driver).get_attribute("value") == "", "the pasted lines stayed in the box"
    print("a paste of three lines gave three commands")

    # A line far beyond what the server takes gets its answer, as on telnet, and the
    # connection stays (a WebSocket message over 16 KiB would end it).
    driver.execute_script(PASTE_JS, "\u00e9" * 20000 + "\n")
    wait_for_text(driver, "You type too much.")
    before = len(titles_shown(driver, titles))
    send(driver, "LOOK")
    wait_until(driver, lambda d: len(titles_shown(d, titles)) > before,
               "LOOK got no answer after a long line")
    print("a line of 40,000 bytes got \"You type too much.\" and the session went on")

    # The words of a password prompt said in the game do not mask the input (with the
    # brief prompt, the game's prompt mark is the front end's).
    send(driver, "/PROMPT BRIEF")
    wait_for_text(driver, "Prompt set to brief.")
    send(driver, "SHOUT Enter the password for your account ID or just press enter to cancel:")
    wait_for_text(driver, "You shout: Enter the password")
    assert input_type(driver) == "text", "a password prompt said in the game masked the input"
    send(driver, "/PROMPT SHORT")
    wait_for_text(driver, "Prompt set to short.")
    print("a password prompt said in the game left the input as it was")

    # Scrolled back, a line sent brings the log to its end.
    wait_until(driver, lambda d: d.execute_script(SCROLL_JS)[1] > d.execute_script(SCROLL_JS)[2],
               "the log never filled its height")
    driver.execute_async_script(SCROLL_BACK_JS)
    assert driver.execute_script(SCROLL_JS)[0] > 50, "the log did not scroll back"
    before = len(titles_shown(driver, titles))
    send(driver, "LOOK")
    wait_until(driver, lambda d: len(titles_shown(d, titles)) > before, "LOOK got no answer")
    wait_until(driver, lambda d: d.execute_script(SCROLL_JS)[0] < 2,
               "after a line was sent the log stayed scrolled back")
    assert driver.switch_to.active_element == box(driver), "focus left the input line"
    print("a line sent while scrolled back brought the log to its end")

    # The text size: a larger one is applied and kept.
    size = driver.execute_script("return getComputedStyle(document.getElementById('log')).fontSize")
    driver.find_element(By.ID, "larger").click()
    bigger = driver.execute_script(
        "return getComputedStyle(document.getElementById('log')).fontSize")
    kept = driver.execute_script("return localStorage.getItem('veskar.textSize')")
    assert float(bigger[:-2]) > float(size[:-2]), f"A+ left the text at {bigger}"
    assert kept == bigger[:-2], f"the size kept is {kept!r}, not {bigger}"
    driver.find_element(By.ID, "smaller").click()
    if shots:
        driver.save_screenshot(os.path.join(shots, "client.png"))
    narrow(driver, shots, "client-narrow.png", "line", "send")
    print("at 360 x 740 the client fits without sideways scrolling, input on screen")

    # Leaving ends the connection; Reconnect starts a new one, where the account
    # made above logs in (the login's password prompt is masked too).
    send(driver, "QUIT")
    wait_for_text(driver, "Select an option:")
    send(driver, "0")
    wait_for_text(driver, "press Reconnect to play again")
    button = driver.find_element(By.ID, "reconnect")
    assert button.is_displayed(), "no Reconnect button after the server closed"
    button.click()

    def greeted_again(d):
        seen = log_lines(d)
        ends = [i for i, t in enumerate(seen) if "press Reconnect" in t]
        return ends and "leave the server:" in " ".join(seen[ends[-1] + 1:])

    wait_until(driver, greeted_again, "no greeting after Reconnect")
    send(driver, account)
    wait_for_text(driver, "Enter the password for your")
    assert input_type(driver) == "password", "the login's password prompt left the input unmasked"
    send(driver, "browser-password")
    wait_for_text(driver, "Welcome back Webby!")
    # The closing message's words said in the game are not the server's goodbye: the
    # restart that follows must still find the page connecting again by itself.
    send(driver, "1")
    wait_for_text(driver, "You can see exits")
    send(driver, "SHOUT Bye bye...")
    wait_for_text(driver, "You shout: Bye bye...")
    return account


def restart(driver, server, account):
    """Restarts the server under the page, which must connect again by itself."""
    server.stop()
    state = driver.find_element(By.ID, "state")
    wait_until(driver, lambda d: "trying again in" in state.text,
               "the page did not say when it tries again")
    print(f"with the server gone the page says {state.text!r}")
    # What is typed meanwhile stays in the box, Enter or not.
    send(driver, "kept line")
    assert box(driver).get_attribute("value") == "kept line", "the line typed offline was lost"
    if args_shots:
        driver.save_screenshot(os.path.join(args_shots, "client-offline.png"))
    server.start()

    def greeted_again(d):
        seen = log_lines(d)
        lost = [i for i, t in enumerate(seen) if "connection lost" in t]
        return lost and "leave the server:" in " ".join(seen[lost[-1] + 1:])

    try:
        WebDriverWait(driver, 2 * 30 + TIMEOUT).until(greeted_again)
    except TimeoutException:
        fail(driver, "the page did not connect again after the restart")
    assert state.text == "Connected", f"the state reads {state.text!r}"
    assert box(driver).get_attribute("value") == "kept line", "the kept line was lost"
    box(driver).clear()
    send(driver, account)
    wait_for_text(driver, "Enter the password for your")
    assert input_type(driver) == "password"
    print("the page connected again by itself after the restart, the typed line kept")


# Whether the memory plot has data and its line is drawn on the canvas.
PLOT_JS = """
var chart = Chart.getChart('resident');
if (!chart || chart.data.datasets[0].data.length < 2) return 0;
var canvas = document.getElementById('resident');
var pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
var drawn = 0;
for (var i = 0; i < pixels.length; i += 4) {
  // The series' colour, #37c.
  if (Math.abs(pixels[i] - 0x33) < 40 && Math.abs(pixels[i + 1] - 0x77) < 40 &&
      Math.abs(pixels[i + 2] - 0xcc) < 40 && pixels[i + 3] > 128) drawn++;
}
return drawn;
"""

# The y axis title of every plot.
AXES_JS = """
return Chart.instances ? Object.values(Chart.instances).map(function (c) {
  return [c.canvas.id, c.options.scales.x.title.text, c.options.scales.y.title.text];
}) : [];
"""


def status(driver, server, shots):
    # The restarted server has sampled a few times before its plots are read.
    wait_until(driver, lambda d: len(json.loads(server.get("/status.json"))["samples"]) >= 3,
               "/status.json gained no samples")
    driver.get(server.base + "/status")
    try:
        drawn = WebDriverWait(driver, TIMEOUT).until(
            lambda d: d.execute_script(PLOT_JS) > 20 and d.execute_script(PLOT_JS))
    except TimeoutException:
        raise AssertionError("the status page drew no resident memory plot")
    print(f"the status page plots resident memory ({drawn} pixels of its line)")
    axes = driver.execute_script(AXES_JS)
    assert len(axes) >= 7, f"only {len(axes)} plots"
    for canvas, x, y in axes:
        assert x and y, f"the plot {canvas} has an axis without its unit"
    uptime = driver.find_element(By.ID, "uptime").text
    assert uptime, "the status page shows no uptime"
    if shots:
        driver.save_screenshot(os.path.join(shots, "status.png"))
    narrow(driver, shots, "status-narrow.png", "players", None)
    print("the status page fits at 360 px, every axis with its unit")


def metrics(server):
    """Checks /metrics with Prometheus's own checker, and that the icon is served."""
    text = server.get("/metrics")
    for series in (b"veskar_players ", b'veskar_connections{kind="web"} ',
                   b"veskar_commands_total ", b"veskar_loop_lag_seconds{"):
        assert series in text, f"/metrics lacks {series.decode()}"
    promtool = shutil.which("promtool")
    if promtool:
        check = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True)
        assert check.returncode == 0 and not check.stdout and not check.stderr, \
            f"promtool check metrics: {check.stdout.decode()}{check.stderr.decode()}"
        print("promtool check metrics passes on /metrics")
    else:
        print("promtool is not installed: /metrics not checked by it")
    assert server.get("/favicon.ico")[:4] == b"\0\0\1\0", "/favicon.ico is not an icon"


args_shots = None


def main():
    global args_shots
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--test-server", help="the web test server program")
    parser.add_argument("--server", help="the game server program")
    parser.add_argument("--data", help="the data directory whose zones the server loads")
    parser.add_argument("--title", action="append", default=[],
                        help="a room title that LOOK may show (any of them will do)")
    parser.add_argument("--screenshots", help="a directory for the screenshots")
    parser.add_argument("--tls", action="store_true",
                        help="the game server's web port over https and wss")
    args = parser.parse_args()
    if bool(args.test_server) == bool(args.server):
        parser.error("give one of --test-server and --server")
    if args.tls and not args.server:
        parser.error("--tls needs --server")
    args_shots = args.screenshots
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)

    driver = start_browser(args.tls)
    server = Server(args)
    try:
        server.start()
        account = play(driver, server, set(args.title), args.screenshots)
        restart(driver, server, account)
        status(driver, server, args.screenshots)
        metrics(server)
    except (AssertionError, RuntimeError, WebDriverException) as e:
        print(f"FAILED: {e}")
        if server.log:
            print("--- the end of the server's log ---")
            print(b"".join(server.log)[-3000:].decode(errors="replace"))
        return 1
    finally:
        driver.quit()
        server.remove()
    print("the browser session passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
