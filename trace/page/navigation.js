// Moving through the steps: the controls, the keys, the slider and its
// marks, and the address, #step-N&size=S, that the page keeps.
let current = 0;

function setEnabled(button, enabled) { button.setAttribute("aria-disabled", String(!enabled)); }
// The record's events say where the errors are, so that no step not yet
// read is read for it.
function errorAfter(index) {
  if (trace.events) return ((trace.events.find(e => e.errors > 0 && e.step - 1 > index) || {}).step || 0) - 1;
  for (let n = index + 1; n < steps.length && stepThere(n); n++) if ((steps[n].errors || []).length) return n;
  return -1;
}

// The line above the panels that says where the step is, as its parts: a
// file's name in it breaks only after a "/".
function statusOf(index) {
  const step = steps[index], frame = step.frames[step.frames.length - 1];
  let status = "Step " + (index + 1) + " of " + steps.length + (frame ? ": line " + step.line + " of " + step.file + ", in " + frame.function + "." : ": the end of the run, no line about to run.");
  // "nothing" only when the record has no change at the step.
  const changes = step.changes || [];
  if (index > 0) status += " Changed: " + (changes.length ? changes.map(c => c.words).join("; ") : "nothing") + ".";
  const errors = step.errors || [];
  if (errors.length) status += " " + (errors.length === 1 ? "An error" : errors.length + " errors") + " at this step, said below.";
  return status.split(/(?<=\/)/).flatMap((part, n) => n ? [element("wbr"), part] : [part]);
}

// A step of a part the parser has yet to reach is shown once it has.
let wanted = null;
function show(index) {
  if (!stepThere(Math.min(Math.max(index, 0), steps.length - 1))) {
    wanted = index;
    return;
  }
  current = Math.min(Math.max(index, 0), steps.length - 1);
  const step = steps[current], objects = objectsAt(current), changed = changedParts(step);
  placeErrors();
  showErrors(step, ranLine(current));
  showErrorFirst(step);
  const currentLine = showSource(step, ranLine(current));
  showFrames(step, objects, changed);
  showPicture(current, objects, changed);
  showObjectsText(step, objects);
  showOutput(step, changed.output);
  byId("no-output").hidden = step.output !== "";
  byId("where").replaceChildren(...statusOf(current));
  byId("step-number").textContent = "Step " + (current + 1) + " of " + steps.length;
  const errors = step.errors || [];
  setEnabled(byId("first"), current > 0);
  setEnabled(byId("previous"), current > 0);
  setEnabled(byId("next"), current < steps.length - 1);
  setEnabled(byId("last"), current < steps.length - 1);
  setEnabled(byId("next-error"), errorAfter(current) >= 0);
  const slider = byId("slider");
  slider.value = String(current + 1);
  slider.setAttribute("aria-valuetext", "step " + (current + 1) + " of " + steps.length + (errors.length ? ", with an error" : ""));
  const address = "#step-" + (current + 1) + (size ? "&size=" + size : "");
  byId("address").href = address;
  if (location.hash !== address) history.replaceState(null, "", address);
  // Last, once the status above the panels has its height: the picture
  // again, if that height has changed its room.
  if (roomNow() !== pictureRoom) showPicture(current, objects, changed);
  fitCode();
  followChanges(currentLine);
  showLinesBar();
  document.body.dataset.step = String(current + 1);
  scalesAhead();
}

// Each panel scrolled to what the line just run changed in it: the code to
// its lines, the picture to the changed objects and fields, the frames to
// the changed variables (else the innermost frame's heading), the output
// to what was written, its end in view.
function followChanges(currentLine) {
  keepInView(byId("code-panel"), [currentLine || null, byId("source").querySelector("li.ran")]);
  const changedHere = [...byId("picture").querySelectorAll("[data-changed]")];
  bringIntoView(byId("heap"), changedHere.length ? changedHere : movedTo(steps[current]));
  const frames = [...byId("frames").querySelectorAll("[data-changed]")];
  // The innermost frame whole where it fits, else its heading at the top.
  bringIntoView(byId("frames-panel"), frames.length ? frames : [...byId("frames").querySelectorAll(".frame:not(.globals)")].slice(-1));
  const output = byId("output-panel");
  output.scrollTop = output.scrollHeight;
  bringIntoView(output, [byId("console").querySelector("mark")]);
}

// The objects that the variables the line just run moved point to: where
// nothing drawn changed, the picture follows a pointer walking a list.
function movedTo(step) {
  return (step.changes || []).filter(c => c.variable !== undefined).map(c => {
    const frame = c.frame === null ? {variables: step.globals || []} : step.frames[c.frame];
    const moved = frame && frame.variables.find(v => v.name === c.variable);
    const id = moved ? reached(moved) : null;
    return id === null ? null : byId("picture").querySelector('g.object[data-id="' + id + '"]');
  });
}

