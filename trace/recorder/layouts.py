"""How a value of each type lies in its memory: the type flattened, once, into the fields a learner sees.

A Leaf is one field, its offset, its size and how its bytes are shown; the
standard library's vectors, strings and smart pointers are leaves of their
own, read from the fields libstdc++ gives them.
"""

import gdb

MOST_ELEMENTS = 1000  # an array's elements read, the rest left out


class Leaf:
    """One field of a flattened layout: where it lies in its object and how
    to show it. kind is one of int, char, bool, enum, float, pointer, chars,
    vector, string, bits, opaque."""

    __slots__ = ("name", "type", "offset", "size", "kind", "detail", "inside", "union")

    def __init__(self, name, type_, offset, size, kind, detail=None, inside=False):
        self.inside = inside  # a pointer to an object that may lie inside a block of the library's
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
        return
    if code == gdb.TYPE_CODE_ARRAY:
        element = bare.target()
        size = element.sizeof
        count = bare.sizeof // size if size else 0
        if is_char(element):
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
    if len(leaves) == 1 and leaves[0].name == "" and (leaves[0].kind != "opaque" or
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
    if leaf.kind == "opaque":
        return []
    return [(start, end)]
