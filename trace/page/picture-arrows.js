// Which way each arrow goes: straight on along its row, down a rail (the
// record's `rails`, and the outline's later children), up by the left
// margin (the record's `margin`), or by a lane under its row.

// The first lane under a row clear of the arrows in it already.
function laneFor(p, row, start, end) {
  const low = Math.min(start, end), high = Math.max(start, end);
  if (!p.lanes.has(row)) p.lanes.set(row, []);
  const used = p.lanes.get(row);
  let k = used.findIndex(lane => lane.every(([a, b]) => high + 6 < a || low > b + 6));
  if (k < 0) { k = used.length; used.push([]); }
  used[k].push([low, high]);
  return k;
}

// The questions each arrow's way asks of the plan.
function arrowRules(p) {
  const {at, bands, boxes, objects} = p;
  const rightmost = new Map();
  for (const [b, c, k] of at.values()) {
    const key = b + " " + p.lineOf[c];
    if (k === 1) rightmost.set(key, Math.max(rightmost.get(key) ?? c, c));
  }
  const lastInRow = id => { const [band, column] = at.get(id);
    return column >= (rightmost.get(band + " " + p.lineOf[column]) ?? column); };
  p.sideways = (id, n) => at.get(id)[2] === 1 && boxes.get(id)[0].spots.get(n).right && lastInRow(id);
  // By a rail: as the record says; and where the page folds a tree into an
  // outline, to a child further down than the next line; where it folds
  // chains into lines, to an object last in its line below the next.
  p.railed = (id, to, n) => {
    const [box, row] = p.fieldBox(id, n), toRow = p.rowOf(at.get(to)[0], at.get(to)[1]);
    if (toRow <= row + 1) return false;
    if (p.outlined(id, to)) return true;
    if (p.folds === 1) return p.rails.has(id + " " + objects.get(id).fields[n].name);
    return lastInRow(to) && (downwards(bands[at.get(id)[0]]) || !box.spots.get(n).right || p.sideways(id, n));
  };
  // In an outline, an arrow up to an object with nothing between but what
  // stands right of it, as a parent's subtree does, goes straight up to it,
  // unless the record sends it by the margin.
  p.climbs = (id, to, n) => {
    const [row] = at.get(id), [toRow, toColumn] = at.get(to);
    return p.outlined(id, to) && !p.margin.has(id + " " + objects.get(id).fields[n].name) &&
      [...at.values()].every(([b, c]) => b <= toRow || b > row || c > toColumn);
  };
}

// Every arrow's way: {id, n, to} and how it goes.
function placeArrows(p) {
  const {at, objects} = p;
  p.lanes = new Map();
  p.arrows = [];
  arrowRules(p);
  const pointing = (id, n) => { const f = objects.get(id).fields[n]; return isPointer(f) && !f.unset && at.has(f.to) ? f.to : undefined; };
  // A rail leaving by a lane takes the lanes nearest its box, the later
  // field the nearer, so that no other arrow of the box runs along or
  // across its way to the right.
  const railLanes = new Map();
  for (const [id, [, column]] of at) {
    objects.get(id).fields.forEach((_, n) => {
      const to = pointing(id, n);
      if (to === undefined || !p.railed(id, to, n) || p.sideways(id, n)) return;
      const [box, row] = p.fieldBox(id, n), spot = box.spots.get(n);
      railLanes.set(id + " " + n, [row, p.xs[column] + spot.mid]);
    });
  }
  for (const [key, [row, x]] of [...railLanes].reverse()) railLanes.set(key, laneFor(p, row, x, Infinity));
  for (const [id] of at) {
    objects.get(id).fields.forEach((_, n) => {
      const to = pointing(id, n);
      if (to !== undefined) p.arrows.push(arrowWay(p, id, n, to, railLanes));
    });
  }
  placeRails(p);
}

