"""How a value of each type lies in its memory: the type flattened, once, into the fields a learner sees.

A Leaf is one field, its offset, its size and how its bytes are shown; the
standard library's vectors, strings and smart pointers are leaves of their
own, read from the fields libstdc++ gives them, and its other containers
are containers.py's.
"""

import gdb

ELEMENT = "\0"  # the name an array's element is flattened under once, for each element's own name in turn


class Leaf:
    """One field of a flattened layout: where it lies in its object and how
    to show it. kind is one of int, char, bool, enum, float, pointer, chars,
    vector, string, bits, opaque, or one of containers.KINDS."""

    __slots__ = ("name", "type", "offset", "size", "kind", "detail", "inside", "owners", "union")

    def __init__(self, name, type_, offset, size, kind, detail=None, inside=False, owners=None):
        self.inside = inside  # a pointer to an object that may lie inside a block of the library's
        self.owners = owners  # a std::shared_ptr's: the offset of the pointer to its block of counts
        self.union = None  # for a field of a union's member: the union's own field name, "" for the object itself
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
    if isinstance(type_, containers.Node):
        return type_.text
    text = str(type_).replace(" [", "[")
    return containers.written(_without_defaults(text) if "<" in text else text)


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


def is_char(type_):
    type_ = type_.strip_typedefs().unqualified()
    return type_.sizeof == 1 and type_.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR) and type_.name == "char"


def _pointer_target(type_):
    """What a pointer's type points to, or None where nothing can be drawn
    there (void, a function, an incomplete type)."""
    target = type_.strip_typedefs().target()
    bare = target.strip_typedefs()
    if target.code == gdb.TYPE_CODE_TYPEDEF and str(target).startswith(("std::", "__gnu_cxx::")):
        target = bare.unqualified()  # the library's own name for it (element_type) says less than the type's
    if bare.code in (gdb.TYPE_CODE_VOID, gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_METHOD) or \
            containers.is_internal(str(bare)):
        return None  # nothing, or what only the library reads: a block it reaches is drawn as its bytes
    try:
        if bare.sizeof == 0:
            return None
    except gdb.error:
        return None
    return target


def _flatten_fields(bare, code, written, name, offset, out):
    """Appends the leaves of a struct's or a union's fields to out."""
    fields = [f for f in bare.fields() if hasattr(f, "bitpos")]
    if not fields:
        out.append(Leaf(name, written, offset, bare.sizeof, "opaque", "an empty struct"))
        return
    first = len(out)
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
    if code == gdb.TYPE_CODE_UNION:
        for leaf in out[first:]:
            if leaf.union is None:
                leaf.union = name  # the innermost union a field lies in is the one it shares bytes within


def _flatten_elements(bare, written, name, offset, out):
    """Appends the leaves of an array's elements to out: every element,
    however many, the element's leaves worked out once and placed at each
    element in turn; a char array is one leaf, its text."""
    element = bare.target()
    size = element.sizeof
    count = bare.sizeof // size if size else 0
    if is_char(element):
        out.append(Leaf(name, written, offset, bare.sizeof, "chars"))
        return
    one = []
    _flatten(element, ELEMENT, 0, one)
    for index in range(count):
        named, at = "%s[%d]" % (name, index), offset + index * size
        for leaf in one:
            placed = Leaf(leaf.name.replace(ELEMENT, named, 1), leaf.type, at + leaf.offset, leaf.size, leaf.kind,
                          leaf.detail, leaf.inside, None if leaf.owners is None else at + leaf.owners)
            placed.union = None if leaf.union is None else leaf.union.replace(ELEMENT, named, 1)
            out.append(placed)


def _flatten(type_, name, offset, out):
    """Appends the leaves of a value of type_ at offset to out."""
    written = type_text(type_)
    bare = type_.strip_typedefs()
    code = bare.code
    std = _std_name(type_)
    if std.startswith(("std::unique_ptr<", "std::shared_ptr<", "std::weak_ptr<")):
        found = _find_field(bare, ("_M_head_impl", "_M_ptr"), pointer=True)
        if found is not None:
            # What a std::make_shared makes lies inside the block of its count.
            shared = not std.startswith("std::unique_ptr<")
            counts = _find_field(bare, ("_M_pi",), pointer=True) if shared else None
            # A shared_ptr's leaf spans its pointer to its block of counts too, read with it.
            size = counts[0] - found[0] + 8 if counts is not None and counts[0] > found[0] else 8
            out.append(Leaf(name, written, offset + found[0], size, "pointer", _pointer_target(found[1]), shared,
                            offset + counts[0] if size > 8 else None))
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
    if code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION) and containers.flatten(type_, std, name, offset, out):
        return
    if code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        _flatten_fields(bare, code, written, name, offset, out)
        return
    if code == gdb.TYPE_CODE_ARRAY:
        _flatten_elements(bare, written, name, offset, out)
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
        kind = "char" if is_char(bare) else "int"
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
    if isinstance(type_, containers.Node):
        return type_.leaves
    key = (str(type_), type_.sizeof)
    found = _layouts.get(key)
    if found is None:
        found = []
        _flatten(type_, "", 0, found)
        _layouts[key] = found
    return found


_by_offset = {}


def leaves_at(leaves, offset):
    """The leaves of a layout (as layout() gives it) that start at offset."""
    found = _by_offset.get(id(leaves))
    if found is None:
        found = {}
        for leaf in leaves:
            found.setdefault(leaf.offset, []).append(leaf)
        _by_offset[id(leaves)] = found
    return found.get(offset, ())


def is_object_type(type_):
    """Whether a variable of type_ is an object of its own (a struct, union or
    array), rather than a value shown in one line (a number, a pointer, a
    std::vector's size, a string's text)."""
    leaves = layout(type_)
    if len(leaves) == 1 and leaves[0].name == "" and (leaves[0].kind not in ("opaque", "stream") or
                                                      leaves[0].detail == "a function object"):
        return False
    return type_.strip_typedefs().code in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION, gdb.TYPE_CODE_ARRAY)


def shown_bytes(leaf, data):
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
    if leaf.kind == "stream":
        return [(start + leaf.detail[1] + 16, start + leaf.detail[1] + 48)]  # its buffer's pointers
    if leaf.kind in ("opaque", "bytes"):
        return []
    if leaf.kind == "optional":
        return [(start + leaf.detail[0], start + leaf.detail[0] + 1)] + shown_bytes(containers.held_leaf(leaf), data)
    return [(start, end)]


PLAIN = ("int", "char", "bool", "enum", "float")  # the kinds of field read from their own bytes alone
_plain = {}  # id of a layout -> (the layout, its leaves' offsets, or None where some field is not plain)


def plain_offsets(leaves):
    """The offsets of a layout's fields, where every field is a plain number
    and they follow each other in memory; else None."""
    found = _plain.get(id(leaves))
    if found is None or found[0] is not leaves:
        offsets = [leaf.offset for leaf in leaves]
        plain = all(leaf.kind in PLAIN for leaf in leaves) and all(
            a.offset + a.size <= b.offset for a, b in zip(leaves, leaves[1:]))
        found = _plain[id(leaves)] = (leaves, offsets if plain and leaves else None)
    return found[1]


import containers  # noqa: E402 (its layouts are built of this module's)
