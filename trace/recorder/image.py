"""The known objects the reader reads at each step, kept up to date as they come and go, and their memory as last read.

A step's reading costs what its line changed, not what is alive: the objects' bytes are read in
spans kept from step to step, each compared whole with what it held (at C speed); only where a
span differs is it narrowed, by halving, and the ranges that differ mapped to objects by bisect.
The objects watched for bytes not yet set, those whose texts show another object's string, and
those on a frame's stack are kept in structures of their own, changed only where an object is
added, dropped or decoded anew, so that no step passes over all of them.

Every object read is read whole at every step, not only those the line can reach: a library call
can write anywhere it was given a pointer to. Read from valgrind's memory (memory.read), not through
gdb and vgdb, that costs a copy: about 60 KB in three reads a step among 1,000 nodes, 50 µs.

    kept = Kept()
    kept.came(known); kept.went(address)  # as the reader's known objects come and go
    kept.refresh(known)                   # after an object is decoded: its state, watch, depends
    kept.changed(known_objects)           # the addresses whose bytes may differ, at a step's reading
"""

import bisect
import dataclasses

import gdb

from layouts import is_object_type, layout
from spans import MOST_SPAN, SPAN_GAP, changed_ranges, read_bytes

LAID_OUT = 1024  # the image is laid out anew once half the bytes it held for objects read, past this, are not


class Extents:
    """Ranges by their start, answering which overlap a range: those of each
    size class (a power of two) are kept apart, so that an object of any
    size is found by looking back no further than its class's bound."""

    def __init__(self):
        self.sizes = {}  # start -> size
        self.classes = {}  # the size's bit length -> the sorted starts of that class

    def __contains__(self, start):
        return start in self.sizes

    def __len__(self):
        return len(self.sizes)

    def add(self, start, size):
        if start in self.sizes:
            self.remove(start)
        self.sizes[start] = size
        bisect.insort(self.classes.setdefault(size.bit_length(), []), start)

    def remove(self, start):
        size = self.sizes.pop(start, None)
        if size is None:
            return
        starts = self.classes[size.bit_length()]
        del starts[bisect.bisect_left(starts, start)]

    def overlapping(self, low, high):
        """The starts of the ranges that share a byte with [low, high)."""
        found = []
        for bits, starts in self.classes.items():
            at = bisect.bisect_right(starts, low - (1 << bits))  # a range of this class starts after this
            while at < len(starts) and starts[at] < high:
                start = starts[at]
                if start + self.sizes[start] > low:
                    found.append(start)
                at += 1
        return found


@dataclasses.dataclass(eq=False)
class Span:
    """Bytes of the program's memory from start, as last read."""

    start: int
    data: bytes

    @property
    def end(self):
        return self.start + len(self.data)


def differing(old, new, start):
    """The ranges, absolute from start, where two byte strings of one length
    differ: spans.changed_ranges's, halves compared whole, so that one
    changed byte in 64 KiB costs a few comparisons."""
    return [[start + low, start + high] for low, high in changed_ranges(old, new)]


class Image:
    """The bytes of ranges of the program's memory as last read, in spans
    closer than SPAN_GAP merged (to MOST_SPAN), each range within one span."""

    def __init__(self):
        self.spans = []
        self.starts = []  # the spans' starts

    def cover(self, start, size):
        """Makes a span hold [start, start + size): by widening the span
        beside it where that keeps it within MOST_SPAN, or one of its own.
        What it did not hold reads as zeros until the next reading."""
        end = start + size
        at = bisect.bisect_right(self.starts, start) - 1
        if at >= 0 and self.spans[at].end >= end:
            return
        low = at if at >= 0 and self.spans[at].end + SPAN_GAP >= start else at + 1
        high = bisect.bisect_left(self.starts, end + SPAN_GAP)  # the spans before this one overlap, or lie near
        merged = self.spans[low:high]
        first = min([start] + [s.start for s in merged])
        last = max([end] + [s.end for s in merged])
        if last - first > MOST_SPAN and len(merged) > 0:
            # Too wide together: keep the spans the range does not overlap as they are.
            overlap = [s for s in merged if s.start < end and s.end > start]
            if not overlap:
                self._insert(Span(start, bytes(size)))
                return
            low, high = self.spans.index(overlap[0]), self.spans.index(overlap[-1]) + 1
            merged = overlap
            first, last = min(start, merged[0].start), max(end, merged[-1].end)
        data = bytearray(last - first)
        for span in merged:
            data[span.start - first:span.end - first] = span.data
        self.spans[low:high] = [Span(first, bytes(data))]
        self.starts[low:high] = [first]

    def _insert(self, span):
        at = bisect.bisect_left(self.starts, span.start)
        self.spans.insert(at, span)
        self.starts.insert(at, span.start)

    def read(self):
        """Reads every span anew: the ranges, absolute, whose bytes differ
        from the last reading."""
        found = []
        for span in self.spans:
            new = read_bytes(span.start, len(span.data))
            if new != span.data:
                found += differing(span.data, new, span.start)
                span.data = new
        return found

    def get(self, address, size):
        """The bytes of a range a span holds, as last read."""
        span = self.spans[bisect.bisect_right(self.starts, address) - 1]
        return span.data[address - span.start:address - span.start + size]


