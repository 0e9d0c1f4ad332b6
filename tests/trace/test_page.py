"""Tests of the trace's page in a real browser: headless Chromium, driven
through its DevTools protocol on a pipe, opens each record's index.html from
disk: the hand-made records of records.py, each shape and each mark, and
the records in the folders TRACE_PAGE_RECORDS names, joined by ":".

At every step's address, at 1280 by 800 pixels and on a 360 by 740 phone,
the page must show the step as the record has it, carried forward from step
1: its objects, headed by their names and short addresses, with their fields
and their marks (lost, freed, stack, via freed), placed where draw.py's
layout places them in the text; each pointer's arrow, dangling as such; its
line in the whole file, and the line just run; its errors; its output; and
each of the record's changes marked with data-changed. Nothing scrolls
sideways, and the current line is in view in its panel. First, Previous,
Next, Last, Next error, the slider, the keys and the step addresses move; a
focused panel keeps its arrow keys, until Escape gives them back to the
steps, and a click in a panel takes none; no other link moves the step; Tab
follows the screen in both layouts; the focus is never lost; the lines about
to run and just run, the error's and the changed borders, and the slider's
marks differ by more than colour; the legend is there; axe-core finds no
violation; and the console has no error or warning.

At 1920 by 1080, 960 by 540 and 640 by 400, the page's sizes follow the
window: the text, the picture, the three panels, the marked lines and the
header's height; its size is kept in the address with the step; and F
presents the code and the picture alone until Escape.

    test_page.py [--screenshot PNG --step N [--width W] [--height H] [--record FOLDER|NAME]]

With --screenshot it instead saves a picture of step N of the record in
FOLDER, or of the hand-made record NAME (records.ALL), or of the first record
that TRACE_PAGE_RECORDS names. TRACE_BROWSER names the browser to use, when
not the one found on the PATH. Exit status 77 (a skipped test) when no
browser is installed, except in CI, where that fails; without axe-core (npm
ci in tests/trace) only its checks are skipped, saying so, except in CI.
"""

import argparse
import base64
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "trace"))
import arrange  # noqa: E402
import draw  # noqa: E402
import partial_layout  # noqa: E402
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
        self.profile = tempfile.TemporaryDirectory(prefix="trace-chromium-")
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




# Each line of the code that breaks inside -> (its - and > on two lines) or
# after a :: that leads a name (`::` and `new` on two; `std::` may end a line).
SPLIT = """[...document.querySelectorAll("#source .code")].flatMap(code => {
  const chars = [], walk = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
  for (let node = walk.nextNode(); node; node = walk.nextNode())
    for (let k = 0; k < node.length; k++) chars.push([node, k]);
  const top = ([node, k]) => { const r = document.createRange(); r.setStart(node, k); r.setEnd(node, k + 1);
                               return r.getBoundingClientRect().top; };
  const text = code.textContent, found = [];
  for (const [mark, after] of [["->", 1], ["::", 2]])
    for (let k = text.indexOf(mark); k >= 0; k = text.indexOf(mark, k + 2))
      if (k + after < chars.length && /\\w|>/.test(text[k + after]) && (mark === "->" || !/[\\w>]/.test(text[k - 1] || " "))
          && Math.abs(top(chars[k + after - 1]) - top(chars[k + after])) > 2) found.push(text.trim());
  return found;
})"""

# What the page shows of its step, read back from the page itself.
SHOWN = """(() => {
  const inside = (item, box) => item.top >= box.top - 1 && item.bottom <= box.bottom + 1;
  const code = document.getElementById("code-panel");
  const current = document.querySelector("#source li[aria-current]");
  const codeBox = code.getBoundingClientRect();
  const codeView = {top: codeBox.top + code.querySelector("h2").offsetHeight, bottom: codeBox.bottom};
  const svg = document.querySelector("#picture svg");
  const view = {top: 0, bottom: innerHeight};
  const output = document.getElementById("output-panel");
  const scrollers = [...document.querySelectorAll("body *")].filter(e =>
    /auto|scroll/.test(getComputedStyle(e).overflowY) && getComputedStyle(e).display !== "none");
  return {
    step: Number(document.body.dataset.step),
    objects: [...document.querySelectorAll("#picture g.object")].map(g => ({
      id: Number(g.dataset.id), heading: g.querySelector(".heading-text").textContent,
      fields: [...g.querySelectorAll("rect[data-field]")].map(r => r.dataset.field),
      unset: [...g.querySelectorAll(".value")].filter(v => v.dataset.shown === "?").length,
      kinds: ["lost", "freed", "stack", "via-freed"].filter(k => g.classList.contains(k))})),
    outline: / outline /.test(" " + (svg.dataset.shapes || "") + " "),
    placed: [...document.querySelectorAll("#picture g.object")].map(g =>
      [Number(g.dataset.id), Number(g.dataset.band), Number(g.dataset.row), Number(g.dataset.column)]),
    order: [...document.querySelectorAll("#picture g.object")].map(g => Number(g.dataset.id)),
    arrows: [...document.querySelectorAll("#picture path.arrow[data-from]")].map(p =>
      [Number(p.dataset.from), p.dataset.field, Number(p.dataset.to), p.classList.contains("dangling")]),
    line: current ? Number(current.querySelector(".number").textContent) : null,
    lines: document.querySelectorAll("#source li").length,
    output: document.getElementById("console").textContent,
    described: document.querySelectorAll("#objects-text li").length,
    hash: location.hash,
    changed: [...document.querySelectorAll("[data-changed]")].map(e =>
      e.matches("g.object") ? ["object", Number(e.dataset.id), e.dataset.changed]
      : e.matches("rect") ? ["field", Number(e.closest("g.object").dataset.id), e.dataset.field]
      : e.matches("tr") ? ["variable", e.dataset.frame, e.dataset.name]
      : e.matches("li") ? ["ran", Number(e.querySelector(".number").textContent)]
      : e.matches("h3") ? ["call", e.textContent.split(",")[0]]
      : e.matches("p.returned") ? ["return", e.dataset.function]
      : e.matches("#console mark") ? ["output"] : ["unknown", e.outerHTML]),
    errors: document.getElementById("errors-panel").hidden ? null : document.getElementById("errors").textContent,
    dangling: [...document.querySelectorAll("#frames tr.dangling")].map(r => [r.dataset.frame, r.dataset.name]),
    joined: [...document.querySelectorAll("#frames tr[data-to]")].map(r => [r.dataset.frame, r.dataset.name,
      Number(r.dataset.to), r.textContent]),
    names: [...document.querySelectorAll("#picture .names")].map(t => t.textContent).join(" "),
    status: document.getElementById("where").textContent,
    title: document.title,
    wide: Math.max(document.documentElement.scrollWidth, ...[...document.querySelectorAll("section")]
      .filter(s => !s.hidden).map(s => s.scrollWidth - s.clientWidth + innerWidth)),
    clipped: svg ? [...svg.querySelectorAll("text")].filter(t => {
      const at = t.getBoundingClientRect(), box = svg.getBoundingClientRect();
      return at.left < box.left - 0.5 || at.right > box.right + 0.5
          || at.top < box.top - 0.5 || at.bottom > box.bottom + 0.5;
    }).map(t => t.textContent) : [],
    // The picture's smallest text as drawn: no smaller than 12 px.
    smallest: svg ? Math.min(12, ...[...svg.querySelectorAll("text")].map(t => parseFloat(getComputedStyle(t).fontSize)
                                     * svg.getBoundingClientRect().width / svg.viewBox.baseVal.width)) : 12,
    line_in_panel: !current || inside(current.getBoundingClientRect(), codeView),
    in_view: {
      line: !current || inside(current.getBoundingClientRect(), view),
      frames: [...document.querySelectorAll(".frame")].every(f => inside(f.getBoundingClientRect(), view)),
      objects: [...document.querySelectorAll("#picture g.object")].every(g => inside(g.getBoundingClientRect(), view)),
      output: output.scrollTop + output.clientHeight >= output.scrollHeight - 1
              && inside(output.getBoundingClientRect(), view),
    },
    unreachable: scrollers
      .filter(e => e.tabIndex < 0 || !(e.getAttribute("aria-labelledby") || e.getAttribute("aria-label")))
      .map(e => e.id || e.tagName),
  };
})()"""

# What the picture's arrows cross, read from the SVG's own geometry: the
# texts each segment runs over; two arrows along one line into two objects;
# with boxes true, the boxes (an object's field cells, or its frame) of an
# object neither its start nor its end, and an arrow's head that is not at
# its object's edge or, pointing into a field, at that field's cell.
ARROWS_CLEAR = """((boxes) => {
  const svg = document.querySelector("#picture svg");
  if (!svg) return [];
  const texts = [...svg.querySelectorAll("text")].map(t => [t.getBBox(), t.textContent]);
  const cells = [...svg.querySelectorAll("g.object")].map(g => [g.dataset.id,
    [...g.querySelectorAll("rect")].map(r => [r.getBBox(), r.dataset.field])]);
  const found = [], lines = [];
  for (const path of svg.querySelectorAll("path.arrow")) {
    let x = 0, y = 0;
    const points = [];
    for (const [, op, a, b] of path.getAttribute("d").matchAll(/([MHVL])\\s*(-?[\\d.]+)(?:,(-?[\\d.]+))?/g)) {
      const [nx, ny] = op === "H" ? [Number(a), y] : op === "V" ? [x, Number(a)] : [Number(a), Number(b)];
      if (op !== "M") {
        for (const [box, text] of texts) {
          const inX = Math.max(x, nx) > box.x + 1 && Math.min(x, nx) < box.x + box.width - 1;
          const inY = Math.max(y, ny) > box.y + 1 && Math.min(y, ny) < box.y + box.height - 1;
          if (inX && inY) found.push(text + " by the arrow " + (path.dataset.field || "of a name") + " " + op + a);
        }
        if (boxes && path.dataset.to) {
          for (const [id, rects] of cells) {
            if (id === path.dataset.from || id === path.dataset.to) continue;
            for (const [box] of rects) {
              const inX = Math.max(x, nx) > box.x + 1 && Math.min(x, nx) < box.x + box.width - 1;
              const inY = Math.max(y, ny) > box.y + 1 && Math.min(y, ny) < box.y + box.height - 1;
              if (inX && inY) { found.push("the box of object " + id + " by the arrow " + path.dataset.from + "'s " +
                                           path.dataset.field + " " + op + a); break; }
            }
          }
        }
        if (path.dataset.to) lines.push([op, op === "H" ? y : x, Math.min(op === "H" ? x : y, op === "H" ? nx : ny),
                                         Math.max(op === "H" ? x : y, op === "H" ? nx : ny), path]);
      }
      points.push([x, y, nx, ny]);
      [x, y] = [nx, ny];
    }
    if (!boxes || !path.dataset.to || points.length < 2) continue;
    // The head: the last segment's end, and the way it goes.
    const [px, py, ex, ey] = points[points.length - 1];
    const rects = (cells.find(([id]) => id === path.dataset.to) || [null, []])[1].filter(([, f]) => f !== undefined);
    const into = path.dataset.into;
    const near = (v, lo, hi) => v >= lo - 3 && v <= hi + 3;
    const meets = ([b]) => near(ex, b.x, b.x + b.width) && near(ey, b.y, b.y + b.height);
    const cell = rects.find(([, f]) => f === into);
    if (into !== undefined) {
      if (!cell || !meets(cell)) found.push("the arrow " + path.dataset.from + "'s " + path.dataset.field +
                                            " ends away from the cell " + into + " it points into");
    } else if (ex === px) {
      // Up or down into a box's top or bottom edge reads as pointing at the field under it.
      const under = rects.find(meets);
      if (under) found.push("the arrow " + path.dataset.from + "'s " + path.dataset.field + " ends at the field " +
                            under[1] + " of object " + path.dataset.to + ", not at its edge");
    }
  }
  // Two arrows along one line, over more than their heads' length, into two objects.
  for (const [k, [op, at, from, to, path]] of lines.entries()) {
    for (const [other, at2, from2, to2, path2] of lines.slice(k + 1)) {
      if (other === op && path2.dataset.to !== path.dataset.to && Math.abs(at - at2) < 2
          && Math.min(to, to2) - Math.max(from, from2) > 8)
        found.push("the arrows " + path.dataset.field + " and " + path2.dataset.field + " run along one line " + op + at);
    }
  }
  return found;
})(%s)"""


