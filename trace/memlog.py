"""Reads valgrind's log: memcheck's reports, its counts, and its leaks.

valgrind writes each message as lines that start with its process id
(`==7== `), and leaves a line empty between messages. A report is one such
message: a headline (`Invalid read of size 8`), the stack where it
happened, then what the address is, and where its block was allocated or
freed, or where an unset value was made. This is the one module that reads
those words; the trace's shaping and the project's memcheck test both ask it.
It reads plain text only.

    log = memlog.read(text)
    for report in log.reports:          # errors, loss records, the signal, and valgrind's own news
        report.headline, report.lines, report.where(lambda file: not os.path.isabs(file))
    log.counts(), log.lost_bytes        # (3, 1) for "3 errors from 1 contexts"; 48 for 16 + 32
"""

import dataclasses
import re

_PREFIX = re.compile(r"^==\d+== ?(.*)$")
# "at 0x1091BB: main (delete_loop.cpp:17)", "by 0x4841F2F: operator new(unsigned long) (in /usr/...so)":
# the function may hold brackets of its own, so the place is the last bracketed group.
_FRAME = re.compile(r"^(?:at|by) 0x[0-9A-Fa-f]+: (.*) \((?:in )?([^()]*?)(?::(\d+))?\)$")
_ADDRESS = re.compile(r"^Address (0x[0-9a-fA-F]+) is (.*)$")
_IN_BLOCK = re.compile(r"^([\d,]+) bytes (inside|after|before) a block of size ([\d,]+) (alloc'd|free'd)")
_ORIGIN = re.compile(r"^Uninitialised value was created by an? (.*?)(?: allocation)?$")
# "48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost in loss record 2 of 2"; a leak
# search asked for through gdb adds how each count grew, "48 (+48)", which loss_headline takes off.
_LOST = re.compile(r"^([\d,]+) (?:\(([\d,]+) direct, ([\d,]+) indirect\) )?bytes in ([\d,]+) blocks are "
                   r"(definitely|indirectly|possibly) lost(?: in loss record (\d+) of (\d+))?")
_REACHABLE = re.compile(r"^[\d,]+ (?:\([\d,]+ direct, [\d,]+ indirect\) )?bytes in [\d,]+ blocks are still reachable")
_GREW = re.compile(r" \(\+[\d,]+\)")
_SUMMARY_LINE = re.compile(r"^(definitely|indirectly) lost: ([\d,]+) bytes in ([\d,]+) blocks")
_ERROR_SUMMARY = re.compile(r"^ERROR SUMMARY: ([\d,]+) errors from ([\d,]+) contexts")
_TERMINATING = re.compile(r"^Process terminating with default action of signal (\d+) \((SIG\w+)\)")
_ACCESS = re.compile(r"^Invalid (read|write) of size (\d+)")
_LISTED = re.compile(r"^(\s*)(0x[0-9A-Fa-f]+)\[(\d+)\]( indirect loss record \d+)?$")
# valgrind's advice after a crash, of a stack overflow that a crash seldom is: not a report.
_ADVICE_FROM = "If you believe this happened as a result of a stack"
_ADVICE_TO = "The main thread stack size used in this run was"
# What valgrind's gdbserver writes as gdb lets the program go on.
_RESUMED = "Continuing ..."


@dataclasses.dataclass(frozen=True)
class Frame:
    """One line of a stack: the function as valgrind names it, the source
    file (or the library, when there is no line) and the line, or None."""

    function: str
    file: str
    line: int | None


@dataclasses.dataclass
class Report:
    """One of valgrind's messages, and what its words say.

    kind is "memcheck" (an error memcheck found), "leak" (a loss record),
    "signal" (the signal that ended the program) or "other" (valgrind's own
    news, such as its banner or its summaries)."""

    kind: str
    headline: str
    lines: list  # every line as valgrind wrote it, its ==pid== taken off, the headline first
    stack: list = dataclasses.field(default_factory=list)  # the Frames where it happened
    access: str | None = None  # "read" or "write", for an invalid access
    size: int | None = None  # the bytes of that access
    address: int | None = None
    address_is: str | None = None  # the words after "Address 0x... is"
    block: dict | None = None  # {start, size, offset, relation, state ("freed" or "allocated")}
    freed_stack: list = dataclasses.field(default_factory=list)
    alloc_stack: list = dataclasses.field(default_factory=list)
    origin: dict | None = None  # an unset value's origin: {kind ("stack", "heap", ...), stack}
    lost: dict | None = None  # a loss record's {bytes, direct, indirect, blocks, how, record}
    signal: str | None = None

    @property
    def detail(self):
        """memcheck's lines after the headline, each stripped."""
        return [line.strip() for line in self.lines[1:]]

    def where(self, own=None):
        """The first place in the stack that is the program's own, as
        "file:line": own(file) says which files are; without it, any file
        with a line. None when the stack has no such place."""
        for frame in self.stack:
            if frame.line is not None and (own is None or own(frame.file)):
                return "%s:%d" % (frame.file, frame.line)
        return None


