"""Tests of the trace's page in a real browser: headless Chromium, driven
through its DevTools protocol on a pipe, opens each record's index.html from
disk: the real run's, the swapped insert's, and hand-made ones (records.py)
holding what those two never have.

At every step's address, at 1280 by 800 pixels and on a 360-pixel phone, the
page must show the step as the record has it: its cells and arrows, freed,
stack, lost and dangling as such; its line, and the line just run; its errors;
its output; and what the step changed (data-changed), against the step
before. Nothing scrolls sideways, the picture's text is never shrunk, and the
current line is in view in its panel; at 1280 by 800 the line, the frames, the
cells and the last output are all in view. First, Previous, Next, Last, Next
error, the slider, the keys and the step addresses move; a focused panel keeps
its arrow keys; the focus is never lost; the legend is there; axe-core finds
no violation; and the console has no error or warning.

    test_page.py [--screenshot PNG --step N [--width W] [--height H] [--record FOLDER|NAME]]

With --screenshot it instead saves a picture of step N of the real run, or
of the record in FOLDER, or of the hand-made record NAME (records.ALL).
Exit status 77 (a skipped test) when no browser is installed, except in CI,
where that fails; without axe-core (npm ci in tests/trace) only its checks
are skipped, saying so, except in CI.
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "trace"))
import draw  # noqa: E402
import records  # noqa: E402

AXE = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")
BROWSERS = ("chromium", "chromium-browser", "google-chrome")
CONSOLE = ("Runtime.exceptionThrown", "Runtime.consoleAPICalled", "Log.entryAdded")
KEPT = CONSOLE + ("Page.loadEventFired",)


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
            self.keep(message)

    def wait_for(self, method):
        while True:
            for index, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[index]
                    return event
            self.keep(self.receive())

    def keep(self, event):
        """Keeps the events that are waited for or reported; the page's many others are let go."""
        if event.get("method") in KEPT:
            self.events.append(event)

    def open(self, url):
        self.call("Page.navigate", session=True, url="about:blank")
        self.wait_for("Page.loadEventFired")
        self.call("Page.navigate", session=True, url=url)
        self.wait_for("Page.loadEventFired")

    def evaluate(self, expression, wait=False):
        result = self.call("Runtime.evaluate", session=True, expression=expression, returnByValue=True,
                           awaitPromise=wait)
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
        self.events = [e for e in self.events if e.get("method") not in CONSOLE]
        return found

    def close(self):
        try:
            self.send("Browser.close", False, {})
            self.process.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
        self.profile.cleanup()



# What the page shows of its step, read back from the page itself.
SHOWN = """(() => {
  const inside = (item, box) => item.top >= box.top - 1 && item.bottom <= box.bottom + 1;
  const view = {top: 0, bottom: innerHeight};
  const code = document.getElementById("code-panel");
  const current = document.querySelector("#source li[aria-current]");
  const codeBox = code.getBoundingClientRect();
  const codeView = {top: codeBox.top + code.querySelector("h2").offsetHeight, bottom: codeBox.bottom};
  const output = document.getElementById("output-panel");
  const svg = document.querySelector("#picture svg");
  const scale = svg.getBoundingClientRect().width / Number(svg.getAttribute("width"));
  const scrollers = [...document.querySelectorAll("body *")].filter(e =>
    /auto|scroll/.test(getComputedStyle(e).overflowY) && getComputedStyle(e).display !== "none");
  return {
    step: Number(document.body.dataset.step),
    cells: [...document.querySelectorAll("#picture g.cell")].map(g => ({
      id: Number(g.dataset.id), value: g.querySelector(".value").textContent,
      kinds: ["lost", "freed", "stack", "via-freed"].filter(k => g.classList.contains(k))})),
    arrows: [...document.querySelectorAll("#picture path.arrow[data-from]")].map(p =>
      [Number(p.dataset.from), Number(p.dataset.to), p.classList.contains("dangling")]),
    line: Number(current.querySelector(".number").textContent),
    output: document.getElementById("console").textContent,
    described: document.querySelectorAll("#cells-text li").length,
    hash: location.hash,
    changed: [...document.querySelectorAll("[data-changed]")].map(e =>
      e.matches("g.cell") ? ["cell", Number(e.dataset.id), e.dataset.changed]
      : e.matches("rect") ? ["field", Number(e.closest("g.cell").dataset.id), e.dataset.changed]
      : e.matches("tr") ? ["reference", Number(e.dataset.frame), e.dataset.name]
      : e.matches("li") ? ["ran", Number(e.querySelector(".number").textContent)] : ["unknown", e.outerHTML]),
    errors: document.getElementById("errors-panel").hidden ? null : document.getElementById("errors").textContent,
    dangling: [...document.querySelectorAll("#frames tr.dangling")].map(r => [Number(r.dataset.frame), r.dataset.name]),
    names: [...document.querySelectorAll("#picture .names")].map(t => t.textContent).join(" "),
    status: document.getElementById("where").textContent,
    wide: Math.max(document.documentElement.scrollWidth, ...[...document.querySelectorAll("section")]
      .filter(s => !s.hidden).map(s => s.scrollWidth - s.clientWidth + innerWidth)),
    scale,
    clipped: [...svg.querySelectorAll("text")].filter(t => {
      const at = t.getBoundingClientRect(), box = svg.getBoundingClientRect();
      return at.left < box.left - 0.5 || at.right > box.right + 0.5
          || at.top < box.top - 0.5 || at.bottom > box.bottom + 0.5;
    }).map(t => t.textContent),
    smallest: Math.min(...[...svg.querySelectorAll("text")].map(t => parseFloat(getComputedStyle(t).fontSize) * scale)),
    line_in_panel: inside(current.getBoundingClientRect(), codeView),
    in_view: {
      line: inside(current.getBoundingClientRect(), view),
      frames: [...document.querySelectorAll(".frame")].every(f => inside(f.getBoundingClientRect(), view)),
      cells: [...document.querySelectorAll("#picture g.cell")].every(g => inside(g.getBoundingClientRect(), view)),
      output: output.scrollTop + output.clientHeight >= output.scrollHeight - 1
              && inside(output.getBoundingClientRect(), view),
    },
    unreachable: scrollers
      .filter(e => e.tabIndex < 0 || !(e.getAttribute("aria-labelledby") || e.getAttribute("aria-label")))
      .map(e => e.id || e.tagName),
  };
})()"""

