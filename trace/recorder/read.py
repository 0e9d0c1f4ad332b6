"""Reads a stopped program's variables, and the objects they lead to, through gdb's Python API.

Nothing here calls into the program: every value is decoded from the bytes
of its memory, by a layout worked out once for each type, and memcheck's
shadow bits (memory.byte_states) say which of those bytes were never set and
which the program may no longer use.

At each step the bytes of every object known so far are read in as few
requests as the addresses allow (valgrind's blocks lie close together). Only
the objects whose bytes or states changed are decoded, written down, and
followed. memcheck describes a byte's states in a packet of its own (0.6 s
for 64 KiB), so it is asked only of the bytes that may have changed: those
whose bytes did, the first of each block the program gave back to free or
delete, which memory.Frees catches as it is called (a free leaves the bytes
as they were), and the bytes a field still has unset (a line may set a byte
to what it held, as a 0 written over fresh memory) of the objects the line
may write through, three pointers from its frame's variables and the
globals, and of two others in turn; and the variables the line just run
names (a value never set, added to one, may leave its bytes as they were).
So a free is never missed, nor a field going from unset to set where the
line can name it, nor a variable going from set to unset; a step costs what
reading the known objects' bytes costs, about 25 microseconds for each
16-byte block.

    reader = Reader(own, name)        # own(path): a source file of the program's own
    reader.start()                    # at the recorded function's first line
    reader.snapshot(frames, keys)     # {frames: [{variables}], globals, objects, gone}
    reader.returned(value)            # (the variable `return value`, the objects it reaches)

The variables and objects are those docs/trace.md's observations describe.
"""

import bisect
import re
import struct

import gdb

import memory
import names  # trace/'s own, on the path the recorder gives it

MOST_OBJECTS = 10000  # a program that makes more is drawn up to these
MOST_ELEMENTS = 1000  # an array's elements read, the rest left out
MOST_TEXT = 256  # a string's bytes read through a char *
SPAN_GAP = 512  # ranges this close are read as one: a request costs about what 450 bytes do
STATES_GAP = 128  # and their states: a request costs about what 150 bytes' states do
NEAR = 2  # the pointers a line writes through beyond its variables' own: p->next->next->value
MOST_NEAR = 64  # and no more of those than this (an array of pointers leads to many)
WATCH_TURN = 2  # the other objects with bytes not yet set asked about at each step, in turn
MOST_SPAN = 65536  # and no more than this at once


# Layouts ---------------------------------------------------------------------


class Leaf:
    """One field of a flattened layout: where it lies in its object and how
    to show it. kind is one of int, char, bool, enum, float, pointer, chars,
    vector, string, bits, opaque."""

    __slots__ = ("name", "type", "offset", "size", "kind", "detail", "inside")

    def __init__(self, name, type_, offset, size, kind, detail=None, inside=False):
        self.inside = inside  # a pointer to an object that may lie inside a block of the library's
        self.name = name
        self.type = type_
        self.offset = offset
        self.size = size
        self.kind = kind
        self.detail = detail


_DEFAULTS = ("std::allocator<", "std::default_delete<", "std::less<", "std::char_traits<", "std::hash<",
             "std::equal_to<")


def _without_defaults(text):
    """A type's name without the template arguments the source leaves to
    their defaults: `std::vector<int> *` for `std::vector<int,
    std::allocator<int> > *`."""
    opened = text.find("<")
    if opened < 0:
        return text
    parts, depth, start = [], 0, opened + 1
    for at in range(opened + 1, len(text)):
        c = text[at]
        if c in "<(":
            depth += 1
        elif c in ")" or c == ">" and depth > 0:
            depth -= 1
        elif c == ">" or c == "," and depth == 0:
            parts.append(text[start:at].strip())
            start = at + 1
            if c == ">":
                break
    else:
        return text  # not a template's name: leave it as it is
    kept = [parts[0]] + [p for p in parts[1:] if not p.startswith(_DEFAULTS)]
    inner = ", ".join(_without_defaults(p) for p in kept)
    return "%s<%s>%s" % (text[:opened], inner, _without_defaults(text[start:]))


def type_text(type_):
    """A type as the source writes it: `int[4]`, not gdb's `int [4]`;
    `std::vector<int>`, without the allocator the source left out."""
    text = str(type_).replace(" [", "[")
    return _without_defaults(text) if "<" in text else text


def _join(prefix, name):
    return name if not prefix else prefix + "." + name


def _std_name(type_):
    """The name of a type with its typedefs and qualifiers taken off, to
    tell the standard library's types by."""
    return str(type_.strip_typedefs().unqualified())


