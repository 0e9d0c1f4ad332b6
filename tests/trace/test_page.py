"""Tests of the trace's page in a real browser: headless Chromium, driven
through its DevTools protocol on a pipe, opens build/.../index.html from disk.

At every step's address the page must show that step's cells, arrows, line
and output as trace.json has them; a bad or missing address shows the first
step; the arrow keys and the buttons move; a 360-pixel-wide screen needs no
sideways scrolling; and the browser's console has no error.

    test_page.py [--screenshot PNG --step N [--width W]]

With --screenshot it instead saves a picture of step N. Exit status 77 (a
skipped test) when no browser is installed, except in CI, where that fails.
"""

import argparse
import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile

BROWSERS = ("chromium", "chromium-browser", "google-chrome")


class Browser:
    """One headless Chromium, spoken to on file descriptors 3 and 4."""

    def __init__(self, executable):
        self.to_browser_read, self.to_browser = os.pipe()
        self.from_browser, self.from_browser_write = os.pipe()
        self.profile = tempfile.TemporaryDirectory(prefix="list_demo-chromium-")
        flags = ["--headless", "--remote-debugging-pipe", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + self.profile.name]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root with its sandbox

        def pipes():
            # Moved out of the way first: either end may already be 3 or 4.
            reading = fcntl.fcntl(self.to_browser_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(self.from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.process = subprocess.Popen([executable, *flags, "about:blank"], preexec_fn=pipes, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(self.to_browser_read)
        os.close(self.from_browser_write)
        self.pending = b""
        self.last_id = 0
        self.events = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable", session=True)

    def send(self, method, session, params):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.last_id

    def receive(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=False, **params):
        sent = self.send(method, session, params)
        while True:
            message = self.receive()
            if message.get("id") == sent:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self.events.append(message)

    def wait_for(self, method):
        while True:
            for index, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[index]
                    return event
            self.events.append(self.receive())

    def open(self, url):
        self.call("Page.navigate", session=True, url="about:blank")
        self.wait_for("Page.loadEventFired")
        self.call("Page.navigate", session=True, url=url)
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("the page's script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def errors(self):
        """What the console has said of errors since the last question."""
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(params["exceptionDetails"].get("text", "an exception"))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning", "assert"):
                found.append(" ".join(str(a.get("value")) for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params["entry"].get("level") in ("error", "warning"):
                found.append(params["entry"].get("text", ""))
        self.events = [e for e in self.events if e.get("method") not in
                       ("Runtime.exceptionThrown", "Runtime.consoleAPICalled", "Log.entryAdded")]
        return found

    def close(self):
        try:
            self.send("Browser.close", False, {})
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
        self.profile.cleanup()


SHOWN = """(() => ({
  step: Number(document.body.dataset.step),
  cells: [...document.querySelectorAll("#picture g.cell")].map(g => ({
    id: Number(g.dataset.id), value: g.querySelector(".value").textContent, lost: g.classList.contains("lost")})),
  arrows: [...document.querySelectorAll("#picture path.arrow[data-from]")].map(p => [Number(p.dataset.from), Number(p.dataset.to)]),
  line: Number(document.querySelector("#source li[aria-current] .number").textContent),
  output: document.getElementById("console").textContent,
  described: document.querySelectorAll("#cells-text li").length,
  hash: location.hash,
  wide: document.documentElement.scrollWidth,
}))()"""


def expected(step, number):
    cells = sorted(step["cells"], key=lambda c: c["id"])
    return {
        "step": number,
        "cells": [{"id": c["id"], "value": "?" if c["value"] is None else str(c["value"]), "lost": c["lost"]}
                  for c in cells],
        "arrows": sorted([c["id"], c["next"]] for c in cells if c["next"] is not None),
        "line": step["line"],
        "output": step["output"],
        "described": max(len(cells), 1),
        "hash": "#step-%d" % number,
    }


def check(browser, page, steps):
    failures = []

    def shown_at(address):
        browser.open(page + address)
        shown = browser.evaluate(SHOWN)
        shown["cells"].sort(key=lambda c: c["id"])
        shown["arrows"].sort()
        return shown

    for number, step in enumerate(steps, 1):
        shown = shown_at("#step-%d" % number)
        wanted = expected(step, number)
        for key, value in wanted.items():
            if shown[key] != value:
                failures.append("at #step-%d the page shows %s %r, not %r" % (number, key, shown[key], value))
    for address in ("", "#step-0", "#step-%d" % (len(steps) + 1), "#step-2x", "#nothing"):
        if shown_at(address)["step"] != 1:
            failures.append("the address %r does not show the first step" % address)

    browser.open(page + "#step-1")
    for key, code, wanted in (("ArrowRight", 39, 2), ("ArrowRight", 39, 3), ("ArrowLeft", 37, 2)):
        for kind in ("keyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", session=True, type=kind, key=key, code=key,
                         windowsVirtualKeyCode=code)
        if browser.evaluate("Number(document.body.dataset.step)") != wanted:
            failures.append("%s did not move to step %d" % (key, wanted))
    for button, wanted in (("next", 3), ("previous", 2)):
        if browser.evaluate("document.getElementById('%s').click(), Number(document.body.dataset.step)"
                            % button) != wanted:
            failures.append("the %s button did not move to step %d" % (button, wanted))

    browser.call("Emulation.setDeviceMetricsOverride", session=True, width=360, height=740, deviceScaleFactor=2,
                 mobile=True)
    for number in range(1, len(steps) + 1):
        wide = shown_at("#step-%d" % number)["wide"]
        if wide > 360:
            failures.append("on a 360-pixel-wide screen step %d is %d pixels wide" % (number, wide))
    failures += ["the browser's console says: " + error for error in browser.errors()]
    return failures


def main():
    parser = argparse.ArgumentParser(description="Test the trace's page in headless Chromium.")
    parser.add_argument("--screenshot")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=900)
    options = parser.parse_args()

    folder = os.environ["LIST_DEMO_TRACE_RECORDED"]
    executable = os.environ.get("LIST_DEMO_BROWSER") or next(filter(None, map(shutil.which, BROWSERS)), None)
    if executable is None:
        print("test_page: no Chromium to open the page in: apt-get install -y chromium", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else 77)
    with open(os.path.join(folder, "trace.json"), encoding="utf-8") as record:
        steps = json.load(record)["steps"]
    page = "file://" + os.path.abspath(os.path.join(folder, "index.html"))

    browser = Browser(executable)
    try:
        if options.screenshot:
            browser.call("Emulation.setDeviceMetricsOverride", session=True, width=options.width,
                         height=options.height, deviceScaleFactor=1, mobile=False)
            browser.open(page + "#step-%d" % options.step)
            shot = browser.call("Page.captureScreenshot", session=True, format="png")
            with open(options.screenshot, "wb") as png:
                png.write(base64.b64decode(shot["data"]))
            return
        failures = check(browser, page, steps)
    finally:
        browser.close()
    for failure in failures:
        print("test_page: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("test_page: %d steps checked in Chromium, each at its own address and at 360 pixels wide" % len(steps))


if __name__ == "__main__":
    main()
