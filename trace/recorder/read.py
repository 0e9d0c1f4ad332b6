"""Reads a stopped program's variables, and the objects they lead to, through gdb's Python API.

Nothing here calls into the program: every value is decoded from the bytes of its memory, by a
layout worked out once for each type, and memcheck's shadow bits (memory.byte_states) say which of
those bytes were never set and which the program may no longer use.

At each step the known objects' bytes are read in spans compared whole (image.py), and only the
objects whose bytes or states changed are decoded, written down and followed. memcheck is asked of
a byte's states (0.6 s for 64 KiB) only where they may have changed: where the bytes did; the first
of each block given back to free or delete (memory.Frees catches each as it is called); the bytes
still unset of the objects within three pointers of the line's variables and the globals, and of
two others in turn; and the variables the line names. So no free is missed, nor a field going from
unset to set where the line can name it.

    reader = Reader(own, name)        # own(path): a source file of the program's own
    reader.start()                    # at the recorded function's first line
    reader.snapshot(frames, keys)     # {frames: [{variables}], globals, objects, gone}
    reader.returned(value)            # (the variable `return value`, the objects it reaches)
The variables and objects are those docs/trace.md's observations describe; beside this module,
layouts.py works out each type's fields, symbols.py a frame's variables, texts.py their values as
the source writes them, spans.py the bytes and states in spans, memory.py asks memcheck."""

import bisect
import re
import struct

import gdb

import containers
import image
import memory
import pointed
import symbols
from layouts import is_char, is_object_type, layout, plain_offsets, shown_bytes, type_text
from spans import (MOST_TEXT, STATES_GAP, Memory, changed_ranges, read_range, read_string, storage_of, unset_ranges,
                   value_bytes)
from texts import char_text, float_text, pointer_text, string_text, text_of_bytes

# How a pointer found leads to its object, beside its target type.
POINTS = "points"  # a pointer: to a block, or into one
INSIDE = "inside"  # to an object that may lie inside a block the library made for more
ELEMENTS = "elements"  # a container's buffer: its elements, however many

MOST_OBJECTS = 10000  # a program that makes more is drawn up to these
NEAR = 2  # the pointers a line writes through beyond its variables' own: p->next->next->value
MOST_NEAR = 64  # and no more of those than this (an array of pointers leads to many)
WATCH_TURN = 2  # the other objects with bytes not yet set asked about at each step, in turn


# The reader ------------------------------------------------------------------


class Known:
    """An object the reader has found: where it is, its type, and what it
    held when last read."""

    __slots__ = ("address", "size", "type", "leaves", "place", "frame", "frame_key", "made_at", "untyped",
                 "data", "states", "fields", "state", "depends", "watch", "block", "checked", "library", "dirty", "marks")

    def __init__(self, address, size, type_text, leaves, place, made_at, frame=None, frame_key=None, untyped=False):
        self.address = address
        # What is read of it at each step: as far as its fields go.
        self.size = max(1, min(size or 1 << 30, max((leaf.offset + leaf.size for leaf in leaves), default=1)))
        self.type = type_text
        self.leaves = leaves
        self.place = place
        self.frame = frame
        self.frame_key = frame_key
        self.made_at = made_at
        self.untyped = untyped
        self.data = None
        self.states = None
        self.fields = []
        self.state = "live"
        self.depends = ()  # the addresses of the strings its fields' texts show, known objects or not yet
        self.watch = []  # the ranges, from its start, of its fields' bytes not yet set
        self.block = size or max((leaf.offset + leaf.size for leaf in leaves), default=0)  # a heap block's, or a stream's
        self.checked = set()  # once freed, the addresses in it memcheck was asked about again
        self.library = False  # a heap block a library made, not the program's own code
        self.dirty = None  # the ranges, from its start, read anew since it was decoded; None: all of it
        # What the record says of it beyond its place: a variable's name, a string literal's mark,
        # and for a block smaller than its type, the size its type `needs`.
        self.marks = {}

    def observed(self):
        entry = {"address": self.address, "type": self.type, "size": self.block, "place": self.place,
                 "made_at": self.made_at, "state": self.state, "fields": self.fields}
        if self.place == "stack":
            entry["frame"] = self.frame
            entry["frame_key"] = self.frame_key
        entry.update(self.marks)
        return entry


