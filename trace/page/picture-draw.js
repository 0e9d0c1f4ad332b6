// The picture as SVG: each step's plan drawn at the run's scale, its boxes,
// tags, names and arrows; where the layout changes, the objects that move
// go there in a short move.

// Where the step's objects go in the picture's units, as the record's layout
// has them: of the step's objects, or of their fold (foldedAt) made already.
function plan(index, whole, outline, room, floors) {
  const step = steps[index], {layout, shown: objects} = whole instanceof Map ? foldedAt(index, whole) : whole;
  const p = {step, objects, names: labelsOf(step, objects), room, layout, outline, ...gridOf(layout, objects, outline)};
  p.floor = floors ? floorOf(floors, p) : null;
  placeBoxes(p);
  placeColumns(p);
  foldLines(p);
  placeArrows(p);
  placeRows(p);
  measure(p);
  return p;
}

// The objects where the record's layout puts them, at the run's scale.
// Where the grid is wider than the panel, a picture of chains or arrays of
// pointers is folded into as many lines as the width needs, and a tree is
// drawn as an outline; one that is wider still, a deep tree or a box wider
// than the panel, runs past the panel's edge, which scrolls.
function showPicture(index, objects, changed) {
  const holder = byId("picture");
  const least = leastScale();
  if (objects.size === 0) {
    const svg = element("svg:svg", {viewBox: "0 0 200 40", width: 200, height: 40, role: "img", "aria-labelledby": "heap-title", "aria-describedby": "objects-text"});
    svg.append(element("svg:text", {x: 10, y: 26}, "no object yet"));
    holder.replaceChildren(svg);
    shownPlaces = new Map();
    return;
  }
  // Planned for the room the run's scale leaves, so that it folds to that.
  const run = scaleOfRun(least);
  const made = planFor(index, objects, run.room, least, run.floors);
  pictureRoom = roomNow();
  // The run's scale, unless this step's picture, folded otherwise, would not fit at it.
  const fit = Math.max(least, Math.min(run.scale, (holder.clientWidth - 2) / made.width));
  const svg = element("svg:svg", {viewBox: -made.reach + " 0 " + made.width + " " + made.height,
                                  width: Math.floor(made.width * fit * 100) / 100, height: Math.floor(made.height * fit * 100) / 100,
                                  role: "img", "aria-labelledby": "heap-title", "aria-describedby": "objects-text",
                                  "data-shapes": [...new Set(made.bands.map(b => b.shape))].join(" ")});
  svg.append(definitions());
  for (const h of made.headings) h.lines.forEach((text, n) => svg.append(element("svg:text", {x: LEFT, y: h.y + n * HEADING_LINE, class: "heading " + h.kind}, text)));
  const inError = errorParts(made.step).objects;
  for (const id of made.at.keys()) svg.append(objectDrawn(made, id, changed, inError));
  for (const arrow of made.arrows) svg.append(arrowDrawn(made, arrow));
  holder.replaceChildren(svg, ...foldButtons(made, fit));
  moveFrom(svg, made);
}
let pictureRoom = "";
const roomNow = () => byId("picture").clientWidth + " " + byId("heap").clientHeight;

// The arrow heads and the hatching of the picture.
function definitions() {
  const defs = element("svg:defs");
  for (const [id, colour] of [["head", "#1b1b1b"], ["head-dangling", "#b3261e"]]) {
    const marker = element("svg:marker", {id, viewBox: "0 0 10 10", refX: "9", refY: "5", markerWidth: "7", markerHeight: "7", orient: "auto-start-reverse"});
    marker.append(element("svg:path", {d: "M0,0 L10,5 L0,10 z", fill: colour}));
    defs.append(marker);
  }
  const hatch = element("svg:pattern", {id: "hatch", width: "6", height: "6", patternUnits: "userSpaceOnUse", patternTransform: "rotate(45)"});
  hatch.append(element("svg:rect", {width: "6", height: "6", fill: "#ececec"}), element("svg:line", {x1: "0", y1: "0", x2: "0", y2: "6", stroke: "#c4c4c4", "stroke-width": "2"}));
  defs.append(hatch);
  return defs;
}

