"""What memcheck says of the program's bytes and heap blocks, asked through gdb.

Under valgrind's memcheck (gdb connected through vgdb) a byte whose shadow
bits memcheck reports undefined was never set, whatever number its memory
holds; a byte it calls unaddressable is memory the program may not use
(freed, or a stack that returned). Without memcheck nothing can tell, and
every readable byte counts as set. Frees catches the blocks the program
gives back, as it gives them, which its bytes alone never show.
"""

import dataclasses
import os
import re
import struct

import gdb

_under_memcheck = None  # decided at the first question asked
# valgrind's own memory, opened by trace/run, which valgrind's process runs
# under: valgrind runs the program in its own address space, where each of
# the program's bytes is at the program's address. Read there, a byte costs
# a copy; through gdb and vgdb, a byte of a packet relayed.
_process_memory = None


def use_process_memory(descriptor):
    """Reads the program's bytes from descriptor, an open /proc/PID/mem of
    valgrind's process, from now on; None reads them through gdb."""
    global _process_memory
    _process_memory = descriptor


def read(address, size):
    """The program's size bytes at address; gdb.MemoryError where they are
    not all mapped."""
    if _process_memory is not None:
        try:
            data = os.pread(_process_memory, size, address)
            if len(data) == size:
                return data
        except OSError:
            pass  # not all mapped, or the process has gone: gdb says which
    return gdb.selected_inferior().read_memory(address, size).tobytes()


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


def _pairs(address, size):
    """memcheck's shadow bits of each byte: a hex pair, or __ for a byte
    that is not addressable; None when memcheck cannot be asked."""
    try:
        bits = gdb.execute("monitor get_vbits %#x %d" % (address, size), to_string=True)
    except gdb.error:
        return None
    # One hex pair a byte in groups of four, 1 bits undefined; __ a byte
    # that is not addressable. The lines after the groups explain them.
    pairs = []
    for word in bits.split():
        if not all(c in "0123456789abcdefABCDEF_" for c in word):
            break
        pairs += [word[i:i + 2] for i in range(0, len(word), 2)]
    return pairs[:size]


def undefined_bits(address, size):
    """The bits memcheck reports undefined in size bytes at address, as one
    little-endian number (1 bits undefined); every bit when they are not
    addressable. For a bit field, which shares its byte with others."""
    if not under_memcheck():
        return 0
    pairs = _pairs(address, size)
    if pairs is None or len(pairs) < size or "__" in pairs:
        return (1 << 8 * size) - 1
    return int.from_bytes(bytes(int(p, 16) for p in pairs), "little")


def byte_states(address, size):
    """Each byte's state, as a string of one letter a byte: 's' set, 'u'
    unset (memcheck reports some bit of it undefined), 'n' no memory the
    program may use (unaddressable, or not mapped at all)."""
    if under_memcheck():
        pairs = _pairs(address, size)
        if pairs is None:
            return "n" * size
        states = "".join("n" if p == "__" else "s" if p == "00" else "u" for p in pairs)
        return states.ljust(size, "n")
    try:
        gdb.selected_inferior().read_memory(address, size)
        return "s" * size
    except gdb.MemoryError:
        return "n" * size


# Frees -----------------------------------------------------------------------

# What memcheck's own malloc puts in place of the C and C++ libraries' ways to
# give memory back: free and realloc in the C library, delete and delete[]
# (sized, aligned, nothrow) in libstdc++ and libc++.
_GIVING_BACK = re.compile(r"^_vgr\d+ZU_(libcZdsoZa|libstdcZpZpZa|libcZpZpZa|VgSoSynsomalloc)_"
                          r"(free|cfree|realloc|reallocarray|_ZdlPv\w*|_ZdaPv\w*)$")


