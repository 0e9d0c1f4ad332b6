"""The C++ library's containers as the data they hold: each container's own fields, and the nodes it keeps on the heap.

A learner wrote `std::list<int>`, not `_M_impl._M_node._M_next`: a
container is flattened into the few leaves that say what it holds (its
`size`, an arrow to its `first` node, its tree's `root`) and each node into
an object of its own, `std::list<int> node`, with `value`, `prev` and
`next`. Nothing of the library's bookkeeping is shown: no sentinel, colour,
parent, bucket count, hash or allocator. The layouts are libstdc++'s, as its
own printers read them; a type whose fields are not where libstdc++ keeps
them is drawn as its bytes, never as fields it does not have.
"""

import dataclasses

import gdb

import layouts
from layouts import Leaf

# The kinds of leaf this module adds to layouts.Leaf's, each detail's
# offsets counted from the leaf's own (an array of containers places each
# element's leaves at its own offset, their details as they are):
#   link      a pointer to a node (detail: (the Node, or None, and for a
#             container's own leaves the offset of the sentinel node it keeps
#             in itself, or None)), empty where it points at a container's
#             sentinel
#   optional  a std::optional's value (detail: (offset of its flag, the
#             value's leaf, whose own offset is the leaf's)), "empty" while
#             it holds none; the leaf reaches to the flag's end
#   bytes     a block whose layout the tool cannot know: its bytes
#   buckets   a hash table's array of buckets (detail: (its nodes' Node, the
#             offset of its count of buckets))
#   bucket    one bucket, pointing at the node before its first (detail: the Node)
#   chain     a hash table's node's next, empty at its bucket's last node
#   deque     a std::deque's size, first or last element, or its blocks in
#             order, from its two iterators (detail: (which, its _Deque))
#   count     a std::forward_list's size, counted along its nodes from the
#             head the leaf is at
# and a std::shared_ptr's pointer (layouts.Leaf.owners), with its owners.


class Node:
    """The type of one node a container keeps: its name as the learner
    reads it (`std::map<std::string, int> node`), its size, its leaves. It
    stands for a gdb.Type where the reader types a heap block by the pointer
    that reaches it (layouts.type_text and layouts.layout take it)."""

    code = None
    name = None

    def __init__(self, text, size, leaves):
        self.text = text
        self.sizeof = size
        self.leaves = leaves

    def strip_typedefs(self):
        return self

    def unqualified(self):
        return self

    def __str__(self):
        return self.text


def _node_size(value, at, more=0):
    """A node's size: its value at `at`, `more` bytes after it, padded as the
    compiler pads a struct."""
    align = max(8, _align(1, value))
    return (_align(at + value.sizeof, gdb.lookup_type("long")) + more + align - 1) // align * align


# Each stream: its name's start, its words, and its size in libstdc++ on a
# 64-bit machine, as sizeof gives it.
_STREAMS = (("std::istringstream", "a string stream", 384), ("std::ostringstream", "a string stream", 376),
            ("std::stringstream", "a string stream", 392), ("std::ifstream", "an input file stream", 520),
            ("std::ofstream", "an output file stream", 512), ("std::fstream", "a file stream", 528),
            ("std::istream", "an input stream", 280), ("std::ostream", "an output stream", 272),
            ("std::iostream", "a stream", 288), ("std::stringbuf", "a string stream's buffer", 104),
            ("std::basic_filebuf<char>", "a file stream's buffer", 240), ("std::basic_streambuf<", "a stream's buffer", 0),
            ("std::basic_ios<", "a stream", 0), ("std::ios_base", "a stream", 0))

# Where a string stream's buffer (a std::stringbuf) lies in it, in libstdc++:
# after the istream's table of virtual functions and count, the ostream's
# table, or both. In the buffer, the pointers to the text yet to read (from
# 16 and 24 bytes in) and to the text written (from 32 and 40).
_STRING_BUFFERS = {"std::istringstream": 16, "std::ostringstream": 8, "std::stringstream": 24}

_INTERNAL = ("std::_", "std::__", "__gnu_cxx::")