class Reader:
    """What the program holds at each step, read as it stops: the objects
    it knows carried from step to step, so that a step writes down only
    what its line changed."""

    def __init__(self, own, name=None):
        """own(path) says whether a source file is the program's own; name(path)
        gives a file the name the steps give it (its path, unless given)."""
        self.own = own
        self.name = name or (lambda path: path)
        self.known = {}  # address -> Known
        self.kept = image.Kept()  # which of them are read, watched, on a stack; their memory as last read
        self.starts = []  # the known objects' addresses, sorted
        self.globals = []  # (address, name, gdb.Symbol)
        self.units = set()  # the compilation units whose globals are known
        self.stored = {}  # (frame key or None, address, size) -> the (bytes, states) of a variable
        self.inner = None  # the key of the innermost frame at the last snapshot
        self.named = set()  # the variables the line just run names, whose states are asked anew
        self.frees = memory.Frees()
        self.catching = False
        self.unfreed = set()  # the addresses given to a free whose block was not yet seen given back
        self.again = set()  # the addresses of objects retyped since the last snapshot
        self.turn = 0  # where, among the objects far from the line, the next step's asking begins
        self.declared = {}  # a struct's tag -> whether a library declares it
        self.variables_at = {}  # a variable's address -> pointed.Place: the frames' and the globals' read as values
        self.outermost = None  # the outermost recorded frame, past which a pointer may reach an outer one's stack
        # The addresses that no variable of an outer frame holds (main's argv,
        # where run is recorded): the outer frames are those that made the
        # recorded function's one call, the same for the whole recording, so
        # each address is looked for in them once, not at every step.
        self.not_outer = set()
        self.literals = pointed.Literals()

    # What the program's own files define.

    def start(self):
        """Finds the program's own global and static variables, those of the
        recorded function's file; each file whose function a later step is
        in adds its own. (Asking gdb for every file with variables reads
        the C library's debugging information whole: seconds.)"""
        self.globals = []
        self.units = set()
        self.catching = self.frees.start()
        try:
            self._unit_globals(gdb.selected_frame())
        except gdb.error:
            pass

    def _unit_globals(self, frame):
        """Adds the globals and statics of the compilation unit frame runs in."""
        symtab = frame.find_sal().symtab
        function = frame.function()
        if symtab is None and function is not None:
            symtab = function.symtab
        if symtab is None:
            return
        static = symtab.static_block()
        unit = (symtab.objfile.filename, static.start, static.end)
        if unit in self.units:
            return
        self.units.add(unit)
        found = []
        for block in (symtab.global_block(), static):
            for symbol in block:
                if not symbol.is_variable or symbol.addr_class != gdb.SYMBOL_LOC_STATIC:
                    continue
                if symbol.symtab is None or not self.own(symbol.symtab.fullname()):
                    continue
                try:
                    address = int(symbol.value().address)
                except (gdb.error, TypeError):
                    continue
                if all(address != a for a, _, _ in self.globals):
                    found.append((address, symbol.name, symbol))
        found.sort(key=lambda g: (g[2].symtab.fullname(), g[2].line))
        self.globals += found

    # Objects known.

    def _add(self, known):
        if known.address not in self.known:
            bisect.insort(self.starts, known.address)
        self.known[known.address] = known
        self.kept.came(known)

    def _drop(self, address):
        if address in self.known:
            del self.known[address]
            self.starts.pop(bisect.bisect_left(self.starts, address))
            self.kept.went(address)

    def containing(self, address):
        """The known object address lies in, or None."""
        at = bisect.bisect(self.starts, address) - 1
        if at >= 0:
            known = self.known[self.starts[at]]
            if address < known.address + max(known.size, known.block, 1):
                return known
        return None

    def _made_at(self, counters):
        """The first line of the program's own in a stack memcheck gave."""
        for index, counter in enumerate(counters):
            sal = gdb.find_pc_line(counter - 1 if index else counter)
            if sal.symtab is not None and sal.line and self.own(sal.symtab.fullname()):
                return {"file": self.name(sal.symtab.fullname()), "line": sal.line}
        return None

    def _made_by_library(self, counters, how):
        """Whether a block's allocation was called by a library's code, not
        the program's own: counters[0] is the allocator itself. A container's
        buffer (how: ELEMENTS) is its elements, whoever made it."""
        if how == ELEMENTS or len(counters) < 2:
            return False
        sal = gdb.find_pc_line(counters[1] - 1)
        return sal.symtab is None or not self.own(sal.symtab.fullname())

    def _declared_elsewhere(self, target):
        """Whether target is a struct or union that a library declares, not
        the program's own files: a FILE, a std::string."""
        bare = target.strip_typedefs()
        if bare.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) or not bare.tag:
            return False
        if bare.tag not in self.declared:
            try:
                symbol = gdb.lookup_symbol(bare.tag, domain=gdb.SYMBOL_STRUCT_DOMAIN)[0]
            except (gdb.error, RuntimeError):
                symbol = None
            self.declared[bare.tag] = symbol is not None and symbol.symtab is not None and \
                not self.own(symbol.symtab.fullname())
        return self.declared[bare.tag]

    def _discover(self, address, target, how=POINTS):
        """The heap block address points into, as an object typed by target
        (the pointer's gdb.Type, or None), when it is new: Known or None.
        how: INSIDE where the object pointed to may lie inside a block the
        library made for more (std::make_shared's count and object
        together), and is then the object alone."""
        if len(self.known) >= MOST_OBJECTS:
            return None
        block = memory.heap_block(address)
        if block is None:
            return None
        known = self.known.get(block.start)
        if known is not None:
            return None
        made_at = self._made_at(block.counters)
        library = self._made_by_library(block.counters, how)
        if how == INSIDE and target is not None and block.start != address and \
                address + target.sizeof <= block.start + block.size:
            known = Known(address, target.sizeof, type_text(target), layout(target), "heap", made_at)
        else:
            known = self._heap_object(block.start, block.size, target, made_at, library)
        known.library = library
        if block.freed:
            known.state = "gone"
        self._add(known)
        return known

    def _heap_object(self, start, size, target, made_at, library=False):
        """A heap block as an object of target's type. library: a library's
        code made the block, which for a type the library declares holds
        one of it and the library's own bytes past it (fopen's FILE is
        followed by its lock and its wide-character state): never an array."""
        if target is None:
            return Known(start, size, "unsigned char[%d]" % size, layout(gdb.lookup_type("unsigned char").array(size - 1))
                         if size else [], "heap", made_at, untyped=True)
        each = target.sizeof
        if is_char(target):
            type_ = target.array(size - 1) if size else target
            text = "%s[%d]" % (type_text(target), size)
        elif size <= each or library and self._declared_elsewhere(target):
            # A block smaller than its type is read whole as the type, its
            # bytes past the block unaddressable: the object is partial.
            known = Known(start, each, type_text(target), layout(target), "heap", made_at)
            known.block = size
            if size < each:
                known.marks["needs"] = each
            return known
        else:
            count = size // each
            type_ = target.array(count - 1)
            text = "%s[%d]" % (type_text(target), count)
        return Known(start, size, text, layout(type_), "heap", made_at)

    # Reading.

    def snapshot(self, frames, keys, ran="", about=""):
        """What the program holds now: its frames' variables, its globals, and
        the objects new or changed since the last snapshot. ran: the source
        of the line just run; about: of the line about to run."""
        live_keys = set(keys) | {pointed.OUTER}
        gone = self.kept.sorted(a for a in self.kept.stack if self.known[a].frame_key not in live_keys)
        for address in gone:
            self._drop(address)
        # The frames' own objects: their local structs, unions and arrays.
        in_frames = []  # each frame's (gdb.Symbol, gdb.Value) in scope
        for frame, key in zip(frames, keys):
            listed = []
            for symbol in symbols.frame_symbols(frame):
                try:
                    value = symbol.value(frame)
                except gdb.error:
                    value = None
                listed.append((symbol, value))
                self._local_object(symbol, value, frame, key)
            in_frames.append(listed)
        global_values = []
        for frame in frames:
            self._unit_globals(frame)
        for _, name, symbol in self.globals:
            try:
                value = symbol.value()
            except gdb.error:
                value = None
            global_values.append((name, symbol, value))
            self._local_object(symbol, value, None, None)
        storages = {}
        # The variables the line just run names, in the frames it may have run in.
        names = set(re.findall(r"[A-Za-z_]\w*", ran))
        inner = {keys[-1] if keys else None, self.inner}
        self.named = set()
        for listed, key in zip(in_frames, keys):
            for symbol, value in listed:
                if storage_of(value) is not None:
                    storages[(key,) + storage_of(value)] = None
                    if key in inner and symbol.name in names:
                        self.named.add((key,) + storage_of(value))
        for _, _, value in global_values:
            if storage_of(value) is not None:
                storages[(None,) + storage_of(value)] = None
        roots = []  # what the line about to run may write through: its frame's variables, the globals
        for _, value in (in_frames[-1] if in_frames else []):
            roots.append(value)
        roots += [value for _, _, value in global_values]
        self.inner = keys[-1] if keys else None
        changed = self._read_all(storages, roots)
        self.variables_at = pointed.places(frames, keys, in_frames, global_values, self.name, storage_of)
        self.outermost = frames[0] if frames else None
        made = pointed.constructed(about, in_frames[-1] if in_frames else [])
        pending = [made + (POINTS, None)] if made else []
        variables = []
        for listed, key in zip(in_frames, keys):
            variables.append([self._safely(symbol.name, value, key, pending, symbol) for symbol, value in listed])
        held = [self._safely(name, value, None, pending, symbol) for name, symbol, value in global_values]
        made = self._follow(changed, pending)
        for (_, value), entry in zip([p for listed in in_frames for p in listed] + [g[1:] for g in global_values],
                                     [e for entries in variables for e in entries] + held):
            known = self.known.get((storage_of(value) or (None,))[0])
            if known is not None and "variable" in known.marks:
                entry["object_address"] = known.address  # a variable a pointer points at is an object too
        gone = [a for a in gone if a not in self.known]
        return {"frames": [{"variables": v} for v in variables], "globals": held,
                "objects": [k.observed() for k in made], "gone": gone}

    def _read_all(self, storages, roots=()):
        """Reads the bytes of every known object and of the variables, in
        spans, and asks memcheck for the states of only the bytes whose
        states may have changed: those whose bytes changed, those not yet
        set (a line may set a byte to what it held), and the first of each
        block given back to free or delete. Keeps the variables' readings;
        returns the objects whose bytes or states changed, each with its new
        reading. Only the objects whose bytes changed, those new, near the
        line, watched in turn or freed are looked at: the others' bytes and
        states are as they were."""
        # A freed block stays freed until memcheck has 20 MB of others
        # freed after it: it is not read again, and a pointer into it asks
        # memcheck of it anew (_follow).
        kept = self.kept
        looked = kept.changed(self.known)
        data = Memory([s[1:] for s in storages])
        taken = self.frees.take() if self.catching else set()
        freed = taken | self.unfreed if self.catching else None
        # A step may stop inside a free, before its block is given back: the
        # next step looks at the block once more.
        self.unfreed = taken
        suspects = set()
        for address in freed or ():
            at = bisect.bisect_left(self.starts, address)
            while at < len(self.starts) and self.starts[at] < address + 64:
                suspects.add(self.starts[at])  # the block, or the object made in it (std::make_shared's)
                at += 1
        # The bytes not yet set that a line may set to what they hold: of the
        # objects near its variables at every step, of the others WATCH_TURN
        # a step, in turn (all of them at once costs 0.8 s a step with 1,000
        # nodes whose one field was never set: a request each).
        near = image.near(roots, data, self.containing, NEAR, MOST_NEAR)
        watched = kept.watched(near, self.turn, WATCH_TURN)
        self.turn += len(watched)
        looked |= watched | {a for a in near | suspects if kept.is_read(a)}
        if freed is None:
            looked |= set(kept.reading.sizes)  # no free is caught: every block is asked whether it was freed
        asks = []
        plans = []
        for known in (self.known[a] for a in kept.sorted(looked)):
            new = kept.image.get(known.address, known.size)
            if known.states is None:
                parts = [(0, known.size)]
            else:
                parts = changed_ranges(known.data, new)
                if known.address in near or known.address in watched:
                    parts += known.watch
                if known.place == "heap" and known.state != "gone" and (freed is None or known.address in suspects):
                    parts.append((0, 1))
                if not parts:
                    continue
            plans.append((known, new, parts))
            asks += [(known.address + a, b - a) for a, b in parts]
        last = self.stored
        self.stored = {}
        for storage in storages:
            new = data.get(storage[1], storage[2])
            before = last.get(storage)
            # A variable the line just run names may have been given a value
            # never set that happens to be the bytes it held: asked anew.
            if before is not None and before[0] == new and "u" not in before[1] and storage not in self.named:
                self.stored[storage] = before
            else:
                self.stored[storage] = (new, None)
                asks.append(storage[1:])
        states = Memory(asks, STATES_GAP, states=True)
        for storage, (new, was) in list(self.stored.items()):
            if was is None:
                self.stored[storage] = (new, states.get(storage[1], storage[2]))
        changed = []
        for known, new, parts in plans:
            if known.states is None:
                now = states.get(known.address, known.size)
            else:
                now = known.states
                for a, b in parts:
                    now = now[:a] + states.get(known.address + a, b - a) + now[b:]
                if known.address in suspects or freed is None:
                    if now[:1] == "n":
                        now = "n" * known.size  # freed: a free gives back the whole block
                        self.unfreed = {a for a in self.unfreed if not known.address <= a < known.address + 64}
            if new == known.data and now == known.states:
                continue
            if known.state == "gone" and known.place == "heap" and now[:1] != "n":
                # Freed memory given out again: a block of its own now.
                self._drop(known.address)
                continue
            known.data, known.states, known.dirty = new, now, parts if known.states is not None else None
            changed.append(known)
        again = set(changed)
        # Those whose texts show a string another object holds, where that one changed.
        depending = {a for c in changed for d, a in kept.dependents(c.address, c.address + max(c.size, c.block, 1))
                     if self.containing(d) is c and self.known[a] not in again}
        changed += [self.known[a] for a in kept.sorted(depending)]
        # An object retyped where a function returned it: the step of that
        # return may hold it under its old type.
        changed += [self.known[a] for a in self.again if a in self.known and self.known[a] not in again]
        self.again.clear()
        return changed

    def _local_object(self, symbol, value, frame, key):
        """Knows a local or global struct, union or array as an object."""
        if value is None or value.is_optimized_out or value.address is None:
            return
        type_ = value.type
        if type_.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) or not is_object_type(type_):
            return
        address = int(value.address)
        known = self.known.get(address)
        static = frame is None or symbol.addr_class == gdb.SYMBOL_LOC_STATIC
        if known is not None and (static or known.frame_key == key) and known.type == type_text(type_):
            return
        made_at = pointed.declared_at(symbol, self.name)
        if static:
            known = Known(address, type_.sizeof, type_text(type_), layout(type_), "static", made_at)
        else:
            known = Known(address, type_.sizeof, type_text(type_), layout(type_), "stack", made_at,
                          pointed.frame_name(frame), key)
        self._add(known)

    def _follow(self, changed, pending):
        """Decodes the changed objects, and finds the objects their pointers
        and the variables' reach, until no new one is found: the objects
        to write down."""
        made = []
        seen = set()
        round_ = list(changed)
        while True:
            for known in round_:
                if known.address in seen:
                    continue
                seen.add(known.address)
                made.append(known)
                self._decode(known, pending)
                if self.known.get(known.address) is known:  # not one retyped in this round since
                    self.kept.refresh(known)
            fresh = []
            for address, target, how, holder in pending:
                known = self.containing(address)
                if known is not None and known.place == "heap" and known.state == "gone" and \
                        address not in known.checked:
                    known.checked.add(address)
                    block = memory.heap_block(address)
                    if block is not None and not block.freed:
                        # The freed block's memory was given out again.
                        self._drop(known.address)
                        known = None
                if known is None:
                    known = self._discover(address, target, how) or self._elsewhere(address, target)
                    if known is not None:
                        fresh.append(known)
                else:
                    self._retype(address, target, fresh)
                    known = self.containing(address)
                at = pointed.field_at(known.leaves, address - known.address, target) if holder and known else None
                if at is not None:
                    holder["field"] = at
            pending.clear()
            if not fresh:
                return made
            ranges = [(k.address, k.size) for k in fresh]
            data, states = Memory(ranges), Memory(ranges, STATES_GAP, states=True)
            for known in fresh:
                known.data, known.states = data.get(known.address, known.size), states.get(known.address, known.size)
            round_ = fresh

    def _elsewhere(self, address, target):
        """The object, new, of what a pointer points at beyond the heap: a variable read as a
        value until now, one in the stack of a frame outside the recorded ones, a string literal."""
        if len(self.known) >= MOST_OBJECTS:
            return None
        place = self.variables_at.get(address)
        if place is not None:
            found = pointed.variable(place, address)
        else:
            found = None if address in self.not_outer else pointed.outer(self.outermost, address, self.name)
            if found is None:
                if self.outermost is not None:
                    self.not_outer.add(address)
                found = self.literals.find(address, target, read_string)
        if found is None:
            return None
        known = Known(found.address, found.type.sizeof, type_text(found.type), layout(found.type), found.place,
                      found.made_at, found.frame, found.key)
        known.marks = found.marks  # a variable's name, a literal's mark
        self._add(known)
        return known

    def _retype(self, address, target, fresh):
        """A block first reached untyped takes the type of a typed pointer."""
        known = self.containing(address)
        if target is None or not known.untyped or known.address != address:
            return
        typed = self._heap_object(known.address, known.block, target, known.made_at, known.library)
        typed.library = known.library
        self.again.add(typed.address)  # written down whole at the next step too, whatever it changed
        typed.data, typed.states, typed.state = known.data, known.states, known.state
        self._add(typed)
        self.kept.refresh(typed)
        fresh.append(typed)

    def _decode(self, known, pending):
        states = known.states
        dirty, known.dirty = known.dirty, None  # what a later step reads anew is its own
        if set(states) == {"n"}:
            known.state = "gone"
            known.watch = []
            if known.fields:
                return  # its fields as last read
            states = "s" * len(states)  # first seen freed: its bytes as they lie
        elif "n" in states:
            known.state = "partial" if known.place == "heap" else "live"
        else:
            known.state = "live"
        if self._decode_dirty(known, states, dirty):
            return
        depends = []
        known.fields = []
        for leaf in known.leaves:
            try:
                known.fields += containers.spread(self._leaf(leaf, known.data, states, pending, depends, known.address))
            except (gdb.error, ValueError, struct.error) as failure:  # a type gdb describes oddly
                known.fields.append({"name": leaf.name, "type": leaf.type, "text": "<%s>" % failure})
        known.depends = tuple(depends)
        if known.state != "gone":
            known.watch = unset_ranges(states, [r for leaf in known.leaves for r in shown_bytes(leaf, known.data)])

    def _decode_dirty(self, known, states, dirty):
        """Decodes anew only the fields in dirty, the ranges read anew, where all are plain numbers
        in order (a long array's): none leads on. Whether it could."""
        offsets = plain_offsets(known.leaves)
        if dirty is None or offsets is None or len(known.fields) != len(known.leaves) or known.state == "gone":
            return False
        fields = list(known.fields)  # the list written down at earlier steps stays as it was
        for start, end in dirty:
            for at in range(max(0, bisect.bisect_right(offsets, start) - 1), bisect.bisect_left(offsets, end)):
                if known.leaves[at].offset + known.leaves[at].size > start:
                    fields[at] = self._leaf(known.leaves[at], known.data, states, [], [], known.address)
        known.fields = fields
        if known.watch or "u" in states:
            known.watch = unset_ranges(states, [(leaf.offset, leaf.offset + leaf.size) for leaf in known.leaves])
        return True

    def _leaf(self, leaf, data, states, pending, depends, base=None):
        """A field's entry: {name, type, text, unset, pointer, address}."""
        part = data[leaf.offset:leaf.offset + leaf.size]
        state = states[leaf.offset:leaf.offset + leaf.size]
        entry = {"name": leaf.name, "type": leaf.type}
        if leaf.union is not None:
            entry["union"] = leaf.union
        kind = leaf.kind
        if kind in containers.KINDS or leaf.owners is not None:
            return containers.entry(self, leaf, data, states, pending, base, depends)
        if kind == "chars":
            end = part.find(b"\0")
            if "u" in state[:end + 1 if end >= 0 else len(part)]:
                entry.update(text="?", unset=True)
            else:
                # No \0 within it: what reads it as a string, as printf does, reads on past its end.
                entry["text"] = text_of_bytes(part[:end]) if end >= 0 else text_of_bytes(part) + " (no \\0)"
            return entry
        if kind == "opaque":
            entry["text"] = leaf.detail
            return entry
        if kind == "vector":
            start_at, finish_at, element, each = leaf.detail
            start = int.from_bytes(part[start_at:start_at + 8], "little")
            finish = int.from_bytes(part[finish_at:finish_at + 8], "little")
            if "u" in state[start_at:start_at + 8] + state[finish_at:finish_at + 8]:
                entry.update(text="?", unset=True, pointer=True, address=None)
                return entry
            entry.update(text="size %d" % ((finish - start) // each), pointer=True, address=start or None)
            if start:
                pending.append((start, element, ELEMENTS, None))
            return entry
        if kind == "string":
            data_at, length_at, local_at = leaf.detail
            buffer = int.from_bytes(part[data_at:data_at + 8], "little")
            length = int.from_bytes(part[length_at:length_at + 8], "little")
            if "u" in state[data_at:data_at + 8] + state[length_at:length_at + 8]:
                entry.update(text="?", unset=True)
                return entry
            if base is not None and buffer == base + leaf.offset + local_at:
                # A short string lies in the string itself.
                inner = part[local_at:local_at + min(length, leaf.size - local_at)]
                entry["text"] = text_of_bytes(inner)
                if "u" in state[local_at:local_at + len(inner)]:
                    entry["unset"] = True
                return entry
            entry.update(pointer=True, address=buffer or None)
            if buffer:
                pending.append((buffer, gdb.lookup_type("char"), ELEMENTS, None))
            text, unset = self._string_text(buffer, min(length, MOST_TEXT), depends)
            entry["text"] = text if text is not None else "?"
            if unset or text is None:
                entry["unset"] = True
            return entry
        if kind == "bits" and "u" in state and "n" not in state and base is not None:
            # A bit field shares its bytes: only its own bits tell.
            shift, width, _ = leaf.detail
            if not memory.undefined_bits(base + leaf.offset, leaf.size) >> shift & (1 << width) - 1:
                state = "s" * len(state)
        if "u" in state or "n" in state:
            # Never set, or past the end of a block smaller than its type.
            entry.update(text="?", unset=True)
            if kind == "pointer":
                entry.update(pointer=True, address=None)
            return entry
        number = int.from_bytes(part, "little")
        if kind == "pointer":
            entry.update(text=pointer_text(number), pointer=True, address=number or None)
            if number:
                pending.append((number, leaf.detail, INSIDE if leaf.inside else POINTS, entry))
                if leaf.detail is not None and is_char(leaf.detail):
                    # A string's text where it is set; its address where not.
                    text, unset = self._string_text(number, None, depends)
                    if text is not None and not unset:
                        entry["text"] = text
            return entry
        if kind == "function":
            entry["text"] = symbols.function_text(number)
            return entry
        if kind == "bits":
            shift, width, signed = leaf.detail
            number = number >> shift & (1 << width) - 1
            if signed and number >> (width - 1):
                number -= 1 << width
            entry["text"] = str(number)
            return entry
        if kind in ("int", "char", "enum") and (leaf.detail[1] if kind == "enum" else leaf.detail):
            if number >> (8 * leaf.size - 1):
                number -= 1 << 8 * leaf.size
        if kind == "int":
            entry["text"] = str(number)
        elif kind == "char":
            entry["text"] = "'%s'" % char_text(number & 0xFF, "'")
        elif kind == "bool":
            entry["text"] = "true" if number else "false"
        elif kind == "enum":
            entry["text"] = leaf.detail[0].get(number, str(number))
        elif kind == "float":
            entry["text"] = float_text(part)
        return entry

    def _string_text(self, address, length, depends):
        """texts.string_text of the string at address, which depends on it by
        its address: a block first seen through this pointer is found after
        the pointer's text is read, and its bytes set later change it."""
        depends.append(address)
        return string_text(self.containing(address), address, length)

    def _safely(self, name, value, key, pending, symbol=None):
        """A variable, or what gdb said when it could not be read."""
        try:
            return self._variable(name, value, key, pending, symbol)
        except gdb.error as failure:
            return {"name": name, "type": type_text(value.type) if value is not None else "",
                    "text": "<%s>" % failure}

    def _variable(self, name, value, key, pending, symbol=None):
        """A frame's or the program's variable, as the observations have it;
        symbol: the variable's gdb.Symbol, where it has one."""
        if value is None or value.is_optimized_out:
            return {"name": name, "type": type_text(value.type) if value is not None else "",
                    "text": symbols.optimized_words(symbol), "optimized_out": True}
        type_ = value.type
        entry = {"name": name, "type": type_text(type_)}
        bare = type_.strip_typedefs()
        if bare.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            try:
                target = value.referenced_value()
                address = int(target.address)
            except (gdb.error, TypeError):
                entry.update(text="?", pointer=True, address=None)
                return entry
            entry.update(pointer=True, address=address)
            pending.append((address, bare.target(), POINTS, entry))
            if not is_object_type(target.type):
                data, states = read_range(address, target.type.sizeof)
                if "n" in states:
                    # Memory the program may no longer use, as a freed block:
                    # its value is no value, and the reference dangles.
                    entry["text"] = ""
                    return entry
                leaf = self._leaf(layout(target.type)[0], data, states, [], [])
                entry["text"] = leaf["text"]
                if leaf.get("unset"):
                    entry["unset"] = True
            else:
                entry["text"] = ""
            return entry
        if value.address is not None and is_object_type(type_):
            entry.update(text="", object_address=int(value.address))
            return entry
        leaves = layout(type_)
        if value.address is not None:
            data, states = self.stored.get((key, int(value.address), type_.sizeof)) or read_range(
                int(value.address), type_.sizeof)
        else:
            data, states = value_bytes(value), "s" * type_.sizeof
        base = int(value.address) if value.address is not None else None
        leaf = self._leaf(leaves[0], data, states, pending, [], base) if leaves else {"text": ""}
        leaf.pop("name", None)
        if leaves and leaves[0].type == "lambda":
            entry["type"] = "lambda"
        leaf.pop("type", None)
        entry.update(leaf)
        # The leaf's own dict is the variable's: a pointer pending names the field it reaches in it.
        leaf.clear()
        leaf.update(entry)
        return leaf

    def blocks(self, blocks):
        """The heap blocks, each (address, size), that hold no known object,
        read as objects (untyped, where no pointer of the record reaches
        them), and the objects they reach that were not known yet:
        memcheck's lost blocks at the exit, which no step may have seen. A
        block that holds one (std::make_shared's, its object after the
        count) is that object's."""
        pending = [(a, None, POINTS, None) for a, size in blocks if self.containing(a) is None and (
            bisect.bisect_left(self.starts, a) == bisect.bisect_left(self.starts, a + max(size, 1)))]
        return [k.observed() for k in self._follow([], pending)]

    def returned(self, value):
        """What a function returned, as its frame's variable `return value`,
        and the objects it reaches that were not known yet."""
        pending = []
        if value is None:
            variable = {"name": "return value", "type": "", "text": symbols.OPTIMIZED_OUT, "optimized_out": True}
            return variable, []
        type_ = value.type
        if is_object_type(type_):
            variable = {"name": "return value", "type": type_text(type_), "text": value.format_string(max_elements=20)}
        else:
            variable = self._variable("return value", value, None, pending)
        made = self._follow([], pending)
        return variable, [k.observed() for k in made]