@dataclasses.dataclass
class Log:
    """A whole log, or any piece of one, read."""

    reports: list  # every report, in order: errors, loss records, the signal, valgrind's own news
    summary: tuple | None  # memcheck's "ERROR SUMMARY: 3 errors from 1 contexts", as (3, 1), or None
    definitely_lost: int | None  # the leak summary's bytes, or None without one (0 when all was freed)
    indirectly_lost: int | None

    @property
    def errors(self):
        """The errors memcheck found while the program ran, the leaks aside."""
        return [r for r in self.reports if r.kind == "memcheck"]

    @property
    def leaks(self):
        """The loss records of memory definitely lost."""
        return [r for r in self.reports if r.kind == "leak" and r.lost["how"] == "definitely"]

    @property
    def signal(self):
        """The report of the signal that ended the program, or None."""
        return next((r for r in self.reports if r.kind == "signal"), None)

    @property
    def lost_bytes(self):
        """The bytes definitely lost and those lost indirectly through them,
        together, or None when no leak search ended the run."""
        if self.definitely_lost is None:
            return None
        return self.definitely_lost + (self.indirectly_lost or 0)

    def counts(self):
        """(errors, contexts), memcheck's own counts of the errors it found
        while the program ran, the leaks aside: its summary counts each loss
        record that it calls an error as one error of one context. Without a
        summary (the run was stopped) they are counted from the reports."""
        if self.summary is not None:
            counted = sum(1 for r in self.reports if r.kind == "leak" and r.lost["how"] in ("definitely", "possibly"))
            return max(self.summary[0] - counted, 0), max(self.summary[1] - counted, 0)
        errors = self.errors
        return len(errors), len({(e.headline, tuple(e.stack)) for e in errors})


def _number(text):
    return int(text.replace(",", ""))


def blocks(text):
    """valgrind's messages in text, each as its lines (==pid== taken off,
    trailing spaces too), split where valgrind leaves a line empty; lines
    that are not valgrind's, and its advice on stack overflows, left out."""
    found, block, advice = [], [], False
    for raw in text.splitlines():
        matched = _PREFIX.match(raw)
        if not matched:
            continue
        line = matched.group(1).rstrip()
        advice = advice or line.strip().startswith(_ADVICE_FROM)
        if advice:
            advice = not line.strip().startswith(_ADVICE_TO)
        elif line.strip() == _RESUMED:
            # The gdbserver's word as the program goes on from an error's
            # stop, which the next error's report follows with no empty line.
            found += [block, [line]] if block else [[line]]
            block = []
        elif line.strip():
            block.append(line)
        elif block:
            found.append(block)
            block = []
    if block:
        found.append(block)
    return found


def stack(lines):
    """The Frames of the stack that starts lines, as valgrind's `at` and
    `by` lines write it."""
    frames = []
    for line in lines:
        matched = _FRAME.match(line.strip())
        if not matched:
            break
        frames.append(Frame(matched.group(1), matched.group(2), int(matched.group(3)) if matched.group(3) else None))
    return frames


def loss_headline(headline):
    """A loss record's headline without how its counts grew since the last
    search: "16 (+16) bytes in 1 (+1) blocks" as "16 bytes in 1 blocks"."""
    return _GREW.sub("", headline)


