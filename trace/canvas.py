"""The text's painting of a step's layout: a canvas of characters, the boxes,
and the arrows routed clear of the text. Where the objects stand is the
layout's (trace/arrange.py); here is only how they look in characters."""

from dataclasses import dataclass, field as member

import arrange
from arrange import is_pointer

MARKERS = ("o", "!", "/", "?")

# An outline's depths, this many columns apart; a tree wider than this is
# drawn as an outline, so that with the two columns trace.txt indents a
# picture by it fits a terminal's 80.
INDENT = 4
TERMINAL = 78
# Boxes side by side stand this many columns apart, past what points on from the one before.
GAP = 4
# A lane that runs to the right of everything: its far end.
FAR = 10 ** 6


def field_text(field, objects):
    """What a field's half shows: its text, or for a pointer, o where an
    arrow leaves it, / empty, ? unset, ! dangling where no object is drawn."""
    if field.get("unset"):
        return "?"
    if not is_pointer(field):
        return field.get("text") or ""
    text = field.get("text") or ""
    if field.get("to") in objects:
        mark = "!" if field.get("dangling") else "o"
        return mark if text.startswith("0x") or not text else text + " " + mark
    if field.get("dangling"):
        return "!"
    if field.get("address") is None:
        return "/"
    return text or field["address"]


def mark_place(said, box, drops):
    """An object's marks under its box: (x from the box's left side, lines).
    They stand in the first gap between the arrows that leave the box
    downwards (drops, each an x in the box) that holds them, else in the
    widest, a word or more a line; so that no arrow crosses them, and they
    keep under their own box."""
    edges = sorted(drops)
    if not edges:
        return 0, [said]
    gaps = [(0, edges[0] - 1)] + [(a + 2, b - 1) for a, b in zip(edges, edges[1:])]
    gaps.append((edges[-1] + 2, box.width - 1))
    for start, end in gaps:
        if end - start >= len(said):
            return start, [said]
    start, end = max(gaps, key=lambda g: g[1] - g[0])
    lines = []
    for word in said.split(" "):
        if lines and len(lines[-1]) + 1 + len(word) <= end - start:
            lines[-1] += " " + word
        else:
            lines.append(word)
    return start, lines


def link(a, b):
    """The way a path runs between two of its points, (x, y, char): "|" up
    or down, "-" across; None where they are not neighbours."""
    if abs(a[0] - b[0]) + abs(a[1] - b[1]) != 1:
        return None
    return "|" if a[0] == b[0] else "-"


# The ways a path runs through a point, by its links to the points before and after it.
WAYS = {(a, b): frozenset(w for w in (a, b) if w) for a in ("|", "-", None) for b in ("|", "-", None)}


def ways(points, n):
    return WAYS[link(points[n - 1], points[n]) if n else None,
                link(points[n], points[n + 1]) if n + 1 < len(points) else None]


class Canvas:
    """Lines of text drawn into, and where text stands, which no arrow may cross."""

    def __init__(self):
        self.lines = []
        self.taken = set()
        self.arrows = {}  # each place an arrow is drawn through: (the object it points into, its ways)

    def free(self, x, y):
        return (x, y) not in self.taken and (y >= len(self.lines) or x >= len(self.lines[y]) or self.lines[y][x] == " ")

    def put(self, x, y, text, solid=True):
        """Writes text at (x, y); solid, its places are text no arrow may
        cross; "marks", only those that are not blank."""
        if len(self.lines) <= y:
            self.lines += [[] for _ in range(y + 1 - len(self.lines))]
        line = self.lines[y]
        if len(line) < x + len(text):
            line += " " * (x + len(text) - len(line))
        line[x:x + len(text)] = text
        # What is not blank is never free; a solid text's blanks are kept too.
        if solid is True and " " in text:
            self.taken.update((x + n, y) for n, char in enumerate(text) if char == " ")

    def route(self, points, through=(), to=None):
        """Draws a path of (x, y, char) if every place on it is free, or one
        of through, or an arrow's: arrows may cross, where the one going up
        or down is drawn through, but run along each other, or turn onto
        one another, only into the same object, to."""
        arrows, lines = self.arrows, self.lines
        for n, (x, y, _) in enumerate(points):
            held = arrows.get((x, y))
            if held is None:
                if ((x, y) in self.taken or (y < len(lines) and x < len(lines[y]) and lines[y][x] != " ")) \
                        and (x, y) not in through:
                    return False
            elif held[0] != to and held[1] & ways(points, n):
                return False
        links = [link(a, b) for a, b in zip(points, points[1:])] + [None]
        for n, (x, y, char) in enumerate(points):
            along = arrows[x, y][1] if (x, y) in arrows else set()
            if y >= len(lines):
                lines += [[] for _ in range(y + 1 - len(lines))]
            line = lines[y]
            if along and "|" in (char, line[x]):
                char = "|"
            if len(line) <= x:
                line += " " * (x + 1 - len(line))
            line[x] = char
            arrows[x, y] = (to, along | WAYS[links[n - 1] if n else None, links[n]])
        return True

    def text(self):
        return ["".join(line).rstrip() for line in self.lines]