// The address of a step is #step-N, and #step-N&size=S where the page's
// size is not the usual: S from SIZES.least to SIZES.most, 0 the usual. A
// missing or bad step address shows the first step; a bad size is ignored.
const SIZES = {least: -2, most: 4, ratio: 1.125};
let size = 0;
function fromAddress() {
  const match = /^#step-([1-9][0-9]*)(&.*)?$/.exec(location.hash);
  const number = match ? Number(match[1]) : 0;
  for (const part of (match && match[2] || "").split("&")) {
    const said = /^size=(0|-?[1-9][0-9]*)$/.exec(part);
    if (said && Number(said[1]) >= SIZES.least && Number(said[1]) <= SIZES.most) setSize(Number(said[1]));
  }
  show(number >= 1 && number <= steps.length ? number - 1 : 0);
}

// The size of all the page's text and of its picture, for the room: a step
// of SIZES.ratio each way.
function setSize(to) {
  size = Math.min(Math.max(to, SIZES.least), SIZES.most);
  document.documentElement.style.setProperty("--size", String(SIZES.ratio ** size));
  setEnabled(byId("smaller"), size > SIZES.least);
  setEnabled(byId("larger"), size < SIZES.most);
}

// A mark at each step the record's events name: a bar for an error, a
// diamond where an object becomes lost or freed, only there. Marks of a kind
// closer than MARKS_APART px, each to the one before, are one mark that
// spans them and says how many it holds, where they would run into one bar;
// the slider's description says the same in words.
const MARKS_APART = 11;  // a diamond's width, turned, and a little
function marksOnTheSlider() {
  byId("next-error").hidden = errorAfter(-1) < 0;
  const ticks = byId("ticks"), across = ticks.clientWidth;
  const at = step => steps.length > 1 ? (step - 1) / (steps.length - 1) : 0;
  const said = [], events = eventsOf();
  ticks.replaceChildren();
  for (const [kind, has, words] of [["error", e => e.errors > 0, "an error"], ["lost", e => e.freed > 0 || e.lost > 0, "an object freed or lost"]]) {
    const groups = [];
    for (const event of events.filter(has)) {
      const last = groups[groups.length - 1];
      if (last && (at(event.step) - at(last[last.length - 1])) * across < MARKS_APART) last.push(event.step);
      else groups.push([event.step]);
    }
    for (const group of groups) {
      const first = group[0], end = group[group.length - 1];
      const mark = element("span", {class: kind, "data-step": String(first), style: "left: " + (at(first) * 100) + "%"});
      if (group.length > 1) {
        mark.classList.add("many");
        Object.assign(mark.dataset, {last: String(end), count: String(group.length)});
        mark.style.width = "calc(" + ((at(end) - at(first)) * 100) + "% + 0.45em)";
        // The count over the mark's middle, or from its end nearer the slider's end, inside the slider.
        const room = Math.min(at(first), 1 - at(end)) * across;
        const side = room >= 16 ? "" : at(first) < 1 - at(end) ? " from-left" : " from-right";
        mark.append(element("span", {class: "count" + side}, String(group.length)));
      }
      ticks.append(mark);
    }
    if (groups.length) said.push("steps with " + words + ": " + groups.map(g => g.length > 1
      ? g.length + " from step " + g[0] + " to step " + g[g.length - 1] : "step " + g[0]).join(", "));
  }
  byId("ticks-said").textContent = said.length ? "Marked on the slider, " + said.join("; ") + "." : "";
}

// The link that opened the legend or the run alone, to go back to.
let openedFrom = null;
function returnToStep() {
  const to = openedFrom && document.contains(openedFrom) ? openedFrom : byId("next");
  openedFrom = null;
  // The link may be in the summary, folded again since.
  for (let fold = to.closest("details"); fold; fold = fold.parentElement.closest("details")) fold.open = true;
  focusInView(to);
}

// Focus on a control, and the page scrolled, only as far as needed, for it
// to be seen: in the wide layout, the page back to its top, where the steps'
// controls are.
function focusInView(control) {
  control.focus({preventScroll: true});
  if (wideLayout() && control.closest("main, nav, header")) window.scrollTo(0, 0);
  else control.scrollIntoView({block: "nearest"});
}

function start() {
  showEnding();
  if (steps.length === 0) {
    byId("controls").hidden = true;
    document.querySelector(".tools").hidden = true;
    const why = element("p", {id: "empty"}, "No step was recorded, so there is nothing to show: the line above says how the run ended.");
    document.querySelector("main").replaceChildren(why);
    document.body.dataset.step = "0";
    return;
  }
  byId("slider").max = String(steps.length);
  fileChoice();
  marksOnTheSlider();
  listen();
}

// The controls, the keys, the links within the page, and the window's changes.
function listen() {
  const moves = {first: () => 0, previous: () => current - 1, next: () => current + 1, last: () => steps.length - 1,
                 "next-error": () => errorAfter(current)};
  for (const [name, where] of Object.entries(moves)) {
    byId(name).addEventListener("click", event => {
      if (event.currentTarget.getAttribute("aria-disabled") !== "true") show(where());
    });
  }
  byId("slider").addEventListener("input", event => show(Number(event.target.value) - 1));
  byId("smaller").addEventListener("click", () => { setSize(size - 1); show(current); });
  byId("larger").addEventListener("click", () => { setSize(size + 1); show(current); });
  byId("present").addEventListener("click", () => present(!presenting()));
  // The browser's own way out of full screen ends presenting too.
  document.addEventListener("fullscreenchange", fullScreenChanged);
  document.addEventListener("keydown", keyPressed);
  linksAndClicks();
}

