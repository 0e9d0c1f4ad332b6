// The panels beside the picture: the code, the errors, the frames, the
// output, the objects in words for a screen reader, and the run's ending.
function pointerWords(v, objects) {
  if (v.unset) return "? unset: its bytes were never written";
  const to = objects.get(v.to);
  let shown;
  if (to) {
    shown = objectWords(to);
    const only = to.fields && to.fields.length === 1 && to.fields[0].name === "" ? to.fields[0] : null;
    // A field pointed at is named; a variable pointed at says its value: "main's x (1)".
    if (v.field) shown = to.name + "'s " + v.field + " (" + to.short + ")";
    else if (to.variable && only) shown += ", holding " + (only.unset ? "?" : only.text);
    else if (v.element !== undefined && v.element !== null) shown += ", element " + v.element;
    else if (v.offset) shown += ", " + v.offset + " bytes in";
  } else if (v.address === null || v.address === undefined) {
    return "/ empty";
  } else {
    shown = v.address + ", where the record holds no object";
  }
  // The words of why already name the object, when there is one.
  if (v.dangling && to && v.why) return "dangling: " + v.why;
  return v.dangling ? shown + ", dangling: " + (v.why || "it points at memory given back") : shown;
}

// A file's name, that breaks across lines only after a "/".
function fileName(path) {
  const made = element("span", {class: "file"});
  path.split("/").forEach((part, n, parts) => {
    made.append(part + (n < parts.length - 1 ? "/" : ""));
    if (n < parts.length - 1) made.append(element("wbr"));
  });
  return made;
}

// Scrolls the panel so that its items, the first before the others, stand
// whole below its sticky heading, a third of the way down the room left.
function keepInView(panel, items) {
  items = items.filter(Boolean);
  if (!items.length) return;
  const top = panel.querySelector("h2").getBoundingClientRect().bottom;
  const bottom = panel.getBoundingClientRect().top + panel.clientTop + panel.clientHeight;
  const room = bottom - top;
  const span = list => ({top: Math.min(...list.map(i => i.getBoundingClientRect().top)),
                         bottom: Math.max(...list.map(i => i.getBoundingClientRect().bottom))});
  let at = span(items);
  if (at.bottom - at.top > room) at = span(items.slice(0, 1));
  const margin = Math.min(room / 6, Math.max(0, (room - (at.bottom - at.top)) / 2));
  if (at.top < top + margin || at.bottom > bottom - margin) {
    panel.scrollTop += at.top - top - Math.max(0, (room - (at.bottom - at.top)) / 3);
  }
  // No line of text is left half under the heading: the one there comes
  // whole into view, unless that would push the items out at the foot.
  const cut = box => box.top < top - 0.5 && box.bottom > top + 0.5;
  const under = [...panel.querySelectorAll("li")].find(item => cut(item.getBoundingClientRect()));
  if (under) {
    const text = document.createRange();
    text.selectNodeContents(under);
    // The rects of its text's lines, and of its boxes: the shortest is a line.
    const line = [...text.getClientRects()].filter(cut).sort((a, b) => a.height - b.height)[0] || under.getBoundingClientRect();
    const down = top - line.top;
    panel.scrollTop -= span(items).bottom + down <= bottom + 1 ? down : down - line.height;
  }
}

// Scrolls a panel only as far as brings its items, all of them, else the
// first, whole into its view below its sticky heading; items in view
// already, and a panel that does not scroll, stay. Never the page: its
// controls stay where they are.
function bringIntoView(panel, items) {
  items = items.filter(Boolean);
  if (!items.length || (panel.scrollHeight <= panel.clientHeight && panel.scrollWidth <= panel.clientWidth)) return;
  const box = panel.getBoundingClientRect(), heading = panel.querySelector(":scope > h2");
  const view = {top: heading ? heading.getBoundingClientRect().bottom : box.top + panel.clientTop,
                bottom: box.top + panel.clientTop + panel.clientHeight,
                left: box.left + panel.clientLeft, right: box.left + panel.clientLeft + panel.clientWidth};
  const span = list => {
    const rects = list.map(placeOf);
    return {top: Math.min(...rects.map(r => r.top)), bottom: Math.max(...rects.map(r => r.bottom)),
            left: Math.min(...rects.map(r => r.left)), right: Math.max(...rects.map(r => r.right))};
  };
  let at = span(items);
  if (at.bottom - at.top > view.bottom - view.top || at.right - at.left > view.right - view.left) at = span(items.slice(0, 1));
  const pad = 6;
  const by = (start, end, low, high) => start < low ? start - low - pad : end > high ? Math.min(end - high + pad, start - low) : 0;
  panel.scrollTop += by(at.top, at.bottom, view.top, view.bottom);
  panel.scrollLeft += by(at.left, at.right, view.left, view.right);
}