// One object's group: its box (or an array of pointers' slots, framed), its
// fields, its tag and the names over it.
function objectDrawn(p, id, changed, inError) {
  const {at, boxes, tags, xs, tops, names, objects} = p;
  const [band, column, span] = at.get(id), found = objects.get(id);
  const kinds = [];
  if (found.lost) kinds.push("lost");
  if (found.freed) kinds.push("freed");
  if (found.place === "stack") kinds.push("stack");
  if (found.through_freed) kinds.push("via-freed");
  if (inError.has(id)) kinds.push("in-error");
  if (found.more) return markDrawn(p, id);
  const group = element("svg:g", {class: ["object", ...kinds].join(" "), "data-id": String(id)});
  // Where the record's layout places it, whatever the fold.
  const [inBand, row, place] = p.placed.get(id);
  Object.assign(group.dataset, {band: String(inBand), row: String(row), column: String(place)});
  if (changed.objects.has(id)) group.dataset.changed = changed.objects.get(id).join(" ");
  const x0 = xs[column];
  if (span > 1) {
    // The slots of an array of pointers, one column: a frame round them all.
    const first = tops.get(p.rowOf(band, column)).top, last = tops.get(p.rowOf(band + span - 1, column));
    group.append(element("svg:rect", {x: x0 - 4, y: first - 4, width: Math.max(...boxes.get(id).map(b => b.width)) + 8,
                                      height: last.top + boxes.get(id)[span - 1].height - first + 8, class: "whole", rx: 3}));
  }
  boxes.get(id).forEach((box, n) => {
    const top = tops.get(span > 1 ? p.rowOf(band + n, column) : p.rowOf(band, column)).top;
    if (n === 0) group.append(element("svg:text", {x: x0, y: top - 6, class: "heading-text"}, box.heading));
    if (!found.fields.length) group.append(element("svg:rect", {x: x0, y: top, width: box.width, height: box.tall}));
    for (const member of box.groups) {
      group.append(element("svg:rect", {x: x0 + member.x, y: top, width: member.width, height: box.lead, class: "member"}));
      group.append(element("svg:text", {x: x0 + member.x + member.width / 2, y: top + 13, "text-anchor": "middle", class: "field-name"}, member.name));
    }
    box.rows.forEach((fields, r) => fields.forEach(([index, field], k) => fieldDrawn(group, box, x0, top, id, index, field, box.shown[r][k], changed)));
    for (const frame of box.frames) group.append(unionDrawn(frame, x0, top, box.width));
  });
  if (tags.has(id)) {
    // The object's marks, in a tag joined to the bottom of its box.
    const tag = tags.get(id), last = tops.get(span > 1 ? p.rowOf(band + span - 1, column) : p.rowOf(band, column));
    const under = last.top + boxes.get(id)[span - 1].height;
    const frame = element("svg:g", {class: "tag"});
    frame.append(element("svg:path", {d: "M" + (x0 + tag.x) + "," + under + " v" + tag.height + " h" + tag.width + " v" + (-tag.height)}));
    tag.lines.forEach((text, n) => frame.append(element("svg:text", {x: x0 + tag.x + 4, y: under + 13 + n * TAG_LINE,
                                                                       class: "small mark" + (found.lost ? " bad" : "")}, text)));
    group.append(frame);
  }
  const labels = names.get(id) || [];
  if (labels.length) {
    const top = tops.get(p.rowOf(band, column)).top;
    labels.forEach((text, n) => group.append(element("svg:text", {x: x0 + 2, y: top - 44 - (labels.length - 1 - n) * NAMES_LINE, class: "names"}, text)));
    group.append(element("svg:path", {class: "arrow", d: "M" + (x0 + 14) + "," + (top - 38) + " V" + (top - 22), "marker-end": "url(#head)"}));
  }
  return group;
}

// A union's members, framed as one place headed by its name, a dashed line
// between them: one of them, in the same bytes.
function unionDrawn(frame, x0, top, width) {
  const union = element("svg:g", {class: "union"});
  union.append(element("svg:rect", {x: x0, y: top + frame.y, width, height: frame.height, class: "union-frame"}));
  union.append(element("svg:text", {x: x0 + 4, y: top + frame.y + 13, class: "field-name union-heading"}, frame.heading));
  for (const y of frame.between) union.append(element("svg:path", {d: "M" + x0 + "," + (top + y) + " h" + width, class: "union-between"}));
  return union;
}

