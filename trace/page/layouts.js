// A step's layout as the record writes it, whole or partial (docs/trace.md,
// "A partial layout"), applied onto the layout carried from the step before.
// The result's columns count from the picture's left, the least column of
// any of its bands; `least` keeps where that is among the record's columns.
function layoutCarried(carried, layout) {
  const least = carried ? carried.least : 0;
  const bands = new Map((layout.partial && carried ? carried.bands : []).map(band => [band.key, band]));
  for (const entry of layout.bands || []) {
    if (!layout.partial || entry.objects) {
      bands.set(entry.key, {...entry, at: (entry.at || []).map(([row, column]) => [row, column - least])});
      continue;
    }
    const was = bands.get(entry.key);
    if (!was) throw new Error("a partial layout edits band " + entry.key + ", which the layout before has not");
    const out = new Set(entry.out || []);
    const objects = [], at = [];
    was.objects.forEach((id, n) => { if (!out.has(id)) { objects.push(id); at.push(was.at[n]); } });
    for (const [id, [row, column], index] of entry.in || []) { objects.splice(index, 0, id); at.splice(index, 0, [row, column - least]); }
    const moved = new Map((entry.moved || []).map(([id, [row, column]]) => [id, [row, column - least]]));
    const made = {...was, objects, at: objects.map((id, n) => moved.get(id) || at[n])};
    for (const key of ["shape", "along", "back", "rails", "margin"]) {
      if (!(key in entry)) continue;
      if (entry[key] === null) delete made[key]; else made[key] = entry[key];
    }
    bands.set(entry.key, made);
  }
  const order = layout.partial ? layout.order || carried.bands.map(band => band.key) : (layout.bands || []).map(band => band.key);
  const kept = order.map(key => {
    if (!bands.has(key)) throw new Error("a partial layout's order names band " + key + ", which is neither carried nor given");
    return bands.get(key);
  });
  // Where the least column moved, every band moves by it, so that the picture starts at 0.
  let by = Infinity;
  for (const band of kept) for (const at of band.at || []) by = Math.min(by, at[1]);
  if (by === Infinity) by = 0;
  const shifted = by ? kept.map(band => ({...band, at: band.at.map(([row, column]) => [row, column - by])})) : kept;
  return {bands: shifted, least: least + by};
}
