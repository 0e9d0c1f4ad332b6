"""The names the record gives functions, types and addresses: one module for both sides of gdb.

The recorder (inside gdb) names each frame's function and each stack
object's frame with function_name, and the shaping names memcheck's
stacks with memcheck_name, so that a frame, the objects on its stack and
memcheck's words about it all carry the one string: `Tree::add`, `lambda`.
"""

import os
import re

SHORTEST = 4  # the fewest hex digits of a short address
_QUALIFIERS = (" const", " volatile", " &&", " &", " noexcept")
_LAMBDAS = ("{lambda", "$_", "'lambda", "<lambda", "(lambda")


def _parts(name):
    """A qualified C++ name's parts, split at :: outside any bracket."""
    parts, depth, start, index = [], 0, 0, 0
    while index < len(name):
        char = name[index]
        if char in "(<{[":
            depth += 1
        elif char in ")>}]":
            depth -= 1
        elif depth == 0 and name.startswith("::", index):
            parts.append(name[start:index])
            index += 2
            start = index
            continue
        index += 1
    parts.append(name[start:])
    return parts


def strip_trailing(text, opening, closing):
    """text without its last balanced opening...closing group, if it ends in one."""
    if not text.endswith(closing):
        return text
    depth = 0
    for index in range(len(text) - 1, -1, -1):
        if text[index] == closing:
            depth += 1
        elif text[index] == opening:
            depth -= 1
            if depth == 0:
                return text[:index]
    return text


def _last_space(text):
    """The index of text's last space outside any bracket, or -1."""
    depth = 0
    for index in range(len(text) - 1, -1, -1):
        char = text[index]
        if char in ")>}]":
            depth += 1
        elif char in "(<{[":
            depth -= 1
        elif char == " " and depth == 0:
            return index
    return -1


def function_name(qualified):
    """A function as its source names it, qualified, from the name gdb's
    symbol gives: `Tree::insert` for Tree::insert(int), `walk` for
    walk<...>(Node const*, ...), `make` for (anonymous namespace)::make(int),
    `lambda` for GCC's main::{lambda(int)#1}::operator()(int) const and
    Clang's main::$_0::operator()(int) const, `operator delete` for
    operator delete(void*). A class template's arguments stay as gdb gives
    them (`Stack<int>::push`); a function's own go."""
    parts = _parts(qualified.strip())
    last = parts[-1]
    for qualifier in _QUALIFIERS:
        while last.endswith(qualifier):
            last = last[: -len(qualifier)]
    owners = parts[:-1]
    if last.startswith("operator()"):
        if not owners or owners[-1].startswith(_LAMBDAS) or owners[-1] == "":
            return "lambda"
        last = "operator()"
    elif last.startswith("operator"):
        last = strip_trailing(last, "(", ")").strip()
    else:
        last = strip_trailing(strip_trailing(last, "(", ")"), "<", ">")
    # A local class's function is qualified by the function it is in, without that one's parameters.
    owners = [strip_trailing(o, "(", ")") for o in owners if o != "(anonymous namespace)"]
    return "::".join(owners + [last]) if last else qualified


def memcheck_name(written):
    """A function of memcheck's stack as the source names it: function_name,
    with the return type that memcheck writes before a template's name
    taken off (`walk` for `void walk<main::{lambda(int)#1}>(node const*, ...)`),
    and `operator delete` for `operator delete(void*, unsigned long)`."""
    parts = _parts(written.strip())
    if not parts[0].startswith("operator"):
        parts[0] = parts[0][_last_space(parts[0]) + 1:]
    return function_name("::".join(parts))


def is_named(gdb_name, written):
    """Whether the function gdb names gdb_name is the one a learner wrote
    as written: its qualified name, or its own name alone (`insert` for
    Tree::insert), as a breakpoint takes it."""
    name = function_name(gdb_name)
    return name == written or name.rsplit("::", 1)[-1] == written


# "at 0x1092F2: void walk<...>(node const*, ...) (walk.cpp:12)": the word, the function, the place.
_REPORT_FRAME = re.compile(r"^(at|by) 0x[0-9A-Fa-f]+: (.*) (\((?:in )?[^()]*\))$")


def report_lines(detail):
    """memcheck's other lines, each function in its stacks named as a call
    of it is written, by its own name (`operator<<` for
    std::ostream::operator<<(int), `insert` for Tree::insert(int)), without
    the code's address; the rest as they are."""
    lines = []
    for line in detail:
        frame = _REPORT_FRAME.match(line)
        lines.append("%s %s %s" % (frame.group(1), _parts(memcheck_name(frame.group(2)))[-1], frame.group(3))
                     if frame else line)
    return lines


def element_count(type_):
    """The elements of an array type, `int[10]` 10; None for any other."""
    found = re.search(r"\[(\d+)\]", type_ or "")
    return int(found.group(1)) if found else None


def hex_address(address):
    return None if address is None else "%#x" % address


def short_addresses(addresses):
    """Each address shortened to the fewest last hex digits (at least
    SHORTEST) that tell them apart, with an @."""
    full = {a: "%x" % a for a in set(addresses)}
    width = SHORTEST
    while len({text[-width:] for text in full.values()}) < len(full):
        width += 1
    return {a: "@" + text[-width:] for a, text in full.items()}


def same_file(recorded, named):
    """Whether a step's file (from the root) is the file valgrind names
    (its base name, or its path after --fullpath-after)."""
    return recorded == named or recorded.endswith("/" + named) or named.endswith("/" + recorded)


def file_name(path, root, here=None):
    """A file as the record names it: by its path from root (a real path)
    when it is under it, else by its path from here (the current folder
    unless given) where the two share a folder below /, else by its whole
    real path: ../labs/list.c, never ../../../usr/include/stdio.h."""
    real = os.path.realpath(path)
    if real.startswith(root + os.sep):
        return os.path.relpath(real, root)
    here = os.path.realpath(here or os.getcwd())
    if os.path.commonpath([real, here]) != os.sep:
        return os.path.relpath(real, here)
    return real