# In each panel, whether what changed there is in the panel's view; each
# mark of a change without a border, outline or stroke of 2 px; and each
# name of up to 20 characters in the code or the frames broken across lines.
FOLLOWED = """(() => {
  const viewOf = panel => {
    const box = panel.getBoundingClientRect(), heading = panel.querySelector(":scope > h2");
    return {top: heading.getBoundingClientRect().bottom - 1, bottom: box.top + panel.clientTop + panel.clientHeight + 1,
            left: box.left - 1, right: box.left + panel.clientLeft + panel.clientWidth + 1};
  };
  const within = (r, v) => r.top >= v.top && r.bottom <= v.bottom && r.left >= v.left && r.right <= v.right;
  const span = rs => ({top: Math.min(...rs.map(r => r.top)), bottom: Math.max(...rs.map(r => r.bottom)),
                       left: Math.min(...rs.map(r => r.left)), right: Math.max(...rs.map(r => r.right))});
  const seen = {};
  for (const [name, selector] of [["picture", "#picture [data-changed]"], ["frames", "#frames [data-changed]"],
                                  ["output", "#console mark"], ["code", "#source li.ran"]]) {
    const items = [...document.querySelectorAll(selector)];
    if (!items.length) continue;
    const panel = items[0].closest("section"), view = viewOf(panel);
    const all = span(items.map(i => i.getBoundingClientRect()));
    const fits = all.bottom - all.top <= view.bottom - view.top && all.right - all.left <= view.right - view.left;
    const first = items[0].getBoundingClientRect();
    // Taller than the view, the first is seen from its top.
    const firstSeen = within(first, view) || (first.top >= view.top && first.top < view.bottom - 10);
    seen[name] = fits ? within(all, view) : firstSeen;
  }
  const unmarked = [];
  for (const e of document.querySelectorAll("[data-changed]")) {
    const shape = e.matches("g") ? e.querySelector("rect") : e;
    const s = getComputedStyle(shape);
    let widest;
    if (shape instanceof SVGElement) {
      const svg = shape.ownerSVGElement, scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
      widest = s.stroke === "none" ? 0 : parseFloat(s.strokeWidth) * (s.vectorEffect === "non-scaling-stroke" ? 1 : scale);
    } else {
      const cells = e.matches("tr") ? [...e.cells].map(getComputedStyle) : [s];
      widest = Math.max(...cells.map(c => Math.max(c.outlineStyle === "none" ? 0 : parseFloat(c.outlineWidth),
        ...["Top", "Bottom"].map(side => c["border" + side + "Style"] === "none" ? 0 : parseFloat(c["border" + side + "Width"])))));
    }
    if (!(widest >= 2 - 0.05)) unmarked.push(e.dataset.changed + " " + (e.dataset.field || e.dataset.name || e.dataset.id || e.textContent.slice(0, 20)));
  }
  const broken = [];
  for (const holder of document.querySelectorAll("#source .code, #frames td, #frames h3")) {
    if (!holder.clientWidth) continue;
    const walk = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
    while (walk.nextNode()) {
      const text = walk.currentNode;
      for (const m of text.data.matchAll(/[A-Za-z_][A-Za-z_0-9]{1,19}/g)) {
        const range = document.createRange();
        range.setStart(text, m.index);
        range.setEnd(text, m.index + m[0].length);
        const tops = new Set([...range.getClientRects()].filter(r => r.width > 0).map(r => Math.round(r.top)));
        // A name wider than its holder's line may break.
        const wide = [...range.getClientRects()].reduce((sum, r) => sum + r.width, 0);
        const style = getComputedStyle(holder);
        const line = holder.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (tops.size > 1 && wide <= line - 2) broken.push(m[0]);
      }
    }
  }
  return {seen, unmarked, broken};
})()"""

LEGEND = ["name", "address", "arrow", "Empty", "Never set", "Dangling", "lost", "freed", "via freed", "stack",
          "optimized out", "Changed", "about to run", "just run", "makes the error", "wrote"]