// A fold's mark: a dashed box headed "N more", its along-pointer's arrow
// leaving it as a box's does.
function markDrawn(p, id) {
  const [band, column] = p.at.get(id), box = p.boxes.get(id)[0], x0 = p.xs[column], top = p.tops.get(p.rowOf(band, column)).top;
  const group = element("svg:g", {class: "more", "data-more": p.objects.get(id).more.band, "data-count": String(p.objects.get(id).more.count)});
  group.append(element("svg:text", {x: x0, y: top - 6, class: "heading-text"}, p.objects.get(id).name));
  group.append(element("svg:rect", {x: x0, y: top, width: box.width, height: box.height, "stroke-dasharray": "6 4"}));
  group.append(element("svg:text", {x: x0 + box.width / 2, y: top + box.height / 2 + 5, "text-anchor": "middle", class: "value"}, "\u2026"));
  return group;
}

// Over each mark, the button that draws its band whole: reached by Tab,
// its ring the page's own.
function foldButtons(p, fit) {
  const made = [];
  for (const [id, [band, column]] of p.at) {
    const found = p.objects.get(id);
    if (!found.more) continue;
    const box = p.boxes.get(id)[0], top = p.tops.get(p.rowOf(band, column)).top;
    const button = element("button", {type: "button", class: "more", "data-more": found.more.band,
                                      style: "left: " + (p.xs[column] + p.reach) * fit + "px; top: " + (top - 22) * fit + "px; width: " +
                                             Math.max(box.width, found.name.length * CHAR_WIDTH.heading) * fit + "px; height: " + (box.height + 22) * fit + "px"});
    button.append(element("span", {class: "unseen"}, found.name + ": draw them all"));
    button.addEventListener("click", () => unfold(found.more.band));
    made.push(button);
  }
  return made;
}

// One field's half: its name over its value, "o" for a pointer drawn as an arrow.
function fieldDrawn(group, box, x0, top, id, index, field, shown, changed) {
  const spot = box.spots.get(index);
  const rect = element("svg:rect", {x: x0 + spot.x, y: top + spot.y, width: spot.width, height: box.tall, "data-field": field.name});
  if (changed.fields.has(id + " " + field.name)) rect.dataset.changed = "field";
  group.append(rect);
  if (box.named) group.append(element("svg:text", {x: x0 + spot.x + spot.width / 2, y: top + spot.y + 13, "text-anchor": "middle", class: "field-name"}, box.label(index, field)));
  const vy = top + spot.y + (box.named ? NAME_ROW : 0) + 17;
  if (shown === "o") {
    group.append(element("svg:circle", {cx: x0 + spot.mid, cy: vy - 5, r: 3, fill: "#1b1b1b", class: "value", "data-shown": shown}));
  } else {
    const centred = MARKERS.includes(shown);
    group.append(element("svg:text", {x: centred ? x0 + spot.mid : x0 + spot.x + spot.width - 8, y: vy,
                                      "text-anchor": centred ? "middle" : "end", class: "value" + (shown === "?" || shown === "!" ? " mark bad" : ""), "data-shown": shown}, shown));
  }
}

