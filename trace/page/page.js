// The script of the trace's page (page.html): draw.py puts it into the page,
// with the record in place of the null below. It rebuilds each step's objects
// by carrying them forward from step 1, places them as draw.py's layout()
// does, and says what the record says in the record's own words.
"use strict";
const trace = /*TRACE*/null;
const steps = trace.steps;
const svgNS = "http://www.w3.org/2000/svg";
const byId = name => document.getElementById(name);
let current = 0;

function element(name, attributes, text) {
  const made = name.startsWith("svg:") ? document.createElementNS(svgNS, name.slice(4)) : document.createElement(name);
  for (const [key, value] of Object.entries(attributes || {})) made.setAttribute(key, value);
  if (text !== undefined) made.textContent = text;
  return made;
}

// The objects at a step, carried forward from step 1; the last state is kept,
// so that moving on one step costs one step.
let carried = {index: -1, objects: new Map()};
function objectsAt(index) {
  if (carried.index > index) carried = {index: -1, objects: new Map()};
  for (let n = carried.index + 1; n <= index; n++) {
    for (const id of steps[n].gone || []) carried.objects.delete(id);
    for (const found of steps[n].objects || []) carried.objects.set(found.id, found);
  }
  carried.index = index;
  return carried.objects;
}

function variablesOf(step) {
  const found = [];
  step.frames.forEach((frame, index) => { for (const v of frame.variables) found.push([index, v]); });
  for (const v of step.globals || []) found.push([null, v]);
  return found;
}
function reached(v) { return v.object !== undefined && v.object !== null ? v.object : (v.to === undefined ? null : v.to); }
function isPointer(field) { return "to" in field; }
function isArray(found) { return found.type.endsWith("]"); }
// An array of pointers into the objects, such as a hash table's buckets:
// not an array of strings, whose pointers lead to no object.
function isTable(found, objects) {
  return isArray(found) && found.fields.length > 1 && found.fields.every(isPointer) && found.fields.some(f => objects.has(f.to));
}
// In C, `struct Entry *` into an `Entry` that a typedef names is one.
function ownType(field, owner) {
  const bare = type => type.replace(/\b(struct|union|class)\s+/g, "").replace(/const/g, "").replace(/ /g, "");
  const written = bare(field.type || ""), base = bare(owner.type);
  return [base + "*", "std::unique_ptr<" + base + ">", "std::shared_ptr<" + base + ">"].includes(written);
}

// The names over each object, as draw.py's labels().
function labelsOf(step, objects) {
  const framesOf = new Map();
  for (const [index, v] of variablesOf(step)) {
    if (!framesOf.has(v.name)) framesOf.set(v.name, new Set());
    framesOf.get(v.name).add(index);
  }
  const found = new Map();
  for (const [index, v] of variablesOf(step)) {
    const id = reached(v);
    if (!objects.has(id)) continue;
    let name = v.name;
    if (framesOf.get(name).size > 1 && index !== null) name = step.frames[index].function + ": " + name;
    // A pointer into the object says where in it.
    if (v.element !== undefined && v.element !== null) name += " \u2192 [" + v.element + "]";
    else if (v.offset) name += " \u2192 +" + v.offset;
    if (!found.has(id)) found.set(id, []);
    if (!found.get(id).includes(name)) found.get(id).push(name);
  }
  return found;
}

// draw.py's forward_fields(), the same way.
function forwardFields(found, objects) {
  const own = [];
  found.fields.forEach((f, n) => { if (isPointer(f) && ownType(f, found)) own.push(n); });
  if (own.length < 2) return own;
  const undoes = new Map(own.map(n => [n, new Set()]));
  for (const one of objects.values()) {
    if (one.type !== found.type) continue;
    for (const f of own) {
      const to = f < one.fields.length ? objects.get(one.fields[f].to) : undefined;
      if (!to || to.type !== found.type) continue;
      for (const g of own) {
        if (g !== f && g < to.fields.length && to.fields[g].to === one.id) { undoes.get(f).add(g); undoes.get(g).add(f); }
      }
    }
  }
  const back = new Set(own.filter(n => undoes.get(n).size > 1));
  const kind = [...objects.keys()].filter(id => objects.get(id).type === found.type).sort((a, b) => a - b);
  const empty = (id, n) => objects.get(id).fields[n].to === null || objects.get(id).fields[n].to === undefined;
  for (const f of own) {
    for (const g of [...undoes.get(f)].sort((a, b) => a - b)) {
      if (back.has(f) || back.has(g) || f > g) continue;
      // Of a pair that undo each other, the one that is empty in the first
      // made of the objects with one of the two empty goes back. Else the later declared.
      const first = kind.find(id => empty(id, f) !== empty(id, g));
      back.add(first !== undefined && empty(first, f) ? f : g);
    }
  }
  return own.filter(n => !back.has(n));
}

