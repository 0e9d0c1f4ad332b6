"""Shapes what the recorder saw into trace.json's record, apart from gdb.

The recorder (record.py, inside gdb) writes down, step by step, the frames
with their references and values, the memory of every cell it knows, the
output, and the part of valgrind's log that each step's line added. This
module turns that into the record of docs/trace.md: cells by id, lost, freed
and dangling, memcheck's errors at their steps in memcheck's words and in a
learner's, how the run ended, and how the program ran alone. It reads plain
data only, so that its tests need neither gdb nor valgrind.
"""

import fnmatch
import re

# What trace/run's exit status says; docs/trace.md lists them too.
RETURNED = 0  # FROM returned, with no memcheck error and no definite leak
FINDINGS = 1  # memcheck found errors or definitely lost memory
NO_RECORD = 2  # no record could be made
SIGNAL = 3  # a signal ended the program: a crash
BOUND = 4  # stopped at the step bound or the output bound
EXITED = 5  # the program exited before FROM returned

SIGNALS = {
    "SIGSEGV": "a segmentation fault: it used memory it may not",
    "SIGBUS": "a bus error: it used memory it may not",
    "SIGABRT": "an abort",
    "SIGFPE": "an arithmetic error",
    "SIGILL": "an illegal instruction",
    "SIGKILL": "a kill",
}

ALONE_SECONDS = 3  # how long trace/run lets the program run alone
NEAR_NULL = 4096  # an address this low was reached through an empty reference


# Names -----------------------------------------------------------------------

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


def _strip_trailing(text, opening, closing):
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


def function_name(qualified):
    """A function as its source names it, from the name gdb's symbol gives:
    `walk` for walk<...>(cell const*, ...), `make_cell` for
    (anonymous namespace)::make_cell(int), `lambda` for GCC's
    run(...)::{lambda(int)#1}::operator()(int) const and Clang's
    run(...)::$_0::operator()(int) const."""
    parts = _parts(qualified.strip())
    last = parts[-1]
    for qualifier in (" const", " volatile", " &&", " &", " noexcept"):
        while last.endswith(qualifier):
            last = last[: -len(qualifier)]
    if last.startswith("operator()"):
        owner = parts[-2] if len(parts) > 1 else ""
        if owner.startswith(("{lambda", "$_", "'lambda", "<lambda", "(lambda")) or owner == "":
            return "lambda"
        return "operator()"
    if not last.startswith("operator"):
        last = _strip_trailing(last, "(", ")")
        last = _strip_trailing(last, "<", ">")
    return last or qualified


def skips(text):
    """gdb's `info skip` table as rules: {'file', 'glob', 'function', 'regex'},
    the enabled ones only."""
    rules = []
    for line in text.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 6 or parts[1] != "y":
            continue
        function = " ".join(parts[5:])
        rules.append({"file": None if parts[3] == "<none>" else parts[3], "glob": parts[2] == "y",
                      "function": None if function == "<none>" else function, "regex": parts[4] == "y"})
    return rules


def is_skipped(rules, function, files):
    """Whether stepping goes over a function, named as gdb prints it and
    written in one of files (its name as compiled, its full path), as gdb's
    skips make it do."""
    for rule in rules:
        if rule["file"] is not None:
            pattern = rule["file"]
            if not any(fnmatch.fnmatchcase(f, pattern) if rule["glob"] else f == pattern for f in files if f):
                continue
        if rule["function"] is not None:
            if rule["regex"]:
                if not re.search(rule["function"], function or ""):
                    continue
            elif function != rule["function"]:
                continue
        return True
    return False


def global_names(text):
    """The variables that gdb's `info variables -q -n -t cell` lists: the
    names to look their symbols up by, as gdb writes them."""
    names = []
    for line in text.splitlines():
        found = re.match(r"^\d+:\s+(.*);$", line.strip())
        if found:
            declaration = re.sub(r"\[[^]]*\]$", "", found.group(1))
            # A pointer's name follows its last * or &: cell *(anonymous namespace)::spare.
            name = re.split(r"[*&]", declaration)[-1].strip()
            names.append(re.sub(r"^(const|volatile)\s+", "", name))
    return names


# valgrind's log --------------------------------------------------------------