@dataclass
class Spot:
    """Where a field's value stands in its box, from the box's top left corner."""
    dx: int
    dy: int
    right: bool  # whether an arrow may leave it by the box's right side
    side: int  # the x of that side


def union_heading(union):
    """The words over a union's members, in the line their box draws above them."""
    return "%s: one of, same bytes" % union if union else "one of, same bytes"


def dashes(width):
    """A line between a union's members: they hold the same bytes, one or the other."""
    return "+" + "".join("-" if k % 2 == 0 else " " for k in range(width - 2)) + "+"


class Box:
    """An object's box as text, or one slot of an array of pointers: its
    heading, then its rows of halves; where each field's value stands, from
    the box's top left corner, for the arrows. An object with a union has a
    row for each member, one under another, headed by the union's name and
    that they are one of, in the same bytes; each row's last half reaches
    the box's right side."""

    def __init__(self, found, objects, slot=None):
        self.heading = "%s %s" % (found["name"], found["short"])
        fields = found["fields"] if slot is None else [found["fields"][slot]]
        self.unions = arrange.union_rows(fields) if slot is None and any("union" in f for f in fields) else None
        rows = arrange.box_rows(found) if slot is None else [fields]
        self.shown = [[field_text(f, objects) for f in row] for row in rows]
        self.names = [[arrange.member_of(f) if "union" in f else f["name"] for f in row] for row in rows]
        self.widths = []
        for names, shown in zip(self.names, self.shown):
            for n, (name, text) in enumerate(zip(names, shown)):
                width = max(len(name), len(text)) + 2
                if n == len(self.widths):
                    self.widths.append(width)
                self.widths[n] = max(self.widths[n], width)
        self.widths = self.widths or [2]  # an object with no field is an empty box
        self.rows = rows
        self.named = any(f["name"] for row in rows for f in row)
        self.tall = 3 if self.named else 2
        self.width = 1 + sum(w + 1 for w in self.widths)
        if self.unions:
            self.width = max([self.width] + [len(union_heading(r.union)) + 6 for r in self.unions if r.first])
            self.widths[-1] += self.width - 1 - sum(w + 1 for w in self.widths)
        self.height = 1 + len(rows) * self.tall
        self.spots = {}  # each field's Spot, by its index in the object
        self.marks = {}  # with a union, where each pointer's mark stands in its half, by (row, half)
        index = slot or 0
        for r, row in enumerate(rows):
            at = 1
            for n, (text, width) in enumerate(zip(self.shown[r], self.row_widths(r))):
                dx = at + (width - 1) // 2 if text in MARKERS else at + width - 2
                if self.unions and text in MARKERS and is_pointer(row[n]):
                    # Each pointer's mark a column of its own, so that no two arrows leave the box down one line.
                    self.marks[r, n] = min(width - 2, 2 + 4 * len(self.marks))
                    dx = at + self.marks[r, n]
                right = len(rows) == 1 and n == len(row) - 1
                self.spots[index] = Spot(dx, 1 + r * self.tall + (1 if self.named else 0), right, at + width)
                index += 1
                at += width + 1

    def row_widths(self, r):
        """The widths of row r's halves: with a union, its last reaches the box's right side."""
        if not self.unions:
            return self.widths
        widths = self.widths[:max(1, len(self.rows[r])) - 1]
        return widths + [self.width - 2 - sum(w + 1 for w in widths)]

    def border(self, r):
        """The line over row r (len(rows): the bottom): the union's heading over
        its first member, dashes between its members, else corners where the
        halves of the rows either side of it meet."""
        if self.unions and r < len(self.rows):
            row = self.unions[r]
            if row.first:
                return "+= " + union_heading(row.union) + " " + "=" * (self.width - 5 - len(union_heading(row.union))) + "+"
            if row.union is not None:
                return dashes(self.width)
        corners = {0, self.width - 1}
        for near in (r - 1, r):
            if 0 <= near < len(self.rows):
                at = 0
                for width in self.row_widths(near)[:-1]:
                    at += width + 1
                    corners.add(at)
        return "".join("+" if k in corners else "-" for k in range(self.width))

    def draw(self, canvas, x, y, heading=True, heading_y=None):
        """Draws the box with its top border at y, its heading above it, at heading_y where given."""
        if heading:
            canvas.put(x, y - 1 if heading_y is None else heading_y, self.heading)
        canvas.put(x, y, self.border(0))
        for r, row in enumerate(self.rows):
            top = y + 1 + r * self.tall
            names, values = "|", "|"
            for n, width in enumerate(self.row_widths(r)):
                field = row[n] if n < len(row) else None
                shown = self.shown[r][n] if field else ""
                names += (self.names[r][n] if field else "").center(width) + "|"
                if (r, n) in self.marks:
                    values += (" " * self.marks[r, n] + shown).ljust(width) + "|"
                else:
                    values += (shown.center(width) if shown in MARKERS else shown.rjust(width - 1) + " ") + "|"
            if self.named:
                canvas.put(x, top, names, solid="marks")
            canvas.put(x, top + self.tall - 2, values, solid="marks")
            canvas.put(x, top + self.tall - 1, self.border(r + 1))