// draw.py's layout(), the same way: {bands: [{kind, shape}], at: Map id -> [band, column, span]};
// with outline, a tree is an outline, as there.
function layout(step, objects, outline) {
  const bands = [], at = new Map(), ends = new Map(), forward = new Map();
  const aheadOf = found => {
    if (!forward.has(found.type)) forward.set(found.type, forwardFields(found, objects));
    return forward.get(found.type);
  };
  const band = (kind, shape) => { bands.push({kind, shape}); return bands.length - 1; };
  const target = (found, n) => {
    const to = n < found.fields.length ? found.fields[n].to : undefined;
    return objects.has(to) ? to : null;
  };
  function chain(start, kind, where) {
    const ids = [], seen = new Set();
    let now = start;
    while (now !== null && !at.has(now) && !seen.has(now)) {
      ids.push(now);
      seen.add(now);
      const ahead = aheadOf(objects.get(now));
      now = ahead.length ? target(objects.get(now), ahead[0]) : null;
    }
    if (!where) {
      let column = 0;
      if (at.has(now) && !seen.has(now)) {
        column = at.get(now)[1] - ids.length;
        if (column < 0) {
          for (const place of at.values()) place[1] -= column;
          column = 0;
        }
      }
      where = [band(kind, "chain"), column];
    }
    ids.forEach((id, offset) => at.set(id, [where[0], where[1] + offset, 1]));
    if (ids.length) ends.set(where[0], where[1] + ids.length - 1);
  }
  function tree(root, kind, ahead) {
    if (outline) { outlined(root, kind, ahead); return; }
    const order = [], depth = new Map(), todo = [[root, 0, false]];
    while (todo.length) {
      const [id, level, visited] = todo.pop();
      if (visited) { order.push(id); continue; }
      if (depth.has(id)) continue;
      depth.set(id, level);
      const kids = ahead.map(n => target(objects.get(id), n));
      for (const kid of kids.slice(1).reverse()) if (kid !== null && !at.has(kid)) todo.push([kid, level + 1, false]);
      todo.push([id, level, true]);
      if (kids[0] !== null && !at.has(kids[0])) todo.push([kids[0], level + 1, false]);
    }
    const first = band(kind, "tree");
    const deepest = Math.max(...depth.values());
    for (let n = 0; n < deepest; n++) band(kind, "tree");
    order.forEach((id, column) => at.set(id, [first + depth.get(id), column, 1]));
  }
  function outlined(root, kind, ahead) {
    const todo = [[root, 0]];
    while (todo.length) {
      const [id, level] = todo.pop();
      if (at.has(id)) continue;
      at.set(id, [band(kind, "outline"), level, 1]);
      const kids = ahead.map(n => target(objects.get(id), n));
      for (const kid of kids.reverse()) if (kid !== null && !at.has(kid)) todo.push([kid, level + 1]);
    }
  }
  function table(found, kind) {
    const first = band(kind, "table");
    for (let n = 1; n < found.fields.length; n++) band(kind, "table");
    at.set(found.id, [first, 0, found.fields.length]);
    found.fields.forEach((_, n) => {
      const to = target(found, n);
      if (to !== null && !at.has(to)) chain(to, kind, [first + n, 1]);
    });
  }
  function shape(id, kind, where) {
    const found = objects.get(id);
    if (isTable(found, objects)) { table(found, kind); return; }
    const ahead = aheadOf(found);
    if (ahead.length > 1) tree(id, kind, ahead);
    else chain(id, kind, where);
  }
  const byPlace = (a, b) => at.get(a)[0] - at.get(b)[0] || at.get(a)[1] - at.get(b)[1];
  function onward(kind) {
    const queue = [...at.keys()].sort(byPlace);
    for (let q = 0; q < queue.length; q++) {
      const id = queue[q], found = objects.get(id);
      for (let n = 0; n < found.fields.length; n++) {
        const to = target(found, n);
        if (to === null || at.has(to)) continue;
        const [row, column] = at.get(id);
        const beside = bands[row].shape === "chain" && ends.get(row) === column
          && aheadOf(objects.get(to)).length < 2 && !isTable(objects.get(to), objects);
        const before = new Set(at.keys());
        shape(to, beside ? bands[row].kind : kind, beside ? [row, column + 1] : null);
        queue.push(...[...at.keys()].filter(i => !before.has(i)).sort(byPlace));
      }
    }
  }
  const roots = variablesOf(step).map(([, v]) => reached(v));
  const inside = new Set();
  for (const o of objects.values()) {
    for (const n of aheadOf(o)) { const to = target(o, n); if (to !== null && to !== o.id) inside.add(to); }
  }
  const ordered = roots.map((id, n) => [inside.has(id) ? 1 : 0, n, id]).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  for (const [, , id] of ordered) {
    if (objects.has(id) && !at.has(id)) { shape(id, "live"); onward("live"); }
  }
  const rest = [...objects.keys()].sort((a, b) => a - b).filter(id => !at.has(id));
  for (const [kind, which] of [["live", o => !o.lost && !o.freed], ["lost", o => o.lost], ["freed", () => true]]) {
    const group = rest.filter(id => !at.has(id) && which(objects.get(id)));
    const fromGroup = new Set();
    for (const id of group) for (const f of objects.get(id).fields) fromGroup.add(f.to);
    for (const id of [...group.filter(i => !fromGroup.has(i)), ...group]) {
      if (!at.has(id)) { shape(id, kind); onward(kind); }
    }
  }
  return {bands, at};
}

function marksOf(found) {
  const said = [];
  if (found.lost) said.push("lost");
  if (found.freed) said.push("freed, line " + ((found.freed_at || {}).line ?? "?"));
  if (found.place === "stack") said.push("stack");
  if (found.through_freed) said.push("via freed");
  return said.join(", ");
}

// What a field's half shows, as draw.py's field_text().
const MARKERS = ["o", "!", "/", "?"];
function fieldText(field, objects) {
  if (field.unset) return "?";
  if (!isPointer(field)) return field.text || "";
  const text = field.text || "";
  if (objects.has(field.to)) {
    const mark = field.dangling ? "!" : "o";
    return text.startsWith("0x") || !text ? mark : text + " " + mark;
  }
  if (field.dangling) return "!";
  if (field.address === null || field.address === undefined) return "/";
  return text || field.address;
}

function groupsOf(found, most = 10) {
  if (isArray(found) && found.fields.length && found.fields.every(f => f.name.startsWith("[") && f.name.includes("]["))) {
    // An array of arrays: a row for each of its arrays.
    const rows = new Map();
    found.fields.forEach((f, n) => {
      const key = f.name.split("]")[0];
      if (!rows.has(key)) rows.set(key, []);
      rows.get(key).push([n, f]);
    });
    return [...rows.values()];
  }
  // A struct with pointers keeps to one row, so that no arrow leaves through a row below.
  const size = isArray(found) ? most : found.fields.some(isPointer) ? found.fields.length : 4, rows = [];
  found.fields.forEach((f, n) => { if (n % size === 0) rows.push([]); rows[rows.length - 1].push([n, f]); });
  return rows.length ? rows : [[]];
}

function objectWords(found) { return found.name + " (" + found.short + ")"; }