def luminance(colour):
    """The relative luminance of a CSS colour, "rgb(r, g, b)", or of (r, g, b)."""
    if isinstance(colour, str):
        colour = [float(p) for p in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3]]
    linear = [p / 12.92 if p <= 0.04045 else ((p + 0.055) / 1.055) ** 2.4 for p in (c / 255 for c in colour[:3])]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(one, other):
    light, dark = sorted((luminance(one), luminance(other)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def pixels(png):
    """A PNG's pixels as rows of (r, g, b): Chromium's screenshots, 8 bits a
    channel, RGB or RGBA, not interlaced."""
    at, chunks, head = 8, [], None
    while at < len(png):
        size = int.from_bytes(png[at:at + 4], "big")
        kind, data = png[at + 4:at + 8], png[at + 8:at + 8 + size]
        if kind == b"IHDR":
            head = data
        elif kind == b"IDAT":
            chunks.append(data)
        at += 12 + size
    width, height = int.from_bytes(head[0:4], "big"), int.from_bytes(head[4:8], "big")
    depth, colour, interlace = head[8], head[9], head[12]
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("a PNG of depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    step = 3 if colour == 2 else 4
    raw, rows, above = zlib.decompress(b"".join(chunks)), [], bytearray(width * step)
    stride = width * step
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up, corner = above[x], above[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[x] = (line[x] + near[2]) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        above = line
    return rows


def carried(steps):
    """Each step's objects, carried forward from step 1 as docs/trace.md
    says, apart from draw.py."""
    return records.carried(steps)


MARKS = ("lost", "freed", "freed_at", "through_freed")


def partial(record):
    """The record with each object that a later step holds again, of the same
    type, keys, fields and marks, written as a partial object: its id, the
    fields that changed and the other keys that did. The page must draw it
    as it draws the whole record."""
    was = {}
    for number, step in enumerate(record["steps"]):
        for id_ in step.get("gone") or []:
            was.pop(id_, None)
        written = []
        for one in step.get("objects") or []:
            before = was.get(one["id"])
            was[one["id"]] = one
            if number == 0 or before is None or before.keys() != one.keys() or before["type"] != one["type"] or [
                    f["name"] for f in before["fields"]] != [f["name"] for f in one["fields"]] or any(
                    before.get(k) != one.get(k) for k in MARKS):
                written.append(one)
                continue
            part = {"id": one["id"], "partial": True,
                    "fields": [f for f, old in zip(one["fields"], before["fields"]) if f != old]}
            part.update({k: v for k, v in one.items() if k not in ("id", "fields") and before[k] != v})
            written.append(part)
        if step.get("objects"):
            step["objects"] = written
    return record


def sentence(words, states):
    """Words begun as a sentence: with a capital, unless they begin with an
    object's name, which keeps its case (`struct node 1`, never `Struct node 1`)."""
    named = {o["name"] for objects in states for o in objects.values()}
    if any(words.startswith(n) and not words[len(n):len(n) + 1].isalnum() for n in named):
        return words
    return words[:1].upper() + words[1:]


def with_layout(record):
    """The record, arranged where it was made before records had layouts."""
    if record["steps"] and "layout" not in record["steps"][0]:
        arrange.arrange(record)
    return record


def ran(steps, number):
    """The line just run in the step's innermost frame, when that frame ran
    it: the record's ran; in a record without it, found from the frames."""
    step = steps[number - 1]
    if "ran" in step:
        return None if step["ran"] is None else steps[step["ran"] - 1]["line"]
    if number == 1:
        return None
    before = steps[number - 2]
    depth = len(step["frames"])
    if len(before["frames"]) < depth or any(a["function"] != b["function"]
                                           for a, b in zip(before["frames"], step["frames"])):
        return None
    return before["frames"][depth - 1]["line"]


def marked(steps, number):
    """What the page should mark as changed: the record's changes, and the line just run."""
    step = steps[number - 1]
    found, became = [], {}
    just_run = ran(steps, number)
    for change in step.get("changes") or []:
        if "variable" in change:
            found.append(["variable", str(change["frame"]) if change["frame"] is not None else "null",
                          change["variable"]])
        elif "field" in change:
            # A run of elements given one value is one change, each of its fields marked.
            found += [["field", change["object"], name] for name in change.get("fields", [change["field"]])]
        elif "became" in change:
            became.setdefault(change["object"], []).append(change["became"])
        elif "output" in change:
            found.append(["output"])
        elif "call" in change and change.get("words", "").endswith(" returned"):
            # Marked in the caller's frame, where there is one.
            if step["frames"]:
                found.append(["return", change["call"]])
        elif "call" in change and step["frames"] and change["call"] == step["frames"][-1]["function"] and \
                just_run is None:
            found.append(["call", change["call"]])
    found += [["object", id_, " ".join(what)] for id_, what in became.items()]
    if just_run is not None and just_run != step["line"]:
        found.append(["ran", just_run])
    return sorted(found, key=str)


_CARRIED = {}


def layout_at(steps, number):
    """The layout at a step, carried forward from step 1 as the page carries
    it (layouts.js), the bands with a column below 0 moved right together until the least is 0."""
    def moved_right(band, least):
        if not any(at[1] < 0 for at in band["at"]):
            return band
        return dict(band, at=[[row, column - least] for row, column in band["at"]])
    if id(steps) not in _CARRIED:
        carried, drawn, made = None, None, []
        for step in steps:
            if "layout" in step:
                carried = partial_layout.applied(carried, step["layout"])
                least = arrange.least_below(carried)
                drawn = {"bands": [moved_right(band, least) for band in carried["bands"]]}
            made.append(drawn)
        _CARRIED[id(steps)] = (steps, made)
    return _CARRIED[id(steps)][1][number - 1]


def kinds(found):
    """The classes the page gives an object for its marks, in the page's order."""
    return [kind for kind, has in (("lost", found.get("lost")), ("freed", found.get("freed")),
                                   ("stack", found.get("place") == "stack"),
                                   ("via-freed", found.get("through_freed"))) if has]


def shown_file(record, number):
    """The file the page shows at step number: the step's own, or the one before's at the final step."""
    return next(s["file"] for s in reversed(record["steps"][:number]) if s["file"] is not None)


def expected(record, states, number, outline):
    """What the page should show of a step, a tree as an outline where the page has made it one."""
    steps = record["steps"]
    step, objects = steps[number - 1], states[number - 1]
    variables = [(str(i), v) for i, f in enumerate(step["frames"]) for v in f["variables"]]
    variables += [("null", v) for v in step.get("globals") or []]
    placed = [[id_, index, *where] for index, band in enumerate(layout_at(steps, number)["bands"])
              for id_, where in zip(band["objects"], band["at"]) if id_ in objects]
    return {
        "step": number,
        "objects": sorted([{"id": o["id"], "heading": o["name"] + " " + o["short"],
                            "fields": [f["name"] for f in o["fields"]],
                            "unset": sum(1 for f in o["fields"] if f.get("unset")), "kinds": kinds(o)}
                           for o in objects.values()], key=str),
        "placed": sorted(placed, key=str),
        "order": [p[0] for p in placed],
        "arrows": sorted([[o["id"], f["name"], f["to"], bool(f.get("dangling"))] for o in objects.values()
                          for f in o["fields"] if f.get("to") in objects and not f.get("unset")], key=str),
        "line": step["line"],
        # The final step runs no line: the page keeps the source of the step before, unmarked.
        "lines": max(len(record["sources"][shown_file(record, number)].splitlines()), step["line"] or 0),
        "output": step["output"],
        "described": max(len(objects), 1),
        "hash": "#step-%d" % number,
        "changed": marked(steps, number),
        "dangling": sorted([[i, v["name"]] for i, v in variables if v.get("dangling")], key=str),
        "title": "%s, step by step" % record["program"],
    }


class Page:
    """One record's page, opened in the browser, and what is found wrong with it."""

    def __init__(self, browser, name, folder, axe):
        self.browser, self.name, self.axe = browser, name, axe
        self.url = "file://" + os.path.abspath(os.path.join(folder, "index.html"))
        with open(os.path.join(folder, "trace.json"), encoding="utf-8") as record:
            self.record = json.load(record)
        if self.record["steps"] and "layout" not in self.record["steps"][0]:
            # Made before records had layouts: its page again, with them.
            self.made = tempfile.TemporaryDirectory(prefix="trace-laid-out-")
            with open(os.path.join(self.made.name, "index.html"), "w", encoding="utf-8") as out:
                out.write(draw.html(with_layout(self.record)))
            self.url = "file://" + os.path.join(self.made.name, "index.html")
        self.steps = self.record["steps"]
        self.states = carried(self.steps)
        self.failures = []

    def fail(self, message):
        self.failures.append("%s: %s" % (self.name, message))

    def shown(self):
        # A layout change moves its objects for a moment: they are read where they land.
        self.browser.evaluate("Promise.all(document.getAnimations().map(a => a.finished)).then(() => true)", wait=True)
        shown = self.browser.evaluate(SHOWN)
        for key in ("objects", "placed", "arrows", "changed", "dangling"):
            shown[key].sort(key=str)
        return shown

    def lined(self, number):
        """Step number, or the last step with a line where the record is
        shorter: a final step runs no line."""
        return min(number, max(n for n, s in enumerate(self.steps, 1) if s["line"] is not None))

    def at(self, address):
        self.browser.open(self.url + address)
        return self.shown() if self.steps else {}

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
        return self.shown()

    def every_step(self, width, height, all_in_view=False, axe=True):
        """Every step, each opened from the one before by its address; the
        last afresh, from its own; the picture's text never under 12 px. All
        in view: the line, the frames, the objects and the last output,
        without scrolling."""
        self.screen(width, height)
        self.browser.open(self.url + "#step-%d" % len(self.steps))
        for number, step in enumerate(self.steps, 1):
            where = "at #step-%d, %d by %d" % (number, width, height)
            if number < len(self.steps):
                shown = self.going_to("#step-%d" % number)
            else:
                shown = self.at("#step-%d" % number)
            for key, value in expected(self.record, self.states, number, shown["outline"]).items():
                if shown[key] != value:
                    self.fail("%s the page shows %s %r, not %r" % (where, key, shown[key], value))
            objects = self.states[number - 1]
            for frame, name, to, said in shown["joined"]:
                if objects[to]["name"] not in said or objects[to]["short"] not in said:
                    self.fail("%s the frames' %s does not name %s" % (where, name, objects[to]["name"]))
            held = {}
            for index, frame in enumerate(step["frames"]):
                for v in frame["variables"]:
                    held.setdefault(v["name"], set()).add(index)
            for index, frame in enumerate(step["frames"]):
                for v in frame["variables"]:
                    if (v.get("to") if v.get("object") is None else v["object"]) not in objects:
                        continue
                    label = (frame["function"] + ": " if len(held[v["name"]]) > 1 else "") + v["name"]
                    if v.get("field"):
                        label += " \u2192 " + v["field"]
                    elif v.get("element") is not None:
                        label += " \u2192 [%d]" % v["element"]
                    if label not in shown["names"]:
                        self.fail("%s the picture does not label %s as %r" % (where, v["name"], label))
            errors = step.get("errors") or []
            # The compiler's warnings are said at the first step, in the errors' panel.
            warned = number == 1 and bool((self.record.get("compiler") or {}).get("warnings"))
            if (shown["errors"] is None) != (not errors and not warned):
                self.fail("%s the errors are %s" % (where, "not shown" if errors else "shown, with none at the step"))
            for error in errors:
                for said in (error.get("explanation"), error.get("memcheck")):
                    if said and said.replace("`", "") not in (shown["errors"] or ""):  # `code` is drawn as code
                        self.fail("%s the errors do not say %r" % (where, said))
            words = "; ".join(c["words"] for c in step.get("changes") or [])
            if not shown["status"].startswith("Step %d of %d" % (number, len(self.steps))) or (
                    number > 1 and ("Changed: " + (words or "nothing") + ".") not in shown["status"]):
                self.fail("%s the status says %r" % (where, shown["status"]))
            if shown["wide"] > width:
                self.fail("%s something scrolls sideways: %d pixels wide" % (where, shown["wide"]))
            if shown["clipped"]:
                self.fail("%s the picture cuts off its text %r" % (where, shown["clipped"]))
            if shown["smallest"] < 12 - 0.05:
                self.fail("%s the picture's text is drawn at %.1f px, under 12" % (where, shown["smallest"]))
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

    def sizes(self):
        """At a projector's 1920 by 1080, a 1080p screen at 200 % (960 by 540)
        and a laptop's at 200 % (640 by 400): the text as large as the window
        asks, the picture's never under 12 px, nothing cut or sideways; the
        three panels side by side from 960 by 540; at 640 by 400 the two
        marked lines and the top of the picture in view, and the bar that
        shows the two lines once the code is scrolled away; the title, the
        summary and the controls within a quarter of the height, the summary
        folded to one line until it is opened; no marked line under its
        panel's heading; no line of code broken inside ->; a file's name broken only after a "/". A picture
        too wide is folded, or a tree made an outline, never drawn smaller."""
        number = min(26, len([s for s in self.steps if not s.get("final")]))  # a step with a line
        for width, height, least in ((1920, 1080, 18), (960, 540, 12), (640, 400, 12)):
            self.screen(width, height)
            shown = self.at("#step-%d" % number)
            where = "at #step-%d, %d by %d," % (number, width, height)
            said = self.browser.evaluate("""(() => {
              const box = e => e ? e.getBoundingClientRect().toJSON() : null;
              const size = e => parseFloat(getComputedStyle(e).fontSize);
              const svg = document.querySelector("#picture svg");
              const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
              const drawn = css => [...svg.querySelectorAll(css)].map(t => size(t) * scale);
              const code = document.getElementById("code-panel");
              const under = code.querySelector("h2").getBoundingClientRect().bottom;
              const panel = code.getBoundingClientRect();
              const summary = document.querySelector("#summary > summary");
              return {
                code: size(document.querySelector("#source li[aria-current] .code")),
                values: [...document.querySelectorAll(".frame td:nth-child(2)")].map(size),
                names: drawn(".field-name"), shown: drawn("text.value"), all: drawn("text"),
                panels: ["code-panel", "heap", "frames-panel"].map(id => box(document.getElementById(id))),
                lines: [document.querySelector("#source li[aria-current]"), document.querySelector("#source li.ran")]
                  .filter(Boolean).map(l => { const r = l.getBoundingClientRect();
                    return r.top >= under - 0.5 && r.bottom <= panel.bottom + 0.5 && r.top >= 0 && r.bottom <= innerHeight; }),
                picture: box(document.getElementById("picture")),
                split: """ + SPLIT + """,
                top: document.getElementById("controls").getBoundingClientRect().bottom,
                first: (b => Boolean(b && !b.hidden && b.getClientRects().length && b.getBoundingClientRect().bottom <= innerHeight))(
                  document.getElementById("error-first")),
                folded: summary ? [summary.parentNode.open, summary.offsetHeight,
                                   parseFloat(getComputedStyle(summary).lineHeight)] : [null, 0, 0],
              };
            })()""")
            small = [s for s in [said["code"]] + said["values"] + said["names"] + said["shown"] if s < least - 0.05]
            if small or min(said["all"], default=12) < 12 - 0.05:
                self.fail("%s text is drawn at %s px, under %d, or the picture's under 12: %.1f" % (
                    where, sorted(set(round(s, 1) for s in small)), least, min(said["all"], default=12)))
            if said["split"]:
                self.fail("%s the code breaks a line inside -> or after a leading :: : %s" % (where, said["split"][:3]))
            if shown["wide"] > width or shown["clipped"]:
                self.fail("%s the page is %d pixels wide and cuts off %r" % (where, shown["wide"], shown["clipped"]))
            if width >= 960:
                code, heap, frames = said["panels"]
                if not (code["right"] <= heap["left"] and heap["right"] <= frames["left"]):
                    self.fail("%s the code, the objects and the frames are not side by side: %s" % (
                        where, [(round(p["left"]), round(p["right"])) for p in said["panels"]]))
            elif said["picture"]["top"] > height - 24 and not (self.steps[number - 1].get("errors") and said["first"]):
                # At an error step its words come first, and the picture after them.
                self.fail("%s the picture begins at %d, out of view" % (where, said["picture"]["top"]))
            if not all(said["lines"]):
                self.fail("%s the line about to run and the line just run are in view, whole, below the code's"
                          " heading: %s" % (where, said["lines"]))
            if said["top"] > height / 4:
                self.fail("%s the title, the summary and the controls take %d of %d pixels" % (
                    where, said["top"], height))
            is_open, tall, line = said["folded"]
            if is_open is not False or tall > 1.5 * line:
                self.fail("%s the summary is %s, %d pixels tall" % (where, {None: "missing", True: "open"}.get(
                    is_open, "folded"), tall))
            self.browser.evaluate("document.querySelector('#summary > summary')?.focus()")
            self.key("Enter", 13, text="\r")
            opened = self.browser.evaluate("""(() => { const e = document.getElementById("ended");
                return [document.getElementById("summary")?.open, e.scrollWidth <= e.clientWidth + 1]; })()""")
            self.key("Enter", 13, text="\r")
            if opened != [True, True] or self.browser.evaluate("document.getElementById('summary')?.open !== false"):
                self.fail("%s Enter on the summary leaves it open %s, whole %s, and again does not fold it" % (
                    where, *opened))
            # Its one line is the headline, the learner's words first; the whole summary is under it.
            line, whole = self.browser.evaluate("[document.getElementById('ended').textContent,"
                                                " document.getElementById('summary').textContent]")
            headline = self.record["ended"].get("headline")
            if headline and (line != sentence(headline, self.states).replace("`", "") + "."
                             or self.record["ended"]["summary"].replace("`", "") not in whole):
                self.fail("%s the summary's line is %r, and it holds %r" % (where, line, whole))
            if width < 960:
                bar = self.browser.evaluate("""new Promise(done => {
                  const code = document.getElementById("code-panel");
                  scrollTo(0, code.getBoundingClientRect().bottom + scrollY);
                  setTimeout(() => {
                    const bar = document.getElementById("lines-bar") || {hidden: true};
                    const line = s => document.querySelector(s) && document.querySelector(s + " .number").textContent;
                    const look = id => document.getElementById(id) ? [document.getElementById(id).textContent,
                                        getComputedStyle(document.getElementById(id)).borderTopStyle] : ["", ""];
                    const said = [bar.hidden, look("bar-about"), look("bar-ran"), line("#source li[aria-current]"),
                                  line("#source li.ran")];
                    scrollTo(0, 0);
                    setTimeout(() => done([...said, bar.hidden]), 300);
                  }, 300);
                })""", wait=True)
                hidden, about, ran, number_about, number_ran, hidden_after = bar
                if hidden or not about[0].startswith("\u2192 %s " % number_about) or not hidden_after or (
                        number_ran and (not ran[0].startswith("\u2713 %s " % number_ran) or ran[1] == about[1])):
                    self.fail("%s the bar of the lines, the code scrolled away, is %s: %r, %r; at the top %s" % (
                        where, "hidden" if hidden else "shown", about, ran, "hidden" if hidden_after else "shown"))
            for violation in self.violations():
                self.fail("%s axe-core finds %s" % (where, violation))
        # On a phone too, and in the one column a little wider, each file's code keeps its -> and ::new whole.
        for width in (360, 480):
            self.screen(width, 740)
            for file in dict.fromkeys(s["file"] for s in self.steps if "::" in self.record["sources"].get(s["file"], "")):
                number = next(n for n, s in enumerate(self.steps, 1) if s.get("file") == file)
                self.at("#step-%d" % number)
                split = self.browser.evaluate(SPLIT)
                if split:
                    self.fail("at #step-%d, %d by 740, the code breaks a line inside -> or after a leading :: : %s" % (
                        number, width, split[:3]))
        # A heading made as narrow as the longest part of the file's name breaks it after a "/" only.
        breaks = self.browser.evaluate("""(() => {
          const heading = document.getElementById("code-title"), name = heading.querySelector(".file");
          if (!name) return [heading.textContent, ["no file name of its own"]];
          const longest = name.textContent.split("/").reduce((a, b) => b.length > a.length ? b : a, "");
          const probe = document.createElement("span");
          probe.style.whiteSpace = "nowrap";
          probe.textContent = longest + "/";
          name.append(probe);
          const room = probe.getBoundingClientRect().width;
          probe.remove();
          heading.style.width = Math.ceil(room + 2) + "px";
          const found = [];
          let before = null, last = "";
          for (const text of [...name.childNodes].filter(n => n.nodeType === 3)) {
            for (let n = 0; n < text.length; n++) {
              const one = document.createRange();
              one.setStart(text, n); one.setEnd(text, n + 1);
              const top = one.getBoundingClientRect().top;
              if (before !== null && top > before + 1) found.push(last + "|" + text.data[n]);
              before = top; last = text.data[n];
            }
          }
          heading.style.width = "";
          return [name.textContent, found];
        })()""")
        if [b for b in breaks[1] if not b.startswith("/")]:
            self.fail("the file's name %r breaks at %s" % tuple(breaks))
        self.console()

    def trees(self):
        """The first step with a tree: drawn as a tree where it fits, on a
        laptop, and as an outline, in more lines, where it does not, on a
        phone; its text never under 12 px."""
        numbers = [n for n in range(1, len(self.steps) + 1)
                   if any(b["shape"] == "tree" for b in layout_at(self.steps, n)["bands"])]
        for width, height, outline in ((1280, 800, False), (360, 740, True)) if numbers else ():
            self.screen(width, height)
            shown = self.at("#step-%d" % numbers[0])
            smallest = self.browser.evaluate("""(() => {
              const svg = document.querySelector("#picture svg");
              const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
              return Math.min(...[...svg.querySelectorAll("text")].map(t => parseFloat(getComputedStyle(t).fontSize) * scale));
            })()""")
            if shown["outline"] != outline or smallest < 12 - 0.05:
                self.fail("at #step-%d, %d by %d, the tree is %s, its text at %.1f px" % (
                    numbers[0], width, height, "an outline" if shown["outline"] else "a tree", smallest))

    # Each object's place as drawn: its heading's x and y, and the picture's scale.
    PLACES = """(() => {
      const svg = document.querySelector("#picture svg");
      return {scale: svg.getBoundingClientRect().width / svg.viewBox.baseVal.width,
              at: Object.fromEntries([...svg.querySelectorAll("g.object")].map(g => {
                const heading = g.querySelector(".heading-text");
                return [g.dataset.id, [Number(heading.getAttribute("x")), Number(heading.getAttribute("y"))]];
              }))};
    })()"""

    def still(self):
        """Between two steps of one layout, no object moves and the scale stays."""
        for number in range(2, len(self.steps) + 1):
            if "layout" in self.steps[number - 1] or not self.states[number - 2] or not self.states[number - 1]:
                continue
            for width, height in ((1280, 800), (360, 740)):
                self.screen(width, height)
                self.at("#step-%d" % (number - 1))
                before = self.browser.evaluate(self.PLACES)
                self.going_to("#step-%d" % number)
                after = self.browser.evaluate(self.PLACES)
                moved = sorted(i for i in before["at"] if i in after["at"] and before["at"][i] != after["at"][i])
                if moved or abs(before["scale"] - after["scale"]) > 1e-6:
                    self.fail("from #step-%d to #step-%d, of one layout, at %d by %d, objects %s move and the scale"
                              " goes from %.3f to %.3f" % (number - 1, number, width, height, moved,
                                                           before["scale"], after["scale"]))
            return

    def size_control(self):
        """A- and A+ set the size, kept in the address with the step: the
        address opens the step at its size, a step moved keeps it, and a bad
        size is ignored. At the largest, on a phone and on a laptop at 200 %,
        the title, the summary and the controls still take a quarter of the
        height at most."""
        number = self.lined(26)
        self.screen(1280, 800)
        code = "parseFloat(getComputedStyle(document.querySelector('#source li[aria-current] .code')).fontSize)"
        self.at("#step-%d" % number)
        usual = self.browser.evaluate(code)
        names = self.browser.evaluate("[...document.querySelectorAll('#smaller, #larger')].map(b => b.textContent)")
        if len(names) != 2 or not ("smaller" in names[0] and "larger" in names[1]):
            self.fail("the size buttons are named %r" % names)
        shown = self.at("#step-%d&size=2" % number)
        if shown["step"] != number or shown["hash"] != "#step-%d&size=2" % number or not (
                self.browser.evaluate(code) > usual * 1.2):
            self.fail("#step-%d&size=2 shows step %d at %s, text %.1f px where the usual is %.1f" % (
                number, shown["step"], shown["hash"], self.browser.evaluate(code), usual))
        self.browser.evaluate("document.getElementById('larger')?.click()")
        self.key("Home", 36)
        if self.browser.evaluate("location.hash") != "#step-1&size=3":
            self.fail("A+ and Home give the address %r, not #step-1&size=3" % self.browser.evaluate("location.hash"))
        self.browser.evaluate("document.getElementById('smaller')?.click()")
        if self.browser.evaluate("[location.hash, document.getElementById('address').getAttribute('href')]") != [
                "#step-1&size=2"] * 2:
            self.fail("A- does not keep #step-1&size=2 in the address and its link")
        for bad in ("9", "x", "-3", "02", ""):
            shown = self.at("#step-%d&size=%s" % (number, bad))
            if shown["step"] != number or shown["hash"] != "#step-%d" % number or self.browser.evaluate(code) != usual:
                self.fail("the bad size %r shows step %d at %s, text %.1f px" % (
                    bad, shown["step"], shown["hash"], self.browser.evaluate(code)))
        for width, height in ((360, 740), (640, 400)):
            self.screen(width, height)
            self.at("#step-%d&size=4" % number)
            top = self.browser.evaluate("document.getElementById('controls').getBoundingClientRect().bottom")
            if top > height / 4:
                self.fail("at #step-%d&size=4, %d by %d, the title, the summary and the controls take %d pixels" % (
                    number, width, height, top))
        self.console()

    def presenting(self):
        """F and the Present button show the code and the picture alone,
        larger, the step keys still moving; Escape and the button end it."""
        if len(self.steps) < 2:
            return
        self.screen(1280, 800)
        look = """(() => { const seen = id => Boolean(document.getElementById(id)?.getClientRects().length);
          const code = document.getElementById("code-panel");
          return [document.body.classList.contains("presenting"), seen("code-panel"), seen("picture"),
                  seen("frames-panel") || seen("controls") || seen("summary"),
                  (c => c ? parseFloat(getComputedStyle(c).fontSize) : null)(document.querySelector("#source li[aria-current] .code")),
                  (svg => svg ? svg.getBoundingClientRect().width : null)(document.querySelector("#picture svg")),
                  code.scrollWidth <= code.clientWidth, Number(document.body.dataset.step)]; })()"""
        number = max(1, self.lined(27) - 2)  # and the two steps after it, each with a line where it can
        self.at("#step-%d" % number)
        before = self.browser.evaluate(look)
        self.key("f", 70, text="f")
        during = self.browser.evaluate(look)
        self.key("ArrowRight", 39)
        stepped = self.step_number()
        objects = bool(self.states[number - 1])
        if during[:4] != [True, True, True, False] or not (during[4] > before[4] and (
                during[5] > before[5] or not objects)) or not during[6] or stepped != number + 1:
            self.fail("F presents %s: code text %s px (was %s), picture %s px wide (was %s), the arrow key at"
                      " step %s" % (during[:4] + [during[6]], during[4], before[4], during[5], before[5], stepped))
        for violation in self.violations():
            self.fail("presenting, axe-core finds %s" % violation)
        # The window given to the page whole, where the browser allows, as headless Chromium does.
        if not self.until("Boolean(document.fullscreenElement)", True):
            self.fail("presenting does not take the full screen")
        self.key("Escape", 27)
        self.key("ArrowRight", 39)
        after = self.browser.evaluate(look)
        if after[0] or after[4] != before[4] or after[7] != min(number + 2, len(self.steps)):
            self.fail("after Escape the page is presenting %s, code text %s px, the arrow key at step %s" % (
                after[0], after[4], after[7]))
        # A browser that leaves the full screen on its own Escape, never telling the page the key, ends it too.
        self.key("f", 70, text="f")
        self.until("Boolean(document.fullscreenElement)", True)
        self.browser.evaluate("document.exitFullscreen()", wait=True)
        if self.until("[Boolean(document.fullscreenElement), document.body.classList.contains('presenting')]",
                      [False, False]) != [False, False]:
            self.fail("leaving the full screen by the browser does not end presenting")
        # Left and taken again at once: the full screen left late ends nothing.
        self.key("f", 70, text="f")
        self.until("Boolean(document.fullscreenElement)", True)
        self.key("Escape", 27)
        self.key("f", 70, text="f")
        if self.until("[Boolean(document.fullscreenElement), document.body.classList.contains('presenting')]",
                      [True, True]) != [True, True]:
            self.fail("Escape and F at once leave the page not presenting, or not in the full screen")
        self.key("Escape", 27)
        self.key("f", 70, text="f")
        self.browser.evaluate("document.getElementById('present')?.click()")
        for kind in ("keyDown", "keyUp"):  # with Shift held: not the key
            self.browser.call("Input.dispatchKeyEvent", session=True, type=kind, key="F", code="KeyF",
                              windowsVirtualKeyCode=70, modifiers=8)
        if self.browser.evaluate("[document.body.classList.contains('presenting'),"
                                 " document.getElementById('present')?.getAttribute('aria-pressed')]") != [False, "false"]:
            self.fail("the Present button does not end presenting, or F with Shift starts it")
        self.console()

    def until(self, expression, value):
        """What expression gives once it gives value, or once 2 s have passed:
        the full screen comes and goes, and says so, a moment later."""
        return self.browser.evaluate("""new Promise(done => { const from = Date.now(); (function look() {
          const now = %s;
          if (JSON.stringify(now) === %r || Date.now() - from > 2000) done(now); else setTimeout(look, 20); })(); })""" % (
            expression, json.dumps(value, separators=(",", ":"))), wait=True)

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
        # A mark that holds several steps, too close to tell apart, stands for each of them.
        marked = self.marks()
        ticks = []
        for first, last, kind, says, shown in self.browser.evaluate(
                "[...document.querySelectorAll('#ticks > span')].map(t => [Number(t.dataset.step),"
                " Number(t.dataset.last || t.dataset.step), t.classList[0], t.dataset.count || null,"
                " (t.querySelector('.count') || {}).textContent || null])"):
            held = [[n, kind] for n in range(first, last + 1) if first == last or [n, kind] in marked]
            if first != last and (says != shown or says != str(len(held))):
                self.fail("the slider's mark of steps %d to %d holds %d, and says %s, shows %s" % (
                    first, last, len(held), says, shown))
            ticks += held
        if sorted(ticks, key=lambda m: (m[0], m[1] != "error")) != marked:
            self.fail("the slider marks steps %s, not %s" % (ticks, marked))
        # An error and a loss at one step: neither mark hides the other; and
        # no two marks run into one another, where they would read as a bar.
        hidden = self.browser.evaluate("""(() => {
          const marks = [...document.querySelectorAll('#ticks > span')].map(t => [t.dataset.step, t.getBoundingClientRect()]);
          return marks.some(([at, a], n) => marks.some(([other, b], m) => m > n
            && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom));
        })()""")
        if hidden:
            self.fail("two of the slider's marks overlap")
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

    def not_by_colour(self):
        """The line about to run and the line just run carry their glyphs and
        borders that contrast 3:1 with the panel and with each other; the
        error's border and the changed one, and the slider's two marks,
        differ in shape, not only in colour."""
        self.screen(1280, 800)
        self.at("#step-%d" % self.lined(26))
        said = self.browser.evaluate("""(() => {
          const look = (css, classes, attributes) => {
            const made = document.createElement(css.split(" ")[0]);
            for (const [k, v] of Object.entries(attributes || {})) made.setAttribute(k, v);
            made.className = classes;
            return made;
          };
          const source = document.getElementById("source");
          const about = look("li", "", {"aria-current": "step"}), ran = look("li", "ran");
          for (const item of [about, ran]) { item.append(look("span", "number")); source.append(item); }
          const svg = document.querySelector("#picture svg");
          const svgNS = "http://www.w3.org/2000/svg";
          const object = classes => { const g = document.createElementNS(svgNS, "g"); g.setAttribute("class", classes);
            const r = document.createElementNS(svgNS, "rect"); g.append(r); svg.append(g); return [g, r]; };
          const [changedGroup, changed] = object("object"), [, inError] = object("object in-error");
          changedGroup.dataset.changed = "field";
          const ticks = document.getElementById("ticks");
          const error = look("span", "error"), lost = look("span", "lost");
          ticks.append(error, lost);
          const style = (e, pseudo) => getComputedStyle(e, pseudo);
          const shape = e => [style(e).width, style(e).height, style(e).transform].join(" ");
          const said = {
            about: [style(about).borderTopStyle, style(about).borderTopColor, style(about).borderTopWidth,
                    style(about.firstChild, "::before").content],
            ran: [style(ran).borderTopStyle, style(ran).borderTopColor, style(ran).borderTopWidth,
                  style(ran.firstChild, "::before").content],
            panel: style(document.getElementById("code-panel")).backgroundColor,
            page: style(document.body).backgroundColor,
            borders: [style(changed).strokeDasharray, style(inError).strokeDasharray],
            // The legend draws the changed border as the frames do, the error's as the picture does.
            keys: [...[...document.querySelectorAll("#legend .key.changed")].map(k => style(k).borderTopStyle),
                   ...[...document.querySelectorAll("#legend .key-picture .in-error rect")].map(k => style(k).strokeDasharray)],
            ticks: [shape(error), shape(lost)],
          };
          for (const made of [about, ran, changedGroup, inError.parentNode, error, lost]) made.remove();
          return said;
        })()""")

        for name, glyph in (("about", "\u2192"), ("ran", "\u2713")):
            style, colour, width, before = said[name]
            if style in ("none", "hidden") or float(width[:-2]) < 2 or glyph not in before:
                self.fail("the line %s has the border %s %s and the glyph %s" % (name, style, width, before))
            for against in ("panel", "page"):
                if contrast(colour, said[against]) < 3:
                    self.fail("the line %s's border %s contrasts %.2f:1 with the %s" % (
                        name, colour, contrast(colour, said[against]), against))
        if contrast(said["about"][1], said["ran"][1]) < 3 or said["about"][0] == said["ran"][0]:
            self.fail("the two lines' borders, %s and %s, differ %.2f:1" % (
                said["about"][:2], said["ran"][:2], contrast(said["about"][1], said["ran"][1])))
        if said["borders"][0] == said["borders"][1] or len(said["keys"]) != 2 or said["keys"][0] != "solid" \
                or said["keys"][1] in ("none", said["borders"][0]):
            self.fail("the changed and the error borders differ only in colour: %s, in the legend %s" % (
                said["borders"], said["keys"]))
        if said["ticks"][0] == said["ticks"][1]:
            self.fail("the slider's error and loss marks have one shape: %s" % said["ticks"][0])
        self.console()

    def output_marked(self):
        """The bytes the line just run wrote are marked in the output, and
        only they: the mark holds the step's change, the rest is plain."""
        self.screen(1280, 800)
        for number, step in enumerate(self.steps, 1):
            written = "".join(c["output"] for c in step.get("changes") or [] if "output" in c)
            if not written and number not in (1, len(self.steps)):
                continue
            self.at("#step-%d" % number)
            said = self.browser.evaluate("""(() => { const c = document.getElementById("console");
                return [c.textContent, [...c.querySelectorAll("mark")].map(m => m.textContent),
                        c.lastChild && c.lastChild.nodeName === "MARK",
                        (document.getElementById("where").textContent.match(/wrote [^;]*/) || [""])[0]]; })()""")
            shown, marks, last, words = said
            if shown != step["output"] or marks != ([written] if written else []) or (written and not last):
                self.fail("at step %d the output %r marks %r, not its last %r" % (number, shown, marks, written))
            if written and not words.startswith("wrote "):
                self.fail("at step %d the status does not say what was written: %r" % (number, words))
        self.console()

    def errors_in_words(self):
        """Each error opens with the learner's words, then which memory the
        picture shows, then memcheck's headline, then its report folded under
        "memcheck's report", with functions as the source names them; and the
        line that makes it carries a mark of its own, in words and shape."""
        self.screen(1280, 800)
        for number, step in enumerate(self.steps, 1):
            errors = step.get("errors") or []
            if not errors:
                continue
            self.at("#step-%d" % number)
            said = self.browser.evaluate("""(() => {
              const style = e => getComputedStyle(e);
              const item = n => document.querySelectorAll("#source li")[n - 1];
              const about = document.querySelector("#source li[aria-current]"), ran = document.querySelector("#source li.ran");
              return {
                errors: [...document.querySelectorAll("#errors .error")].map(e => ({
                  parts: [...e.children].map(c => c.className || c.tagName),
                  explanation: (e.querySelector(".explanation") || {}).textContent,
                  when: (e.querySelector(".when") || {}).textContent,
                  open: e.querySelector("details") ? e.querySelector("details").open : null,
                  summary: e.querySelector("details summary") ? e.querySelector("details summary").textContent : null,
                  hidden: e.querySelector("details li") ? e.querySelector("details li").getClientRects().length === 0 : null,
                  report: [...e.querySelectorAll("details li")].map(l => l.textContent)})),
                marked: [...document.querySelectorAll("#source li.error-line")].map(l => [
                  Number(l.querySelector(".number").textContent), (l.querySelector(".error-mark") || {}).textContent,
                  style(l).outlineStyle, l.getAttribute("aria-label")]),
                shapes: [about && style(about).borderTopStyle, ran && style(ran).borderTopStyle],
              };
            })()""")
            where = "at step %d" % number
            # A hand-made record may leave out the line, which is then the step's, and the report.
            lines = sorted({e.get("line", step["line"]) for e in errors} - {None})
            if [m[0] for m in said["marked"]] != lines:
                self.fail("%s the lines marked as making the error are %s, not %s" % (
                    where, [m[0] for m in said["marked"]], lines))
            for line, mark, outline, label in said["marked"]:
                if "\u2717" not in (mark or "") or "error" not in mark or outline in said["shapes"] + ["none"] \
                        or "makes the error" not in (label or ""):
                    self.fail("%s line %d's error mark is %r, outlined %s beside %s, read as %r" % (
                        where, line, mark, outline, said["shapes"], label))
            for error, shown in zip(errors, said["errors"]):
                first = ["explanation", "when", "headline"] if error.get("explanation") else ["when", "headline"]
                if shown["parts"][:len(first)] != first:
                    self.fail("%s an error shows %s in this order" % (where, shown["parts"]))
                if "before line %d runs" % step["line"] not in (shown["when"] or ""):
                    self.fail("%s the error does not say which memory the picture shows: %r" % (where, shown["when"]))
                if shown["open"] is not False or shown["summary"] != "memcheck's report" or not shown["hidden"]:
                    self.fail("%s memcheck's report is not folded under \"memcheck's report\": %s" % (where, shown))
                if shown["report"] != error.get("report", error["detail"]) or "report" in error and any(
                        re.search(r"^(at|by) (0x|.*[<{])", line) for line in shown["report"]):
                    self.fail("%s memcheck's report reads %r" % (where, shown["report"]))
        self.console()

    def arrows_clear(self):
        """No arrow crosses a text of the picture: a name, a heading, a mark
        or a value, at every step, on a laptop and on a phone; and two
        arrows run along one line only into one object. On a laptop and at
        640 by 400, no arrow crosses the box of an object it does not start
        or end at, and each ends at what it points at: into the field's own
        cell where the pointer points into a field, else at the object's
        edge, under none of its fields."""
        for width, height in ((1280, 800), (640, 400), (360, 740)):
            self.screen(width, height)
            self.browser.open(self.url + "#step-1")
            for number in range(1, len(self.steps) + 1):
                self.going_to("#step-%d" % number) if number > 1 else None
                crossed = self.browser.evaluate(ARROWS_CLEAR % ("true" if width != 360 else "false"))
                if crossed:
                    self.fail("at step %d, %d by %d, arrows cross: %s" % (number, width, height, "; ".join(crossed)))
        self.console()

    def seen_without_colour(self):
        """Under Chromium's simulated deuteranopia, protanopia and
        achromatopsia, every mark is still told apart from the others: by its
        shape (border, outline or dashes, and glyph), and each stands 3:1
        against the page on a screenshot; marks of one shape differ 3:1."""
        self.screen(1280, 800)
        self.at("#step-1")
        # One sample of each mark, on a white card at the top of the page, made with the page's own classes.
        samples = self.browser.evaluate("""(() => {
          const card = document.createElement("div");
          card.id = "samples";
          card.style.cssText = "position: fixed; left: 0; top: 0; z-index: 9; background: #fff; padding: 12px; width: 640px";
          const list = document.createElement("ol");
          list.className = "source mono";
          const line = (attributes, classes) => {
            const item = document.createElement("li");
            for (const [k, v] of Object.entries(attributes)) item.setAttribute(k, v);
            item.className = classes;
            const number = document.createElement("span");
            number.className = "number";
            item.append(number, document.createElement("span"));
            item.lastChild.className = "code";
            item.style.margin = "10px 0";
            list.append(item);
            return item;
          };
          const about = line({"aria-current": "step"}, ""), ran = line({}, "ran"), error = line({}, "error-line");
          const mark = document.createElement("span");
          mark.className = "error-mark";
          mark.textContent = "\\u2717";
          error.append(mark);
          const svgNS = "http://www.w3.org/2000/svg";
          const svg = document.createElementNS(svgNS, "svg");
          svg.setAttribute("width", "600"); svg.setAttribute("height", "70");
          document.querySelector("#picture svg defs") && svg.append(document.querySelector("#picture svg defs").cloneNode(true));
          const box = (classes, n, changed) => {
            const g = document.createElementNS(svgNS, "g");
            g.setAttribute("class", classes);
            if (changed) g.dataset.changed = "field";
            const r = document.createElementNS(svgNS, "rect");
            for (const [k, v] of Object.entries({x: 10 + n * 100, y: 10, width: 70, height: 40})) r.setAttribute(k, v);
            g.append(r); svg.append(g);
            return g;
          };
          const changed = box("object", 0, true), inError = box("object in-error", 1), lost = box("object lost", 2),
                freed = box("object freed", 3);
          const dangling = document.createElementNS(svgNS, "path");
          dangling.setAttribute("class", "arrow dangling");
          dangling.setAttribute("d", "M420,30 H490");
          svg.append(dangling);
          card.append(list, svg);
          document.body.append(card);
          const style = (e, pseudo) => getComputedStyle(e, pseudo);
          const shapeOf = e => e instanceof SVGElement
            ? [(e.querySelector("rect") || e).tagName, style(e.querySelector("rect") || e).strokeDasharray].join(" ")
            : [style(e).borderTopStyle, style(e).outlineStyle, style(e.firstChild, "::before").content,
               e.querySelector(".error-mark") ? e.querySelector(".error-mark").textContent : ""].join(" ");
          const marks = {about, ran, "error line": error, changed, "error border": inError, lost, freed, dangling};
          return Object.entries(marks).map(([name, e]) => {
            const r = e.getBoundingClientRect();
            return [name, shapeOf(e), [Math.floor(r.left) - 6, Math.floor(r.top) - 6, Math.ceil(r.width) + 12, Math.ceil(r.height) + 12]];
          });
        })()""")
        shapes = {}
        for name, shape, _ in samples:
            shapes.setdefault(shape, []).append(name)
        for vision in ("deuteranopia", "protanopia", "achromatopsia"):
            self.browser.call("Emulation.setEmulatedVisionDeficiency", session=True, type=vision)
            shot = self.browser.call("Page.captureScreenshot", session=True, format="png",
                                     clip={"x": 0, "y": 0, "width": 664, "height": 400, "scale": 1})
            rows = pixels(base64.b64decode(shot["data"]))
            ink = {}
            for name, _, (left, top, wide, tall) in samples:
                seen = [rows[y][x] for y in range(max(top, 0), min(top + tall, len(rows)))
                        for x in range(max(left, 0), min(left + wide, len(rows[0])))]
                ink[name] = max(seen, key=lambda colour: contrast(colour, (255, 255, 255)))
                if contrast(ink[name], (255, 255, 255)) < 3:
                    self.fail("under %s, the mark %s is %s, %.2f:1 against the page" % (
                        vision, name, ink[name], contrast(ink[name], (255, 255, 255))))
            # Marks of one shape, and the two that most often mark one line, differ in colour too.
            pairs = [pair for alike in shapes.values() for pair in zip(alike, alike[1:])] + [("error line", "about")]
            for one, other in pairs:
                if contrast(ink[one], ink[other]) < 3:
                    self.fail("under %s, the marks %s and %s differ %.2f:1 in colour" % (
                        vision, one, other, contrast(ink[one], ink[other])))
        self.browser.call("Emulation.setEmulatedVisionDeficiency", session=True, type="none")
        self.console()

    def keys(self):
        """Escape from any panel, and a click in one that selects nothing,
        leave the arrow keys with the steps; Tab goes through the page in the
        order it is on screen, in the wide layout and in the one column,
        where what it reaches is never under the controls that stay on top,
        and no heading over them."""
        if len(self.steps) < 2:
            return
        self.screen(1280, 800)
        for region in ("code-panel", "heap", "frames-panel", "output-panel", "slider", "legend"):
            self.at("#step-1")
            self.browser.evaluate("document.getElementById('%s').focus()" % region)
            self.key("Escape", 27)
            self.key("ArrowRight", 39)
            focused = self.browser.evaluate("document.activeElement.id || document.activeElement.tagName")
            if self.step_number() != 2 or focused == "BODY":
                self.fail("after Escape in the %s, the arrow key shows step %d, the focus on %s" % (
                    region, self.step_number(), focused))
        for region in ("code-panel", "heap", "frames-panel", "output-panel"):
            self.at("#step-1")
            x, y = self.browser.evaluate("(() => { const r = document.querySelector('#%s h2').getBoundingClientRect();"
                                         " return [r.left + 8, r.top + r.height / 2]; })()" % region)
            for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
                self.browser.call("Input.dispatchMouseEvent", session=True, type=kind, x=x, y=y, button="left",
                                  clickCount=0 if kind == "mouseMoved" else 1)
            self.key("ArrowRight", 39)
            if self.step_number() != 2:
                self.fail("after a click in the %s, the arrow key shows step %d, not 2" % (region, self.step_number()))
        for width, height in ((1280, 800), (360, 740)):
            self.screen(width, height)
            self.at("#step-%d" % self.lined(26))
            visited = []
            for _ in range(80):
                self.key("Tab", 9)
                here = self.browser.evaluate("""(() => { const e = document.activeElement;
                    if (e === document.body) return null;
                    const r = e.getBoundingClientRect(), s = getComputedStyle(e);
                    return [e.id || e.tagName + ' ' + e.textContent.slice(0, 20), r.left, r.right,
                            r.top + scrollY, r.bottom + scrollY, [s.outlineStyle, parseFloat(s.outlineWidth), s.outlineColor]]; })()""")
                if here is None or (visited and here[0] == visited[0][0]):
                    break
                visited.append(here)
                # The page's own ring, 3 px and solid in its link colour, never the browser's thin one.
                if here[5] != ["solid", 3, "rgb(11, 87, 208)"]:
                    self.fail("at %d by %d, Tab to %s shows the ring %s, not the page's own" % (width, height, here[0], here[5]))
                hidden = self.browser.evaluate("""(() => { const nav = document.getElementById("controls");
                    const r = nav.getBoundingClientRect(), under = document.activeElement.getBoundingClientRect();
                    if (getComputedStyle(nav).position !== "sticky" || nav.contains(document.activeElement) || r.top < -1) return null;
                    const over = [...nav.querySelectorAll("button:not([hidden]), input")].map(b => b.getBoundingClientRect())
                      .filter(b => !nav.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2)));
                    return (under.top < r.bottom - 1 && under.bottom > r.top + 1) || over.length
                      ? [Math.round(under.top), Math.round(r.bottom), over.length] : null; })()""")
                if hidden:
                    self.fail("at %d by %d, Tab to %s leaves it at %d, under the controls to %d, or covers %d of them" % (
                        width, height, here[0], hidden[0], hidden[1], hidden[2]))
            # On screen order: each part is below the one before, or in a column to its right.
            for before, after in zip(visited, visited[1:]):
                if not (after[3] >= before[3] - 1 or after[1] >= before[2] - 1):
                    self.fail("at %d by %d, Tab goes from %s up and back to %s" % (width, height, before[0], after[0]))
            if "code-panel" not in [v[0] for v in visited]:
                self.fail("at %d by %d, Tab never reaches the code: %s" % (width, height, [v[0] for v in visited]))
        self.console()

    def links(self):
        """Every link within the page keeps the step, at 1280 pixels and on a
        phone: the legend and the run alone open where they are, and their
        "back to the step" returns to the link, at the same step."""
        number = self.lined(26)
        wanted = "Step %d of %d" % (number, len(self.steps))
        for width, height in ((1280, 800), (360, 740)):
            self.screen(width, height)
            self.at("#step-%d" % number)
            count = self.browser.evaluate("document.querySelectorAll('a[href^=\"#\"]').length")
            for n in range(count):
                said = self.browser.evaluate("""new Promise(done => {
                    const link = document.querySelectorAll('a[href^="#"]')[%d];
                    link.click();
                    setTimeout(() => {
                      const part = document.getElementById(link.getAttribute("href").slice(1));
                      const opened = [link.getAttribute("href"), document.getElementById("where").textContent,
                                      location.hash, part ? part.contains(document.activeElement) : null,
                                      part ? part.getBoundingClientRect().top : null];
                      const back = part && part.querySelector(".back");
                      // A panel of the page has no "back to the step": Escape returns from it.
                      if (back) back.click();
                      else document.activeElement.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));
                      setTimeout(() => done([...opened, document.getElementById("where").textContent,
                                             document.activeElement === link]), 100);
                    }, 100);
                  })""" % n, wait=True)
                href, status, hash_, focused, top, after, returned = said
                where = "at %d by %d, the link to %s" % (width, height, href)
                if not status.startswith(wanted) or not after.startswith(wanted):
                    self.fail("%s moved the step from %d: %r, then %r" % (where, number, status, after))
                if href.startswith("#step-"):
                    if hash_ != "#step-%d" % number or href != hash_:
                        self.fail("%s gives the address %r, not #step-%d" % (where, href, number))
                elif not focused or not -2 <= top < height or not returned:
                    self.fail("%s opened its part with the focus in it %s, its top at %s, and back returned to the"
                              " link %s" % (where, focused, top, returned))
        self.console()

    def empty(self):
        """A record with no step shows why, with no script error."""
        for width, height in ((1280, 800), (360, 740)):
            self.screen(width, height)
            self.browser.open(self.url + "#step-1")
            said = self.browser.evaluate("[Number(document.body.dataset.step),"
                                         " document.getElementById('summary').textContent,"
                                         " document.querySelector('main').textContent]")
            if said[0] != 0 or self.record["ended"]["summary"] not in said[1] or "No step was recorded" not in said[2]:
                self.fail("with no step the page shows %r" % said)
            for violation in self.violations():
                self.fail("with no step, at %d pixels, axe-core finds %s" % (width, violation))
        self.console()

    def followed(self):
        """At 960 by 540 and 1280 by 800, at every step, going forward and
        back: in each panel, what the line just run changed there (all of
        it, or its first where it cannot all be seen) is in the panel's view,
        below its heading; each mark of a change has a border or an outline
        of 2 px or more, or an SVG stroke as wide on the screen; and no code
        or frame's line breaks inside a name of up to 20 characters."""
        for width, height in ((960, 540), (1280, 800)):
            self.screen(width, height)
            self.at("#step-1")
            numbers = list(range(1, len(self.steps) + 1))
            # Back through the steps too, at the smaller size.
            for number in numbers + (numbers[-2::-1] if width < 1280 else []):
                self.going_to("#step-%d" % number) if number != self.step_number() else None
                said = self.browser.evaluate(FOLLOWED)
                where = "at #step-%d, %d by %d" % (number, width, height)
                for panel, ok in said["seen"].items():
                    if not ok:
                        self.fail("%s the change in the %s is out of its view" % (where, panel))
                for mark in said["unmarked"]:
                    self.fail("%s the change %s has no border or outline of 2 px" % (where, mark))
                for name in said["broken"]:
                    self.fail("%s the name %r is broken across lines" % (where, name))

    def present_error(self):
        """Presenting an error step keeps the step's number and the
        learner's words of its errors, in view, with the code and the
        picture; at 1280 by 800 the code's text fills its panel's width or
        height."""
        number = next((n for n, s in enumerate(self.steps, 1) if s.get("errors")), None)
        self.screen(1280, 800)
        self.at("#step-%d" % (number or self.lined(26)))
        self.key("f", 70, text="f")
        said = self.browser.evaluate("""(() => {
          const seen = e => e && e.getClientRects().length > 0 && e.getBoundingClientRect().top >= 0
                            && e.getBoundingClientRect().bottom <= innerHeight + 1;
          const list = document.getElementById("source"), code = document.getElementById("code-panel");
          const wide = Math.max(...[...list.querySelectorAll(".code")].map(c => c.getBoundingClientRect().right));
          return {number: seen(document.getElementById("step-number")) ? document.getElementById("step-number").textContent : null,
                  errors: seen(document.getElementById("errors-panel")) ? document.getElementById("errors").textContent : null,
                  filled: Math.max((wide - code.getBoundingClientRect().left) / code.clientWidth,
                                   list.getBoundingClientRect().height / code.clientHeight)}; })()""")
        self.key("Escape", 27)
        if said["number"] != "Step %d of %d" % (number or self.lined(26), len(self.steps)):
            self.fail("presenting shows the step as %r" % said["number"])
        if said["filled"] < 0.8:
            self.fail("presenting, the code fills %.0f %% of its panel" % (said["filled"] * 100))
        if number is None:
            return
        for error in self.steps[number - 1]["errors"]:
            if error.get("explanation") and error["explanation"].replace("`", "") not in (said["errors"] or ""):
                self.fail("presenting step %d does not show %r" % (number, error["explanation"]))

    def marks(self):
        """The steps the slider marks, [step, "error"] and [step, "lost"], in order."""
        marked = []
        for n, step in enumerate(self.steps, 1):
            before = self.states[n - 2] if n > 1 else {}
            if step.get("errors"):
                marked.append([n, "error"])
            if any(o.get(mark) and not before.get(o["id"], {}).get(mark)
                   for o in step.get("objects") or [] for mark in ("lost", "freed")):
                marked.append([n, "lost"])
        return marked

    def error_first(self):
        """In one column, at the first error step, the learner's words of its
        first error come first: whole, in view under the controls, above the
        code and the picture, no short code broken, with a link that opens
        the errors' panel in view, Escape returning to the link. Side by
        side, where the errors' panel is in view itself, they are not said
        twice."""
        number = next((n for n, s in enumerate(self.steps, 1) if s.get("errors")), None)
        if number is None:
            return
        first = self.steps[number - 1]["errors"][0]
        words = (first.get("explanation") or first.get("memcheck") or "").replace("`", "")
        for width, height in ((360, 740), (640, 400), (1280, 800)):
            self.screen(width, height)
            self.at("#step-%d" % number)
            where = "at #step-%d, %d by %d," % (number, width, height)
            said = self.browser.evaluate("""(() => {
              const box = document.getElementById("error-first");
              if (!box || box.hidden || !box.getClientRects().length) return null;
              const r = box.getBoundingClientRect(), top = id => document.getElementById(id).getBoundingClientRect().top;
              return {text: box.textContent, top: r.top, bottom: r.bottom,
                      under: document.getElementById("controls").getBoundingClientRect().bottom,
                      before: r.bottom <= Math.min(top("code-panel"), top("picture")) + 0.5,
                      link: Boolean(box.querySelector('a[href="#errors-panel"]')),
                      cut: box.scrollWidth > box.clientWidth + 1,
                      broken: [...box.querySelectorAll("code")].filter(c => c.textContent.length <= 24
                        && c.getClientRects().length > 1).map(c => c.textContent)};
            })()""")
            if width >= 960:
                if said is not None:
                    self.fail("%s side by side, the error is said again above the panels: %r" % (where, said["text"]))
                continue
            if said is None or words not in said["text"] or said["cut"] or not said["link"]:
                self.fail("%s the error's words do not come first, whole, with a link to the rest: %r" % (where, said))
                continue
            if not (said["under"] - 0.5 <= said["top"] and said["bottom"] <= height and said["before"]):
                self.fail("%s the error's words are at %d to %d, not in view under the controls (%d) and above"
                          " the code and the picture" % (where, said["top"], said["bottom"], said["under"]))
            if said["broken"]:
                self.fail("%s the error's words break the code %r" % (where, said["broken"]))
            opened = self.browser.evaluate("""new Promise(done => {
              document.querySelector('#error-first a').click();
              setTimeout(() => { const panel = document.getElementById("errors-panel");
                done([panel.contains(document.activeElement), panel.getBoundingClientRect().top]); }, 100);
            })""", wait=True)
            self.key("Escape", 27)
            back = self.browser.evaluate("(a => [document.activeElement === a, a.getBoundingClientRect().top])"
                                         "(document.querySelector('#error-first a'))")
            if not opened[0] or not 0 <= opened[1] < height or not back[0] or not 0 <= back[1] < height:
                self.fail("%s the link opens the errors' panel %s, its top at %d, and Escape returns to the link %s,"
                          " at %d" % (where, "focused" if opened[0] else "unfocused", opened[1], back[0], back[1]))
        self.console()

    def console(self):
        self.failures += ["%s: the browser's console says: %s" % (self.name, e) for e in self.browser.errors()]


def hand_made(folder):
    """The hand-made records' pages, written into folder: {name: its folder}."""
    made = {}
    for name, build in records.ALL.items():
        record = with_layout(build())
        made[name] = os.path.join(folder, name)
        if name == "array":
            made["partial"] = os.path.join(folder, "partial")
            os.makedirs(made["partial"])
            whole = partial(with_layout(build()))
            with open(os.path.join(made["partial"], "trace.json"), "w", encoding="utf-8") as out:
                json.dump(whole, out)
            with open(os.path.join(made["partial"], "index.html"), "w", encoding="utf-8") as out:
                out.write(draw.html(whole))
        os.makedirs(made[name])
        with open(os.path.join(made[name], "trace.json"), "w", encoding="utf-8") as out:
            json.dump(record, out)
        with open(os.path.join(made[name], "index.html"), "w", encoding="utf-8") as out:
            out.write(draw.html(record))
    made["lower_case"] = os.path.join(folder, "lower_case")
    os.makedirs(made["lower_case"])
    lower = with_layout(in_lower_case(records.ALL["leak"]()))
    with open(os.path.join(made["lower_case"], "trace.json"), "w", encoding="utf-8") as out:
        json.dump(lower, out)
    with open(os.path.join(made["lower_case"], "index.html"), "w", encoding="utf-8") as out:
        out.write(draw.html(lower))
    return made


def in_lower_case(record):
    """The leak's record with its type named as a C learner may name one,
    `struct node`, and its headline begun with an object's name, which the
    page must keep in its case."""
    record = json.loads(re.sub(r"\bNode(?= \d)", "struct node", json.dumps(record)))
    record["ended"]["headline"] = record["steps"][1]["errors"][0]["explanation"]
    return record


FREED_OFTEN = """\
#include <stdlib.h>
struct node { int data; struct node *next; };
int main(void) {
    struct node *p = NULL;
    for (int n = 1; n <= 150; n++) {
        struct node *q = malloc(sizeof *q); q->data = n; q->next = NULL; free(p); p = q;
    }
}
"""


def freed_often(folder):
    """A record whose slider is crowded: a node freed at each of 150 steps
    in a row (each gone the step after, so that the picture stays small),
    and four errors at four steps in a row; its page's folder."""
    main = lambda line, to: records.frame("main", line, [records.pointer("p", "struct node *", to)], first=3, last=8)
    steps = [records.step([main(6, 1)], [records.node(1, 1, None, "struct node")])]
    for n in range(2, 152):
        error = {"kind": "memcheck", "memcheck": "Invalid read of size 8", "detail": [],
                 "explanation": "line 6 reads `p->next` of a freed node"}
        steps.append(records.step(
            [main(6, n)], [records.node(n, n, None, "struct node"),
                           records.node(n - 1, n - 1, None, "struct node", freed=True,
                                        freed_at={"file": "freed_often.c", "line": 6})],
            gone=[n - 2] if n > 2 else [],
            changes=[{"words": "struct node %d freed" % (n - 1), "object": n - 1, "became": "freed"}],
            errors=[error] if 100 <= n < 104 else []))
    record = with_layout(records.record("freed_often.c", FREED_OFTEN, steps, "main returned"))
    return written(folder, "freed-often", record)


def written(folder, name, record):
    """Writes record's trace.json and page into a new folder of folder's: that folder."""
    made = os.path.join(folder, name)
    os.makedirs(made)
    with open(os.path.join(made, "trace.json"), "w", encoding="utf-8") as out:
        json.dump(record, out)
    with open(os.path.join(made, "index.html"), "w", encoding="utf-8") as out:
        out.write(draw.html(record))
    return made


def crowded(page):
    """A slider crowded with marks, at 1280 by 800 and on a phone: marks too
    close to tell apart are one, which shows and says how many it holds, and
    none runs into another; each stands for its own steps (moving)."""
    page.moving()
    for width, height in ((1280, 800), (360, 740)):
        page.screen(width, height)
        page.at("#step-1")
        said = page.browser.evaluate("""(() => {
          const marks = [...document.querySelectorAll("#ticks > span")];
          const slider = document.getElementById("slider");
          const described = (slider.getAttribute("aria-describedby") || "").split(" ").map(id => document.getElementById(id))
            .filter(Boolean).map(e => e.textContent).join(" ");
          return {merged: marks.filter(t => t.dataset.count).map(t => {
                    const count = t.querySelector(".count"), r = count && count.getBoundingClientRect();
                    return [t.dataset.count, t.dataset.step, t.dataset.last, count ? count.textContent : null,
                            Boolean(r && r.width > 0 && r.height > 0)]; }),
                  overlap: marks.some((t, n) => marks.some((u, m) => { const a = t.getBoundingClientRect(), b = u.getBoundingClientRect();
                    return m > n && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; })),
                  described};
        })()""")
        where = "at %d by %d, the crowded slider" % (width, height)
        if not said["merged"] or said["overlap"]:
            page.fail("%s merges no marks (%s), or two of its marks overlap (%s)" % (where, said["merged"], said["overlap"]))
        for count, first, last, shown, seen in said["merged"]:
            if shown != count or not seen or "%s from step %s to step %s" % (count, first, last) not in said["described"]:
                page.fail("%s has a mark of %s steps, %s to %s, showing %r %s, described as %r" % (
                    where, count, first, last, shown, "seen" if seen else "unseen", said["described"]))
    page.console()


def by_hand(folder):
    """A record whose layout was changed by hand, the order of its longest
    band turned round, and its page: (its folder, the ids, first drawn first)."""
    record = with_layout(records.ALL["list"]())
    longest = max((b for s in record["steps"] for b in (s.get("layout") or {}).get("bands", []) if "objects" in b),
                  key=lambda b: len(b["objects"]))
    longest["objects"].reverse()
    return written(folder, "by-hand", record)


def followed(page):
    """The page of a layout changed by hand draws it as it is written: at every
    step, each object in its band's order and place (every_step), and the
    band turned round drawn right to left of before."""
    page.every_step(1280, 800)
    for number in range(1, len(page.steps) + 1):
        for band in layout_at(page.steps, number)["bands"]:
            if len(band["objects"]) < 2 or band["shape"] == "tree" or any(r for r, _ in band["at"]):
                continue
            page.at("#step-%d" % number)
            xs = page.browser.evaluate("Object.fromEntries([...document.querySelectorAll('#picture g.object')].map(g =>"
                                       " [g.dataset.id, g.querySelector('.heading-text').getAttribute('x')]))")
            drawn = sorted(band["objects"], key=lambda i: float(xs[str(i)]))
            written = [i for _, i in sorted(zip((c for _, c in band["at"]), band["objects"]))]
            if drawn != written:
                page.fail("at #step-%d the band is drawn %s from the left, not %s as its layout says" % (
                    number, drawn, written))
            return


def long_list(count=40, walk=300):
    """A list of count nodes walked by p for walk steps, each tenth step
    changing a node far from p, then all of them freed: a record of more
    steps than one part of index.html holds, whose chain the page folds."""
    def main(line, *variables):
        return records.frame("main", line, variables, first=3, last=14)
    nodes = [records.node(k, k, k + 1 if k < count else None) for k in range(1, count + 1)]
    head = records.pointer("head", "Node *", 1)
    steps = [records.step([main(7, head)], nodes)]
    for n in range(1, walk + 1):
        at = n % count + 1
        changes = [{"words": "p \u2192 Node %d" % at, "variable": "p", "frame": 0}]
        changed = []
        if n % 10 == 0:
            far = (at + count // 2 - 1) % count + 1
            changed = [records.node(far, 100 + n, far + 1 if far < count else None)]
            changes.append({"words": "Node %d's data = %d" % (far, 100 + n), "object": far, "field": "data"})
        steps.append(records.step([main(8, head, records.pointer("p", "Node *", at))], changed, changes=changes))
    freed = [records.node(k, k, None, freed=True, freed_at={"file": "list.cpp", "line": 11}) for k in range(1, count + 1)]
    steps.append(records.step([main(13, records.pointer("head", "Node *", None))], freed,
                              changes=[{"words": "Node %d freed" % k, "object": k, "became": "freed"} for k in range(1, 3)]))
    return records.record("list.cpp", records.LIST, steps, "main returned")


def folded(folder, browser, axe):
    """The page of a long list: its chain folded at every step it draws, each
    run left out a mark with its count, the node p points to and the one the
    step changed always drawn, a mark's button reached by Tab and drawing the
    band whole, the freed nodes one mark; and, its record in several parts,
    its last step reached from its first and from its own address."""
    record = with_layout(long_list())
    os.makedirs(os.path.join(folder, "long"))
    with open(os.path.join(folder, "long", "trace.json"), "w", encoding="utf-8") as out:
        json.dump(record, out)
    with open(os.path.join(folder, "long", "index.html"), "w", encoding="utf-8") as out:
        out.write(draw.html(record))
    page = Page(browser, "the record of a long list", os.path.join(folder, "long"), axe)
    page.screen(1280, 800)
    steps, count = page.steps, len(page.states[0])
    look = """(() => ({step: Number(document.body.dataset.step),
      drawn: [...document.querySelectorAll('#picture g.object')].map(g => Number(g.dataset.id)),
      changed: [...document.querySelectorAll('#picture g.object')].filter(g => g.querySelector('[data-changed]')).map(g => Number(g.dataset.id)),
      marks: [...document.querySelectorAll('#picture g.more')].map(g => [Number(g.dataset.count), g.textContent]),
      buttons: [...document.querySelectorAll('#picture button.more')].map(b => b.textContent),
      parts: document.querySelectorAll('script.record-steps').length}))()"""
    for number in (2, 11, 25, 150, 260, 291, len(steps) - 1):
        shown = page.at("#step-%d" % number)
        seen = page.browser.evaluate(look)
        where = "at #step-%d" % number
        step = steps[number - 1]
        pointed = [v["to"] for v in step["frames"][-1]["variables"] if v.get("to")]
        changed = [c["object"] for c in step["changes"] if "field" in c]
        if seen["step"] != number:
            page.fail("%s the page shows step %s" % (where, seen["step"]))
        for id_ in pointed + changed:
            if id_ not in seen["drawn"]:
                page.fail("%s Node %d, which the step points at or changes, is folded away: %s" % (where, id_, seen["drawn"]))
        if sorted(changed) != sorted(seen["changed"]):
            page.fail("%s the changed nodes marked are %s, not %s" % (where, seen["changed"], changed))
        if len(seen["drawn"]) + sum(n for n, _ in seen["marks"]) != count or len(seen["drawn"]) >= count:
            page.fail("%s the fold draws %d nodes and marks %s, of %d" % (where, len(seen["drawn"]), seen["marks"], count))
        if any("%d more" % n not in said for n, said in seen["marks"]) or len(seen["buttons"]) != len(seen["marks"]):
            page.fail("%s the marks say %s, their buttons %s" % (where, seen["marks"], seen["buttons"]))
        if not shown["status"].startswith("Step %d of %d" % (number, len(steps))):
            page.fail("%s the status says %r" % (where, shown["status"]))
    if seen["parts"] < 2:
        page.fail("index.html holds the steps in %d part, not several" % seen["parts"])
    for violation in page.violations():
        page.fail("axe-core at a folded step: %s" % violation)
    # Next follows the walking pointer, where no object changed: the node p moves to comes into the picture's view.
    page.screen(960, 540)
    for number in (8, 15, 27, 38, 150):
        page.at("#step-%d" % (number - 1))
        page.browser.evaluate("document.getElementById('next').click()")
        page.shown()
        to = [v["to"] for v in steps[number - 1]["frames"][-1]["variables"] if v["name"] == "p"][0]
        if not page.browser.evaluate("""(() => {
              const node = document.querySelector('#picture g.object[data-id="%d"]');
              const view = document.getElementById('heap').getBoundingClientRect(), at = node && node.getBoundingClientRect();
              return Boolean(at) && at.top >= view.top && at.bottom <= view.bottom; })()""" % to):
            page.fail("after Next to #step-%d, Node %d, which p moves to, is out of the picture's view" % (number, to))
    page.screen(1280, 800)
    # Tab reaches a mark's button, and Enter on it draws the band whole.
    page.at("#step-150")
    page.browser.evaluate("document.getElementById('heap').focus()")
    for _ in range(40):
        page.key("Tab", 9)
        if page.browser.evaluate("document.activeElement.matches('#picture button.more')"):
            break
    else:
        page.fail("Tab from the picture's panel never reaches a mark's button")
    page.key("Enter", 13, "\r")
    seen = page.browser.evaluate(look)
    if len(seen["drawn"]) != count or seen["marks"] or seen["step"] != 150:
        page.fail("Enter on a mark's button draws %d of %d nodes, marks %s, at step %s"
                  % (len(seen["drawn"]), count, seen["marks"], seen["step"]))
    # The freed nodes that nothing points at: one mark, the freed ones of the step drawn.
    page.at("#step-%d" % len(steps))
    seen = page.browser.evaluate(look)
    if sorted(seen["drawn"]) != [1, 2] or [n for n, _ in seen["marks"]] != [count - 2] or "freed" not in seen["marks"][0][1]:
        page.fail("at the last step the freed nodes are drawn %s and marked %s" % (seen["drawn"], seen["marks"]))
    # From the first step, Last and Previous, and the keys, go through every part.
    page.at("#step-1")
    page.browser.evaluate("document.getElementById('last').click()")
    if page.step_number() != len(steps):
        page.fail("Last from the first step shows step %s of %d" % (page.step_number(), len(steps)))
    page.browser.evaluate("document.getElementById('previous').click()")
    if page.step_number() != len(steps) - 1:
        page.fail("Previous from the last step shows step %s" % page.step_number())
    return page


def record_of(folder, name, *programs):
    """A record that trace/run makes of programs, from the project's folder: its Page's folder."""
    out = os.path.join(folder, name)
    root = os.path.join(HERE, "..", "..")
    done = subprocess.run([sys.executable, os.path.join(root, "trace", "run"), "--out", out, *programs],
                          cwd=root, capture_output=True, text=True, timeout=120)
    if done.returncode != 0 and not os.path.exists(os.path.join(out, "trace.json")):
        raise RuntimeError("trace/run %s failed: %s" % (" ".join(programs), done.stderr[-2000:]))
    return out


def warned(page):
    """Each of the compiler's warnings at its line, in its words, with a
    mark of its own, not by colour alone; and all of them at the first
    step, before its errors, in the compiler's words."""
    page.screen(1280, 800)
    page.at("#step-1")
    said = page.browser.evaluate("""(() => ({
      errors: document.getElementById("errors-panel").hidden ? null : document.getElementById("errors").textContent,
      marks: [...document.querySelectorAll("#source li")].map((li, n) => [n + 1, [...li.querySelectorAll(".warning-mark")].map(m => {
        const s = getComputedStyle(m);
        return [m.textContent, parseFloat(s.borderTopWidth), s.borderTopStyle]; })]).filter(([, m]) => m.length)}))()""")
    warnings = page.record["compiler"]["warnings"]
    if not warnings:
        page.fail("the program gave no warning to show")
    for w in warnings:
        words = "%s:%d:%d: warning: %s" % (w["file"], w["line"], w["column"], w["text"])
        if words not in (said["errors"] or "").replace("\u00a0", " "):
            page.fail("the first step does not say %r: %r" % (words, said["errors"]))
        at = dict(said["marks"]).get(w["line"], [])
        if not any(w["text"] in text and "\u26A0" in text and width >= 2 and style != "none" for text, width, style in at):
            page.fail("line %d does not carry its warning %r with a border of its own: %r" % (w["line"], w["text"], at))
    page.at("#step-2")
    if page.shown()["errors"] is not None and not page.steps[1].get("errors"):
        page.fail("the warnings are said again at step 2")
    page.console()


def files_chosen(page):
    """A run through several files: each step shows its own file; the list
    of the record's files, by keyboard, shows another, unmarked; the next
    step shows its own file again. The final step says no line runs."""
    page.screen(1280, 800)
    files = list(page.record["sources"])
    number = next(n for n, s in enumerate(page.steps, 1) if s["file"] and s["file"] != page.steps[0]["file"])
    page.at("#step-%d" % number)
    listed = page.browser.evaluate("[...document.querySelectorAll('#file-choice option')].map(o => o.value)")
    if listed != files:
        page.fail("the list of files is %r, not %r" % (listed, files))
    page.browser.evaluate("document.getElementById('file-choice').focus()")
    before = page.browser.evaluate("document.getElementById('file-choice').value")
    page.key("ArrowUp" if files.index(before) else "ArrowDown", 38 if files.index(before) else 40)
    other = page.browser.evaluate("[document.getElementById('file-choice').value,"
                                  " [...document.querySelectorAll('#source .code')].map(c => c.textContent).join(''),"
                                  " document.querySelectorAll('#source li[aria-current]').length]")
    text = "".join(page.record["sources"][other[0]].split())
    if other[0] == before or "".join(other[1].split()) != text or other[2]:
        page.fail("the keys on the list of files show %r, its text %s, %d lines marked" % (
            other[0], "not the file's" if "".join(other[1].split()) != text else "the file's", other[2]))
    page.browser.evaluate("document.getElementById('next').click()")
    shown = page.shown()
    step = page.steps[number]
    if shown["line"] != step["line"] or shown["lines"] != len(page.record["sources"][shown_file(page.record, number + 1)].splitlines()):
        page.fail("the next step shows line %s of %d lines, not its own file's line %s" % (shown["line"], shown["lines"], step["line"]))
    page.at("#step-%d" % len(page.steps))
    end = page.browser.evaluate("[document.getElementById('code-title').textContent, document.getElementById('frames').textContent]")
    if not page.steps[-1].get("final") or "no line runs" not in end[0] or "No frame" not in end[1]:
        page.fail("the final step's code says %r and its frames %r" % tuple(end))
    page.console()


# Each union drawn in an object: its heading, its frame, the dashed lines between its members; each
# field's cell and the value shown in it; and each arrow's end, with the field it points into.
UNIONS = """((id) => {
  const g = document.querySelector('#picture g.object[data-id="' + id + '"]'), box = b => ({x: b.x, y: b.y, right: b.x + b.width, bottom: b.y + b.height});
  const values = [...g.querySelectorAll(".value")];
  return {
    unions: [...g.querySelectorAll("g.union")].map(u => ({heading: u.querySelector("text").textContent,
      frame: box(u.querySelector("rect").getBBox()), between: [...u.querySelectorAll("path")].map(l => l.getBBox().y)})),
    cells: Object.fromEntries([...g.querySelectorAll("rect[data-field]")].map(r => {
      const at = box(r.getBBox());
      const shown = values.find(v => { const b = v.getBBox(); return b.x + b.width / 2 > at.x && b.x + b.width / 2 < at.right && b.y > at.y && b.y < at.bottom; });
      return [r.dataset.field, {...at, shown: shown ? shown.dataset.shown : null}]; })),
    arrows: [...document.querySelectorAll('#picture path.arrow[data-to="' + id + '"]')].map(a => {
      const end = a.getPointAtLength(a.getTotalLength());
      return {from: a.dataset.from, into: a.dataset.into || null, x: end.x, y: end.y}; }),
  };
})(%d)"""


def shared(page):
    """A union is drawn as one place: each element's union a frame headed by
    its name, "[0].u: one of, same bytes", its members' cells one under
    another within it and a dashed line between them, the member never
    written reading ?; and a struct's pointer at a field of a member ends at
    that field's cell, in its frame."""
    for width, height in ((1280, 800), (360, 740)):
        page.screen(width, height)
        page.at("#step-2")
        drawn = page.browser.evaluate(UNIONS % 1)
        cells, where = drawn["cells"], "at %d by %d" % (width, height)
        headings = [u["heading"] for u in drawn["unions"]]
        if headings != ["[0].u: one of, same bytes", "[1].u: one of, same bytes"]:
            page.fail("%s, the unions are headed %r" % (where, headings))
            continue
        for n, union in enumerate(drawn["unions"]):
            frame, name = union["frame"], "[%d].u" % n
            inside = sorted(f for f, c in cells.items() if c["x"] >= frame["x"] - 1 and c["right"] <= frame["right"] + 1
                            and c["y"] >= frame["y"] - 1 and c["bottom"] <= frame["bottom"] + 1)
            if inside != [name + ".circle.r", name + ".rect.h", name + ".rect.w"]:
                page.fail("%s, %s's frame holds %r" % (where, name, inside))
            circle, w, h = (cells[name + member] for member in (".circle.r", ".rect.w", ".rect.h"))
            # Over one place: the circle's row across the rectangle's, above it, the dashed line between.
            if not (circle["bottom"] <= w["y"] + 1 and circle["x"] <= w["x"] + 1 and circle["right"] >= h["right"] - 1
                    and len(union["between"]) == 1 and abs(union["between"][0] - w["y"]) <= 2):
                page.fail("%s, %s's members are not drawn one over another: %r" % (where, name, [circle, w, h, union]))
        if cells["[0].u.rect.h"]["shown"] != "?" or cells["[1].u.rect.h"]["shown"] != "5.0":
            page.fail("%s, the rectangles' h read %r and %r, not ? and 5.0" % (
                where, cells["[0].u.rect.h"]["shown"], cells["[1].u.rect.h"]["shown"]))
        into = [a for a in drawn["arrows"] if a["from"] == "2"]
        cell = cells["[1].u.rect.h"]
        if not (len(into) == 1 and into[0]["into"] == "[1].u.rect.h" and cell["x"] < into[0]["x"] < cell["right"]
                and min(abs(into[0]["y"] - cell["y"]), abs(into[0]["y"] - cell["bottom"])) <= 4):
            page.fail("%s, ref's at does not end at [1].u.rect.h's cell %r: %r" % (where, cell, into))
    page.console()


# The cells of its own box that each arrow from object id runs through, but for its own field's.
OWN_CELLS = """((id) => {
  const g = document.querySelector('#picture g.object[data-id="' + id + '"]');
  const cells = [...g.querySelectorAll("rect[data-field]")].map(r => [r.dataset.field, r.getBBox()]);
  return [...document.querySelectorAll('#picture path.arrow[data-from="' + id + '"]')].flatMap(a => {
    const length = a.getTotalLength(), crossed = new Set();
    for (let at = 0; at <= length; at += 2) {
      const q = a.getPointAtLength(at);
      for (const [field, b] of cells) {
        if (field !== a.dataset.field && q.x > b.x + 2 && q.x < b.x + b.width - 2 && q.y > b.y + 2 && q.y < b.y + b.height - 2) crossed.add(field);
      }
    }
    return [...crossed].map(field => a.dataset.field + " through " + field);
  });
})(%d)"""


def own_rows(page):
    """A union's pointer above its box's last row leaves by the box's side,
    never down through the rows under its own."""
    for width, height in ((1280, 800), (360, 740)):
        page.screen(width, height)
        page.at("#step-1")
        crossed = page.browser.evaluate(OWN_CELLS % 1)
        if crossed:
            page.fail("at %d by %d, struct item 1's arrows run through its own cells: %s" % (width, height, "; ".join(crossed)))
    page.console()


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




def more_pages(browser, folder, folders, axe):
    """The pages of programs compiled here, and the checks of one page each:
    the failures."""
    failures = []
    # Programs that trace/run compiles here: with warnings, and of several files.
    programs = os.path.join("tests", "trace", "programs")
    page = Page(browser, "the record of warns.c", record_of(folder, "warns", os.path.join(programs, "warns.c")), axe)
    warned(page)
    page.every_step(1280, 800)
    failures += page.failures
    two = [os.path.join(programs, "two_files", name) for name in ("main.c", "list.h", "list.c")]
    page = Page(browser, "the record of two files", record_of(folder, "two", *two), axe)
    files_chosen(page)
    page.every_step(1280, 800)
    failures += page.failures
    page = Page(browser, "the record of shapes", folders["shapes"], None)
    shared(page)
    failures += page.failures
    page = Page(browser, "the record of items", folders["items"], None)
    own_rows(page)
    failures += page.failures
    page = Page(browser, "the record freed often", freed_often(folder), axe)
    crowded(page)
    failures += page.failures
    failures += folded(folder, browser, axe).failures
    hand = Page(browser, "the record laid out by hand", by_hand(folder), None)
    followed(hand)
    failures += hand.failures
    return failures


# The test's parts, each a test of CTest's of its own, so that each has its
# own time: by default, all of them.
PARTS = {"recorded": "every check on the real runs' pages (TRACE_PAGE_RECORDS)",
         "made": "every check on the hand-made records' pages",
         "more": "the pages of programs compiled here, and the checks of one page each"}


def main():
    parser = argparse.ArgumentParser(description="Test the trace's page in headless Chromium.")
    parser.add_argument("--screenshot")
    parser.add_argument("--record", help="with --screenshot: a record's folder, or the name of a hand-made record")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=800)
    parser.add_argument("--size", type=int, help="with --screenshot: the page's size, as A- and A+ set it")
    parser.add_argument("--part", choices=PARTS, action="append",
                        help="only this part of the test (again for more): " + ", ".join(
                            "%s, %s" % item for item in PARTS.items()))
    options = parser.parse_args()
    parts = options.part or list(PARTS)

    executable = os.environ.get("TRACE_BROWSER") or next(filter(None, map(shutil.which, BROWSERS)), None)
    if executable is None:
        print("test_page: no Chromium to open the page in: apt-get install -y chromium", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else 77)
    axe = None if options.screenshot else axe_source()
    real = [folder for folder in (os.environ.get("TRACE_PAGE_RECORDS") or "").split(os.pathsep) if folder]
    recorded = real[0] if real else None
    browser = Browser(executable)
    made = tempfile.TemporaryDirectory(prefix="trace-records-")
    failures = []
    try:
        folders = hand_made(made.name)
        if options.screenshot:
            folder = folders.get(options.record, options.record) or recorded
            if not folder:
                parser.error("--screenshot needs --record, or TRACE_PAGE_RECORDS")
            shown = Page(browser, "the record", folder, None)
            shown.screen(options.width, options.height)
            browser.open(shown.url + "#step-%d" % options.step + ("" if options.size is None else "&size=%d" % options.size))
            shot = browser.call("Page.captureScreenshot", session=True, format="png")
            with open(options.screenshot, "wb") as png:
                png.write(base64.b64decode(shot["data"]))
            return
        # A hand-made record's step is small: all in view at once on a laptop's screen.
        pages = [(Page(browser, "the record " + name, folder, axe), True) for name, folder in folders.items()
                 if "made" in parts]
        # The real runs: the project's, and the tool's own mistake programs'.
        pages[:0] = [(Page(browser, "the record in " + folder, folder, axe), False) for folder in real
                     if "recorded" in parts]
        for page, small in pages:
            if not page.steps:
                page.empty()
            else:
                page.every_step(1280, 800, all_in_view=small)
                page.every_step(360, 740)
                page.sizes()
                page.trees()
                page.size_control()
                page.presenting()
                page.moving()
                page.links()
                page.keys()
                page.not_by_colour()
                page.output_marked()
                page.errors_in_words()
                page.error_first()
                page.arrows_clear()
                page.seen_without_colour()
                page.still()
                if not small:
                    page.followed()
                    page.present_error()
            failures += page.failures
        if "more" in parts:
            failures += more_pages(browser, made.name, folders, axe)
    finally:
        browser.close()
        made.cleanup()
        for failure in failures:
            print("test_page: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("test_page: every step of %s checked in Chromium at 1280 and 360 pixels, the sizes at 1920, 960 and 640%s%s" % (
        ", ".join(p.name for p, _ in pages) or "no record", "" if axe else ", axe-core's checks skipped",
        "; and the pages of programs compiled here, unions, a crowded slider, a folded list and a layout changed by hand"
        if "more" in parts else ""))


if __name__ == "__main__":
    main()