_WRITTEN = (("std::__cxx11::", "std::"), ("std::basic_string<char>", "std::string"),
            ("std::basic_string<wchar_t>", "std::wstring"), ("std::basic_istringstream<char>", "std::istringstream"),
            ("std::basic_ostringstream<char>", "std::ostringstream"),
            ("std::basic_stringstream<char>", "std::stringstream"), ("std::basic_ifstream<char>", "std::ifstream"),
            ("std::basic_ofstream<char>", "std::ofstream"), ("std::basic_fstream<char>", "std::fstream"),
            ("std::basic_istream<char>", "std::istream"), ("std::basic_ostream<char>", "std::ostream"),
            ("std::basic_string_view<char>", "std::string_view"), ("std::basic_stringbuf<char>", "std::stringbuf"),
            ("std::basic_iostream<char>", "std::iostream"))

_ITERATORS = (("std::_List_iterator<", "std::list<%s>::iterator"),
              ("std::_List_const_iterator<", "std::list<%s>::const_iterator"),
              ("std::_Fwd_list_iterator<", "std::forward_list<%s>::iterator"),
              ("std::_Fwd_list_const_iterator<", "std::forward_list<%s>::const_iterator"),
              ("std::_Rb_tree_iterator<", "std::map<%s>::iterator"),
              ("std::_Rb_tree_const_iterator<", "std::set<%s>::const_iterator"))


def written(text):
    """A type's name as the source writes it, from what gdb calls it with
    the defaults taken off: `std::string`, `std::list<int>`,
    `std::list<int>::iterator`."""
    for name, short in _WRITTEN:
        text = text.replace(name, short)
    for prefix in ("std::__detail::_Node_iterator<", "std::__detail::_Node_const_iterator<"):
        if text.startswith(prefix) and text.endswith(">"):
            # A hash table's: its value, then whether it is const and caches hashes.
            value = layouts._without_defaults("x<%s>" % text[len(prefix):-1])[2:-1].rsplit(", ", 2)[0]
            which = "iterator" if "_Node_iterator" in prefix else "const_iterator"
            if value.startswith("std::pair<"):
                return "std::unordered_map<%s>::%s" % (_pair_arguments(value), which)
            return "std::unordered_set<%s>::%s" % (value, which)
    for prefix, shape in _ITERATORS:
        if text.startswith(prefix) and text.endswith(">"):
            inner = text[len(prefix):-1]
            if "map<" in shape:
                if not inner.startswith("std::pair<"):
                    shape = "std::set<%s>::iterator"
                else:
                    inner = _pair_arguments(inner)
            return shape % inner
    return text


def _pair_arguments(pair):
    """`K, V` of a map's element, `std::pair<K const, V>`."""
    return pair[pair.index("<") + 1:-1].replace(" const,", ",", 1).replace("const ", "", 1)


def is_internal(text):
    """Whether a type is one of the library's own, which no source names:
    not a std::__cxx11::list, which the source writes std::list."""
    return written(text).startswith(_INTERNAL)


def _align(offset, type_):
    try:
        align = type_.alignof
    except (AttributeError, gdb.error):
        align = min(type_.sizeof, 8) or 1
    return (offset + align - 1) // align * align


def _field(type_, name):
    """The offset and type of type_'s field name, at any depth: or None."""
    return layouts._find_field(type_, (name,))


def _value_leaves(type_, name, offset):
    found = []
    layouts._flatten(type_, name, offset, found)
    return found


def _argument(type_, index):
    try:
        return type_.template_argument(index)
    except (gdb.error, RuntimeError, TypeError):
        return None


def _node_text(container):
    return layouts.type_text(container) + " node"


def _link(name, node, offset, sentinel=None):
    return Leaf(name, node.text + " *", offset, 8, "link", (node, sentinel))


def _size(name, offset):
    return Leaf(layouts._join(name, "size"), "size_t", offset, 8, "int", False)


_nodes = {}  # a container's type text -> its Node, made once


def _node(container, make):
    text = _node_text(container)
    if text not in _nodes:
        _nodes[text] = make(text)
    return _nodes[text]


