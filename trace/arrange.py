"""The picture's arrangement, decided once for both drawings and written into
the record as each step's `layout` (docs/trace.md, "The layout").

A list runs left to right along its one pointer to its own type; a doubly
linked list along the pointer that its other one undoes, the other's arrows
going back below; a tree, an object with two or more such pointers, has its
children in the rows below, each node in a column of its own in order, the
left on the left; an array of pointers is a column, one slot a row, each
slot's chain running right from it. What a variable reaches comes first, in
the frames' order, then what the objects drawn reach; the lost objects come
last, and then the freed objects that nothing points at.

Each step is laid out from the one before (steady.py carries it, and lays
a step out anew here only where its change is not one of the common ones):
where its line changed nothing that leads to an object, the layout is the
one before; else each object keeps its band and its place where it can, and
a new band goes below the others of its kind.
"""

import re
from collections import Counter
from dataclasses import dataclass

import partial_layout
import steady  # which uses this module's functions only once both are read

# The bands of the lost and of the freed come last, in this order, after the live.
KINDS = ("live", "lost", "freed")


def carried(before, entry):
    """An object as carried once a step's entry of it is put in: the entry,
    where it is whole; where it is partial (docs/trace.md), the object as
    carried with each field given replacing the field of its name and each
    other key given replacing that key."""
    if not entry.get("partial"):
        return entry
    now = dict(before)
    now.update((k, v) for k, v in entry.items() if k not in ("fields", "partial"))
    given = {f["name"]: f for f in entry.get("fields") or []}
    if given:
        now["fields"] = [given.get(f["name"], f) for f in before["fields"]]
    return now


def states(record, copies=True):
    """Each step with its objects, carried forward from step 1: (step, {id:
    object}); without copies, one dict, changed in place from step to step."""
    objects = {}
    for step in record["steps"]:
        for id_ in step.get("gone") or []:
            objects.pop(id_, None)
        for found in step.get("objects") or []:
            objects[found["id"]] = carried(objects.get(found["id"]), found)
        yield step, dict(objects) if copies else objects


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


def box_rows(found):
    """An object's fields as the rows of halves both drawings give its box: a
    struct of a few, or one with pointers, one row, so that no arrow leaves
    through a row below; an array, rows of ten elements, or a row for each
    of its arrays; a larger struct, rows of four, fewer where its names are long."""
    fields = found["fields"]
    if any("union" in f for f in fields):
        return [row.fields for row in union_rows(fields)]
    if is_array(found) and fields and all(f["name"].startswith("[") and "][" in f["name"] for f in fields):
        rows = {}
        for f in fields:
            rows.setdefault(f["name"].split("]")[0], []).append(f)
        return list(rows.values())
    if not is_array(found) and len(fields) > 4 and not any(is_pointer(f) for f in fields):
        return _struct_rows(fields)
    size = 10 if is_array(found) else len(fields) if any(is_pointer(f) for f in fields) else 4
    return [fields[n:n + size] for n in range(0, len(fields), size)] or [[]]


@dataclass
class BoxRow:
    """A row of the box of an object with a union: plain fields of one
    element, or the fields of one member of a union, which the rows of the
    union's other members lie over."""
    fields: list
    element: str  # "[1]" for a row of an array's element [1], "" for a struct's
    union: str = None  # the union's own field name (u, [1].u, "" for the object itself), for a member's row
    member: str = None  # the member's name within its union: circle
    first: bool = False  # whether the row is its union's first member


def member_of(field):
    """A union member's field's name within the union: circle.r for u.circle.r."""
    union = field["union"]
    return field["name"][len(union) + 1:] if union and field["name"].startswith(union + ".") else field["name"]


def union_rows(fields):
    """An object with a union, as rows: each array element's plain fields a
    row, and each member of a union a row of its own, one under another,
    for they hold the same bytes."""
    rows = []
    for f in fields:
        union = f.get("union")
        member = re.split(r"[.\[]", member_of(f), maxsplit=1)[0] or member_of(f) if union is not None else None
        element = f["name"].split("]")[0] + "]" if f["name"].startswith("[") else ""
        last = rows[-1] if rows else None
        if last and (last.element, last.union, last.member) == (element, union, member):
            last.fields.append(f)
            continue
        first = union is not None and not (last and (last.element, last.union) == (element, union))
        rows.append(BoxRow([f], element, union, member, first))
    return rows


# A row of a larger struct's box holds names of at most this many characters together (one at
# the least): a struct of long names, as a program's writer or settings, stays as narrow as a panel.
ROW_NAMES = 24