_PREFIX = re.compile(r"^==\d+== ?(.*)$")
_FRAME = re.compile(r"^(?:at|by) 0x[0-9A-Fa-f]+: (.*?) \((?:in )?([^():]*?)(?::(\d+))?\)$")
_ADDRESS = re.compile(r"^Address (0x[0-9a-fA-F]+) is (.*)$")
_IN_BLOCK = re.compile(r"^(\d+) bytes (inside|after|before) a block of size (\d+) (alloc'd|free'd)")
_LOST = re.compile(r"^([\d,]+) (?:\(([\d,]+) direct, ([\d,]+) indirect\) )?bytes in ([\d,]+) blocks are definitely lost")
_SUMMARY_LOST = re.compile(r"^definitely lost: ([\d,]+) bytes in ([\d,]+) blocks")
_TERMINATING = re.compile(r"^Process terminating with default action of signal (\d+) \((SIG\w+)\)")


def log_blocks(text):
    """valgrind's messages in text, as blocks of lines (their ==pid== taken
    off, each stripped), split where valgrind leaves a line empty."""
    blocks, block = [], []
    for raw in text.splitlines():
        found = _PREFIX.match(raw)
        if not found:
            continue
        line = found.group(1).strip()
        if line:
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    return blocks


def _stack(lines):
    """The frames of a stack written as valgrind's 'at'/'by' lines:
    (function, file or object, line or None)."""
    frames = []
    for line in lines:
        found = _FRAME.match(line)
        if not found:
            break
        frames.append((found.group(1), found.group(2), int(found.group(3)) if found.group(3) else None))
    return frames


def parse_error(block):
    """One block of memcheck's as an error, or None when the block is not
    one: its kind ('memcheck', 'leak', 'signal'), its headline and detail,
    and what its words say (the address, the block, the stacks)."""
    headline, detail = block[0], block[1:]
    terminating = _TERMINATING.match(headline)
    lost = _LOST.match(headline)
    if terminating:
        kind = "signal"
    elif lost:
        kind = "leak"
    elif detail and detail[0].startswith("at 0x"):
        kind = "memcheck"
    else:
        return None
    error = {"kind": kind, "memcheck": headline, "detail": detail, "stack": _stack(detail)}
    if terminating:
        error["signal"] = terminating.group(2)
    if lost:
        error["bytes"] = int(lost.group(2 if lost.group(2) else 1).replace(",", ""))
    access = re.match(r"^Invalid (read|write) of size (\d+)", headline)
    if access:
        error["access"], error["size"] = access.group(1), int(access.group(2))
    for index, line in enumerate(detail):
        where = _ADDRESS.match(line)
        if not where:
            continue
        error["address"] = int(where.group(1), 16)
        error["address_is"] = where.group(2)
        block_words = _IN_BLOCK.match(where.group(2))
        if block_words:
            error["offset"] = int(block_words.group(1))
            error["relation"] = block_words.group(2)
            error["block_size"] = int(block_words.group(3))
            error["block_state"] = "freed" if block_words.group(4) == "free'd" else "allocated"
            error["block"] = (error["address"] - error["offset"] if block_words.group(2) == "inside"
                              else error["address"] - error["offset"] - error["block_size"]
                              if block_words.group(2) == "after" else error["address"] + error["offset"])
            rest = detail[index + 1:]
            if block_words.group(4) == "free'd":
                error["freed_stack"] = _stack(rest)
            alloc = [i for i, text in enumerate(rest) if text == "Block was alloc'd at"]
            error["alloc_stack"] = _stack(rest[alloc[0] + 1:]) if alloc else (
                _stack(rest) if block_words.group(4) == "alloc'd" else [])
        break
    return error


def errors_in(text):
    """Every error, leak or ending signal that a piece of valgrind's log
    reports, in order, as parse_error gives them."""
    return [e for e in (parse_error(b) for b in log_blocks(text)) if e is not None]


def memcheck_counts(log):
    """From the whole log: the bytes definitely lost at exit, or None when
    no leak check ran (the run was stopped)."""
    lost = None
    for block in log_blocks(log):
        for line in block:
            found = _SUMMARY_LOST.match(line)
            if found:
                lost = int(found.group(1).replace(",", ""))
        if any(line.startswith("All heap blocks were freed") for line in block):
            lost = 0
    return lost


def loss_records(text):
    """The loss records of a leak search (monitor leak_check): their number
    and headline, for those definitely lost."""
    found = []
    for block in log_blocks(text):
        numbered = re.search(r"are definitely lost in loss record (\d+) of", block[0])
        if numbered:
            found.append((int(numbered.group(1)), block[0]))
    return found


