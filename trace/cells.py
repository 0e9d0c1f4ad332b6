"""Reading a running program's cells through gdb's Python API.

The references a frame holds, the cell each one points to, and the chain that
follows from a cell, read through gdb.Value without calling into the program.
Under valgrind's memcheck (gdb connected through vgdb) a field whose bytes
memcheck reports undefined is unset, whatever number its memory holds; without
memcheck nothing can tell, and every field reads as set.

Loaded into gdb, this module also adds the command `cells`.
"""

import gdb

_under_memcheck = None  # decided at the first question asked


def under_memcheck():
    """Whether the program runs under memcheck, so that unset bytes show."""
    global _under_memcheck
    if _under_memcheck is None:
        try:
            gdb.execute("monitor get_vbits 0x0 1", to_string=True)
            _under_memcheck = True
        except gdb.error:
            _under_memcheck = False
    return _under_memcheck


def byte_states(address, size):
    """Each byte's state, as a string of one letter a byte: 's' set, 'u'
    unset (memcheck reports some bit of it undefined), 'n' no memory the
    program may use (unaddressable, or not mapped at all)."""
    if under_memcheck():
        try:
            bits = gdb.execute("monitor get_vbits %#x %d" % (address, size), to_string=True)
        except gdb.error:
            return "n" * size
        # One hex pair a byte in groups of four, 1 bits undefined; __ a byte
        # that is not addressable. The lines after the groups explain them.
        pairs = []
        for word in bits.split():
            if not all(c in "0123456789abcdefABCDEF_" for c in word):
                break
            pairs += [word[i:i + 2] for i in range(0, len(word), 2)]
        states = "".join("n" if p == "__" else "s" if p == "00" else "u" for p in pairs[:size])
        return states.ljust(size, "n")
    try:
        gdb.selected_inferior().read_memory(address, size)
        return "s" * size
    except gdb.MemoryError:
        return "n" * size


def state_of(address, size):
    """'set', 'unset' (some byte is undefined) or 'unaddressable' (some byte is)."""
    states = byte_states(address, size)
    if "n" in states:
        return "unaddressable"
    return "unset" if "u" in states else "set"


def cell_type():
    return gdb.lookup_type("cell")


def is_cell(type_):
    """Whether type_ is cell itself."""
    t = type_.strip_typedefs().unqualified()
    return t.code == gdb.TYPE_CODE_STRUCT and t.tag == "cell"


def is_cell_pointer(type_):
    """Whether type_ is a pointer to cell, or a reference to one."""
    t = type_.strip_typedefs()
    if t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        t = t.target().strip_typedefs()
    return t.code == gdb.TYPE_CODE_PTR and is_cell(t.target())


def pointer(value):
    """A reference's pointer: {'address': address or None when empty,
    'unset': its bytes were never written, 'optimized_out': nothing of it
    is left to read}."""
    try:
        if value.is_optimized_out:
            return {"address": None, "unset": False, "optimized_out": True}
        if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            value = value.referenced_value()
            if value.is_optimized_out:
                return {"address": None, "unset": False, "optimized_out": True}
        if value.address is not None and state_of(int(value.address), value.type.sizeof) != "set":
            return {"address": None, "unset": True, "optimized_out": False}
        address = int(value)
    except gdb.MemoryError:
        return {"address": None, "unset": True, "optimized_out": False}
    except gdb.error as failure:
        if "optimized out" in str(failure):
            return {"address": None, "unset": False, "optimized_out": True}
        raise
    return {"address": address or None, "unset": False, "optimized_out": False}


def _in_scope(symbol, line):
    """Whether a frame at line sees symbol: an argument always, a local from
    the line that declares it on."""
    return symbol.is_argument or symbol.line == 0 or line == 0 or symbol.line <= line


def _shown(symbol):
    """Whether a symbol is the program's own argument or local: not one the
    compiler adds, such as a lambda's closure or this."""
    return (symbol.is_argument or symbol.is_variable) and not symbol.name.startswith("__") and symbol.name != "this"


def frame_symbols(frame, line):
    """The frame's arguments and locals in scope at line, arguments first:
    a list of gdb.Symbol."""
    found = []
    seen = set()
    try:
        block = frame.block()
    except RuntimeError:
        return []
    while block is not None:
        for symbol in block:
            if not _shown(symbol) or symbol.name in seen or not _in_scope(symbol, line):
                continue
            seen.add(symbol.name)
            found.append(symbol)
        if block.function is not None:
            break
        block = block.superblock
    found.sort(key=lambda symbol: not symbol.is_argument)  # stable: arguments, then locals
    return found


def references(frame, line):
    """The frame's cell references in scope at line, arguments first: a list
    of {'name', 'address', 'unset', 'optimized_out'}."""
    found = []
    for symbol in frame_symbols(frame, line):
        if is_cell_pointer(symbol.type):
            try:
                value = symbol.value(frame)
            except gdb.error:
                found.append({"name": symbol.name, "address": None, "unset": False, "optimized_out": True})
                continue
            found.append(dict(name=symbol.name, **pointer(value)))
    return found