def _list(bare, container, name, offset, out):
    header = _field(bare, "_M_node")
    size = _field(bare, "_M_size")
    element = _argument(bare, 0)
    if header is None or size is None or element is None:
        return False

    def make(text):
        at = _align(16, element)
        leaves = _value_leaves(element, "value", at)
        node = Node(text, _node_size(element, at), leaves)
        leaves += [_link("prev", node, 8), _link("next", node, 0)]
        return node

    node = _node(container, make)
    sentinel = offset + header[0]
    out += [_size(name, offset + size[0]), _link(layouts._join(name, "first"), node, sentinel, 0),
            _link(layouts._join(name, "last"), node, sentinel + 8, -8)]
    return True


def _forward_list(bare, container, name, offset, out):
    head = _field(bare, "_M_head")
    element = _argument(bare, 0)
    if head is None or element is None:
        return False

    def make(text):
        at = _align(8, element)
        leaves = _value_leaves(element, "value", at)
        node = Node(text, _node_size(element, at), leaves)
        leaves.append(_link("next", node, 0))
        return node

    node = _node(container, make)
    out += [Leaf(layouts._join(name, "size"), "size_t", offset + head[0], 8, "count", False),
            _link(layouts._join(name, "first"), node, offset + head[0])]
    return True


MOST_WALKED = 10000  # the nodes a forward list's size is counted along, at most: as many objects as a record holds


def _walked(reader, first, depends):
    """A forward list's size, counted along its nodes from first, each
    node's next at its start: the walk stops, and says so, at a node it
    met before or one it cannot read."""
    seen = set()
    at = first
    while at:
        if at in seen:
            return "%d, then a loop back" % len(seen)
        if len(seen) == MOST_WALKED:
            return "more than %d" % MOST_WALKED
        depends.append(at)  # its next changing changes the count
        known = reader.containing(at)
        if known is not None and known.state == "gone":
            return "%d, then a node that cannot be read" % len(seen)
        if known is not None and known.address == at and known.data is not None and len(known.data) >= 8:
            if "u" in known.states[:8] or "n" in known.states[:8]:
                return "%d, then a node that cannot be read" % len(seen)
            after = int.from_bytes(known.data[:8], "little")
        else:
            try:
                after = int.from_bytes(bytes(gdb.selected_inferior().read_memory(at, 8)), "little")
            except gdb.error:
                return "%d, then a node that cannot be read" % len(seen)
        seen.add(at)
        at = after
    return str(len(seen))


def _pair_leaves(value, at):
    """A map's element, std::pair<const K, V>, as its node's `key` and
    `value`; a set's, as its `key`."""
    first, second = _field(value, "first"), _field(value, "second")
    if first is None or second is None or not str(value.strip_typedefs()).startswith("std::pair<"):
        return _value_leaves(value, "key", at)
    return _value_leaves(first[1], "key", at + first[0]) + _value_leaves(second[1], "value", at + second[0])


def _tree(bare, container, name, offset, out, is_map):
    header = _field(bare, "_M_header")
    count = _field(bare, "_M_node_count")
    tree = _field(bare, "_M_t")
    value = _argument(tree[1].strip_typedefs(), 1) if tree is not None else None
    if header is None or count is None or value is None:
        return False

    def make(text):
        at = _align(32, value)
        leaves = _pair_leaves(value, at) if is_map else _value_leaves(value, "key", at)
        node = Node(text, _node_size(value, at), leaves)
        leaves += [_link("left", node, 16), _link("right", node, 24)]
        return node

    node = _node(container, make)
    out += [_size(name, offset + count[0]), _link(layouts._join(name, "root"), node, offset + header[0] + 8)]
    return True