def block_addresses(text):
    """The blocks a monitor block_list lists directly (its indirectly lost
    ones aside): (address, size)."""
    found = []
    for raw in text.splitlines():
        line = _PREFIX.sub(r"\1", raw).strip()
        direct = re.match(r"^(0x[0-9A-Fa-f]+)\[(\d+)\]$", line)
        if direct:
            found.append((int(direct.group(1), 16), int(direct.group(2))))
    return found


def valgrind_gave_up(log):
    """valgrind's own words when it could not go on (its debug-information
    reader giving up on a newer DWARF, say), else None."""
    words = [line.strip() for line in log.splitlines()
             if line.startswith("###") or "unhandled dwarf2" in line or "Valgrind: FATAL" in line
             or "valgrind: Fatal error" in line or "debuginfo reader" in line]
    return "\n".join(dict.fromkeys(words)) or None


# The record ------------------------------------------------------------------

def short_addresses(addresses):
    """Each address shortened to the fewest last hex digits (at least four)
    that still tell them apart, as the drawings show them."""
    full = {a: "%x" % a for a in addresses}
    width = 4
    while len({text[-width:] for text in full.values()}) < len(full):
        width += 1
    return {a: "@" + text[-width:] for a, text in full.items()}


class _Cells:
    """The cells of the whole run: ids by first sight."""

    def __init__(self):
        self.ids = {}  # key -> id
        self.addresses = {}  # id -> address

    def id_of(self, key):
        if key not in self.ids:
            self.ids[key] = len(self.ids) + 1
            self.addresses[self.ids[key]] = key[0]
        return self.ids[key]


def _hex(address):
    return "%#x" % address


def shape(observations, log, output="", alone=None, status=None):
    """The record (docs/trace.md's trace.json) of what the recorder observed.

    observations is record.py's output; log valgrind's whole log; output all
    that the traced program wrote to standard output; alone the run without
    valgrind ({"output", "status", "signal"}) or None; status the traced
    program's exit status, or None when it did not exit."""
    start = observations["from"]
    seen = observations["steps"]
    cells = _Cells()
    freed_at = {}  # id -> index of the step whose line freed it
    returned_stack = {}  # address -> the function whose frame held that cell
    shaped = []
    state = {}  # address -> "live", "partial" or "gone", as last seen

    for index, step in enumerate(seen):
        by_address = {}  # address -> shaped cell, this step
        order = []
        for memory in step["memory"]:
            address = memory["address"]
            bytes_ = memory["bytes"]
            if memory["place"] == "stack":
                if bytes_ == "gone":
                    # A stack cell leaves the record when its frame returns.
                    returned_stack[address] = memory["frame"]
                    continue
                returned_stack.pop(address, None)
            # A cell is its memory: a later local in the same place on the
            # stack, or a block given out again where one was freed, keeps
            # the id, so that no two ids ever share an address.
            key = (address, memory["place"])
            if bytes_ != "gone" and state.get(address) == "gone":
                freed_at.pop(cells.ids.get(key), None)
            state[address] = bytes_
            place, owner = memory["place"], memory.get("frame")
            id_ = cells.id_of(key)
            cell = {"id": id_, "address": _hex(address),
                    "value": None if memory["value_unset"] else memory["value"],
                    "next": None, "lost": False, "place": place}
            if place == "stack":
                cell["frame"] = owner
            if bytes_ == "gone":
                if id_ not in freed_at:
                    freed_at[id_] = step.get("after") if step.get("after") is not None else index
                cell["freed"] = True
                where = seen[freed_at[id_]]
                cell["freed_at"] = {"file": where["file"], "line": where["line"]}
            if memory.get("block_size") is not None:
                cell["block_size"] = memory["block_size"]
            cell["_next_address"] = None if memory["next_unset"] else memory["next"]
            if memory["next_unset"]:
                cell["next_unset"] = True
            by_address[address] = cell
            order.append(cell)

        frames = []
        for frame in step["frames"]:
            references = [_reference(r, by_address, returned_stack) for r in frame["references"]]
            values = []
            for value in frame["values"]:
                shaped_value = {"name": value["name"], "type": value["type"], "text": value["text"]}
                for flag in ("unset", "optimized_out"):
                    if value.get(flag):
                        shaped_value[flag] = True
                if value.get("cell_address") in by_address:
                    shaped_value["cell"] = by_address[value["cell_address"]]["id"]
                values.append(shaped_value)
            frames.append({"function": frame["function"], "file": frame["file"], "line": frame["line"],
                           "first_line": frame["first_line"], "last_line": frame["last_line"],
                           "references": references, "values": values})

        for cell in order:
            target = cell.pop("_next_address")
            if target is None:
                continue
            pointed = by_address.get(target)
            if pointed is not None:
                cell["next"] = pointed["id"]
                if pointed.get("freed"):
                    cell["next_dangling"] = True
            else:
                cell["next_address"] = _hex(target)
                if target in returned_stack:
                    cell["next_dangling"] = True
        held = [_reference(r, by_address, returned_stack) for r in step.get("globals", [])]
        _mark_reach(order, frames, held)
        shaped.append({"file": step["file"], "line": step["line"], "source": step["source"],
                       "frames": frames, "globals": held, "cells": sorted(order, key=lambda c: c["id"]),
                       "output": step["output"], "errors": []})

    short = short_addresses(cells.addresses.values())
    short_by_id = {id_: short[a] for id_, a in cells.addresses.items()}
    for step in shaped:
        held = [(r, f["file"]) for f in step["frames"] for r in f["references"]]
        for reference, file in held + [(r, step["file"]) for r in step["globals"]]:
            if isinstance(reference.get("why"), tuple):
                id_, freed_at = reference["why"]
                reference["why"] = "points at cell %d (%s), which %s freed" % (
                    id_, short_by_id[id_], _line_of(freed_at, file))
    errors = _place_errors(observations, shaped, seen, short_by_id)
    ended = observations["ended"]
    lost = memcheck_counts(log)
    record = {
        "from": start,
        "steps": shaped,
        "ended": {"how": ended["how"], "signal": ended.get("signal"), "status": status
                  if ended["how"] in ("returned", "exited") else None},
        "memcheck": {"errors": sum(1 for e in errors if e["kind"] == "memcheck"), "lost_bytes": lost},
        "alone": _alone(alone, output, shaped, errors, status, ended),
    }
    record["ended"]["summary"] = summary(record, errors, output)
    return record


