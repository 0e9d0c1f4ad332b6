// The record, read: each step's objects and layout carried forward from
// step 1 (and back), the variables, what a step changed and which line ran.
const svgNS = "http://www.w3.org/2000/svg";
const byId = name => document.getElementById(name);

// The record as index.html holds it: #record, all but its steps, `steps`
// their number; then the steps in parts, the first before the page's
// script and the rest after it, each read only once a step in it is asked
// for, so that the first step is drawn before the rest is read, or parsed.
const trace = JSON.parse(byId("record").textContent);
const stepParts = [];
let readThrough = 0;
const steps = stepsOf(trace.steps);
trace.steps = steps;
function stepsOf(count) {
  const held = new Array(count);
  const need = key => {
    const n = typeof key === "string" ? Number(key) : NaN;
    if (!(n >= 0 && n < count)) return;
    // The last part that starts at or before it; the parts found again where that ends before it.
    for (let tries = 0; tries < 2 && held[n] === undefined; tries++) {
      if (tries) findParts();
      for (let k = stepParts.length - 1; k >= 0; k--) {
        if (stepParts[k].from > n) continue;
        if (stepParts[k].to === null) readPart(stepParts[k], held);
        break;
      }
    }
  };
  return new Proxy(held, {
    get(target, key, receiver) { need(key); return Reflect.get(target, key, receiver); },
    has(target, key) { need(key); return Reflect.has(target, key); },
  });
}
function readPart(part, held) {
  const read = JSON.parse(part.element.textContent);
  read.forEach((step, m) => { held[part.from + m] = step; });
  part.to = part.from + read.length;
  for (let moved = true; moved;) {
    moved = false;
    for (const one of stepParts) if (one.to !== null && one.from <= readThrough && one.to > readThrough) [readThrough, moved] = [one.to, true];
  }
}
// The parts the document holds so far: the parser may still be reading those after the page's script.
function findParts() {
  const found = document.querySelectorAll("script.record-steps");
  for (let k = stepParts.length; k < found.length; k++) stepParts.push({element: found[k], from: Number(found[k].dataset.from), to: null});
}
findParts();
// The steps of the parts before the page's script, read at once; those
// after it can be read once the document is whole.
for (const part of stepParts) steps[part.from];
const stepsBefore = readThrough;
const stepThere = index => index < stepsBefore || document.readyState !== "loading";
// The steps the run's scale is worked out from: those read before the
// page's script, until every part is read.
let allRead = stepsBefore === trace.steps.length;
const stepsScaled = () => allRead ? steps.length : stepsBefore;

function element(name, attributes, text) {
  const made = name.startsWith("svg:") ? document.createElementNS(svgNS, name.slice(4)) : document.createElement(name);
  for (const [key, value] of Object.entries(attributes || {})) made.setAttribute(key, value);
  if (text !== undefined) made.textContent = text;
  return made;
}

// One step's objects applied onto those carried: each gone one dropped, each
// whole one set, and each partial one laid over the one carried, its fields
// replacing those of their names, its other keys theirs.
function carryStep(objects, step) {
  for (const id of step.gone || []) objects.delete(id);
  for (const found of step.objects || []) objects.set(found.id, found.partial ? laidOver(objects.get(found.id), found) : found);
}
function laidOver(was, part) {
  const made = {...was, ...part};
  delete made.partial;
  if (part.fields && was) {
    const given = new Map(part.fields.map(f => [f.name, f]));
    made.fields = was.fields.map(f => given.get(f.name) || f);
  }
  return made;
}

// The objects at a step, carried forward from step 1. The last state is
// kept, so that moving on one step costs one step, and a copy every
// SNAPSHOT_EVERY steps, so that going back costs no more than that many.
const SNAPSHOT_EVERY = 64;
let carried = {index: -1, objects: new Map()};
const snapshots = [];
function objectsAt(index) {
  if (carried.index > index) {
    const k = Math.min(Math.floor(index / SNAPSHOT_EVERY), snapshots.length - 1);
    carried = k < 0 ? {index: -1, objects: new Map()} : {index: k * SNAPSHOT_EVERY, objects: new Map(snapshots[k])};
  }
  for (let n = carried.index + 1; n <= index; n++) {
    carryStep(carried.objects, steps[n]);
    if (n % SNAPSHOT_EVERY === 0 && snapshots.length === n / SNAPSHOT_EVERY) snapshots.push(new Map(carried.objects));
  }
  carried.index = index;
  return carried.objects;
}

