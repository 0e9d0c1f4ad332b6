// A step's layout as the record writes it, whole or partial (docs/trace.md,
// "A partial layout"), applied onto the layout carried from the step before.
// The carried layout's `record` holds its bands as the record has them; its
// `bands` are those drawn: the bands that have a column below 0 moved right
// together, by as much as the least column of any band, so that it is 0.
const drawnBands = new WeakMap();
function layoutCarried(carried, layout) {
  const bands = new Map((layout.partial && carried ? carried.record : []).map(band => [band.key, band]));
  for (const entry of layout.bands || []) {
    if (!layout.partial || entry.objects) {
      bands.set(entry.key, entry);
      continue;
    }
    const was = bands.get(entry.key);
    if (!was) throw new Error("a partial layout edits band " + entry.key + ", which the layout before has not");
    bands.set(entry.key, edited(was, entry));
  }
  const order = !layout.partial ? (layout.bands || []).map(band => band.key)
    : layout.order || carried.record.map(band => band.key);
  const record = order.map(key => {
    if (!bands.has(key)) throw new Error("a partial layout's order names band " + key + ", which is neither carried nor given");
    return bands.get(key);
  });
  let least = 0;
  for (const band of record) for (const at of band.at || []) least = Math.min(least, at[1]);
  return {record, bands: record.map(band => drawnBand(band, least))};
}

// The band with a partial layout's edits applied: out, in, moved, then its other keys.
function edited(was, entry) {
  const out = new Set(entry.out || []);
  const objects = [], at = [];
  was.objects.forEach((id, n) => { if (!out.has(id)) { objects.push(id); at.push(was.at[n]); } });
  for (const [id, place, index] of entry.in || []) { objects.splice(index, 0, id); at.splice(index, 0, place); }
  const moved = new Map(entry.moved || []);
  const made = {...was, objects, at: objects.map((id, n) => moved.get(id) || at[n])};
  for (const key of ["shape", "along", "back", "rails", "margin"]) {
    if (!(key in entry)) continue;
    if (entry[key] === null) delete made[key]; else made[key] = entry[key];
  }
  return made;
}

function drawnBand(band, least) {
  const had = drawnBands.get(band);
  if (had && had.least === least) return had.drawn;
  const below = (band.at || []).some(at => at[1] < 0);
  const drawn = below ? {...band, at: band.at.map(([row, column]) => [row, column - least])} : band;
  drawnBands.set(band, {least, drawn});
  return drawn;
}