def _reference(seen_reference, by_address, returned_stack):
    """A reference of the record: to the id of its cell, or to where no
    cell is, and why it dangles when it does."""
    reference = {"name": seen_reference["name"], "cell": None}
    if seen_reference.get("optimized_out"):
        reference["optimized_out"] = True
        return reference
    if seen_reference.get("unset"):
        reference["unset"] = True
        return reference
    address = seen_reference.get("address")
    if address is None:
        return reference
    cell = by_address.get(address)
    if cell is not None:
        reference["cell"] = cell["id"]
        if cell.get("freed"):
            reference["dangling"] = True
            reference["why"] = (cell["id"], cell["freed_at"])  # worded once the addresses are shortened
        return reference
    reference["address"] = _hex(address)
    if address in returned_stack:
        reference["dangling"] = True
        reference["why"] = "points into the stack of `%s`, which has returned" % returned_stack[address]
    elif seen_reference.get("location") and "free'd" in seen_reference["location"]:
        reference["dangling"] = True
        reference["why"] = "points at freed memory: " + seen_reference["location"].splitlines()[0].strip()
    return reference


def _mark_reach(cells, frames, held=()):
    """Marks each cell lost, through_freed, or neither: reached from a
    reference (a frame's or a global one), or a stack cell, through live
    cells only."""
    by_id = {c["id"]: c for c in cells}
    clean, dirty = set(), set()
    references = [r for f in frames for r in f["references"]] + list(held)
    pending = [(r["cell"], False) for r in references if r["cell"] is not None]
    pending += [(c["id"], False) for c in cells if c["place"] == "stack"]
    while pending:
        at, through_freed = pending.pop()
        cell = by_id.get(at)
        if cell is None or at in clean or (through_freed and at in dirty):
            continue
        (dirty if through_freed else clean).add(at)
        if cell["next"] is not None:
            pending.append((cell["next"], through_freed or bool(cell.get("freed"))))
    for cell in cells:
        if cell.get("freed"):
            continue
        if cell["id"] in clean:
            continue
        if cell["id"] in dirty:
            cell["through_freed"] = True
        else:
            cell["lost"] = True


# Errors ----------------------------------------------------------------------