// The layout at a step: the last step at or before it that has one, carried
// (layouts.js) as far as the steps are asked for. Every reader of a layout
// comes here. A layout may hold every object, so keeping each step's carried
// layout would cost the square of the run: one is kept at every
// LAYOUTS_KEPT-th step that has one, and another is carried from the kept
// one before it, the last few hundred carried kept too, so that a step asked
// again gets the same layout object (the picture moves nothing while it is).
const LAYOUTS_KEPT = 64, LAYOUTS_RECENT = 512;
let layoutFrom = null, layoutsKnown = 0, layoutSteps = [], layoutsKept = null, layoutsRecent = null, layoutFront = null;
function layoutAt(index) {
  if (!layoutFrom || layoutFrom.length !== steps.length) {
    [layoutFrom, layoutsKnown, layoutSteps, layoutsKept, layoutsRecent, layoutFront] =
      [new Int32Array(steps.length), 0, [], new Map(), new Map(), null];
  }
  for (; layoutsKnown <= index; layoutsKnown++) {
    const step = steps[layoutsKnown];
    if (!step.layout) {
      layoutFrom[layoutsKnown] = layoutsKnown ? layoutFrom[layoutsKnown - 1] : -1;
      continue;
    }
    if (layoutFront) layoutsRecent.set(layoutSteps.length - 1, layoutFront);
    layoutFront = layoutCarried(layoutFront, step.layout);
    if (layoutSteps.length % LAYOUTS_KEPT === 0) layoutsKept.set(layoutSteps.length, layoutFront);
    layoutFrom[layoutsKnown] = layoutSteps.length;
    layoutSteps.push(layoutsKnown);
  }
  const at = layoutFrom[index];
  if (at < 0) return {bands: []};
  if (at === layoutSteps.length - 1) return layoutFront;
  if (layoutsRecent.has(at)) return layoutsRecent.get(at);
  let from = at - at % LAYOUTS_KEPT, carried = layoutsKept.get(from);
  while (from < at) carried = layoutCarried(carried, steps[layoutSteps[++from]].layout);
  if (layoutsRecent.size >= LAYOUTS_RECENT) layoutsRecent.clear();
  layoutsRecent.set(at, carried);
  return carried;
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
    if (v.field) name += " \u2192 " + v.field;
    else if (v.element !== undefined && v.element !== null) name += " \u2192 [" + v.element + "]";
    else if (v.offset) name += " \u2192 +" + v.offset;
    if (!found.has(id)) found.set(id, []);
    if (!found.get(id).includes(name)) found.get(id).push(name);
  }
  return found;
}

function marksOf(found) {
  const said = [];
  if (found.lost) said.push("lost");
  if (found.freed) said.push("freed, line " + ((found.freed_at || {}).line ?? "?"));
  if (found.place === "stack") said.push("stack");
  if (found.through_freed) said.push("via freed");
  return said.join(", ");
}

function objectWords(found) { return found.name + " (" + found.short + ")"; }

// The line just run in the step's innermost frame, when that frame ran it:
// the record's `ran`; in a record without it, found from the frames.
function ranLine(index) {
  const step = steps[index];
  if ("ran" in step) return step.ran === null ? null : steps[step.ran - 1].line;
  if (index === 0) return null;
  const before = steps[index - 1];
  if (!step.frames.length || before.frames.length < step.frames.length) return null;
  for (let n = 0; n < step.frames.length; n++) if (before.frames[n].function !== step.frames[n].function) return null;
  return before.frames[step.frames.length - 1].line;
}

// The line that made an error: the step's own, unless the record says it was none.
function errorLine(step, error) { return error.line === undefined ? step.line : error.line; }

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
  const calls = new Set(), returns = new Set();
  let output = "";
  for (const change of step.changes || []) {
    if ("variable" in change) variables.add(String(change.frame) + " " + change.variable);
    else if ("field" in change) for (const name of change.fields || [change.field]) fields.add(change.object + " " + name);
    else if ("became" in change) objects.set(change.object, [...(objects.get(change.object) || []), change.became]);
    else if ("output" in change) output += change.output;
    else if ("call" in change && / returned$/.test(change.words || "")) returns.add(change.call);
    else if ("call" in change) calls.add(change.call);
  }
  return {variables, fields, objects, output, calls, returns};
}

// The steps the slider marks: the record's `events`; in a record without
// them, each step with an error, or where an object becomes lost or freed.
function eventsOf() {
  if (trace.events) return trace.events;
  const found = [], was = new Map();
  for (let n = 0; n < steps.length && stepThere(n); n++) {
    const step = steps[n];
    const before = new Map((step.objects || []).map(one => [one.id, was.get(one.id) || {}]));
    carryStep(was, step);
    let freed = 0, lost = 0;
    for (const [id, had] of before) {
      const one = was.get(id);
      if (one.lost && !had.lost) lost++;
      if (one.freed && !had.freed) freed++;
    }
    const errors = (step.errors || []).length;
    if (errors || freed || lost) found.push({step: n + 1, errors, freed, lost});
  }
  return found;
}
