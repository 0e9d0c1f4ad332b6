"""Each step's layout from the one before, at the cost of what the step's
line changed: the common changes (a node put first or last in a list, a new
object, an object freed where it stands, a freed first node left behind by
the list) place what they move without passing over any band; any other
change lays the step out anew (arrange.layout_of) and writes what moved.

A variable decides the layout only where it places a shape: the roots are
told as arrange's _Arranger places them, and a root at an object whose band
an earlier root begins places nothing (it is within that root's reach).
"""

from dataclasses import dataclass, field, replace

import arrange
from partial_layout import partial


@dataclass(frozen=True)
class _Pointer:
    """One pointer field of an object: its index among the fields, its name,
    the id it leads to (or None) and whether it was never set."""
    index: int
    name: str
    to: object
    unset: bool


@dataclass(frozen=True)
class _Entry:
    """What the layout depends on of an object: its type, its marks, how many
    fields it has, and its pointers."""
    type: str
    lost: bool
    freed: bool
    size: int
    pointers: tuple

    def alike(self, other):
        """Whether other is of this type, marks and fields, its pointers aside."""
        return replace(self, pointers=len(self.pointers)) == replace(other, pointers=len(other.pointers))


def _entry(found):
    return _Entry(found["type"], bool(found.get("lost")), bool(found.get("freed")), len(found["fields"]),
                  tuple(_Pointer(n, f["name"], f.get("to"), bool(f.get("unset")))
                        for n, f in enumerate(found["fields"]) if arrange.is_pointer(f)))


@dataclass
class _Moved:
    """A common change's layout, with the edits of the bands it changed (by
    key), and the test that the roots after it are those it expects of the
    roots before."""
    layout: dict
    edits: dict
    expected: object


def _own(found):
    return [n for n, f in enumerate(found["fields"]) if arrange.is_pointer(f) and arrange.own_type(f, found)]


@dataclass
class _Change:
    """What a step changed of the graph of the objects."""
    new: list = field(default_factory=list)
    changed: list = field(default_factory=list)  # (id, its entry before)
    gone: list = field(default_factory=list)

    def __bool__(self):
        return bool(self.new or self.changed or self.gone)


