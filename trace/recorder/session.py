"""A learner's own gdb session with any program: the command `chain`, and a
printer that shows ? for what memcheck says was never set.

Loaded by trace.gdb. Both read the program through gdb.Value and memcheck's
word on its bytes (memory.byte_states), and never call into the program.
Under valgrind's memcheck (gdb connected through vgdb) a value whose bytes
memcheck reports undefined shows as ?, whatever number its memory holds;
without memcheck nothing can tell, and every value shows what its memory
holds.
"""

import gdb
import gdb.printing

import memory

NOT_UNDER_MEMCHECK = "(not under valgrind's memcheck: a value never set shows as the number its memory holds)"
UNADDRESSABLE = "<unaddressable>"
MOST_OBJECTS = 1000  # a chain longer than this is cut short, and says so

# The kinds of value that memcheck's word is shown on: a value of one piece.
# A struct, a union or an array is printed by gdb (or by libstdc++'s
# printers) field by field and element by element, each piece through the
# printer again.
_PIECES = {gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_FLT, gdb.TYPE_CODE_ENUM,
           gdb.TYPE_CODE_PTR}


# The C++ library's own types, such as std::byte, which its printers show.
_LIBRARYS = ("std::", "__gnu_cxx::")


def running():
    """Whether there is a program whose memory can be asked about."""
    return gdb.selected_inferior().pid != 0


def _is_text(type_):
    """Whether type_ is an array of chars, which gdb prints as one string."""
    type_ = type_.strip_typedefs()
    if type_.code != gdb.TYPE_CODE_ARRAY:
        return False
    element = type_.target().strip_typedefs()
    return element.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR) and element.sizeof == 1


def marked(value, states):
    """memcheck's word on value, given the states of its bytes (as
    memory.byte_states gives them): ? when it was never set, <unaddressable>
    when it is memory the program may not use; None when it is set, and is
    to be shown as it is. A char array is never set when a byte up to and
    with its first NUL was never written."""
    if "n" in states:
        return UNADDRESSABLE
    if _is_text(value.type):
        held = gdb.selected_inferior().read_memory(int(value.address), len(states)).tobytes()
        end = held.find(b"\0")
        if end >= 0 and "u" not in states[:end + 1] and "u" in states[end + 1:]:
            # The string is set, the bytes after it are not: the string alone.
            string = value.address.cast(value.type.strip_typedefs().target().array(end).pointer())
            return string.dereference().format_string(raw=True)
        states = states if end < 0 else states[:end + 1]
    return "?" if "u" in states else None


class Marked:
    """A value shown by memcheck's word on it: ? or <unaddressable>."""

    def __init__(self, text):
        self.text = text

    def to_string(self):
        return self.text


class Printer(gdb.printing.PrettyPrinter):
    """Under memcheck, ? for a number, a pointer or a string never set, and
    <unaddressable> for one in memory the program may not use; so a struct
    prints as {value = ?, next = 0x0}. Every other value, and every value
    that is set, is left to gdb and to libstdc++'s printers, as they show it.
    """

    def __init__(self):
        super().__init__("memcheck")

    def __call__(self, value):
        type_ = value.type.strip_typedefs()
        if (type_.code not in _PIECES and not _is_text(type_)) or (type_.name or "").startswith(_LIBRARYS):
            return None
        # A value gdb holds apart from the program's memory, such as one it
        # computed, and any value while no program runs, has no bytes that
        # memcheck could know of.
        if value.address is None or not running() or not memory.under_memcheck():
            return None
        text = marked(value, memory.byte_states(int(value.address), type_.sizeof))
        return None if text is None else Marked(text)


def _forget_the_target(event):
    # The next program, or the same one started again, may run under memcheck
    # or without it: memory.under_memcheck asks again.
    memory._under_memcheck = None


def register_with_the_program():
    """Registers the printer with the program's objfile, now and whenever a
    program is loaded again."""

    def register(objfile):
        if objfile.is_valid() and objfile.filename == objfile.progspace.filename:
            gdb.printing.register_pretty_printer(objfile, Printer(), replace=True)

    for objfile in gdb.objfiles():
        register(objfile)
    gdb.events.new_objfile.connect(lambda event: register(event.new_objfile))
    gdb.events.new_objfile.connect(_forget_the_target)
    gdb.events.exited.connect(_forget_the_target)


def _same(one, other):
    return one.strip_typedefs().unqualified() == other.strip_typedefs().unqualified()


def _is_smart_pointer(type_):
    name = type_.strip_typedefs().unqualified().name
    return name is not None and name.startswith(("std::unique_ptr<", "std::shared_ptr<"))