def _hashtable(bare, container, name, offset, out, is_map):
    table = _field(bare, "_M_h")
    buckets = _field(bare, "_M_buckets")
    bucket_count = _field(bare, "_M_bucket_count")
    count = _field(bare, "_M_element_count")
    value = _argument(table[1].strip_typedefs(), 1) if table is not None else None
    if buckets is None or bucket_count is None or count is None or value is None:
        return False

    def make(text):
        at = _align(8, value)
        leaves = _pair_leaves(value, at) if is_map else _value_leaves(value, "key", at)
        node = Node(text, _node_size(value, at, 8 if _caches_hash(table[1].strip_typedefs()) else 0), leaves)
        leaves.append(Leaf("next", text + " *", 0, 8, "chain", node))
        return node

    node = _node(container, make)
    out += [_size(name, offset + count[0]),
            Leaf(layouts._join(name, "buckets"), node.text + " **", offset + buckets[0], 8, "buckets",
                 (node, bucket_count[0] - buckets[0]))]
    return True


_tables = set()  # the addresses of the hash tables' bucket arrays seen, each a Node's array


def _buckets(node, count):
    """The type of a hash table's array of count buckets: each bucket a
    pointer to its first node."""
    text = "%s *[%d]" % (node.text, count)
    if text not in _nodes:
        _nodes[text] = Node(text, 8 * count, [Leaf("[%d]" % n, node.text + " *", 8 * n, 8, "bucket", node)
                                              for n in range(count)])
    return _nodes[text]


def _next_of(reader, address):
    """The pointer at address, a node's or the table's own start of its
    chain, from its object's last reading where it has one."""
    known = reader.containing(address)
    if known is not None and known.data is not None and address + 8 <= known.address + len(known.data):
        at = address - known.address
        return int.from_bytes(known.data[at:at + 8], "little")
    try:
        return int.from_bytes(bytes(gdb.selected_inferior().read_memory(address, 8)), "little")
    except gdb.error:
        return 0


def _hash_entry(reader, leaf, number, data, base, depends):
    """What a hash table's own `buckets`, a bucket, or a node's `next`
    points at, (address, its Node), or None where it is drawn empty.

    libstdc++ keeps a table's nodes in one chain, each bucket pointing at
    the node before its first (the last of the bucket before it, or the
    table's own start of the chain): a bucket is drawn pointing at its own
    first node, and a node that some bucket points at ends its bucket's
    chain."""
    if leaf.kind == "buckets":
        node, count_at = leaf.detail[0], leaf.offset + leaf.detail[1]
        count = int.from_bytes(data[count_at:count_at + 8], "little")
        if count <= 1 or count > 1 << 24:
            return None  # a table of one bucket keeps it in itself, and holds nothing yet
        if number not in _tables:
            # A new array (the table grew): its nodes, read before it was
            # known, are read again at the next step, knowing it.
            reader.again.update(k.address for k in reader.known.values() if k.type == node.text)
            _tables.add(number)
        return number, _buckets(node, count)
    if leaf.kind == "bucket":
        depends.append(number)
        before = reader.known.get(number)
        if before is not None and before.type == leaf.detail.text:
            # A node read before its table this step, which now ends its bucket's chain.
            for field in before.fields:
                if field["name"] == "next" and field.get("address"):
                    field.update(text="nullptr", address=None)
        return _next_of(reader, number), leaf.detail
    for table in list(_tables):
        known = reader.known.get(table)
        if known is None:
            _tables.discard(table)
        elif known.data is not None and known.states[:1] not in ("n", ""):
            depends.append(table)
            slots = known.data
            if any(slots[n:n + 8] == base.to_bytes(8, "little") for n in range(0, len(slots), 8)):
                return None
    return number, leaf.detail


def _caches_hash(table):
    """Whether a hash table's nodes keep their key's hash after the value,
    as libstdc++ does for a hash that is not fast (a std::string's)."""
    traits = _argument(table, 9)
    cached = _argument(traits, 0) if traits is not None else None
    try:
        return bool(int(cached)) if cached is not None else False
    except (gdb.error, TypeError, ValueError):
        return False


@dataclasses.dataclass(frozen=True)
class _Deque:
    """Where a std::deque's two iterators lie, from its leaves' offset, and
    where each keeps its pointers (libstdc++'s _Deque_iterator: the element,
    its block's start and end, and its block's entry in the map of blocks)."""

    start: int
    finish: int
    cur: int
    first: int
    last: int
    node: int
    element: object  # the gdb.Type of its elements
    each: int  # the elements of a block


