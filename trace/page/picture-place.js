// Where the grid's objects stand in the picture's units: each box and tag,
// each column's x, the lines a chain too wide for its panel folds into, and
// each row's top. The plan, p, gathers what each part finds.

// The boxes of each object, its tag, and the width it needs.
function placeBoxes(p) {
  const {at, objects, names, bands} = p;
  p.outlined = (id, to) => bands[at.get(id)[0]].shape === "outline" && bands[at.get(to)[0]].shape === "outline";
  // The fields whose arrows leave their box downwards, each by the x of its
  // middle in the box: not one that leaves by the box's right side, as in
  // a chain, or down an outline's rail to a child below the next line.
  p.dropsOf = (id, [band, , span]) => objects.get(id).fields.flatMap((field, n) => {
    const to = isPointer(field) && !field.unset ? field.to : undefined;
    if (!at.has(to)) return [];
    const box = span > 1 ? p.boxes.get(id)[n] : p.boxes.get(id)[0], spot = box.spots.get(n);
    if (spot.right && (!downwards(bands[span > 1 ? band + n : band]) || (p.outlined(id, to) && at.get(to)[0] > band + 1))) return [];
    return [spot.mid + (field.dangling ? 6 : 0)];
  });
  p.boxes = new Map();
  for (const [id, [, , span]] of at) {
    const found = objects.get(id);
    p.boxes.set(id, span > 1 ? found.fields.map((_, n) => boxOf(found, objects, n)) : [boxOf(found, objects, undefined, p.room)]);
  }
  p.tags = new Map();
  for (const [id, place] of at) {
    const tag = tagOf(objects.get(id), p.boxes.get(id), [...p.dropsOf(id, place), ...arrivalsOf(p, id)]);
    if (tag) p.tags.set(id, tag);
  }
  p.tagWidth = id => p.tags.has(id) ? p.tags.get(id).x + p.tags.get(id).width : 0;
  p.need = new Map();
  const most = p.floor ? p.floor.need : new Map();
  for (const [id] of at) {
    p.need.set(id, Math.max(most.get(id) || 0, p.boxes.get(id)[0].heading.length * CHAR_WIDTH.heading + 4, p.tagWidth(id),
                            ...p.boxes.get(id).map(b => b.width), ...(names.get(id) || []).map(n => n.length * CHAR_WIDTH.names)));
  }
}

// Each column as far left as the boxes of the rows it shares allow, and past
// what points on beyond it, as draw.py's picture().
function placeColumns(p) {
  const {at, bands, objects, need} = p;
  const byColumn = [];
  for (const [id, [, column]] of at) (byColumn[column] = byColumn[column] || []).push(id);
  const columns = byColumn.length, xsFull = [], edge = new Map(), widths = new Array(columns).fill(0);
  // Whether an object of a chain points into another row, to a column right
  // of its own: it must end before that column begins.
  const reachesOn = id => {
    const [row, column, span] = at.get(id);
    return !downwards(bands[row]) && objects.get(id).fields.some((f, n) =>
      at.has(f.to) && at.get(f.to)[0] !== (span > 1 ? row + n : row) && at.get(f.to)[1] > column);
  };
  // A tree's node and the next in order stand half a box apart, so that a
  // left child is plainly left of its parent; an outline's depths, an
  // indent apart; any other column, as far left as its own rows allow.
  const stepOf = id => ({outline: INDENT, tree: 1 + need.get(id) / 2})[bands[at.get(id)[0]].shape] || 1;
  for (let c = 0; c < columns; c++) {
    const here = byColumn[c] || [];
    let x = !c ? LEFT : xsFull[c - 1] + Math.max(1, ...(byColumn[c - 1] || []).map(stepOf));
    for (const id of byColumn[c - 1] || []) if (reachesOn(id)) x = Math.max(x, xsFull[c - 1] + need.get(id) + GAP);
    for (const id of here) {
      const [band, , span] = at.get(id);
      for (let b = band; b < band + span; b++) if (edge.has(b)) x = Math.max(x, edge.get(b) + GAP);
    }
    xsFull.push(x);
    for (const id of here) {
      const [band, , span] = at.get(id);
      // A column of slots is headed in its first row only.
      for (let b = band; b < band + span; b++) {
        edge.set(b, x + (b === band ? need.get(id) : Math.max(p.boxes.get(id)[b - band].width, p.tagWidth(id))));
      }
      widths[c] = Math.max(widths[c], need.get(id));
    }
  }
  Object.assign(p, {columns, xsFull, widths});
}

