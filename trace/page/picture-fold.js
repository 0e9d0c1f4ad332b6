// The fold of a long band: the objects a step draws of a chain of many, as
// the text draws a crowded step by the objects near its line, each run left
// out drawn as one "N more" mark, and the freed objects nothing points at as one.

// A band of more than FOLD_OVER objects in one row is folded (a freed band,
// of more than FREED_FEW); an object kept keeps the run of FOLD_RUN it
// stands in, and one object each side, so that the fold stays while a
// walk goes along the run.
const FOLD_OVER = 12, FOLD_RUN = 6, FREED_FEW = 4;
const FOLDING = new Set(["list", "doubly", "ring", "row", "array", "lost", "freed"]);
// The bands drawn whole, by their first object: a mark's button adds its band.
const unfolded = new Set();
const bandKey = band => band.shape + " " + band.objects[0];

// The objects a step must show: what it changed, what its errors name, what
// a variable points to, and what each of those points to.
function keptIds(step, objects) {
  const changed = changedParts(step), kept = new Set(errorParts(step).objects);
  for (const id of changed.objects.keys()) kept.add(id);
  for (const key of changed.fields) kept.add(Number(key.slice(0, key.indexOf(" "))));
  for (const [, v] of variablesOf(step)) if (objects.has(reached(v))) kept.add(reached(v));
  for (const id of [...kept]) {
    for (const f of (objects.get(id) || {fields: []}).fields) if (isPointer(f) && objects.has(f.to)) kept.add(f.to);
  }
  return kept;
}

// Whether the page folds the band at a step of these objects.
function folds(band, objects) {
  const rowOne = (band.at || []).every(([row]) => row === 0);
  const most = band.shape === "freed" ? FREED_FEW : FOLD_OVER;
  return FOLDING.has(band.shape) && rowOne && (band.objects || []).length > most && !unfolded.has(bandKey(band)) &&
    band.objects.filter(id => objects.has(id)).length > most;
}

// The step's layout as the picture draws it and the objects it draws, the
// marks among them: {layout, shown}. One fold of one layout is one object,
// so that the picture keeps its places, and moves nothing, while it stays.
const foldsMade = new WeakMap(), foldAt = new Map();
function foldedAt(index, objects) {
  const layout = layoutAt(index);
  if (foldAt.has(index)) return foldAt.get(index) || {layout, shown: objects};
  const merged = freedMerged(layout.bands || []);
  if (foldAt.size > 1000) foldAt.clear();
  if (!merged.some(band => folds(band, objects))) {
    foldAt.set(index, null);
    return {layout, shown: objects};
  }
  const kept = keptIds(steps[index], objects), shown = new Map(), markOf = new Map(), bands = [];
  for (const band of merged) {
    if (folds(band, objects)) bands.push(foldBand(band, kept, objects, shown, markOf));
    else {
      for (const id of band.objects || []) if (objects.has(id)) shown.set(id, objects.get(id));
      bands.push(band);
    }
  }
  // A pointer into a run left out leads to the run's mark.
  for (const [id, found] of shown) {
    if (found.more || !found.fields.some(f => markOf.has(f.to))) continue;
    shown.set(id, {...found, fields: found.fields.map(f => markOf.has(f.to) ? {...f, to: markOf.get(f.to)} : f)});
  }
  const signature = bands.map(b => (b.objects || []).join(",")).join("|");
  if (!foldsMade.has(layout)) foldsMade.set(layout, new Map());
  const made = foldsMade.get(layout);
  if (!made.has(signature)) made.set(signature, {...layout, bands});
  const found = {layout: made.get(signature), shown};
  foldAt.set(index, found);
  return found;
}

// The freed chains of one row, a band each in the record, as one band, to
// be folded as one where they are more than a few.
const freedBands = new WeakMap();
function freedMerged(bands) {
  if (freedBands.has(bands)) return freedBands.get(bands);
  const freed = bands.filter(band => band.shape === "freed" && (band.at || []).every(([row]) => row === 0));
  let made = bands;
  if (freed.length > 1) {
    const objects = freed.flatMap(band => band.objects || []), first = bands.indexOf(freed[0]);
    const one = {shape: "freed", objects, at: objects.map((_, c) => [0, c]), along: freed[0].along,
                 rails: freed.flatMap(band => band.rails || []), margin: freed.flatMap(band => band.margin || [])};
    made = [...bands.slice(0, first).filter(b => !freed.includes(b)), one, ...bands.slice(first).filter(b => !freed.includes(b))];
  }
  freedBands.set(bands, made);
  return made;
}

// One band folded: its first object, each kept one with its run, and each
// run of two or more left out as a mark, its along-pointer to the object
// after it; of a freed band, the kept ones and one mark for the rest.
function foldBand(band, kept, objects, shown, markOf) {
  const ids = band.objects.filter(id => objects.has(id)), freed = band.shape === "freed";
  const keep = ids.map((id, k) => !freed && k === 0);
  ids.forEach((id, k) => {
    if (!kept.has(id)) return;
    keep[k] = true;
    if (freed) return;
    const from = Math.floor(k / FOLD_RUN) * FOLD_RUN;
    for (let j = Math.max(0, from - 1); j <= Math.min(ids.length - 1, from + FOLD_RUN); j++) keep[j] = true;
  });
  // Runs of ids left out, each [from, to): of a freed band, all of them as one.
  const runs = [];
  ids.forEach((id, k) => {
    if (keep[k]) return;
    const run = runs[runs.length - 1];
    if (run && (freed || run[1] === k)) run[1] = k + 1; else runs.push([k, k + 1]);
  });
  const drawn = [], markAt = new Map();
  for (const [from, to] of runs) {
    const left = freed ? ids.filter((_, j) => !keep[j]) : ids.slice(from, to);
    if (left.length < 2) { for (const k of freed ? ids.keys() : [from]) keep[k] = true; continue; }
    const along = (band.along || [])[0], last = objects.get(left[left.length - 1]), id = "more " + left[0];
    const next = along && (last.fields.find(f => f.name === along) || {}).to;
    const fields = !freed && next !== undefined && next === ids[to] ? [{name: along, to: next, text: ""}] : [];
    shown.set(id, {id, name: left.length + (!freed ? " more" : left.length === ids.length ? " freed" : " more freed"), short: "", type: "", fields,
                   more: {count: left.length, band: bandKey(band)}});
    for (const one of left) markOf.set(one, id);
    markAt.set(freed ? ids.length : from, id);
  }
  for (let k = 0; k <= ids.length; k++) {
    if (markAt.has(k)) drawn.push(markAt.get(k));
    if (k < ids.length && keep[k]) { drawn.push(ids[k]); shown.set(ids[k], objects.get(ids[k])); }
  }
  const inFold = new Set(drawn), within = ([id]) => inFold.has(id);
  return {...band, objects: drawn, at: drawn.map((_, c) => [0, c]),
          rails: (band.rails || []).filter(within), margin: (band.margin || []).filter(within)};
}

// Draws a band whole from its mark: the mark's button.
function unfold(key) {
  unfolded.add(key);
  foldAt.clear();
  statesMade = {sampled: null, states: []};
  scalesMade.clear();
  show(current);
  byId("heap").focus({preventScroll: true});
}