function pointerWords(v, objects) {
  if (v.unset) return "? unset: its bytes were never written";
  const to = objects.get(v.to);
  let shown;
  if (to) {
    shown = objectWords(to);
    if (v.element !== undefined && v.element !== null) shown += ", element " + v.element;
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

// The line just run in the step's innermost frame, when that frame ran it.
function ranLine(index) {
  if (index === 0) return null;
  const before = steps[index - 1], step = steps[index];
  if (before.frames.length < step.frames.length) return null;
  for (let n = 0; n < step.frames.length; n++) if (before.frames[n].function !== step.frames[n].function) return null;
  return before.frames[step.frames.length - 1].line;
}

// The whole file of the step, made once for each file; each step marks its lines.
let shownFile = null;
function showSource(step, ran) {
  const frame = step.frames[step.frames.length - 1];
  const list = byId("source");
  if (shownFile !== step.file) {
    shownFile = step.file;
    const lines = ((trace.sources || {})[step.file] || "").split("\n");
    if (lines.length && lines[lines.length - 1] === "") lines.pop();
    while (lines.length < step.line) lines.push("");
    list.replaceChildren(...lines.map((text, n) => {
      const source = text.replace(/\t/g, "    ");
      const indent = source.length - source.trimStart().length;
      const item = element("li");
      // A line wraps at its spaces, never inside `->`, which a browser may break after its `-`.
      const code = element("span", {class: "code", style: "--indent: " + indent});
      source.trimStart().split("->").forEach((part, k) => code.append(...(k ? [element("span", {class: "arrow-op"}, "->"), part] : [part])));
      item.append(element("span", {class: "number"}, String(n + 1)), code);
      return item;
    }));
  }
  for (const item of list.querySelectorAll("li[aria-current], li.ran, li.error-line")) {
    item.removeAttribute("aria-current");
    item.removeAttribute("aria-label");
    item.removeAttribute("data-changed");
    item.removeAttribute("data-error");
    item.className = "";
    for (const mark of item.querySelectorAll(".error-mark")) mark.remove();
  }
  byId("code-title").replaceChildren(fileName(step.file), ", in " + frame.function);
  const items = list.children;
  const currentItem = items[step.line - 1];
  const text = n => items[n - 1].querySelector(".code").textContent.trim();
  currentItem.setAttribute("aria-current", "step");
  currentItem.setAttribute("aria-label", "line " + step.line + ", about to run: " + text(step.line));
  if (ran && ran !== step.line && ran <= items.length) {
    const item = items[ran - 1];
    item.className = "ran";
    item.dataset.changed = "ran";
    item.setAttribute("aria-label", "line " + ran + ", just run: " + text(ran));
  }
  // The line that makes the step's error: a mark of its own, in words.
  for (const line of new Set((step.errors || []).map(e => errorLine(step, e)))) {
    if (line === null || line > items.length) continue;
    const item = items[line - 1];
    item.classList.add("error-line");
    item.dataset.error = "line";
    item.append(element("span", {class: "error-mark"}, "\u2717 error: this line makes it"));
    item.setAttribute("aria-label", (item.getAttribute("aria-label") || "line " + line + ": " + text(line)) + "; this line makes the error");
  }
  return currentItem;
}

// Text with `code` in it, as the record's explanations write it.
function withCode(holder, text) {
  text.split("`").forEach((part, n) => holder.append(n % 2 ? element("code", {}, part) : part));
  return holder;
}

// The line that made an error: the step's own, unless the record says it was none.
function errorLine(step, error) { return error.line === undefined ? step.line : error.line; }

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
  byId("errors-panel").hidden = errors.length === 0;
  const holder = byId("errors");
  holder.replaceChildren();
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

function errorParts(step) {
  const objects = new Set(), variables = new Set();
  for (const error of step.errors || []) {
    for (const id of error.objects || []) objects.add(id);
    for (const name of error.variables || []) variables.add(name);
  }
  return {objects, variables};
}

// What the step's changes mark: variables by "frame name", fields by "id field", objects by id.
function changedParts(step) {
  const variables = new Set(), fields = new Set(), objects = new Map();
  const calls = new Set();
  let output = "";
  for (const change of step.changes || []) {
    if ("variable" in change) variables.add(String(change.frame) + " " + change.variable);
    else if ("field" in change) for (const name of change.fields || [change.field]) fields.add(change.object + " " + name);
    else if ("became" in change) objects.set(change.object, [...(objects.get(change.object) || []), change.became]);
    else if ("output" in change) output += change.output;
    else if ("call" in change) calls.add(change.call);
  }
  return {variables, fields, objects, output, calls};
}

function variableRow(v, index, objects, marked, inError) {
  const row = element("tr", {class: "variable" + (v.dangling ? " dangling" : "") + (inError.has(v.name) ? " in-error" : "")});
  row.dataset.frame = String(index);
  row.dataset.name = v.name;
  if (marked.has(String(index) + " " + v.name)) row.dataset.changed = "variable";
  const what = element("td");
  if (v.optimized_out) what.append(v.text || "optimized out: the compiler kept nothing of it to read");
  else if (v.object !== undefined && v.object !== null) {
    const found = objects.get(v.object);
    what.append("is " + (found ? objectWords(found) : "object " + v.object) + (found && found.place === "stack" ? ", on this frame's stack" : ""));
  } else if (isPointer(v)) {
    const text = v.text || "";
    const told = text.startsWith("0x") || ["", "nullptr", "?"].includes(text) ? "" : "= " + text + " ";
    withCode(what, told + "\u2192 " + pointerWords(v, objects));
    if (objects.has(v.to)) row.dataset.to = String(v.to);
  } else {
    what.append("= " + (v.unset ? "? (never set)" : v.text));
  }
  if (v.type) what.append(" ", element("span", {class: "type"}, v.type));
  row.append(element("td", {class: "mono"}, v.name), what);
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
    box.append(title);
    if (frame.variables.length) box.append(table(frame.variables, index));
    else box.append(element("p", {class: "hint"}, "no argument and no local"));
    holder.append(box);
  });
  if ((step.globals || []).length) {
    const box = element("div", {class: "frame globals"});
    box.append(element("h3", {}, "globals"), table(step.globals, null));
    holder.append(box);
  }
}

// Breaks words into lines of at most width characters; a longer word is cut.
function wrap(text, width) {
  const lines = [];
  for (const part of text.split(" ")) {
    let word = part;
    while (word.length > width) { lines.push(word.slice(0, width)); word = word.slice(width); }
    if (lines.length && lines[lines.length - 1].length + 1 + word.length <= width) lines[lines.length - 1] += " " + word;
    else lines.push(word);
  }
  return lines;
}

const HEADINGS = {
  lost: "lost: nothing reaches these objects any more, and they are never freed",
  freed: "freed: given back, and nothing points at them",
};
const CHAR = 9.1, NAME_ROW = 17, VALUE_ROW = 24, GAP = 36, LEFT = 12, TAG_LINE = 14, SMALL_CHAR = 7.3, INDENT = 24, RAIL = 12;
// Whether a band's arrows all leave their boxes downwards.
const downwards = band => band.shape === "tree" || band.shape === "outline";

// An object's marks as a tag under its box, clear of the arrows that leave
// the box downwards (drops, each an x in the box): in the widest gap between
// them under the box, its words wrapped to fit; {x, width, height, lines}, or null.
function tagOf(found, boxes, drops) {
  const said = marksOf(found);
  if (!said) return null;
  const width = Math.max(...boxes.map(b => b.width));
  const edges = [-Infinity, ...drops.sort((a, b) => a - b), Infinity];
  let from = 0, room = 0;
  for (let n = 1; n < edges.length; n++) {
    // With no arrow leaving downwards, the tag may be wider than a narrow box.
    const last = n === edges.length - 1;
    const left = n === 1 ? 0 : edges[n - 1] + 6, right = last ? (drops.length ? width : Math.max(width, said.length * SMALL_CHAR + 8)) : edges[n] - 6;
    if (right - left > room) { from = left; room = right - left; }
  }
  const lines = wrap(said, Math.max(6, Math.floor((room - 8) / SMALL_CHAR)));
  return {x: from, width: Math.max(...lines.map(l => l.length)) * SMALL_CHAR + 8, height: lines.length * TAG_LINE + 5, lines};
}