def _place_errors(observations, shaped, seen, short):
    """Puts each error the log reports at the step of the line that made it,
    with the learner's explanation; returns them all, in order."""
    everything = []
    last = len(shaped) - 1
    for at, chunk in observations.get("log", []):
        for error in errors_in(chunk):
            if error["kind"] == "leak":
                continue  # the leaks are placed below, from the leak search
            if at is None or at < 0:
                index, when = 0, "before %s began" % observations["from"]
            elif at == "after":
                index, when = last, "after %s returned" % observations["from"]
            else:
                index, when = at, None
            if index < 0 or index > last:
                continue
            if when is None:
                index = _step_of(error, index, seen)
            _attach(everything, shaped, _finish_error(error, shaped, index, short, seen, when))
    for leak in observations.get("leaks", []):
        # A search asked for by monitor says how each record grew, "16 (+16)
        # bytes": the headline is memcheck's at exit, without that.
        lines = [re.sub(r" \(\+[\d,]+\)", "", line) for line in leak["lines"]]
        error = parse_error(lines)
        if error is None or error["kind"] != "leak":
            continue
        address = leak["blocks"][0][0] if leak.get("blocks") else None
        _attach(everything, shaped, _leak_error(error, address, shaped, seen, short))
    return everything


def _step_of(error, at, seen):
    """The step of the line that made an error: the latest step, up to at,
    of the innermost frame of memcheck's stack that the record has."""
    for _, file_, line in error["stack"]:
        if line is None:
            continue
        for index in range(at, -1, -1):
            step = seen[index]
            if step["line"] == line and (step["file"] == file_ or step["file"].endswith("/" + file_)):
                return index
    return at


def _attach(everything, shaped, error):
    at = error.pop("_step")
    everything.append(error)
    if at is not None and 0 <= at < len(shaped):
        shaped[at]["errors"].append(error)


def _public(error, explanation, cells, references, at):
    shaped = {"kind": error["kind"], "memcheck": error["memcheck"], "detail": error["detail"],
              "explanation": explanation, "cells": cells, "references": references, "_step": at}
    if error["kind"] == "signal":
        shaped["signal"] = error.get("signal")
    return shaped


def _cell_at(step, address):
    for cell in step["cells"]:
        if int(cell["address"], 16) == address:
            return cell
    return None


def _field_at(offset):
    return "value" if offset < 8 else "next"


def _finish_error(error, shaped, index, short, seen, when):
    step = shaped[index]
    line = step["line"]
    function = step["frames"][-1]["function"] if step["frames"] else "?"
    where = "line %d (in %s)" % (line, function) if function not in ("", "?") else "line %d" % line
    if when:
        where = "%s, %s" % (_stack_place(error), when)
    explanation, cells, references = _explain(error, step, where, short, seen)
    if error["kind"] == "signal":
        cause = [e for e in step["errors"] if e["kind"] == "memcheck"]
        explanation = "%s (%s) ended the program" % (error.get("signal"), SIGNALS.get(error.get("signal"), "a signal"))
        if cause:
            explanation += " here: " + cause[-1]["explanation"]
            cells, references = cause[-1]["cells"], cause[-1]["references"]
        else:
            explanation += " at " + where
    return _public(error, explanation, cells, references, index)


def _stack_place(error):
    for function, file_, line in error.get("stack", []):
        if line is not None:
            return "%s:%d (in %s)" % (file_, line, function_name(function))
    return "a line outside the recorded run"


def _reference_named(step, cell=None, empty=False):
    """The innermost reference that points at the cell of id cell, or that
    is empty and the step's line reads through: its name, or None."""
    held = [f["references"] for f in reversed(step["frames"])] + [step.get("globals", [])]
    for references in held:
        for reference in references:
            if empty and reference["cell"] is None and "address" not in reference and not reference.get("unset"):
                if re.search(r"\b%s\s*->" % re.escape(reference["name"]), step["source"]):
                    return reference["name"]
            if cell is not None and reference["cell"] == cell:
                return reference["name"]
    return None