LEGEND = ["value", "next", "/", "?", "arrow", "address", "lost", "freed", "stack", "Dangling", "optimized out",
          "Changed", "about to run", "just run"]


def pointing(reference):
    return tuple(reference.get(k) for k in ("cell", "unset", "optimized_out", "address", "dangling"))


def next_of(cell):
    return tuple(cell.get(k) for k in ("next", "next_unset", "next_address", "next_dangling"))


def changed(before, step):
    """What the page should mark as changed at step, from the step before:
    worked out here from the two steps alone, apart from draw.py."""
    if before is None:
        return []
    marked = []
    was = {c["id"]: c for c in before["cells"]}
    for cell in step["cells"]:
        old = was.get(cell["id"])
        if old is None:
            marked.append(["cell", cell["id"], "added"])
            continue
        whole = [k for k in ("freed", "lost", "through_freed") if cell.get(k) and not old.get(k)]
        if whole:
            marked.append(["cell", cell["id"], " ".join(whole)])
        if old["value"] != cell["value"]:
            marked.append(["field", cell["id"], "value"])
        if next_of(old) != next_of(cell):
            marked.append(["field", cell["id"], "next"])
    same = 0
    while (same < min(len(before["frames"]), len(step["frames"]))
           and before["frames"][same]["function"] == step["frames"][same]["function"]):
        same += 1
    for index in range(same):
        old = {r["name"]: pointing(r) for r in before["frames"][index]["references"]}
        marked += [["reference", index, r["name"]] for r in step["frames"][index]["references"]
                   if old.get(r["name"]) != pointing(r)]
    ran = before["frames"][len(step["frames"]) - 1]["line"] if same == len(step["frames"]) else None
    if ran is not None and ran != step["line"]:
        marked.append(["ran", ran])
    return sorted(marked)


def kinds(cell):
    """The classes the page gives a cell for its marks, in the page's order."""
    return [kind for kind, has in (("lost", cell.get("lost")), ("freed", cell.get("freed")),
                                   ("stack", cell.get("place") == "stack"), ("via-freed", cell.get("through_freed")))
            if has]


def expected(steps, number):
    step = steps[number - 1]
    cells = sorted(step["cells"], key=lambda c: c["id"])
    shared = {}
    for frame in step["frames"]:
        for r in frame["references"]:
            shared.setdefault(r["name"], set()).add(frame["function"])
    return {
        "step": number,
        "cells": [{"id": c["id"], "value": "?" if c["value"] is None else str(c["value"]), "kinds": kinds(c)}
                  for c in cells],
        "arrows": sorted([c["id"], c["next"], bool(c.get("next_dangling"))] for c in cells
                         if c["next"] is not None and not c.get("next_unset")),
        "line": step["line"],
        "output": step["output"],
        "described": max(len(cells), 1),
        "hash": "#step-%d" % number,
        "changed": changed(steps[number - 2] if number > 1 else None, step),
        "dangling": sorted([i, r["name"]] for i, f in enumerate(step["frames"]) for r in f["references"]
                           if r.get("dangling")),
    }