def _deque(bare, name, offset, out):
    """A std::deque: its size, arrows to its first and last elements, and
    one to each block of elements it keeps, in order (the library's map of
    them, which says the order, is its own)."""
    start, finish = _field(bare, "_M_start"), _field(bare, "_M_finish")
    element = _argument(bare, 0)
    if start is None or finish is None or element is None or not element.sizeof:
        return False
    iterator = start[1].strip_typedefs()
    parts = [_field(iterator, n) for n in ("_M_cur", "_M_first", "_M_last", "_M_node")]
    if None in parts:
        return False
    # The elements a block holds, as libstdc++'s __deque_buf_size gives them.
    ends = _Deque(0, finish[0] - start[0], *(p[0] for p in parts), element, max(1, 512 // element.sizeof))
    pointer = layouts.type_text(element) + " *"
    both = finish[0] - start[0] + iterator.sizeof  # the bytes of the two iterators
    out += [Leaf(layouts._join(name, n), "size_t" if n == "size" else pointer, offset + start[0], both, "deque",
                 (n, ends)) for n in ("size", "first", "last", "blocks")]
    return True


MOST_BLOCKS = 64  # a deque's blocks pointed to, at most: 32 KiB of elements


def _deque_entry(leaf, data, states, found):
    """A std::deque's size, first or last element, or its blocks in order
    (a list of fields, `blocks[0]` on), read from its iterators and the
    map's entries between theirs."""
    what, ends = leaf.detail
    own = leaf.offset
    span = states[own + ends.start:own + ends.finish + ends.node + 8]
    if "u" in span or "n" in span:
        found.update(text="?", unset=True)
        if what != "size":
            found.update(pointer=True, address=None)
        if what == "blocks":
            found["name"] += "[0]"
            return [found]
        return found

    def word(offset):
        return int.from_bytes(data[own + offset:own + offset + 8], "little")

    each_size = ends.element.sizeof
    if not _deque_iterators(word, ends, each_size):
        # Bytes that no deque made: its place on the stack before it is made.
        found["text"] = "cannot be read"
        if what == "blocks":
            found["name"] += "[0]"
            return [found]
        return found
    blocks = (word(ends.finish + ends.node) - word(ends.start + ends.node)) // 8
    if what == "size":
        count = blocks * ends.each - ends.each + (word(ends.finish + ends.cur) - word(ends.finish + ends.first)) // \
            each_size + (word(ends.start + ends.last) - word(ends.start + ends.cur)) // each_size
        found["text"] = str(count)
        return found
    if what == "blocks":
        return _deque_blocks(leaf, found, word(ends.start + ends.node), blocks + 1)
    at = word(ends.finish + ends.cur)
    if at == word(ends.start + ends.cur):
        found.update(text="nullptr", pointer=True, address=None)  # empty
        return found
    if what == "first":
        at = word(ends.start + ends.cur)
    elif at == word(ends.finish + ends.first):
        # The last element ends the block before: the map's entry before its own.
        before = _words(word(ends.finish + ends.node) - 8, 1)
        if before is None:
            found.update(text="cannot be read")
            return found
        at = before[0] + ends.each * each_size - each_size
    else:
        at -= each_size
    found.update(text="0x%x" % at, pointer=True, address=at)
    return found


def _deque_iterators(word, ends, each_size):
    """Whether a deque's two iterators are a deque's: each within a block of
    the deque's size, at an element of it, the last's map entry at or past
    the first's, by whole entries. word(offset) reads the deque's words."""
    block = ends.each * each_size
    for at in (ends.start, ends.finish):
        first, cur = word(at + ends.first), word(at + ends.cur)
        if word(at + ends.last) - first != block or not first <= cur < first + block or (cur - first) % each_size:
            return False
    nodes = word(ends.finish + ends.node) - word(ends.start + ends.node)
    return nodes >= 0 and nodes % 8 == 0


def _deque_blocks(leaf, found, slot, count):
    """The fields `blocks[0]` on: the map's count entries from slot, each
    pointing at its block of elements."""
    element = leaf.detail[1].element
    held = _words(slot, min(count, MOST_BLOCKS)) if 0 < count <= 1 << 24 else None
    if held is None:
        found.update(name=found["name"] + "[0]", text="cannot be read")
        return [found]
    fields = []
    for n, block in enumerate(held):
        fields.append(dict(found, name="%s[%d]" % (found["name"], n), text="0x%x" % block if block else "nullptr",
                           pointer=True, address=block or None))
    return fields


def _words(address, count):
    """count pointers from address, read from the program's memory, or None
    where it cannot be read: a deque's bytes that no deque made (its stack
    slot before it is made) may put the address below 0."""
    if not 0 <= address <= (1 << 64) - 8 * count:
        return None
    try:
        held = bytes(gdb.selected_inferior().read_memory(address, 8 * count))
    except gdb.error:
        return None
    return [int.from_bytes(held[n:n + 8], "little") for n in range(0, len(held), 8)]


ELEMENTS = "elements"  # as read.ELEMENTS: a block of elements, however many


def _stream_text(reader, leaf, data, states):
    """A string stream in words, with the text it holds: what is left to read
    of it, and what was written to it."""
    words, at = leaf.detail
    at += leaf.offset
    # An input stream's pointers to what is left to read, an output stream's
    # to what was written, or both: a string stream reads what was written.
    used = {16: (16, 32), 8: (32, 48)}.get(leaf.detail[1], (16, 48))
    if "u" in states[at + used[0]:at + used[1]] or "n" in states[at + used[0]:at + used[1]]:
        return words
    begin, end, written, last = (int.from_bytes(data[at + n:at + n + 8], "little") for n in (16, 24, 32, 40))
    if leaf.detail[1] == 8:
        begin, end = written, last
    elif leaf.detail[1] == 24:
        end = max(end, last if begin <= last else 0)
    if not begin or not 0 <= end - begin <= 1 << 20:
        return words
    text, _ = reader._string_text(begin, min(end - begin, MOST_SHOWN), [])
    return "%s holding %s" % (words, text) if text is not None else words


MOST_SHOWN = 200  # the bytes of a stream's text shown


def _optional(bare, name, offset, out):
    engaged = _field(bare, "_M_engaged")
    payload = _field(bare, "_M_value")
    if engaged is None or payload is None:
        return False
    inner = _value_leaves(payload[1], name, offset + payload[0])
    flag = offset + engaged[0]
    out += [Leaf(leaf.name, leaf.type if leaf.name != name else layouts.type_text(bare), leaf.offset,
                 max(leaf.size, flag + 1 - leaf.offset), "optional", (flag - leaf.offset, leaf)) for leaf in inner]
    return True


def held_leaf(leaf):
    """An optional's leaf's value, as a leaf at the optional's own offset."""
    inner = leaf.detail[1]
    return Leaf(inner.name, inner.type, leaf.offset, inner.size, inner.kind, inner.detail, inner.inside,
                None if inner.owners is None else inner.owners + leaf.offset - inner.offset)


def _tuple(bare, name, offset, out):
    """A std::tuple's members, `[0]`, `[1]`, from the _Head_base that holds each."""
    heads = []

    def walk(type_, at):
        type_ = type_.strip_typedefs()
        if type_.code != gdb.TYPE_CODE_STRUCT:
            return
        tag = str(type_)
        if tag.startswith("std::_Head_base<"):
            index = int(tag[len("std::_Head_base<"):].split(",")[0].strip().rstrip("ul"))
            held = _field(type_, "_M_head_impl")
            if held is not None:
                heads.append((index, held[1], at + held[0]))
            return
        for field in type_.fields():
            if hasattr(field, "bitpos") and field.is_base_class:
                walk(field.type, at + field.bitpos // 8)

    walk(bare, 0)
    for index, type_, at in sorted(heads, key=lambda h: h[0]):
        layouts._flatten(type_, "%s[%d]" % (name, index), offset + at, out)
    return True


def _pair(bare, name, offset, out):
    first, second = _field(bare, "first"), _field(bare, "second")
    if first is None or second is None:
        return False
    layouts._flatten(first[1], layouts._join(name, "first"), offset + first[0], out)
    layouts._flatten(second[1], layouts._join(name, "second"), offset + second[0], out)
    return True


def _iterator(bare, type_, name, offset, out):
    """An iterator into a node container: a pointer to its node."""
    node = _field(bare, "_M_node") or _field(bare, "_M_cur")
    if node is None or node[1].strip_typedefs().code != gdb.TYPE_CODE_PTR or bare.sizeof != 8:
        return False
    out.append(Leaf(name, layouts.type_text(type_), offset + node[0], 8, "link", (None, None)))
    return True


def flatten(type_, std, name, offset, out):
    """Appends the leaves of a value of one of the library's types at offset
    to out, and says whether it was one: a container, a pair's or tuple's
    members, an optional, a stream, or a type of the library's own whose
    layout is not known (its bytes)."""
    bare = type_.strip_typedefs()
    std = written(layouts._without_defaults(std))
    if std.endswith("iterator") or std.startswith("std::__detail::_Node_iterator<"):
        done = _iterator(bare, type_, name, offset, out)
    elif std.startswith("std::list<"):
        done = _list(bare, type_, name, offset, out)
    elif std.startswith("std::forward_list<"):
        done = _forward_list(bare, type_, name, offset, out)
    elif std.startswith(("std::map<", "std::multimap<")):
        done = _tree(bare, type_, name, offset, out, True)
    elif std.startswith(("std::set<", "std::multiset<")):
        done = _tree(bare, type_, name, offset, out, False)
    elif std.startswith(("std::unordered_map<", "std::unordered_multimap<")):
        done = _hashtable(bare, type_, name, offset, out, True)
    elif std.startswith(("std::unordered_set<", "std::unordered_multiset<")):
        done = _hashtable(bare, type_, name, offset, out, False)
    elif std.startswith("std::deque<"):
        done = _deque(bare, name, offset, out)
    elif std.startswith("std::optional<"):
        done = _optional(bare, name, offset, out)
    elif std.startswith("std::tuple<"):
        done = _tuple(bare, name, offset, out)
    elif std.startswith("std::pair<"):
        done = _pair(bare, name, offset, out)
    elif std.startswith(_STREAMS_PREFIXES):
        words, size = next((w, size) for prefix, w, size in _STREAMS if std.startswith(prefix))
        # The program's own debugging information declares a stream without
        # its fields (the library's build defines it): its size is libstdc++'s.
        buffer = _STRING_BUFFERS.get(std)
        out.append(Leaf(name, layouts.type_text(type_), offset, bare.sizeof or size, "stream" if buffer else "opaque",
                        (words, buffer) if buffer else words))
        return True
    elif is_internal(std) or std.startswith("std::") and _has_internal_fields(bare):
        done = False
    else:
        return False
    if not done:
        out.append(Leaf(name, layouts.type_text(type_), offset, bare.sizeof, "bytes"))
    return True


_STREAMS_PREFIXES = tuple(prefix for prefix, _, _ in _STREAMS)


def _has_internal_fields(bare):
    """Whether a struct of the library's has fields named for the library
    alone (`_M_impl`), which the tool would read as they lie: a std::deque."""
    if bare.code not in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        return False
    for field in bare.fields():
        if not hasattr(field, "bitpos"):
            continue
        if (field.name or "").startswith("_M_") or field.is_base_class and is_internal(str(field.type.strip_typedefs())):
            return True
    return False


def bytes_text(part):
    """A block the tool cannot read, in words and its first bytes."""
    shown = " ".join("%02x" % b for b in part[:16])
    return "%d bytes of the library's, laid out as the tool does not know: %s%s" % (
        len(part), shown, " ..." if len(part) > 16 else "")


KINDS = ("link", "optional", "bytes", "buckets", "bucket", "chain", "deque", "stream", "count")


def _shared(reader, leaf, data, states, pending, base):
    """A std::shared_ptr or std::weak_ptr: an arrow to its object, its text
    the count of the object's owners, read from the block of counts the
    library keeps beside it (libstdc++'s _Sp_counted_base: after its table
    of virtual functions, the count of shared_ptrs)."""
    plain = Leaf(leaf.name, leaf.type, leaf.offset, 8, leaf.kind, leaf.detail, leaf.inside)
    held = reader._leaf(plain, data, states, pending, [], base)
    counts = int.from_bytes(data[leaf.owners:leaf.owners + 8], "little")
    if held.get("unset") or not counts or "u" in states[leaf.owners:leaf.owners + 8]:
        return held
    try:
        owners = int.from_bytes(bytes(gdb.selected_inferior().read_memory(counts + 8, 4)), "little")
    except gdb.error:
        return held
    held["text"] = "%d owner%s" % (owners, "" if owners == 1 else "s")
    return held

# The addresses of the nodes containers keep in themselves as their ends,
# seen so far: a node points at one where it is its list's last.
_sentinels = set()


def entry(reader, leaf, data, states, pending, base, depends):
    """A field's entry for a leaf of this module's kinds, as read.Reader._leaf
    gives the others'; what a node pointer reaches goes on pending, each
    (address, its Node, how)."""
    if leaf.owners is not None:
        return _shared(reader, leaf, data, states, pending, base)
    part = data[leaf.offset:leaf.offset + leaf.size]
    state = states[leaf.offset:leaf.offset + leaf.size]
    found = {"name": leaf.name, "type": leaf.type}
    if leaf.kind == "bytes":
        found["text"] = bytes_text(part)
        return found
    if leaf.kind == "deque":
        made = _deque_entry(leaf, data, states, found)
        for field in spread(made):
            if field.get("address"):
                # first and last name the element they point at; each block is pointed at whole.
                holder = None if isinstance(made, list) else field
                pending.append((field["address"], leaf.detail[1].element, ELEMENTS, holder))
        return made
    if leaf.kind == "count":
        if "u" in state or "n" in state:
            found.update(text="?", unset=True)
        else:
            found["text"] = _walked(reader, int.from_bytes(part, "little"), depends)
        return found
    if leaf.kind == "stream":
        found["text"] = _stream_text(reader, leaf, data, states)
        return found
    if leaf.kind == "optional":
        flag_at, inner = leaf.offset + leaf.detail[0], leaf.detail[1]
        if states[flag_at:flag_at + 1] != "s":
            found.update(text="?", unset=True)
            return found
        if not data[flag_at]:
            found["text"] = "empty"
            return found
        held = reader._leaf(held_leaf(leaf), data, states, pending, [], base)
        if isinstance(held, list):  # a deque's blocks
            return [dict(f, name=f["name"].replace(inner.name, leaf.name, 1)) for f in held]
        held.update(found)
        return held
    if "u" in state or "n" in state:
        found.update(text="?", unset=True, pointer=True, address=None)
        return found
    number = int.from_bytes(part, "little")
    if leaf.kind in ("buckets", "bucket", "chain"):
        reached = _hash_entry(reader, leaf, number, data, base, depends) if number else None
        if reached is None or not reached[0]:
            found.update(text="nullptr", pointer=True, address=None)
            return found
        found.update(text="0x%x" % reached[0], pointer=True, address=reached[0])
        pending.append((reached[0], reached[1], NODE, None))
        return found
    node, sentinel = leaf.detail
    if sentinel is not None and base is not None:
        _sentinels.add(base + leaf.offset + sentinel)
    known = reader.known.get(number)
    if not number or number in _sentinels and (known is None or node is None or known.type != node.text):
        found.update(text="nullptr", pointer=True, address=None)  # the library's sentinel, or none
        return found
    found.update(text="0x%x" % number, pointer=True, address=number)
    pending.append((number, node, NODE, None))
    return found


def spread(found):
    """The fields of a leaf's entry: one, or a deque's blocks, as many as it holds."""
    return found if isinstance(found, list) else [found]


NODE = "node"  # how a node is reached: by its container's pointer, to the node's start
