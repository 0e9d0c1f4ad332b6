"""Which of a frame's symbols are its variables, and the words for what gdb cannot show of one: a variable optimized out, a function pointer."""

import re

import gdb

NEVER_USED = "never used: the compiler kept no room for it"  # an optimized-out local at -O0
OPTIMIZED_OUT = "optimized out: the compiler kept nothing of it to read here"


def _in_scope(symbol, line):
    """Whether a frame at line sees symbol: an argument always, a local from
    the line that declares it on."""
    return symbol.is_argument or symbol.line == 0 or line == 0 or symbol.line <= line


def frame_symbols(frame):
    """The frame's arguments and locals in scope, arguments first: a list of
    gdb.Symbol."""
    line = frame.find_sal().line
    found = []
    seen = set()
    try:
        block = frame.block()
    except RuntimeError:
        return []
    while block is not None:
        for symbol in block:
            if not (symbol.is_argument or symbol.is_variable) or symbol.name in seen or not _in_scope(symbol, line):
                continue
            if symbol.name.startswith("__") or _is_label(symbol):
                continue  # the compiler's own, such as a range for's; a goto's label
            seen.add(symbol.name)
            found.append(symbol)
        if block.function is not None:
            break
        block = block.superblock
    found.sort(key=lambda symbol: not symbol.is_argument)  # stable: arguments, then locals
    return found


def _is_label(symbol):
    """Whether a symbol is a goto's label. gdb calls a label the compiler
    dropped with its unreachable code a variable optimized out; it types every
    label by a type of its own, which no program's variable has."""
    return symbol.addr_class == gdb.SYMBOL_LOC_LABEL or str(symbol.type) == "__CORE_ADDR"


def optimized_words(symbol):
    """Why a variable has no value to show, in a learner's words. A local
    the compiler gave no place at all, in code built without optimisation,
    is one the program never uses; elsewhere the optimiser may have kept it
    in a register for a while, or folded it away."""
    if symbol is not None and symbol.addr_class == gdb.SYMBOL_LOC_OPTIMIZED_OUT and \
            symbol.symtab is not None and _unoptimized(symbol.symtab):
        return NEVER_USED
    return OPTIMIZED_OUT


_producers = {}  # a compilation unit's file -> whether it was built without optimisation


def _unoptimized(symtab):
    """Whether a compilation unit was built at -O0: its compiler's command
    line, as the debugging information keeps it, names no other level (gcc
    writes the options that matter into DW_AT_producer; -O0 is the default)."""
    name = symtab.filename
    if name not in _producers:
        producer = getattr(symtab, "producer", None) or ""
        levels = re.findall(r"(?:^|\s)-O(\S*)", producer)
        _producers[name] = bool(producer) and (not levels or levels[-1] == "0")
    return _producers[name]


def function_text(address):
    """A pointer to a function: the function's name, or its address."""
    if address == 0:
        return "nullptr"
    try:
        block = gdb.current_progspace().block_for_pc(address)
    except RuntimeError:
        block = None
    if block is not None and block.function is not None and block.function.value().address is not None and \
            int(block.function.value().address) == address:
        return _without_parameters(block.function.name)
    return "%#x" % address


def _without_parameters(name):
    for qualifier in (" const", " volatile", " &&", " &", " noexcept"):
        if name.endswith(qualifier):
            name = name[:-len(qualifier)]
    if name.endswith(")"):
        depth = 0
        for at in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[at], 0)
            if depth == 0:
                return name[:at]
    return name