def _struct_rows(fields):
    """A struct of more than four fields, none a pointer, in rows of four, or
    fewer where their names pass ROW_NAMES: by names alone, so that a value
    changed never moves a field to another row."""
    rows = [[]]
    for f in fields:
        if rows[-1] and (len(rows[-1]) == 4 or sum(len(g["name"]) for g in rows[-1]) + len(f["name"]) > ROW_NAMES):
            rows.append([])
        rows[-1].append(f)
    return rows


def ends_right(found, n):
    """Whether field n ends its object's box on the right, in a box of one row,
    so that its arrow may leave by the box's side."""
    rows = box_rows(found)
    return len(rows) == 1 and n == len(rows[0]) - 1


def _undoing(found, objects, own):
    """For each of own (field indices), the others that undo it somewhere among
    the objects of found's type: b's g is a where a's f is b."""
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
    return undoes


def forward_fields(found, objects):
    """The indices of the pointer fields along which found's shape runs: its
    pointers to its own type, less those that undo another: the pointer back
    of a doubly linked list, a parent pointer back up a tree."""
    own = [n for n, f in enumerate(found["fields"]) if is_pointer(f) and own_type(f, found)]
    if len(own) < 2:
        return own
    undoes = _undoing(found, objects, own)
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


class _Band:
    """A band while it is being arranged: its kind (live, lost, freed), its
    form (chain, tree, table) and each object's [row, column]."""

    def __init__(self, kind, form):
        self.kind, self.form = kind, form
        self.at = {}
        self.ends = {}  # the last column of each row's chain
        self.order = None  # a tree's objects in the order of its outline