def _leads_to(type_, target):
    """Whether a field of type_ points to an object of type target: a pointer
    to one, or a smart pointer holding one."""
    type_ = type_.strip_typedefs()
    if type_.code == gdb.TYPE_CODE_PTR:
        return _same(type_.target(), target)
    if _is_smart_pointer(type_):
        try:
            return _same(type_.template_argument(0), target)
        except (gdb.error, RuntimeError):
            return False
    return False


def _held_pointer(value, target, depth=0):
    """The pointer to target that a smart pointer holds: the first such
    member, however deep within it its library keeps it; None when none is."""
    for field in value.type.strip_typedefs().fields():
        if not hasattr(field, "bitpos"):
            continue  # a static member
        member = value[field]
        type_ = member.type.strip_typedefs()
        if type_.code == gdb.TYPE_CODE_PTR and _same(type_.target(), target):
            return member
        if type_.code == gdb.TYPE_CODE_STRUCT and depth < 8:
            found = _held_pointer(member, target, depth + 1)
            if found is not None:
                return found
    return None


def _pointer(value, target):
    """The pointer in value, a pointer or a smart pointer to target."""
    if value.type.strip_typedefs().code == gdb.TYPE_CODE_PTR:
        return value
    return _held_pointer(value, target)


def _fields(type_):
    """The fields of a struct type that an object holds, in declaration
    order: not its static members, nor what the compiler adds (_vptr)."""
    return [field for field in type_.strip_typedefs().fields() if hasattr(field, "bitpos") and not field.artificial]


def _bytes_of(field):
    """Where a field lies in its object: (first byte, number of bytes)."""
    if field.bitsize:
        return field.bitpos // 8, (field.bitpos % 8 + field.bitsize + 7) // 8
    return field.bitpos // 8, field.type.sizeof


def _start(value, expression):
    """Where the chain starts: (its type, the pointer to the first object or
    None when the value is itself the first object). Raises gdb.GdbError for
    a value that leads to no struct."""
    if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        value = value.referenced_value()
    type_ = value.type.strip_typedefs()
    if type_.code == gdb.TYPE_CODE_PTR and type_.target().strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
        return value.type.strip_typedefs().target().unqualified(), value
    if _is_smart_pointer(type_):
        target = type_.template_argument(0)
        held = _held_pointer(value, target)
        if held is None:
            raise gdb.GdbError("chain: cannot tell where in %s its pointer is" % value.type)
        if target.strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
            return target.unqualified(), held
    if type_.code == gdb.TYPE_CODE_STRUCT and value.address is not None:
        return value.type.unqualified(), None
    raise gdb.GdbError("chain: %s is of type %s, not a pointer to a struct" % (expression, value.type))


def _link(type_, name):
    """The field of type_ that the chain follows: the one named, or the first
    that points to another object of type_; None when there is none."""
    fields = _fields(type_)
    if name is None:
        return next((field for field in fields if _leads_to(field.type, type_)), None)
    for field in fields:
        if field.name == name:
            if not _leads_to(field.type, type_):
                raise gdb.GdbError("chain: %s's %s is of type %s, not a pointer to another %s" % (
                    type_, name, field.type, type_))
            return field
    raise gdb.GdbError("chain: %s has no field %s; its fields are %s" % (
        type_, name, ", ".join(field.name for field in fields)))


def _pointer_state(pointer):
    """What a pointer holds: ('set', address), ('unset', None),
    ('unaddressable', None) or ('optimized out', None)."""
    if pointer.is_optimized_out:
        return "optimized out", None
    if pointer.address is not None:
        states = memory.byte_states(int(pointer.address), pointer.type.sizeof)
        if "n" in states:
            return "unaddressable", None
        if "u" in states:
            return "unset", None
    return "set", int(pointer)


def _parsed(argument):
    """The argument of chain: (its value, the expression, the field named or
    None)."""
    words = argument.split()
    if not words:
        raise gdb.GdbError("chain: say where the chain starts: chain POINTER [FIELD], such as chain head")
    if len(words) > 1 and words[-1].isidentifier():
        expression = argument.strip()[:-len(words[-1])].strip()
        try:
            return gdb.parse_and_eval(expression), expression, words[-1]
        except gdb.error:
            pass  # the last word is part of the expression, as in (Node *) address
    expression = argument.strip()
    return gdb.parse_and_eval(expression), expression, None


