// The picture's scale: one for the whole run at a given window and size,
// at which its largest step fits its panel, never under the page's floor.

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
// that fits the panel, else as an outline.
function planFor(index, objects, room, least, floors) {
  let made = plan(index, objects, false, room, floors);
  if (hasTree(layoutAt(index)) && made.width * least > byId("picture").clientWidth - 2) made = plan(index, objects, true, room, floors);
  return made;
}

// The run's scale, and the floors that keep the objects still between
// steps of one layout: for each stretch of steps that share a layout (and
// fold it alike), the most room each object and each row needs in it.
// Worked out again only when the room changes.
let runScale = {key: null};
function scaleOfRun(least, room) {
  const across = byId("picture").clientWidth - 2, tall = pictureHeight();
  const key = [across, Math.round(tall), least, room, presenting()].join(" ");
  if (runScale.key === key) return runScale;
  const floors = new Map();
  const fits = [];
  for (const pass of [0, 1]) {
    const objects = new Map();
    steps.forEach((step, index) => {
      for (const id of step.gone || []) objects.delete(id);
      for (const found of step.objects || []) objects.set(found.id, found);
      if (!objects.size) return;
      const made = planFor(index, objects, room, least, pass ? floors : null);
      if (pass) { fits.push(made.width * least > across ? least : Math.min(across / made.width, tall / made.height)); return; }
      const floor = floorOf(floors, made);
      for (const [id, need] of made.need) floor.need.set(id, Math.max(need, floor.need.get(id) || 0));
      for (const [row, size] of made.rowSizes) {
        const had = floor.rows.get(row) || {above: 0, tall: 0, count: 0};
        floor.rows.set(row, {above: Math.max(had.above, size.above), tall: Math.max(had.tall, size.tall), count: Math.max(had.count, size.count)});
      }
    });
  }
  const most = least * (presenting() ? 4 : 2.5);
  runScale = {key, floors, scale: Math.max(least, Math.min(most, ...fits))};
  return runScale;
}

// The floors of a plan's stretch: its layout, folded as the plan folds it.
function floorOf(floors, made) {
  if (!floors.has(made.layout)) floors.set(made.layout, new Map());
  const byFold = floors.get(made.layout), fold = String(made.outline);
  if (!byFold.has(fold)) byFold.set(fold, {need: new Map(), rows: new Map()});
  return byFold.get(fold);
}