class _Arranger:
    """Places one step's objects, fresh, into bands."""

    def __init__(self, step, objects):
        self.step, self.objects = step, objects
        self.bands, self.where = [], {}  # where: id -> its band
        self.forward = {}

    def ahead_of(self, found):
        """The forward fields of found's type, worked out once a step."""
        if found["type"] not in self.forward:
            self.forward[found["type"]] = forward_fields(found, self.objects)
        return self.forward[found["type"]]

    def target(self, found, n):
        to = found["fields"][n].get("to") if n < len(found["fields"]) else None
        return to if to in self.objects else None

    def band(self, kind, form):
        self.bands.append(_Band(kind, form))
        return self.bands[-1]

    def put(self, band, id_, row, column):
        band.at[id_] = [row, column]
        self.where[id_] = band

    def column_of(self, id_):
        return self.where[id_].at[id_][1]

    def chain(self, start, kind, where=None):
        """A chain from start along its forward pointer, left to right, in a
        band of its own or from where, (band, row, column); a chain that
        joins one drawn ends just before the object it joins."""
        ids, seen, now = [], set(), start
        while now is not None and now not in self.where and now not in seen:
            ids.append(now)
            seen.add(now)
            ahead = self.ahead_of(self.objects[now])
            now = self.target(self.objects[now], ahead[0]) if ahead else None
        if where is None:
            column = 0
            if now in self.where and now not in seen:
                column = self.column_of(now) - len(ids)
                if column < 0:
                    for band in self.bands:
                        for place in band.at.values():
                            place[1] -= column
                        band.ends = {row: end - column for row, end in band.ends.items()}
                    column = 0
            where = (self.band(kind, "chain"), 0, column)
        band, row, column = where
        for offset, id_ in enumerate(ids):
            self.put(band, id_, row, column + offset)
        if ids:
            band.ends[row] = column + len(ids) - 1

    def tree(self, root, kind, ahead):
        """A tree from root: each node a column of its own, in order (the
        left subtree, the node, then the others), its depth its row."""
        order, depth, todo = [], {}, [(root, 0, False)]
        while todo:
            id_, level, visited = todo.pop()
            if visited:
                order.append(id_)
                continue
            if id_ in depth:
                continue
            depth[id_] = level
            kids = [self.target(self.objects[id_], n) for n in ahead]
            for kid in reversed(kids[1:]):
                if kid is not None and kid not in self.where:
                    todo.append((kid, level + 1, False))
            todo.append((id_, level, True))
            if kids[0] is not None and kids[0] not in self.where:
                todo.append((kids[0], level + 1, False))
        band = self.band(kind, "tree")
        for column, id_ in enumerate(order):
            self.put(band, id_, depth[id_], column)
        band.order = self.outline(root, ahead, set(order))

    def outline(self, root, ahead, nodes):
        """The tree's nodes in the order of its outline: each before its
        children, the left child first."""
        order, todo = [], [root]
        while todo:
            id_ = todo.pop()
            if id_ in order:
                continue
            order.append(id_)
            kids = [self.target(self.objects[id_], n) for n in ahead]
            todo += [kid for kid in reversed(kids) if kid in nodes and kid not in order]
        return order

    def table(self, found, kind):
        """An array of pointers: a column, each slot a row, its chain to its right."""
        band = self.band(kind, "table")
        self.put(band, found["id"], 0, 0)
        for n in range(len(found["fields"])):
            to = self.target(found, n)
            if to is not None and to not in self.where:
                self.chain(to, kind, (band, n, 1))

    def shape(self, id_, kind, where=None):
        found = self.objects[id_]
        if is_table(found, self.objects):
            self.table(found, kind)
            return
        ahead = self.ahead_of(found)
        if len(ahead) > 1:
            self.tree(id_, kind, ahead)
        else:
            self.chain(id_, kind, where)

    def queued(self, ids):
        order = {id(b): n for n, b in enumerate(self.bands)}
        return sorted(ids, key=lambda i: (order[id(self.where[i])], self.where[i].at[i][0], self.where[i].at[i][1]))

    def onward(self, kind):
        """What the objects drawn point to, not yet drawn: beside an object at
        its chain's end, else in a band of its own."""
        queue = self.queued(self.where)
        for id_ in queue:
            found = self.objects[id_]
            for n in range(len(found["fields"])):
                to = self.target(found, n)
                if to is None or to in self.where:
                    continue
                band = self.where[id_]
                row, column = band.at[id_]
                beside = (band.form == "chain" and band.ends.get(row) == column
                          and len(self.ahead_of(self.objects[to])) < 2 and not is_table(self.objects[to], self.objects))
                before = set(self.where)
                self.shape(to, band.kind if beside else kind, (band, row, column + 1) if beside else None)
                queue += self.queued(set(self.where) - before)

    def arrange(self):
        # What a variable reaches, from the objects nothing else points at (the
        # start of a list, the root of a tree) to those inside a shape.
        objects = self.objects
        roots = [reached(v) for _, v in variables(self.step)]
        inside = {self.target(o, n) for o in objects.values() for n in self.ahead_of(o)
                  if self.target(o, n) != o["id"]}
        for id_ in sorted(roots, key=lambda i: i in inside):
            if id_ in objects and id_ not in self.where:
                self.shape(id_, "live")
                self.onward("live")
        rest = [id_ for id_ in sorted(objects) if id_ not in self.where]
        for kind, which in (("live", lambda o: not o.get("lost") and not o.get("freed")),
                            ("lost", lambda o: o.get("lost")),
                            ("freed", lambda o: True)):
            group = [id_ for id_ in rest if id_ not in self.where and which(objects[id_])]
            from_group = {f.get("to") for id_ in group for f in objects[id_]["fields"]}
            # A chain is placed from its first object; a ring from any of its.
            for id_ in [i for i in group if i not in from_group] + group:
                if id_ not in self.where:
                    self.shape(id_, kind)
                    self.onward(kind)
        return [b for b in self.bands if b.at]


def _chain_shape(band, arranger):
    """A chain band's shape, and its along and back fields' names."""
    objects = arranger.objects
    ids = sorted(band.at, key=lambda i: band.at[i][::-1])
    # The chain begins at its first object with a pointer to its own type: what
    # holds it (a std::list's own object, a struct of its head) may stand before it.
    chained = [i for i in ids if arranger.ahead_of(objects[i])]
    if not chained:
        return ("array" if len(ids) == 1 and is_array(objects[ids[0]]) else "row"), None
    ids = ids[ids.index(chained[0]):]
    first = objects[ids[0]]
    ahead = arranger.ahead_of(first)
    own = [n for n, f in enumerate(first["fields"]) if is_pointer(f) and own_type(f, first)]
    back = [first["fields"][n]["name"] for n in own if n not in ahead]
    if len(back) == 1:
        return "doubly", back[0]
    last = objects[ids[-1]]
    closed = len(ids) > 1 and arranger.target(last, ahead[0]) == ids[0]
    return ("ring" if closed else "list"), None