def _find_field(type_, names, offset=0, pointer=False):
    """The offset and type of the first field, at any depth (bases
    included), that one of names names (and that is a pointer, when
    pointer): (offset, gdb.Type) or None."""
    type_ = type_.strip_typedefs()
    if type_.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        return None
    for field in type_.fields():
        if not hasattr(field, "bitpos"):
            continue  # a static member
        at = offset + field.bitpos // 8
        if field.name in names and (not pointer or field.type.strip_typedefs().code == gdb.TYPE_CODE_PTR):
            return at, field.type
        found = _find_field(field.type, names, at, pointer)
        if found is not None:
            return found
    return None


def _is_char(type_):
    type_ = type_.strip_typedefs().unqualified()
    return type_.sizeof == 1 and type_.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR) and type_.name == "char"


def _pointer_target(type_):
    """What a pointer's type points to, or None where nothing can be drawn
    there (void, a function, an incomplete type)."""
    target = type_.strip_typedefs().target()
    bare = target.strip_typedefs()
    if target.code == gdb.TYPE_CODE_TYPEDEF and str(target).startswith(("std::", "__gnu_cxx::")):
        target = bare.unqualified()  # the library's own name for it (element_type) says less than the type's
    if bare.code in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_METHOD):
        return None
    try:
        if bare.sizeof == 0:
            return None
    except gdb.error:
        return None
    return target


def _flatten(type_, name, offset, out):
    """Appends the leaves of a value of type_ at offset to out."""
    if len(out) > MOST_ELEMENTS * 4:
        return
    written = type_text(type_)
    bare = type_.strip_typedefs()
    code = bare.code
    std = _std_name(type_)
    if std.startswith(("std::unique_ptr<", "std::shared_ptr<", "std::weak_ptr<")):
        found = _find_field(bare, ("_M_head_impl", "_M_ptr"), pointer=True)
        if found is not None:
            # What a std::make_shared makes lies inside the block of its count.
            shared = not std.startswith("std::unique_ptr<")
            out.append(Leaf(name, written, offset + found[0], 8, "pointer", _pointer_target(found[1]), shared))
            return
    if std.startswith("std::vector<") and not std.startswith("std::vector<bool"):
        start = _find_field(bare, ("_M_start",))
        finish = _find_field(bare, ("_M_finish",))
        if start is not None and finish is not None:
            element = _pointer_target(start[1])
            out.append(Leaf(name, written, offset, bare.sizeof, "vector",
                            (start[0], finish[0], element, element.sizeof if element is not None else 1)))
            return
    if std.startswith("std::array<"):
        elements = _find_field(bare, ("_M_elems",))
        if elements is not None and elements[1].strip_typedefs().code == gdb.TYPE_CODE_ARRAY:
            _flatten(elements[1], name, offset + elements[0], out)  # its elements, as a plain array's
            return
    if std.startswith(("std::__cxx11::basic_string<char,", "std::basic_string<char,")):
        data = _find_field(bare, ("_M_p",))
        length = _find_field(bare, ("_M_string_length",))
        local = _find_field(bare, ("_M_local_buf",))
        if data is not None and length is not None and local is not None:
            out.append(Leaf(name, written, offset, bare.sizeof, "string", (data[0], length[0], local[0])))
            return
    if code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and _is_function_object(bare, std):
        # A lambda's closure has no name the source writes: gdb's is `struct {...}`.
        out.append(Leaf(name, written if std.startswith("std::function<") else "lambda", offset, bare.sizeof,
                        "opaque", "a function object"))
        return
    if code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        fields = [f for f in bare.fields() if hasattr(f, "bitpos")]
        if not fields:
            out.append(Leaf(name, written, offset, bare.sizeof, "opaque", "an empty struct"))
            return
        for field in fields:
            at = offset + field.bitpos // 8
            if field.is_base_class or not field.name:
                _flatten(field.type, name, at, out)  # a base's fields, or an anonymous member's, are the object's
            elif field.name.startswith("_vptr"):
                continue
            elif field.bitsize:
                out.append(Leaf(_join(name, field.name), type_text(field.type), at, (field.bitpos % 8 + field.bitsize + 7) // 8,
                                "bits", (field.bitpos % 8, field.bitsize, field.type.strip_typedefs().is_signed)))
            else:
                _flatten(field.type, _join(name, field.name), at, out)
        return
    if code == gdb.TYPE_CODE_ARRAY:
        element = bare.target()
        size = element.sizeof
        count = bare.sizeof // size if size else 0
        if _is_char(element):
            out.append(Leaf(name, written, offset, bare.sizeof, "chars"))
            return
        for index in range(min(count, MOST_ELEMENTS)):
            _flatten(element, "%s[%d]" % (name, index), offset + index * size, out)
        return
    if code in (gdb.TYPE_CODE_PTR, gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        if bare.target().strip_typedefs().code in (gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_METHOD):
            out.append(Leaf(name, written, offset, bare.sizeof, "function"))
        else:
            out.append(Leaf(name, written, offset, bare.sizeof, "pointer", _pointer_target(bare)))
        return
    if code == gdb.TYPE_CODE_ENUM:
        names = {int(f.enumval): f.name for f in bare.fields()}
        out.append(Leaf(name, written, offset, bare.sizeof, "enum", (names, bare.is_signed)))
        return
    if code == gdb.TYPE_CODE_BOOL:
        out.append(Leaf(name, written, offset, bare.sizeof, "bool"))
        return
    if code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR):
        kind = "char" if _is_char(bare) else "int"
        out.append(Leaf(name, written, offset, bare.sizeof, kind, bare.is_signed))
        return
    if code == gdb.TYPE_CODE_FLT:
        out.append(Leaf(name, written, offset, bare.sizeof, "float"))
        return
    if code in (gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_METHOD):
        out.append(Leaf(name, written, offset, 0, "opaque", "a function"))
        return
    out.append(Leaf(name, written, offset, bare.sizeof, "opaque", "a %s" % written))


