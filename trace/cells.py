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


def state_of(address, size):
    """'set', 'unset' (some byte is undefined) or 'unaddressable'."""
    if under_memcheck():
        bits = gdb.execute("monitor get_vbits %#x %d" % (address, size), to_string=True)
        if "unaddressable" in bits:
            return "unaddressable"
        # One hex pair a byte, 1 bits undefined: 00 is a byte wholly set.
        return "unset" if any(c not in "0 \n" for c in bits) else "set"
    try:
        gdb.selected_inferior().read_memory(address, size)
        return "set"
    except gdb.MemoryError:
        return "unaddressable"


def cell_type():
    return gdb.lookup_type("cell")


def is_cell_pointer(type_):
    """Whether type_ is a pointer to cell, or a reference to one."""
    t = type_.strip_typedefs()
    if t.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        t = t.target().strip_typedefs()
    return t.code == gdb.TYPE_CODE_PTR and t.target().strip_typedefs().unqualified().tag == "cell"


def pointer(value):
    """A reference's pointer: (address or None when empty, unset)."""
    if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        value = value.referenced_value()
    if value.address is not None and state_of(int(value.address), value.type.sizeof) != "set":
        return None, True
    address = int(value)
    return (address or None), False


def references(frame):
    """The frame's cell references, arguments first: (name, address, unset)."""
    found = []
    seen = set()
    block = frame.block()
    while block is not None:
        for symbol in block:
            if not (symbol.is_argument or symbol.is_variable) or symbol.name in seen:
                continue
            seen.add(symbol.name)
            if is_cell_pointer(symbol.type):
                found.append((not symbol.is_argument, symbol.name) + pointer(symbol.value(frame)))
        if block.function is not None:
            break
        block = block.superblock
    found.sort(key=lambda reference: reference[0])  # stable: arguments, then locals
    return [reference[1:] for reference in found]


def read_cell(address):
    """The cell at address: {'value', 'next', 'next_unset'}, or None when no
    memory is there. value is None while unset; next is None when empty."""
    if state_of(address, cell_type().sizeof) == "unaddressable":
        return None
    fields = gdb.Value(address).cast(cell_type().pointer()).dereference()
    value = fields["value"]
    next_ = fields["next"]
    value_unset = state_of(int(value.address), value.type.sizeof) != "set"
    next_unset = state_of(int(next_.address), next_.type.sizeof) != "set"
    return {
        "value": None if value_unset else int(value),
        "next": None if next_unset else (int(next_) or None),
        "next_unset": next_unset,
    }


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
        if found is None:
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
        address, unset = pointer(value)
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
