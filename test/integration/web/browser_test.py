#!/usr/bin/python3
"""Plays through the web client in headless Chromium, and looks at the status page.

Opens /, creates an account, enters the game, types LOOK and checks that the room's
title is rendered on the terminal in cyan; leaves, reconnects and logs in again; then
checks that /status plots its series.

The server under test is either the web test server (--test-server BINARY, which
prints "listening on PORT") or the game server itself (--server BINARY --data DIR:
a copy of DIR's zones with a configuration that turns the web port on).

Exits 0 on success, 1 on a failure, and 77 (a skip) only when the browser cannot be
started here.
"""

import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
TIMEOUT = 20  # seconds for any one thing to show up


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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"the server exited with status {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError(f"nothing listens on port {port}")


def start_test_server(binary):
    proc = subprocess.Popen([binary, "127.0.0.1", "0"], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("listening on "):
        proc.kill()
        raise RuntimeError(f"the test server said {line!r}")
    return proc, int(line.split()[2]), None


def start_game_server(binary, data):
    tmp = tempfile.mkdtemp(prefix="veskar-web-")
    shutil.copytree(os.path.join(data, "zones"), os.path.join(tmp, "zones"))
    os.mkdir(os.path.join(tmp, "players"))
    port = free_port()
    with open(os.path.join(tmp, "config.vsk"), "w") as f:
        f.write(f"Server.Host: 127.0.0.1\nServer.Port: {free_port()}\n"
                f"Server.WebHost: 127.0.0.1\nServer.WebPort: {port}\nStats.Rate: 1s\n%%\n")
    env = dict(os.environ, VESKAR_DIR=tmp)
    proc = subprocess.Popen([binary], env=env, stderr=subprocess.DEVNULL)
    wait_for_port(port, proc)
    return proc, port, tmp


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1000,900", "--force-device-scale-factor=1"):
        options.add_argument(arg)
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(options.binary_location) or not os.path.exists(driver_path):
        skip("chromium or chromedriver is not installed")
    try:
        return webdriver.Chrome(service=Service(driver_path), options=options)
    except WebDriverException as e:
        skip(str(e).splitlines()[0])


# Every terminal row on the screen: its text and the part of it drawn in cyan.
ROWS_JS = """
return Array.from(document.querySelectorAll('.xterm-rows > div')).map(function (row) {
  var cyan = Array.from(row.querySelectorAll('span.xterm-fg-6'))
      .map(function (s) { return s.textContent; }).join('');
  return [row.textContent, cyan];
});
"""


def rows(driver):
    return [(t.replace("\u00a0", " ").rstrip(), c.replace("\u00a0", " ").strip())
            for t, c in driver.execute_script(ROWS_JS)]


def screen(driver):
    return " ".join(t.strip() for t, _ in rows(driver))


def wait_until(driver, condition, failure):
    try:
        return WebDriverWait(driver, TIMEOUT).until(condition)
    except TimeoutException:
        raise AssertionError(f"{failure}; the screen reads:\n" +
                             "\n".join(t for t, _ in rows(driver)))


def wait_for_text(driver, text):
    try:
        WebDriverWait(driver, TIMEOUT).until(lambda d: text in screen(d))
    except TimeoutException:
        raise AssertionError(f"{text!r} never showed; the screen reads:\n" +
                             "\n".join(t for t, _ in rows(driver)))


def send(driver, line):
    box = driver.find_element(By.ID, "line")
    box.send_keys(line + Keys.ENTER)


def input_type(driver):
    return driver.find_element(By.ID, "line").get_attribute("type")


def play(driver, base, titles, shots):
    driver.get(base + "/")
    wait_for_text(driver, "leave the server:")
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
    assert input_type(driver) == "password"
    send(driver, "browser-password")
    wait_for_text(driver, "a name for your character")
    assert input_type(driver) == "text", "the input stayed masked after the passwords"
    assert "browser-password" not in screen(driver), "a password was echoed"
    send(driver, "Webby")
    wait_for_text(driver, "Webby to be male or female?")
    send(driver, "f")
    wait_for_text(driver, "Welcome Webby!")
    send(driver, "1")
    wait_for_text(driver, ">")
    time.sleep(0.5)  # the arrival's own look comes first
    send(driver, "LOOK")

    def title_after_look(d):
        seen = rows(d)
        looks = [i for i, (t, _) in enumerate(seen) if t.endswith("LOOK")]
        if not looks:
            return None
        for _, cyan in seen[looks[-1] + 1:]:
            if cyan in titles:
                return cyan
        return None

    try:
        title = WebDriverWait(driver, TIMEOUT).until(title_after_look)
    except TimeoutException:
        raise AssertionError("no room title in cyan after LOOK; the screen reads:\n" +
                             "\n".join(f"{t}   [cyan: {c}]" for t, c in rows(driver)))
    print(f"after LOOK the screen shows the room title {title!r} in cyan")
    # Up recalls the line typed before.
    driver.find_element(By.ID, "line").send_keys(Keys.ARROW_UP)
    recalled = driver.find_element(By.ID, "line").get_attribute("value")
    assert recalled == "LOOK", f"Up recalled {recalled!r}"
    driver.find_element(By.ID, "line").clear()
    if shots:
        driver.save_screenshot(os.path.join(shots, "client.png"))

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
        seen = [t for t, _ in rows(d)]
        ends = [i for i, t in enumerate(seen) if "press Reconnect" in t]
        return ends and "leave the server:" in " ".join(seen[ends[-1] + 1:])

    wait_until(driver, greeted_again, "no greeting after Reconnect")
    send(driver, account)
    wait_for_text(driver, "Enter the password for your")
    assert input_type(driver) == "password", "the login's password prompt left the input unmasked"
    send(driver, "browser-password")
    wait_for_text(driver, "Welcome back Webby!")


# Whether the memory plot has data and its line is drawn on the canvas.
PLOT_JS = """
var chart = Chart.getChart('inuse');
if (!chart || chart.data.datasets[0].data.length < 2) return 0;
var canvas = document.getElementById('inuse');
var pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
var drawn = 0;
for (var i = 0; i < pixels.length; i += 4) {
  // The series' colour, #37c.
  if (Math.abs(pixels[i] - 0x33) < 40 && Math.abs(pixels[i + 1] - 0x77) < 40 &&
      Math.abs(pixels[i + 2] - 0xcc) < 40 && pixels[i + 3] > 128) drawn++;
}
return drawn;
"""


def status(driver, base, shots):
    driver.get(base + "/status")
    try:
        drawn = WebDriverWait(driver, TIMEOUT).until(
            lambda d: d.execute_script(PLOT_JS) > 20 and d.execute_script(PLOT_JS))
    except TimeoutException:
        raise AssertionError("the status page drew no memory plot")
    print(f"the status page plots memory in use ({drawn} pixels of its line)")
    if shots:
        driver.save_screenshot(os.path.join(shots, "status.png"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--test-server", help="the web test server program")
    parser.add_argument("--server", help="the game server program")
    parser.add_argument("--data", help="the data directory whose zones the server loads")
    parser.add_argument("--title", action="append", default=[],
                        help="a room title that LOOK may show (any of them will do)")
    parser.add_argument("--screenshots", help="a directory for client.png and status.png")
    args = parser.parse_args()
    if bool(args.test_server) == bool(args.server):
        parser.error("give one of --test-server and --server")

    driver = start_browser()
    proc, tmp = None, None
    try:
        if args.test_server:
            proc, port, tmp = start_test_server(args.test_server)
        else:
            proc, port, tmp = start_game_server(args.server, args.data)
        base = f"http://127.0.0.1:{port}"
        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
        play(driver, base, set(args.title), args.screenshots)
        # Let the sampler record a few more points before the plot is read.
        time.sleep(2)
        status(driver, base, args.screenshots)
    except (AssertionError, RuntimeError, WebDriverException) as e:
        print(f"FAILED: {e}")
        return 1
    finally:
        driver.quit()
        if proc:
            proc.kill()
            proc.wait()
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)
    print("the browser session passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