class Kept:
    """What the reader keeps of its known objects beyond the objects
    themselves, each changed only where one is added, dropped or decoded:
    the order they were first known in (the order a step writes them
    down), those read at each step, those with bytes not yet set, those
    whose texts show a string of another's, those on a frame's stack, and
    the image of the memory read."""

    def __init__(self):
        self.order = {}  # address -> the number it was first known by, in the order of the reader's known objects
        self.count = 0
        self.reading = Extents()  # the objects read at each step, by their ranges
        self.watching = []  # the sorted order numbers of those read whose fields have bytes not yet set
        self.by_order = {}  # an order number in watching -> its address
        self.depends = {}  # address -> the addresses its texts depend on
        self.strings = []  # the sorted (address depended on, address of the object that depends)
        self.stack = set()  # the addresses of the objects on a frame's stack
        self.image = Image()
        self.added = []  # the objects known since the last reading, whose bytes the image may not hold
        self.held = 0  # the bytes of the objects read, and what they were when the image was last laid out
        self.laid = 0

    def came(self, known):
        """An object just known at its address, new or in place of the one
        there: it keeps that one's place in the order."""
        if known.address not in self.order:
            self.order[known.address] = self.count
            self.count += 1
        self.added.append(known)
        self.refresh(known)

    def went(self, address):
        self._read(address, None)
        self._watch(address, False)
        self._depend(address, ())
        self.stack.discard(address)
        self.order.pop(address, None)

    def refresh(self, known):
        """Takes in what an object's last decoding made of it."""
        address = known.address
        if address not in self.order:
            return
        read = known.place != "heap" or known.state != "gone" or not known.fields
        if read and address not in self.reading:
            self.added.append(known)  # read from now on: the image may not hold it
        self._read(address, known if read else None)
        self._watch(address, read and bool(known.watch))
        self._depend(address, known.depends)
        if known.place == "stack":
            self.stack.add(address)
        else:
            self.stack.discard(address)

    def _read(self, address, known):
        if address in self.reading:
            self.held -= self.reading.sizes[address]
            self.reading.remove(address)
        if known is not None:
            self.reading.add(address, known.size)
            self.held += known.size

    def _watch(self, address, watched):
        number = self.order.get(address)
        present = number is not None and self.by_order.get(number) == address
        if watched and not present:
            bisect.insort(self.watching, number)
            self.by_order[number] = address
        elif present and not watched:
            del self.watching[bisect.bisect_left(self.watching, number)]
            del self.by_order[number]

    def _depend(self, address, depends):
        for depended in self.depends.pop(address, ()):
            at = bisect.bisect_left(self.strings, (depended, address))
            if at < len(self.strings) and self.strings[at] == (depended, address):
                del self.strings[at]
        if depends:
            self.depends[address] = tuple(depends)
            for depended in set(depends):
                bisect.insort(self.strings, (depended, address))

    def is_read(self, address):
        return address in self.reading

    def sorted(self, addresses):
        """addresses in the order their objects were first known."""
        return sorted(addresses, key=self.order.__getitem__)

    def watched(self, near, turn, most):
        """The addresses of most objects with bytes not yet set, far from the
        line (not in near), from the turn-th of them on, in turn: and how
        many there are."""
        skipped = sorted(bisect.bisect_left(self.watching, self.order[a]) for a in near
                         if a in self.order and self.order[a] in self.by_order)
        count = len(self.watching) - len(skipped)
        chosen = set()
        for i in range(min(most, count)):
            index = (turn + i) % count
            for position in skipped:  # the index among all of those watched, past the near ones before it
                if position <= index:
                    index += 1
                else:
                    break
            chosen.add(self.by_order[self.watching[index]])
        return chosen

    def dependents(self, start, end):
        """The objects' addresses whose texts depend on an address in [start, end), with that address."""
        at = bisect.bisect_left(self.strings, (start,))
        while at < len(self.strings) and self.strings[at][0] < end:
            yield self.strings[at]
            at += 1

    def changed(self, known):
        """The addresses of the objects read whose bytes may differ from
        those last read: where the image read anew differs, and those known
        since the last reading. known: the reader's objects by address."""
        fresh = [k for k in self.added if known.get(k.address) is k and k.address in self.reading]
        self.added = []
        for k in fresh:
            self.image.cover(k.address, k.size)
        if self.laid > LAID_OUT and self.held < self.laid // 2:
            self._lay_out()
        found = {k.address for k in fresh}
        for low, high in self.image.read():
            found.update(self.reading.overlapping(low, high))
        self.laid = max(self.laid, self.held)
        return found

    def _lay_out(self):
        """Spans anew for the objects read now, once half the bytes the image
        was laid out for are no longer read: its bytes as held."""
        old = self.image
        self.image = Image()
        for start in sorted(self.reading.sizes):
            self.image.cover(start, self.reading.sizes[start])
        for span in self.image.spans:
            data = bytearray(len(span.data))
            for start in self.reading.overlapping(span.start, span.end):
                size = self.reading.sizes[start]
                data[start - span.start:start - span.start + size] = old.get(start, size)
            span.data = bytes(data)
        self.laid = self.held


def near(roots, data, containing, steps, most):
    """The addresses of the known objects a line may write through its own
    variables (roots, their bytes in data), or the globals, without changing
    their bytes: those steps pointers away from them (at most most), as the
    objects' fields were last read; containing(address) finds an object."""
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
    for _ in range(steps + 1):
        following = []
        for address in addresses:
            known = containing(address) if address else None
            if known is None or known.address in found or len(found) >= most:
                continue
            found.add(known.address)
            following += [f["address"] for f in known.fields if f.get("address")]
        addresses = following
    return found
