"""The page's speed, measured in headless Chromium as the page test drives it:
the first picture, the whole record read, Next and Previous at the middle of
the run, A+ there, and a step at the end, in milliseconds of the page's own
clock."""

import dataclasses
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "trace"))
from test_page import BROWSERS, Browser  # noqa: E402

# When the first picture is in the page: an observer set before any of the
# page's script runs notes the time the picture's first drawing is made.
FIRST_PICTURE = """
new MutationObserver((changes, watching) => {
  if (!window.firstPicture && document.querySelector('#picture svg') && document.body.dataset.step) {
    window.firstPicture = performance.now();
  }
  if (document.body && document.body.dataset.read) {
    window.wholeRecord = performance.now();
    watching.disconnect();
  }
}).observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ['data-step', 'data-read']});
"""

# One press of a control, its script and the layout it leaves, in ms.
PRESS = """(() => {
  const started = performance.now();
  document.getElementById(%r).click();
  document.body.getBoundingClientRect();
  document.getElementById('picture').scrollHeight;
  return performance.now() - started;
})()"""


@dataclasses.dataclass
class Figures:
    """A page's figures, each a median of its presses, in ms."""
    steps: int
    first: float
    whole: float
    next_start: float
    next_middle: float
    previous_middle: float
    larger_middle: float
    end: float


def browser_or_none():
    executable = os.environ.get("TRACE_BROWSER") or next(
        filter(None, (os.path.join(d, b) for b in BROWSERS for d in os.get_exec_path()
                      if os.access(os.path.join(d, b), os.X_OK))), None)
    return Browser(executable) if executable else None


def pressed(browser, button, times):
    return statistics.median(browser.evaluate(PRESS % button) for _ in range(times))


def measure(browser, page, steps, presses=9):
    """The figures of the page at page (index.html), of steps steps, at 1280 by 800."""
    browser.call("Emulation.setDeviceMetricsOverride", session=True, width=1280, height=800,
                 deviceScaleFactor=1, mobile=False)
    script = browser.call("Page.addScriptToEvaluateOnNewDocument", session=True, source=FIRST_PICTURE)
    url = "file://" + os.path.abspath(page)
    firsts, wholes = [], []
    for _ in range(3):
        browser.open(url + "#step-1")
        firsts.append(browser.evaluate("new Promise(done => { const look = () => window.firstPicture ?"
                                       " done(window.firstPicture) : setTimeout(look, 20); look(); })", wait=True))
        # Then the page reads the rest of its record, a part at a time, and
        # works its scale out again from it: body[data-read] says it has.
        wholes.append(browser.evaluate("new Promise(done => { const look = () => window.wholeRecord ?"
                                       " done(window.wholeRecord) : setTimeout(look, 20); look(); })", wait=True))
    browser.call("Page.removeScriptToEvaluateOnNewDocument", session=True, identifier=script["identifier"])
    next_start = pressed(browser, "next", presses)
    browser.open(url + "#step-%d" % (steps // 2))
    next_middle = pressed(browser, "next", presses)
    previous_middle = pressed(browser, "previous", presses)
    larger = []
    for _ in range(3):
        larger.append(browser.evaluate(PRESS % "larger"))
        browser.evaluate(PRESS % "smaller")
    browser.open(url + "#step-%d" % (steps - presses - 1))
    end = pressed(browser, "next", presses)
    return Figures(steps, statistics.median(firsts), statistics.median(wholes), next_start, next_middle,
                   previous_middle, statistics.median(larger), end)