// One arrow's path, from its field to its object, the way its plan chose.
function arrowDrawn(p, arrow) {
  const {at, boxes, tags, tops, xs, margins, objects} = p;
  const {id, n, to} = arrow;
  const field = objects.get(id).fields[n];
  const [box, row] = p.fieldBox(id, n);
  const spot = box.spots.get(n), column = at.get(id)[1];
  const top = tops.get(row).top;
  // A dangling pointer's arrow leaves its ! from beside it.
  const fx = xs[column] + spot.mid + (field.dangling ? 6 : 0), fy = top + spot.y + (box.named ? NAME_ROW : 0) + 12;
  const toRow = p.rowOf(at.get(to)[0], at.get(to)[1]), into = tops.get(toRow), toBox = boxes.get(to)[0], toX = xs[at.get(to)[1]];
  let d;
  if (arrow.rail) {
    // Into the child's side by its names' row, clear of the arrow that leaves by its values'.
    d = "M" + fx + "," + fy + (arrow.lane === undefined ? "" : " V" + (tops.get(row).bottom + 8 + arrow.lane * 10)) +
        " H" + arrow.x + " V" + (into.top + toBox.lead + (toBox.named ? NAME_ROW / 2 : 5)) + " H" + (toX + toBox.width + 1);
  } else if (arrow.lane === "straight") {
    d = "M" + fx + "," + fy + " H" + (toX - 1);
  } else {
    const laneY = tops.get(row).bottom + 8 + arrow.lane * 10;
    d = arrow.right ? "M" + fx + "," + fy + " H" + arrow.start + " V" + laneY : "M" + fx + "," + fy + " V" + laneY;
    // Up to a line above: by the left margin, clear of the boxes and tags
    // between, each into another object by a line of the margin of its own.
    const byMargin = toRow < row && !arrow.up;
    if (byMargin) d += " H" + margins.get(to) + " V" + (into.bottom + 8 + arrow.back * 10);
    // Into an object of the first column by the margin, it keeps to its own line of the margin up to it.
    if (!(byMargin && !arrow.cell && at.get(to)[1] === 0)) d += " H" + (arrow.cell ? arrow.end : p.approach.get(to));
    if (arrow.cell) {
      // Into the cell: from above onto its top, else up into its bottom, under any tag below it.
      const tag = tags.get(to), x = arrow.end - toX;
      const tagged = tag && at.get(to)[2] === 1 && x >= tag.x - 2 && x <= tag.x + tag.width + 2 ? tag.height : 0;
      d += toRow > row ? " V" + (arrow.cell.top() - 1) : " V" + (arrow.cell.bottom() + tagged + 1);
    } else {
      // Beside the object, into its left edge at its first row of values.
      d += " V" + (into.top + toBox.lead + (toBox.named ? NAME_ROW : 0) + 12) + " H" + (toX - 1);
    }
  }
  return element("svg:path", {class: "arrow" + (field.dangling ? " dangling" : ""), d,
                              "marker-end": field.dangling ? "url(#head-dangling)" : "url(#head)",
                              "data-from": String(id), "data-field": field.name, "data-to": String(to),
                              ...(arrow.cell ? {"data-into": arrow.cell.name} : {})});
}

// Where each object stood as last drawn, in the picture's units, with its layout.
let shownPlaces = new Map(), shownLayout = null;
// Where the layout changed, each object that stood elsewhere moves from
// there to its place, and the arrows come in as it lands; between steps
// of one layout, and where motion is reduced, nothing moves.
function moveFrom(svg, p) {
  const places = new Map();
  for (const [id, [band, column]] of p.at) places.set(id, [p.xs[column], p.tops.get(p.rowOf(band, column)).top]);
  const moving = shownLayout !== null && shownLayout !== p.layout && !matchMedia("(prefers-reduced-motion: reduce)").matches;
  if (moving) {
    const moved = new Set();
    for (const group of svg.querySelectorAll("g.object")) {
      const id = Number(group.dataset.id), was = shownPlaces.get(id), now = places.get(id);
      if (!was || (was[0] === now[0] && was[1] === now[1])) continue;
      moved.add(String(id));
      group.animate([{transform: "translate(" + (was[0] - now[0]) + "px, " + (was[1] - now[1]) + "px)"}, {transform: "none"}],
                    {duration: MOVE_MS, easing: "ease-out"});
    }
    // An arrow to or from a moving object is drawn where it lands: hidden
    // while the objects move, it comes in as they land, in the same time.
    for (const arrow of svg.querySelectorAll(":scope > path.arrow")) {
      if (!moved.has(arrow.dataset.from) && !moved.has(arrow.dataset.to)) continue;
      arrow.animate([{opacity: 0}, {opacity: 0, offset: 0.7}, {opacity: 1}], {duration: MOVE_MS, easing: "linear"});
    }
  }
  shownPlaces = places;
  shownLayout = p.layout;
}
