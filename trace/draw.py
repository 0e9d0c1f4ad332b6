"""Draws a recorded trace: as text for a terminal (trace.txt) and as a page
for a browser (index.html). Knows nothing of gdb: it reads trace.json only,
and says what the record says in the words the record already holds (the
objects' names and short addresses, the changes, the explanations).

Both drawings place the objects alike, on one grid of bands (rows) and
columns that layout() works out and the page's script works out again the
same way: a list runs left to right along its one pointer to its own type;
a doubly linked list along the pointer that its other one undoes, the
other's arrows going back below; a tree, an object with two or more such
pointers, has its children in the bands below, each node in a column of its
own in order, the left on the left, or, where that is wider than there is
room for, is an outline, each node over its children and indented from its
parent, the left first; an array of pointers is a column, one
slot a band, each slot's chain running right from it. What a variable
reaches comes first, in the frames' order, then what the objects drawn reach;
the lost objects come last, under a line that says so, and then the freed
objects that nothing points at.
"""

import json
import os
import re

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")

HEADINGS = {
    "lost": "lost: nothing reaches these objects any more, and they are never freed",
    "freed": "freed: given back, and nothing points at them",
}


def states(record):
    """Each step with its objects, carried forward from step 1: (step, {id: object})."""
    objects = {}
    for step in record["steps"]:
        for id_ in step.get("gone") or []:
            objects.pop(id_, None)
        for found in step.get("objects") or []:
            objects[found["id"]] = found
        yield step, dict(objects)


def variables(step):
    """Every variable of the step, as (frame index or None for a global, variable)."""
    for index, frame in enumerate(step["frames"]):
        for variable in frame["variables"]:
            yield index, variable
    for variable in step.get("globals") or []:
        yield None, variable


def reached(variable):
    """The id of the object a variable is, or points into, or None."""
    if variable.get("object") is not None:
        return variable["object"]
    return variable.get("to")


def labels(step, objects):
    """The names over each object: the variables that point to it or are it;
    a name that two frames hold is given with its frame's, "main: head"."""
    frames_of = {}
    for index, variable in variables(step):
        frames_of.setdefault(variable["name"], set()).add(index)
    found = {}
    for index, variable in variables(step):
        id_ = reached(variable)
        if id_ not in objects:
            continue
        name = variable["name"]
        if len(frames_of[name]) > 1 and index is not None:
            name = step["frames"][index]["function"] + ": " + name
        # A pointer into the object says where in it.
        if variable.get("element") is not None:
            name += " -> [%d]" % variable["element"]
        elif variable.get("offset"):
            name += " -> +%d" % variable["offset"]
        names = found.setdefault(id_, [])
        if name not in names:
            names.append(name)
    return found


def is_pointer(field):
    return "to" in field


def own_type(field, owner):
    """Whether a pointer field points to an object of its owner's type: in
    C, `struct Entry *` into an `Entry` that a typedef names is one."""
    def bare(type_):
        return re.sub(r"\b(struct|union|class)\s+", "", type_).replace("const", "").replace(" ", "")
    written, base = bare(field.get("type", "")), bare(owner["type"])
    return written in (base + "*", "std::unique_ptr<%s>" % base, "std::shared_ptr<%s>" % base)


def is_array(found):
    return found["type"].endswith("]")


def is_table(found, objects):
    """An array of pointers into the objects, such as a hash table's
    buckets: not an array of strings, whose pointers lead to no object."""
    fields = found["fields"]
    return (is_array(found) and len(fields) > 1 and all(is_pointer(f) for f in fields)
            and any(f.get("to") in objects for f in fields))


def forward_fields(found, objects):
    """The indices of the pointer fields along which found's shape runs: its
    pointers to its own type, less those that undo another: the pointer back
    of a doubly linked list, a parent pointer back up a tree."""
    own = [n for n, f in enumerate(found["fields"]) if is_pointer(f) and own_type(f, found)]
    if len(own) < 2:
        return own
    undoes = {n: set() for n in own}
    for one in objects.values():
        if one["type"] != found["type"]:
            continue
        for f in own:
            to = objects.get(one["fields"][f].get("to")) if f < len(one["fields"]) else None
            if to is None or to["type"] != found["type"]:
                continue
            for g in own:
                if g != f and g < len(to["fields"]) and to["fields"][g].get("to") == one["id"]:
                    undoes[f].add(g)
                    undoes[g].add(f)
    back = {n for n in own if len(undoes[n]) > 1}
    kind = sorted(id_ for id_, one in objects.items() if one["type"] == found["type"])
    for f in own:
        for g in sorted(undoes[f]):
            if f in back or g in back or f > g:
                continue
            # Of a pair that undo each other, the one that is empty in the
            # first made of the objects with one of the two empty goes back:
            # a list is most often made from its start. Else the later declared.
            back.add(g)
            for id_ in kind:
                empty_f = objects[id_]["fields"][f].get("to") is None
                empty_g = objects[id_]["fields"][g].get("to") is None
                if empty_f != empty_g:
                    back.discard(g)
                    back.add(f if empty_f else g)
                    break
    return [n for n in own if n not in back]