def _written(band, arranger):
    """A band in the record's form, without its rails and margin."""
    order = band.order or sorted(band.at, key=lambda i: (band.at[i][0], band.at[i][1]))
    along = []
    for id_ in order:
        found = arranger.objects[id_]
        for n in arranger.ahead_of(found):
            if found["fields"][n]["name"] not in along:
                along.append(found["fields"][n]["name"])
    back = None
    if band.kind != "live":
        shape = band.kind
    elif band.form != "chain":
        shape = band.form
    else:
        shape, back = _chain_shape(band, arranger)
    written = {"shape": shape, "objects": order, "at": [list(band.at[i]) for i in order]}
    if along:
        written["along"] = along
    if back:
        written["back"] = back
    written["rails"], written["margin"] = [], []
    return written


@dataclass
class Place:
    """Where an object stands on a drawing's grid: its row among all the
    picture's rows, its column, and the rows it spans (a table's slots)."""
    row: int
    column: int
    span: int = 1


@dataclass
class Row:
    """One row of the grid: the kind of its band (live, lost, freed) and how
    it is drawn: chain, tree, outline (a tree folded, a node a row) or table."""
    kind: str
    shape: str


def kind_of(band):
    return band["shape"] if band["shape"] in ("lost", "freed") else "live"


def tree_like(band):
    """Whether a band holds a tree: a tree's, or the lost or freed nodes of one."""
    return band["shape"] == "tree" or (kind_of(band) != "live" and len(band.get("along") or []) > 1)


def table_like(band, objects):
    first = objects.get(band["objects"][0]) if band["objects"] else None
    return band["shape"] == "table" or (kind_of(band) != "live" and first is not None and is_table(first, objects))


def least_below(layout):
    """The least column of any band where it is below 0, else 0: the bands
    that have a column below 0 are drawn moved right by as much (docs/trace.md)."""
    return min([0] + [at[1] for band in layout["bands"] for at in band["at"]])


def grid(layout, objects, outline=False):
    """The layout's bands as one grid of rows, for a drawing: each band's rows
    one under another, of the objects drawn (those in objects). With outline,
    a tree is folded into an outline: each node a row of its own, in the
    band's order, its depth its column. Returns ([Row], {id: Place})."""
    rows, places = [], {}
    below = least_below(layout)
    for band in layout["bands"]:
        kind = kind_of(band)
        # The bands with a column below 0 move right together, so that the least is 0.
        least = below if any(at[1] < 0 for at in band["at"]) else 0
        shown = [(id_, at) for id_, at in zip(band["objects"], band["at"]) if id_ in objects]
        if not shown:
            continue
        if outline and tree_like(band):
            for id_, (depth, _) in shown:
                places[id_] = Place(len(rows), depth)
                rows.append(Row(kind, "outline"))
            continue
        form = "tree" if tree_like(band) else "table" if table_like(band, objects) else "chain"
        if form == "tree":  # left to right, as its arrows are drawn
            shown.sort(key=lambda placed: placed[1][1])
        spans = [len(objects[id_]["fields"]) if form == "table" and is_table(objects[id_], objects) else 1
                 for id_, _ in shown]
        # Only the band's rows that hold an object drawn: a drawing of the
        # objects near the line may leave out a tree's whole depth.
        held = sorted({row + n for (_, (row, _)), span in zip(shown, spans) for n in range(span)})
        kept = {row: n for n, row in enumerate(held)}
        first = len(rows)
        for (id_, (row, column)), span in zip(shown, spans):
            places[id_] = Place(first + kept[row], column - least, span)
        rows += [Row(kind, form) for _ in held]
    return rows, places


# The grid's rows whose arrows leave their boxes downwards.
DOWNWARDS = ("tree", "outline")


def _railed(found, n, to, rows, places, rightmost):
    """Whether field n's arrow goes by a rail: to an object further down than
    the next row, last in its row, where the arrow leaves its box downwards,
    or by a side that nothing stands right of."""
    here, there = places[found["id"]], places[to]
    row = here.row + (n if here.span > 1 else 0)
    if there.row <= row + 1 or there.column < rightmost.get(there.row, there.column):
        return False
    if rows[row].shape in DOWNWARDS or not ends_right(found, n):
        return here.span == 1 or rows[row].shape in DOWNWARDS
    return here.span == 1 and here.column >= rightmost.get(here.row, here.column)


