"""Headless Chromium driven through its DevTools protocol on a pipe, with the
standard library only: open a page, run a script in it, send key taps as a
keyboard does, hand a file to a file input, take its downloads, and take a
screenshot.

Chromium reads commands from its descriptor 3 and writes answers and events to
its descriptor 4, each message one JSON text ended by a NUL byte.
"""
import base64
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import e2e_report

# The keys the program reads, as the browser's keyboard events name them.
KEYS = {
    "space": (" ", "Space", 32), "Escape": ("Escape", "Escape", 27), "a": ("a", "KeyA", 65), "z": ("z", "KeyZ", 90),
    "w": ("w", "KeyW", 87), "Left": ("ArrowLeft", "ArrowLeft", 37), "Up": ("ArrowUp", "ArrowUp", 38),
    "Right": ("ArrowRight", "ArrowRight", 39), "Down": ("ArrowDown", "ArrowDown", 40),
}


class Browser:
    def __init__(self, profile, width=1100, height=700):
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()

        def pipes():
            # Moved out of the way first, since either end may already be 3 or 4.
            commands_end = fcntl.fcntl(commands_read, fcntl.F_DUPFD, 10)
            answers_end = fcntl.fcntl(answers_write, fcntl.F_DUPFD, 10)
            os.dup2(commands_end, 3)
            os.dup2(answers_end, 4)

        command = [e2e_report.chromium(), "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=%d,%d" % (width, height),
                   "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to start as root with its sandbox
        self.process = subprocess.Popen(command, preexec_fn=pipes, close_fds=False, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(answers_write)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        page = next(t for t in self.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable")

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)

    def message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.answers, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self.buffer += chunk
        text, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(text)

    def call(self, method, **params):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith(("Target.", "Browser.")):
            request["sessionId"] = self.session
        os.write(self.commands, json.dumps(request).encode() + b"\0")
        while True:
            answer = self.message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def open(self, url):
        self.call("Page.navigate", url=url)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30.0):
        """The first true value of expression, tried every tenth of a second."""
        end = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError("the page never gave %s" % expression)
            time.sleep(0.1)

    def tap(self, name):
        """A press and a release of the key, as two events that reach the page one after the other."""
        key, code, number = KEYS[name]
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=number,
                      nativeVirtualKeyCode=number, text=key if kind == "keyDown" and len(key) == 1 else "")

    def choose_file(self, selector, path):
        root = self.call("DOM.getDocument")["root"]["nodeId"]
        node = self.call("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        self.call("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(path)])

    def show_as_screen(self, width, height):
        """Lays the page out as a screen of width x height CSS pixels shows it, such as a phone's."""
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def download_into(self, folder):
        """Lets the page's downloads go into folder, as a person's browser saves them."""
        self.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=os.path.abspath(folder))

    def screenshot(self, x, y, width, height):
        """RGB bytes of the page's rectangle, as the screen shows it."""
        shot = self.call("Page.captureScreenshot", format="png",
                         clip={"x": x, "y": y, "width": width, "height": height, "scale": 1})
        with tempfile.NamedTemporaryFile(suffix=".png") as f:
            f.write(base64.b64decode(shot["data"]))
            f.flush()
            shown_width, shown_height, rows = e2e_report.png_pixels(f.name)
        assert (shown_width, shown_height) == (width, height), (shown_width, shown_height)
        channels = len(rows[0]) // width
        return b"".join(bytes(row[i:i + 3]) for row in rows for i in range(0, len(row), channels))


class BrowserTestCase(unittest.TestCase):
    """A test with a browser of its own, in a profile of its own, as self.browser; its folder is self.folder."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.browser = Browser(os.path.join(self.folder.name, "profile"))

    def tearDown(self):
        self.browser.close()
        self.folder.cleanup()


def main(page, web_build):
    """Runs the calling script's tests of the page; skipped (status 77) where the web build or Chromium is missing."""
    if not os.path.exists(page):
        print("no web build at %s (scripts/build-web.sh makes it): skipped" % web_build)
        sys.exit(77)
    if not e2e_report.chromium():
        print("no Chromium installed: skipped")
        sys.exit(77)
    import harness  # tests/app, which every script of the page's tests puts on the path
    harness.main()