def _explain(error, step, where, short, seen):
    """The learner's words for a memcheck error: (explanation, cell ids,
    reference names)."""
    headline = error["memcheck"]
    source = step["source"].strip()
    if error["kind"] == "signal":
        return "", [], []
    if "access" in error:
        verb = "reads" if error["access"] == "read" else "writes"
        size = error["size"]
        address = error.get("address")
        relation = error.get("relation")
        block = _cell_at(step, error["block"]) if "block" in error else None
        if address is not None and address < NEAR_NULL and "not stack'd" in error.get("address_is", ""):
            field = _field_at(address)
            name = _reference_named(step, empty=True)
            if name:
                return ("%s %s `%s->%s`, but `%s` is empty (/): there is no cell to %s"
                        % (where, verb, name, field, name, "read" if verb == "reads" else "write"), [], [name])
            return ("%s %s %d bytes at address %#x, near 0: through an empty reference (/), where there is "
                    "no cell" % (where, verb, size, address), [], [])
        if block is not None and error.get("block_state") == "freed":
            names = [n for n in [_reference_named(step, cell=block["id"])] if n]
            return ("%s %s cell %d (%s), which %s freed" % (where, verb, block["id"], short.get(block["id"], block["address"]),
                                                          _line_of(block.get("freed_at"), step["file"])),
                    [block["id"]], names)
        if block is not None and relation == "after":
            cell_bytes = 16
            if error["block_size"] < cell_bytes:
                text = ("%s %s the cell's `%s`, past the end of its block: the block of cell %d (%s) has %d bytes, "
                        "but a cell needs %d" % (where, verb, _field_at(error["block_size"] + error["offset"]),
                                                 block["id"], short.get(block["id"], block["address"]),
                                                 error["block_size"], cell_bytes))
                return text + _sizing_hint(error, seen), [block["id"]], []
            return ("%s %s %d bytes past the end of cell %d (%s, %d bytes)"
                    % (where, verb, size, block["id"], short.get(block["id"], block["address"]), error["block_size"]),
                    [block["id"]], [])
        if error.get("block_state") == "allocated" and relation == "after" and error["block_size"] < 16:
            # The cell is not known yet: create is still making it.
            return ("%s %s %d bytes past the end of a block of %d bytes, but a cell needs 16"
                    % (where, verb, size, error["block_size"]) + _sizing_hint(error, seen), [], [])
        if "stack" in error.get("address_is", ""):
            return ("%s %s %d bytes of the stack that no frame holds any more: a cell of a function that has "
                    "returned" % (where, verb, size), [], [])
        return "%s %s %d bytes where the program may not: %s" % (
            where, verb, size, error.get("address_is", "memcheck gives no address")), [], []
    if headline.startswith("Invalid free()"):
        block = _cell_at(step, error["block"]) if "block" in error else None
        if block is not None and error.get("block_state") == "freed":
            return ("%s frees cell %d (%s) again: %s freed it already"
                    % (where, block["id"], short.get(block["id"], block["address"]),
                       _line_of(block.get("freed_at"), step["file"])), [block["id"]], [])
        return "%s frees memory that malloc did not give: %s" % (where, error.get("address_is", "")), [], []
    if "uninitialised" in headline:
        unset_values = [v["name"] for f in step["frames"][-1:] for v in f["values"] if v.get("unset")]
        unset_fields = [(c, "value") for c in step["cells"] if c["value"] is None and not c.get("freed")]
        unset_fields += [(c, "next") for c in step["cells"] if c.get("next_unset") and not c.get("freed")]
        unset_cells = [c for c, _ in unset_fields]
        if len(unset_fields) == 1:
            cell, field = unset_fields[0]
            about = "the %s of cell %d (%s) was never set" % (field, cell["id"], short.get(cell["id"], cell["address"]))
        elif unset_values:
            about = "`%s` was never set" % unset_values[0]
        else:
            about = "a value was never set"
        uses = "writes it out: the output shows whatever its memory held" if _writes_out(error) else (
            "decides by it: the program goes one way or the other by whatever its memory held")
        return ("%s, and %s %s" % (about, where, uses),
                [c["id"] for c in unset_cells] if len(unset_cells) == 1 else [], unset_values[:1])
    if headline.startswith("Mismatched free()"):
        return "%s frees a block with a call that does not match the one that made it" % where, [], []
    return "%s: memcheck reports this, in its words above" % where, [], []


def _writes_out(error):
    words = " ".join(error["detail"]) + " " + error["memcheck"]
    return bool(re.search(r"write|print|put|vfprintf|Syscall param write", words))


def _sizing_hint(error, seen):
    """When the block is a pointer's size, what malloc was asked for."""
    if error["block_size"] != 8:
        return ""
    for function, file_, line in error.get("alloc_stack", []):
        if line is None:
            continue
        for step in seen:
            if step["file"].endswith(file_) and step["line"] == line and re.search(r"sizeof\s*\(\s*cell\s*\*", step["source"]):
                return ": malloc was asked for `sizeof(cell*)`, a pointer's size"
    return ": 8 bytes is a pointer's size; was malloc asked for `sizeof(cell*)` rather than `sizeof(cell)`?"