// Where an item is drawn, or, for an object of the picture that is moving,
// where it lands: its place in the picture's own units, on the screen.
function placeOf(item) {
  const svg = item.ownerSVGElement;
  if (!svg || !item.getBBox) return item.getBoundingClientRect();
  const b = item.getBBox(), m = svg.getScreenCTM();
  const xs = [b.x, b.x + b.width].map(x => m.a * x + m.e), ys = [b.y, b.y + b.height].map(y => m.d * y + m.f);
  return {left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys)};
}

// The compiler's warnings, in its own words: "file:line:column: warning: text".
function warningsOf(file) {
  const all = ((trace.compiler || {}).warnings || []);
  return file === undefined ? all : all.filter(w => w.file === file);
}
const warningWords = w => w.file + ":" + w.line + ":" + w.column + ": warning: " + w.text;

// A piece: a name, then the operators and brackets after it (`std::`,
// `p->`), where a line may break; a name led by a :: of its own (`::new`)
// keeps it; a string or character literal without a space is one piece
// (`"done\n"` never breaks after its backslash); or a run of spaces.
const PIECES = /\s+|(["'])(?:[^"'\\\s]|\\\S)*\1[^\sA-Za-z_0-9.'"]*|(?<![A-Za-z_0-9])::[A-Za-z_0-9.'"]+[^\sA-Za-z_0-9.'"]*|[A-Za-z_0-9.'"]*[^\sA-Za-z_0-9.'"]*/g;

// One line of code in pieces that each end after a comma, an operator or
// a bracket (a run of them together), or before a space: the line wraps
// only between pieces, and a piece breaks only where it is longer than the
// whole line.
function codeLine(text) {
  const source = text.replace(/\t/g, "    ");
  const indent = source.length - source.trimStart().length;
  const code = element("span", {class: "code", style: "--indent: " + indent});
  for (const piece of source.trimStart().match(PIECES) || []) {
    if (!piece) continue;
    code.append(/^\s/.test(piece) ? piece : element("span", {class: "piece"}, piece));
  }
  return code;
}

// The file shown, made once for each file; each step marks its lines in
// its own file, and the learner may open another of the record's files.
let shownFile = null;
function fileShown(file) {
  const list = byId("source");
  if (shownFile === file) return;
  shownFile = file;
  const lines = ((trace.sources || {})[file] || "").split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  list.replaceChildren(...lines.map((text, n) => {
    const item = element("li");
    item.append(element("span", {class: "number"}, String(n + 1)), codeLine(text));
    for (const w of warningsOf(file).filter(w => w.line === n + 1)) {
      // Its own glyph and words, in the line's text: read with it, and seen without colour.
      item.append(element("span", {class: "warning-mark", "data-warning": String(w.line)}, "\u26A0 warning: " + w.text));
    }
    return item;
  }));
  const choice = byId("file-choice");
  if (choice) choice.value = file;
}

// The list of the record's files, where it has more than one.
function fileChoice() {
  const files = Object.keys(trace.sources || {});
  const holder = byId("files");
  if (files.length < 2) return;
  holder.hidden = false;
  byId("file-choice").replaceChildren(...files.map(f => element("option", {value: f}, f)));
  byId("file-choice").addEventListener("change", event => {
    fileShown(event.target.value);
    const step = steps[current];
    if (step.file === event.target.value) show(current);
    else byId("code-title").replaceChildren(fileName(event.target.value), ", not the step's file: no line of it runs at this step");
  });
}

function showSource(step, ran) {
  const frame = step.frames[step.frames.length - 1];
  const list = byId("source");
  // The final step runs no line: the file of the last line run stays shown.
  const file = step.file ?? (steps.slice(0, current + 1).reverse().find(s => s.file !== null) || {}).file;
  if (file) fileShown(file);
  if (step.file !== null) while (list.children.length < step.line) list.append(element("li", {}, element("span", {class: "number"}, String(list.children.length + 1)), codeLine("")));
  for (const item of list.querySelectorAll("li[aria-current], li.ran, li.error-line")) {
    item.removeAttribute("aria-current");
    item.removeAttribute("aria-label");
    item.removeAttribute("data-changed");
    item.removeAttribute("data-error");
    item.className = "";
    for (const mark of item.querySelectorAll(".error-mark")) mark.remove();
  }
  // The final step runs no line: the source stays as it was, unmarked.
  if (step.line === null) return void byId("code-title").replaceChildren("The end of the run: no line runs, the recorded function has returned");
  byId("code-title").replaceChildren(fileName(step.file), ", in " + frame.function);
  const items = list.children;
  const currentItem = items[step.line - 1];
  const text = n => (items[n - 1].querySelector(".code") || items[n - 1]).textContent.trim();
  // A line's label says its warnings too, which it would hide.
  const warned = n => warningsOf(step.file).filter(w => w.line === n).map(w => "; warning: " + w.text).join("");
  currentItem.setAttribute("aria-current", "step");
  currentItem.setAttribute("aria-label", "line " + step.line + ", about to run: " + text(step.line) + warned(step.line));
  if (ran && ran !== step.line && ran <= items.length) {
    const item = items[ran - 1];
    item.className = "ran";
    item.dataset.changed = "ran";
    item.setAttribute("aria-label", "line " + ran + ", just run: " + text(ran) + warned(ran));
  }
  // The line that makes the step's error: a mark of its own, in words.
  for (const line of new Set((step.errors || []).map(e => errorLine(step, e)))) {
    if (line === null || line > items.length) continue;
    const item = items[line - 1];
    item.classList.add("error-line");
    item.dataset.error = "line";
    item.append(element("span", {class: "error-mark"}, "\u2717 error: this line makes it"));
    item.setAttribute("aria-label", (item.getAttribute("aria-label") || "line " + line + ": " + text(line) + warned(line)) + "; this line makes the error");
  }
  return currentItem;
}

// Text with `code` in it, as the record's explanations write it.
function withCode(holder, text) {
  text.split("`").forEach((part, n) => holder.append(n % 2 ? element("code", {}, part) : part));
  return holder;
}

// Which memory the picture shows, told beside an error.
function whenWords(step, error, ran) {
  const line = errorLine(step, error);
  const before = "the picture shows the memory before line " + step.line + " runs";
  const done = ran && ran !== step.line ? "; line " + ran + " (\u2713) has just run, and what is marked changed is its doing" : "";
  if (line === null) return "\u2717 This happened outside the recorded lines: " + before + done + ".";
  return "\u2717 Line " + line + " (\u2192) makes this error as it runs: " + before + done + ".";
}

function showErrors(step, ran) {
  const errors = step.errors || [];
  // At the first step, the compiler's warnings, all of them, before the errors.
  const warnings = step === steps[0] ? warningsOf() : [];
  byId("errors-panel").hidden = errors.length === 0 && warnings.length === 0;
  byId("errors-title").textContent = errors.length ? "What went wrong at this step" : "What the compiler warned of";
  const holder = byId("errors");
  holder.replaceChildren();
  if (warnings.length) {
    const box = element("div", {class: "warnings"});
    const list = element("ul", {class: "mono"});
    for (const w of warnings) list.append(keepWords(element("li", {}, "\u26A0 " + warningWords(w))));
    box.append(element("p", {class: "explanation"}, "The compiler warned of " + (warnings.length === 1 ? "one thing" : warnings.length + " things") +
                       " as it built the program, each marked \u26A0 at its line:"), list);
    holder.append(box);
  }
  for (const error of errors) {
    const box = element("div", {class: "error"});
    if (error.explanation) box.append(withCode(element("p", {class: "explanation"}), error.explanation));
    box.append(element("p", {class: "when"}, whenWords(step, error, ran)));
    const headline = element("p", {class: "headline"});
    const said = error.memcheck || (error.kind === "signal" ? "the signal " + error.signal : error.kind === "leak" ? "a leak" : "an error");
    headline.append(error.memcheck ? "memcheck: " : "", element("code", {}, said));
    box.append(headline);
    // memcheck's own report, its functions named as the source names them, folded until asked for.
    const lines = error.report || error.detail || [];
    if (lines.length) {
      const report = element("details", {class: "report"});
      const list = element("ul", {class: "mono"});
      for (const line of lines) list.append(element("li", {}, line));
      report.append(element("summary", {}, "memcheck's report"), list);
      box.append(report);
    }
    holder.append(box);
  }
}

// In one column an error step's words come first, whole, above the code and
// the picture, which push the errors' panel far down; a link goes to the rest.
// Only there: a link to a panel out of its place would lead nowhere seen.
function showErrorFirst(step) {
  const box = byId("error-first"), errors = step.errors || [];
  box.replaceChildren();
  box.hidden = !errors.length || wideLayout() || presenting();
  if (box.hidden) return;
  const first = errors[0];
  box.append(element("span", {class: "cross", "aria-hidden": "true"}, "\u2717 "),
             errors.length === 1 ? "Error at this step: " : errors.length + " errors at this step, the first: ");
  withCode(box, first.explanation || "memcheck says `" + (first.memcheck || first.kind) + "`");
  // A short piece of code is never broken, as the browser would after its `-` of `->`.
  for (const code of box.querySelectorAll("code")) if (code.textContent.length <= 24) code.classList.add("whole");
  box.append(" \u2014 ", element("a", {href: "#errors-panel"}, errors.length === 1 ? "read it whole" : "read them whole"));
}

// The output so far, with the bytes the line just run wrote marked.
function showOutput(step, written) {
  const shown = byId("console");
  if (written && step.output.endsWith(written)) {
    // Each line end written shows as a glyph (drawn by the style, so the text stays the bytes).
    const mark = element("mark", {"data-changed": "output", title: "written by the line just run"});
    written.split("\n").forEach((part, n) => {
      if (n) mark.append(element("span", {class: "line-end"}), "\n");
      if (part) mark.append(part);
    });
    shown.replaceChildren(step.output.slice(0, step.output.length - written.length), mark);
  } else {
    shown.textContent = step.output;
  }
}

// Each word of a panel's text kept whole, as a line of code is: it breaks
// only where it is longer than the whole line.
function keepWords(node) {
  const walk = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  const texts = [];
  while (walk.nextNode()) texts.push(walk.currentNode);
  for (const text of texts) {
    const parts = text.data.match(PIECES).filter(Boolean);
    text.replaceWith(...parts.map(part => /^\s/.test(part) ? part : element("span", {class: "piece"}, part)));
  }
  return node;
}

function variableRow(v, index, objects, marked, inError) {
  const row = element("tr", {class: "variable" + (v.dangling ? " dangling" : "") + (inError.has(v.name) ? " in-error" : "")});
  row.dataset.frame = String(index);
  row.dataset.name = v.name;
  if (marked.has(String(index) + " " + v.name)) row.dataset.changed = "variable";
  const what = element("td");
  if (v.optimized_out) what.append(v.text || "optimized out: the compiler kept nothing of it to read");
  else if (v.object !== undefined && v.object !== null && !(objects.get(v.object) || {}).variable) {
    const found = objects.get(v.object);
    what.append("is " + (found ? objectWords(found) : "object " + v.object) + (found && found.place === "stack" ? ", on this frame's stack" : ""));
  } else if (isPointer(v)) {
    const text = v.text || "";
    const told = text.startsWith("0x") || ["", "nullptr", "?"].includes(text) ? "" : "= " + text + " ";
    withCode(what, told + "\u2192 " + pointerWords(v, objects));
    if (objects.has(v.to)) row.dataset.to = String(v.to);
  } else {
    what.append("= " + (v.unset ? "? (never set)" : v.text));
    // A variable a pointer points at is drawn as a box of its own too, and keeps its value here.
    const found = objects.get(v.object);
    if (found) what.append(", drawn as " + objectWords(found));
  }
  if (v.type) what.append(" ", element("span", {class: "type"}, v.type));
  row.append(element("td", {class: "mono"}, v.name), keepWords(what));
  return row;
}

function showFrames(step, objects, changed) {
  const holder = byId("frames");
  holder.replaceChildren();
  const inError = errorParts(step).variables;
  const table = (variables, index) => {
    const made = element("table");
    for (const v of variables) made.append(variableRow(v, index, objects, changed.variables, inError));
    return made;
  };
  step.frames.forEach((frame, index) => {
    const box = element("div", {class: "frame"});
    const title = element("h3", {}, frame.function + ", line " + frame.line);
    // A function just called: its frame is new, and no line of it has run.
    if (index === step.frames.length - 1 && changed.calls.has(frame.function) && ranLine(current) === null) title.dataset.changed = "call";
    box.append(keepWords(title));
    // A function that just returned here: its mark in the caller, in words.
    if (index === step.frames.length - 1) {
      for (const name of changed.returns) {
        box.append(element("p", {class: "returned", "data-changed": "return", "data-function": name}, "\u21A9 " + name + " returned here"));
      }
    }
    if (frame.variables.length) box.append(table(frame.variables, index));
    else box.append(element("p", {class: "hint"}, "no argument and no local"));
    holder.append(box);
  });
  if (!step.frames.length) holder.append(element("p", {class: "hint"}, "No frame: the recorded function has returned, and the run has ended."));
  if ((step.globals || []).length) {
    const box = element("div", {class: "frame globals"});
    box.append(element("h3", {}, "globals"), table(step.globals, null));
    holder.append(box);
  }
}

function showObjectsText(step, objects) {
  const list = byId("objects-text");
  list.replaceChildren();
  if (objects.size === 0) list.append(element("li", {}, "No object yet."));
  const held = new Map();
  for (const [index, v] of variablesOf(step)) {
    const id = reached(v);
    if (!objects.has(id)) continue;
    const whose = index === null ? "the global " + v.name : step.frames[index].function + "'s " + v.name;
    held.set(id, [...(held.get(id) || []), whose + (v.dangling ? " (dangling)" : "")]);
  }
  for (const found of [...objects.values()].sort((a, b) => a.id - b.id)) {
    const fields = found.fields.map(f => {
      if (f.unset) return f.name + " unset";
      if (isPointer(f) && objects.has(f.to)) return f.name + " \u2192 " + objectWords(objects.get(f.to)) + (f.dangling ? ", dangling" : "");
      if (isPointer(f)) return f.name + " " + (f.dangling ? "dangling: " + (f.why || f.address) : f.address ? f.address + ", where the record holds no object" : "empty");
      return f.name + " " + f.text;
    });
    let text = objectWords(found) + ": " + (fields.join(", ") || "no field") + ".";
    if (held.has(found.id)) text += " Reached by " + held.get(found.id).join(", ") + ".";
    if (found.place === "stack") text += " On the stack of " + found.frame + ".";
    if (found.lost) text += " Lost: nothing reaches it.";
    if (found.freed) text += " Freed" + (found.freed_at ? " by line " + found.freed_at.line + " of " + found.freed_at.file : "") + ".";
    if (found.through_freed) text += " Reached only through freed memory.";
    list.append(element("li", {}, text));
  }
}

// Words begun as a sentence: with a capital, but for a name, which keeps its
// case (a learner's `struct entry 8` is never "Struct entry 8").
function sentence(words) {
  const named = steps.some(s => (s.objects || []).some(o => o.name && words.startsWith(o.name) &&
    !/\w/.test(words.charAt(o.name.length))));
  return named ? words : words[0].toUpperCase() + words.slice(1);
}

function showEnding() {
  byId("ended").replaceChildren();
  // One line of the learner's words, the first error where there is one; opened, the whole summary.
  const headline = trace.ended.headline;
  withCode(byId("ended"), headline ? sentence(headline) + "."
    : "Recorded from the running program: " + trace.ended.summary + ".");
  if (headline) {
    const whole = element("p", {class: "whole", id: "ended-whole"});
    byId("summary").append(withCode(whole, "Recorded from the running program: " + trace.ended.summary + "."));
  }
  // The summary says what memcheck found, in words: it is marked when that is anything.
  const memcheck = trace.memcheck || {};
  if (memcheck.errors || memcheck.lost_bytes || (trace.ended.how && trace.ended.how !== "returned")) byId("ended").classList.add("bad");
  const alone = trace.alone;
  if (alone && alone.same === false) {
    byId("alone").hidden = false;
    // The record's own words; a record without them, in today's.
    const how = alone.how || (alone.signal ? "was ended by " + alone.signal : alone.status !== null
      ? "exited with status " + alone.status : "was still running after 3 s, when it was stopped");
    byId("alone-how").textContent = "Run alone with the same arguments, the program " + how + ", and wrote what follows" +
      (alone.reason ? ". It differs because " + alone.reason + "." : ".");
    byId("alone-output").textContent = alone.output || "(nothing)";
    const note = element("p", {class: "memcheck"});
    note.append("Run alone, without valgrind, the program does otherwise: ", element("a", {href: "#alone"}, "see how"), ".");
    byId("summary").append(note);
  }
}
