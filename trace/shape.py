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

Its cost follows what changed: the state is carried from step to step, and
an object is shaped again only at a step that changed it (or what it points
to, or its marks); reach.py keeps what reaches what in the same way. Each
job has a module of its own: names.py the names, reach.py the address index
and the reach, changes.py what each line changed, explain.py the errors in
the learner's words, ending.py how the run ended; this module steps through
the observations and makes the record.
"""

import bisect
import dataclasses
import gc
import re

import arrange
import changes
import ending
import explain
import leaks
import memlog
import names
import reach
# trace/run and the recorder still take these from here; their homes are statuses.py, names.py and ending.py.
from ending import exit_status, headline, summary  # noqa: F401
from names import function_name, short_addresses  # noqa: F401
from statuses import (ALONE_SECONDS, BOUND, BOUNDS, EXITED, FINDINGS, LINE_SECONDS, NO_RECORD,  # noqa: F401
                      RETURNED, SIGNAL, SIGNALS, block_addresses, valgrind_gave_up)


def _line_of(where, file):
    """A line of the program, as said from a line of file: its file named
    only where it is another."""
    if not where:
        return "a line not recorded"
    if file is None or where["file"] == file:
        return "line %d" % where["line"]
    return "line %d of %s" % (where["line"], where["file"])


@dataclasses.dataclass
class _Taken:
    """A step's objects, taken in: those it observed, each one's entry
    before the step (None where it was not in the record), and what moved."""

    touched: list
    before: dict
    moves: reach.Moves


class _Shaper:
    """The whole run's state, carried from step to step, and the record
    made of it."""

    def __init__(self, observations, short, searched=True):
        self.observations = observations
        self.searched = searched  # whether memcheck's leak search ran at the exit
        self.short = short
        self.ids = {}  # address -> id: an object is its memory
        self.entry = {}  # id -> its record entry, as at the latest step that held it
        self.observed = {}  # id -> the object as last observed
        self.places = reach.Places()
        self.reach = reach.Reach(self.entry, self.places)
        self.lost_since = {}  # id -> the step at which it became lost
        # id -> [the step from which no live memory reached it, whether freed memory alone reached it since]:
        # what then comes to be reached again only did so through a pointer read out of freed memory.
        self.fell = {}
        self.final_lost = None  # at the final step, the ids of what memcheck found lost
        self.never_held = set()  # the ids of lost blocks that no step saw: nothing ever held their address
        self.freed_step = {}  # id -> the step whose line freed it
        self.frame_keys = []  # each step's frames' keys
        self.frame_returns = {}  # a frame's key -> (function, the step at which it had returned)
        self.steps = []
        self.files = {s["file"] for s in self.seen if s["file"] is not None}
        self.by_line = {}  # (line, file's base name) -> [(index, file)] of its steps, in order
        for index, each in enumerate(self.seen):
            if each.get("final"):
                continue
            self.by_line.setdefault((each["line"], each["file"].rsplit("/", 1)[-1]), []).append((index, each["file"]))
        self.made_after_free = []  # the steps at which a heap object was made after something was freed
        self.held = {}  # at the step being shaped, an object that a variable is -> that variable's name

    # Pointers ----------------------------------------------------------------


    @property
    def seen(self):
        """The steps as the recorder observed them."""
        return self.observations["steps"]
    def pointer(self, seen, file):
        """The record's keys of a pointer observed: to, address, offset,
        element, dangling, why."""
        address = None if seen.get("unset") else seen.get("address")
        shaped = {"to": None, "address": names.hex_address(address)}
        if address is None:
            return shaped
        id_ = self.places.holding(address)
        held = re.fullmatch(r"0x[0-9a-fA-F]+", seen.get("text", ""))
        if id_ is None and seen.get("text") == "nullptr" and seen.get("type", "").rstrip().endswith("&"):
            return {"to": None, "address": None}  # as below, a reference to an empty pointer: empty
        if id_ is None and held and seen.get("type", "").rstrip().endswith("&"):
            # A reference to a pointer that is no object of the record (a static in a function, a
            # local of a frame not recorded) is followed as that pointer: to what it points to.
            address = int(held.group(0), 16)
            id_ = self.places.holding(address)
            if id_ is None:
                return shaped
            shaped["address"] = names.hex_address(address)
        if id_ is None:
            returned = self.places.returned_frame(address)
            if returned is not None:
                shaped["dangling"] = True
                shaped["why"] = "points into the stack of `%s`, which has returned" % returned[0]
            return shaped
        entry = self.entry[id_]
        start, size = self.places.present[id_]
        shaped["to"] = id_
        if address != start:
            shaped["offset"] = address - start
            count = names.element_count(entry["type"])
            if count and size % count == 0 and (address - start) % (size // count) == 0:
                shaped["element"] = (address - start) // (size // count)
        if seen.get("field") is not None:
            shaped["field"] = seen["field"]
        if entry.get("freed"):
            shaped["dangling"] = True
            shaped["why"] = "points at %s (%s), which %s %s" % (
                entry["name"], entry["short"], _line_of(entry["freed_at"], file), self.freed_verb(id_))
        return shaped

    def freed_verb(self, id_):
        step = self.freed_step.get(id_)
        source = self.seen[step]["source"] if step is not None else ""
        return "deleted" if re.search(r"\bdelete\b", source) else "freed"


    def name_of(self, id_, seen):
        """The words that name an object observed: `Node 3`; a variable that is
        one by its frame's, `main's x`, or as a global, `counter`; `a string literal`."""
        if seen.get("literal"):
            return "a string literal"
        if seen.get("variable"):
            if seen["place"] == "stack":
                return "%s's %s" % (seen.get("frame"), seen["variable"])
            return seen["variable"]
        return "%s %d" % (seen["type"], id_)

    def marks(self, id_):
        """(lost, reached only through freed memory) of a live heap object now:
        at the final step, lost is what memcheck found lost."""
        level = self.reach.level.get(id_)
        if self.final_lost is not None:
            lost = id_ in self.final_lost
            return lost, not lost and level == 1
        return level is None, level == 1

    def marks_moved(self, id_):
        """Whether the reach changed what an object's entry says of it."""
        entry = self.entry[id_]
        if entry.get("freed") or entry["place"] != "heap":
            return False
        return (bool(entry.get("lost")), bool(entry.get("through_freed"))) != self.marks(id_) or (
            "fields" not in entry)

    def in_blocks(self, blocks):
        """The ids of the objects in the record now within blocks, each
        (address, size), in the blocks' order: std::make_shared's object
        lies inside its block, after the count."""
        found = []
        for start, size in blocks:
            at = bisect.bisect_left(self.places.starts, start)
            while at < len(self.places.starts) and self.places.starts[at] < start + max(size, 1):
                found.append(self.places.at_start[self.places.starts[at]])
                at += 1
            held = self.places.holding(start)
            if held is not None and held not in found:
                found.append(held)
        return list(dict.fromkeys(found))

    def follow_falls(self, changed, moves, index):
        """Keeps, for each live heap object, the step from which no live
        memory reaches it (self.fell)."""
        for id_ in moves.freed + moves.revived + moves.gone:
            self.fell.pop(id_, None)
        level = self.reach.level
        for id_ in changed:
            if id_ not in self.places.present or self.entry[id_].get("freed") or self.entry[id_]["place"] != "heap":
                continue
            if level.get(id_) != 2:
                self.fell.setdefault(id_, [index, False])[1] |= level.get(id_) == 1
            elif id_ in self.fell and not self.fell[id_][1]:
                del self.fell[id_]

    def shaped_entry(self, id_, file):
        """The object of id_, whole, as it is now."""
        seen, old = self.observed[id_], self.entry[id_]
        entry = {"id": id_, "name": self.name_of(id_, seen), "type": seen["type"],
                 "address": names.hex_address(seen["address"]), "short": self.short[seen["address"]], "size": seen["size"],
                 "place": seen["place"]}
        if seen["place"] == "stack":
            entry["frame"] = seen.get("frame")
        entry["made_at"] = seen.get("made_at")
        if seen.get("variable"):
            entry["variable"] = seen["variable"]
        if seen.get("literal"):
            entry["literal"] = True
        freed = {"freed": True, "freed_at": old["freed_at"]} if old.get("freed") else {}
        self.entry[id_] = dict(entry, **freed)  # before its fields, for a pointer of its own at itself
        entry["fields"] = [self.field(f, file) for f in seen["fields"]]
        self.entry[id_] = entry
        if freed:
            entry.update(freed)
        elif seen["place"] == "heap":
            lost, through_freed = self.marks(id_)
            if lost:
                entry["lost"] = True
            elif through_freed:
                entry["through_freed"] = True
        return entry

    def field(self, seen, file):
        shaped = {"name": seen["name"], "type": seen["type"], "text": seen["text"]}
        if seen.get("unset"):
            shaped["unset"] = True
        if "union" in seen:
            shaped["union"] = seen["union"]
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
            shaped["object"] = self.places.holding(seen["object_address"])
        return shaped

    def take_objects(self, seen, index):
        """Takes in the objects a step observed, and the addresses that left."""
        made_by = seen.get("after") if seen.get("after") is not None else max(index - 1, 0)
        taken = _Taken([], {}, reach.Moves())
        moves, present = taken.moves, self.places.present
        for object_ in seen.get("objects", []):
            address = object_["address"]
            id_ = self.ids.setdefault(address, len(self.ids) + 1)
            old = self.entry.get(id_)
            taken.before.setdefault(id_, old if id_ in present else None)
            if object_["state"] == "gone" and object_["place"] == "stack":
                if id_ in present:
                    moves.gone.append(id_)
                continue
            self.observed[id_] = object_
            if old is None:
                self.entry[id_] = {"name": self.name_of(id_, object_), "type": object_["type"],
                                   "place": object_["place"], "short": self.short[address]}
            elif id_ not in present:
                self.entry[id_] = dict(old, name=self.name_of(id_, object_), type=object_["type"],
                                       place=object_["place"])
            is_new = id_ not in present
            if is_new:
                moves.new.append(id_)
            self.places.place(id_, address, object_["size"])
            if object_["state"] == "gone":
                if not self.entry[id_].get("freed"):
                    # Entries already in the record are never changed: each step has its own.
                    self.entry[id_] = dict(self.entry[id_], freed=True, freed_at={
                        "file": self.seen[made_by]["file"], "line": self.seen[made_by]["line"]})
                    self.freed_step[id_] = made_by
                    moves.freed.append(id_)
            elif self.entry[id_].get("freed"):
                # A block given out again where one was freed: the same memory, the same id.
                self.entry[id_] = {k: v for k, v in self.entry[id_].items() if k not in ("freed", "freed_at")}
                self.freed_step.pop(id_, None)
                moves.revived.append(id_)
                if not is_new:
                    moves.new.append(id_)
            taken.touched.append(id_)
        for address in seen.get("gone", []):
            id_ = self.ids.get(address)
            if id_ is not None and id_ in present and id_ not in moves.gone:
                taken.before.setdefault(id_, self.entry[id_])
                moves.gone.append(id_)
        return taken

    def relink(self, taken, index):
        """Takes anew the pointers of what the step touched and of what
        points at what came, went, was freed or given out again: the
        holders of those pointers, present."""
        moves, present, links = taken.moves, self.places.present, self.reach
        for id_ in moves.gone:
            # The frame returned at the last step that showed it: its last line's.
            self.places.unplace(id_, self.entry[id_].get("frame") or self.observed[id_].get("frame"),
                                max(index - 1, 0))
            links.relink(id_, (), moves)
        holders = set()
        for id_ in moves.gone:
            holders.update(h for h, _ in links.into.get(id_, ()))
        for id_ in moves.new:
            holders.update(links.waiting_in(*present[id_]))
        for id_ in moves.freed + moves.revived:
            holders.update(h for h, _ in links.into.get(id_, ()))
        holders = [h for h in holders if h in present]
        for id_ in dict.fromkeys(taken.touched + holders):
            links.relink(id_, self.observed[id_]["fields"] if id_ in present else (), moves)
        for id_ in moves.gone:
            links.into.pop(id_, None)
        return holders

    def frames(self, seen, file):
        """The step's frames and globals, shaped, their frames' keys, and
        the roots of the reach: (frame key, name) -> the id a variable
        points into."""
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
        return frames, globals_, keys, roots

    def ran(self, seen, index, frames):
        """The 1-based step whose line ran last, where that line is in this
        step's innermost frame: None at the first step, where the frames
        grew, and where an outer frame's function is another."""
        if index == 0 or not frames:
            return None
        before = self.steps[-1]["frames"]
        if len(before) < len(frames) or any(b["function"] != f["function"] for b, f in zip(before, frames)):
            return None
        return (seen["after"] if seen.get("after") is not None else index - 1) + 1

    def step(self, index):
        seen = self.seen[index]
        file = seen["file"]
        taken = self.take_objects(seen, index)
        moves, present = taken.moves, self.places.present
        holders = self.relink(taken, index)
        frames, globals_, keys, roots = self.frames(seen, file)
        self.reach.take_roots(roots, moves)
        changed = self.reach.search() if index == 0 else self.reach.update(moves)
        level = self.reach.level
        for id_ in changed:
            if id_ in present and not self.entry[id_].get("freed") and self.entry[id_]["place"] == "heap":
                if id_ not in level:
                    self.lost_since.setdefault(id_, index)
                else:
                    self.lost_since.pop(id_, None)
        self.follow_falls(changed, moves, index)
        marked = [i for i in changed if i in present and self.marks_moved(i)]
        if seen.get("final"):
            self.final_at_end(index, moves.new)
            marked = [i for i in present if self.marks_moved(i)]
        emitted = dict.fromkeys(taken.touched + holders + marked)
        objects = [self.shaped_entry(id_, file) for id_ in sorted(emitted)]
        shaped = {"file": file, "line": seen["line"], "source": seen["source"], "frames": frames,
                  "globals": globals_, "objects": objects, "gone": sorted(moves.gone), "output": seen["output"],
                  "errors": [], "changes": [], "ran": self.ran(seen, index, frames)}
        if seen.get("final"):
            shaped["final"] = True
        last_keys = self.frame_keys[-1] if self.frame_keys else []
        for key, frame in zip(last_keys, self.steps[-1]["frames"] if self.steps else []):
            if key not in keys:
                self.frame_returns[key] = (frame["function"], index - 1)
        self.held = {v["object"]: v["name"] for v in globals_ + [v for f in frames for v in f["variables"]]
                     if v.get("object") is not None}
        if index:
            shaped["changes"] = changes.changes(self, self.steps[-1], shaped, keys, taken.before, moves.new,
                                                moves.freed)
        self.frame_keys.append(keys)
        self.steps.append(shaped)
        return shaped

    def final_at_end(self, index, new):
        """What is lost at the final step: the objects in memcheck's lost
        blocks (or, where its leak search did not run, what no live memory
        reaches), each lost from the step its live reach ended; one that no
        step saw (new), from the step after its line made it."""
        present = self.places.present
        if self.searched:
            lost = self.in_blocks([tuple(b) for leak in self.observations.get("leaks", []) for b in leak["blocks"]])
        else:
            lost = [i for i in present if self.reach.level.get(i) != 2]
        self.final_lost = {i for i in lost if i in present and self.entry[i]["place"] == "heap"
                           and not self.entry[i].get("freed")}
        for id_ in self.final_lost:
            made = self.observed[id_].get("made_at")
            made_by = [i for i, _ in self.by_line.get((made["line"], made["file"].rsplit("/", 1)[-1]), [])
                       if i < index] if made else []
            if id_ in new and made_by:
                self.never_held.add(id_)
                self.fell[id_] = [made_by[-1] + 1, False]
            self.fell.setdefault(id_, [index, False])
            self.lost_since[id_] = self.fell[id_][0]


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
        return _partial_objects(arrange.arrange(_shape(observations, log, output, alone, status)))
    finally:
        if collecting:
            gc.enable()


# An object of more fields than this, of which at most a quarter changed, is
# written at a step as the fields that changed (docs/trace.md, "A partial
# object"): a long array's one element set costs the record that element.
MOST_WHOLE = 16
# The keys whose change writes an object whole: its type, and its marks.
WHOLE_KEYS = ("type", "freed", "freed_at", "lost", "through_freed")


def _partial(before, entry):
    """The partial entry that makes entry of the object carried as before,
    or None where entry is to be written whole."""
    fields, was = entry["fields"], before["fields"]
    if len(fields) <= MOST_WHOLE or len(fields) != len(was) or set(before) - set(entry) or any(
            entry.get(k) != before.get(k) for k in WHOLE_KEYS):
        return None
    changed = [f for f, w in zip(fields, was) if f != w]
    if 4 * len(changed) > len(fields) or any(f["name"] != w["name"] for f, w in zip(fields, was)):
        return None
    partial = {"id": entry["id"], "partial": True}
    partial.update((k, v) for k, v in entry.items() if k != "fields" and v != before.get(k))
    if changed:
        partial["fields"] = changed
    return partial


def _partial_objects(record):
    """Writes each object a step changed few fields of as a partial entry,
    once the record is shaped and arranged from its whole entries."""
    whole = {}  # id -> the object as carried, whole
    for step in record["steps"]:
        for id_ in step["gone"]:
            whole.pop(id_, None)
        entries = step["objects"]
        for at, entry in enumerate(entries):
            before = whole.get(entry["id"])
            whole[entry["id"]] = entry
            partial = _partial(before, entry) if before is not None else None
            if partial is not None:
                entries[at] = partial
    return record


def _events(steps):
    """The steps the slider marks: each with an error, or at which an
    object becomes freed or lost, carried from entry to entry as a reader
    carries them (an object gone is no more, and comes back anew)."""
    found, was = [], {}
    for number, step in enumerate(steps, 1):
        for id_ in step["gone"]:
            was.pop(id_, None)
        freed = lost = 0
        for entry in step["objects"]:
            before = was.get(entry["id"], {})
            freed += bool(entry.get("freed") and not before.get("freed"))
            lost += bool(entry.get("lost") and not before.get("lost"))
            was[entry["id"]] = entry
        if step["errors"] or freed or lost:
            found.append({"step": number, "errors": len(step["errors"]), "freed": freed, "lost": lost})
    return found


def _lost_since_they_fell(shaper):
    """Marks what memcheck found lost as lost in every step from the one at
    which no live memory reached it any more, though a pointer read out of
    freed memory reaches it again: its entry written there, and its change."""
    final = len(shaper.steps) - 1
    for id_ in sorted(shaper.final_lost or ()):
        since = shaper.fell[id_][0]
        if since >= final:
            continue
        carried = next((o for n in range(since, -1, -1) for o in shaper.steps[n]["objects"] if o["id"] == id_), None)
        if id_ in shaper.never_held:
            # First seen at the exit: in the record from the step after the line that made it.
            carried = next(o for o in shaper.steps[final]["objects"] if o["id"] == id_)
            shaper.steps[final]["changes"] = [c for c in shaper.steps[final]["changes"] if c.get("object") != id_]
            shaper.steps[since]["changes"].append({"words": "%s added" % carried["name"], "object": id_,
                                                   "became": "added"})
        for number in range(since, final + 1):
            step = shaper.steps[number]
            at = next((k for k, o in enumerate(step["objects"]) if o["id"] == id_), None)
            if at is None and number == since and carried is not None:
                step["objects"] = sorted(step["objects"] + [carried], key=lambda o: o["id"])
                at = step["objects"].index(carried)
            if at is not None:
                entry = dict(step["objects"][at], lost=True)
                entry.pop("through_freed", None)
                step["objects"][at] = entry
            step["changes"] = [c for c in step["changes"] if c.get("object") != id_ or c.get("became") != "lost"]
            if number == since and carried is not None and not any(
                    c.get("object") == id_ for c in step["changes"] if c.get("became")):
                step["changes"].append({"words": "%s lost" % carried["name"], "object": id_, "became": "lost"})


def _shape(observations, log, output, alone, status):
    seen = observations["steps"]
    addresses = [o["address"] for s in seen for o in s.get("objects", [])]
    whole = memlog.read(log)
    shaper = _Shaper(observations, short_addresses(addresses), searched=whole.lost_bytes is not None)
    chunks = {}
    for at, text in observations.get("log", []):
        chunks.setdefault(at, []).append(text)
    errors, begun = [], observations["from"]

    def place(texts, at, when):
        """Places the reports; returns how many were memcheck's errors."""
        reported = 0
        for text in texts:
            for report in memlog.read(text).reports:
                if report.kind in ("memcheck", "signal"):
                    errors.append(explain.place_error(shaper, report, at, when)[1])
                    reported += report.kind == "memcheck"
        return reported

    # memcheck's count of the errors each step's line made, which the reports fall short of where it only counted.
    counted = {at: found for at, found in observations.get("counted", []) if isinstance(at, int)}

    for index in range(len(seen)):
        freed_before = bool(shaper.freed_step)
        shaped = shaper.step(index)
        if freed_before and any(c.get("became") == "added" and shaper.entry[c["object"]]["place"] == "heap"
                                for c in shaped["changes"]):
            shaper.made_after_free.append(index)
        if index == 0:
            place(chunks.pop(None, []), 0, "before %s began" % begun)
        reported = place(chunks.pop(index, []), index, None)
        for _ in range(counted.get(index, 0) - reported):
            again = explain.place_again(shaper, index)
            if again is None:
                break
            errors.append(again)
    if shaper.steps:
        # The last step of a line: the final step has none, and what ran after the return is the last line's.
        last = len(seen) - 1 - bool(seen[-1].get("final") and len(seen) > 1)
        place(chunks.pop("after", []), last, "after %s returned" % begun)
        # What the log gained past the steps recorded (the run was stopped as a line ran) is the last step's.
        for at in sorted(k for k in chunks if isinstance(k, int)):
            place(chunks[at], last, None)
        for leak in observations.get("leaks", []):
            report = memlog.report(leak["lines"])
            if report.kind == "leak":
                errors += leaks.place(shaper, report, leak.get("blocks", []))
        _lost_since_they_fell(shaper)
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
    record["alone"] = ending.alone_run(alone, output, shaper, errors, status, ended)
    loop = ending.loop(shaper) if ended["how"] in BOUNDS else None
    record["ended"]["summary"] = summary(record, output, loop)
    record["ended"]["headline"] = headline(record, loop)
    record["events"] = _events(shaper.steps)
    return record