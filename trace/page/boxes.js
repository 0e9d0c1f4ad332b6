// An object's box: what each field's half shows, the box's rows and size,
// and the tag of its marks under it.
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

// A union member's field's name within its union: circle.r for u.circle.r, as arrange.py's member_of().
function memberOf(field) {
  const union = field.union;
  return union && field.name.startsWith(union + ".") ? field.name.slice(union.length + 1) : field.name;
}

// An object with a union, as rows of [index, field], as arrange.py's union_rows(): each array
// element's plain fields a row, and each member of a union a row of its own, one under another,
// for they hold the same bytes. Each row also says its union and whether it is the union's first member.
function unionRows(found) {
  const rows = [];
  found.fields.forEach((f, n) => {
    const union = f.union ?? null, member = union === null ? null : memberOf(f).split(/[.[]/)[0] || memberOf(f);
    const element = f.name.startsWith("[") ? f.name.split("]")[0] + "]" : "";
    const last = rows[rows.length - 1];
    if (last && last.element === element && last.union === union && last.member === member) { last.push([n, f]); return; }
    const row = [[n, f]];
    Object.assign(row, {element, union, member, first: union !== null && !(last && last.element === element && last.union === union)});
    rows.push(row);
  });
  return rows;
}

function groupsOf(found, most = 10, fits = most) {
  if (found.fields.some(f => "union" in f)) return unionRows(found);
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
  // A larger struct of no pointer: rows of four, fewer where their names pass 24 characters, as
  // arrange.py's, and no more than the room holds, as an array's.
  if (!isArray(found) && found.fields.length > 4 && !found.fields.some(isPointer)) {
    const rows = [[]], four = Math.min(4, Math.max(1, fits));
    found.fields.forEach((f, n) => {
      const last = rows[rows.length - 1];
      if (last.length && (last.length === four || last.reduce((a, [, g]) => a + g.name.length, 0) + f.name.length > 24)) rows.push([]);
      rows[rows.length - 1].push([n, f]);
    });
    return rows;
  }
  // A struct with pointers keeps to one row, so that no arrow leaves through a row below.
  const size = isArray(found) ? most : found.fields.some(isPointer) ? found.fields.length : 4, rows = [];
  found.fields.forEach((f, n) => { if (n % size === 0) rows.push([]); rows[rows.length - 1].push([n, f]); });
  return rows.length ? rows : [[]];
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

// The cells of an object that arrows from its own row or one below come up
// into, each by its middle x in the box, so that its tag keeps clear of them.
function arrivalsOf(p, id) {
  const {at, objects} = p, fields = objects.get(id).fields;
  if (at.get(id)[2] > 1) return [];
  return [...at.keys()].flatMap(from => objects.get(from).fields.flatMap(f => {
    const n = isPointer(f) && !f.unset && f.to === id && f.field && at.get(from)[0] >= at.get(id)[0] ? fields.findIndex(g => g.name === f.field) : -1;
    const spot = n < 0 ? undefined : p.boxes.get(id)[0].spots.get(n);
    return spot ? [spot.mid] : [];
  }));
}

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
    const left = n === 1 ? 0 : edges[n - 1] + 6, right = last ? (drops.length ? width : Math.max(width, said.length * CHAR_WIDTH.tag + 8)) : edges[n] - 6;
    if (right - left > room) { from = left; room = right - left; }
  }
  const lines = wrap(said, Math.max(6, Math.floor((room - 8) / CHAR_WIDTH.tag)));
  return {x: from, width: Math.max(...lines.map(l => l.length)) * CHAR_WIDTH.tag + 8, height: lines.length * TAG_LINE + 5, lines};
}

// A box's size and its fields' places, as draw.py's Box.
function boxOf(found, objects, slot, room = Infinity) {
  // An array's row of ten elements (a larger struct's of four), fewer where the room is narrower.
  const element = Math.max(0, ...found.fields.map(f => Math.max(f.name.length, fieldText(f, objects).length) * CHAR_WIDTH.value + 16));
  const fits = Math.floor((room - LEFT - 8) / element), most = Math.min(10, Math.max(2, fits));
  const rows = slot === undefined ? groupsOf(found, most, fits) : [[[slot, found.fields[slot]]]];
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
  const grouped = members.filter(m => m.to > m.from), lead = grouped.length ? NAME_ROW : rows[0].first ? UNION_HEAD : 0;
  const label = (index, f) => labels.get(index) ?? ("union" in f ? memberOf(f) : f.name);
  const widths = [];
  const shown = rows.map(row => row.map(([, f]) => fieldText(f, objects)));
  rows.forEach((row, r) => row.forEach(([index, f], n) => {
    const width = Math.max(label(index, f).length, shown[r][n].length) * CHAR_WIDTH.value + 16;
    widths[n] = Math.max(widths[n] || 0, width);
  }));
  const named = rows.some(row => row.some(([, f]) => f.name));
  const tall = (named ? NAME_ROW : 0) + VALUE_ROW;
  // A union's members one under another, its heading over the first; each row's last half reaches the box's right side.
  const unions = rows.some(row => row.union !== undefined && row.union !== null);
  const tops = [];
  rows.forEach((row, r) => tops.push(r === 0 ? lead : tops[r - 1] + tall + (row.first ? UNION_HEAD : 0)));
  let width = widths.reduce((a, b) => a + b, 0) || 40;
  if (unions) width = Math.max(width, ...rows.filter(row => row.first).map(row => unionHeading(row.union).length * CHAR_WIDTH.names + 16));
  // Each field's place: with a union, each pointer's mark at an x of its own, so that no two arrows leave
  // the box down one line; and one at a row's end leaves by the box's side, through no row below its own,
  // out the further (out) the higher its row, so that no two go down one line beside the box.
  const spots = new Map();
  let pointers = 0;
  rows.forEach((row, r) => {
    let x = 0;
    row.forEach(([index, f], n) => {
      const wide = unions && n === row.length - 1 ? width - x : widths[n];
      const mid = unions && isPointer(f) ? x + Math.min(wide - 10, 16 + 24 * pointers++) : x + wide / 2;
      const right = n === row.length - 1 && (rows.length === 1 || (unions && isPointer(f)));
      spots.set(index, {x, y: tops[r], width: wide, mid, right, out: 0});
      x += widths[n];
    });
  });
  const sideways = [...spots.values()].filter(s => s.right).reverse();
  sideways.forEach((s, k) => { s.out = 10 * k; });
  // Each union's frame: its heading's band over its first member, down to the end of its last.
  const frames = [];
  rows.forEach((row, r) => {
    if (row.first) frames.push({y: tops[r] - UNION_HEAD, height: UNION_HEAD + tall, heading: unionHeading(row.union), between: []});
    else if (unions && row.union !== null && frames.length && row.element === rows[r - 1].element && row.union === rows[r - 1].union) {
      const frame = frames[frames.length - 1];
      frame.between.push(tops[r]);
      frame.height += tall;
    }
  });
  // Each member array's heading, over its elements.
  const groups = grouped.map(m => ({name: m.name, x: spots.get(rows[0][m.from][0]).x,
                                    width: widths.slice(m.from, m.to + 1).reduce((a, b) => a + b, 0)}));
  const heading = found.name + " " + found.short;
  return {rows, shown, widths, named, tall, spots, heading, groups, lead, label, frames,
          width, height: tops.length ? tops[tops.length - 1] + tall : lead + tall};
}

// The words over a union's members, as canvas.py's union_heading().
function unionHeading(union) { return union ? union + ": one of, same bytes" : "one of, same bytes"; }