// A box's size and its fields' places, as draw.py's Box.
function boxOf(found, objects, slot, room = Infinity) {
  // An array's row of ten elements, fewer where the room is narrower.
  const element = Math.max(0, ...found.fields.map(f => Math.max(f.name.length, fieldText(f, objects).length) * CHAR + 16));
  const most = Math.min(10, Math.max(2, Math.floor((room - LEFT - 8) / element)));
  const rows = slot === undefined ? groupsOf(found, most) : [[[slot, found.fields[slot]]]];
  // A struct's own array, slots[0] to slots[4] in one row, is headed once,
  // "slots", over its elements' [0] to [4]: narrower, so that it fits.
  const member = /^(.+)(\[\d+\])$/, labels = new Map(), members = [];
  if (rows.length === 1 && !isArray(found)) {
    rows[0].forEach(([index, f], n) => {
      const parts = member.exec(f.name);
      const last = members[members.length - 1];
      if (parts && last && last.name === parts[1] && last.to === n - 1) last.to = n;
      else if (parts) members.push({name: parts[1], from: n, to: n});
    });
    for (const m of members.filter(m => m.to > m.from)) {
      for (let n = m.from; n <= m.to; n++) labels.set(rows[0][n][0], member.exec(rows[0][n][1].name)[2]);
    }
  }
  const grouped = members.filter(m => m.to > m.from), lead = grouped.length ? NAME_ROW : 0;
  const label = (index, f) => labels.get(index) ?? f.name;
  const widths = [];
  const shown = rows.map(row => row.map(([, f]) => fieldText(f, objects)));
  rows.forEach((row, r) => row.forEach(([index, f], n) => {
    const width = Math.max(label(index, f).length, shown[r][n].length) * CHAR + 16;
    widths[n] = Math.max(widths[n] || 0, width);
  }));
  const named = rows.some(row => row.some(([, f]) => f.name));
  const tall = (named ? NAME_ROW : 0) + VALUE_ROW;
  const spots = new Map();
  rows.forEach((row, r) => {
    let x = 0;
    row.forEach(([index], n) => {
      spots.set(index, {x, y: lead + r * tall, width: widths[n], right: rows.length === 1 && n === row.length - 1});
      x += widths[n];
    });
  });
  // Each member array's heading, over its elements.
  const groups = grouped.map(m => ({name: m.name, x: spots.get(rows[0][m.from][0]).x,
                                    width: widths.slice(m.from, m.to + 1).reduce((a, b) => a + b, 0)}));
  const heading = found.name + " " + found.short;
  return {rows, shown, widths, named, tall, spots, heading, groups, lead, label,
          width: widths.reduce((a, b) => a + b, 0) || 40, height: lead + rows.length * tall};
}

// The scale the picture is drawn at, at the least: its text as large as the
// page's, and never under its own sizes (12 px the smallest).
function leastScale() {
  const root = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  return Math.max(1, 1 + (root - 16) / 12);
}

// The width a picture has: one that cannot fold, a tree, widens its column
// for its least scale (up to 40 % of the window, half of a wide one).
function pictureRoomFor(width, least, foldable) {
  const holder = byId("picture"), heap = byId("heap");
  const across = holder.clientWidth - 2;
  if (foldable || width * least <= across || !wideLayout() || presenting()) return across;
  holder.closest("main").style.setProperty("--picture-needs", Math.ceil(width * least + heap.offsetWidth - across + 2) + "px");
  return holder.clientWidth - 2;
}

// The picture fills its panel as far as its shape allows, up to a few times
// its least scale, and is never drawn under it.
let pictureRoom = "";
const roomNow = () => byId("picture").clientWidth + " " + byId("heap").clientHeight;
function pictureScale(width, height, least, foldable) {
  const holder = byId("picture"), heap = byId("heap");
  const across = pictureRoomFor(width, least, foldable);
  pictureRoom = roomNow();
  // Wider still, a deep tree or a box wider than the panel, it keeps its
  // least scale, and the panel, which scrolls, shows the rest beside it.
  if (width * least > across) return least;
  let tall = innerHeight * 0.6;
  if (wideLayout() || presenting()) {
    const style = getComputedStyle(heap);
    tall = heap.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) - 4;
    for (const part of heap.children) {
      if (part !== holder) tall -= part.offsetHeight + parseFloat(getComputedStyle(part).marginTop) + parseFloat(getComputedStyle(part).marginBottom);
    }
  }
  const most = least * (presenting() ? 4 : 2.5);
  return Math.max(least, Math.min(across / width, tall / height, most));
}

