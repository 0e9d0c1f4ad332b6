"""Where each address is, and what reaches what: the address index and the reach, carried from step to step.

The reach is kept as a tree of the pointers that reach each object:
repaired where a line breaks it, searched again below the break where no
repair is at hand, and searched whole only where something comes to be
reached through freed memory alone.
"""

import bisect
import collections
import dataclasses


@dataclasses.dataclass
class Moves:
    """One step's changes, as the reach follows them: pointers as
    (holder id, field, target id), roots as ((frame key, name), target id),
    objects by id."""

    added: list = dataclasses.field(default_factory=list)  # pointers that came
    removed: list = dataclasses.field(default_factory=list)  # pointers that went
    added_roots: list = dataclasses.field(default_factory=list)
    removed_roots: list = dataclasses.field(default_factory=list)
    freed: list = dataclasses.field(default_factory=list)
    gone: list = dataclasses.field(default_factory=list)  # stack objects whose frame returned, blocks given back
    revived: list = dataclasses.field(default_factory=list)  # freed blocks given out again
    new: list = dataclasses.field(default_factory=list)  # objects in the record from this step on


class Places:
    """The objects in the record now, by address, and the stack objects
    whose frame has returned."""

    def __init__(self):
        self.present = {}  # id -> (start, size) of each object in the record now
        self.starts = []  # the present objects' starts, sorted
        self.at_start = {}  # start -> id
        self.returned = {}  # start of a stack object whose frame returned -> (end, function, step)
        self.returned_starts = []

    def holding(self, address):
        """The id of the object in the record that address points into, or None."""
        index = bisect.bisect_right(self.starts, address) - 1
        if index < 0:
            return None
        start = self.starts[index]
        id_ = self.at_start[start]
        return id_ if address < start + max(self.present[id_][1], 1) else None

    def returned_frame(self, address):
        """(function, step) of the returned frame whose stack object address
        pointed into, or None."""
        index = bisect.bisect_right(self.returned_starts, address) - 1
        if index < 0:
            return None
        end, function, step = self.returned[self.returned_starts[index]]
        return (function, step) if address < end else None

    def place(self, id_, start, size):
        old = self.present.get(id_)
        self.present[id_] = (start, size)
        if old is None:
            bisect.insort(self.starts, start)
            self.at_start[start] = id_
        if start in self.returned:
            del self.returned[start]
            self.returned_starts.pop(bisect.bisect_left(self.returned_starts, start))

    def unplace(self, id_, function, step):
        start, size = self.present.pop(id_)
        self.starts.pop(bisect.bisect_left(self.starts, start))
        del self.at_start[start]
        if start not in self.returned:
            bisect.insort(self.returned_starts, start)
        self.returned[start] = (start + max(size, 1), function, step)

