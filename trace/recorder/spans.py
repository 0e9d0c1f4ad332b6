"""The program's memory read in spans: the bytes, or memcheck's states, of many ranges in few requests."""

import bisect
import struct

import gdb

import memory
from layouts import is_object_type

MOST_TEXT = 256  # a string's bytes read through a char *
SPAN_GAP = 512  # ranges this close are read as one: a request costs about what 450 bytes do
STATES_GAP = 128  # and their states: a request costs about what 150 bytes' states do
MOST_SPAN = 65536  # and no more than this at once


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

    def _read(self, start, size):
        self._add(start, memory.byte_states(start, size) if self.states else read_bytes(start, size))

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


def read_bytes(start, size):
    """The program's size bytes at start, those not mapped read as zeros (to 64 bytes)."""
    try:
        return memory.read(start, size)
    except gdb.MemoryError:
        if size <= 64:
            return bytes(size)
        half = size // 2  # part of it is not mapped: read the halves
        return read_bytes(start, half) + read_bytes(start + half, size - half)


BULK = 256  # a range at most this long is compared 8 bytes at a time; a longer one by halves, whole


def changed_ranges(old, new):
    """The ranges, [start, end) from the start of both, where two byte
    strings of one length differ, to 8 bytes: found by comparing halves
    whole, so that a long array's one element costs a few comparisons."""
    ranges = []
    if old == new:
        return ranges
    pending = [(0, len(new))]
    while pending:
        start, end = pending.pop()
        if old[start:end] == new[start:end]:
            continue
        if end - start > BULK:
            middle = start + (end - start) // 2 // 8 * 8
            pending += [(middle, end), (start, middle)]  # the lower half first: the ranges come in order
            continue
        for at in range(start, end, 8):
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


def value_bytes(value):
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
            part = value_bytes(value[field])
            made[field.bitpos // 8:field.bitpos // 8 + len(part)] = part
        return bytes(made)
    if bare.code == gdb.TYPE_CODE_ARRAY:
        each = bare.target().sizeof
        low, high = bare.range()
        return b"".join(value_bytes(value[i]) for i in range(low, high + 1)) if each else bytes(size)
    if bare.code == gdb.TYPE_CODE_FLT:
        packed = {4: "<f", 8: "<d"}.get(size)
        if packed:
            return struct.pack(packed, float(value))
        return bytes(size)
    try:
        return (int(value) & (1 << 8 * size) - 1).to_bytes(size, "little")
    except (gdb.error, TypeError):
        return bytes(size)


def storage_of(value):
    """The range a variable's value lies in, when the variable is read as a
    value (not an object of its own, nor a reference), or None."""
    if value is None or value.is_optimized_out or value.address is None:
        return None
    if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) or is_object_type(value.type):
        return None
    return int(value.address), value.type.sizeof