class Chain(gdb.Command):
    """Print the chain of objects that starts at a pointer: chain POINTER [FIELD]

POINTER is a pointer to a struct, such as head or root (a smart pointer, a
reference, or the struct itself will do too). chain prints the object it
points to, with its address and its fields, then the object that its FIELD
points to, and so on: FIELD is a pointer field to another object of the same
type, the first such field when none is named. The chain stops at an empty
pointer (/), at one never set (?), or where it loops back to an object
already printed. Each object is named by its type and its place in the
chain: Node 1, Node 2.

    chain head          a list, following its first pointer field
    chain head next     a doubly linked list, forwards
    chain root left     a tree, down its left side

Under valgrind's memcheck (gdb connected with target remote | vgdb) a field
that was never set shows as ?; without it, as the number its memory holds.
chain reads the program's memory and never calls into the program."""

    def __init__(self):
        super().__init__("chain", gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)

    def invoke(self, argument, from_tty):
        if not running():
            raise gdb.GdbError("chain: the program is not running: start it with run, or with target remote | vgdb")
        try:
            _print_chain(argument)
        except gdb.error as failure:  # such as No symbol "hed" in current context.
            raise gdb.GdbError("chain: %s" % failure) from None


def _print_chain(argument):
    """What chain does with its argument."""
    value, expression, named = _parsed(argument)
    type_, pointer = _start(value, expression)
    link = _link(type_, named)
    if pointer is None:
        first = int(value.address)
    else:
        state, first = _pointer_state(pointer)
        if state != "set":
            print({"optimized out": "%s is optimized out: the compiler left nothing of it to read here",
                   "unset": "%s was never set: memcheck reports its bytes undefined",
                   "unaddressable": "%s is in memory the program may not use"}[state] % expression)
            return
        if not first:
            print("%s is empty: it points to no %s" % (expression, type_))
            return
    for line in chain(type_, first, link, expression):
        print(line)
    if not memory.under_memcheck():
        print(NOT_UNDER_MEMCHECK)


def chain(type_, first, link, expression):
    """The lines the command chain prints for the chain of type_ objects
    from the address first, following the field link (None: the one
    object)."""
    objects = []  # (address, the object, its bytes' states)
    place = {}  # address -> index in objects
    address = first
    ending = None
    while True:
        if address in place:
            ending = "%s %d's %s leads back to %s %d: the chain loops" % (
                type_, len(objects), link.name, type_, place[address] + 1)
            break
        if len(objects) == MOST_OBJECTS:
            ending = "stopped after %d objects: the chain goes on" % MOST_OBJECTS
            break
        states = memory.byte_states(address, type_.sizeof)
        if set(states) == {"n"}:
            who = expression if not objects else "%s %d's %s" % (type_, len(objects), link.name)
            ending = "%s points at %#x, which is not memory the program may use: freed, or never its own" % (
                who, address)
            break
        place[address] = len(objects)
        found = gdb.Value(address).cast(type_.pointer()).dereference()
        objects.append((address, found, states))
        if link is None:
            break
        start, size = _bytes_of(link)
        if "n" in states[start:start + size]:
            ending = "%s %d's %s is past the end of its memory, so the chain stops there" % (
                type_, len(objects), link.name)
            break
        if "u" in states[start:start + size]:
            ending = "%s %d's %s was never set, so the chain stops there" % (type_, len(objects), link.name)
            break
        address = int(_pointer(found[link], type_))
        if not address:
            break
    lines = []
    for index, (address, found, states) in enumerate(objects):
        shown = []
        for field in _fields(type_):
            start, size = _bytes_of(field)
            shown.append("%s %s" % (field.name, _text(found[field], field, states[start:start + size], type_,
                                                      link is not None and field.name == link.name, place)))
        lines.append("%s %d at %#x: %s" % (type_, index + 1, address, ", ".join(shown)))
    if link is None:
        lines.append("(%s has no pointer to another %s to follow)" % (type_, type_))
    elif ending is not None:
        lines.append(ending)
    return lines


def _text(value, field, states, type_, followed, place):
    """A field's text in a line the command chain prints."""
    if field.is_base_class:
        return value.format_string()
    if _leads_to(field.type, type_):
        if "n" in states:
            return UNADDRESSABLE
        if "u" in states:
            return "?"
        address = int(_pointer(value, type_))
        if not address:
            return "/ (the last %s)" % type_ if followed else "/"
        if address in place:
            return "%#x (%s %d)" % (address, type_, place[address] + 1)
        return "%#x" % address
    if not field.bitsize and (value.type.strip_typedefs().code in _PIECES or _is_text(value.type)):
        word = marked(value, states)
        if word is not None:
            return word
    if value.type.strip_typedefs().code in _PIECES:
        return value.format_string(raw=True)
    return value.format_string()


Chain()