def route(layout, objects):
    """Fills each band's rails and margin, from where the layout puts its objects."""
    rows, places = grid(layout, objects)
    rightmost = {}
    for place in places.values():
        if place.span == 1:
            rightmost[place.row] = max(rightmost.get(place.row, place.column), place.column)
    for band in layout["bands"]:
        order = band["objects"] if tree_like(band) else []
        band["rails"], band["margin"] = [], []
        for id_ in band["objects"]:
            found = objects[id_]
            for n, field in enumerate(found["fields"]):
                to = field.get("to") if is_pointer(field) and not field.get("unset") else None
                if to not in places:
                    continue
                arrow = [id_, field["name"]]
                # In an outline, a node's later child is further down than the next line.
                later = to in order and order.index(to) > order.index(id_) + 1
                if later or _railed(found, n, to, rows, places, rightmost):
                    band["rails"].append(arrow)
                if places[to].row < places[id_].row + (n if places[id_].span > 1 else 0):
                    band["margin"].append(arrow)
    return layout


def fresh(step, objects):
    """The step's layout worked out from nothing, rails and margin aside."""
    arranger = _Arranger(step, objects)
    return {"bands": [_written(b, arranger) for b in arranger.arrange()]}


def _shifted(band, before_at):
    """Where every object the band shares with its band before moved along by
    one amount, the band moved back by it: a column may go below 0, the
    picture's left being the least column (a node put first keeps the rest)."""
    moved = {at[1] - before_at[id_][1] for id_, at in zip(band["objects"], band["at"])
             if id_ in before_at and before_at[id_][0] == at[0]}
    if len(moved) == 1:
        by = moved.pop()
        if by:
            band["at"] = [[row, column - by] for row, column in band["at"]]


def _turned(band, before):
    """Whether the band is the ring it was before, begun from another of its objects."""
    ids, was = band["objects"], before["objects"]
    if band["shape"] != "ring" or before["shape"] != "ring" or len(ids) != len(was) or ids[0] not in was:
        return False
    start = was.index(ids[0])
    return was[start:] + was[:start] == ids


def settle(layout, before):
    """The fresh layout made as like the one before as it can be: each band
    where its objects' band was, each object at its place where all of its
    band moved alike; a new band below the others of its kind."""
    if before is None:
        return layout
    was = {id_: k for k, band in enumerate(before["bands"]) for id_ in band["objects"]}
    matched, taken = {}, set()
    for k, band in enumerate(layout["bands"]):
        votes = Counter(was[i] for i in band["objects"] if i in was)
        for old, _ in votes.most_common():
            if old not in taken and kind_of(before["bands"][old]) == kind_of(band):
                matched[k] = old
                taken.add(old)
                break
    for k, old in matched.items():
        band, before_band = layout["bands"][k], before["bands"][old]
        if "key" in before_band:
            band["key"] = before_band["key"]
        if _turned(band, before_band):
            band["objects"], band["at"] = list(before_band["objects"]), [list(a) for a in before_band["at"]]
        else:
            _shifted(band, dict(zip(before_band["objects"], before_band["at"])))
    order = sorted(range(len(layout["bands"])), key=lambda k: (
        KINDS.index(kind_of(layout["bands"][k])), k not in matched, matched.get(k, k)))
    return {"bands": [layout["bands"][k] for k in order]}


def layout_of(step, objects, before=None):
    """The step's layout, from the one before where there is one."""
    return route(settle(fresh(step, objects), before), objects)


def arrange(record):
    """Writes each step's layout into the record: whole on step 1, and on each
    later step where it changed, partial, only what the step's change moved
    (docs/trace.md); a step costs what its change does (steady.py)."""
    carried = steady.Steady()
    for step, objects in states(record, copies=False):
        step.pop("layout", None)
        written = carried.step(step, objects)
        if written is not None:
            step["layout"] = written
    return record


def layouts(record, copies=True):
    """Each step with its objects and its whole layout, carried forward; a
    record without one is arranged here, as arrange() would. Without
    copies, the objects are one dict, changed in place from step to step."""
    before = None
    arranged = any("layout" in step for step in record["steps"])
    for step, objects in states(record, copies):
        if arranged:
            if step.get("layout"):
                before = partial_layout.applied(before, step["layout"])
        else:
            before = layout_of(step, objects, before)
        yield step, objects, before


def old_grid(step, objects, outline=False):
    """The step's fresh layout as the page's script still places it:
    {"bands": [{"kind", "shape"}], "at": {id: [row, column, rows spanned]}}."""
    rows, places = grid(layout_of(step, objects), objects, outline)
    return {"bands": [{"kind": r.kind, "shape": r.shape} for r in rows],
            "at": {id_: [p.row, p.column, p.span] for id_, p in places.items()}}