def _leak_error(error, address, shaped, seen, short):
    """A definitely lost block at the step whose line lost its cell: the
    first of the last run of steps in which the cell is lost, or the last
    step when the record never shows it lost (its last reference went as
    the recorded function returned)."""
    last = len(shaped) - 1
    id_ = None
    if address is not None:
        for step in shaped:
            found = _cell_at(step, address)
            if found is not None:
                id_ = found["id"]
    at = last
    if id_ is not None:
        lost_from = None
        for index, step in enumerate(shaped):
            cell = next((c for c in step["cells"] if c["id"] == id_), None)
            if cell is not None and cell["lost"]:
                if lost_from is None:
                    lost_from = index
            else:
                lost_from = None
        if lost_from is not None:
            made_by = seen[lost_from].get("after")
            at = made_by if made_by is not None else max(lost_from - 1, 0)
    step = shaped[at] if shaped else None
    line = step["line"] if step else 0
    bytes_ = error.get("bytes", 0)
    if id_ is not None:
        name = "cell %d (%s)" % (id_, short.get(id_, "%#x" % address))
        final = next((c for c in step["cells"] if c["id"] == id_), {})
        if final.get("through_freed"):
            text = ("%s is never freed, and only freed memory leads to it, which memcheck does not count: its %d "
                    "bytes are lost" % (name, bytes_))
        elif at == last and not final.get("lost"):
            text = ("%s is never freed, and once line %d had run no reference reached it any more: its %d bytes "
                    "are lost" % (name, line, bytes_))
        else:
            text = "%s is never freed, and after line %d no reference reaches it: its %d bytes are lost" % (
                name, line, bytes_)
        if "indirect" in error["memcheck"]:
            text += ", with the cells that only it reached"
        cells = [id_]
    else:
        where = _stack_place({"stack": error["stack"][1:] or error["stack"]})
        text = "%d bytes allocated at %s are never freed, and nothing reaches them at exit" % (bytes_, where)
        cells = []
    return _public(error, text, cells, [], at if shaped else None)


# How it ended ----------------------------------------------------------------

def _steps_text(numbers):
    numbers = sorted(set(numbers))
    if len(numbers) == 1:
        return "step %d" % numbers[0]
    return "steps " + ", ".join(str(n) for n in numbers[:-1]) + " and %d" % numbers[-1]


def _line_of(where, file):
    """A line that freed a cell, as said from a line of file: its file named
    only where it is another."""
    if not where:
        return "line ?"
    if where["file"] == file:
        return "line %d" % where["line"]
    return "line %d of %s" % (where["line"], where["file"])


def _quoted(output):
    text = " ".join(output.split())
    if not text:
        return "nothing"
    if len(text) > 60:
        text = text[:57] + "..."
    return "`%s`" % text


def _apart(alone, traced):
    """What each run printed, quoted from the first line where the two part:
    the lines they share say nothing of the difference."""
    lines, others = alone.split("\n"), traced.split("\n")
    shared = 0
    while shared < min(len(lines), len(others)) - 1 and lines[shared] == others[shared]:
        shared += 1
    rest, other_rest = "\n".join(lines[shared:]), "\n".join(others[shared:])
    printed, other = _quoted(rest), _quoted(other_rest)
    if printed == other:
        # Alike as far as a quote goes, as the output of a loop is: their lengths tell them apart.
        printed, other = "%d bytes" % len(rest.encode()), "%d bytes" % len(other_rest.encode())
    elif shared and printed == "nothing":
        printed = "nothing more"
    elif shared and other == "nothing":
        other = "nothing more"
    if shared == 0:
        return printed, other
    return "the same first %d line%s, then %s" % (shared, "" if shared == 1 else "s", printed), other


def _how_it_ended_alone(run):
    if run["status"] is None and run["signal"] is None:
        return "was still running after %d s, when it was stopped" % ALONE_SECONDS
    if run["signal"]:
        return "was ended by %s" % run["signal"]
    return "exited with status %s" % run["status"]