def layout(step, objects, outline=False):
    """Places the step's objects on a grid: {"bands": [{"kind", "shape"}],
    "at": {id: [band, column, bands spanned]}}, kind 'live', 'lost' or
    'freed', shape 'chain', 'tree', 'outline' or 'table'. With outline, a
    tree is drawn narrow, as an outline: each node a band of its own, the
    node before its children, its depth its column."""
    bands, at, ends, forward = [], {}, {}, {}

    def ahead_of(found):
        """The forward fields of found's type, worked out once a layout."""
        if found["type"] not in forward:
            forward[found["type"]] = forward_fields(found, objects)
        return forward[found["type"]]

    def band(kind, shape):
        bands.append({"kind": kind, "shape": shape})
        return len(bands) - 1

    def target(found, n):
        to = found["fields"][n].get("to") if n < len(found["fields"]) else None
        return to if to in objects else None

    def chain(start, kind, where=None):
        """A chain from start along its forward pointer, left to right, in a
        band of its own or from where, [band, column]; a chain that joins
        one drawn ends just before the object it joins."""
        ids, seen, now = [], set(), start
        while now is not None and now not in at and now not in seen:
            ids.append(now)
            seen.add(now)
            ahead = ahead_of(objects[now])
            now = target(objects[now], ahead[0]) if ahead else None
        if where is None:
            column = 0
            if now in at and now not in seen:
                column = at[now][1] - len(ids)
                if column < 0:
                    for place in at.values():
                        place[1] -= column
                    column = 0
            where = [band(kind, "chain"), column]
        for offset, id_ in enumerate(ids):
            at[id_] = [where[0], where[1] + offset, 1]
        if ids:
            ends[where[0]] = where[1] + len(ids) - 1

    def tree(root, kind, ahead):
        """A tree from root: each node a column of its own, in order (the
        left subtree, the node, then the others), its depth its band below
        the root's."""
        if outline:
            outlined(root, kind, ahead)
            return
        order, depth, todo = [], {}, [(root, 0, False)]
        while todo:
            id_, level, visited = todo.pop()
            if visited:
                order.append(id_)
                continue
            if id_ in depth:
                continue
            depth[id_] = level
            kids = [target(objects[id_], n) for n in ahead]
            for kid in reversed(kids[1:]):
                if kid is not None and kid not in at:
                    todo.append((kid, level + 1, False))
            todo.append((id_, level, True))
            if kids[0] is not None and kids[0] not in at:
                todo.append((kids[0], level + 1, False))
        first = band(kind, "tree")
        for _ in range(max(depth.values())):
            band(kind, "tree")
        for column, id_ in enumerate(order):
            at[id_] = [first + depth[id_], column, 1]

    def outlined(root, kind, ahead):
        todo = [(root, 0)]
        while todo:
            id_, level = todo.pop()
            if id_ in at:
                continue
            at[id_] = [band(kind, "outline"), level, 1]
            kids = [target(objects[id_], n) for n in ahead]
            todo += [(kid, level + 1) for kid in reversed(kids) if kid is not None and kid not in at]

    def table(found, kind):
        """An array of pointers: a column, each slot a band, its chain to its right."""
        first = band(kind, "table")
        for _ in found["fields"][1:]:
            band(kind, "table")
        at[found["id"]] = [first, 0, len(found["fields"])]
        for n in range(len(found["fields"])):
            to = target(found, n)
            if to is not None and to not in at:
                chain(to, kind, [first + n, 1])

    def shape(id_, kind, where=None):
        found = objects[id_]
        if is_table(found, objects):
            table(found, kind)
            return
        ahead = ahead_of(found)
        if len(ahead) > 1:
            tree(id_, kind, ahead)
        else:
            chain(id_, kind, where)

    def onward(kind):
        """What the objects drawn point to, not yet drawn: beside an object at
        its chain's end, else in a band of its own."""
        queue = sorted(at, key=lambda id_: (at[id_][0], at[id_][1]))
        for id_ in queue:
            found = objects[id_]
            for n in range(len(found["fields"])):
                to = target(found, n)
                if to is None or to in at:
                    continue
                row, column = at[id_][0], at[id_][1]
                beside = (bands[row]["shape"] == "chain" and ends.get(row) == column
                          and len(ahead_of(objects[to])) < 2 and not is_table(objects[to], objects))
                before = set(at)
                shape(to, bands[row]["kind"] if beside else kind, [row, column + 1] if beside else None)
                queue += sorted(set(at) - before, key=lambda i: (at[i][0], at[i][1]))

    # What a variable reaches, from the objects nothing else points at (the
    # start of a list, the root of a tree) to those inside a shape.
    roots = [reached(v) for _, v in variables(step)]
    inside = {target(o, n) for o in objects.values() for n in ahead_of(o) if target(o, n) != o["id"]}
    for id_ in sorted(roots, key=lambda i: i in inside):
        if id_ in objects and id_ not in at:
            shape(id_, "live")
            onward("live")
    rest = [id_ for id_ in sorted(objects) if id_ not in at]
    for kind, which in (("live", lambda o: not o.get("lost") and not o.get("freed")),
                        ("lost", lambda o: o.get("lost")),
                        ("freed", lambda o: True)):
        group = [id_ for id_ in rest if id_ not in at and which(objects[id_])]
        from_group = {f.get("to") for id_ in group for f in objects[id_]["fields"]}
        # A chain is placed from its first object; a ring from any of its.
        for id_ in [i for i in group if i not in from_group] + group:
            if id_ not in at:
                shape(id_, kind)
                onward(kind)
    return {"bands": bands, "at": at}