class Page:
    """One record's page, opened in the browser, and what is found wrong with it."""

    def __init__(self, browser, name, folder, axe):
        self.browser, self.name, self.axe = browser, name, axe
        self.url = "file://" + os.path.abspath(os.path.join(folder, "index.html"))
        with open(os.path.join(folder, "trace.json"), encoding="utf-8") as record:
            self.record = json.load(record)
        self.steps = self.record["steps"]
        self.failures = []

    def fail(self, message):
        self.failures.append("%s: %s" % (self.name, message))

    def at(self, address):
        self.browser.open(self.url + address)
        shown = self.browser.evaluate(SHOWN) if self.steps else {}
        for key in ("cells", "arrows", "changed", "dangling"):
            if key in shown:
                shown[key].sort(key=str)
        return shown

    def step_number(self):
        return self.browser.evaluate("Number(document.body.dataset.step)")

    def key(self, key, code, text=None):
        for kind in ("keyDown", "keyUp"):
            typed = {"text": text} if text and kind == "keyDown" else {}
            self.browser.call("Input.dispatchKeyEvent", session=True, type=kind, key=key, code=key,
                              windowsVirtualKeyCode=code, **typed)

    def screen(self, width, height):
        self.browser.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                          deviceScaleFactor=2 if width < 600 else 1, mobile=width < 600)

    def violations(self):
        """axe-core's violations on the page as it is."""
        if not self.axe:
            return []
        if not self.browser.evaluate("typeof axe === 'object'"):
            self.browser.evaluate(self.axe)
        return self.browser.evaluate(
            "axe.run(document, {resultTypes: ['violations']}).then(r => r.violations.map(v =>"
            " v.id + ' (' + v.impact + ') at ' +"
            " v.nodes.map(n => n.target.join(' ')).join(', ')))", wait=True)

    def going_to(self, address):
        """What the page shows once its address changes to address, as a link
        within it would change it."""
        self.browser.evaluate("new Promise(done => { addEventListener('hashchange', () => done(), {once: true});"
                              " location.hash = '%s'; })" % address, wait=True)
        shown = self.browser.evaluate(SHOWN)
        for key in ("cells", "arrows", "changed", "dangling"):
            shown[key].sort(key=str)
        return shown

    def every_step(self, width, height, all_in_view, axe=True, afresh=False):
        """Every step, each opened from the one before by its address, or
        afresh from its own."""
        self.screen(width, height)
        self.browser.open(self.url + "#step-%d" % len(self.steps))
        for number, step in enumerate(self.steps, 1):
            where = "at #step-%d, %d by %d" % (number, width, height)
            # The last step is opened afresh, from its address alone.
            if number < len(self.steps) and not afresh:
                shown = self.going_to("#step-%d" % number)
            else:
                shown = self.at("#step-%d" % number)
            for key, value in expected(self.steps, number).items():
                if shown[key] != value:
                    self.fail("%s the page shows %s %r, not %r" % (where, key, shown[key], value))
            errors = step.get("errors") or []
            if (shown["errors"] is None) != (not errors):
                self.fail("%s the errors are %s" % (where, "not shown" if errors else "shown, with none at the step"))
            for error in errors:
                for said in (error.get("explanation"), error.get("memcheck")):
                    if said and said.replace("`", "") not in (shown["errors"] or ""):  # `code` is drawn as code
                        self.fail("%s the errors do not say %r" % (where, said))
            for frame in step["frames"]:
                for r in frame["references"]:
                    held = [f["function"] for f in step["frames"] if r["name"] in [x["name"] for x in f["references"]]]
                    label = "%s: %s" % (frame["function"], r["name"])
                    if r["cell"] is not None and len(set(held)) > 1 and label not in shown["names"]:
                        self.fail("%s the picture does not label %s as %r" % (where, r["name"], label))
            if not shown["status"].startswith("Step %d of %d" % (number, len(self.steps))) or (
                    number > 1 and "Changed:" not in shown["status"]):
                self.fail("%s the status says %r" % (where, shown["status"]))
            if shown["wide"] > width:
                self.fail("%s something scrolls sideways: %d pixels wide" % (where, shown["wide"]))
            if shown["scale"] < 0.999 or shown["smallest"] < 12:
                self.fail("%s the picture is drawn at %.2f, its smallest text at %.1f px" % (
                    where, shown["scale"], shown["smallest"]))
            if shown["clipped"]:
                self.fail("%s the picture cuts off its text %r" % (where, shown["clipped"]))
            if not shown["line_in_panel"]:
                self.fail("%s the current line is not in view in the code" % where)
            if all_in_view:
                hidden = [k for k, v in shown["in_view"].items() if not v]
                if hidden:
                    self.fail("%s these are not in view without scrolling: %s" % (where, ", ".join(hidden)))
            if shown["unreachable"]:
                self.fail("%s these scroll but cannot be focused, or have no name: %s" % (where, shown["unreachable"]))
            for violation in self.violations() if axe else []:
                self.fail("%s axe-core finds %s" % (where, violation))
        self.console()

    def moving(self):
        """The addresses, the keys, the buttons and the slider, at 1280 pixels."""
        self.screen(1280, 800)
        count = len(self.steps)
        for address in ("", "#step-0", "#step-%d" % (count + 1), "#step-2x", "#nothing"):
            if self.at(address)["step"] != 1:
                self.fail("the address %r does not show the first step" % address)
        self.at("#step-1")
        last = count
        for key, code, wanted in (("ArrowRight", 39, min(2, last)), ("ArrowLeft", 37, 1), ("End", 35, last),
                                  ("Home", 36, 1)):
            self.key(key, code)
            if self.step_number() != wanted:
                self.fail("the key %s did not move to step %d" % (key, wanted))
        for button, wanted in (("last", last), ("previous", max(last - 1, 1)), ("first", 1), ("next", min(2, last))):
            if self.browser.evaluate("document.getElementById('%s').click(), Number(document.body.dataset.step)"
                                     % button) != wanted:
                self.fail("the %s button did not move to step %d" % (button, wanted))
        with_errors = [n for n, s in enumerate(self.steps, 1) if s.get("errors")]
        offered = self.browser.evaluate("!document.getElementById('next-error').hidden")
        if offered != bool(with_errors):
            self.fail("the Next error button is %s" % ("there with no error in the record" if offered else "missing"))
        if with_errors:
            self.at("#step-1")
            for wanted in [n for n in with_errors if n > 1]:
                if self.browser.evaluate("document.getElementById('next-error').click(), "
                                         "Number(document.body.dataset.step)") != wanted:
                    self.fail("Next error did not move to step %d" % wanted)
        ticks = self.browser.evaluate("[...document.querySelectorAll('#ticks span')].map(t => Number(t.dataset.step))")
        marked = [n for n, s in enumerate(self.steps, 1)
                  if s.get("errors") or any(c.get("lost") or c.get("freed") for c in s["cells"])]
        if ticks != marked:
            self.fail("the slider marks steps %s, not %s" % (ticks, marked))
        self.at("#step-1")
        moved = self.browser.evaluate("""(() => { const s = document.getElementById('slider');
            s.value = String(s.max); s.dispatchEvent(new Event('input'));
            return [Number(s.max), Number(document.body.dataset.step)]; })()""")
        if moved != [count, count]:
            self.fail("the slider over %d steps moved to step %d" % (moved[0], moved[1]))
        self.browser.evaluate("document.getElementById('slider').focus()")
        self.key("ArrowLeft", 37)
        if self.step_number() != max(count - 1, 1):
            self.fail("the arrow key on the focused slider did not move one step back")
        # Next, pressed with the keyboard to the last step, keeps the focus though it has nothing left to do.
        self.at("#step-1")
        self.browser.evaluate("document.getElementById('next').focus()")
        for _ in range(count):
            self.key("Enter", 13, text="\r")
        focused = self.browser.evaluate("document.activeElement.id")
        if self.step_number() != count or focused != "next":
            self.fail("Next, pressed to the last step, left the focus on %r at step %d" % (focused, self.step_number()))
        for region in ("code-panel", "output-panel", "heap"):
            self.at("#step-1")
            self.browser.evaluate("document.getElementById('%s').focus()" % region)
            self.key("ArrowRight", 39)
            if self.step_number() != 1:
                self.fail("the arrow key in the focused %s moved the step" % region)
            room = self.browser.evaluate("(() => { const r = document.getElementById('%s'); r.scrollTop = 0;"
                                         " return r.scrollHeight > r.clientHeight; })()" % region)
            self.key("ArrowDown", 40)
            scrolled = self.browser.evaluate("new Promise(done => setTimeout(() => done("
                                             "document.getElementById('%s').scrollTop), 300))" % region, wait=True)
            if room and not scrolled:
                self.fail("the arrow key in the focused %s did not scroll it" % region)
        # A window made narrow, or a phone turned, lays the step out again.
        for width, height in ((360, 740), (960, 600), (1280, 800)):
            self.screen(width, height)
            shown = self.browser.evaluate("new Promise(done => setTimeout(() => done(%s), 300))" % SHOWN, wait=True)
            if shown["wide"] > width or shown["clipped"] or not shown["line_in_panel"]:
                self.fail("made %d by %d, the page is %d pixels wide, cuts off %r, and shows the line: %s" % (
                    width, height, shown["wide"], shown["clipped"], shown["line_in_panel"]))
        legend = self.browser.evaluate("document.getElementById('legend').textContent")
        missing = [word for word in LEGEND if word not in legend]
        if missing:
            self.fail("the legend does not explain %s" % ", ".join(missing))
        self.console()

    def empty(self):
        """A record with no step shows why, with no script error."""
        for width, height in ((1280, 800), (360, 740)):
            self.screen(width, height)
            self.browser.open(self.url + "#step-1")
            said = self.browser.evaluate("[Number(document.body.dataset.step),"
                                         " document.getElementById('ended').textContent,"
                                         " document.querySelector('main').textContent]")
            if said[0] != 0 or self.record["ended"]["summary"] not in said[1] or "No step was recorded" not in said[2]:
                self.fail("with no step the page shows %r" % said)
            for violation in self.violations():
                self.fail("with no step, at %d pixels, axe-core finds %s" % (width, violation))
        self.console()

    def console(self):
        self.failures += ["%s: the browser's console says: %s" % (self.name, e) for e in self.browser.errors()]