// The objects where layout() puts them. Where the grid is wider than the
// panel, a picture of chains or arrays of pointers is folded into as many
// lines as the width needs, and a tree is drawn as an outline; one that is
// wider still, a deep tree or a box wider than the panel, runs past the
// panel's edge, which scrolls.
function showPicture(step, objects, changed, names) {
  const holder = byId("picture");
  // Laid out for the least scale it is drawn at, so that it folds to that.
  const least = leastScale();
  holder.closest("main").style.removeProperty("--picture-needs");
  const room = Math.max(holder.clientWidth / least - 24, 200);
  const inError = errorParts(step).objects;
  if (objects.size === 0) {
    const svg = element("svg:svg", {viewBox: "0 0 200 40", width: 200, height: 40, role: "img", "aria-labelledby": "heap-title", "aria-describedby": "objects-text"});
    svg.append(element("svg:text", {x: 10, y: 26}, "no object yet"));
    holder.replaceChildren(svg);
    return;
  }
  // Where everything goes, with a tree as a tree or as an outline.
  function arrange(outline) {
    const {bands, at} = layout(step, objects, outline);
    const outlined = (id, to) => bands[at.get(id)[0]].shape === "outline" && bands[at.get(to)[0]].shape === "outline";
    // In an outline, an arrow up to an object with nothing between but what
    // stands right of it, as a parent's subtree does, goes straight up to it.
    const climbs = (id, to) => {
      const [row] = at.get(id), [toRow, toColumn] = at.get(to);
      return bands[row].shape === "outline" && bands[toRow].shape === "outline" &&
        [...at.values()].every(([b, c]) => b <= toRow || b > row || c > toColumn);
    };
    // The fields whose arrows leave their box downwards, each by the x of its
    // middle in the box: not one that leaves by the box's right side, as in
    // a chain, or down an outline's rail to a child below the next line.
    const dropsOf = (id, [band, , span]) => objects.get(id).fields.flatMap((field, n) => {
      const to = isPointer(field) && !field.unset ? field.to : undefined;
      if (!at.has(to)) return [];
      const box = span > 1 ? boxes.get(id)[n] : boxes.get(id)[0], spot = box.spots.get(n);
      if (spot.right && (!downwards(bands[span > 1 ? band + n : band]) || (outlined(id, to) && at.get(to)[0] > band + 1))) return [];
      return [spot.x + spot.width / 2 + (field.dangling ? 6 : 0)];
    });
    const boxes = new Map();
    for (const [id, [, , span]] of at) {
      const found = objects.get(id);
      boxes.set(id, span > 1 ? found.fields.map((_, n) => boxOf(found, objects, n)) : [boxOf(found, objects, undefined, room)]);
    }
    const tags = new Map();
    for (const [id, place] of at) {
      const tag = tagOf(objects.get(id), boxes.get(id), dropsOf(id, place));
      if (tag) tags.set(id, tag);
    }
    const tagWidth = id => tags.has(id) ? tags.get(id).x + tags.get(id).width : 0;
    // Each column as far left as the boxes of the bands it shares allow, as draw.py's picture().
    const need = new Map();
    for (const [id] of at) {
      need.set(id, Math.max(boxes.get(id)[0].heading.length * 7.8 + 4, tagWidth(id),
                            ...boxes.get(id).map(b => b.width), ...(names.get(id) || []).map(n => n.length * 7.9)));
    }
    const byColumn = [];
    for (const [id, [, column]] of at) (byColumn[column] = byColumn[column] || []).push(id);
    const columns = byColumn.length, xsFull = [], edge = new Map(), widths = new Array(columns).fill(0);
    // Whether an object of a chain points into another band, to a column right
    // of its own: it must end before that column begins.
    const reachesOn = id => {
      const [row, column, span] = at.get(id);
      return !downwards(bands[row]) && objects.get(id).fields.some((f, n) =>
        at.has(f.to) && at.get(f.to)[0] !== (span > 1 ? row + n : row) && at.get(f.to)[1] > column);
    };
    for (let c = 0; c < columns; c++) {
      const here = byColumn[c] || [];
      // Each column as far left as its bands allow, and past what points on beyond it.
      // A tree's node and the next in order stand half a box apart, so that a
      // left child is plainly left of its parent; an outline's depths, an
      // indent apart; any other column, as far left as its own bands allow.
      const stepOf = id => ({outline: INDENT, tree: 1 + need.get(id) / 2})[bands[at.get(id)[0]].shape] || 1;
      let x = !c ? LEFT : xsFull[c - 1] + Math.max(1, ...(byColumn[c - 1] || []).map(stepOf));
      for (const id of byColumn[c - 1] || []) if (reachesOn(id)) x = Math.max(x, xsFull[c - 1] + need.get(id) + GAP);
      for (const id of here) {
        const [band, , span] = at.get(id);
        for (let b = band; b < band + span; b++) if (edge.has(b)) x = Math.max(x, edge.get(b) + GAP);
      }
      xsFull.push(x);
      for (const id of here) {
        const [band, , span] = at.get(id);
        // A column of slots is headed in its first band only.
        for (let b = band; b < band + span; b++) {
          edge.set(b, x + (b === band ? need.get(id) : Math.max(boxes.get(id)[b - band].width, tagWidth(id))));
        }
        widths[c] = Math.max(widths[c], need.get(id));
      }
    }
    const foldable = bands.every(b => b.shape === "chain" || b.shape === "table");
    // Where the picture is wider than the panel, each line of the fold starts
    // at the column that would pass the panel's edge: where an array of
    // pointers stands in the first column, right of it, each slot's chain
    // going on under it.
    const lineOf = new Array(columns).fill(0), xs = new Array(columns).fill(0);
    const slots = columns > 1 && bands.some(b => b.shape === "table") ? 1 : 0, from = slots ? xsFull[1] : LEFT;
    let line = 0, shift = 0;
    for (let c = 0; c < columns; c++) {
      if (foldable && c > slots && xsFull[c] - shift + widths[c] > room - 8) { line++; shift = xsFull[c] - from; }
      lineOf[c] = line;
      xs[c] = xsFull[c] - shift;
    }
    const folds = line + 1;
    // Visual rows: each band's line of the fold, in order.
    const rowOf = (band, column) => band * folds + lineOf[column];
    const fieldBox = (id, n) => { const [band, column, span] = at.get(id); return span > 1 ? [boxes.get(id)[n], rowOf(band + n, column)] : [boxes.get(id)[0], rowOf(band, column)]; };

    const arrows = [], lanes = new Map();
    // The first lane under a row clear of the arrows in it already.
    const laneFor = (row, start, end) => {
      const low = Math.min(start, end), high = Math.max(start, end);
      if (!lanes.has(row)) lanes.set(row, []);
      const used = lanes.get(row);
      let k = used.findIndex(lane => lane.every(([a, b]) => high + 6 < a || low > b + 6));
      if (k < 0) { k = used.length; used.push([]); }
      used[k].push([low, high]);
      return k;
    };
    // An arrow to an object below the next row goes down a rail right of
    // everything between, into its right side, where nothing stands right of
    // it, as in an outline: from the box's right side where its field ends
    // the box, else by a lane under it. Where the picture folds, a line of
    // the fold is a row of its own: the rails go by the rows as drawn.
    const rightmost = new Map();
    for (const [b, c, k] of at.values()) {
      const key = b + " " + lineOf[c];
      if (k === 1) rightmost.set(key, Math.max(rightmost.get(key) ?? c, c));
    }
    const lastInRow = id => { const [band, column] = at.get(id);
      return column >= (rightmost.get(band + " " + lineOf[column]) ?? column); };
    const railedNow = (id, to, n) => {
      const [box, row] = fieldBox(id, n), toRow = rowOf(at.get(to)[0], at.get(to)[1]);
      if (toRow <= row + 1) return false;
      if (outlined(id, to)) return true;
      // Elsewhere, into an object last in its row, from a field that does not leave by its box's side.
      return lastInRow(to) && (downwards(bands[at.get(id)[0]]) || !box.spots.get(n).right || sidewaysNow(id, n));
    };
    const sidewaysNow = (id, n) => at.get(id)[2] === 1 && boxes.get(id)[0].spots.get(n).right && lastInRow(id);
    // A rail leaving by a lane takes the lanes nearest its box, the later
    // field the nearer, so that no other arrow of the box runs along or
    // across its way to the right.
    const railLanes = new Map();
    for (const [id, [, column]] of at) {
      objects.get(id).fields.forEach((field, n) => {
        const to = isPointer(field) && !field.unset ? field.to : undefined;
        if (!at.has(to) || !railedNow(id, to, n) || sidewaysNow(id, n)) return;
        const [box, row] = fieldBox(id, n), spot = box.spots.get(n);
        railLanes.set(id + " " + n, [row, xs[column] + spot.x + spot.width / 2]);
      });
    }
    for (const [key, [row, x]] of [...railLanes].reverse()) railLanes.set(key, laneFor(row, x, Infinity));
    for (const [id, [band, column, span]] of at) {
      objects.get(id).fields.forEach((field, n) => {
        const to = isPointer(field) && !field.unset ? field.to : undefined;
        if (!at.has(to)) return;
        const [box, row] = fieldBox(id, n);
        const spot = box.spots.get(n);
        const right = spot.right && !downwards(bands[Math.floor(row / folds)]);
        const toRow = rowOf(at.get(to)[0], at.get(to)[1]), toBox = boxes.get(to)[0];
        if (right && toRow === row && at.get(to)[1] > column) { arrows.push({id, n, to, lane: "straight"}); return; }
        const start = right ? xs[column] + Math.max(spot.x + spot.width, span > 1 ? 0 : tagWidth(id)) + 10
                            : xs[column] + spot.x + spot.width / 2;
        if (railedNow(id, to, n)) { arrows.push({id, n, to, rail: true, lane: railLanes.get(id + " " + n)}); return; }
        // From above, beside the heading where it leaves room, else onto it.
        const beside = toBox.heading.length * 7.8 + 12 <= toBox.width - 8;
        // Onto the heading, a little left of where arrows come up from below.
        // From above, it comes down right of the names over the object, clear of them.
        const namesEnd = Math.max(0, ...(names.get(to) || []).map(n => n.length * 7.9 + 2 + 14));
        if (toRow < row && climbs(id, to)) {
          // Up to the object, as to a parent: left of its children's column, into its bottom.
          const end = xs[at.get(to)[1]] + INDENT - 12;
          arrows.push({id, n, to, lane: laneFor(row, start, end), start, end, right, beside, up: true});
          return;
        }
        let end = xs[at.get(to)[1]] + (toRow <= row ? toBox.width - 14
          : Math.max(namesEnd, beside ? toBox.heading.length * 7.8 + 12 : Math.max(10, toBox.width - 30)));
        // Never down the column an arrow of another field leaves the box by, downwards.
        const dropping = toRow > row ? dropsOf(id, at.get(id)).map(x => xs[column] + x).filter(x => x !== start) : [];
        for (let near = dropping.find(x => Math.abs(x - end) < 8); near !== undefined; near = dropping.find(x => Math.abs(x - end) < 8)) end = near + 8;
        // Up to a line above by the margin, it comes along a lane under that line of its own.
        const back = toRow < row ? laneFor(toRow, 0, end) : undefined;
        arrows.push({id, n, to, lane: toRow < row ? laneFor(row, 0, start) : laneFor(row, start, end), start, end, right, beside, back});
      });
    }

    // Each rail right of the objects and the rails beside the lines it passes, the shorter first.
    const bandsOf = a => [at.get(a.id)[0], at.get(a.to)[0]];
    const rails = arrows.filter(a => a.rail).sort((a, b) => (bandsOf(a)[1] - bandsOf(a)[0]) - (bandsOf(b)[1] - bandsOf(b)[0]));
    rails.forEach((a, k) => {
      const [from, upto] = bandsOf(a);
      let x = 0;
      for (const [id, [b, c]] of at) if (b >= from && b <= upto) x = Math.max(x, xs[c] + need.get(id));
      for (const inner of rails.slice(0, k)) if (bandsOf(inner)[0] <= upto && bandsOf(inner)[1] >= from) x = Math.max(x, inner.x);
      a.x = x + RAIL;
    });

    const rows = bands.length * folds, tops = new Map(), headings = [];
    // The objects in each visual row: an array of pointers in each of its bands.
    const inRow = new Map();
    for (const entry of at) {
      const [, [band, column, span]] = entry;
      for (let b = band; b < band + span; b++) {
        const row = rowOf(b, column);
        if (!inRow.has(row)) inRow.set(row, []);
        inRow.get(row).push(entry);
      }
    }
    let y = 8, heading = "live";
    for (let row = 0; row < rows; row++) {
      const band = Math.floor(row / folds);
      const here = inRow.get(row) || [];
      if (!here.length) continue;
      if (bands[band].kind !== heading && HEADINGS[bands[band].kind]) {
        heading = bands[band].kind;
        const lines = wrap(HEADINGS[heading], Math.max(10, Math.floor((room - LEFT - 8) / 8.5)));
        headings.push({y: y + 14, lines, kind: heading});
        y += lines.length * 18 + 10;
      }
      const above = Math.max(0, ...here.filter(([, p]) => p[0] === band).map(([id]) => (names.get(id) || []).length));
      // A box's tag hangs under its last band.
      const tall = Math.max(...here.map(([id, p]) => boxes.get(id)[p[2] > 1 ? band - p[0] : 0].height +
                                                      (tags.has(id) && p[0] + p[2] - 1 === band ? tags.get(id).height : 0)));
      const top = y + (above ? above * 16 + 22 : 0) + 20;
      const count = (lanes.get(row) || []).length;
      tops.set(row, {top, bottom: top + tall, count});
      y = top + tall + (count ? 8 + count * 10 : 0);
      y += 18;
    }
    const widest = Math.max(...[...at].map(([id, p]) => xs[p[1]] + need.get(id)), ...rails.map(a => a.x - 12)) + 24;
    const said = Math.max(0, ...headings.flatMap(h => h.lines.map(l => LEFT + 8 + l.length * 8.5)));
    // Each object an arrow goes up to by the margin has a line of the margin
    // of its own, the picture reaching as far left as they need.
    const margins = new Map();
    for (const a of arrows) if (a.back !== undefined && !margins.has(a.to)) margins.set(a.to, LEFT - 4 - 5 * margins.size);
    const reach = Math.max(0, 3 - Math.min(LEFT, ...margins.values()));
    const width = Math.ceil(Math.max(widest, said, 200)) + reach, height = Math.ceil(y);
    return {bands, at, boxes, tags, tagWidth, xs, folds, rowOf, fieldBox, arrows, tops, headings, width, height, foldable, margins, reach};
  }
  // A tree too wide for its column, widened as far as it may be, is drawn
  // as an outline: narrower, in more lines.
  let made = arrange(false);
  if (made.bands.some(b => b.shape === "tree") && made.width * least > pictureRoomFor(made.width, least, false)) {
    holder.closest("main").style.removeProperty("--picture-needs");
    made = arrange(true);
  }
  const {bands, at, boxes, tags, tagWidth, xs, rowOf, fieldBox, arrows, tops, headings, width, height, foldable, margins, reach} = made;
  const fit = pictureScale(width, height, least, foldable);
  const svg = element("svg:svg", {viewBox: -reach + " 0 " + width + " " + height, width: Math.floor(width * fit * 100) / 100,
                                  height: Math.floor(height * fit * 100) / 100,
                                  role: "img", "aria-labelledby": "heap-title", "aria-describedby": "objects-text",
                                  "data-shapes": [...new Set(bands.map(b => b.shape))].join(" ")});
  const defs = element("svg:defs");
  for (const [id, colour] of [["head", "#1b1b1b"], ["head-dangling", "#b3261e"]]) {
    const marker = element("svg:marker", {id, viewBox: "0 0 10 10", refX: "9", refY: "5", markerWidth: "7", markerHeight: "7", orient: "auto-start-reverse"});
    marker.append(element("svg:path", {d: "M0,0 L10,5 L0,10 z", fill: colour}));
    defs.append(marker);
  }
  const hatch = element("svg:pattern", {id: "hatch", width: "6", height: "6", patternUnits: "userSpaceOnUse", patternTransform: "rotate(45)"});
  hatch.append(element("svg:rect", {width: "6", height: "6", fill: "#ececec"}), element("svg:line", {x1: "0", y1: "0", x2: "0", y2: "6", stroke: "#c4c4c4", "stroke-width": "2"}));
  defs.append(hatch);
  svg.append(defs);
  for (const h of headings) h.lines.forEach((text, n) => svg.append(element("svg:text", {x: LEFT, y: h.y + n * 18, class: "heading " + h.kind}, text)));

  for (const [id, [band, column, span]] of at) {
    const found = objects.get(id);
    const kinds = [];
    if (found.lost) kinds.push("lost");
    if (found.freed) kinds.push("freed");
    if (found.place === "stack") kinds.push("stack");
    if (found.through_freed) kinds.push("via-freed");
    if (inError.has(id)) kinds.push("in-error");
    const group = element("svg:g", {class: ["object", ...kinds].join(" "), "data-id": String(id), "data-band": String(band), "data-column": String(column)});
    if (changed.objects.has(id)) group.dataset.changed = changed.objects.get(id).join(" ");
    const x0 = xs[column];
    if (span > 1) {
      // The slots of an array of pointers, one column: a frame round them all.
      const first = tops.get(rowOf(band, column)).top, last = tops.get(rowOf(band + span - 1, column));
      group.append(element("svg:rect", {x: x0 - 4, y: first - 4, width: Math.max(...boxes.get(id).map(b => b.width)) + 8,
                                        height: last.top + boxes.get(id)[span - 1].height - first + 8, class: "whole", rx: 3}));
    }
    boxes.get(id).forEach((box, n) => {
      const row = span > 1 ? rowOf(band + n, column) : rowOf(band, column);
      const top = tops.get(row).top;
      if (n === 0) group.append(element("svg:text", {x: x0, y: top - 6, class: "heading-text"}, box.heading));
      if (!found.fields.length) group.append(element("svg:rect", {x: x0, y: top, width: box.width, height: box.tall}));
      for (const member of box.groups) {
        group.append(element("svg:rect", {x: x0 + member.x, y: top, width: member.width, height: box.lead, class: "member"}));
        group.append(element("svg:text", {x: x0 + member.x + member.width / 2, y: top + 13, "text-anchor": "middle", class: "field-name"}, member.name));
      }
      box.rows.forEach((fields, r) => fields.forEach(([index, field], k) => {
        const spot = box.spots.get(index);
        const rect = element("svg:rect", {x: x0 + spot.x, y: top + spot.y, width: spot.width, height: box.tall, "data-field": field.name});
        if (changed.fields.has(id + " " + field.name)) rect.dataset.changed = "field";
        group.append(rect);
        if (box.named) group.append(element("svg:text", {x: x0 + spot.x + spot.width / 2, y: top + spot.y + 13, "text-anchor": "middle", class: "field-name"}, box.label(index, field)));
        const shown = box.shown[r][k];
        const vy = top + spot.y + (box.named ? NAME_ROW : 0) + 17;
        if (shown === "o") {
          group.append(element("svg:circle", {cx: x0 + spot.x + spot.width / 2, cy: vy - 5, r: 3, fill: "#1b1b1b", class: "value", "data-shown": shown}));
        } else {
          const centred = MARKERS.includes(shown);
          group.append(element("svg:text", {x: centred ? x0 + spot.x + spot.width / 2 : x0 + spot.x + spot.width - 8, y: vy,
                                            "text-anchor": centred ? "middle" : "end", class: "value" + (shown === "?" || shown === "!" ? " mark bad" : ""), "data-shown": shown}, shown));
        }
      }));
    });
    if (tags.has(id)) {
      // The object's marks, in a tag joined to the bottom of its box.
      const tag = tags.get(id), last = tops.get(span > 1 ? rowOf(band + span - 1, column) : rowOf(band, column));
      const under = last.top + boxes.get(id)[span - 1].height;
      const frame = element("svg:g", {class: "tag"});
      frame.append(element("svg:path", {d: "M" + (x0 + tag.x) + "," + under + " v" + tag.height + " h" + tag.width + " v" + (-tag.height)}));
      tag.lines.forEach((text, n) => frame.append(element("svg:text", {x: x0 + tag.x + 4, y: under + 13 + n * TAG_LINE,
                                                                         class: "small mark" + (found.lost ? " bad" : "")}, text)));
      group.append(frame);
    }
    const labels = names.get(id) || [];
    if (labels.length) {
      const top = tops.get(rowOf(band, column)).top;
      labels.forEach((text, n) => group.append(element("svg:text", {x: x0 + 2, y: top - 44 - (labels.length - 1 - n) * 16, class: "names"}, text)));
      group.append(element("svg:path", {class: "arrow", d: "M" + (x0 + 14) + "," + (top - 38) + " V" + (top - 22), "marker-end": "url(#head)"}));
    }
    svg.append(group);
  }
  for (const arrow of arrows) {
    const {id, n, to} = arrow;
    const field = objects.get(id).fields[n];
    const [box, row] = fieldBox(id, n);
    const spot = box.spots.get(n), column = at.get(id)[1];
    const top = tops.get(row).top;
    // A dangling pointer's arrow leaves its ! from beside it.
    const fx = xs[column] + spot.x + spot.width / 2 + (field.dangling ? 6 : 0), fy = top + spot.y + (box.named ? NAME_ROW : 0) + 12;
    let d;
    if (arrow.rail) {
      // Into the child's side by its names' row, clear of the arrow that leaves by its values'.
      const into = tops.get(rowOf(at.get(to)[0], at.get(to)[1])), toBox = boxes.get(to)[0];
      d = "M" + fx + "," + fy + (arrow.lane === undefined ? "" : " V" + (tops.get(row).bottom + 8 + arrow.lane * 10)) +
          " H" + arrow.x + " V" + (into.top + toBox.lead + (toBox.named ? NAME_ROW / 2 : 5)) + " H" + (xs[at.get(to)[1]] + toBox.width + 1);
    } else if (arrow.lane === "straight") {
      d = "M" + fx + "," + fy + " H" + (xs[at.get(to)[1]] - 1);
    } else {
      const {bottom, count} = tops.get(row);
      const laneY = bottom + 8 + arrow.lane * 10;
      const toRow = rowOf(at.get(to)[0], at.get(to)[1]);
      const into = tops.get(toRow);
      d = arrow.right ? "M" + fx + "," + fy + " H" + arrow.start + " V" + laneY : "M" + fx + "," + fy + " V" + laneY;
      const tag = tags.get(to), x = arrow.end - xs[at.get(to)[1]];
      const under = into.top + boxes.get(to)[0].height + (tag && at.get(to)[2] === 1 && x >= tag.x - 2 && x <= tag.x + tag.width + 2 ? tag.height : 0);
      if (arrow.up) {
        d += " H" + arrow.end + " V" + (under + 1);
      } else if (toRow < row) {
        // Up to a line above: by the left margin, clear of the boxes and tags
        // between, each into another object by a line of the margin of its own.
        d += " H" + margins.get(to) + " V" + (into.bottom + 8 + arrow.back * 10) + " H" + arrow.end + " V" + (under + 1);
      } else {
        d += " H" + arrow.end + (toRow === row ? " V" + (under + 1) : " V" + (into.top - (arrow.beside ? 1 : 20)));
      }
    }
    svg.append(element("svg:path", {class: "arrow" + (field.dangling ? " dangling" : ""), d,
                                    "marker-end": field.dangling ? "url(#head-dangling)" : "url(#head)",
                                    "data-from": String(id), "data-field": field.name, "data-to": String(to)}));
  }
  holder.replaceChildren(svg);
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

function setEnabled(button, enabled) { button.setAttribute("aria-disabled", String(!enabled)); }
function errorAfter(index) {
  for (let n = index + 1; n < steps.length; n++) if ((steps[n].errors || []).length) return n;
  return -1;
}

function show(index) {
  current = Math.min(Math.max(index, 0), steps.length - 1);
  const step = steps[current], objects = objectsAt(current), changed = changedParts(step);
  showErrors(step, ranLine(current));
  const currentLine = showSource(step, ranLine(current));
  showFrames(step, objects, changed);
  showPicture(step, objects, changed, labelsOf(step, objects));
  showObjectsText(step, objects);
  showOutput(step, changed.output);
  byId("no-output").hidden = step.output !== "";
  const output = byId("output-panel");
  output.scrollTop = output.scrollHeight;
  const frame = step.frames[step.frames.length - 1];
  let status = "Step " + (current + 1) + " of " + steps.length + ": line " + step.line + " of " + step.file + ", in " + frame.function + ".";
  // "nothing" only when the record has no change at the step.
  const changes = step.changes || [];
  if (current > 0) status += " Changed: " + (changes.length ? changes.map(c => c.words).join("; ") : "nothing") + ".";
  const errors = step.errors || [];
  if (errors.length) status += " " + (errors.length === 1 ? "An error" : errors.length + " errors") + " at this step, said below.";
  // A file's name in it breaks only after a "/".
  byId("where").replaceChildren(...status.split(/(?<=\/)/).flatMap((part, n) => n ? [element("wbr"), part] : [part]));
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
  if (roomNow() !== pictureRoom) showPicture(step, objects, changed, labelsOf(step, objects));
  fitCode();
  output.scrollTop = output.scrollHeight;
  keepInView(byId("code-panel"), [currentLine, byId("source").querySelector("li.ran")]);
  showLinesBar();
  document.body.dataset.step = String(current + 1);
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

const wideLayout = () => matchMedia("(min-width: 60rem) and (min-height: 30rem)").matches;
const presenting = () => document.body.classList.contains("presenting");

// Whether the full screen the page has was taken for presenting: leaving it
// by the browser's own Escape, which the page never sees, ends presenting;
// the full screen left by presenting's end, come late, ends nothing.
let fullWhilePresenting = false, leaving = null;
function fullScreenChanged() {
  if (document.fullscreenElement) fullWhilePresenting = presenting();
  else if (fullWhilePresenting && presenting()) present(false);
}

// Presenting shows the code and the picture only, each as large as fits,
// full screen where the browser lets the page have it.
function present(on) {
  document.body.classList.toggle("presenting", on);
  byId("present").setAttribute("aria-pressed", String(on));
  const focused = document.activeElement;
  if (on && focused && focused.closest && focused.closest("nav, #summary, aside")) byId("present").focus({preventScroll: true});
  const root = document.documentElement;
  fullWhilePresenting = false;
  // Taken again while still being left, the full screen is asked for once it is left.
  const take = () => { if (presenting() && root.requestFullscreen && !document.fullscreenElement) root.requestFullscreen().catch(() => {}); };
  if (on) {
    if (leaving) leaving.then(take); else take();
  } else if (document.fullscreenElement && !leaving) {
    leaving = document.exitFullscreen().catch(() => {}).then(() => { leaving = null; });
  }
  show(current);
}

// Presenting, the code's text is as large as lets its longest line (up to
// 60 characters) fit the panel's width, with a dozen lines in its height.
function fitCode() {
  const list = byId("source");
  list.style.fontSize = "";
  if (!presenting() || !list.children.length) return;
  const panel = byId("code-panel");
  const usual = parseFloat(getComputedStyle(list).fontSize);
  const probe = element("span", {class: "mono"}, "0".repeat(40));
  probe.style.fontSize = usual + "px";
  list.append(probe);
  const ch = probe.getBoundingClientRect().width / 40 / usual;
  probe.remove();
  const longest = Math.min(60, Math.max(...[...list.children].map(item =>
    item.querySelector(".code").textContent.length + Number(item.querySelector(".code").style.getPropertyValue("--indent") || 0))));
  const style = getComputedStyle(panel);
  const across = panel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 12;
  const tall = panel.clientHeight - panel.querySelector("h2").offsetHeight;
  const fits = Math.min(across / ((longest + 7) * ch), tall / (12 * 1.45));
  list.style.fontSize = Math.max(usual, fits) + "px";
}

// In one column, once the line about to run is scrolled out of view, a bar at
// the foot of the window shows it and the line just run.
function showLinesBar() {
  const bar = byId("lines-bar");
  const about = document.querySelector("#source li[aria-current]"), ran = document.querySelector("#source li.ran");
  let needed = !wideLayout() && !presenting() && about;
  if (needed) {
    const panel = byId("code-panel").getBoundingClientRect(), line = about.getBoundingClientRect();
    const top = Math.max(0, byId("controls").getBoundingClientRect().bottom, panel.top);
    const bottom = Math.min(innerHeight - (bar.hidden ? 0 : bar.offsetHeight), panel.bottom);
    needed = line.top < top - 1 || line.bottom > bottom + 1;
  }
  bar.hidden = !needed;
  document.body.classList.toggle("with-bar", Boolean(needed));
  if (!needed) return;
  const said = item => [item.querySelector(".number").textContent, item.querySelector(".code").textContent].join(" ");
  byId("bar-about").textContent = "\u2192 " + said(about);
  byId("bar-ran").hidden = !ran;
  byId("bar-ran").textContent = ran ? "\u2713 " + said(ran) : "";
}

function showEnding() {
  byId("ended").replaceChildren();
  // One line of the learner's words, the first error where there is one; opened, the whole summary.
  const headline = trace.ended.headline;
  withCode(byId("ended"), headline ? headline[0].toUpperCase() + headline.slice(1) + "."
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
    const how = alone.signal ? "was ended by " + alone.signal : alone.status !== null ? "exited with status " + alone.status : "was still running after 3 s, when it was stopped";
    byId("alone-how").textContent = "Run alone with the same arguments, the program " + how + ", and wrote what follows" +
      (alone.reason ? ". It differs because " + alone.reason + "." : ".");
    byId("alone-output").textContent = alone.output || "(nothing)";
    const note = element("p", {class: "memcheck"});
    note.append("Run alone, without valgrind, the program does otherwise: ", element("a", {href: "#alone"}, "see how"), ".");
    byId("summary").append(note);
  }
}

// A mark at each step with an error, and at each step where an object
// becomes lost or freed: only there, not at every step after.
function marksOnTheSlider() {
  const ticks = byId("ticks"), was = new Map();
  steps.forEach((step, n) => {
    for (const id of step.gone || []) was.delete(id);
    let became = false;
    for (const found of step.objects || []) {
      const before = was.get(found.id) || {};
      if ((found.lost && !before.lost) || (found.freed && !before.freed)) became = true;
      was.set(found.id, found);
    }
    const at = steps.length > 1 ? n / (steps.length - 1) : 0;
    for (const [kind, has] of [["error", (step.errors || []).length > 0], ["lost", became]]) {
      if (has) ticks.append(element("span", {class: kind, "data-step": String(n + 1), style: "left: " + (at * 100) + "%"}));
    }
  });
}

// The link that opened the legend or the run alone, to go back to.
let openedFrom = null;
function returnToStep() {
  const to = openedFrom && document.contains(openedFrom) ? openedFrom : byId("next");
  openedFrom = null;
  // The link may be in the summary, folded again since.
  for (let fold = to.closest("details"); fold; fold = fold.parentElement.closest("details")) fold.open = true;
  to.focus({preventScroll: true});
  to.scrollIntoView({block: "nearest"});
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
  byId("next-error").hidden = !steps.some(s => (s.errors || []).length);
  marksOnTheSlider();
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
  document.addEventListener("keydown", event => {
    const plain = !(event.altKey || event.ctrlKey || event.metaKey || event.shiftKey);
    // Escape first ends presenting, and gives the keys back to the steps.
    if (event.key === "Escape" && presenting()) {
      present(false);
      byId("next").focus({preventScroll: true});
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
      else byId("next").focus({preventScroll: true});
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
  });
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
      const step = steps[current], objects = objectsAt(current);
      showPicture(step, objects, changedParts(step), labelsOf(step, objects));
      fitCode();
      byId("output-panel").scrollTop = byId("output-panel").scrollHeight;
      keepInView(byId("code-panel"), [document.querySelector("#source li[aria-current]"), document.querySelector("#source li.ran")]);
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
}

start();
