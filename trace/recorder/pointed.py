"""What a pointer points at beyond the heap's blocks, and where in it: a variable read as a value, a variable of a frame outside the recorded ones, a string literal; the field it points at the start of; and the block a placement new is about to make into a T.

Each is found as a Found, which the reader (read.py) knows as an object
from then on; nothing here calls into the program.
"""

import dataclasses
import re

import gdb

import names  # trace/'s own, on the path the recorder gives it
import symbols
from layouts import is_char, leaves_at, type_text

OUTER = "outer"  # the frame key of an object in the stack of a frame outside the recorded ones: it outlives them
# A placement new about to run: the storage's variable and the type it makes there, `::new (storage) cell`.
PLACEMENT = re.compile(r"\bnew\s*\(\s*([A-Za-z_]\w*)\s*\)\s*([A-Za-z_][\w:]*(?:<[^;(){}]*>)?)")


@dataclasses.dataclass
class Place:
    """A variable read as a value, whose address a pointer may hold: where
    it is declared, and its frame's (None for a global or a static)."""

    name: str
    type: object  # its gdb.Type
    made_at: dict
    frame: str = None
    key: object = None


@dataclasses.dataclass
class Found:
    """An object found beyond the heap: where it starts, its gdb.Type, its
    place (`stack` or `static`), its frame's function and key on the stack,
    and what the record says of it beyond its place."""

    address: int
    type: object
    place: str
    made_at: dict
    frame: str = None
    key: object = None
    marks: dict = dataclasses.field(default_factory=dict)


def frame_name(frame):
    """The function a frame runs, as its frame's `function` names it:
    `Tree::insert` for `Tree::insert(int)`, `lambda` for a lambda."""
    function = frame.function()
    return names.function_name(function.name) if function is not None else "??"


def declared_at(symbol, name):
    """{file, line} of a variable's declaration, the file by name(path), or None."""
    if symbol.symtab is None:
        return None
    return {"file": name(symbol.symtab.fullname()), "line": symbol.line}


def places(frames, keys, in_frames, global_values, name, storage):
    """Where each variable read as a value lies: its address -> Place, for
    the globals' (name, symbol, value) and each frame's (symbol, value);
    storage(value) gives a value's (address, size) or None."""
    found = {}
    for _, symbol, value in global_values:
        if storage(value) is not None:
            found[storage(value)[0]] = Place(symbol.name, value.type, declared_at(symbol, name))
    for frame, key, listed in zip(frames, keys, in_frames):
        for symbol, value in listed:
            if storage(value) is not None:
                static = symbol.addr_class == gdb.SYMBOL_LOC_STATIC
                found[storage(value)[0]] = Place(symbol.name, value.type, declared_at(symbol, name),
                                                 None if static else frame_name(frame), None if static else key)
    return found


def variable(place, address):
    """The object of a variable a pointer points at: `main's x`, `counter`."""
    return Found(address, place.type, "stack" if place.key is not None else "static", place.made_at, place.frame,
                 place.key, {"variable": place.name})


def outer(outermost, address, name):
    """The variable, as an object, of a frame outside the recorded ones (one
    that called the recorded function) that address lies in, or None:
    the writer of main that run's `writer& out` refers to."""
    try:
        if outermost is None or address < int(outermost.read_register("sp")):
            return None  # the outer frames' stack lies above the recorded ones'
        frame = outermost.older()
        while frame is not None:
            for symbol in symbols.frame_symbols(frame):
                value = symbol.value(frame)
                if value.is_optimized_out or value.address is None or symbol.addr_class == gdb.SYMBOL_LOC_STATIC:
                    continue
                start = int(value.address)
                if start <= address < start + max(value.type.sizeof, 1):
                    return Found(start, value.type, "stack", declared_at(symbol, name), frame_name(frame), OUTER,
                                 {"variable": symbol.name})
            frame = frame.older()
    except (gdb.error, RuntimeError):
        pass
    return None


class Literals:
    """The program's string literals, in its own read-only data."""

    def __init__(self):
        self.sections = None  # each (start, end) of the program's own .rodata, read once it runs

    def find(self, address, target, text):
        """The literal a char pointer (target its gdb.Type) points at, as a
        char[N] of its text, or None; text(address) reads a C string's bytes."""
        if target is None or not is_char(target):
            return None
        if self.sections is None:
            self.sections = _read_only_sections()
        if not any(start <= address < end for start, end in self.sections):
            return None
        found = text(address)
        if found is None:
            return None
        return Found(address, gdb.lookup_type("char").array(len(found[0])), "static", None, marks={"literal": True})


def _read_only_sections():
    try:
        said = gdb.execute("info files", to_string=True)
    except gdb.error:
        return []
    # A library's sections are said "is .rodata in /lib/...": only the program's own end at the name.
    return [(int(m[1], 16), int(m[2], 16)) for m in re.finditer(
        r"^\s*(0x[0-9a-fA-F]+) - (0x[0-9a-fA-F]+) is \.rodata\s*$", said, re.M)]


def field_at(leaves, offset, target):
    """The name of the field among leaves (a layout) that starts at offset
    and is of target's type (a pointer's gdb.Type points to), or None: a
    `struct node **` to a node's `next`, an `int *` to `corner.y` or to `[1][2]`."""
    if target is None:
        return None
    wanted = {_unqualified(type_text(target)), _unqualified(type_text(target.strip_typedefs()))}
    for leaf in leaves_at(leaves, offset):
        if leaf.name and _unqualified(leaf.type) in wanted:
            return leaf.name
    return None


def _unqualified(text):
    return re.sub(r"\b(const|volatile)\s+", "", text).strip()


def constructed(about, listed):
    """The (address, gdb.Type) of the block a placement new on the line about
    to run makes into a T, `::new (storage) cell` with storage a variable
    among listed (the innermost frame's (symbol, value)); or None."""
    found = PLACEMENT.search(about or "")
    if found is None:
        return None
    for symbol, value in listed:
        if symbol.name != found[1] or value is None or value.is_optimized_out:
            continue
        try:
            target = gdb.lookup_type(found[2].strip())
            address = int(value)
        except (gdb.error, RuntimeError, TypeError, ValueError):
            return None
        return (address, target) if address else None
    return None