def _is_function_object(bare, std):
    """Whether a struct is a lambda's closure (no name of its own, its
    captures named by the compiler) or a std::function: what it holds is
    code, not data a learner wrote."""
    if std.startswith("std::function<"):
        return True
    if bare.tag is not None and "lambda" not in bare.tag and not bare.tag.startswith("$_"):
        return False
    fields = [f for f in bare.fields() if hasattr(f, "bitpos")]
    return bare.tag is not None or all((f.name or "").startswith("__") for f in fields)


_layouts = {}


def layout(type_):
    """The leaves of a value of type_, flattened, worked out once a type."""
    key = (str(type_), type_.sizeof)
    found = _layouts.get(key)
    if found is None:
        found = []
        _flatten(type_, "", 0, found)
        _layouts[key] = found
    return found


def is_object_type(type_):
    """Whether a variable of type_ is an object of its own (a struct, union or
    array), rather than a value shown in one line (a number, a pointer, a
    std::vector's size, a string's text)."""
    leaves = layout(type_)
    if len(leaves) == 1 and leaves[0].name == "" and (leaves[0].kind != "opaque" or
                                                      leaves[0].detail == "a function object"):
        return False
    return type_.strip_typedefs().code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY)


# Texts -----------------------------------------------------------------------

_ESCAPES = {0: "\\0", 7: "\\a", 8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r", 92: "\\\\"}


def _char_text(byte, quote):
    if byte == ord(quote):
        return "\\" + quote
    if byte in _ESCAPES:
        return _ESCAPES[byte]
    if 32 <= byte < 127:
        return chr(byte)
    return "\\%03o" % byte


def text_of_bytes(data):
    """A string's bytes as the source would write them, in double quotes."""
    try:
        decoded = data.decode("utf-8")
        if all(ord(c) >= 128 or 32 <= ord(c) < 127 and c not in '"\\' for c in decoded):
            return '"%s"' % decoded
    except UnicodeDecodeError:
        pass
    return '"%s"' % "".join(_char_text(b, '"') for b in data)


def _float_text(data):
    """A float, a double or an x87 long double, in the fewest digits that
    are that number: 0.1 for the float nearest 0.1, not 0.100000001."""
    if len(data) == 4:
        number = struct.unpack("<f", data)[0]
        for digits in range(1, 10):  # the shortest text that is this float
            text = "%.*g" % (digits, number)
            if struct.unpack("<f", struct.pack("<f", float(text)))[0] == number:
                break
        return _with_point(text)
    if len(data) == 8:
        return _with_point(repr(struct.unpack("<d", data)[0]))
    if len(data) >= 10:  # x87's 80 bits: 64 of mantissa, 15 of exponent, sign
        mantissa = int.from_bytes(data[:8], "little")
        top = int.from_bytes(data[8:10], "little")
        exponent = top & 0x7FFF
        sign = -1 if top & 0x8000 else 1
        if exponent == 0x7FFF:
            return "nan" if mantissa << 1 & (1 << 64) - 1 else ("-inf" if sign < 0 else "inf")
        try:
            return _with_point(repr(sign * mantissa * 2.0 ** (exponent - 16383 - 63)))
        except OverflowError:
            return "inf" if sign > 0 else "-inf"
    return "?"


def _with_point(text):
    """A number's text with a point, as a floating literal has: 2.0, not 2."""
    if text in ("inf", "-inf", "nan") or any(c in text for c in ".en"):
        return text
    return text + ".0" if "e" not in text else text


def pointer_text(address):
    return "nullptr" if address == 0 else "%#x" % address


# Memory ----------------------------------------------------------------------


class Memory:
    """Bytes, or memcheck's states, of some ranges of the program's memory,
    read in as few requests as their addresses allow: ranges closer than gap
    are read as one span. A byte costs memcheck far more to describe than
    to give (get_vbits sends each byte's bits in a packet of its own), so
    states are asked for with a smaller gap, and only where needed."""

    def __init__(self, ranges, gap=SPAN_GAP, states=False):
        self.starts = []
        self.spans = []  # (start, bytes or states)
        self.states = states
        merged = []
        for start, size in sorted(r for r in ranges if r[1] > 0):
            if merged and start <= merged[-1][1] + gap and max(merged[-1][1], start + size) - merged[-1][0] <= MOST_SPAN:
                merged[-1][1] = max(merged[-1][1], start + size)
            else:
                merged.append([start, start + size])
        for start, end in merged:
            self._read(start, end - start)
        self.requests = len(merged)

    def _read(self, start, size):
        if self.states:
            self._add(start, memory.byte_states(start, size))
            return
        try:
            data = memory.read(start, size)
        except gdb.MemoryError:
            if size > 64:  # part of it is not mapped: read the halves
                half = size // 2
                self._read(start, half)
                self._read(start + half, size - half)
            else:
                self._add(start, bytes(size))
            return
        self._add(start, data)

    def _add(self, start, data):
        at = bisect.bisect(self.starts, start)
        self.starts.insert(at, start)
        self.spans.insert(at, (start, data))

    def get(self, address, size):
        """The bytes (or states) of a range read; those no span holds read as
        zeros (or unaddressable)."""
        at = bisect.bisect(self.starts, address) - 1
        if at >= 0:
            start, data = self.spans[at]
            if address + size <= start + len(data):
                return data[address - start:address - start + size]
        return "n" * size if self.states else bytes(size)


def changed_ranges(old, new):
    """The ranges, (start, end) from the start of both, where two byte
    strings of one length differ."""
    ranges = []
    if old == new:
        return ranges
    for at in range(0, len(new), 8):
        if old[at:at + 8] != new[at:at + 8]:
            if ranges and ranges[-1][1] >= at - 8:
                ranges[-1][1] = min(at + 8, len(new))
            else:
                ranges.append([at, min(at + 8, len(new))])
    return ranges


def unset_ranges(states, ranges):
    """The parts of ranges, (start, end), whose bytes states calls unset."""
    found = []
    for start, end in ranges:
        at = states.find("u", start, end)
        while at >= 0:
            stop = at
            while stop < end and states[stop] == "u":
                stop += 1
            found.append((at, stop))
            at = states.find("u", stop, end)
    return found


def read_range(address, size):
    """(bytes, states) of one range, read now."""
    return Memory([(address, size)]).get(address, size), Memory([(address, size)], states=True).get(address, size)


def read_string(address):
    """The bytes of the C string at address, up to its NUL (at most
    MOST_TEXT), and whether one of them was never set; None where no memory
    the program may read is there."""
    data = Memory([(address, MOST_TEXT)]).get(address, MOST_TEXT)
    end = data.find(b"\0")
    end = len(data) if end < 0 else end
    asked = end + 1 if end < len(data) else end  # its NUL too
    states = Memory([(address, asked)], states=True).get(address, asked)
    if "n" in states[:1]:
        return None
    return data[:end], "u" in states


# Where a block of the heap is, as memcheck says ------------------------------

_INSIDE = re.compile(r"is (\d+) bytes inside (?:a|an) (?:[\w-]+ )*block of size (\d+) (alloc'd|free'd)")
_FRAME = re.compile(r"(?:at|by) 0x([0-9A-Fa-f]+): ")


_elsewhere = set()  # addresses memcheck put on a stack or in a file's memory: never a heap block


def heap_block(address):
    """The heap block address lies in, as memcheck knows it: (start, size,
    freed, the program counters of the stack that made it), or None where
    address is in no block."""
    if address in _elsewhere or not memory.under_memcheck():
        return None
    try:
        said = gdb.execute("monitor v.info location %#x" % address, to_string=True)
    except gdb.error:
        return None
    found = _INSIDE.search(said)
    if found is None:
        if "'s stack" in said or " mapped file " in said or "inside data symbol" in said:
            _elsewhere.add(address)
        return None
    offset, size, how = int(found.group(1)), int(found.group(2)), found.group(3)
    made = said[found.end():]
    if how == "free'd":
        made = made.split("Block was alloc'd at", 1)[-1]
    counters = [int(f.group(1), 16) for f in _FRAME.finditer(made)]
    return address - offset, size, how == "free'd", counters


# The reader ------------------------------------------------------------------


class Known:
    """An object the reader has found: where it is, its type, and what it
    held when last read."""

    __slots__ = ("address", "size", "type", "leaves", "place", "frame", "frame_key", "made_at", "untyped",
                 "data", "states", "fields", "state", "depends", "watch", "block", "checked")

    def __init__(self, address, size, type_text, leaves, place, made_at, frame=None, frame_key=None, untyped=False):
        self.address = address
        # What is read of it at each step: as far as its fields go, which
        # for an array of more than MOST_ELEMENTS is not the whole of it.
        self.size = max(1, min(size, max((leaf.offset + leaf.size for leaf in leaves), default=1)))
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
        self.depends = ()  # the objects whose bytes its fields' texts show
        self.watch = []  # the ranges, from its start, of its fields' bytes not yet set
        self.block = size  # its size as the record gives it: a heap block's, which its type may pass
        self.checked = set()  # once freed, the addresses in it memcheck was asked about again

    def observed(self):
        entry = {"address": self.address, "type": self.type, "size": self.block, "place": self.place,
                 "made_at": self.made_at, "state": self.state, "fields": self.fields}
        if self.place == "stack":
            entry["frame"] = self.frame
            entry["frame_key"] = self.frame_key
        return entry


def _in_scope(symbol, line):
    """Whether a frame at line sees symbol: an argument always, a local from
    the line that declares it on."""
    return symbol.is_argument or symbol.line == 0 or line == 0 or symbol.line <= line


def frame_symbols(frame):
    """The frame's arguments and locals in scope, arguments first: a list of
    gdb.Symbol."""
    line = frame.find_sal().line
    found = []
    seen = set()
    try:
        block = frame.block()
    except RuntimeError:
        return []
    while block is not None:
        for symbol in block:
            if not (symbol.is_argument or symbol.is_variable) or symbol.name in seen or not _in_scope(symbol, line):
                continue
            if symbol.name.startswith("__"):
                continue  # the compiler's own, such as a range for's
            seen.add(symbol.name)
            found.append(symbol)
        if block.function is not None:
            break
        block = block.superblock
    found.sort(key=lambda symbol: not symbol.is_argument)  # stable: arguments, then locals
    return found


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
        self.starts = []  # the known objects' addresses, sorted
        self.globals = []  # (address, name, gdb.Symbol)
        self.units = set()  # the compilation units whose globals are known
        self.requests = 0  # the spans read by the last snapshot, for the benchmark
        self.stored = {}  # (frame key or None, address, size) -> the (bytes, states) of a variable
        self.inner = None  # the key of the innermost frame at the last snapshot
        self.named = set()  # the variables the line just run names, whose states are asked anew
        self.frees = memory.Frees()
        self.catching = False
        self.unfreed = set()  # the addresses given to a free whose block was not yet seen given back
        self.again = set()  # the addresses of objects retyped since the last snapshot
        self.turn = 0  # where, among the objects far from the line, the next step's asking begins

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

    def _drop(self, address):
        if address in self.known:
            del self.known[address]
            self.starts.pop(bisect.bisect_left(self.starts, address))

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

    def _discover(self, address, target, inside=False):
        """The heap block address points into, as an object typed by target
        (the pointer's gdb.Type, or None), when it is new: Known or None.
        inside: the object pointed to may lie inside a block the library
        made for more (std::make_shared's count and object together), and
        is then the object alone."""
        if len(self.known) >= MOST_OBJECTS:
            return None
        block = heap_block(address)
        if block is None:
            return None
        start, size, freed, counters = block
        known = self.known.get(start)
        if known is not None:
            return None
        if inside and target is not None and start != address and address + target.sizeof <= start + size:
            known = Known(address, target.sizeof, type_text(target), layout(target), "heap", self._made_at(counters))
        else:
            known = self._heap_object(start, size, target, self._made_at(counters))
        if freed:
            known.state = "gone"
        self._add(known)
        return known

    def _heap_object(self, start, size, target, made_at):
        if target is None:
            return Known(start, size, "unsigned char[%d]" % size, layout(gdb.lookup_type("unsigned char").array(size - 1))
                         if size else [], "heap", made_at, untyped=True)
        each = target.sizeof
        if _is_char(target):
            type_ = target.array(size - 1) if size else target
            text = "%s[%d]" % (type_text(target), size)
        elif size <= each:
            # A block smaller than its type is read whole as the type, its
            # bytes past the block unaddressable: the object is partial.
            known = Known(start, each, type_text(target), layout(target), "heap", made_at)
            known.block = size
            return known
        else:
            count = size // each
            type_ = target.array(count - 1)
            text = "%s[%d]" % (type_text(target), count)
        return Known(start, size, text, layout(type_), "heap", made_at)

    # Reading.

    def snapshot(self, frames, keys, ran=""):
        """What the program holds now: its frames' variables, its globals, and
        the objects new or changed since the last snapshot. ran: the source
        of the line just run."""
        live_keys = set(keys)
        gone = []
        for address, known in list(self.known.items()):
            if known.place == "stack" and known.frame_key not in live_keys:
                self._drop(address)
                gone.append(address)
        # The frames' own objects: their local structs, unions and arrays.
        symbols = []
        for frame, key in zip(frames, keys):
            listed = []
            for symbol in frame_symbols(frame):
                try:
                    value = symbol.value(frame)
                except gdb.error:
                    value = None
                listed.append((symbol, value))
                self._local_object(symbol, value, frame, key)
            symbols.append(listed)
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
        for listed, key in zip(symbols, keys):
            for symbol, value in listed:
                if _storage(value) is not None:
                    storages[(key,) + _storage(value)] = None
                    if key in inner and symbol.name in names:
                        self.named.add((key,) + _storage(value))
        for _, _, value in global_values:
            if _storage(value) is not None:
                storages[(None,) + _storage(value)] = None
        roots = []  # what the line about to run may write through: its frame's variables, the globals
        for _, value in (symbols[-1] if symbols else []):
            roots.append(value)
        roots += [value for _, _, value in global_values]
        self.inner = keys[-1] if keys else None
        changed = self._read_all(storages, roots)
        pending = []
        variables = []
        for listed, key in zip(symbols, keys):
            variables.append([self._safely(symbol.name, value, key, pending) for symbol, value in listed])
        held = [self._safely(name, value, None, pending) for name, _, value in global_values]
        made = self._follow(changed, pending)
        gone = [a for a in gone if a not in self.known]
        return {"frames": [{"variables": v} for v in variables], "globals": held,
                "objects": [k.observed() for k in made], "gone": gone}

    def _near(self, roots, data):
        """The known objects a line may write through its own variables, or
        the globals, without changing their bytes: those NEAR pointers away
        from them, as the objects' fields were last read."""
        found = set()
        addresses = []
        for value in roots:
            if value is None or value.is_optimized_out:
                continue
            try:
                bare = value.type.strip_typedefs()
                if bare.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
                    addresses.append(int(value.referenced_value().address))
                elif value.address is not None and is_object_type(value.type):
                    addresses.append(int(value.address))
                elif value.address is not None:
                    leaf = (layout(value.type) or [None])[0]
                    if leaf is not None and leaf.kind in ("pointer", "vector", "string"):
                        at = leaf.offset + (leaf.detail[0] if leaf.kind != "pointer" else 0)
                        part = data.get(int(value.address) + at, 8)
                        addresses.append(int.from_bytes(part, "little"))
            except (gdb.error, TypeError):
                continue
        for _ in range(NEAR + 1):
            following = []
            for address in addresses:
                known = self.containing(address) if address else None
                if known is None or known.address in found or len(found) >= MOST_NEAR:
                    continue
                found.add(known.address)
                following += [f["address"] for f in known.fields if f.get("address")]
            addresses = following
        return found

    def _read_all(self, storages, roots=()):
        """Reads the bytes of every known object and of the variables, in
        spans, and asks memcheck for the states of only the bytes whose
        states may have changed: those whose bytes changed, those not yet
        set (a line may set a byte to what it held), and the first of each
        block given back to free or delete. Keeps the variables' readings;
        returns the objects whose bytes or states changed, each with its new
        reading."""
        # A freed block stays freed until memcheck has 20 MB of others
        # freed after it: it is not read again, and a pointer into it asks
        # memcheck of it anew (_follow).
        reading = [k for k in self.known.values() if k.place != "heap" or k.state != "gone" or not k.fields]
        ranges = [(k.address, k.size) for k in reading] + [s[1:] for s in storages]
        data = Memory(ranges)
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
        near = self._near(roots, data)
        far = [k for k in reading if k.watch and k.address not in near]
        watched = {far[(self.turn + i) % len(far)].address for i in range(min(WATCH_TURN, len(far)))}
        self.turn += len(watched)
        asks = []
        plans = []
        for known in reading:
            new = data.get(known.address, known.size)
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
        self.requests = data.requests + states.requests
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
            known.data, known.states = new, now
            changed.append(known)
        again = set(changed)
        for known in list(self.known.values()):
            if known.depends and known not in again and any(d in again for d in known.depends):
                changed.append(known)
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
        made_at = None
        if symbol.symtab is not None:
            made_at = {"file": self.name(symbol.symtab.fullname()), "line": symbol.line}
        if static:
            known = Known(address, type_.sizeof, type_text(type_), layout(type_), "static", made_at)
        else:
            known = Known(address, type_.sizeof, type_text(type_), layout(type_), "stack", made_at,
                          _frame_name(frame), key)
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
            fresh = []
            for address, target, inside in pending:
                known = self.containing(address)
                if known is not None and known.place == "heap" and known.state == "gone" and \
                        address not in known.checked:
                    known.checked.add(address)
                    block = heap_block(address)
                    if block is not None and not block[2]:
                        # The freed block's memory was given out again.
                        self._drop(known.address)
                        known = None
                if known is None:
                    found = self._discover(address, target, inside)
                    if found is not None:
                        fresh.append(found)
                else:
                    self._retype(address, target, fresh)
            pending.clear()
            if not fresh:
                return made
            ranges = [(k.address, k.size) for k in fresh]
            data, states = Memory(ranges), Memory(ranges, STATES_GAP, states=True)
            for known in fresh:
                known.data, known.states = data.get(known.address, known.size), states.get(known.address, known.size)
            round_ = fresh

    def _retype(self, address, target, fresh):
        """A block first reached untyped takes the type of a typed pointer."""
        known = self.containing(address)
        if target is None or not known.untyped or known.address != address:
            return
        typed = self._heap_object(known.address, known.block, target, known.made_at)
        self.again.add(typed.address)  # written down whole at the next step too, whatever it changed
        typed.data, typed.states, typed.state = known.data, known.states, known.state
        self._add(typed)
        fresh.append(typed)

    def _decode(self, known, pending):
        states = known.states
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
        depends = []
        known.fields = []
        for leaf in known.leaves:
            try:
                known.fields.append(self._leaf(leaf, known.data, states, pending, depends, known.address))
            except (gdb.error, ValueError, struct.error) as failure:  # a type gdb describes oddly
                known.fields.append({"name": leaf.name, "type": leaf.type, "text": "<%s>" % failure})
        known.depends = tuple(depends)
        if known.state != "gone":
            known.watch = unset_ranges(states, [r for leaf in known.leaves for r in _shown_bytes(leaf, known.data)])

    def _leaf(self, leaf, data, states, pending, depends, base=None):
        """A field's entry: {name, type, text, unset, pointer, address}."""
        part = data[leaf.offset:leaf.offset + leaf.size]
        state = states[leaf.offset:leaf.offset + leaf.size]
        entry = {"name": leaf.name, "type": leaf.type}
        kind = leaf.kind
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
                pending.append((start, element, False))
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
                pending.append((buffer, gdb.lookup_type("char"), False))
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
                pending.append((number, leaf.detail, leaf.inside))
                if leaf.detail is not None and _is_char(leaf.detail):
                    # A string's text where it is set; its address where not.
                    text, unset = self._string_text(number, None, depends)
                    if text is not None and not unset:
                        entry["text"] = text
            return entry
        if kind == "function":
            entry["text"] = _function_text(number)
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
            entry["text"] = "'%s'" % _char_text(number & 0xFF, "'")
        elif kind == "bool":
            entry["text"] = "true" if number else "false"
        elif kind == "enum":
            entry["text"] = leaf.detail[0].get(number, str(number))
        elif kind == "float":
            entry["text"] = _float_text(part)
        return entry

    def _string_text(self, address, length, depends):
        """The text of a string at address (length bytes, or up to its NUL when
        None), and whether some byte of it was never set: read from its
        object's last reading when it is a known object's, else now."""
        known = self.containing(address)
        if known is not None and known.data is not None:
            depends.append(known)
            at = address - known.address
            data, states = known.data[at:], known.states[at:]
            if length is None:
                end = data.find(b"\0")
                if end < 0 and known.address + known.size - address < MOST_TEXT:
                    return "?", "u" in states  # no NUL in its block
                length = end if end >= 0 else min(len(data), MOST_TEXT)
            if "n" in states[:length]:
                return None, False
            return text_of_bytes(data[:length]), "u" in states[:length + 1 if length < len(states) else length]
        if length is None:
            found = read_string(address)
            if found is None:
                return None, False
            return text_of_bytes(found[0]), found[1]
        data, states = read_range(address, length)
        if "n" in states:
            return None, False
        return text_of_bytes(data), "u" in states

    def _safely(self, name, value, key, pending):
        """A variable, or what gdb said when it could not be read."""
        try:
            return self._variable(name, value, key, pending)
        except gdb.error as failure:
            return {"name": name, "type": type_text(value.type) if value is not None else "",
                    "text": "<%s>" % failure}

    def _variable(self, name, value, key, pending):
        """A frame's or the program's variable, as the observations have it."""
        if value is None or value.is_optimized_out:
            return {"name": name, "type": type_text(value.type) if value is not None else "", "text": "<optimized out>",
                    "optimized_out": True}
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
            pending.append((address, bare.target(), False))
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
            data, states = _value_bytes(value), "s" * type_.sizeof
        base = int(value.address) if value.address is not None else None
        leaf = self._leaf(leaves[0], data, states, pending, [], base) if leaves else {"text": ""}
        leaf.pop("name", None)
        if leaves and leaves[0].type == "lambda":
            entry["type"] = "lambda"
        leaf.pop("type", None)
        entry.update(leaf)
        return entry

    def returned(self, value):
        """What a function returned, as its frame's variable `return value`,
        and the objects it reaches that were not known yet."""
        pending = []
        if value is None:
            variable = {"name": "return value", "type": "", "text": "<optimized out>", "optimized_out": True}
            return variable, []
        type_ = value.type
        if is_object_type(type_):
            variable = {"name": "return value", "type": type_text(type_), "text": value.format_string(max_elements=20)}
        else:
            variable = self._variable("return value", value, None, pending)
        made = self._follow([], pending)
        return variable, [k.observed() for k in made]


def _shown_bytes(leaf, data):
    """The ranges, from its object's start, of the bytes a field's text
    shows: a string's up to its NUL, a vector's and a string's pointers and
    length, not the padding between fields."""
    start, end = leaf.offset, leaf.offset + leaf.size
    if leaf.kind == "chars":
        nul = data.find(b"\0", start, end)
        return [(start, nul + 1 if nul >= 0 else end)]
    if leaf.kind == "vector":
        return [(start + leaf.detail[0], start + leaf.detail[0] + 8), (start + leaf.detail[1], start + leaf.detail[1] + 8)]
    if leaf.kind == "string":
        data_at, length_at, local_at = leaf.detail
        length = int.from_bytes(data[start + length_at:start + length_at + 8], "little")
        return [(start + data_at, start + data_at + 8), (start + length_at, start + length_at + 8),
                (start + local_at, start + local_at + min(length + 1, leaf.size - local_at))]
    if leaf.kind == "opaque":
        return []
    return [(start, end)]


def _function_text(address):
    """A pointer to a function: the function's name, or its address."""
    if address == 0:
        return "nullptr"
    try:
        block = gdb.current_progspace().block_for_pc(address)
    except RuntimeError:
        block = None
    if block is not None and block.function is not None and block.function.value().address is not None and \
            int(block.function.value().address) == address:
        return _without_parameters(block.function.name)
    return "%#x" % address


def _frame_name(frame):
    """The function a frame runs, as its frame's `function` names it:
    `Tree::insert` for `Tree::insert(int)`, `lambda` for a lambda."""
    function = frame.function()
    return names.function_name(function.name) if function is not None else "??"


def _without_parameters(name):
    for qualifier in (" const", " volatile", " &&", " &", " noexcept"):
        if name.endswith(qualifier):
            name = name[:-len(qualifier)]
    if name.endswith(")"):
        depth = 0
        for at in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[at], 0)
            if depth == 0:
                return name[:at]
    return name