def _elf_functions(path):
    """The functions an ELF64 little-endian shared object defines: {name:
    address as linked}, and the address its .text is linked at."""
    with open(path, "rb") as elf:
        data = elf.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return {}, None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = sections[shstrndx]

    def section_name(section):
        start = names[4] + section[0]
        return data[start:data.index(b"\0", start)].decode()

    text = next((s[3] for s in sections if section_name(s) == ".text"), None)
    functions = {}
    for section in sections:
        if section[1] not in (2, 11):  # SHT_SYMTAB, SHT_DYNSYM
            continue
        strings = sections[section[6]][4]
        for at in range(section[4], section[4] + section[5], 24):
            name_at, info, _, index, value, _ = struct.unpack_from("<IBBHQQ", data, at)
            if info & 0xF == 2 and index != 0:  # a defined function
                start = strings + name_at
                functions[data[start:data.index(b"\0", start)].decode()] = value
    return functions, text


class _GivenBack(gdb.Breakpoint):
    """Notes the address each call of one of memcheck's frees is given, and
    lets the program go on."""

    def __init__(self, address, freed, register):
        super().__init__("*%#x" % address, internal=True)
        self.freed = freed
        self.register = register
        self.silent = True

    def stop(self):
        try:
            self.freed.add(int(gdb.selected_frame().read_register(self.register)))
        except (gdb.error, ValueError):
            pass
        return False


class Frees:
    """The addresses the program gave back to free, realloc or delete since
    last asked. memcheck calls freed memory unaddressable, but a free leaves
    the block's bytes as they were, so only this tells, without asking
    memcheck of every block at every step, which blocks a line freed."""

    def __init__(self):
        self.freed = set()
        self.catches = []

    def start(self):
        """Catches the frees from now on; False when it cannot (not under
        memcheck, or its malloc is not found)."""
        if not under_memcheck():
            return False
        try:
            architecture = gdb.selected_frame().architecture().name()
        except gdb.error:
            return False
        register = {"i386:x86-64": "rdi", "aarch64": "x0"}.get(architecture)
        if register is None:
            return False
        listed = gdb.execute("info sharedlibrary", to_string=True)
        for line in listed.splitlines():
            parts = line.split()
            if len(parts) < 4 or not parts[-1].endswith(".so") or "vgpreload_memcheck" not in parts[-1]:
                continue
            try:
                functions, text = _elf_functions(parts[-1])
            except (OSError, struct.error, ValueError, IndexError):
                return False
            if text is None:
                return False
            bias = int(parts[0], 16) - text
            for name, address in functions.items():
                if _GIVING_BACK.match(name):
                    self.catches.append(_GivenBack(address + bias, self.freed, register))
        if self.catches:
            # Each breakpoint taken out at every stop and put back at every
            # step costs valgrind its translations there: 40 ms a step.
            gdb.execute("set breakpoint always-inserted on")
        return bool(self.catches)

    def take(self):
        """The addresses freed since last asked."""
        taken = set(self.freed)
        self.freed.clear()
        return taken


# Where a block of the heap is, as memcheck says ------------------------------

# valgrind writes a number of more than three digits with commas: 20,000.
_INSIDE = re.compile(r"is ([\d,]+) bytes inside (?:a|an) (?:[\w-]+ )*block of size ([\d,]+) (alloc'd|free'd)")
_FRAME = re.compile(r"(?:at|by) 0x([0-9A-Fa-f]+): ")


_elsewhere = set()  # addresses memcheck put on a stack or in a file's memory: never a heap block


@dataclasses.dataclass(frozen=True)
class Block:
    """A heap block, as memcheck knows it."""

    start: int
    size: int
    freed: bool
    counters: list  # the program counters of the stack that made it, innermost first


def heap_block(address):
    """The heap block address lies in, as memcheck knows it: a Block, or
    None where address is in no block."""
    if address in _elsewhere or not under_memcheck():
        return None
    try:
        said = gdb.execute("monitor v.info location %#x" % address, to_string=True)
    except gdb.error:
        return None
    found = _INSIDE.search(said)
    if found is None:
        if "'s stack" in said or " mapped file " in said or "inside data symbol" in said:
            _elsewhere.add(address)
        return None
    offset, size = int(found.group(1).replace(",", "")), int(found.group(2).replace(",", ""))
    how = found.group(3)
    made = said[found.end():]
    if how == "free'd":
        made = made.split("Block was alloc'd at", 1)[-1]
    counters = [int(f.group(1), 16) for f in _FRAME.finditer(made)]
    return Block(address - offset, size, how == "free'd", counters)