def marks(found):
    """The words under an object's box."""
    said = []
    if found.get("lost"):
        said.append("lost")
    if found.get("freed"):
        said.append("freed, line %s" % (found.get("freed_at") or {}).get("line", "?"))
    if found.get("place") == "stack":
        said.append("stack")
    if found.get("through_freed"):
        said.append("via freed")
    return ", ".join(said)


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


def groups(found):
    """An object's fields as rows of halves: a struct of a few, or one with
    pointers, one row, so that no arrow leaves through a row below; an
    array, rows of ten elements; a larger struct, rows of four."""
    fields = found["fields"]
    if is_array(found) and fields and all(f["name"].startswith("[") and "][" in f["name"] for f in fields):
        # An array of arrays: a row for each of its arrays.
        rows = {}
        for f in fields:
            rows.setdefault(f["name"].split("]")[0], []).append(f)
        return list(rows.values())
    size = 10 if is_array(found) else len(fields) if any(is_pointer(f) for f in fields) else 4
    return [fields[n:n + size] for n in range(0, len(fields), size)] or [[]]


class Canvas:
    """Lines of text drawn into, and where text stands, which no arrow may cross."""

    def __init__(self):
        self.lines = []
        self.taken = set()
        self.arrows = {}  # each place an arrow is drawn through, by the object it points into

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
        ways = []
        for n, (x, y, _) in enumerate(points):
            near = [points[k][:2] for k in (n - 1, n + 1) if 0 <= k < len(points)]
            ways.append({"|" if nx == x else "-" for nx, ny in near if abs(nx - x) + abs(ny - y) == 1})

        def clear(n):
            x, y, _ = points[n]
            if (x, y) not in self.arrows:
                return self.free(x, y) or (x, y) in through
            into, along = self.arrows[x, y]
            return into == to or not (ways[n] & along)
        if all(clear(n) for n in range(len(points))):
            for n, (x, y, char) in enumerate(points):
                into, along = self.arrows.get((x, y), (to, set()))
                if along and "|" in (char, self.lines[y][x]):
                    char = "|"
                self.put(x, y, char, solid=False)
                self.arrows[x, y] = (to, along | ways[n])
            return True
        return False

    def text(self):
        return ["".join(line).rstrip() for line in self.lines]


MARKERS = ("o", "!", "/", "?")

# The shapes whose arrows leave their boxes downwards; an outline's depths,
# this many columns apart; a tree wider than this is drawn as an outline, so
# that with the two columns trace.txt indents a picture by it fits a
# terminal's 80.
DOWNWARDS = ("tree", "outline")
INDENT = 4
TERMINAL = 78


class Box:
    """An object's box as text, or one slot of an array of pointers: its
    heading, then its rows of halves; where each field's value stands, from
    the box's top left corner, for the arrows."""

    def __init__(self, found, objects, slot=None):
        self.heading = "%s %s" % (found["name"], found["short"])
        rows = groups(found) if slot is None else [[found["fields"][slot]]]
        self.shown = [[field_text(f, objects) for f in row] for row in rows]
        self.widths = []
        for row, shown in zip(rows, self.shown):
            for n, (field, text) in enumerate(zip(row, shown)):
                width = max(len(field["name"]), len(text)) + 2
                if n == len(self.widths):
                    self.widths.append(width)
                self.widths[n] = max(self.widths[n], width)
        self.widths = self.widths or [2]  # an object with no field is an empty box
        self.rows = rows
        self.named = any(f["name"] for row in rows for f in row)
        self.tall = 3 if self.named else 2
        self.width = 1 + sum(w + 1 for w in self.widths)
        self.height = 1 + len(rows) * self.tall
        # Each field by its index in the object: (dx, dy, whether an arrow
        # leaves it by the right side, the x of that side).
        self.spots = {}
        index = slot or 0
        for r, row in enumerate(rows):
            at = 1
            for n, text in enumerate(self.shown[r]):
                width = self.widths[n]
                dx = at + (width - 1) // 2 if text in MARKERS else at + width - 2
                right = len(rows) == 1 and n == len(row) - 1
                self.spots[index] = (dx, 1 + r * self.tall + (1 if self.named else 0), right, at + width)
                index += 1
                at += width + 1

    def draw(self, canvas, x, y, heading=True):
        """Draws the box with its top border at y, its heading above it."""
        if heading:
            canvas.put(x, y - 1, self.heading)
        border = "+" + "+".join("-" * w for w in self.widths) + "+"
        canvas.put(x, y, border)
        for r, row in enumerate(self.rows):
            top = y + 1 + r * self.tall
            names, values = "|", "|"
            for n, width in enumerate(self.widths):
                field = row[n] if n < len(row) else None
                shown = self.shown[r][n] if field else ""
                names += (field["name"] if field else "").center(width) + "|"
                values += (shown.center(width) if shown in MARKERS else shown.rjust(width - 1) + " ") + "|"
            if self.named:
                canvas.put(x, top, names, solid="marks")
            canvas.put(x, top + self.tall - 2, values, solid="marks")
            canvas.put(x, top + self.tall - 1, border)


