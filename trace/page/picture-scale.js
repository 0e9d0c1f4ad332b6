// The picture's scale: one for the whole run at a given window and size,
// at which its largest step fits its panel, never under the page's floor.

// The scale the picture is drawn at, at the least: its text as large as the
// page's, and never under its own sizes (12 px the smallest).
function leastScale() {
  const root = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  return Math.max(1, 1 + (root - 16) / 12);
}

// Holds the line over the panels at the most lines it takes at any step,
// in the wide layout: the panels below it, and so the picture's room, keep
// one height for the run.
const STATUS_LONGEST = 12;
function steadyStatus() {
  const line = byId("where").closest(".where");
  line.style.minHeight = "";
  if (!wideLayout() || presenting()) return;
  const probe = line.cloneNode(true);
  for (const named of [probe, ...probe.querySelectorAll("[id]")]) named.removeAttribute("id");
  probe.setAttribute("aria-hidden", "true");
  Object.assign(probe.style, {position: "absolute", visibility: "hidden", width: line.clientWidth + "px"});
  line.after(probe);
  const text = probe.querySelector("[role=status]");
  text.removeAttribute("role");
  // The longest lines take the most room: only those are laid out.
  let most = 0;
  const longest = sampledSteps().map(n => statusOf(n)).map(parts => [parts, parts.reduce((sum, part) => sum + (typeof part === "string" ? part.length : 0), 0)])
    .sort((a, b) => b[1] - a[1]).slice(0, STATUS_LONGEST);
  for (const [parts] of longest) {
    text.replaceChildren(...parts);
    most = Math.max(most, probe.offsetHeight);
  }
  probe.remove();
  line.style.minHeight = most + "px";
}

// Widens the picture's column, once for the run, for the widest picture
// that cannot fold, a tree drawn as a tree among them, at its least scale
// (up to 40 % of the window, half of a wide one): one width for every step,
// so that no step moves the panel's edge. A run whose every step would fit
// unfolded in that much is given the width for that (wholes: each step
// planned with no fold), so that its list is not folded for a few pixels.
function widenForRun(states, least, wholes) {
  const main = byId("picture").closest("main");
  main.style.removeProperty("--picture-needs");
  if (!wideLayout() || presenting()) return;
  const picture = byId("picture"), across = picture.clientWidth - 2, room = roomAt(least);
  let widest = 0;
  // Only a tree cannot fold.
  for (const [index, objects] of states.filter(([index]) => hasTree(layoutAt(index)))) {
    const made = plan(index, objects, false, room, null);
    if (!made.foldable) widest = Math.max(widest, made.width);
  }
  const needs = width => Math.ceil(width + byId("heap").offsetWidth - across + 2) + "px";
  const folded = widest * least > across ? needs(widest * least) : null;
  const unfolded = (Math.max(0, ...wholes.map(made => made.width)) + 32) * least;
  if (unfolded > across) {
    main.style.setProperty("--picture-needs", needs(unfolded));
    if (picture.clientWidth >= unfolded) return;
  }
  if (folded) main.style.setProperty("--picture-needs", folded);
  else main.style.removeProperty("--picture-needs");
}

// The height the picture has in its panel, below the panel's other parts.
function pictureHeight() {
  const holder = byId("picture"), heap = byId("heap");
  if (!(wideLayout() || presenting())) return innerHeight * 0.6;
  const style = getComputedStyle(heap);
  let tall = heap.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) - 4;
  for (const part of heap.children) {
    if (part !== holder) tall -= part.offsetHeight + parseFloat(getComputedStyle(part).marginTop) + parseFloat(getComputedStyle(part).marginBottom);
  }
  return tall;
}

// A step's plan as the page draws it at the room: its tree as a tree where
// that fits the panel at the least scale, else as an outline.
function planFor(index, objects, room, least, floors) {
  let made = plan(index, objects, false, room, floors);
  if (hasTree(layoutAt(index)) && made.width * least > byId("picture").clientWidth - 2) made = plan(index, objects, true, room, floors);
  return made;
}

