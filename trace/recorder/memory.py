"""What memcheck says of the program's bytes, asked through gdb.

Under valgrind's memcheck (gdb connected through vgdb) a byte whose shadow
bits memcheck reports undefined was never set, whatever number its memory
holds; a byte it calls unaddressable is memory the program may not use
(freed, or a stack that returned). Without memcheck nothing can tell, and
every readable byte counts as set.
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