def hand_made(folder):
    """The hand-made records' pages, written into folder: {name: its folder}."""
    made = {}
    for name, build in records.ALL.items():
        record = build()
        made[name] = os.path.join(folder, name)
        os.makedirs(made[name])
        with open(os.path.join(made[name], "trace.json"), "w", encoding="utf-8") as out:
            json.dump(record, out)
        with open(os.path.join(made[name], "index.html"), "w", encoding="utf-8") as out:
            out.write(draw.html(record, draw.sources(record, records.ROOT)))
    return made


def axe_source():
    try:
        with open(AXE, encoding="utf-8") as script:
            return script.read()
    except OSError:
        if os.environ.get("CI"):
            print("test_page: axe-core is missing: run npm ci in tests/trace", file=sys.stderr)
            sys.exit(1)
        print("test_page: axe-core is not installed, so its checks are skipped: npm ci in tests/trace",
              file=sys.stderr)
        return None


def main():
    parser = argparse.ArgumentParser(description="Test the trace's page in headless Chromium.")
    parser.add_argument("--screenshot")
    parser.add_argument("--record", help="with --screenshot: a record's folder, or the name of a hand-made record")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=800)
    options = parser.parse_args()

    executable = os.environ.get("LIST_DEMO_BROWSER") or next(filter(None, map(shutil.which, BROWSERS)), None)
    if executable is None:
        print("test_page: no Chromium to open the page in: apt-get install -y chromium", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else 77)
    axe = None if options.screenshot else axe_source()
    browser = Browser(executable)
    made = tempfile.TemporaryDirectory(prefix="list_demo-records-")
    failures = []
    try:
        real = Page(browser, "the real run", os.environ["LIST_DEMO_TRACE_RECORDED"], axe)
        if options.screenshot:
            if options.record in records.ALL:
                options.record = hand_made(made.name)[options.record]
            shown = Page(browser, "the record", options.record, None) if options.record else real
            shown.screen(options.width, options.height)
            browser.open(shown.url + "#step-%d" % options.step)
            shot = browser.call("Page.captureScreenshot", session=True, format="png")
            with open(options.screenshot, "wb") as png:
                png.write(base64.b64decode(shot["data"]))
            return
        pages = [real, Page(browser, "the swapped insert", os.environ["LIST_DEMO_TRACE_SWAPPED"], axe)]
        pages += [Page(browser, "the record " + name, folder, axe) for name, folder in hand_made(made.name).items()]
        for page in pages:
            if not page.steps:
                page.empty()
            else:
                page.every_step(1280, 800, all_in_view=page is real)
                page.every_step(360, 740, all_in_view=False)
                if page is real:  # the smallest screen that has the panels side by side
                    page.every_step(960, 600, all_in_view=False, axe=False, afresh=True)
                page.moving()
            failures += page.failures
    finally:
        browser.close()
        made.cleanup()
    for failure in failures:
        print("test_page: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("test_page: every step of %s checked in Chromium at 1280 and 360 pixels%s" % (
        ", ".join(p.name for p in pages), "" if axe else ", axe-core's checks skipped"))


if __name__ == "__main__":
    main()