// Where the picture is wider than the panel, each line of the fold starts
// at the column that would pass the panel's edge: where an array of
// pointers stands in the first column, right of it, each slot's chain
// going on under it. Only chains and tables fold so.
function foldLines(p) {
  const {bands, columns, xsFull, widths} = p;
  p.foldable = bands.every(b => b.shape === "chain" || b.shape === "table");
  p.lineOf = new Array(columns).fill(0);
  p.xs = new Array(columns).fill(0);
  const slots = columns > 1 && bands.some(b => b.shape === "table") ? 1 : 0, from = slots ? xsFull[1] : LEFT;
  let line = 0, shift = 0;
  for (let c = 0; c < columns; c++) {
    if (p.foldable && c > slots && xsFull[c] - shift + widths[c] > p.room - 8) { line++; shift = xsFull[c] - from; }
    p.lineOf[c] = line;
    p.xs[c] = xsFull[c] - shift;
  }
  p.folds = line + 1;
  // Rows as drawn: each grid row's line of the fold, in order.
  p.rowOf = (band, column) => band * p.folds + p.lineOf[column];
  p.fieldBox = (id, n) => {
    const [band, column, span] = p.at.get(id);
    return span > 1 ? [p.boxes.get(id)[n], p.rowOf(band + n, column)] : [p.boxes.get(id)[0], p.rowOf(band, column)];
  };
}

// Each drawn row's top and bottom, with the band headings (lost, freed)
// over the first row of their kind, the names over the objects, the tags
// under them and the lanes of arrows under each row.
function placeRows(p) {
  const {bands, at, folds, boxes, tags, names, lanes} = p;
  const rows = bands.length * folds;
  p.tops = new Map();
  p.rowSizes = new Map();
  p.headings = [];
  // The objects in each drawn row: an array of pointers in each of its rows.
  const inRow = new Map();
  for (const entry of at) {
    const [, [band, column, span]] = entry;
    for (let b = band; b < band + span; b++) {
      const row = p.rowOf(b, column);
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
      const lines = wrap(HEADINGS[heading], Math.max(10, Math.floor((p.room - LEFT - 8) / CHAR_WIDTH.bandHeading)));
      p.headings.push({y: y + 14, lines, kind: heading});
      y += lines.length * HEADING_LINE + 10;
    }
    const above = Math.max(0, ...here.filter(([, at]) => at[0] === band).map(([id]) => (names.get(id) || []).length));
    // A box's tag hangs under its last row.
    const tall = Math.max(...here.map(([id, at]) => boxes.get(id)[at[2] > 1 ? band - at[0] : 0].height +
                                                   (tags.has(id) && at[0] + at[2] - 1 === band ? tags.get(id).height : 0)));
    const count = (lanes.get(row) || []).length;
    p.rowSizes.set(row, {above, tall, count});
    // As much room as the row takes at any step of its layout, so that nothing moves between them.
    const most = (p.floor && p.floor.rows.get(row)) || {above: 0, tall: 0, count: 0};
    const aboveMost = Math.max(above, most.above), tallMost = Math.max(tall, most.tall), countMost = Math.max(count, most.count);
    const top = y + (aboveMost ? aboveMost * NAMES_LINE + 22 : 0) + 20;
    p.tops.set(row, {top, bottom: top + tall, count});
    y = top + tallMost + (countMost ? 8 + countMost * 10 : 0) + 18;
  }
  p.height = Math.ceil(y);
}

// The picture's width: its objects, its rails, its headings, and the lines
// of the margin each arrow up by it takes, left of everything.
function measure(p) {
  const widest = Math.max(...[...p.at].map(([id, at]) => p.xs[at[1]] + p.need.get(id)), ...p.railArrows.map(a => a.x - 12)) + 24;
  const said = Math.max(0, ...p.headings.flatMap(h => h.lines.map(l => LEFT + 8 + l.length * CHAR_WIDTH.bandHeading)));
  // Each object that arrows come to beside it has a line of its own left of
  // it, so that no two arrows into two objects of one column run along one.
  p.approach = new Map();
  const ranks = new Map();
  for (const a of p.arrows) {
    if (a.rail || a.lane === "straight" || a.cell || p.approach.has(a.to)) continue;
    // By x, not column: the lines of a fold start their columns at one x.
    const x = p.xs[p.at.get(a.to)[1]], k = ranks.get(x) || 0;
    ranks.set(x, k + 1);
    p.approach.set(a.to, x - 6 - 5 * k);
  }
  const leftmost = Math.min(LEFT, ...[...p.approach.values()].map(x => x - 1));
  p.margins = new Map();
  for (const a of p.arrows) if (a.back !== undefined && !p.margins.has(a.to)) p.margins.set(a.to, leftmost - 4 - 5 * p.margins.size);
  p.reach = Math.max(0, 3 - Math.min(leftmost, ...p.margins.values()));
  p.width = Math.ceil(Math.max(widest, said, 200)) + p.reach;
}