def report(lines):
    """One message read: its Report."""
    headline = loss_headline(lines[0].strip())
    detail = [line.strip() for line in lines[1:]]
    terminating = _TERMINATING.match(headline)
    lost = _LOST.match(headline)
    if terminating:
        kind = "signal"
    elif lost:
        kind = "leak"
    elif _REACHABLE.match(headline):
        kind = "other"
    elif detail and detail[0].startswith("at 0x"):
        kind = "memcheck"
    else:
        kind = "other"
    # The stack follows the headline, or, for a signal, the line that says what the signal was.
    first = next((i for i, line in enumerate(detail) if line.startswith("at 0x")), len(detail))
    found = Report(kind, headline, [lines[0].strip() if lost else lines[0]] + list(lines[1:]), stack(detail[first:]))
    if terminating:
        found.signal = terminating.group(2)
    if lost:
        found.lost = {"bytes": _number(lost.group(1)),
                      "direct": _number(lost.group(2)) if lost.group(2) else _number(lost.group(1)),
                      "indirect": _number(lost.group(3)) if lost.group(3) else 0,
                      "blocks": _number(lost.group(4)), "how": lost.group(5),
                      "record": int(lost.group(6)) if lost.group(6) else None}
        found.lines[0] = headline
    access = _ACCESS.match(headline)
    if access:
        found.access, found.size = access.group(1), int(access.group(2))
    for index, line in enumerate(detail):
        origin = _ORIGIN.match(line)
        if origin:
            found.origin = {"kind": origin.group(1), "stack": stack(detail[index + 1:])}
            continue
        where = _ADDRESS.match(line)
        if not where or found.address is not None:
            continue
        found.address = int(where.group(1), 16)
        found.address_is = where.group(2)
        in_block = _IN_BLOCK.match(where.group(2))
        if not in_block:
            continue
        offset, relation, size = _number(in_block.group(1)), in_block.group(2), _number(in_block.group(3))
        freed = in_block.group(4) == "free'd"
        start = {"inside": found.address - offset, "after": found.address - offset - size,
                 "before": found.address + offset}[relation]
        found.block = {"start": start, "size": size, "offset": offset, "relation": relation,
                       "state": "freed" if freed else "allocated"}
        rest = detail[index + 1:]
        if freed:
            found.freed_stack = stack(rest)
        alloc = [i for i, text in enumerate(rest) if text == "Block was alloc'd at"]
        found.alloc_stack = stack(rest[alloc[0] + 1:]) if alloc else ([] if freed else stack(rest))
    return found


def read(text):
    """A log, or a piece of one, read whole: its Log."""
    reports, summary, lost = [], None, {}
    for lines in blocks(text):
        # With --show-error-list=yes the errors are listed again after the
        # summary: they are the reports already read.
        if summary is None:
            reports.append(report(lines))
        for line in lines:
            matched = _ERROR_SUMMARY.match(line.strip())
            if matched:
                summary = (_number(matched.group(1)), _number(matched.group(2)))
            matched = _SUMMARY_LINE.match(loss_headline(line.strip()))
            if matched:
                lost[matched.group(1)] = _number(matched.group(2))
            if line.strip().startswith("All heap blocks were freed"):
                lost = {"definitely": 0, "indirectly": 0}
    return Log(reports, summary, lost.get("definitely"), lost.get("indirectly"))


def own_lines(text, pid):
    """The lines of text that the valgrind of process pid wrote: a program
    that forks shares the log with its children's valgrinds, each line
    headed by its own ==pid==."""
    head = "==%d==" % pid
    return "".join(line for line in text.splitlines(keepends=True) if line.startswith(head))


def other_processes(text, pid):
    """The other processes whose valgrinds wrote into the log: a program's
    children, each traced no further."""
    return {int(found) for found in re.findall(r"^==(\d+)==", text, re.M)} - {pid}


def listed_blocks(text):
    """The blocks a leak search's `block_list` lists: each (address, size,
    whether it is lost only through another)."""
    found = []
    for raw in text.splitlines():
        matched = _PREFIX.match(raw)
        listed = _LISTED.match(matched.group(1) if matched else raw)
        if listed:
            found.append((int(listed.group(2), 16), int(listed.group(3)), bool(listed.group(4))))
    return found


def gave_up(text):
    """valgrind's own words when it could not go on (its reader of debug
    information giving up on a newer DWARF, say), else None."""
    words = [line.strip() for line in text.splitlines()
             if line.startswith("###") or "unhandled dwarf2" in line or "Valgrind: FATAL" in line
             or "valgrind: Fatal error" in line or "debuginfo reader" in line]
    return "\n".join(dict.fromkeys(words)) or None