def picture(step, objects, gaps=None):
    """The step's objects as boxes and arrows, as lines of text, a tree wider
    than a terminal, or with arrows it cannot draw (up to a parent), as an
    outline where that draws them, and with a margin for arrows up to a band
    above where they need it. An arrow that cannot be drawn clear of the text
    is said in words instead: into gaps when given, else under the picture."""
    if not objects:
        return ["(no object yet)"]

    def best(outline):
        """The lines, a tree as a tree or an outline, by the margin too
        where that draws more of the arrows."""
        unsaid = []
        lines, shapes = drawn(step, objects, outline, unsaid)
        if unsaid:
            fewer = []
            other, _ = drawn(step, objects, outline, fewer, margin=True)
            if len(fewer) < len(unsaid):
                return other, shapes, fewer
        return lines, shapes, unsaid
    lines, shapes, unsaid = best(False)
    if "tree" in shapes and (max(map(len, lines)) > TERMINAL or unsaid):
        outline, _, narrow = best(True)
        if max(map(len, lines)) > TERMINAL or len(narrow) < len(unsaid):
            lines, unsaid = outline, narrow
    if gaps is not None:
        gaps += unsaid
    elif unsaid:
        lines += [""] + ["arrows not drawn: " + "; ".join(unsaid)]
    return lines