// The run's scale, the room its steps are planned for, and the floors that
// keep the objects still between steps of one layout: for each stretch of
// steps that share a layout (and fold it alike), the most room each object
// and each row needs in it. The scale is the largest at which every step,
// folded for the room that scale leaves, fits the panel: a larger panel,
// presenting's, has a larger one. Worked out again only when the panel's
// size or the page's text size changes; the picture's column is widened
// for the run first.
let runScale = {key: null};
const TIGHTEST = 16;
function scaleOfRun(least) {
  const keyNow = () => [innerWidth, innerHeight, Math.round(pictureHeight()), least, presenting(), stepsScaled()].join(" ");
  const asked = keyNow();
  if (runScale.key === asked) return runScale;
  if (scalesMade.has(asked)) {
    runScale = scalesMade.get(asked);
    byId("where").closest(".where").style.minHeight = runScale.statusHeight;
    const main = byId("picture").closest("main");
    if (runScale.needs) main.style.setProperty("--picture-needs", runScale.needs); else main.style.removeProperty("--picture-needs");
    return runScale;
  }
  const most = least * (presenting() ? 4 : 2.5), states = sampledStates();
  steadyStatus();
  const wholes = states.map(([index, objects]) => plan(index, objects, false, 1e6, null));
  widenForRun(states, least, wholes);
  const across = byId("picture").clientWidth - 2, tall = pictureHeight(), key = keyNow();
  // The scale every step allows, planned for the room at scale: a step too
  // wide for the panel even at the least scale scrolls, and holds the run
  // to the least, so that every step is drawn at one scale.
  const fitOf = made => made.width * least > across ? least : Math.min(across / made.width, tall / made.height);
  const allowedBy = (scale, floors, [index, objects]) => fitOf(planFor(index, objects, roomAt(scale), least, floors));
  const allowed = (scale, floors, among) => Math.min(most, ...among.map(state => allowedBy(scale, floors, state)));
  // The search asks only the TIGHTEST steps, those that allowed the least
  // at the largest scale (kept from the last search of the same steps);
  // every step is asked again at the scale it finds, below.
  let tightest = runScale.states === states ? runScale.tightest : null;
  if (!tightest) {
    tightest = states.map(state => [allowedBy(most, null, state), state]).sort((a, b) => a[0] - b[0])
      .slice(0, TIGHTEST).map(([, state]) => state);
  }
  let low = least, high = most;
  if (allowed(high, null, tightest) >= high) low = high;
  for (let n = 0; n < 12 && high - low > 0.005; n++) {
    const middle = (low + high) / 2;
    if (allowed(middle, null, tightest) >= middle) low = middle; else high = middle;
  }
  // A picture that fits unfolded at a scale near the folded one is drawn
  // unfolded: a list of three reads as one line, where folded it reads as two.
  const unfolded = unfoldedScale(wholes, least, most, across, tall);
  if (unfolded >= Math.max(least, low * UNFOLDED_AT_LEAST)) low = unfolded;
  const room = roomAt(low), floors = new Map(), plans = new Map(), sharing = new Map();
  for (const state of states) {
    const made = planFor(state[0], state[1], room, least, null);
    const floor = floorOf(floors, made);
    plans.set(state, [made, floor]);
    sharing.set(floor, (sharing.get(floor) || 0) + 1);
    for (const [id, need] of made.need) floor.need.set(id, Math.max(need, floor.need.get(id) || 0));
    for (const [row, size] of made.rowSizes) {
      const had = floor.rows.get(row) || {above: 0, tall: 0, count: 0};
      floor.rows.set(row, {above: Math.max(had.above, size.above), tall: Math.max(had.tall, size.tall), count: Math.max(had.count, size.count)});
    }
  }
  // The floors can only make a step larger: the scale is the least of what
  // they allow too; a step alone in its floor is as it was planned.
  const withFloors = Math.min(most, ...states.map(state => {
    const [made, floor] = plans.get(state);
    return sharing.get(floor) === 1 ? fitOf(made) : allowedBy(low, floors, state);
  }));
  runScale = {key, floors, room, states, tightest, scale: Math.max(least, Math.min(low, withFloors)),
              statusHeight: byId("where").closest(".where").style.minHeight,
              needs: byId("picture").closest("main").style.getPropertyValue("--picture-needs")};
  if (scalesMade.size > 64) scalesMade.clear();
  scalesMade.set(asked, runScale);
  return runScale;
}

// The largest scale (up to most) at which every step, planned unfolded
// (wholes), fits its panel, with the room that scale leaves wide enough that
// none folds; 0 where a step is too wide for that even at the least scale.
const UNFOLDED_AT_LEAST = 0.6;  // of the folded scale: as legible as that, near enough
function unfoldedScale(wholes, least, most, across, tall) {
  const wide = byId("picture").clientWidth;
  let scale = most;
  for (const made of wholes) {
    if (made.width * least > across) return 0;
    // roomAt(scale) less the 8 a fold keeps clear holds the whole width.
    scale = Math.min(scale, wide / (made.width + 32), across / made.width, tall / made.height);
  }
  return scale;
}