def _storage(value):
    """The range a variable's value lies in, when the variable is read as a
    value (not an object of its own, nor a reference), or None."""
    if value is None or value.is_optimized_out or value.address is None:
        return None
    if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) or is_object_type(value.type):
        return None
    return int(value.address), value.type.sizeof


def _value_bytes(value):
    """The bytes of a value that lies in no memory, such as what a function
    returned in its registers."""
    bare = value.type.strip_typedefs()
    size = bare.sizeof
    if value.address is not None:
        return Memory([(int(value.address), size)]).get(int(value.address), size)
    if bare.code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        made = bytearray(size)
        for field in bare.fields():
            if not hasattr(field, "bitpos") or field.bitsize:
                continue
            part = _value_bytes(value[field])
            made[field.bitpos // 8:field.bitpos // 8 + len(part)] = part
        return bytes(made)
    if bare.code == gdb.TYPE_CODE_ARRAY:
        each = bare.target().sizeof
        low, high = bare.range()
        return b"".join(_value_bytes(value[i]) for i in range(low, high + 1)) if each else bytes(size)
    if bare.code == gdb.TYPE_CODE_FLT:
        packed = {4: "<f", 8: "<d"}.get(size)
        if packed:
            return struct.pack(packed, float(value))
        return bytes(size)
    try:
        return (int(value) & (1 << 8 * size) - 1).to_bytes(size, "little")
    except (gdb.error, TypeError):
        return bytes(size)