class Steady:
    """The layout carried from step to step, with what lets a step move only
    what its change moves: each object's band, and who points at each."""

    def __init__(self):
        self.layout = None  # the whole layout of the step before
        self.graph = {}  # id -> _entry
        self.into = {}  # id -> the ids whose pointers lead to it
        self.band_of = {}  # id -> its band's key
        self.roots = None
        self.keys = 0
        self.forward = {}  # type -> its forward fields, for a type of two or more own pointers
        self.objects = {}
        self.by_key = {}  # key -> band, of the layout carried
        self.dead_in = 0  # as _dead_in() counts them

    # What changed, and what the roots are.

    def _point(self, id_, entry, by):
        for pointer in entry.pointers:
            if pointer.to is not None:
                self.into.setdefault(pointer.to, set())
                (self.into[pointer.to].add if by else self.into[pointer.to].discard)(id_)

    def _changed(self, step, objects):
        change = _Change()
        for id_ in step.get("gone") or []:
            if id_ in self.graph:
                entry = self.graph.pop(id_)
                self._point(id_, entry, False)
                self.forward.pop(entry.type, None)
                change.gone.append(id_)
        for found in step.get("objects") or []:
            id_ = found["id"]
            now, was = _entry(objects[id_]), self.graph.get(id_)
            if now == was:
                continue
            if was is None:
                change.new.append(id_)
            else:
                change.changed.append((id_, was))
                self._point(id_, was, False)
            self._point(id_, now, True)
            self.graph[id_] = now
            if self._undoes(objects[id_], was, now):
                self.forward.pop(now.type, None)
        return change

    def _undoes(self, found, was, now):
        """Whether a change of found can change its type's forward fields: it
        has two or more pointers to its type, and one of them leads (or led)
        to an object that points back at it, or its type has a pointer back."""
        own = _own(found)
        if len(own) < 2:
            return False
        if found["type"] in self.forward and self.forward[found["type"]] != own:
            return True
        targets = {p.to for entry in (was, now) if entry for p in entry.pointers if p.index in own}
        for to in targets & set(self.objects):
            other = self.objects[to]
            if other["type"] == found["type"] and any(
                    other["fields"][g].get("to") == found["id"] for g in own if g < len(other["fields"])):
                return True
        return False

    def ahead(self, found):
        """Its type's forward fields, as _Arranger has them."""
        own = _own(found)
        if len(own) < 2:
            return own
        if found["type"] not in self.forward:
            self.forward[found["type"]] = arrange.forward_fields(found, self.objects)
        return self.forward[found["type"]]

    def pointers_in(self, id_):
        """The objects whose pointers lead to id_."""
        return {s for s in self.into.get(id_, ()) if s in self.objects}

    def _inside(self, id_):
        """Whether an object's forward pointer leads to id_, as _Arranger's inside."""
        for s in self.pointers_in(id_):
            found = self.objects[s]
            if s != id_ and any(found["fields"][n].get("to") == id_ for n in self.ahead(found)):
                return True
        return False

    def _roots(self, step, band_of, bands):
        """The roots that place a shape, in the order they place it."""
        found = [arrange.reached(v) for _, v in arrange.variables(step)]
        found = [r for r in found if r in self.objects and r in band_of]
        claimed, placing = set(), []
        for r in sorted(found, key=self._inside):
            key = band_of[r]
            if key in claimed or r in placing:
                continue
            placing.append(r)
            if bands[key]["objects"][0] == r:
                claimed.add(key)
        return placing

    # Laying out.

    def step(self, step, objects):
        """The step's layout as the record writes it: whole at the first
        step, partial after, or None where nothing moved."""
        self.objects = objects
        change = self._changed(step, objects)
        if self.layout is None:
            return self._anew(step, objects)
        if not change:
            if self._roots(step, self.band_of, self.by_key) == self.roots:
                return None
            made = self._left_behind(step)
        else:
            made = self._common(change)
        if made is None:
            return self._anew(step, objects)
        layout, edits, expected = made.layout, made.edits, made.expected
        # The band_of kept is the new layout's from here: _anew makes its own.
        for key, edit in edits.items():
            for id_ in edit["objects"] if "objects" in edit else [e[0] for e in edit.get("in") or []]:
                self.band_of[id_] = key
        by_key = {band["key"]: band for band in layout["bands"]} if edits else self.by_key
        roots = self._roots(step, self.band_of, by_key)
        if not expected(self.roots, roots):
            return self._anew(step, objects)
        written = partial(self.layout, layout, edits)
        self.layout, self.roots, self.by_key = layout, roots, by_key
        return written

    def _bands_from(self, layout):
        self.band_of = {id_: band["key"] for band in layout["bands"] for id_ in band["objects"]}

    def _anew(self, step, objects):
        """The step laid out anew over every object, its bands keyed as before."""
        before = self.layout
        layout = arrange.layout_of(step, objects, before)
        for band in layout["bands"]:
            if "key" not in band:
                band["key"], self.keys = self.keys, self.keys + 1
        self._bands_from(layout)
        self.layout, self.by_key = layout, {band["key"]: band for band in layout["bands"]}
        self.dead_in = self._dead_in()
        self.roots = self._roots(step, self.band_of, self.by_key)
        if before is None:
            return layout
        return partial(before, layout)

    def _dead_in(self):
        """How many arrows go from an object of a live band into one of a
        lost or freed band: where there are none, a band put in or taken out
        after the live bands moves no arrow's route."""
        kinds = {band["key"]: arrange.kind_of(band) for band in self.layout["bands"]}
        count = 0
        for id_, entry in self.graph.items():
            if kinds.get(self.band_of.get(id_)) == "live":
                count += sum(1 for p in entry.pointers
                             if not p.unset and p.to in self.objects and kinds.get(self.band_of.get(p.to)) != "live")
        return count

    def _new_key(self):
        self.keys += 1
        return self.keys - 1

    def _common(self, change):
        """The layout after one of the common changes, with the bands' edits
        and the roots expected of the roots before; None for any other."""
        if change.gone:
            return None
        if change.new and not change.changed:
            return self._added(change.new)
        if change.changed and not change.new:
            if all(self._to_nothing(id_, was) for id_, was in change.changed):
                return _Moved(self.layout, {}, lambda was, now: now == was)
            marks = all(not was.freed and self.graph[id_] == replace(was, freed=True) for id_, was in change.changed)
            if marks:
                return self._freed([id_ for id_, _ in change.changed])
            if len(change.changed) == 1:
                return self._linked(*change.changed[0])
        return None

    def _to_nothing(self, id_, was):
        """Whether id_'s change is only of pointers that lead to no object, before and after."""
        now = self.graph[id_]
        return was.alike(now) and all(a == b or (a.to not in self.objects and b.to not in self.objects)
                                      for a, b in zip(was.pointers, now.pointers))

    def _leads_nowhere(self, id_, but=None):
        """Whether no pointer of id_ leads to an object, but to but."""
        return all(p.to not in self.objects or p.to == but for p in self.graph[id_].pointers)

    def _lone(self, id_, by=None):
        """Whether id_ is alone in the last live band and nothing points at it
        but by; where lost or freed bands follow, no arrow goes into them."""
        n = self._last_live() - 1
        last = self.layout["bands"][n] if n >= 0 else None
        at_end = n == len(self.layout["bands"]) - 1
        return (last is not None and last["objects"] == [id_] and (at_end or not self.dead_in)
                and self.pointers_in(id_) <= ({by} if by is not None else set()))

    def _without_lone(self, band, made):
        """The layout's bands with made for band, and without the last live one's."""
        n = self._last_live() - 1
        return {"bands": [made if b is band else b for k, b in enumerate(self.layout["bands"]) if k != n]}

    def _added(self, new):
        """A new live object that points at none and that none points at: a band of its own, last."""
        if len(new) != 1:
            return None
        id_ = new[0]
        found = self.objects[id_]
        bands = self.layout["bands"]
        if (found.get("lost") or found.get("freed") or self.ahead(found) != _own(found) or not self._leads_nowhere(id_)
                or self.pointers_in(id_) or (self._last_live() < len(bands) and self.dead_in)):
            return None
        band = arrange.fresh({"frames": [], "globals": []}, {id_: found})["bands"][0]
        band["key"] = self._new_key()
        band = arrange.route({"bands": [band]}, {id_: found})["bands"][0]
        layout = {"bands": list(bands)}
        layout["bands"].insert(self._last_live(), band)
        return _Moved(layout, {band["key"]: band}, lambda was, now: [r for r in now if r != id_] == was)

    def _linked(self, id_, was):
        """One pointer of a node set, from nothing to an object, that puts a
        lone node first or last in a list."""
        found = self.objects[id_]
        own = _own(found)
        if not own or found.get("lost") or found.get("freed"):
            return None
        now = self.graph[id_]
        if not was.alike(now):
            return None
        differ = [b for a, b in zip(was.pointers, now.pointers)
                  if a != b and (a.to in self.objects or b.to in self.objects)]
        before = {a.index: a for a in was.pointers}
        if len(differ) != 1 or differ[0].index not in own or before[differ[0].index].to in self.objects:
            return None
        to = differ[0].to
        if to not in self.objects or to == id_:
            return None
        bands = self.by_key
        if len(own) > 1:
            ahead = self.ahead(found)
            if ahead != own or not (self._lone(to, id_) and self._leads_nowhere(to)):
                return None
            return self._leaf(id_, ahead.index(differ[0].index), to)
        if self._lone(id_) and self._leads_nowhere(id_, to):
            return self._put_first(id_, to, bands)
        if self._lone(to, id_) and self._leads_nowhere(to):
            return self._put_last(id_, to, bands)
        return None

    def _subtree(self, root, band_key):
        """The ids of the tree under root, root among them, within its band."""
        seen, todo = set(), [root] if root is not None else []
        while todo:
            id_ = todo.pop()
            if id_ in seen or self.band_of.get(id_) != band_key:
                continue
            seen.add(id_)
            found = self.objects[id_]
            todo += [found["fields"][n].get("to") for n in self.ahead(found)]
        return seen

    def _leaf(self, parent, child, leaf):
        """A lone node made parent's child (its first forward pointer, or its
        second): put in the parent's tree at its place in order, the nodes on
        the side of fewer moved along by one."""
        band = self.by_key.get(self.band_of.get(parent))
        if band is None or band["shape"] != "tree" or child > 1 or self.dead_in:
            return None
        key, objects, at = band["key"], band["objects"], band["at"]
        inside = set(objects)
        # Nothing leads into the tree from outside it, nor out of it but to the leaf.
        for id_ in objects:
            if any(p.to in self.objects and p.to not in inside and p.to != leaf for p in self.graph[id_].pointers) or any(
                    s not in inside for s in self.pointers_in(id_)):
                return None
        k = objects.index(parent)
        row, column = at[k]
        found = self.objects[parent]
        index = k + 1 + (len(self._subtree(found["fields"][self.ahead(found)[0]].get("to"), key)) if child else 0)
        after = column - 1 if child == 0 else column  # the leaf comes right after this column, in order
        columns = [c for _, c in at]
        right = sum(1 for c in columns if c > after)
        if right <= len(columns) - right:
            moved = [[i, [r, c + 1]] for i, (r, c) in zip(objects, at) if c > after]
            place = [row + 1, after + 1]
        else:
            moved = [[i, [r, c - 1]] for i, (r, c) in zip(objects, at) if c <= after]
            place = [row + 1, after]
        new_at = dict((i, p) for i, p in moved)
        made = dict(band, objects=objects[:index] + [leaf] + objects[index:],
                    at=[list(new_at.get(i, p)) for i, p in zip(objects[:index], at[:index])] + [place]
                    + [list(new_at.get(i, p)) for i, p in zip(objects[index:], at[index:])])
        made = arrange.route({"bands": [made]}, self.objects)["bands"][0]
        deeper = max(r for r, _ in made["at"]) > max(r for r, _ in at)
        if deeper and self.layout["bands"].index(band) != self._last_live() - 2:
            return None  # a deeper tree moves the bands between it and the leaf's band
        edit = {"key": key, "in": [[leaf, place, index]]}
        if moved:
            edit["moved"] = moved
        for name in ("rails", "margin"):
            if made[name] != band[name]:
                edit[name] = made[name]
        layout = self._without_lone(band, made)
        return _Moved(layout, {key: edit}, lambda was, now: now == [r for r in was if r != leaf])

    def _one_row(self, band):
        """Whether a band is one chain's row: a list's, or freed or lost nodes
        of a list (not of a tree, nor a table with its chains)."""
        first = self.objects.get(band["objects"][0]) if band["objects"] else None
        return (band["shape"] in ("list", "freed", "lost") and not arrange.tree_like(band)
                and first is not None and not arrange.is_table(first, self.objects))

    def _list_band(self, id_, bands):
        band = bands.get(self.band_of.get(id_))
        if band is None or band["shape"] != "list" or not self._one_row(band):
            return None
        return band

    def _put_first(self, id_, first, bands):
        band = self._list_band(first, bands)
        if band is None or band["objects"][0] != first or self.pointers_in(first) != {id_}:
            return None
        at = [0, band["at"][0][1] - 1]
        made = dict(band, objects=[id_] + band["objects"], at=[at] + band["at"])
        layout = self._without_lone(band, made)
        edit = {"key": band["key"], "in": [[id_, at, 0]]}
        return _Moved(layout, {band["key"]: edit}, lambda was, now: (
            [r for r in now if r != id_] == [r for r in was if r not in (id_, first)]))

    def _put_last(self, id_, last, bands):
        band = self._list_band(id_, bands)
        if (band is None or band["objects"][-1] != id_ or band["objects"][0] not in (self.roots or [])
                or self.pointers_in(band["objects"][0])
                or any(self.band_of.get(s) != band["key"] for s in self.pointers_in(id_))):
            return None
        at = [0, band["at"][-1][1] + 1]
        made = dict(band, objects=band["objects"] + [last], at=band["at"] + [at])
        layout = self._without_lone(band, made)
        edit = {"key": band["key"], "in": [[last, at, len(band["objects"])]]}
        return _Moved(layout, {band["key"]: edit}, lambda was, now: now == [r for r in was if r != last])

    def _freed(self, ids):
        """Objects freed where a root's shape holds them: nothing moves."""
        bands = self.by_key
        for id_ in ids:
            band = bands[self.band_of[id_]]
            if arrange.kind_of(band) != "live" or band["objects"][0] not in (self.roots or []):
                return None
        return _Moved(self.layout, {}, lambda was, now: now == was)

    def _left_behind(self, step):
        """Where only the variables moved: the first node of a list split off
        by a variable that places the rest before it, or a freed node that
        no variable holds any more going to the freed band."""
        if self.dead_in:
            return None
        reached = {arrange.reached(v) for _, v in arrange.variables(step)}
        bands = self.by_key
        for head in self.roots or []:
            band = self._list_band(head, bands)
            found = self.objects.get(head)
            if band is None or band["objects"][0] != head:
                continue
            if head not in reached and found.get("freed"):
                return self._to_freed(head, band, bands)
            if len(band["objects"]) > 1 and band["objects"][1] in reached:
                return self._split_first(head, band)
        return None

    def _onward(self, head, band):
        """The name of head's one forward pointer, where it leads only to the
        next of its band (or, head alone, nowhere else), and its margin."""
        found = self.objects[head]
        ahead = self.ahead(found)
        if len(ahead) != 1:
            return None
        pointer = found["fields"][ahead[0]]
        second = band["objects"][1] if len(band["objects"]) > 1 else pointer.get("to")
        if not self._leads_nowhere(head, second) or (len(band["objects"]) > 1 and pointer.get("to") != second):
            return None
        leads = second in self.objects and not pointer.get("unset")
        return pointer["name"], second, [[head, pointer["name"]]] if leads else []

    def _last_live(self):
        """The index of the band after the last live band."""
        kinds = [arrange.kind_of(b) for b in self.layout["bands"]]
        return next((n for n, kind in enumerate(kinds) if kind != "live"), len(kinds))

    def _split_first(self, head, band):
        """head taken out of the front of its list into a live band of its
        own, after the last live one: the rest is placed first, from the next."""
        onward = self._onward(head, band)
        if onward is None or self.pointers_in(band["objects"][1]) != {head} or any(
                arrange.kind_of(self.by_key[self.band_of[s]]) == "live" for s in self.pointers_in(head)):
            return None
        name, second, up = onward
        kept = dict(band, objects=band["objects"][1:], at=band["at"][1:])
        alone = {"shape": "list", "objects": [head], "at": [list(band["at"][0])], "along": [name], "rails": [],
                 "margin": up, "key": self._new_key()}
        layout = [kept if b is band else b for b in self.layout["bands"]]
        layout.insert(self._last_live(), alone)
        edits = {band["key"]: {"key": band["key"], "out": [head]}, alone["key"]: alone}
        return _Moved({"bands": layout}, edits, lambda was, now: now == [
            r for one in was for r in ((second, head) if one == head else (one,))])

    def _to_freed(self, head, band, bands):
        """head, freed, out of its list (or its band, alone) onto the end of
        the freed band whose last points at it, or into a freed band of its own, last."""
        onward = self._onward(head, band)
        if onward is None or (len(band["objects"]) == 1 and self._last_live() != self.layout["bands"].index(band) + 1):
            return None
        name, second, up = onward
        at = list(band["at"][0])
        if len(band["objects"]) > 1:
            kept = dict(band, objects=band["objects"][1:], at=band["at"][1:])
            edits = {band["key"]: {"key": band["key"], "out": [head]}}
            layout = [kept if b is band else b for b in self.layout["bands"]]
            expected = [second]
        else:
            edits, layout, expected = {}, [b for b in self.layout["bands"] if b is not band], []
        before = self.pointers_in(head)

        def check(was, now):
            return now == [r for one in was for r in (expected if one == head else (one,))]
        if not before:
            freed = {"shape": "freed", "objects": [head], "at": [at], "along": [name], "rails": [],
                     "margin": up, "key": self._new_key()}
            edits[freed["key"]] = freed
            return _Moved({"bands": layout + [freed]}, edits, check)
        (last,) = before if len(before) == 1 else (None,)
        into = bands.get(self.band_of.get(last))
        if (into is None or into["shape"] != "freed" or into["objects"][-1] != last or not self._one_row(into)
                or any(self.band_of.get(s) != into["key"] for s in self.pointers_in(last))):
            return None
        margin = [m for m in into["margin"] if m[0] != last
                  or self.objects[last]["fields"][_named(self.objects[last], m[1])].get("to") != head] + up
        at = [0, into["at"][-1][1] + 1]
        made = dict(into, objects=into["objects"] + [head], at=into["at"] + [at], margin=margin)
        edit = {"key": into["key"], "in": [[head, at, len(into["objects"])]]}
        if margin != into["margin"]:
            edit["margin"] = margin
        edits[into["key"]] = edit
        layout = [made if b is into else b for b in layout]
        return _Moved({"bands": layout}, edits, check)


def _named(found, name):
    return next(n for n, f in enumerate(found["fields"]) if f["name"] == name)
