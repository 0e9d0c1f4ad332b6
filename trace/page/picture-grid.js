// The record's layout as the picture's grid of rows, each band's rows in
// turn: a tree as a tree or, folded, as an outline. It arranges nothing.
const HEADINGS = {
  lost: "lost: nothing reaches these objects any more, and they are never freed",
  freed: "freed: given back, and nothing points at them",
};
// Whether a row's arrows all leave their boxes downwards.
const downwards = row => row.shape === "tree" || row.shape === "outline";

// {bands: the rows drawn, each {kind, shape}; at: Map id -> [row, column,
// rows spanned]; rails and margin: Sets of "id field"; placed: Map id ->
// [band, row, column], the record's own}. The bands' objects
// not at the step are left out, so that a layout written by hand is drawn
// as far as it holds. With outline, a tree is a fold: each node a row of
// its own in the order of its band's objects, its column its depth.
function gridOf(layout, objects, outline) {
  const bands = [], at = new Map(), rails = new Set(), margin = new Set(), placed = new Map();
  (layout.bands || []).forEach((band, index) => {
    const kind = HEADINGS[band.shape] ? band.shape : "live";
    const here = (band.objects || []).map((id, n) => [id, (band.at || [])[n] || [0, n]]).filter(([id]) => objects.has(id));
    for (const [id, [row, column]] of here) placed.set(id, [index, row, column]);
    if (band.shape === "tree" && outline) {
      for (const [id, [depth]] of here) {
        at.set(id, [bands.length, depth, 1]);
        bands.push({kind, shape: "outline"});
      }
    } else {
      const shape = band.shape === "tree" || band.shape === "table" ? band.shape : "chain";
      const first = bands.length;
      // The table itself spans a row for each of its slots.
      const span = (id, [row, column]) => shape === "table" && row === 0 && column === 0 ? Math.max(1, objects.get(id).fields.length) : 1;
      const height = Math.max(1, ...here.map(([id, where]) => where[0] + span(id, where)));
      for (let n = 0; n < height; n++) bands.push({kind, shape});
      for (const [id, where] of here) at.set(id, [first + where[0], where[1], span(id, where)]);
    }
    for (const [id, field] of band.rails || []) rails.add(id + " " + field);
    for (const [id, field] of band.margin || []) margin.add(id + " " + field);
  });
  return {bands, at, rails, margin, placed};
}

// Whether the record's layout has a tree: the picture may fold it into an outline.
const hasTree = layout => (layout.bands || []).some(b => b.shape === "tree");