class Reach:
    """What reaches what: level 2 reached from a variable or a stack or
    static object, 1 reached only through freed memory, absent not
    reached. entry is the shaper's (id -> its record entry), for whether an
    object is freed and where it lives."""

    def __init__(self, entry, places):
        self.entry = entry
        self.places = places
        self.present = places.present
        self.links = {}  # id -> {field: (address, target id or None)}, its pointers that point somewhere
        self.into = {}  # target id -> {(holder id, field)}
        self.waiting = {}  # an address no object holds -> {(holder id, field)} pointing there
        self.roots = {}  # (frame key, name) of a variable -> the id it points into
        self.root_into = {}  # target id -> {root}
        self.level = {}  # id -> 2 reached, 1 reached only through freed memory; absent: not reached
        self.parent = {}  # id -> what reaches it in the tree: ("root", root), ("self",) or (holder, field)
        self.kids = {}  # id -> {ids it is the parent of}
        self.depth = {}  # id -> a depth in the tree, deeper than its parent's, so that no ancestor is deeper
        self.top = 0  # the least depth given yet
        self.through = set()  # the ids reached only through freed memory

    def take_roots(self, roots, moves):
        """Takes the variables' pointers anew, putting what came and went in moves."""
        moves.added_roots = [(r, t) for r, t in roots.items() if self.roots.get(r) != t]
        moves.removed_roots = [(r, t) for r, t in self.roots.items() if roots.get(r) != t]
        for root, target in moves.removed_roots:
            self.root_into[target].discard(root)
        for root, target in moves.added_roots:
            self.root_into.setdefault(target, set()).add(root)
        self.roots = roots

    def relink(self, id_, fields, moves):
        """Takes an object's pointers anew from its fields as last observed
        (none once it has left); what came and went is put in moves."""
        old = self.links.get(id_, {})
        new = {}
        if id_ in self.present:
            for field in fields:
                if field.get("pointer") and not field.get("unset") and field.get("address") is not None:
                    new[field["name"]] = (field["address"], self.places.holding(field["address"]))
        for name, (address, target) in old.items():
            if new.get(name) == (address, target):
                continue
            if target is None:
                holders = self.waiting.get(address, set())
                holders.discard((id_, name))
                if not holders:
                    self.waiting.pop(address, None)
            else:
                self.into[target].discard((id_, name))
                moves.removed.append((id_, name, target))
        for name, (address, target) in new.items():
            if old.get(name) == (address, target):
                continue
            if target is None:
                self.waiting.setdefault(address, set()).add((id_, name))
            else:
                self.into.setdefault(target, set()).add((id_, name))
                moves.added.append((id_, name, target))
        if new:
            self.links[id_] = new
        else:
            self.links.pop(id_, None)

    def waiting_in(self, start, size):
        """The holders of pointers to addresses in [start, start + size)
        that no object held until now."""
        if not self.waiting:
            return set()
        end = start + max(size, 1)
        return {holder for address, holders in self.waiting.items() if start <= address < end
                for holder, _ in holders}
    def _set_parent(self, id_, parent):
        old = self.parent.get(id_)
        if old is not None and old[0] not in ("root", "self"):
            self.kids.get(old[0], set()).discard(id_)
        self.parent[id_] = parent
        if parent is not None and parent[0] not in ("root", "self"):
            self.kids.setdefault(parent[0], set()).add(id_)

    def _deepen(self, id_, below):
        """Keeps every object deeper in the tree than its parent: id_'s
        subtree is moved below the depth below."""
        if self.depth.get(id_, 0) > below:
            return
        shift = below + 1 - self.depth.get(id_, 0)
        pending, done = [id_], set()
        while pending:
            at = pending.pop()
            if at in done:
                continue
            done.add(at)
            self.depth[at] = self.depth.get(at, 0) + shift
            pending.extend(self.kids.get(at, ()))

    def _grow(self, id_, parent, changed):
        """Reaches id_ through parent, and all it reaches that was not reached."""
        if self.level.get(id_) == 2:
            return
        changed.add(id_)
        self.through.discard(id_)
        self.level[id_] = 2
        self._set_parent(id_, parent)
        if parent[0] in ("root", "self"):
            # Above all the tree holds: an object a variable newly reaches is then never below what it
            # points to, as when a list grows at its head, and the depth test can prove a repair.
            self.top -= 1
            self.depth[id_] = self.top
        else:
            self.depth[id_] = self.depth.get(parent[0], 0) + 1
        self._spread([id_], changed)

    def _spread(self, starts, changed):
        """Reaches, breadth first, all that the reached starts lead to
        through live objects, so that the tree stays shallow."""
        pending = collections.deque(starts)
        while pending:
            at = pending.popleft()
            if self.entry[at].get("freed"):
                continue
            for name, (_, target) in self.links.get(at, {}).items():
                if target is not None and self.level.get(target) != 2:
                    changed.add(target)
                    self.through.discard(target)
                    self.level[target] = 2
                    self._set_parent(target, (at, name))
                    self.depth[target] = self.depth[at] + 1
                    pending.append(target)

    def search(self):
        """The reach searched whole, from every root: the ids whose level changed."""
        before = self.level
        self.level, self.parent, self.kids, self.depth = {}, {}, {}, {}
        changed, starts = set(), []
        for via, id_ in [(("root", r), t) for r, t in self.roots.items()] + [
                (("self",), i) for i in self.present if self.entry[i]["place"] != "heap"]:
            if id_ not in self.level:
                self.level[id_] = 2
                self._set_parent(id_, via)
                self.depth[id_] = 1
                starts.append(id_)
        self._spread(starts, changed)
        # Then what only freed memory leads to.
        pending = [i for i in self.level if self.entry[i].get("freed")]
        while pending:
            at = pending.pop()
            for name, (_, target) in self.links.get(at, {}).items():
                if target is not None and target not in self.level:
                    self.level[target] = 1
                    self._set_parent(target, (at, name))
                    pending.append(target)
        self.through = {i for i, level in self.level.items() if level == 1 and not self.entry[i].get("freed")}
        return {i for i in set(before) | set(self.level) if before.get(i) != self.level.get(i)}

    def _sound(self, holder, id_):
        """Whether holder's own reach, climbed up the tree, does not pass
        through id_ (so that it may reach id_)."""
        at = holder
        for _ in range(len(self.parent) + 1):
            if at == id_:
                return False
            parent = self.parent.get(at)
            if parent is None:
                return False
            if parent[0] in ("root", "self"):
                return True
            at = parent[0]
        return False

    def update(self, moves):
        """Brings the reach up to date after one step's changes: repairs the
        tree where it can, searches whole where it cannot. Returns the ids
        whose level changed."""
        added, removed, added_roots, removed_roots = moves.added, moves.removed, moves.added_roots, moves.removed_roots
        freed, gone, revived, new = moves.freed, moves.gone, moves.revived, moves.new
        through = self.through
        if any(t in through for _, t in removed_roots) or any(t in through for _, _, t in removed):
            return self.search()  # what only freed memory reached may be reached no more
        changed, broken = set(), []
        for id_ in gone:
            for kid in list(self.kids.pop(id_, ())):
                self.parent[kid] = None
                broken.append(kid)
            self._set_parent(id_, None)
            self.parent.pop(id_, None)
            self.level.pop(id_, None)
            through.discard(id_)
        for id_ in new:
            if self.entry[id_]["place"] != "heap":
                self._grow(id_, ("self",), changed)
            else:
                changed.add(id_)  # not reached, until a pointer reaches it
        for id_ in revived:
            if self.level.get(id_) == 2:
                for name, (_, target) in self.links.get(id_, {}).items():
                    if target is not None:
                        self._grow(target, (id_, name), changed)
        for root, target in added_roots:
            self._grow(target, ("root", root), changed)
        for holder, name, target in added:
            if self.level.get(holder) == 2 and not self.entry[holder].get("freed"):
                self._grow(target, (holder, name), changed)
            elif self.level.get(holder) and self.level.get(target) is None:
                return changed | self.search()  # reached through freed memory only: search whole
        for root, target in removed_roots:
            if self.parent.get(target) == ("root", root):
                broken.append(target)
        for holder, name, target in removed:
            if self.parent.get(target) == (holder, name):
                broken.append(target)
        for id_ in freed:
            broken.extend(self.kids.get(id_, ()))
        for id_ in broken:
            self._set_parent(id_, None)
        pending = self._repair([i for i in dict.fromkeys(broken) if i in self.present])
        hanging = []
        for id_ in pending:
            leads = self.entry[id_].get("freed") and any(
                target in through for _, target in self.links.get(id_, {}).values())
            if leads:
                return changed | self.search()  # what the repairs changed, and what the search changes of them
            others = [h for h in self.into.get(id_, ()) if h[0] != id_ and self.level.get(h[0])]
            live = [h for h in others if self.level[h[0]] == 2 and not self.entry[h[0]].get("freed")]
            if not self.kids.get(id_) and self.entry[id_].get("freed") and live:
                # Nothing hangs from a freed object in the tree, so what holds it holds it alone; and
                # what a freed object reaches, it reaches only through freed memory, however it is held.
                self._set_parent(id_, live[0])
                self.level[id_] = 2
                continue
            if self.kids.get(id_) or live:
                hanging.append(id_)
                continue
            # It leads to nothing in the tree: it alone is reached no more, or only through freed memory.
            changed.add(id_)
            freed_holder = others[0] if others else None
            if freed_holder is None:
                self.level.pop(id_, None)
                self.parent.pop(id_, None)
                continue
            self.level[id_] = 1
            self._set_parent(id_, freed_holder)
            if not self.entry[id_].get("freed"):
                through.add(id_)
        if hanging and not self._search_below(hanging, changed):
            return changed | self.search()
        return changed

    def _repair(self, pending):
        """Hangs each object whose parent is gone from another that the
        tree still proves reached, where one is at hand: those left."""
        while pending:
            left = []
            for id_ in pending:
                roots = self.root_into.get(id_)
                if roots:
                    self._set_parent(id_, ("root", next(iter(roots))))
                    continue
                holders = [h for h in self.into.get(id_, ()) if self.level.get(h[0]) == 2
                           and not self.entry[h[0]].get("freed") and self.parent.get(h[0]) is not None]
                # A holder less deep is no descendant of id_; a deeper one may be, unless its climb proves not.
                holder = next((h for h in holders if self.depth.get(h[0], 0) < self.depth.get(id_, 0)), None)
                if holder is None:
                    holder = next((h for h in holders if self._sound(h[0], id_)), None)
                    if holder is not None:
                        self._deepen(id_, self.depth.get(holder[0], 0))
                if holder is not None:
                    self._set_parent(id_, holder)
                    continue
                left.append(id_)
            if len(left) == len(pending):
                break
            pending = left
        return pending

    def _search_below(self, tops, changed):
        """Searches again only what hangs in the tree from tops, whose
        parents are gone: from every pointer into it from outside, which the
        tree still proves reached. False where something of it would be
        reached only through freed memory, which a whole search must say."""
        below, pending = set(), list(tops)
        while pending:
            at = pending.pop()
            if at not in below:
                below.add(at)
                pending.extend(self.kids.get(at, ()))
        was = {i: self.level.get(i) for i in below}
        for id_ in below:
            self._set_parent(id_, None)
            self.level.pop(id_, None)
        for id_ in below:
            self.kids.pop(id_, None)
        for id_ in below:
            if self.entry[id_]["place"] != "heap":
                self._grow(id_, ("self",), changed)
            elif self.root_into.get(id_):
                self._grow(id_, ("root", next(iter(self.root_into[id_]))), changed)
            else:
                holder = next((h for h in self.into.get(id_, ()) if h[0] not in below and self.level.get(h[0]) == 2
                               and not self.entry[h[0]].get("freed")), None)
                if holder is not None:
                    self._grow(id_, holder, changed)
        # What is still not reached may be reached through freed memory: from a freed object reached,
        # or from what only freed memory reaches.
        pending = []
        for id_ in below:
            if id_ not in self.level:
                holder = next((h for h in self.into.get(id_, ()) if self.level.get(h[0]) == 1 or (
                    self.level.get(h[0]) and self.entry[h[0]].get("freed"))), None)
                if holder is not None:
                    self.level[id_] = 1
                    self._set_parent(id_, holder)
                    pending.append(id_)
                else:
                    self.parent.pop(id_, None)
        while pending:
            at = pending.pop()
            if not self.entry[at].get("freed"):
                self.through.add(at)
            for name, (_, target) in self.links.get(at, {}).items():
                if target is not None and target not in self.level:
                    self.level[target] = 1
                    self._set_parent(target, (at, name))
                    pending.append(target)
                    changed.add(target)
        changed.update(i for i in below if was[i] != self.level.get(i))
        return True
