// The picture's sizes in its own units, before it is scaled to its panel:
// the width of one character of each of its texts, and its rows and gaps.
"use strict";
// The monospaced font's advance at the size page.css gives each text (about
// 0.6 of the size), with a little room: `svg text` 15 px, `.heading` 14 px,
// `.heading-text` and `.names` 13 px, `.small` 12 px.
const CHAR_WIDTH = {value: 9.1, bandHeading: 8.5, names: 7.9, heading: 7.8, tag: 7.3};
// A box: its names' row, its values' row; the gap between columns, the left
// edge, a tag's line, an outline's indent, and a rail's distance from what it passes.
const NAME_ROW = 17, VALUE_ROW = 24, GAP = 36, LEFT = 12, TAG_LINE = 14, INDENT = 24, RAIL = 12;
// The band over a union's members that names it.
const UNION_HEAD = 18;
// A band heading's line, and the lines of the names over an object.
const HEADING_LINE = 18, NAMES_LINE = 16;
// A layout change moves its objects over this long, at most (none where motion is reduced).
const MOVE_MS = 250;
