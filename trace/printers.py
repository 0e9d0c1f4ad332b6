"""gdb's printers of list_demo's cell and of a reference to one, so that
`print *head` shows {value = 37, next = 0x4a9d090}, and `print *head` and
`info locals` show ? for what was never set.

Like libstdc++'s printers, small classes registered with the program's
objfile (by list_demo.gdb), which read the fields through gdb.Value and
never call into the program. Whether a field was set is memcheck's answer
(cells.state_of): under valgrind's memcheck, a field whose bytes it reports
undefined shows as ?; without memcheck nothing can tell, and every field
shows what its memory holds.
"""


import gdb
import gdb.printing

from cells import state_of


def memcheck_says(value):
    """'set', 'unset' or 'unaddressable': memcheck's word on the bytes of a
    value in the program's memory. A value held in gdb alone, or read before
    the program runs, has no valid bits, and is 'set'."""
    if value.address is None or gdb.selected_inferior().pid == 0:
        return "set"
    return state_of(int(value.address), value.type.sizeof)


def shown(value):
    """A value as gdb prints it, or ? when never set, or <unaddressable>."""
    state = memcheck_says(value)
    if state == "set":
        return value.format_string(raw=True)
    return "?" if state == "unset" else "<unaddressable>"


class CellPrinter:
    """A cell: {value = 37, next = 0x4a9d090}, with ? for a field never set."""

    def __init__(self, cell):
        self.cell = cell

    def to_string(self):
        return "{value = %s, next = %s}" % (shown(self.cell["value"]), shown(self.cell["next"]))


class ReferencePrinter:
    """A reference to a cell, such as a local not yet assigned: ? when it was
    never set, its address otherwise."""

    def __init__(self, reference):
        self.reference = reference

    def to_string(self):
        return shown(self.reference)


class Printers(gdb.printing.PrettyPrinter):
    """The printers of list_demo's types: a cell, and a reference to one."""

    def __init__(self):
        super().__init__("list_demo", [gdb.printing.SubPrettyPrinter("cell"),
                                       gdb.printing.SubPrettyPrinter("cell *")])

    def __call__(self, value):
        type_ = value.type.strip_typedefs().unqualified()
        if type_.code == gdb.TYPE_CODE_PTR:
            if type_.target().strip_typedefs().unqualified().tag == "cell" and self.subprinters[1].enabled:
                return ReferencePrinter(value)
        elif type_.tag == "cell" and self.subprinters[0].enabled:
            return CellPrinter(value)
        return None


def register_with_the_program():
    """Registers the printer with the program's objfile, now and whenever the
    program is loaded again."""

    def register(objfile):
        if objfile.is_valid() and objfile.filename == objfile.progspace.filename:
            gdb.printing.register_pretty_printer(objfile, Printers(), replace=True)

    for objfile in gdb.objfiles():
        register(objfile)
    gdb.events.new_objfile.connect(lambda event: register(event.new_objfile))