def _alone(alone, traced_output, steps, errors, status, ended):
    if alone is None:
        return None
    traced_signal = ended.get("signal") if ended["how"] == "signal" else None
    same = (alone["output"] == traced_output and alone["signal"] == traced_signal
            and (alone["status"] == status or traced_signal is not None))
    if ended["how"] in ("steps", "output") or alone.get("stopped"):
        same = False
    reason = None
    if alone.get("stopped"):
        reason = "run alone, it was still running after %d s, and was stopped there" % ALONE_SECONDS
    elif not same:
        headlines = " ".join(e["memcheck"] for e in errors)
        freed = any(c.get("freed") for s in steps for c in s["cells"])
        if ended["how"] in ("steps", "output"):
            reason = "the trace stopped the program, which ran alone to its end"
        elif "Invalid free()" in headlines and any(
                "free'd" in line for e in errors if (e["memcheck"] or "").startswith("Invalid free()") for line in e["detail"]):
            reason = ("the C library stops a program that frees a block twice, where memcheck reports it and "
                      "lets the program go on")
        elif "Invalid free()" in headlines:
            reason = ("the C library stops a program that frees what malloc did not give, where memcheck reports "
                      "it and lets the program go on")
        elif freed and "Invalid" in headlines:
            reason = "memcheck never reuses freed memory, and without it the freed cells' memory is given out again"
        elif freed:
            reason = "memcheck never reuses freed memory"
        elif "Invalid" in headlines:
            reason = "the program uses memory it may not, which holds other bytes without memcheck"
        elif "uninitialised" in headlines:
            reason = "a value never set holds whatever its memory held, which differs without memcheck"
    return {"output": alone["output"], "status": alone["status"], "signal": alone["signal"],
            "same": same, "reason": reason}


def summary(record, errors=None, output=None):
    """How the run ended, in a learner's words: the ending, memcheck's
    errors and their steps, the bytes definitely lost, and where the run
    alone differs."""
    ended, start = record["ended"], record["from"]
    steps = record["steps"]
    errors = errors if errors is not None else [e for s in steps for e in s["errors"]]
    numbers = {id(e): i + 1 for i, s in enumerate(steps) for e in s["errors"]}
    how = ended["how"]
    if how == "returned":
        text = "%s returned" % start
        if ended["status"] is not None:
            text += ", and the program exited with status %d" % ended["status"]
    elif how == "exited":
        text = "the program exited with status %s before %s returned" % (ended["status"], start)
    elif how == "signal":
        text = "the program was ended by %s (%s) at step %d" % (
            ended["signal"], SIGNALS.get(ended["signal"], "a signal"), len(steps))
        cause = [e for e in steps[-1]["errors"] if e["kind"] == "memcheck"] if steps else []
        if cause:
            text += ": " + cause[-1]["explanation"]
    elif how == "steps":
        text = ("stopped after %d steps, before %s returned: a run this long usually walks a list that loops back"
                % (len(steps), start))
    else:
        text = "stopped when the program had written more than 64 KiB: does its list loop back?"
    found = [e for e in errors if e["kind"] == "memcheck"]
    if found:
        by_headline = {}
        for error in found:
            by_headline.setdefault(error["memcheck"], []).append(numbers.get(id(error), 1))
        text += "; memcheck found %d error%s: %s" % (len(found), "" if len(found) == 1 else "s", "; ".join(
            "%s at %s" % (headline, _steps_text(at)) for headline, at in by_headline.items()))
    else:
        text += "; memcheck found no error"
    lost = record["memcheck"]["lost_bytes"]
    leaks = [e for e in errors if e["kind"] == "leak"]
    if lost:
        text += "; %d bytes were definitely lost" % lost
        if leaks:
            text += " (%s)" % ", ".join(
                ("cell %d at step %d" % (e["cells"][0], numbers.get(id(e), len(steps))) if e["cells"]
                 else "at step %d" % numbers.get(id(e), len(steps))) for e in leaks)
    elif lost == 0:
        text += "; no memory was lost" if found else ", and no memory was lost"
    else:
        text += "; the leak check did not run, since the program was stopped"
    alone = record.get("alone")
    if alone and not alone["same"]:
        traced = output if output is not None else steps[-1]["output"] if steps else ""
        printed, traced_printed = _apart(alone["output"], traced)
        text += ". Run alone, without valgrind, the program printed %s and %s, where traced it printed %s" % (
            printed, _how_it_ended_alone(alone), traced_printed)
        if alone.get("reason") and (alone["status"] is not None or alone["signal"] is not None):
            text += ": " + alone["reason"]
    return text


def exit_status(record):
    """trace/run's exit status for a record: see the constants above."""
    how = record["ended"]["how"]
    if how == "signal":
        return SIGNAL
    if how in ("steps", "output"):
        return BOUND
    if record["memcheck"]["errors"] or record["memcheck"]["lost_bytes"] or any(
            e["kind"] == "leak" for s in record["steps"] for e in s["errors"]):
        return FINDINGS
    if how == "exited":
        return EXITED
    return RETURNED