// The keys: Escape, F, and the arrows, Home and End for the steps.
function keyPressed(event) {
  const plain = !(event.altKey || event.ctrlKey || event.metaKey || event.shiftKey);
  // Escape first ends presenting, and gives the keys back to the steps.
  if (event.key === "Escape" && presenting()) {
    present(false);
    focusInView(byId("next"));
    event.preventDefault();
    return;
  }
  // F presents, and ends presenting, unless it is typed into a field.
  if (plain && (event.key === "f" || event.key === "F") && !(event.target.closest &&
      event.target.closest("textarea, select, [contenteditable], input:not([type=range])"))) {
    present(!presenting());
    event.preventDefault();
    return;
  }
  // Escape, from anywhere, hands the arrow keys back to the steps: from the
  // legend or the run alone to the link that opened it, else to Next.
  if (event.key === "Escape" && document.activeElement !== byId("next")) {
    if (openedFrom || event.target.closest && event.target.closest("aside")) returnToStep();
    else focusInView(byId("next"));
    event.preventDefault();
    return;
  }
  if (!plain) return;
  // A focused region scrolls with the keys, and the slider moves itself.
  if (event.target.closest && event.target.closest("section, input, details, textarea, select")) return;
  const to = {ArrowLeft: current - 1, ArrowRight: current + 1, Home: 0, End: steps.length - 1}[event.key];
  if (to === undefined) return;
  show(to);
  event.preventDefault();
}

// A link within the page, and a click in a panel.
function linksAndClicks() {
  // A link within the page opens its part where it is: the step stays, and
  // the part's own "back to the step" (or Escape) returns to where it was opened.
  document.addEventListener("click", event => {
    const link = event.target.closest && event.target.closest('a[href^="#"]');
    if (!link || /^#step-/.test(link.getAttribute("href"))) return;
    const part = byId(link.getAttribute("href").slice(1));
    if (!part) return;
    event.preventDefault();
    openedFrom = link;
    part.scrollIntoView({block: "start"});
    part.focus({preventScroll: true});
  });
  // A click in a panel that selects nothing leaves the keys with the steps;
  // a selection, a control or a link keeps its focus.
  document.addEventListener("click", event => {
    const focused = document.activeElement;
    if (!event.detail || !focused || !focused.closest("main section") || focused.matches("input, button, a, select, textarea")) return;
    if (getSelection().isCollapsed) focused.blur();
  });
  for (const back of document.querySelectorAll(".back")) back.addEventListener("click", returnToStep);
  listenToWindow();
}

// The window: its address, its size and its scrolling.
function listenToWindow() {
  // Only a step's address moves the step: any other the page is sent to keeps it.
  window.addEventListener("hashchange", () => { if (/^#step-/.test(location.hash)) fromAddress(); });
  // What the page scrolls into view in one column comes below the controls that stay on top.
  const navHeight = () => document.documentElement.style.setProperty("--nav-height", byId("controls").offsetHeight + 8 + "px");
  navHeight();
  let pending = false;
  window.addEventListener("resize", () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      navHeight();
      placeErrors();
      showErrorFirst(steps[current]);
      marksOnTheSlider();
      showPicture(current, objectsAt(current), changedParts(steps[current]));
      fitCode();
      followChanges(document.querySelector("#source li[aria-current]"));
      showLinesBar();
    });
  });
  let looking = false;
  const look = () => {
    if (looking) return;
    looking = true;
    requestAnimationFrame(() => { looking = false; showLinesBar(); });
  };
  window.addEventListener("scroll", look, {passive: true});
  byId("code-panel").addEventListener("scroll", look, {passive: true});
  setSize(0);
  fromAddress();
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", readTheRest);
  else readTheRest();
}

// The rest of the record, read once the first step is drawn, a part at a
// time so that the page keeps answering: then the run's scale is worked
// out again from every step, and the step drawn again only where that
// changed its scale or its room; body[data-read] says when all is read.
function readTheRest() {
  if (wanted !== null) {
    const index = wanted;
    wanted = null;
    show(index);
  }
  findParts();
  const unread = stepParts.find(part => part.to === null);
  if (unread) {
    steps[unread.from];
    setTimeout(readTheRest, 0);
    return;
  }
  if (document.body.dataset.read) return;
  if (!allRead) {
    allRead = true;
    if (!trace.events) marksOnTheSlider();
    const was = runScale;
    scaleOfRun(leastScale());
    if (was.scale !== runScale.scale || was.room !== runScale.room || roomNow() !== pictureRoom) show(current);
    scalesAhead();
  }
  document.body.dataset.read = "all";
}

start();
