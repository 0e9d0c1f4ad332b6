"""Shapes what the recorder observed into trace.json's record, apart from gdb.

The recorder (trace/recorder/, inside gdb) writes down, step by step, the
frames and their variables, the objects new or changed since the step before,
those that left, the output, and the part of valgrind's log that each step's
line added. This module makes of it the record of docs/trace.md: objects by
id and name, pointers by the id they point into, what is lost, reached only
through freed memory, freed and dangling, what each line changed, memcheck's
errors at their steps in memcheck's words and in a learner's, how the run
ended, and how the program ran alone. It reads plain data only, so that its
tests need neither gdb nor valgrind.

Its cost follows what changed: the state is carried from step to step, an
object is shaped again only at a step that changed it (or what it points to,
or its marks), and what reaches what is kept as a tree of the pointers that
reach each object: repaired where a line breaks it, searched again below the
break where no repair is at hand, and searched whole only where something
comes to be reached through freed memory alone.
"""

import bisect
import collections
import fnmatch
import gc
import itertools
import re

import arrange
import memlog

# What trace/run's exit status says; docs/trace.md lists them too.
RETURNED = 0  # the recorded function returned, with no memcheck error and no definite leak
FINDINGS = 1  # memcheck found errors or definitely lost memory
NO_RECORD = 2  # no record could be made
SIGNAL = 3  # a signal ended the program: a crash
BOUND = 4  # stopped at a bound: of steps, of output, of a line's time or of the calls' depth
EXITED = 5  # the program exited before the recorded function returned

SIGNALS = {
    "SIGSEGV": "a segmentation fault: it used memory it may not",
    "SIGBUS": "a bus error: it used memory it may not",
    "SIGABRT": "an abort",
    "SIGFPE": "an arithmetic error",
    "SIGILL": "an illegal instruction",
    "SIGKILL": "a kill",
}

BOUNDS = ("steps", "output", "time", "depth")  # the ways of ended.how that stop a run part way
ALONE_SECONDS = 3  # how long trace/run lets the program run alone
LINE_SECONDS = 10  # how long the recorder lets one line run before it stops the recording
NEAR_NULL = 4096  # an address this low was reached through an empty pointer
SHORTEST = 4  # the fewest hex digits of a short address

# Names -----------------------------------------------------------------------

def _parts(name):
    """A qualified C++ name's parts, split at :: outside any bracket."""
    parts, depth, start, index = [], 0, 0, 0
    while index < len(name):
        char = name[index]
        if char in "(<{[":
            depth += 1
        elif char in ")>}]":
            depth -= 1
        elif depth == 0 and name.startswith("::", index):
            parts.append(name[start:index])
            index += 2
            start = index
            continue
        index += 1
    parts.append(name[start:])
    return parts


def _strip_trailing(text, opening, closing):
    """text without its last balanced opening...closing group, if it ends in one."""
    if not text.endswith(closing):
        return text
    depth = 0
    for index in range(len(text) - 1, -1, -1):
        if text[index] == closing:
            depth += 1
        elif text[index] == opening:
            depth -= 1
            if depth == 0:
                return text[:index]
    return text


def function_name(qualified):
    """A function as its source names it, from the name gdb's symbol gives:
    `walk` for walk<...>(Node const*, ...), `make` for
    (anonymous namespace)::make(int), `lambda` for GCC's
    main::{lambda(int)#1}::operator()(int) const and Clang's
    main::$_0::operator()(int) const."""
    parts = _parts(qualified.strip())
    last = parts[-1]
    for qualifier in (" const", " volatile", " &&", " &", " noexcept"):
        while last.endswith(qualifier):
            last = last[: -len(qualifier)]
    if last.startswith("operator()"):
        owner = parts[-2] if len(parts) > 1 else ""
        if owner.startswith(("{lambda", "$_", "'lambda", "<lambda", "(lambda")) or owner == "":
            return "lambda"
        return "operator()"
    if not last.startswith("operator"):
        last = _strip_trailing(last, "(", ")")
        last = _strip_trailing(last, "<", ">")
    return last or qualified


def skips(text):
    """gdb's `info skip` table as rules: {'file', 'glob', 'function', 'regex'},
    the enabled ones only."""
    rules = []
    for line in text.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 6 or parts[1] != "y":
            continue
        function = " ".join(parts[5:])
        rules.append({"file": None if parts[3] == "<none>" else parts[3], "glob": parts[2] == "y",
                      "function": None if function == "<none>" else function, "regex": parts[4] == "y"})
    return rules


def is_skipped(rules, function, files):
    """Whether stepping goes over a function, named as gdb prints it and
    written in one of files (its name as compiled, its full path), as gdb's
    skips make it do."""
    for rule in rules:
        if rule["file"] is not None:
            pattern = rule["file"]
            if not any(fnmatch.fnmatchcase(f, pattern) if rule["glob"] else f == pattern for f in files if f):
                continue
        if rule["function"] is not None:
            if rule["regex"]:
                if not re.search(rule["function"], function or ""):
                    continue
            elif function != rule["function"]:
                continue
        return True
    return False


def global_names(text):
    """The variables that gdb's `info variables -q -n` lists: the
    names to look their symbols up by, as gdb writes them."""
    names = []
    for line in text.splitlines():
        found = re.match(r"^\d+:\s+(.*);$", line.strip())
        if found:
            declaration = re.sub(r"(\[[^]]*\])+$", "", found.group(1)).strip()
            # The name ends the declaration, qualified or not: int counts, Node *(anonymous namespace)::spare.
            name = re.search(r"((?:\(anonymous namespace\)::|[A-Za-z_]\w*::)*[A-Za-z_]\w*)$", declaration)
            if name:
                names.append(name.group(1))
    return names



# valgrind's log, for the recorder: memlog reads it ---------------------------

valgrind_gave_up = memlog.gave_up
log_blocks = memlog.blocks


def loss_records(text):
    """The loss records of memory definitely lost that a leak search
    (`monitor leak_check`) printed: (number, headline as printed, with how
    its counts grew)."""
    found = []
    for lines in memlog.blocks(text):
        report = memlog.report(lines)
        if report.kind == "leak" and report.lost["how"] == "definitely" and report.lost["record"] is not None:
            found.append((report.lost["record"], lines[0].strip()))
    return found


def block_addresses(text):
    """Every block a `monitor block_list` lists, the directly lost first:
    (address, size)."""
    return [(address, size) for address, size, _ in memlog.listed_blocks(text)]


# Small words -----------------------------------------------------------------

def _hex(address):
    return None if address is None else "%#x" % address


def short_addresses(addresses):
    """Each address shortened to the fewest last hex digits (at least
    SHORTEST) that tell them apart, with an @."""
    full = {a: "%x" % a for a in set(addresses)}
    width = SHORTEST
    while len({text[-width:] for text in full.values()}) < len(full):
        width += 1
    return {a: "@" + text[-width:] for a, text in full.items()}


def _count(type_):
    """The elements of an array type, `int[10]` 10; None for any other."""
    found = re.search(r"\[(\d+)\]", type_ or "")
    return int(found.group(1)) if found else None


def _line_of(where, file):
    """A line of the program, as said from a line of file: its file named
    only where it is another."""
    if not where:
        return "a line not recorded"
    if file is None or where["file"] == file:
        return "line %d" % where["line"]
    return "line %d of %s" % (where["line"], where["file"])


def _quoted(text):
    """Bytes the program wrote, as a learner reads them in a sentence."""
    shown = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
    if len(shown) > 60:
        shown = shown[:57] + "..."
    return '"%s"' % shown


def _steps_text(numbers):
    numbers = sorted(set(numbers))
    if len(numbers) == 1:
        return "step %d" % numbers[0]
    if len(numbers) > 6:
        return "steps %s, ... and %d" % (", ".join(str(n) for n in numbers[:5]), numbers[-1])
    return "steps " + ", ".join(str(n) for n in numbers[:-1]) + " and %d" % numbers[-1]


def _same_file(recorded, named):
    """Whether a step's file (from the root) is the file valgrind names
    (its base name, or its path after --fullpath-after)."""
    return recorded == named or recorded.endswith("/" + named) or named.endswith("/" + recorded)


