"""Which lines run straight on to another, and the breakpoints that let such a line run in one stop."""

import gdb


def function_range(frame):
    """The addresses of the frame's function: (start, end), or (None, None)."""
    try:
        block = frame.block()
    except RuntimeError:
        return None, None
    while block.function is None and block.superblock is not None:
        block = block.superblock
    return (block.start, block.end) if block.function is not None else (None, None)


def target_of(words):
    """The address a direct jump or call goes to, or None (an indirect one)."""
    target = words[1] if len(words) > 1 else ""
    return int(target, 16) if target.startswith("0x") else None


class StraightLines:
    """The lines that run straight on, found once each, and the breakpoints
    at the starts of the lines of the functions they call."""

    def __init__(self, code):
        self.code = code  # own.OwnCode: which functions stepping goes into
        self.known = {}  # a line's first address -> whether it runs straight on
        self.planted = {}  # a function's first address -> the breakpoints at its lines' starts
        self.addresses = set()  # the addresses of every breakpoint planted

    def runs_straight(self, frame):
        """Whether the frame's line runs on to another line without a
        return or a jump out of its function, and calls only functions
        whose lines are known: those of the program's own, which stepping
        goes into, and those it steps over. Such a line is run by a
        `continue` to the breakpoints at the starts of those functions'
        lines, which costs one stop; a `step` costs one for every
        instruction, and each is slow under valgrind."""
        sal = frame.find_sal()
        if sal.symtab is None or sal.last is None:
            return False
        if sal.pc not in self.known:
            self.known[sal.pc] = self.runs_on(frame, sal)
        return self.known[sal.pc]

    def runs_on(self, frame, sal):
        start, end = function_range(frame)
        if start is None:
            return False
        called = []
        starts = {entry.pc for entry in sal.symtab.linetable() if start < entry.pc < end and entry.line > 0}
        for instruction in frame.architecture().disassemble(sal.pc, sal.last):
            words = instruction["asm"].split()
            name = words[0] if words else ""
            if name.startswith(("ret", "syscall", "sysenter", "int", "hlt", "ud", "iret", "loop", "xbegin")):
                return False
            if name.startswith(("j", "call")):
                target = target_of(words)
                if target is None:
                    return False  # where it goes is known only when it runs
                if name.startswith("call"):
                    called.append(target)
                elif not start <= target < end or target - 1 in starts:
                    # Out of the function; or just past a line's start, where
                    # a stop reads as one at that start: valgrind's gdbserver
                    # gives the stop's own address, and gdb takes one just past
                    # a breakpoint for a stop there (an x86 breakpoint's
                    # address is one before the address it stops at). A `break`
                    # or `return` compiled to a lone byte, the jump over it
                    # from the line before, would show it as run.
                    return False
        for target in called:
            block = gdb.block_for_pc(target)
            function = block.function if block is not None else None
            while block is not None and function is None and block.superblock is not None:
                block = block.superblock
                function = block.function
            if function is not None and self.code.own_symtab(function.symtab) and not self.code.skipped(function):
                self.plant(function.symtab, block.start, block.end)
        self.plant(sal.symtab, start, end)
        return True

    def plant(self, symtab, start, end):
        """Breakpoints at the start of each line of a function, past its
        prologue, for good: they stay in while the program is stopped."""
        if start in self.planted:
            return
        self.planted[start] = []
        for entry in symtab.linetable():
            if start < entry.pc < end and entry.line > 0:
                self.planted[start].append(gdb.Breakpoint("*%#x" % entry.pc, internal=True))
                self.addresses.add(entry.pc)

    def breakpoints(self):
        """Every breakpoint planted."""
        return [planted for function in self.planted.values() for planted in function]