def values(frame, line):
    """The frame's other arguments and locals in scope at line, arguments
    first: {'name', 'type', 'text' as gdb prints it, 'unset',
    'optimized_out'}, and 'cell_address' for a cell that is a local or an
    argument by value."""
    found = []
    for symbol in frame_symbols(frame, line):
        if is_cell_pointer(symbol.type):
            continue
        entry = {"name": symbol.name, "type": str(symbol.type), "text": "", "unset": False, "optimized_out": False}
        try:
            value = symbol.value(frame)
            if value.is_optimized_out:
                entry["optimized_out"] = True
                entry["text"] = "<optimized out>"
            else:
                target = value
                if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
                    target = value.referenced_value()
                scalar = target.type.strip_typedefs().code not in (
                    gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY)
                if is_cell(target.type) and target.address is not None:
                    entry["cell_address"] = int(target.address)
                elif scalar and target.address is not None and state_of(
                        int(target.address), target.type.sizeof) == "unset":
                    # A number or a pointer with a byte never set is unset;
                    # a struct is printed whole, as gdb prints it.
                    entry["unset"] = True
                if entry["unset"]:
                    entry["text"] = "?"
                elif target is not value:
                    # As gdb's info args shows a reference: where, and what.
                    entry["text"] = "@%#x: %s" % (int(target.address), target.format_string(max_elements=20))
                else:
                    entry["text"] = value.format_string(max_elements=20)
        except gdb.error as failure:
            entry["optimized_out"] = "optimized out" in str(failure)
            entry["text"] = "<%s>" % failure
        found.append(entry)
    return found


def read_cell(address):
    """The cell at address: {'value', 'next', 'value_unset', 'next_unset',
    'bytes'}, bytes being 'live' when all of it is memory the program may
    use, 'partial' when only its start is (a block too small for a cell),
    'gone' when none of it is (freed, or a stack that has returned); None
    when no memory is there at all. The fields are read as the memory holds
    them, whatever memcheck says of it."""
    type_ = cell_type()
    states = byte_states(address, type_.sizeof)
    try:
        memory = gdb.selected_inferior().read_memory(address, type_.sizeof).tobytes()
    except gdb.MemoryError:
        return None
    found = {"bytes": "live" if "n" not in states else "gone" if set(states) == {"n"} else "partial"}
    for field in type_.fields():
        start = field.bitpos // 8
        size = field.type.sizeof
        kind = field.type.strip_typedefs()
        number = int.from_bytes(memory[start:start + size], "little",
                                signed=kind.code == gdb.TYPE_CODE_INT and kind.is_signed)
        # Bytes memcheck cannot vouch for (past a block) are read as they lie.
        found[field.name + "_unset"] = "u" in states[start:start + size]
        found[field.name] = None if found[field.name + "_unset"] else number
    found["next"] = found.get("next") or None
    return found


def chain(address, limit=1000):
    """The cells from address following next: a list of (address, cell), and
    how the chain ends: 'last', 'unset', 'loop' (with the index of the cell it
    returns to), 'unaddressable' or 'limit'."""
    cells = []
    index = {}
    while len(cells) < limit:
        if address in index:
            return cells, ("loop", index[address])
        found = read_cell(address)
        if found is None or found["bytes"] == "gone":
            return cells, ("unaddressable", address)
        index[address] = len(cells)
        cells.append((address, found))
        if found["next_unset"]:
            return cells, ("unset", None)
        if found["next"] is None:
            return cells, ("last", None)
        address = found["next"]
    return cells, ("limit", None)


class Cells(gdb.Command):
    """Print the chain of cells that starts at a reference: cells [EXPRESSION]

Each cell of the chain, from the one EXPRESSION points to (head when none is
given): its place in the chain, its address, its value and its next. Under
valgrind's memcheck a field never set shows as ?. The chain stops at the
last cell, or where it loops back to a cell already printed."""

    def __init__(self):
        super().__init__("cells", gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)

    def invoke(self, argument, from_tty):
        expression = argument.strip() or "head"
        value = gdb.parse_and_eval(expression)
        if not is_cell_pointer(value.type):
            raise gdb.GdbError("cells: %s is a %s, not a cell pointer" % (expression, value.type))
        read = pointer(value)
        address, unset = read["address"], read["unset"]
        if read["optimized_out"]:
            print("%s is optimized out: the compiler left nothing of it to read here" % expression)
            return
        if unset:
            print("%s is unset: memcheck reports its bytes undefined" % expression)
            return
        if address is None:
            print("%s is empty: the list has no cell" % expression)
            return
        cells, (end, detail) = chain(address)
        places = {a: i + 1 for i, (a, _) in enumerate(cells)}
        for place, (at, cell) in enumerate(cells, 1):
            value_text = "?" if cell["value"] is None else str(cell["value"])
            if cell["next_unset"]:
                next_text = "?"
            elif cell["next"] is None:
                next_text = "/ (the last cell)"
            else:
                next_text = "%#x (cell %d)" % (cell["next"], places.get(cell["next"], place + 1))
            print("cell %d at %#x: value %s, next %s" % (place, at, value_text, next_text))
        if end == "loop":
            print("the list loops back to its cell %d after %d cells" % (detail + 1, len(cells)))
        elif end == "unaddressable":
            print("the next cell, at %#x, is not memory the program may read" % detail)
        elif end == "limit":
            print("stopped after %d cells" % len(cells))
        if not under_memcheck():
            print("(not under valgrind's memcheck: a value never set shows as the number its memory holds)")


Cells()