# The record ------------------------------------------------------------------

class _Shaper:
    """The whole run's state, carried from step to step, and the record
    made of it."""

    def __init__(self, observations, short):
        self.observations = observations
        self.seen = observations["steps"]
        self.short = short
        self.ids = {}  # address -> id: an object is its memory
        self.entry = {}  # id -> its record entry, as at the latest step that held it
        self.observed = {}  # id -> the object as last observed
        self.present = {}  # id -> (start, size) of each object in the record now
        self.starts = []  # the present objects' starts, sorted
        self.at_start = {}  # start -> id
        self.returned = {}  # start of a stack object whose frame returned -> (end, function, step)
        self.returned_starts = []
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
        self.lost_since = {}  # id -> the step at which it became lost
        self.freed_step = {}  # id -> the step whose line freed it
        self.frame_keys = []  # each step's frames' keys
        self.frame_returns = {}  # a frame's key -> (function, the step at which it had returned)
        self.steps = []
        self.searches = 0  # the whole searches of the reach, for the benchmark
        self.files = {s["file"] for s in self.seen}
        self.by_line = {}  # (line, file's base name) -> [(index, file)] of its steps, in order
        for index, each in enumerate(self.seen):
            self.by_line.setdefault((each["line"], each["file"].rsplit("/", 1)[-1]), []).append((index, each["file"]))
        self.made_after_free = []  # the steps at which a heap object was made after something was freed

    # Where an address is -----------------------------------------------------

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

    # Pointers ----------------------------------------------------------------

    def pointer(self, seen, file):
        """The record's keys of a pointer observed: to, address, offset,
        element, dangling, why."""
        address = None if seen.get("unset") else seen.get("address")
        shaped = {"to": None, "address": _hex(address)}
        if address is None:
            return shaped
        id_ = self.holding(address)
        held = re.fullmatch(r"0x[0-9a-fA-F]+", seen.get("text", ""))
        if id_ is None and held and seen.get("type", "").rstrip().endswith("&"):
            # A reference to a pointer that is no object of the record (a static in a function, a
            # local of a frame not recorded) is followed as that pointer: to what it points to.
            address = int(held.group(0), 16)
            id_ = self.holding(address)
            if id_ is None:
                return shaped
            shaped["address"] = _hex(address)
        if id_ is None:
            returned = self.returned_frame(address)
            if returned is not None:
                shaped["dangling"] = True
                shaped["why"] = "points into the stack of `%s`, which has returned" % returned[0]
            return shaped
        entry = self.entry[id_]
        start, size = self.present[id_]
        shaped["to"] = id_
        if address != start:
            shaped["offset"] = address - start
            count = _count(entry["type"])
            if count and size % count == 0 and (address - start) % (size // count) == 0:
                shaped["element"] = (address - start) // (size // count)
        if entry.get("freed"):
            shaped["dangling"] = True
            shaped["why"] = "points at %s (%s), which %s %s" % (
                entry["name"], entry["short"], _line_of(entry["freed_at"], file), self.freed_verb(id_))
        return shaped

    def freed_verb(self, id_):
        step = self.freed_step.get(id_)
        source = self.seen[step]["source"] if step is not None else ""
        return "deleted" if re.search(r"\bdelete\b", source) else "freed"

    def relink(self, id_, added, removed):
        """Takes an object's pointers anew, as last observed (none once it
        has left); what came and went is put in added and removed, as
        (holder, field, target)."""
        old = self.links.get(id_, {})
        new = {}
        if id_ in self.present:
            for field in self.observed[id_]["fields"]:
                if field.get("pointer") and not field.get("unset") and field.get("address") is not None:
                    new[field["name"]] = (field["address"], self.holding(field["address"]))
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
                removed.append((id_, name, target))
        for name, (address, target) in new.items():
            if old.get(name) == (address, target):
                continue
            if target is None:
                self.waiting.setdefault(address, set()).add((id_, name))
            else:
                self.into.setdefault(target, set()).add((id_, name))
                added.append((id_, name, target))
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

    # The reach ---------------------------------------------------------------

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
        self.searches += 1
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

    def update_reach(self, added, removed, added_roots, removed_roots, freed, gone, revived, new):
        """Brings the reach up to date after one step's changes: repairs the
        tree where it can, searches whole where it cannot. Returns the ids
        whose level changed."""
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
        pending = [i for i in dict.fromkeys(broken) if i in self.present]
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

    # A step ------------------------------------------------------------------

    def name_of(self, id_, type_):
        return "%s %d" % (type_, id_)

    def marks_moved(self, id_):
        """Whether the reach changed what an object's entry says of it."""
        entry = self.entry[id_]
        if entry.get("freed") or entry["place"] != "heap":
            return False
        level = self.level.get(id_)
        return (bool(entry.get("lost")), bool(entry.get("through_freed"))) != (level is None, level == 1) or (
            "fields" not in entry)

    def shaped_entry(self, id_, file):
        """The object of id_, whole, as it is now."""
        seen, old = self.observed[id_], self.entry[id_]
        entry = {"id": id_, "name": self.name_of(id_, seen["type"]), "type": seen["type"],
                 "address": _hex(seen["address"]), "short": self.short[seen["address"]], "size": seen["size"],
                 "place": seen["place"]}
        if seen["place"] == "stack":
            entry["frame"] = seen.get("frame")
        entry["made_at"] = seen.get("made_at")
        freed = {"freed": True, "freed_at": old["freed_at"]} if old.get("freed") else {}
        self.entry[id_] = dict(entry, **freed)  # before its fields, for a pointer of its own at itself
        entry["fields"] = [self.field(f, file) for f in seen["fields"]]
        self.entry[id_] = entry
        if freed:
            entry.update(freed)
        elif seen["place"] == "heap":
            level = self.level.get(id_)
            if level is None:
                entry["lost"] = True
            elif level == 1:
                entry["through_freed"] = True
        return entry

    def field(self, seen, file):
        shaped = {"name": seen["name"], "type": seen["type"], "text": seen["text"]}
        if seen.get("unset"):
            shaped["unset"] = True
        if seen.get("pointer"):
            shaped.update(self.pointer(seen, file))
        return shaped

    def variable(self, seen, file):
        shaped = {"name": seen["name"], "type": seen["type"], "text": seen["text"]}
        for flag in ("unset", "optimized_out"):
            if seen.get(flag):
                shaped[flag] = True
        if seen.get("pointer"):
            shaped.update(self.pointer(seen, file))
        if seen.get("object_address") is not None:
            shaped["object"] = self.holding(seen["object_address"])
        return shaped

    def step(self, index):
        seen = self.seen[index]
        file = seen["file"]
        made_by = seen.get("after") if seen.get("after") is not None else max(index - 1, 0)
        touched, new, freed, revived, gone = [], [], [], [], []
        before = {}  # id -> its entry before this step, for the changes
        for object_ in seen.get("objects", []):
            address = object_["address"]
            id_ = self.ids.setdefault(address, len(self.ids) + 1)
            old = self.entry.get(id_)
            before.setdefault(id_, old if id_ in self.present else None)
            if object_["state"] == "gone" and object_["place"] == "stack":
                if id_ in self.present:
                    gone.append(id_)
                continue
            self.observed[id_] = object_
            if old is None:
                self.entry[id_] = {"name": self.name_of(id_, object_["type"]), "type": object_["type"],
                                   "place": object_["place"], "short": self.short[address]}
            elif id_ not in self.present:
                self.entry[id_] = dict(old, name=self.name_of(id_, object_["type"]), type=object_["type"],
                                       place=object_["place"])
            is_new = id_ not in self.present
            if is_new:
                new.append(id_)
            self.place(id_, address, object_["size"])
            if object_["state"] == "gone":
                if not self.entry[id_].get("freed"):
                    # Entries already in the record are never changed: each step has its own.
                    self.entry[id_] = dict(self.entry[id_], freed=True, freed_at={
                        "file": self.seen[made_by]["file"], "line": self.seen[made_by]["line"]})
                    self.freed_step[id_] = made_by
                    freed.append(id_)
            elif self.entry[id_].get("freed"):
                # A block given out again where one was freed: the same memory, the same id.
                self.entry[id_] = {k: v for k, v in self.entry[id_].items() if k not in ("freed", "freed_at")}
                self.freed_step.pop(id_, None)
                revived.append(id_)
                if not is_new:
                    new.append(id_)
            touched.append(id_)
        for address in seen.get("gone", []):
            id_ = self.ids.get(address)
            if id_ is not None and id_ in self.present and id_ not in gone:
                before.setdefault(id_, self.entry[id_])
                gone.append(id_)
        added, removed = [], []
        for id_ in gone:
            # The frame returned at the last step that showed it: its last line's.
            self.unplace(id_, self.entry[id_].get("frame") or self.observed[id_].get("frame"), max(index - 1, 0))
            self.relink(id_, added, removed)
        holders = set()
        for id_ in gone:
            holders.update(h for h, _ in self.into.get(id_, ()))
        for id_ in new:
            holders.update(self.waiting_in(*self.present[id_]))
        for id_ in freed + revived:
            holders.update(h for h, _ in self.into.get(id_, ()))
        for id_ in dict.fromkeys(touched + [h for h in holders if h in self.present]):
            self.relink(id_, added, removed)
        for id_ in gone:
            self.into.pop(id_, None)

        # The variables, and the roots of the reach.
        frames, keys, roots = [], [], {}
        for frame in seen["frames"]:
            variables = [self.variable(v, file) for v in frame["variables"]]
            for variable in variables:
                if variable.get("to") is not None:
                    roots[(frame.get("key"), variable["name"])] = variable["to"]
            keys.append(frame.get("key"))
            frames.append({"function": frame["function"], "file": frame["file"], "line": frame["line"],
                           "first_line": frame["first_line"], "last_line": frame["last_line"],
                           "variables": variables})
        globals_ = [self.variable(v, file) for v in seen.get("globals", [])]
        for variable in globals_:
            if variable.get("to") is not None:
                roots[(None, variable["name"])] = variable["to"]
        added_roots = [(r, t) for r, t in roots.items() if self.roots.get(r) != t]
        removed_roots = [(r, t) for r, t in self.roots.items() if roots.get(r) != t]
        for root, target in removed_roots:
            self.root_into[target].discard(root)
        for root, target in added_roots:
            self.root_into.setdefault(target, set()).add(root)
        self.roots = roots
        if index == 0:
            changed = self.search()
        else:
            changed = self.update_reach(added, removed, added_roots, removed_roots, freed, gone, revived, new)
        for id_ in changed:
            if id_ in self.present and not self.entry[id_].get("freed") and self.entry[id_]["place"] == "heap":
                if id_ not in self.level:
                    self.lost_since.setdefault(id_, index)
                else:
                    self.lost_since.pop(id_, None)
        emitted = dict.fromkeys(touched + [h for h in holders if h in self.present]
                                + [i for i in changed if i in self.present and self.marks_moved(i)])
        objects = [self.shaped_entry(id_, file) for id_ in sorted(emitted)]
        shaped = {"file": file, "line": seen["line"], "source": seen["source"], "frames": frames,
                  "globals": globals_, "objects": objects, "gone": sorted(gone), "output": seen["output"],
                  "errors": [], "changes": []}
        last_keys = self.frame_keys[-1] if self.frame_keys else []
        for key, frame in zip(last_keys, self.steps[-1]["frames"] if self.steps else []):
            if key not in keys:
                self.frame_returns[key] = (frame["function"], index - 1)
        if index:
            shaped["changes"] = self.changes(self.steps[-1], shaped, keys, before, new, freed)
        self.frame_keys.append(keys)
        self.steps.append(shaped)
        return shaped

    # What a line changed -----------------------------------------------------

    def changes(self, last, step, keys, before, new, freed):
        """What the line just run changed, each in the learner's words: calls and returns, variables,
        objects and their fields, the output."""
        found = []
        old_keys = self.frame_keys[-1]
        for key, frame in zip(old_keys, last["frames"]):
            if key not in keys:
                found.append({"words": "%s returned" % frame["function"], "call": frame["function"]})
        for key, frame in zip(keys, step["frames"]):
            if key not in old_keys:
                found.append({"words": "%s called" % frame["function"], "call": frame["function"]})
        old_frames = dict(zip(old_keys, last["frames"]))
        older_frames = dict(zip(self.frame_keys[-2], self.steps[-2]["frames"])) if len(self.steps) > 1 else {}
        for index, (key, frame) in enumerate(zip(keys, step["frames"])):
            if key not in old_frames:
                continue
            earlier = {v["name"]: v for v in old_frames[key]["variables"]}
            # The locals that came into sight at the step before: their declaration is the line just run.
            sighted = set(earlier) - {v["name"] for v in older_frames.get(key, {"variables": []})["variables"]}
            for variable in frame["variables"]:
                words = _variable_change(earlier.get(variable["name"]), variable, self, last["source"],
                                         variable["name"] in sighted)
                if words:
                    found.append({"words": words, "variable": variable["name"], "frame": index})
        earlier = {v["name"]: v for v in last["globals"]}
        for variable in step["globals"]:
            words = _variable_change(earlier.get(variable["name"]), variable, self, last["source"])
            if words:
                found.append({"words": words, "variable": variable["name"], "frame": None})
        # An object a variable is, as a local array or struct, is called by that variable's name.
        held = {v["object"]: v["name"] for v in step["globals"] + [v for f in step["frames"] for v in f["variables"]]
                if v.get("object") is not None}
        for entry in step["objects"]:
            id_ = entry["id"]
            if id_ in new:
                found.append({"words": "%s added" % entry["name"], "object": id_, "became": "added"})
                continue
            old = before.get(id_)
            if old is not None and not entry.get("freed"):
                fields = {f["name"]: f for f in old.get("fields", [])}
                changed = [(field, _field_change(fields.get(field["name"]), field, self)) for field in entry["fields"]]
                found += _element_runs(id_, held.get(id_), entry["name"],
                                       [(f, words) for f, words in changed if words])
            if id_ in freed:
                found.append({"words": "%s freed" % entry["name"], "object": id_, "became": "freed"})
            elif entry.get("lost") and not self.entry_was_lost(old):
                found.append({"words": "%s lost" % entry["name"], "object": id_, "became": "lost"})
        if len(step["output"]) > len(last["output"]):
            written = step["output"][len(last["output"]):]
            found.append({"words": "wrote %s" % _quoted(written), "output": written})
        return found

    @staticmethod
    def entry_was_lost(old):
        return bool(old and old.get("lost"))

    def words_of(self, shaped):
        """Where a shaped pointer points, in the words of a change."""
        if shaped.get("to") is not None:
            entry = self.entry[shaped["to"]]
            words = entry["name"]
            if "element" in shaped:
                words = "%s[%d]" % (words, shaped["element"])
            elif "offset" in shaped:
                words = "%s, %d bytes in" % (words, shaped["offset"])
            return words
        return shaped.get("address") or "nullptr"


def _variable_change(old, new, shaper, source, declared=False):
    """A variable's change, in words, or None when it did not change.
    declared: the variable came into sight as the line just run was about to run."""
    if new.get("object") is not None:
        return None
    if old is None:
        # A variable comes into sight at its declaration, set or not: the line just run set it only
        # when it names it. (A local of a loop's body keeps its last value from one turn to the next.)
        named = new["name"] == "return value" or re.search(r"\b%s\b" % re.escape(new["name"]), source)
        if new.get("unset") or not named:
            return None
        return _value_words(new, shaper)
    if declared and not new.get("unset") and re.search(
            r"\b%s\s*(=(?!=)|\{|\()" % re.escape(new["name"]), source):
        # Seen before its declaration ran, holding what its memory held: the
        # declaration set it, even to the value it happened to hold.
        return _value_words(new, shaper)
    if _same(old, new):
        return None
    # A pointer that dangles once its object is freed is the free's change, not its own.
    if new.get("dangling") and not old.get("dangling") and old.get("to") == new.get("to"):
        return None
    if "to" in new and (old.get("to"), old.get("address"), old.get("unset")) == (
            new.get("to"), new.get("address"), new.get("unset")) and (
            (new.get("text") or "").startswith("0x") or new.get("text") == "?"):
        return None  # a char * that points where it did: the string it points at changed, its object says so
    return _value_words(new, shaper)


_ELEMENT = re.compile(r"^(.*)\[(\d+)\]$")


def _element_runs(id_, variable, name, changed):
    """The changes of an object's fields, each a change of its own, but a run
    of three or more neighbouring elements given the same value, as a memset
    or a constructor gives them, told once: "int[8] 1's [2] to [7] = 0", or
    "scores[2] to [7] = 0" when the object is the variable scores."""
    found, run = [], []

    def owned(field_name, words):
        """A field's words, with its object's: "Node 3's next → Node 2", "scores[2] = 7", "ann.age = 31"."""
        if variable is None:
            return "%s%s" % (name, words) if not field_name else "%s's %s" % (name, words)
        return "%s%s%s" % (variable, "" if not field_name or field_name.startswith("[") else ".", words)

    def close():
        if len(run) >= 3:
            first, last = run[0][0]["name"], run[-1][0]["name"]
            value = run[0][1][len(first):]
            found.append({"words": owned(first, "%s to %s%s" % (first, last, value)), "object": id_,
                          "field": first, "fields": [f["name"] for f, _ in run]})
        else:
            found.extend({"words": owned(f["name"], words), "object": id_, "field": f["name"]} for f, words in run)
        run.clear()

    for field, words in changed:
        if run:
            before, now = _ELEMENT.match(run[-1][0]["name"]), _ELEMENT.match(field["name"])
            follows = before and now and before[1] == now[1] and int(now[2]) == int(before[2]) + 1
            if not (follows and words[len(field["name"]):] == run[-1][1][len(run[-1][0]["name"]):]):
                close()
        run.append((field, words))
    close()
    return found


def _field_change(old, new, shaper):
    """A field's change in words ("next → Node 2", "[3] = 4"), or None when it did not change."""
    if old is not None and _same(old, new):
        return None
    return _value_words(new, shaper)


def _same(old, new):
    """Whether a shaped value holds what it held: the same text, and where it points, the same
    element of the same object (a reference has no text of its own, and a range-for's moves on)."""
    return all(old.get(key) == new.get(key) for key in ("text", "to", "element", "offset", "unset"))


def _value_words(shaped, shaper):
    if "to" in shaped:
        if shaped.get("to") is None and shaped.get("address") is None:
            return "%s = %s" % (shaped["name"], "?" if shaped.get("unset") else shaped["text"] or "nullptr")
        # A vector's or a string's own text ("size 3", "\"Ada\"") tells what changed where its target did not.
        text = shaped.get("text") or ""
        told = "" if not text or text.startswith("0x") or text in ("nullptr", "?") else " = " + text
        return "%s%s → %s" % (shaped["name"], told, shaper.words_of(shaped))
    return "%s = %s" % (shaped["name"], "?" if shaped.get("unset") else shaped["text"])


# Errors ----------------------------------------------------------------------

_CHAIN = re.compile(r"(?<![\w.>])([A-Za-z_]\w*)((?:\s*->\s*[A-Za-z_]\w*)*)(\s*\[\s*([^\]\[]+?)\s*\])?")
_FITS = {"malloc": "free", "calloc": "free", "realloc": "free", "operator new": "delete",
         "operator new[]": "delete[]"}


def _call_of(function):
    """An allocating or freeing function of a stack, as the source calls it."""
    name = re.sub(r"\(.*$", "", function or "").strip()
    if name.startswith("operator new") or name.startswith("operator delete"):
        return name.replace("operator ", "") + ("[]" if "[]" in (function or "") and "[]" not in name else "")
    return name


class _Words:
    """The learner's words for one error, at the step of the line that made it."""

    def __init__(self, shaper, index):
        self.shaper = shaper
        self.index = index
        self.step = shaper.steps[index]
        self.source = self.step["source"]
        self.where = "line %d" % self.step["line"]

    def variables(self):
        """Every variable in sight, the innermost frame's first."""
        for frame in reversed(self.step["frames"]):
            yield from frame["variables"]
        yield from self.step["globals"]

    def variable(self, name):
        return next((v for v in self.variables() if v["name"] == name), None)

    def chains(self):
        """Each pointer expression of the line (`p->next->data`, `a[i]`),
        followed as far as the record goes: (expression, the pointer's
        shaped keys, the field or index read through it, or None)."""
        found = []
        for matched in _CHAIN.finditer(self.source):
            name, rest, index = matched.group(1), matched.group(2), matched.group(4)
            fields = re.findall(r"[A-Za-z_]\w*", rest)
            at = self.variable(name)
            expression = name
            for field in fields:
                if at is None or "to" not in at:
                    break
                found.append((expression, at, ("field", field)))
                expression += "->" + field
                entry = self.shaper.entry.get(at["to"]) if at.get("to") is not None else None
                at = next((f for f in entry["fields"] if f["name"] == field), None) if entry else None
            else:
                if index is not None and at is not None and ("to" in at or at.get("object") is not None):
                    found.append((expression, at, ("index", index)))
        return found

    def value(self, text):
        """An index's value at this step: a number, or a variable holding one."""
        text = text.strip()
        if re.fullmatch(r"\d+", text):
            return int(text)
        variable = self.variable(text)
        if variable and re.fullmatch(r"-?\d+", variable.get("text", "")):
            return int(variable["text"])
        return None

    def name(self, id_):
        entry = self.shaper.entry.get(id_)
        return "%s (%s)" % (entry["name"], entry["short"]) if entry else "an object not recorded"

    def made_line(self, stack):
        """The first line of the program in a stack that the record has."""
        for frame in stack:
            if frame.line is not None and any(_same_file(f, frame.file) for f in self.shaper.files):
                return frame.line
        return next((f.line for f in stack if f.line is not None), None)


def _explain(report, words):
    """(explanation, object ids, variable names) of a memcheck error."""
    if report.access:
        return _explain_access(report, words)
    if report.headline.startswith("Invalid free()"):
        return _explain_invalid_free(report, words)
    if report.headline.startswith("Mismatched free()"):
        return _explain_mismatch(report, words)
    if "uninitialised" in report.headline:
        return _explain_unset(report, words)
    return "%s: memcheck reports this, in its words" % words.where, [], []


def _explain_access(report, words):
    verb = "reads" if report.access == "read" else "writes"
    shaper, block = words.shaper, report.block
    if report.address is not None and report.address < NEAR_NULL and "not stack'd" in (report.address_is or ""):
        for expression, pointer, (how, what) in words.chains():
            if pointer.get("to") is None and pointer.get("address") is None and not pointer.get("unset"):
                read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
                pointed = re.sub(r"\s*\*\s*$", "", pointer.get("type", ""))
                return ("%s %s `%s`, but `%s` is empty (nullptr): there is no %s to %s"
                        % (words.where, verb, read, expression, "`%s`" % pointed if pointed else "object",
                           report.access), [], [expression, read])
        # A call given an empty pointer reads through it, as printf does a `char *`.
        for variable in words.variables():
            if "to" in variable and variable.get("address") is None and not variable.get("unset") and re.search(
                    r"(?<![\w.>])%s\b" % re.escape(variable["name"]), words.source):
                return ("%s %s %s through `%s`, which is empty (nullptr), where there is no object"
                        % (words.where, verb, _bytes(report.size), variable["name"]), [], [variable["name"]])
        return ("%s %s %s at address %#x, near 0: through an empty pointer, where there is no object"
                % (words.where, verb, _bytes(report.size), report.address), [], [])
    if block is not None:
        id_ = shaper.ids.get(block["start"])
        through = [(e, p, w) for e, p, w in words.chains() if id_ is not None and p.get("to") == id_
                   or p.get("object") == id_ and id_ is not None]
        if block["state"] == "freed":
            freed_line = words.made_line(report.freed_stack)
            verb_freed = "deleted" if _call_of(report.freed_stack[0].function if report.freed_stack else "").startswith(
                "delete") else "freed"
            by = "line %d" % freed_line if freed_line else "a line not recorded"
            if through:
                expression, pointer, (how, what) = through[0]
                read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
                type_ = shaper.entry[id_]["type"]
                return ("%s %s `%s`, but the `%s` that `%s` points to (%s) was %s by %s"
                        % (words.where, verb, read, type_, expression, shaper.entry[id_]["name"], verb_freed, by),
                        [id_], [expression, read])
            # A reference the line names, kept to an element a vector has since moved away from.
            referring = next((v for v in words.variables() if id_ is not None and v.get("to") == id_
                              and v.get("type", "").endswith("&")
                              and re.search(r"(?<![\w.>])%s\b" % re.escape(v["name"]), words.source)), None)
            if referring is not None:
                name = referring["name"]
                return ("%s %s `%s`, but `%s` refers into %s, which %s %s"
                        % (words.where, verb, name, name, words.name(id_), by, verb_freed), [id_], [name])
            named = words.name(id_) if id_ is not None else "a block of %d bytes" % block["size"]
            return ("%s %s %s, which %s %s" % (words.where, verb, named, by, verb_freed),
                    [id_] if id_ is not None else [], [])
        # Past the end of a block, or before its start.
        side = "past the end of" if block["relation"] == "after" else "before the start of"
        if id_ is not None:
            entry = shaper.entry[id_]
            count = _count(entry["type"])
            indexed = [(e, p, w) for e, p, w in through if w[0] == "index"]
            if count and indexed:
                expression, pointer, (_, index) = indexed[0]
                value = words.value(index)
                start = pointer.get("element", 0) if pointer.get("object") is None else 0
                at = " with `%s` = %d" % (index, value) if value is not None and not index.isdigit() else ""
                return ("%s %s `%s[%s]`%s, %s the %d elements of %s"
                        % (words.where, verb, expression, index, at,
                           "past" if block["relation"] == "after" else "before", count, words.name(id_)),
                        [id_], [expression, "%s[%s]" % (expression, index)])
            if through:
                expression, pointer, (how, what) = through[0]
                read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
                return ("%s %s `%s`, %s the block of %s, which has %d bytes"
                        % (words.where, verb, read, side, words.name(id_), block["size"]), [id_], [expression, read])
            return ("%s %s %s %s %s, a block of %d bytes"
                    % (words.where, verb, _bytes(report.size), side, words.name(id_), block["size"]), [id_], [])
        return ("%s %s %s %s a block of %d bytes" % (words.where, verb, _bytes(report.size), side, block["size"]), [], [])
    if "stack" in (report.address_is or ""):
        returned = shaper.returned_frame(report.address) if report.address is not None else None
        for variable in words.variables():
            if variable.get("dangling") and variable.get("to") is None and variable.get("address"):
                frame = shaper.returned_frame(int(variable["address"], 16))
                if frame is not None:
                    return ("%s %s through `%s`, but `%s` points into the stack of `%s`, which returned at step %d"
                            % (words.where, verb, variable["name"], variable["name"], frame[0], frame[1] + 1),
                            [], [variable["name"]])
        if returned is not None:
            return ("%s %s the stack of `%s`, which returned at step %d"
                    % (words.where, verb, returned[0], returned[1] + 1), [], [])
        return ("%s %s %s of the stack that no frame holds: a local of a function that has returned"
                % (words.where, verb, _bytes(report.size)), [], [])
    return "%s %s %s where the program may not: %s" % (
        words.where, verb, _bytes(report.size), report.address_is or "memcheck gives no address"), [], []


def _pointer_to(words, id_):
    return next((v["name"] for v in words.variables() if v.get("to") == id_), None)


def _explain_invalid_free(report, words):
    block, shaper = report.block, words.shaper
    if block is not None and block["state"] == "freed":
        id_ = shaper.ids.get(block["start"])
        line = words.made_line(report.freed_stack)
        by = "line %d" % line if line else "a line not recorded"
        name = words.name(id_) if id_ is not None else "a block of %d bytes" % block["size"]
        pointer = _pointer_to(words, id_) if id_ is not None else None
        through = ", which `%s` points to," % pointer if pointer else ""
        return ("%s frees %s%s again: %s freed it already" % (words.where, name, through, by),
                [id_] if id_ is not None else [], [pointer] if pointer else [])
    if "stack" in (report.address_is or ""):
        return ("%s frees memory on the stack, which no allocation gave: only what `malloc` or `new` made may be "
                "freed" % words.where, [], [])
    return ("%s frees memory that no allocation gave: %s" % (words.where, report.address_is or ""), [], [])


def _explain_mismatch(report, words):
    block, shaper = report.block, words.shaper
    made = _call_of(report.alloc_stack[0].function) if report.alloc_stack else "?"
    freeing = _call_of(report.stack[0].function) if report.stack else "?"
    if freeing == "free" and re.search(r"\bstd::free\b", words.source):
        freeing = "std::free"
    if freeing == "delete" and re.search(r"\bdelete\s*\[\s*\]", words.source):
        freeing = "delete[]"
    fits = _FITS.get("operator " + made if made.startswith("new") else made, "the call that fits")
    id_ = shaper.ids.get(block["start"]) if block else None
    name = shaper.entry[id_]["name"] if id_ is not None and id_ in shaper.entry else "the block"
    line = words.made_line(report.alloc_stack)
    pointer = _pointer_to(words, id_) if id_ is not None else None
    return ("%s was made by `%s`%s and freed by `%s` at %s: use `%s`"
            % (name, made, " at line %d" % line if line else "", freeing, words.where, fits),
            [id_] if id_ is not None else [], [pointer] if pointer else [])


def _explain_unset(report, words):
    shaper = words.shaper
    # Written out where a library function of output, called by the line, used it: the calls
    # memcheck names before the program's own, not the program's (a `writer &` is no write).
    library = itertools.takewhile(lambda f: not (f.file and any(_same_file(s, f.file) for s in shaper.files)),
                                  report.stack)
    writes = report.headline.startswith("Syscall param write") or any(
        re.search(r"write|print|put", f.function or "") for f in library)
    uses = "writes out" if writes else "decides by" if report.headline.startswith("Conditional") else "uses"
    inner = words.step["frames"][-1]["variables"] if words.step["frames"] else []
    named = [v["name"] for v in inner if v.get("unset") and re.search(r"\b%s\b" % re.escape(v["name"]), words.source)]
    subject = "`%s`, which was never set" % named[0] if named else "a value that was never set"
    objects, variables = [], named[:1]
    for expression, pointer, (how, what) in words.chains():
        frame = shaper.returned_frame(int(pointer["address"], 16)) if pointer.get("dangling") and pointer.get(
            "to") is None and pointer.get("address") else None
        if frame is not None:
            read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
            return ("%s %s `%s`, but `%s` points into the stack of `%s`, which returned at step %d"
                    % (words.where, uses, read, expression, frame[0], frame[1] + 1), [], [expression, read])
    for expression, pointer, (how, what) in words.chains():
        entry = shaper.entry.get(pointer.get("to")) if how == "field" and pointer.get("to") is not None else None
        field = next((f for f in entry["fields"] if f["name"] == what), None) if entry else None
        if field is not None and field.get("unset"):
            made = (entry.get("made_at") or {}).get("line")
            return ("%s %s `%s->%s`, which was never set: a field of %s%s"
                    % (words.where, uses, expression, what, words.name(entry["id"]),
                       ", made at line %d" % made if made else ""),
                    [entry["id"]], [expression, "%s->%s" % (expression, what)])
    origin = ""
    kind = report.origin["kind"] if report.origin else None
    made = words.made_line(report.origin["stack"]) if report.origin else None
    if kind == "heap":
        for id_ in sorted(shaper.present):
            entry = shaper.entry[id_]
            if (entry.get("made_at") or {}).get("line") == made and not entry.get("freed"):
                unset = [f["name"] for f in entry.get("fields", []) if f.get("unset")]
                if unset:
                    origin = ": the `%s` of %s, made at line %d, was never set" % (unset[0], words.name(id_), made)
                    objects.append(id_)
                    variables.append("%s->%s" % (_pointer_to(words, id_) or entry["name"], unset[0])
                                     if _pointer_to(words, id_) else unset[0])
                    break
        if not origin and made:
            origin = ": it comes from a block made at line %d, never set" % made
    elif kind == "stack":
        function = next((memlog_frame.function for memlog_frame in report.origin["stack"] if memlog_frame.line), "")
        function = function_name(function)
        live = [f["function"] for f in words.step["frames"]]
        past = _read_past(words, function)
        if past:
            origin = ": %s" % past[0]
            objects.append(past[1])
            variables.append(past[2])
        elif (local := _unset_local_field(words, function)) is not None:
            origin = local[0]
            objects.append(local[1])
            variables.append(local[2])
        elif function and function not in live:
            returned = [r for r in shaper.frame_returns.values() if r[0] == function]
            at = " at step %d" % (returned[-1][1] + 1) if returned else ""
            origin = ": it comes from the stack of `%s`, which returned%s" % (function, at)
        elif function:
            origin = ": it comes from the stack of `%s`%s" % (function, ", made at line %d" % made if made else "")
    return "%s %s %s%s" % (words.where, uses, subject, origin), objects, [v for v in variables if v]


def _unset_local_field(words, function):
    """A field never set of a local object of function's that the line
    names, as `mine.balance()` does a member its constructor left unset:
    (words, the object's id, the field), or None."""
    for variable in words.variables():
        entry = words.shaper.entry.get(variable.get("object"))
        if entry is None or entry.get("frame") != function or not re.search(
                r"(?<![\w.>])%s\b" % re.escape(variable["name"]), words.source):
            continue
        unset = [f["name"] for f in entry.get("fields", []) if f.get("unset")]
        if unset:
            made = (entry.get("made_at") or {}).get("line")
            return (": the `%s` of `%s`, %s%s, was never set" % (
                unset[0], variable["name"], words.name(entry["id"]), ", made at line %d" % made if made else ""),
                entry["id"], "%s.%s" % (variable["name"], unset[0]))
    return None


def _read_past(words, function):
    """The line that read past an array of function's frame, when a step
    shows it: (words, the array's id, its variable's name), or None."""
    shaper = words.shaper
    for index in range(words.index, max(words.index - 2000, -1), -1):
        earlier = _Words(shaper, index)
        for expression, pointer, (how, what) in earlier.chains():
            if how != "index":
                continue
            id_ = pointer.get("object") if pointer.get("object") is not None else pointer.get("to")
            entry = shaper.entry.get(id_)
            value = earlier.value(what)
            count = _count(entry["type"]) if entry else None
            if entry is None or count is None or value is None or entry.get("frame") != function:
                continue
            start = pointer.get("element", 0) if pointer.get("object") is None else 0
            if 0 <= start + value < count:
                continue
            name = next((v["name"] for f in earlier.step["frames"] for v in f["variables"] if v.get("object") == id_),
                        entry["name"])
            made = (entry.get("made_at") or {}).get("line")
            return ("line %d read past the %d elements of `%s`, on the stack, made at line %d"
                    % (earlier.step["line"], count, name, made) if made else
                    "line %d read past the %d elements of `%s`, on the stack" % (earlier.step["line"], count, name),
                    id_, name)
    return None


def _step_of(report, at, by_line):
    """The step of the line that made an error: the latest step, up to at,
    of the innermost frame of memcheck's stack that the record has.
    by_line holds the steps of each line of each file (by its base name),
    in order: (index, file)."""
    for frame in report.stack:
        steps = by_line.get((frame.line, frame.file.rsplit("/", 1)[-1]), ())
        for position in range(bisect.bisect_right(steps, at, key=lambda s: s[0]) - 1, -1, -1):
            index, file = steps[position]
            if _same_file(file, frame.file):
                return index
    return at


# "at 0x1092F2: void walk<...>(cell const*, ...) (walk.cpp:12)": the word, the function, the place.
_REPORT_FRAME = re.compile(r"^(at|by) 0x[0-9A-Fa-f]+: (.*) (\((?:in )?[^()]*\))$")


def report_name(written):
    """A function of memcheck's stack as the source names it: `walk` for
    `void walk<main::{lambda(int)#1}>(cell const*, ...)`, with the return
    type that memcheck writes before a template's name taken off;
    `operator delete` for `operator delete(void*, unsigned long)`."""
    name = function_name(written)
    if name.startswith("operator") and name != "operator()":
        return _strip_trailing(name, "(", ")").strip()
    return name.rsplit(" ", 1)[-1]


def report_lines(detail):
    """memcheck's other lines, each function in its stacks named as the
    source names it and without the code's address; the rest as they are."""
    lines = []
    for line in detail:
        frame = _REPORT_FRAME.match(line)
        lines.append("%s %s %s" % (frame.group(1), report_name(frame.group(2)), frame.group(3)) if frame else line)
    return lines


def _error(report, explanation, objects, variables, line):
    """An error of the record; line is the step's own line, or None when it
    happened outside the recorded lines."""
    shaped = {"kind": report.kind, "memcheck": report.headline, "detail": report.detail,
              "report": report_lines(report.detail), "line": line,
              "explanation": explanation, "objects": objects, "variables": variables}
    if report.kind == "signal":
        shaped["signal"] = report.signal
    return shaped


def _place(shaper, report, at, when):
    """Puts one error of the log at its step, in the learner's words."""
    index = _step_of(report, at, shaper.by_line) if when is None else at
    words = _Words(shaper, index)
    if when is not None:
        place = report.where(lambda f: any(_same_file(s, f) for s in shaper.files))
        words.where = "%s, %s" % (when, "line %s" % place.rsplit(":", 1)[1] if place else "a line outside the record")
    step = shaper.steps[index]
    line = step["line"] if when is None else None
    if report.kind == "signal":
        name = report.signal
        explanation = "%s (%s) ended the program" % (name, SIGNALS.get(name, "a signal"))
        causes = [e for e in step["errors"] if e["kind"] == "memcheck"]
        if causes:
            explanation += " here: " + causes[-1]["explanation"]
            error = _error(report, explanation, causes[-1]["objects"], causes[-1]["variables"], line)
        else:
            error = _error(report, explanation + " at " + words.where, [], [], line)
    else:
        error = _error(report, *_explain(report, words), line)
    step["errors"].append(error)
    return index, error


def _leak(shaper, report, blocks):
    """A definitely lost block, at the step whose line lost its object."""
    last = len(shaper.steps) - 1
    ids = [shaper.ids[a] for a, _ in blocks if a in shaper.ids]
    id_ = ids[0] if ids else None
    lost = report.lost
    bytes_ = lost["bytes"]
    returned = None
    if id_ is not None and id_ in shaper.lost_since and shaper.lost_since[id_] > 0:
        # Lost as a frame returned, and with it the variable that held it: at that frame's last step.
        became = shaper.lost_since[id_]
        keys = shaper.frame_keys[became]
        returned = next(((frame, index) for index, (key, frame) in enumerate(
            zip(shaper.frame_keys[became - 1], shaper.steps[became - 1]["frames"])) if key not in keys
            and any(v.get("to") == id_ for v in frame["variables"])), None)
    if returned is not None:
        at = shaper.lost_since[id_] - 1
        words = _Words(shaper, at)
        frame = returned[0]
        holder = next(v["name"] for v in frame["variables"] if v.get("to") == id_)
        how = "once `%s` returns at %s, taking its `%s` with it, nothing reaches it" % (
            frame["function"], words.where, holder)
    elif id_ is not None and id_ in shaper.lost_since:
        became = shaper.lost_since[id_]
        at = shaper.seen[became].get("after")
        at = at if at is not None else max(became - 1, 0)
        words = _Words(shaper, at)
        holder = _pointer_to(words, id_)
        if holder:
            how = "after %s, with `%s` no longer pointing at it, nothing reaches it" % (words.where, holder)
        else:
            how = "after %s nothing reaches it" % words.where
    else:
        at = last
        words = _Words(shaper, at)
        holder = None
        how = "nothing reaches it once %s returns" % shaper.observations["from"]
    indirect = ""
    if lost["indirect"]:
        others = len(ids) - 1
        indirect = " (%d its own, %d of the %s that only it reached)" % (
            lost["direct"], lost["indirect"],
            "%d other object%s" % (others, "" if others == 1 else "s") if others > 0 else "blocks")
    if id_ is not None:
        text = "%s is never freed, and %s: its %d bytes are lost%s" % (words.name(id_), how, bytes_, indirect)
    else:
        line = words.made_line(report.stack)
        text = "%d bytes%s, made at %s, are never freed, and nothing reaches them at the exit" % (
            bytes_, indirect, "line %d" % line if line else "a line outside the record")
    error = _error(report, text, ids, [holder] if holder else [], shaper.steps[at]["line"])
    shaper.steps[at]["errors"].append(error)
    return at, error


# How it ended ----------------------------------------------------------------

def _loop(shaper):
    """The first pointer that leads back along a chain from a variable, at
    the last step: "from Node 2 to itself", or None."""
    step = shaper.steps[-1] if shaper.steps else None
    if step is None:
        return None
    # From the variables as the program declares them, globals first, so that a walk begins at a head.
    held = list(step["globals"]) + [v for f in step["frames"] for v in f["variables"]]
    starts = [v["to"] if v.get("to") is not None else v.get("object") for v in held]
    starts = [s for s in starts if s is not None]
    done = set()
    for start in starts:
        path, on_path = [], set()
        at = start
        while at is not None and at not in done:
            if at in on_path:
                break
            path.append(at)
            on_path.add(at)
            entry = shaper.entry.get(at)
            targets = [f for f in entry.get("fields", []) if f.get("to") is not None] if entry else []
            following = targets[0]["to"] if targets else None
            if following in on_path:
                to = shaper.entry[following]["name"]
                text = "from %s to %s" % (entry["name"], "itself" if following == at else to)
                # The step that first shows the pointer as it is now: the loop was closed by the line before it.
                closed = next((n + 1 for n in range(len(shaper.steps) - 1, -1, -1)
                               if any(c.get("object") == at and c.get("field") == targets[0]["name"]
                                      for c in shaper.steps[n]["changes"])), None)
                return text + (" at step %d" % closed if closed else "")
            at = following
        done.update(path)
    return None


def _recursion(step):
    """The function that calls itself most among a step's frames, in words,
    with the values of its deepest call."""
    functions = [f["function"] for f in step["frames"]]
    function = max(dict.fromkeys(functions), key=functions.count)
    deepest = [f for f in step["frames"] if f["function"] == function][-1]
    values = ["`%s` = %s" % (v["name"], v["text"]) for v in deepest["variables"]
              if "to" not in v and v.get("object") is None and not v.get("unset") and v.get("text")][:3]
    return "`%s` called itself %d times, one call inside another, without reaching a case that ends it%s" % (
        function, functions.count(function) - 1, ": the deepest has " + ", ".join(values) if values else "")


def _apart(alone, traced):
    """What each run printed, quoted from the first line where the two part:
    the lines they share say nothing of the difference."""
    lines, others = alone.split("\n"), traced.split("\n")
    shared = 0
    while shared < min(len(lines), len(others)) - 1 and lines[shared] == others[shared]:
        shared += 1
    rest, other_rest = "\n".join(lines[shared:]), "\n".join(others[shared:])
    printed, other = _summary_quote(rest), _summary_quote(other_rest)
    if printed == other and len(rest.encode()) != len(other_rest.encode()):
        # Alike as far as a quote goes, as a long output is: their lengths tell them apart.
        printed, other = (_bytes(len(text.encode())) for text in (rest, other_rest))
    elif printed == other:
        # As long, and alike but for spaces or what a quote leaves out: each from where they part, as it is.
        at = next(n for n, (a, b) in enumerate(zip(rest, other_rest)) if a != b)
        printed, other = ("%s from its byte %d" % (_exact_quote(text[at:]), at + 1) for text in (rest, other_rest))
    elif shared and printed == "nothing":
        printed = "nothing more"
    elif shared and other == "nothing":
        other = "nothing more"
    if shared == 0:
        return printed, other
    return "the same first %d line%s, then %s" % (shared, "" if shared == 1 else "s", printed), other


def _bytes(count):
    return "%d byte%s" % (count, "" if count == 1 else "s")


def _exact_quote(output):
    """The start of an output with its spaces, tabs and line ends shown: `\t4\n`."""
    text = output[:20].replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
    return "`%s%s`" % (text, "..." if len(output) > 20 else "")


def _summary_quote(output):
    text = " ".join(output.split())
    if not text:
        return "nothing"
    if len(text) > 60:
        text = text[:57] + "..."
    return "`%s`" % text


def _how_it_ended_alone(run):
    if run["status"] is None and run["signal"] is None:
        return "was still running after %d s, when it was stopped" % ALONE_SECONDS
    if run["signal"]:
        return "was ended by %s" % run["signal"]
    return "exited with status %s" % run["status"]


def _alone(alone, traced_output, shaper, errors, status, ended):
    """The run alone, with a reason where the record bears one out."""
    if alone is None:
        return None
    traced_signal = ended.get("signal") if ended["how"] == "signal" else None
    same = (alone["output"] == traced_output and alone["signal"] == traced_signal
            and (alone["status"] == status or traced_signal is not None))
    stopped = alone.get("stopped") or (alone["status"] is None and alone["signal"] is None)
    bounded = ended["how"] in BOUNDS
    if bounded and stopped:
        # Neither ran to its end: the same, where alone it wrote what the
        # trace saw written, and more.
        same = alone["output"].startswith(traced_output)
    elif bounded or stopped:
        same = False
    reason = None
    found = [e for e in errors if e["kind"] == "memcheck"]
    headlines = [e["memcheck"] for e in found]
    freed_reads = [e for e in found if e["memcheck"].startswith("Invalid") and not e["memcheck"].startswith(
        "Invalid free") and any("free'd" in line for line in e["detail"])]
    if same:
        pass
    elif stopped:
        reason = "run alone, it was still running after %d s, and was stopped there" % ALONE_SECONDS
    elif ended["how"] == "depth" and alone["signal"] == "SIGSEGV":
        reason = "the trace stopped the calls at their bound, where alone they went on until they used up the stack"
    elif ended["how"] in BOUNDS:
        reason = "the trace stopped the program at its bound, where alone it ran to its end"
    elif any(h.startswith("Invalid free()") for h in headlines) and alone["signal"] == "SIGABRT":
        twice = any("free'd" in line for e in found if e["memcheck"].startswith("Invalid free()")
                    for line in e["detail"])
        reason = ("the C library ends a program that frees %s, where memcheck reports it and lets the program go on"
                  % ("a block twice" if twice else "what no allocation gave"))
    elif freed_reads:
        first_free = min(shaper.freed_step.values(), default=None)
        given_again = first_free is not None and any(step > first_free for step in shaper.made_after_free)
        reason = ("the program uses memory it had freed: memcheck keeps freed memory aside, untouched, where "
                  "without it the C library writes its own bookkeeping into a freed block")
        if given_again:
            reason += ", and a later allocation may be given the freed memory"
    elif any(h.startswith("Invalid") for h in headlines):
        reason = "the program uses memory it may not, which holds other bytes without memcheck"
    elif any("uninitialised" in h for h in headlines):
        reason = "a value never set holds whatever its memory held, which differs without memcheck"
    return {"output": alone["output"], "status": alone["status"], "signal": alone["signal"],
            "same": same, "reason": reason}


def summary(record, output=None, loop=None):
    """How the run ended, in a learner's words: the ending, memcheck's
    errors and their steps, the bytes lost, where the run alone differs, and
    the likely cause where the record knows it."""
    ended, start, steps = record["ended"], record["from"], record["steps"]
    at = [(i + 1, e) for i, s in enumerate(steps) for e in s["errors"]]
    how = ended["how"]
    if how == "returned":
        text = "%s returned" % start
        if ended["status"] is not None:
            text += ", and the program exited with status %d" % ended["status"]
    elif how == "exited":
        text = "the program exited with status %s before %s returned" % (ended["status"], start)
    elif how == "signal":
        text = "the program was ended by %s (%s) at step %d" % (
            ended["signal"], SIGNALS.get(ended["signal"], "a signal"), len(steps))
        causes = [e for e in steps[-1]["errors"] if e["kind"] == "memcheck"] if steps else []
        if causes:
            text += ": " + causes[-1]["explanation"]
    elif how == "steps":
        text = "stopped at the step bound, after %d steps, before %s returned" % (len(steps), start)
        if loop:
            text += ": the list loops back %s, so a walk along it never ends" % loop
    elif how == "depth":
        text = "stopped at step %d, %d calls deep, before %s returned: %s" % (
            len(steps), len(steps[-1]["frames"]), start, _recursion(steps[-1]))
    elif how == "time":
        text = ("stopped at step %d: line %d ran for more than %d s without reaching another line, a loop within "
                "the line that never ends or a wait for what never comes, before %s returned"
                % (len(steps), steps[-1]["line"], LINE_SECONDS, start)) if steps else "stopped before any line ran"
    else:
        text = "stopped when the program had written more than 64 KiB, before %s returned" % start
        if loop:
            text += ": the list loops back %s, so a walk along it never ends" % loop
    found = [(n, e) for n, e in at if e["kind"] == "memcheck"]
    if found:
        by_headline = {}
        for number, error in found:
            by_headline.setdefault(error["memcheck"], []).append(number)
        count = record["memcheck"]["errors"] or len(found)
        text += "; memcheck found %d error%s: %s" % (count, "" if count == 1 else "s", "; ".join(
            "%s at %s" % (headline, _steps_text(numbers)) for headline, numbers in by_headline.items()))
        dangling = [e for _, e in found if "returned at step" in e["explanation"]]
        if dangling and how != "signal":
            text += " (%s)" % dangling[0]["explanation"]
    else:
        text += "; memcheck found no error"
    lost = record["memcheck"]["lost_bytes"]
    leaks = [(n, e) for n, e in at if e["kind"] == "leak"]
    if lost:
        text += "; %d bytes were definitely lost" % lost
        names = {o["id"]: o["name"] for s in steps for o in s["objects"]}
        if leaks:
            text += " (%s)" % ", ".join(
                ("%s at step %d" % (names.get(e["objects"][0], "object %d" % e["objects"][0]), n) if e["objects"]
                 else "%d bytes no object in the record holds" % memlog.report([e["memcheck"]]).lost["bytes"])
                for n, e in leaks)
    elif lost == 0:
        text += ", and no memory was lost" if not found else "; no memory was lost"
    else:
        text += "; memcheck's leak check did not run, since the program did not reach its end"
    alone = record.get("alone")
    if alone and not alone["same"]:
        traced = output if output is not None else steps[-1]["output"] if steps else ""
        if alone["output"] == traced:
            text += ". Run alone, without valgrind, the program printed the same, and %s" % _how_it_ended_alone(alone)
        else:
            printed, traced_printed = _apart(alone["output"], traced)
            text += ". Run alone, without valgrind, the program printed %s and %s, where traced it printed %s" % (
                printed, _how_it_ended_alone(alone), traced_printed)
        if alone.get("reason"):
            text += ": " + alone["reason"]
    return text


def headline(record, loop=None):
    """The summary in one line of the learner's words: what went wrong first,
    where anything did, else how the run ended."""
    ended, steps = record["ended"], record["steps"]
    found = [(n + 1, e) for n, s in enumerate(steps) for e in s["errors"]]
    memchecks = [(n, e) for n, e in found if e["kind"] == "memcheck"]
    leaks = [(n, e) for n, e in found if e["kind"] == "leak"]
    how, lost = ended["how"], record["memcheck"]["lost_bytes"]
    if how == "signal":
        text = "the program was ended by %s at step %d" % (ended["signal"], len(steps))
        causes = [e for e in steps[-1]["errors"] if e["kind"] == "memcheck"] if steps else []
        return text + (": " + causes[-1]["explanation"] if causes else "")
    if memchecks:
        count = record["memcheck"]["errors"] or len(memchecks)
        return "%s at step %d: %s" % ("1 error" if count == 1 else "%d errors, the first" % count,
                                      memchecks[0][0], memchecks[0][1]["explanation"])
    if loop:
        return "the list loops back %s, so a walk along it never ends" % loop
    if how == "depth":
        return _recursion(steps[-1])
    if how == "time":
        return "line %d ran for more than %d s without reaching another line" % (steps[-1]["line"], LINE_SECONDS)
    if how == "steps":
        return "stopped at the step bound, after %d steps, before `%s` returned" % (len(steps), record["from"])
    if how == "output":
        return "stopped when the program had written more than 64 KiB"
    if leaks:
        return leaks[0][1]["explanation"]
    if lost:
        return "%d bytes were definitely lost" % lost
    if how == "exited":
        text = "the program exited with status %s before `%s` returned" % (ended["status"], record["from"])
    else:
        text = "`%s` returned" % record["from"] + (
            ", and the program exited with status %d" % ended["status"] if ended["status"] is not None else "")
    return text + ", with no error" + (", and no memory lost" if lost == 0 else "")


def exit_status(record):
    """trace/run's exit status for a record: see the constants above."""
    how = record["ended"]["how"]
    if how == "signal":
        return SIGNAL
    if how in BOUNDS:
        return BOUND
    if record["memcheck"]["errors"] or record["memcheck"]["lost_bytes"] or any(
            e["kind"] in ("memcheck", "leak") for s in record["steps"] for e in s["errors"]):
        return FINDINGS
    if how == "exited":
        return EXITED
    return RETURNED


def shape(observations, log, output="", alone=None, status=None):
    """The record (docs/trace.md's trace.json) of what the recorder observed.

    observations is the recorder's; log valgrind's whole log; output all
    that the traced program wrote to standard output; alone the run without
    valgrind ({"output", "status", "signal", "stopped"}) or None; status the
    traced program's exit status, or None when it did not exit."""
    # The record is many small dicts and lists that hold no cycle: the
    # collector's passes over them would grow with the record made so far,
    # and the cost of a step with it, so it waits until the record is made.
    collecting = gc.isenabled()
    gc.disable()
    try:
        return arrange.arrange(_shape(observations, log, output, alone, status))
    finally:
        if collecting:
            gc.enable()


def _shape(observations, log, output, alone, status):
    seen = observations["steps"]
    addresses = [o["address"] for s in seen for o in s.get("objects", [])]
    shaper = _Shaper(observations, short_addresses(addresses))
    chunks = {}
    for at, text in observations.get("log", []):
        chunks.setdefault(at, []).append(text)
    errors, begun = [], observations["from"]

    def place(texts, at, when):
        for text in texts:
            for report in memlog.read(text).reports:
                if report.kind in ("memcheck", "signal"):
                    errors.append(_place(shaper, report, at, when)[1])

    for index in range(len(seen)):
        freed_before = bool(shaper.freed_step)
        shaped = shaper.step(index)
        if freed_before and any(c.get("became") == "added" and shaper.entry[c["object"]]["place"] == "heap"
                                for c in shaped["changes"]):
            shaper.made_after_free.append(index)
        if index == 0:
            place(chunks.pop(None, []), 0, "before %s began" % begun)
        place(chunks.pop(index, []), index, None)
    if shaper.steps:
        last = len(seen) - 1
        place(chunks.pop("after", []), last, "after %s returned" % begun)
        # What the log gained past the steps recorded (the run was stopped as a line ran) is the last step's.
        for at in sorted(k for k in chunks if isinstance(k, int)):
            place(chunks[at], last, None)
        for leak in observations.get("leaks", []):
            report = memlog.report(leak["lines"])
            if report.kind == "leak":
                errors.append(_leak(shaper, report, leak.get("blocks", []))[1])
    whole = memlog.read(log)
    counted = whole.counts()
    ended = observations["ended"]
    record = {
        "program": observations.get("program"),
        "sources": observations.get("sources", {}),
        "input": observations.get("input"),
        "from": observations["from"],
        "steps": shaper.steps,
        "ended": {"how": ended["how"], "signal": ended.get("signal") if ended["how"] == "signal" else None,
                  "status": status if ended["how"] in ("returned", "exited") else None},
        "memcheck": {"errors": counted[0], "contexts": counted[1], "lost_bytes": whole.lost_bytes},
    }
    record["alone"] = _alone(alone, output, shaper, errors, status, ended)
    loop = _loop(shaper) if ended["how"] in BOUNDS else None
    record["ended"]["summary"] = summary(record, output, loop)
    record["ended"]["headline"] = headline(record, loop)
    shape.searches = shaper.searches  # for the benchmark: how often the reach was searched whole
    return record