// The run's scale at each state of the page it was asked at (its window,
// size, room and the steps read), kept: A+ and A- find the next size's
// worked out already, while the page was idle after its last step.
const scalesMade = new Map();
let ahead = null;
function scalesAhead() {
  if (ahead !== null || !window.requestIdleCallback) return;
  ahead = requestIdleCallback(() => {
    ahead = null;
    const had = runScale, line = byId("where").closest(".where"), main = byId("picture").closest("main");
    const kept = [line.style.minHeight, main.style.getPropertyValue("--picture-needs")];
    // Each panel scrolled where it was: the sizes tried may move or clamp it.
    const scrolled = [document.scrollingElement, ...document.querySelectorAll("section, aside, pre")].map(e => [e, e.scrollTop, e.scrollLeft]);
    const back = () => {
      line.style.minHeight = kept[0];
      if (kept[1]) main.style.setProperty("--picture-needs", kept[1]); else main.style.removeProperty("--picture-needs");
    };
    // Each from the page as A+ or A- finds it: the size changed, the rest as it is.
    for (const to of [size + 1, size - 1].filter(to => to >= SIZES.least && to <= SIZES.most)) {
      document.documentElement.style.setProperty("--size", String(SIZES.ratio ** to));
      scaleOfRun(leastScale());
      back();
    }
    document.documentElement.style.setProperty("--size", String(SIZES.ratio ** size));
    for (const [e, top, left] of scrolled) [e.scrollTop, e.scrollLeft] = [top, left];
    runScale = had;
  });
}

// The sampled steps, each with its fold, or a copy of its objects where
// nothing folds: made again only when the steps sampled or the folds change.
let statesMade = {sampled: null, states: []};
function sampledStates() {
  const planned = sampledSteps();
  if (statesMade.sampled === planned) return statesMade.states;
  const states = [], objects = new Map(), last = planned[planned.length - 1];
  for (let index = 0, next = 0; index <= last; index++) {
    carryStep(objects, steps[index]);
    if (planned[next] !== index) continue;
    next++;
    if (!objects.size) continue;
    const folded = foldedAt(index, objects);
    states.push([index, folded.shown === objects ? {layout: folded.layout, shown: new Map(objects)} : folded]);
  }
  statesMade = {sampled: planned, states};
  return states;
}

// The steps the run's scale and the line over the panels are worked out
// from: every step of a run of up to SAMPLED steps; of a longer one, as
// many spread over the steps where the layout changes and over the whole
// run, and the step with the most objects, so that the work of a size is
// bounded however long the run (a step left out that needs more room than
// any planned scrolls in its panel, as a picture too wide for it does).
// Until the whole record is read, they are those of the steps read first.
const SAMPLED = 240;
let sampled = null;
function sampledSteps() {
  const count = stepsScaled();
  if (sampled && sampled.count === count) return sampled.steps;
  const picks = new Set();
  const spread = (list, many) => { for (let k = 0; k < many; k++) picks.add(list[Math.floor(k * list.length / many)]); };
  if (count <= SAMPLED) for (let index = 0; index < count; index++) picks.add(index);
  else {
    const changes = [];
    let most = -1, largest = 0;
    const objects = new Map();
    for (let index = 0; index < count; index++) {
      carryStep(objects, steps[index]);
      if (steps[index].layout) changes.push(index);
      if (objects.size > most) [most, largest] = [objects.size, index];
    }
    spread(changes, Math.min(changes.length, SAMPLED / 2));
    spread([...Array(count).keys()], SAMPLED / 2);
    picks.add(largest).add(count - 1);
  }
  sampled = {count, steps: [...picks].sort((a, b) => a - b)};
  return sampled.steps;
}

// The width the picture's steps are planned for, in its units, drawn at scale.
const roomAt = scale => Math.max((byId("picture").clientWidth) / scale - 24, 200);

// The floors of a plan's stretch: its layout, folded as the plan folds it.
function floorOf(floors, made) {
  if (!floors.has(made.layout)) floors.set(made.layout, new Map());
  const byFold = floors.get(made.layout), fold = String(made.outline);
  if (!byFold.has(fold)) byFold.set(fold, {need: new Map(), rows: new Map()});
  return byFold.get(fold);
}