@dataclass
class Label:
    """A variable's name over the object it is or points into (text, "py -> corner.y"):
    its name, and the field it points at, where it points at one."""
    text: str
    name: str
    field: str = None


@dataclass
class Over:
    """A name over a box: where it begins, and the x its arrow comes down at, from the box's left side."""
    text: str
    start: int
    x: int


@dataclass
class Named:
    """The names of an object's box: those over it, each with its arrow, in
    the order they are written down; those beside its right side, by the y
    of the row of halves they point into; and whether an arrow over it ends
    at one of its halves, which puts its heading over the names."""
    over: list
    beside: dict
    into: bool

    def width(self, box):
        """How far right of the box's left side its names reach."""
        return max([o.start + len(o.text) for o in self.over] +
                   [box.width + len(text) for text in self.beside.values()] + [0])


def named_at(labels, found, box):
    """Where each of an object's labels goes: a pointer at a half of the
    box's first row comes down onto that half, one at a half of a row below
    points into that row from beside the box, and the others come down at the
    box's left, as to the whole object."""
    index = {f["name"]: n for n, f in enumerate(found["fields"])}
    over, beside = [], {}
    for label in labels:
        spot = box.spots.get(index.get(label.field)) if box is not None and label.field else None
        if spot is not None and spot.dy >= box.tall:
            said = "<- %s (%s)" % (label.name, label.field)
            beside[spot.dy] = beside[spot.dy] + ", " + said[3:] if spot.dy in beside else said
        else:
            over.append(Over(label.text, 0, spot.dx if spot is not None else 2))
    # The arrows come down left to right, each name right of the arrows before it.
    over.sort(key=lambda o: o.x)
    stems = []
    for o in over:
        o.start = max([o.x - 2 if o.x != 2 else 0] + [x + 2 for x in stems if x != o.x])
        stems.append(o.x)
    return Named(over, beside, any(o.x != 2 for o in over))


@dataclass
class Ends:
    """An arrow by a lane: where it leaves (start), where it goes in (end),
    whether it leaves by its box's right side, whether it goes in from above
    beside the heading, its lane under the band above, by the margin, and
    the half it points at."""
    start: int
    end: int
    right: bool
    beside: bool
    back: int = None
    cell: int = None  # for a pointer at a field of the object: the x of that field's half, which it goes in by where it can


@dataclass
class Arrow:
    """A pointer field's arrow, from object source's field n into object to:
    its way ("rail", "straight" on along its row, or "lane", round by a
    lane under its row), that lane, and for a lane, its ends."""
    source: int
    n: int
    to: int
    way: str
    lane: int = None
    ends: Ends = None


@dataclass
class RowSpan:
    """A grid row as drawn: the y of its boxes' top, of their bottom, and the lanes under it."""
    top: int
    bottom: int
    lanes: int


@dataclass
class Painted:
    """A picture's lines, and the shapes of its rows."""
    lines: list
    shapes: set = member(default_factory=set)