// The cell a pointer points into, where it points into a field of its
// object: the field the record names, or the element at its index; with
// the cell's middle x, its top and its bottom. Else null: it points at the
// object itself.
function intoCell(p, pointer, to) {
  const fields = p.objects.get(to).fields;
  const wanted = pointer.field ?? (pointer.element !== undefined && pointer.element !== null ? "[" + pointer.element + "]" : undefined);
  const n = wanted === undefined ? -1 : fields.findIndex(f => f.name === wanted);
  if (n < 0) return null;
  const [box, row] = p.fieldBox(to, n), spot = box.spots.get(n), top = () => p.tops.get(row).top + spot.y;
  return {name: wanted, row, x: p.xs[p.at.get(to)[1]] + spot.mid, top, bottom: () => top() + box.tall};
}

// One arrow's way, from field n of id to to. An arrow into the object
// itself ends at its left edge, coming down or up beside it, so that it is
// never read as pointing at the field under its head; one into a field
// ends at that field's own cell.
function arrowWay(p, id, n, to, railLanes) {
  const {at, bands, boxes, xs, folds} = p;
  const [, column, span] = at.get(id);
  const [box, row] = p.fieldBox(id, n), spot = box.spots.get(n);
  // Above its box's last row, a field's arrow leaves by the side in any shape: never down through a row below.
  const right = spot.right && (!downwards(bands[Math.floor(row / folds)]) || spot.y + box.tall < box.height);
  const toRow = p.rowOf(at.get(to)[0], at.get(to)[1]);
  const cell = intoCell(p, p.objects.get(id).fields[n], to);
  // Straight on only from the box's first row, which any box beside it reaches.
  if (right && toRow === row && at.get(to)[1] > column && !cell && spot.y === box.lead) return {id, n, to, lane: "straight"};
  const start = right ? xs[column] + Math.max(spot.x + spot.width, span > 1 ? 0 : p.tagWidth(id)) + 10 + spot.out
                      : xs[column] + spot.mid;
  if (p.railed(id, to, n)) return {id, n, to, rail: true, lane: railLanes.get(id + " " + n)};
  let end = cell ? cell.x : xs[at.get(to)[1]] - 8;
  if (toRow < row && p.climbs(id, to, n)) {
    // Up to the object, as to a parent: left of its children's column.
    return {id, n, to, cell, lane: laneFor(p, row, start, end), start, end, right, up: true};
  }
  // Never down the column an arrow of another field leaves the box by, downwards.
  const dropping = toRow > row && cell ? p.dropsOf(id, at.get(id)).map(x => xs[column] + x).filter(x => x !== start) : [];
  for (let near = dropping.find(x => Math.abs(x - end) < 8); near !== undefined; near = dropping.find(x => Math.abs(x - end) < 8)) end = near + 8;
  // Up to a line above by the margin, it comes along a lane under that line of its own.
  const back = toRow < row ? laneFor(p, toRow, 0, end) : undefined;
  return {id, n, to, cell, lane: toRow < row ? laneFor(p, row, 0, start) : laneFor(p, row, start, end), start, end, right, back};
}

// Each rail right of the objects and the rails beside the lines it passes, the shorter first.
function placeRails(p) {
  const {at, xs, need} = p;
  const rowsOf = a => [at.get(a.id)[0], at.get(a.to)[0]];
  p.railArrows = p.arrows.filter(a => a.rail).sort((a, b) => (rowsOf(a)[1] - rowsOf(a)[0]) - (rowsOf(b)[1] - rowsOf(b)[0]));
  p.railArrows.forEach((a, k) => {
    const [from, upto] = rowsOf(a);
    let x = 0;
    for (const [id, [b, c]] of at) if (b >= from && b <= upto) x = Math.max(x, xs[c] + need.get(id));
    for (const inner of p.railArrows.slice(0, k)) if (rowsOf(inner)[0] <= upto && rowsOf(inner)[1] >= from) x = Math.max(x, inner.x);
    a.x = x + RAIL;
  });
}