def drawn(step, objects, outline, unsaid, margin=False):
    """picture()'s lines, a tree as a tree or an outline, and the shapes of
    its bands; the arrows it cannot draw, into unsaid. With margin, an arrow
    up to a band above may go by a column left of every object."""
    placed = layout(step, objects, outline)
    bands, at = placed["bands"], placed["at"]
    named = labels(step, objects)
    boxes = {id_: [Box(objects[id_], objects, n) for n in range(span)] if span > 1 else [Box(objects[id_], objects)]
             for id_, (row, column, span) in at.items()}
    # Each column as far left as the boxes of the bands it shares allow: in a
    # tree, a node and the next in order are never in one band, so the
    # columns pack close.
    need = {id_: max([len(boxes[id_][0].heading), len(marks(objects[id_]))] + [b.width for b in boxes[id_]] +
                     [len(name) for name in named.get(id_, [])]) for id_ in at}
    by_column = {}
    for id_, place in at.items():
        by_column.setdefault(place[1], []).append(id_)
    def reaches_on(id_):
        """Whether an object of a chain points into another band, to a column
        right of its own: it must end before that column begins."""
        row, column, span = at[id_]
        return bands[row]["shape"] not in DOWNWARDS and any(
            f.get("to") in at and at[f["to"]][0] != (row + n if span > 1 else row) and at[f["to"]][1] > column
            for n, f in enumerate(objects[id_]["fields"]))

    xs, edge = [], {}
    for column in range(1 + max(by_column)):
        here = by_column.get(column, [])
        # Each column as far left as its bands allow, and past what points on beyond it.
        # A tree's node and the next in order stand half a box apart, so that
        # a left child is plainly left of its parent; an outline's depths, an
        # indent apart; any other column, as far left as its own bands allow.
        step_of = lambda i: {"outline": INDENT, "tree": 1 + need[i] // 2}.get(bands[at[i][0]]["shape"], 1)
        x = max([xs[-1] + max([step_of(i) for i in by_column.get(column - 1, [])], default=1) if xs else 1] +
                [edge[b] + 4 for id_ in here for b in range(at[id_][0], at[id_][0] + at[id_][2]) if b in edge] +
                [xs[-1] + need[id_] + 4 for id_ in by_column.get(column - 1, []) if reaches_on(id_)])
        xs.append(x)
        for id_ in here:
            first, span = at[id_][0], at[id_][2]
            for b in range(first, first + span):
                # A column of slots is headed in its first band only.
                edge[b] = x + (need[id_] if b == first else max(boxes[id_][b - first].width, len(marks(objects[id_]))))

    # By the margin, a column is kept clear for it, left of every object.
    if margin:
        xs = [x + 1 for x in xs]

    def box_of(id_, n):
        """The box a field is drawn in, and the band of it."""
        row, column, span = at[id_]
        return (boxes[id_][n], row + n) if span > 1 else (boxes[id_][0], row)

    # The arrows, each from a pointer field to the object it points into:
    # straight on to the right along its band, or round by a lane below it.
    arrows, lanes = [], {}

    def lane_for(row, low, high):
        """The first lane under row clear of the arrows in it already."""
        used = lanes.setdefault(row, [])
        for k, lane in enumerate(used):
            if all(high + 1 < a or low > b + 1 for a, b in lane):
                lane.append((low, high))
                return k
        used.append([(low, high)])
        return len(used) - 1

    # The column furthest right in each band, of the objects one band tall.
    rightmost = {}
    for band, column, span in at.values():
        if span == 1:
            rightmost[band] = max(rightmost.get(band, column), column)

    def last(id_):
        """Whether nothing stands right of the object in its band."""
        band, column = at[id_][0], at[id_][1]
        return column >= rightmost.get(band, column)

    def sideways(id_, n):
        """Whether a rail leaves by the box's right side: where the field ends
        the box and nothing stands right of it."""
        return at[id_][2] == 1 and boxes[id_][0].spots[n][2] and last(id_)

    def railed(id_, n, to):
        """To an object below the next band, down a rail right of everything
        between, into the object's right side, where nothing stands right of
        it, as in an outline; from the box's right side (sideways), else by a
        lane under it."""
        box, row = box_of(id_, n)
        if at[to][0] <= row + 1:
            return False
        if bands[at[id_][0]]["shape"] == bands[at[to][0]]["shape"] == "outline":
            return True
        return last(to) and (bands[row]["shape"] in DOWNWARDS or not box.spots[n][2] or sideways(id_, n))

    def leaves_down(id_, k):
        """Whether field k's arrow leaves its box downwards: not by the box's
        right side, as a chain's does, or sideways onto a rail."""
        box, row = box_of(id_, k)
        if not box.spots[k][2]:
            return True
        to = objects[id_]["fields"][k]["to"]
        return bands[row]["shape"] in DOWNWARDS and not (railed(id_, k, to) and sideways(id_, k))

    # A rail leaving by a lane takes the lanes nearest its box, the later
    # field the nearer, so that no other arrow of the box runs along or
    # across its way to the right.
    rail_lanes = {}
    for id_, (row, column, span) in at.items():
        for n, field in enumerate(objects[id_]["fields"]):
            to = field.get("to") if is_pointer(field) and not field.get("unset") else None
            if to in at and railed(id_, n, to) and not sideways(id_, n):
                box, band = box_of(id_, n)
                rail_lanes[id_, n] = (band, xs[column] + box.spots[n][0])
    for key, (row, x) in reversed(list(rail_lanes.items())):
        rail_lanes[key] = lane_for(row, x, 10 ** 6)

    for id_, (row, column, span) in at.items():
        for n, field in enumerate(objects[id_]["fields"]):
            to = field.get("to") if is_pointer(field) and not field.get("unset") else None
            if to not in at:
                continue
            box, row = box_of(id_, n)
            dx, dy, right, side = box.spots[n]
            to_row, to_box = at[to][0], boxes[to][0]
            if railed(id_, n, to):
                arrows.append((id_, n, to, "rail", rail_lanes.get((id_, n))))
                continue
            right = right and bands[row]["shape"] not in DOWNWARDS
            x = xs[column] + dx
            if right and to_row == row and at[to][1] > column:
                arrows.append((id_, n, to, "straight", None))
                continue
            start = xs[column] + side + 1 if right else x
            # From above, beside the heading where it leaves room, else onto it.
            beside = len(to_box.heading) + 1 <= to_box.width - 2
            if to_row <= row:
                end = xs[at[to][1]] + to_box.width - 3
            elif beside:
                end = xs[at[to][1]] + len(to_box.heading) + 1
            else:  # onto the heading, left of where arrows come up from below
                end = xs[at[to][1]] + to_box.width - 5
            # Never down the column an arrow of another field leaves the box by, downwards.
            if to_row > row:
                dropping = {xs[column] + box.spots[k][0] for k, f in enumerate(objects[id_]["fields"])
                            if k != n and f.get("to") in at and not f.get("unset") and leaves_down(id_, k)}
                while end in dropping:
                    end += 1
            # Up to a line above in an outline, as to a parent, the lane holds
            # every way it may go in by: the first is seldom clear there.
            ways = [start, end] + ([xs[at[to][1]] + 2, xs[at[to][1]] + to_box.width - 5]
                                   if to_row <= row and bands[row]["shape"] == "outline" else [])
            # Up to a band above, past others, it may go by the margin, along
            # a lane of its own under that band.
            back = None
            if margin and to_row < row and bands[row]["shape"] != "outline":
                ways.append(0)
                back = lane_for(to_row, 0, xs[at[to][1]] + 2)
            arrows.append((id_, n, to, lane_for(row, min(ways), max(ways)), (start, end, right, beside, back)))

    # Each rail right of the objects and the rails beside the lines it passes, the shorter first.
    rails = {}
    for id_, n, to, lane, ends in sorted((a for a in arrows if a[3] == "rail"), key=lambda a: at[a[2]][0] - at[a[0]][0]):
        span = range(at[id_][0], at[to][0] + 1)
        rails[id_, n] = 2 + max([xs[p[1]] + need[i] for i, p in at.items() if p[0] in span] +
                                [x for (i, k), x in rails.items() if at[i][0] <= span[-1] and at[objects[i]["fields"][k]["to"]][0] >= span[0]])

    # Each object's marks hang right under its box, clear of the arrows that leave it downwards.
    drops = {}
    for id_, n, to, lane, ends in arrows:
        if leaves_down(id_, n):
            drops.setdefault(id_, []).append(boxes[id_][n if at[id_][2] > 1 else 0].spots[n][0])
    tagged = {id_: mark_place(marks(objects[id_]), boxes[id_][-1], drops.get(id_, [])) for id_ in at
              if marks(objects[id_])}

    canvas = Canvas()
    tops, y, heading = {}, 0, "live"
    for row, about in enumerate(bands):
        if about["kind"] != heading and about["kind"] in HEADINGS:
            heading = about["kind"]
            canvas.put(0, y, HEADINGS[heading])
            y += 2
        here = [(id_, p) for id_, p in at.items() if p[0] <= row < p[0] + p[2]]
        above = max((len(named.get(id_, [])) for id_, p in here if p[0] == row), default=0)
        tall = max(boxes[id_][row - p[0] if p[2] > 1 else 0].height +
                   (len(tagged[id_][1]) if id_ in tagged and p[0] + p[2] - 1 == row else 0) for id_, p in here)
        top = y + (above + 3 if above else 1)
        for id_, p in here:
            names = named.get(id_, []) if p[0] == row else []
            for k, name in enumerate(names):
                canvas.put(xs[p[1]], top - 3 - len(names) + k, name)
            if names:
                canvas.put(xs[p[1]] + 2, top - 3, "|", solid=False)
                canvas.put(xs[p[1]] + 2, top - 2, "v", solid=False)
        count = len(lanes.get(row, []))
        tops[row] = (top, top + tall, count)
        y = top + tall + (1 + count if count else 0)
        y += 1

    for id_, (row, column, span) in at.items():
        for n, box in enumerate(boxes[id_]):
            top = tops[row + n][0]
            box.draw(canvas, xs[column], top, heading=n == 0)
            if n:  # the slots of one array of pointers, joined into one column
                for join in range(tops[row + n - 1][0] + boxes[id_][n - 1].height, top):
                    canvas.put(xs[column], join, "|")
                    canvas.put(xs[column] + box.width - 1, join, "|")
        if id_ in tagged:
            dx, said = tagged[id_]
            for k, line in enumerate(said):
                canvas.put(xs[column] + dx, tops[row + span - 1][0] + boxes[id_][-1].height + k, line)

    for id_, n, to, lane, ends in arrows:
        box, row = box_of(id_, n)
        dx, dy, right, side = box.spots[n]
        right = lane == "straight" or (ends is None if lane == "rail" else ends[2])
        x, y0 = xs[at[id_][1]] + dx, tops[row][0] + dy
        border = xs[at[id_][1]] + side
        out = [(i, y0, "-") for i in range(x + 1, border)] + [(border, y0, "+")] if right else []
        paths = []
        if lane == "rail":
            # Into the object's side by its names' row, clear of the arrow that leaves by its values'.
            rail, to_y, to_side = rails[id_, n], tops[at[to][0]][0] + 1, xs[at[to][1]] + boxes[to][0].width
            if right:
                away, y1 = out + [(i, y0, "-") for i in range(border + 1, rail)], y0
            else:  # down to its lane, and along it
                y1 = tops[row][1] + 1 + ends
                away = [(x, j, "|") for j in range(tops[row][0] + box.height, y1)] + [(x, y1, "+")]
                away += [(i, y1, "-") for i in range(x + 1, rail)]
            paths.append(away + [(rail, y1, "+")] + [(rail, j, "|") for j in range(y1 + 1, to_y)] + [(rail, to_y, "+")] +
                         [(i, to_y, "-") for i in range(to_side + 1, rail)] + [(to_side, to_y, "<")])
        elif lane == "straight":
            to_x = xs[at[to][1]]
            paths.append(out + [(i, y0, "-") for i in range(border + 1, to_x - 1)] + [(to_x - 1, y0, ">")])
        else:
            start, end, _, beside, back = ends
            bottom = tops[row][1]
            lane_y = bottom + 1 + lane
            if right:
                down = out + [(border + 1, y0, "-"), (start, y0, "+")] + [(start, j, "|") for j in range(y0 + 1, lane_y)]
            else:
                down = [(start, j, "|") for j in range(tops[row][0] + box.height, lane_y)]
            to_row, to_x, width = at[to][0], xs[at[to][1]], boxes[to][0].width
            # Where the arrow comes into its object: the first of these that
            # no text is in the way of.
            if to_row <= row:
                under = [tops[to_row][0] + boxes[to][0].height] + ([tops[to_row][0] + boxes[to][0].height +
                                                                     len(tagged[to][1])] if to in tagged and at[to][2] == 1 else [])
                ways = [(x_in, end_y, "^") for end_y in under for x_in in dict.fromkeys([end, to_x + width - 5, to_x + 2])]
            else:
                ways = [(end, tops[to_row][0] - (1 if beside else 2), "v")]
                ways += [(x_in, tops[to_row][0] - 2, "v") for x_in in (to_x + width - 5, to_x + 2) if x_in != end]
            if back is not None:  # last, by the margin
                ways.append((to_x + 2, under[-1] if at[to][2] == 1 else under[0], "margin"))
            for x_in, end_y, head in ways:
                if head == "margin":
                    back_y = tops[to_row][1] + 1 + back
                    path = down + [(start, lane_y, "+")] + [(i, lane_y, "-") for i in range(1, start)] + [(0, lane_y, "+")]
                    path += [(0, j, "|") for j in range(back_y + 1, lane_y)] + [(0, back_y, "+")]
                    path += [(i, back_y, "-") for i in range(1, x_in)] + [(x_in, back_y, "+")]
                    paths.append(path + [(x_in, j, "|") for j in range(end_y + 1, back_y)] + [(x_in, end_y, "^")])
                    continue
                # Straight on where it goes in just under where it leaves.
                turn = "+" if x_in != start or head == "^" else "|"
                path = down + [(start, lane_y, turn)]
                path += [(i, lane_y, "-") for i in range(min(start, x_in) + 1, max(start, x_in))]
                path += [(x_in, lane_y, turn)] if x_in != start else []
                if head == "^":
                    path += [(x_in, j, "|") for j in range(end_y + 1, lane_y)] + [(x_in, end_y, "^")]
                else:
                    path += [(x_in, j, "|") for j in range(lane_y + 1, end_y)] + [(x_in, end_y, "v")]
                paths.append(path)
        if any(canvas.route(path, through={(border, y0)} if right else (), to=to) for path in paths):
            continue
        # Else, from the right side, the arrow names where it points.
        told = "-> %s %s" % (objects[to]["name"], objects[to]["short"])
        beside = [(i, y0, "-") for i in range(x + 1, border)] + [(border, y0, "+"), (border + 1, y0, "-")]
        room = [(border + 2 + k, y0, " ") for k in range(len(told) + 1)]
        if right and canvas.route(beside + room, through={(border, y0)}, to=to):
            for i, _, _ in room:
                canvas.arrows.pop((i, y0), None)
            canvas.put(border + 2, y0, told)
        else:
            unsaid.append("%s's %s -> %s" % (objects[id_]["name"], objects[id_]["fields"][n]["name"],
                                             objects[to]["name"]))
    return canvas.text(), {band["shape"] for band in bands}


def object_words(found):
    return "%s (%s)" % (found["name"], found["short"])


def pointer_words(variable, objects):
    """Where a pointer points, in words: the object and where in it, and why it dangles."""
    if variable.get("unset"):
        return "?"
    to = objects.get(variable.get("to"))
    if to is not None:
        shown = object_words(to)
        if variable.get("element") is not None:
            shown += ", element %d" % variable["element"]
        elif variable.get("offset"):
            shown += ", %d bytes in" % variable["offset"]
    elif variable.get("address") is None:
        return "/"
    else:
        shown = variable["address"] + " (no object)"
    if variable.get("dangling"):
        # The words of why already name the object, when there is one.
        if to is not None and variable.get("why"):
            return "dangling: " + variable["why"]
        shown += ", dangling: " + (variable.get("why") or "it points at memory given back")
    return shown


def variable_line(variable, objects):
    name = variable["name"]
    if variable.get("optimized_out"):
        return "%s: optimized out" % name
    if variable.get("object") is not None:
        found = objects.get(variable["object"])
        return "%s is %s" % (name, object_words(found) if found else "object %s" % variable["object"])
    if is_pointer(variable):
        text = variable.get("text") or ""
        told = "" if text.startswith("0x") or text in ("", "nullptr", "?") else " = " + text
        return "%s%s -> %s" % (name, told, pointer_words(variable, objects))
    return "%s = %s (%s)" % (name, variable.get("text"), variable.get("type"))


def output_lines(output):
    if not output:
        return ["  (nothing yet)"]
    lines = output.split("\n")
    shown = ["  | " + line for line in lines]
    if lines[-1] == "":
        shown.pop()
    else:
        shown[-1] += "   (no line end yet)"
    return shown


def error_lines(error):
    """One error of a step, the learner's words first, then memcheck's
    headline, then its report, each function named as the source names it."""
    headline = error.get("memcheck") or {"leak": "a leak", "signal": "the signal %s" % error.get("signal")}.get(
        error.get("kind"), "an error")
    lines = ["  !! " + error["explanation"]] if error.get("explanation") else []
    lines.append(("     " if lines else "  !! ") + "memcheck: %s (%s)" % (headline, error.get("kind", "memcheck")))
    lines += ["     | " + line for line in error.get("report") or error.get("detail") or []]
    return lines


def object_notes(objects):
    """The objects' marks in words: freed, on the stack, lost, reached only
    through freed memory."""
    notes = []
    for id_ in sorted(objects):
        found, said = objects[id_], []
        if found.get("lost"):
            said.append("lost: nothing reaches it, and it is never freed")
        if found.get("freed"):
            at = found.get("freed_at") or {}
            said.append("freed by line %s of %s" % (at.get("line", "?"), at.get("file", "?")))
        if found.get("place") == "stack":
            said.append("on the stack of %s" % found.get("frame", "?"))
        if found.get("through_freed"):
            said.append("reached only through freed memory")
        if said:
            notes.append("  %s: %s" % (object_words(found), "; ".join(said)))
    return notes


def ran_line(before, step):
    """The line just run in the step's innermost frame, when that frame ran it."""
    if before is None or len(before["frames"]) < len(step["frames"]):
        return None
    for was, now in zip(before["frames"], step["frames"]):
        if was["function"] != now["function"]:
            return None
    return before["frames"][len(step["frames"]) - 1]["line"]


# The objects a step's text draws whole. Past them, it draws those near the
# line: what the line just wrote, what the innermost frame's variables point
# to, and what those point to; so that trace.txt grows with the steps, not
# with the steps times the objects. The page draws every object at every step.
PICTURE_MOST = 40


def near(step, objects):
    """The objects a step's text draws: all of them, or at most PICTURE_MOST
    near the line."""
    if len(objects) <= PICTURE_MOST:
        return objects
    ids = {found["id"] for found in step.get("objects") or [] if found["id"] in objects}
    for variable in step["frames"][-1]["variables"] if step["frames"] else []:
        for key in ("to", "object"):
            if variable.get(key) in objects:
                ids.add(variable[key])
    for id_ in list(ids):
        ids.update(f["to"] for f in objects[id_]["fields"] if f.get("to") in objects)
    return {id_: objects[id_] for id_ in sorted(ids)[:PICTURE_MOST]}


def step_text(step, objects, number, count, before=None):
    frame = step["frames"][-1]
    drawn = near(step, objects)
    ran = ran_line(before, step)
    lines = ["step %d of %d: %s, line %d, in %s%s" % (number, count, step["file"], step["line"], frame["function"],
                                                      " (line %d just ran)" % ran if ran else ""),
             "  %4d | %s" % (step["line"], step["source"].strip()), ""]
    for error in step.get("errors") or []:
        lines += error_lines(error) + [""]
    for index, f in enumerate(step["frames"]):
        lines.append("  %s, line %d:" % (f["function"], f["line"]))
        lines += ["      " + variable_line(v, objects) for v in f["variables"]] or ["      (no variable)"]
    if step.get("globals"):
        lines.append("  globals:")
        lines += ["      " + variable_line(v, objects) for v in step["globals"]]
    lines.append("")
    if len(drawn) < len(objects):
        lines += ["  %d objects in all; drawn here, the %d near the line (the page draws them all):"
                  % (len(objects), len(drawn)), ""]
    lines += ["  " + line if line else "" for line in picture(step, drawn)]
    notes = object_notes(drawn)
    if notes:
        lines += [""] + notes
    lines += ["", "  output so far:"] + output_lines(step["output"])
    if number > 1:
        lines += ["", "  changed: " + ("; ".join(c["words"] for c in step.get("changes") or []) or "nothing")]
    return lines


def pictures_in(record, function):
    """The steps inside function, each as its line and its picture."""
    out = []
    for step, objects in states(record):
        if step["frames"][-1]["function"] != function:
            continue
        out.append("line %d, about to run: %s" % (step["line"], step["source"].strip()))
        out += ["  " + line if line else "" for line in picture(step, objects)]
        out.append("")
    return "\n".join(out).rstrip() + "\n"


def ending_lines(record):
    """How the run ended, and what the program did run alone where that differs."""
    lines = [record["ended"]["summary"]]
    alone = record.get("alone")
    if alone and not alone.get("same", True):
        lines += ["", "run alone, without valgrind, the program wrote:"] + output_lines(alone.get("output") or "")
        if alone.get("signal"):
            lines.append("and was ended by %s" % alone["signal"])
        elif alone.get("status") is not None:
            lines.append("and exited with status %d" % alone["status"])
        else:
            lines.append("and was still running after 3 seconds, when it was stopped")
        if alone.get("reason"):
            lines.append("why it differs: " + alone["reason"])
    return lines


def text(record, only_errors=False):
    """trace.txt: every step, then how the run ended. With only_errors, only
    the steps that have errors, as the trace prints them to the terminal."""
    steps = record["steps"]
    out = [] if steps else ["no step was recorded", ""]
    before = None
    for number, (step, objects) in enumerate(states(record), 1):
        if not only_errors or step.get("errors"):
            out += step_text(step, objects, number, len(steps), before)
            out += ["", "=" * 72, ""]
        before = step
    out += ending_lines(record)
    return "\n".join(out) + "\n"


PAGE_SCRIPTS = ("metrics.js", "record.js", "panels.js", "boxes.js", "picture-grid.js", "picture-place.js",
                "picture-arrows.js", "picture-scale.js", "picture-draw.js", "present.js", "navigation.js")


def html(record):
    """index.html: one file holding the page, its style, its script and the record."""
    def read(name):
        with open(os.path.join(PAGE, name), encoding="utf-8") as part:
            return part.read()
    # Inside <script>, "</script" or "<!--" in a string could end or change
    # the element: no "<" is left for the HTML parser to see.
    payload = json.dumps(record, separators=(",", ":")).replace("<", "\\u003c")
    page = read("page.html")
    title = record.get("program") or "a program"
    page = page.replace("{{title}}", (title.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")), 2)
    page = page.replace("/*STYLE*/", read("page.css").replace("</", "<\\/"), 1)
    # Plain scripts, one after another in one element, in this order: each
    # later one uses what the earlier ones define.
    script = "\n".join(read(name) for name in PAGE_SCRIPTS).replace("/*TRACE*/null", payload, 1)
    return page.replace("/*SCRIPT*/", script.replace("</script", "<\\/script"), 1)
