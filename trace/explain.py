"""memcheck's errors in the learner's words, each at the step of the line that made it.

An error's words name what the record shows at that step: the variable a
line reads through, the object it points into, the line that freed it, the
frame that returned; never more than the record bears out.
"""

import bisect
import dataclasses
import itertools
import re

import names
import statuses

NEAR_NULL = 4096  # an address this low was reached through an empty pointer

_CHAIN = re.compile(r"(?<![\w.>])([A-Za-z_]\w*)((?:\s*->\s*[A-Za-z_]\w*)*)(\s*\[\s*([^\]\[]+?)\s*\])?")
_FITS = {"malloc": "free", "calloc": "free", "realloc": "free", "operator new": "delete",
         "operator new[]": "delete[]"}


def _call_of(function):
    """An allocating or freeing function of a stack, as the source calls it."""
    name = re.sub(r"\(.*$", "", function or "").strip()
    if name.startswith("operator new") or name.startswith("operator delete"):
        return name.replace("operator ", "") + ("[]" if "[]" in (function or "") and "[]" not in name else "")
    return name


class Words:
    """The learner's words for one error, at the step of the line that made it."""

    def __init__(self, shaper, index):
        self.shaper = shaper
        self.index = index
        self.step = shaper.steps[index]
        self.source = self.step["source"]
        self.where = "line %d" % self.step["line"]

    def variables(self):
        """Every variable in sight, the innermost frame's first."""
        for frame in reversed(self.step["frames"]):
            yield from frame["variables"]
        yield from self.step["globals"]

    def variable(self, name):
        return next((v for v in self.variables() if v["name"] == name), None)

    def chains(self):
        """Each pointer expression of the line (`p->next->data`, `a[i]`),
        followed as far as the record goes: (expression, the pointer's
        shaped keys, the field or index read through it, or None)."""
        found = []
        for matched in _CHAIN.finditer(self.source):
            name, rest, index = matched.group(1), matched.group(2), matched.group(4)
            fields = re.findall(r"[A-Za-z_]\w*", rest)
            at = self.variable(name)
            expression = name
            for field in fields:
                if at is None or "to" not in at:
                    break
                found.append((expression, at, ("field", field)))
                expression += "->" + field
                entry = self.shaper.entry.get(at["to"]) if at.get("to") is not None else None
                at = next((f for f in entry["fields"] if f["name"] == field), None) if entry else None
            else:
                if index is not None and at is not None and ("to" in at or at.get("object") is not None):
                    found.append((expression, at, ("index", index)))
        return found

    def value(self, text):
        """An index's value at this step: a number, or a variable holding one."""
        text = text.strip()
        if re.fullmatch(r"\d+", text):
            return int(text)
        variable = self.variable(text)
        if variable and re.fullmatch(r"-?\d+", variable.get("text", "")):
            return int(variable["text"])
        return None

    def name(self, id_):
        entry = self.shaper.entry.get(id_)
        return "%s (%s)" % (entry["name"], entry["short"]) if entry else "an object not recorded"

    def made_line(self, stack):
        """The first line of the program in a stack that the record has."""
        for frame in stack:
            if frame.line is not None and any(names.same_file(f, frame.file) for f in self.shaper.files):
                return frame.line
        return next((f.line for f in stack if f.line is not None), None)


def _explain(report, words):
    """(explanation, object ids, variable names) of a memcheck error."""
    if report.access:
        return _explain_access(report, words)
    if report.headline.startswith("Invalid free()"):
        return _explain_invalid_free(report, words)
    if report.headline.startswith("Mismatched free()"):
        return _explain_mismatch(report, words)
    if "uninitialised" in report.headline:
        return _explain_unset(report, words)
    return "%s: memcheck reports this, in its words" % words.where, [], []


def _explain_access(report, words):
    verb = "reads" if report.access == "read" else "writes"
    shaper, block = words.shaper, report.block
    if report.address is not None and report.address < NEAR_NULL and "not stack'd" in (report.address_is or ""):
        for expression, pointer, (how, what) in words.chains():
            if pointer.get("to") is None and pointer.get("address") is None and not pointer.get("unset"):
                read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
                pointed = re.sub(r"\s*\*\s*$", "", pointer.get("type", ""))
                return ("%s %s `%s`, but `%s` is empty (nullptr): there is no %s to %s"
                        % (words.where, verb, read, expression, "`%s`" % pointed if pointed else "object",
                           report.access), [], [expression, read])
        # A call given an empty pointer reads through it, as printf does a `char *`.
        for variable in words.variables():
            if "to" in variable and variable.get("address") is None and not variable.get("unset") and re.search(
                    r"(?<![\w.>])%s\b" % re.escape(variable["name"]), words.source):
                return ("%s %s %s through `%s`, which is empty (nullptr), where there is no object"
                        % (words.where, verb, bytes_text(report.size), variable["name"]), [], [variable["name"]])
        return ("%s %s %s at address %#x, near 0: through an empty pointer, where there is no object"
                % (words.where, verb, bytes_text(report.size), report.address), [], [])
    if block is not None:
        id_ = shaper.ids.get(block["start"])
        through = _at_address(words, report, id_, [
            (e, p, w) for e, p, w in words.chains()
            if id_ is not None and (p.get("to") == id_ or p.get("object") == id_)])
        if block["state"] == "freed":
            freed_line = words.made_line(report.freed_stack)
            verb_freed = "deleted" if _call_of(report.freed_stack[0].function if report.freed_stack else "").startswith(
                "delete") else "freed"
            by = "line %d" % freed_line if freed_line else "a line not recorded"
            if through:
                expression, pointer, (how, what) = through[0]
                read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
                type_ = shaper.entry[id_]["type"]
                if block["relation"] != "inside":
                    return ("%s %s `%s`, %s the freed `%s` that `%s` points to (%s), which %s %s"
                            % (words.where, verb, read, "past the end of" if block["relation"] == "after"
                               else "before the start of", type_, expression, shaper.entry[id_]["name"], by,
                               verb_freed), [id_], [expression, read])
                return ("%s %s `%s`, but the `%s` that `%s` points to (%s) was %s by %s"
                        % (words.where, verb, read, type_, expression, shaper.entry[id_]["name"], verb_freed, by),
                        [id_], [expression, read])
            # A reference the line names, kept to an element a vector has since moved away from.
            referring = next((v for v in words.variables() if id_ is not None and v.get("to") == id_
                              and v.get("type", "").endswith("&")
                              and re.search(r"(?<![\w.>])%s\b" % re.escape(v["name"]), words.source)), None)
            if referring is not None:
                name = referring["name"]
                return ("%s %s `%s`, but `%s` refers into %s, which %s %s"
                        % (words.where, verb, name, name, words.name(id_), by, verb_freed), [id_], [name])
            named = words.name(id_) if id_ is not None else "a block of %d bytes" % block["size"]
            return ("%s %s %s, which %s %s" % (words.where, verb, named, by, verb_freed),
                    [id_] if id_ is not None else [], [])
        return _explain_outside(report, words, verb, id_, through)
    if "stack" in (report.address_is or ""):
        returned = shaper.places.returned_frame(report.address) if report.address is not None else None
        for variable in words.variables():
            if variable.get("dangling") and variable.get("to") is None and variable.get("address"):
                frame = shaper.places.returned_frame(int(variable["address"], 16))
                if frame is not None:
                    return ("%s %s through `%s`, but `%s` points into the stack of `%s`, which returned at step %d"
                            % (words.where, verb, variable["name"], variable["name"], frame[0], frame[1] + 1),
                            [], [variable["name"]])
        if returned is not None:
            return ("%s %s the stack of `%s`, which returned at step %d"
                    % (words.where, verb, returned[0], returned[1] + 1), [], [])
        return ("%s %s %s of the stack that no frame holds: a local of a function that has returned"
                % (words.where, verb, bytes_text(report.size)), [], [])
    return "%s %s %s where the program may not: %s" % (
        words.where, verb, bytes_text(report.size), report.address_is or "memcheck gives no address"), [], []


def _explain_outside(report, words, verb, id_, through):
    """An access past the end of a block, or before its start."""
    shaper, block = words.shaper, report.block
    side = "past the end of" if block["relation"] == "after" else "before the start of"
    if id_ is not None:
        entry = shaper.entry[id_]
        count = names.element_count(entry["type"])
        indexed = [(e, p, w) for e, p, w in through if w[0] == "index"]
        if count and indexed:
            expression, pointer, (_, index) = indexed[0]
            value = words.value(index)
            at = " with `%s` = %d" % (index, value) if value is not None and not index.isdigit() else ""
            return ("%s %s `%s[%s]`%s, %s the %d elements of %s"
                    % (words.where, verb, expression, index, at,
                       "past" if block["relation"] == "after" else "before", count, words.name(id_)),
                    [id_], [expression, "%s[%s]" % (expression, index)])
        needs = shaper.observed.get(id_, {}).get("needs")
        # A block smaller than its type: both sizes, which tell the allocation's mistake.
        short = (": %s's block has %d bytes, and a %s needs %d" % (entry["name"], block["size"], entry["type"], needs)
                 if needs else "")
        if through:
            expression, pointer, (how, what) = through[0]
            read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
            if short:
                return ("%s %s `%s`, %s its block%s" % (words.where, verb, read, side, short),
                        [id_], [expression, read])
            return ("%s %s `%s`, %s the block of %s, which has %d bytes"
                    % (words.where, verb, read, side, words.name(id_), block["size"]), [id_], [expression, read])
        if short:
            return ("%s %s %s %s the block of %s%s" % (words.where, verb, bytes_text(report.size), side,
                                                       words.name(id_), short), [id_], [])
        return ("%s %s %s %s %s, a block of %d bytes"
                % (words.where, verb, bytes_text(report.size), side, words.name(id_), block["size"]), [id_], [])
    return ("%s %s %s %s a block of %d bytes" % (words.where, verb, bytes_text(report.size), side, block["size"]), [], [])


def _at_address(words, report, id_, through):
    """The pointer expressions of a line that lead into object id_, the one
    that reads the bytes at memcheck's address first: `scores[2]` for an
    address 8 bytes into an int[2], where the line reads `scores[0]` too."""
    entry = words.shaper.entry.get(id_)
    count = names.element_count(entry["type"]) if entry else None
    if not through or report.address is None or not count or not entry.get("size"):
        return through
    each = entry["size"] // count
    start = int(entry["address"], 16)

    def read_at(chain):
        _, pointer, (how, what) = chain
        value = words.value(what) if how == "index" else None
        if value is None:
            return None
        return start + (pointer.get("offset", 0) if pointer.get("object") is None else 0) + value * each

    def covers(chain):
        at = read_at(chain)
        return at is not None and at <= report.address < at + each

    return sorted(through, key=lambda chain: not covers(chain))


def pointer_to(words, id_):
    return next((v["name"] for v in words.variables() if v.get("to") == id_), None)


def _explain_invalid_free(report, words):
    block, shaper = report.block, words.shaper
    if block is not None and block["state"] == "freed":
        id_ = shaper.ids.get(block["start"])
        line = words.made_line(report.freed_stack)
        by = "line %d" % line if line else "a line not recorded"
        name = words.name(id_) if id_ is not None else "a block of %d bytes" % block["size"]
        pointer = pointer_to(words, id_) if id_ is not None else None
        through = ", which `%s` points to," % pointer if pointer else ""
        return ("%s frees %s%s again: %s freed it already" % (words.where, name, through, by),
                [id_] if id_ is not None else [], [pointer] if pointer else [])
    if "stack" in (report.address_is or ""):
        return ("%s frees memory on the stack, which no allocation gave: only what `malloc` or `new` made may be "
                "freed" % words.where, [], [])
    return ("%s frees memory that no allocation gave: %s" % (words.where, report.address_is or ""), [], [])


def _explain_mismatch(report, words):
    block, shaper = report.block, words.shaper
    made = _call_of(report.alloc_stack[0].function) if report.alloc_stack else "?"
    freeing = _call_of(report.stack[0].function) if report.stack else "?"
    if freeing == "free" and re.search(r"\bstd::free\b", words.source):
        freeing = "std::free"
    if freeing == "delete" and re.search(r"\bdelete\s*\[\s*\]", words.source):
        freeing = "delete[]"
    fits = _FITS.get("operator " + made if made.startswith("new") else made, "the call that fits")
    id_ = shaper.ids.get(block["start"]) if block else None
    name = shaper.entry[id_]["name"] if id_ is not None and id_ in shaper.entry else "the block"
    line = words.made_line(report.alloc_stack)
    pointer = pointer_to(words, id_) if id_ is not None else None
    return ("%s was made by `%s`%s and freed by `%s` at %s: use `%s`"
            % (name, made, " at line %d" % line if line else "", freeing, words.where, fits),
            [id_] if id_ is not None else [], [pointer] if pointer else [])


def _explain_unset(report, words):
    shaper = words.shaper
    # Written out where a library function of output, called by the line, used it: the calls
    # memcheck names before the program's own, not the program's (a `writer &` is no write).
    library = itertools.takewhile(lambda f: not (f.file and any(names.same_file(s, f.file) for s in shaper.files)),
                                  report.stack)
    writes = report.headline.startswith("Syscall param write") or any(
        re.search(r"write|print|put", f.function or "") for f in library)
    uses = "writes out" if writes else "decides by" if report.headline.startswith("Conditional") else "uses"
    inner = words.step["frames"][-1]["variables"] if words.step["frames"] else []
    named = [v["name"] for v in inner if v.get("unset") and re.search(r"\b%s\b" % re.escape(v["name"]), words.source)]
    subject = "`%s`, which was never set" % named[0] if named else "a value that was never set"
    objects, variables = [], named[:1]
    for expression, pointer, (how, what) in words.chains():
        frame = shaper.places.returned_frame(int(pointer["address"], 16)) if pointer.get("dangling") and pointer.get(
            "to") is None and pointer.get("address") else None
        if frame is not None:
            read = "%s->%s" % (expression, what) if how == "field" else "%s[%s]" % (expression, what)
            return ("%s %s `%s`, but `%s` points into the stack of `%s`, which returned at step %d"
                    % (words.where, uses, read, expression, frame[0], frame[1] + 1), [], [expression, read])
    for expression, pointer, (how, what) in words.chains():
        entry = shaper.entry.get(pointer.get("to")) if how == "field" and pointer.get("to") is not None else None
        field = next((f for f in entry["fields"] if f["name"] == what), None) if entry else None
        if field is not None and field.get("unset"):
            made = (entry.get("made_at") or {}).get("line")
            return ("%s %s `%s->%s`, which was never set: a field of %s%s"
                    % (words.where, uses, expression, what, words.name(entry["id"]),
                       ", made at line %d" % made if made else ""),
                    [entry["id"]], [expression, "%s->%s" % (expression, what)])
    came = _came_from(words, named[0]) if named else None
    if came is not None and came[1:] != ([], [named[0]]):
        return "%s %s %s" % (words.where, uses, came[0]), came[1], came[2]
    if came is not None:
        subject = came[0]
    origin = ""
    kind = report.origin["kind"] if report.origin else None
    made = words.made_line(report.origin["stack"]) if report.origin else None
    if kind == "heap":
        for id_ in sorted(shaper.places.present):
            entry = shaper.entry[id_]
            if (entry.get("made_at") or {}).get("line") == made and not entry.get("freed"):
                unset = [f["name"] for f in entry.get("fields", []) if f.get("unset")]
                if unset:
                    origin = ": the `%s` of %s, made at line %d, was never set" % (unset[0], words.name(id_), made)
                    objects.append(id_)
                    variables.append("%s->%s" % (pointer_to(words, id_) or entry["name"], unset[0])
                                     if pointer_to(words, id_) else unset[0])
                    break
        if not origin and made:
            origin = ": it comes from a block made at line %d, never set" % made
    elif kind == "stack":
        function = next((memlog_frame.function for memlog_frame in report.origin["stack"] if memlog_frame.line), "")
        function = names.memcheck_name(function)
        live = [f["function"] for f in words.step["frames"]]
        past = _read_past(words, function)
        if named and came is None and function == words.step["frames"][-1]["function"] and _declared(
                words, named[0]):
            # A local no line ever set: its declaration is the cause, whatever a line read past.
            origin = ": declared at line %d, on the stack of `%s`" % (_declared(words, named[0]), function)
        elif past:
            origin = ": %s" % past[0]
            objects.append(past[1])
            variables.append(past[2])
        elif (local := _unset_local_field(words, function)) is not None:
            origin = local[0]
            objects.append(local[1])
            variables.append(local[2])
        elif function and function not in live:
            returned = [r for r in shaper.frame_returns.values() if r[0] == function]
            at = " at step %d" % (returned[-1][1] + 1) if returned else ""
            origin = ": it comes from the stack of `%s`, which returned%s" % (function, at)
        elif named and function == words.step["frames"][-1]["function"] and _declared(words, named[0]):
            # memcheck's line for a local is its function's first: the declaration is the learner's.
            origin = ": declared at line %d, on the stack of `%s`" % (_declared(words, named[0]), function)
        elif function:
            first = next((f["first_line"] for f in words.step["frames"] if f["function"] == function), None)
            origin = ": it comes from the stack of `%s`%s" % (
                function, ", made at line %d" % made if made and made != first else "")
    return "%s %s %s%s" % (words.where, uses, subject, origin), objects, [v for v in variables if v]


_READ = re.compile(r"(?<![\w.>\]&])([A-Za-z_]\w*)(?!\w)((?:\s*(?:->|\.)\s*[A-Za-z_]\w*|\s*\[[^\]\[]+\])*)(?!\s*\()")
_PART = re.compile(r"(->|\.)\s*([A-Za-z_]\w*)|\[([^\]\[]+)\]")


@dataclasses.dataclass
class _Unset:
    """A read of a field or variable never set, at one step: the expression
    as the line writes it, the object it is a field of (None for a
    variable), and the field's name in that object."""

    expression: str
    id_: object
    field: str


def _entry_at(shaper, id_, index):
    """Object id_ as it is at the step of index: its latest entry by then."""
    for earlier in range(index, max(index - 2000, -1), -1):
        entry = next((o for o in shaper.steps[earlier]["objects"] if o["id"] == id_), None)
        if entry is not None:
            return entry
    return shaper.entry.get(id_)


def _unset_read(words, expression, name, parts):
    """What expression reads at the step of words, where that is a field or
    a variable never set: an _Unset, or None."""
    at = words.variable(name)
    if at is None:
        return None
    if not parts:
        return _Unset(expression, None, name) if at.get("unset") and at.get("object") is None else None
    id_, path = (at["object"], "") if at.get("object") is not None else (None, None)
    for arrow, member, index in _PART.findall(parts):
        if path is None:  # at holds a pointer, to follow by -> or [i]
            if arrow == "." or at.get("to") is None:
                return None
            id_ = at["to"]
            entry = _entry_at(words.shaper, id_, words.index)
            element = at.get("element", 0)
            if index:
                value = words.value(index)
                if value is None or not names.element_count(entry["type"]):
                    return None
                path = "[%d]" % (element + value)
            else:
                path = ("[%d]." % element if names.element_count(entry["type"]) else "") + member
        elif index:
            value = words.value(index)
            if value is None:
                return None
            path += "[%d]" % value
        elif arrow == ".":
            path = "%s.%s" % (path, member) if path else member
        else:
            return None
        entry = _entry_at(words.shaper, id_, words.index)
        found = next((f for f in entry["fields"] if f["name"] == path), None) if entry else None
        if found is not None:
            at, path = found, (None if "to" in found else path)
    return _Unset(expression, id_, at["name"]) if at.get("unset") and id_ is not None and "name" in at else None


def _unset_reads(words, skip):
    """The fields and variables never set that the line of words reads, but
    skip, the one it sets: each an _Unset."""
    found = []
    # What a string or a comment says is no read.
    code = re.sub(r"//.*|/\*.*?\*/", "", re.sub(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', '""', words.source))
    for matched in _READ.finditer(code):
        name, parts = matched.group(1), matched.group(2)
        if name == skip and not parts or re.match(r"\s*=(?!=)", code[matched.end():]):
            continue
        read = _unset_read(words, re.sub(r"\s+", "", matched.group(0)), name, parts)
        if read is not None:
            found.append(read)
    return found


def _set_by(words, name):
    """Where the variable name of the innermost frame of words, which holds
    a value never set, was last set: the index of the step of the line that
    set it, or None where no line did."""
    shaper = words.shaper
    key = shaper.frame_keys[words.index][-1] if shaper.frame_keys[words.index] else None
    # A declaration that sets a variable to a value never set changes nothing the changes tell: its line assigns it.
    assigns = re.compile(r"(?<![\w.>])%s\s*(\[[^\]]*\]\s*)*([-+*/%%&|^]?=(?!=)|\+\+|--)|(\+\+|--)\s*%s\b"
                         % (re.escape(name), re.escape(name)))
    for index in range(words.index, max(words.index - 2000, -1), -1):
        keys = shaper.frame_keys[index]
        if key not in keys:
            return None
        frame = keys.index(key)
        if index < words.index and keys[-1] == key and assigns.search(shaper.steps[index]["source"]):
            return index
        if any(c.get("variable") == name and c.get("frame") == frame for c in shaper.steps[index]["changes"]):
            ran = shaper.steps[index].get("ran")
            return ran - 1 if ran else None
    return None


def _declared(words, name):
    """The line that declares the local name of the innermost frame of
    words, as its function's source writes it, or None."""
    if not words.step["frames"]:
        return None
    frame = words.step["frames"][-1]
    text = words.shaper.observations.get("sources", {}).get(words.step["file"])
    if not text:
        return None
    declaration = re.compile(r"[A-Za-z_]\w*[\s*&]+%s\s*(\[[^\]]*\]\s*)*(=(?!=)|;|,|\{)" % re.escape(name))
    lines = text.split("\n")
    for number in range(frame.get("first_line") or 1, min(words.step["line"], len(lines)) + 1):
        if declaration.search(re.sub(r"//.*|/\*.*?\*/", "", lines[number - 1])):
            return number
    return None


def _field_name(variables, read, entry):
    """A field of an object by the variable that is the object, or that
    points at its start: `shapes[1].u.rect.h`, `n->val`; else by the object."""
    for variable in variables:
        if variable.get("object") == read.id_:
            return "%s%s%s" % (variable["name"], "" if read.field.startswith("[") else ".", read.field)
        if variable.get("to") == read.id_ and not variable.get("offset") and not variable.get("dangling"):
            return "%s%s%s" % (variable["name"], "" if read.field.startswith("[") else "->", read.field)
    return "the `%s` of %s" % (read.field, entry["name"])


def _field_came(name, read, at, variables):
    """The words for a variable whose value came from a field never set,
    read by the line of at: (words, object ids, variables)."""
    entry = _entry_at(at.shaper, read.id_, at.index)
    named = _field_name(variables, read, entry)
    made = (entry.get("made_at") or {}).get("line")
    said = ", ".join(([] if named == read.expression else [named]) + (["made at line %d" % made] if made else []))
    return ("`%s`, whose value came from `%s`%s, never set: read by %s"
            % (name, read.expression, " (%s)" % said if said else "", at.where),
            [read.id_], [name, named if "`" not in named else read.expression])


def _source_read(words, name, depth=0):
    """Where the value of variable name, never set, came from: (the _Unset
    read, the Words of its step), following a variable read unset to where
    it came from in turn; "set" where a line set it and no read shows how;
    None where no line set it."""
    shaper = words.shaper
    setting = _set_by(words, name)
    if setting is None:
        return None
    ended = next((i for i in range(setting + 1, words.index + 1)
                  if shaper.frame_keys[i] and shaper.frame_keys[i][-1] == shaper.frame_keys[words.index][-1]),
                 words.index)
    for index in range(ended - 1, setting - 1, -1):
        at = Words(shaper, index)
        reads = _unset_reads(at, name if index == setting else None)
        if not reads:
            continue
        read = reads[-1]
        if read.id_ is None and depth < 4:
            deeper = _source_read(at, read.expression, depth + 1) or _passed(at, read.expression, depth)
            if deeper is not None:
                return deeper
        return read, at
    if ended == words.index and ended > setting:
        # A loop's step, `p = p->next` of a for, runs in the line about to run, before this step: read as it ran.
        at = Words(shaper, ended - 1)
        at.source, at.where = words.source, words.where
        reads = [r for r in _unset_reads(at, name) if r.id_ is not None]
        if reads:
            return reads[-1], at
    return "set"


def _arguments(text):
    """The expressions of an argument list, split at its own commas."""
    found, depth, start = [], 0, 0
    for at, character in enumerate(text):
        if character in "([{":
            depth += 1
        elif character in ")]}":
            depth -= 1
        elif character == "," and depth == 0:
            found.append(text[start:at].strip())
            start = at + 1
    return found + [text[start:].strip()]


def _passed(words, name, depth):
    """For an argument name of the innermost frame of words, never set and
    set by no line of its function: where the caller's value came from, as
    _source_read tells it, or None."""
    shaper, frame = words.shaper, words.step["frames"][-1] if words.step["frames"] else None
    text = shaper.observations.get("sources", {}).get(words.step["file"], "")
    lines = text.split("\n")
    if frame is None or len(words.step["frames"]) < 2 or not frame.get("first_line") or frame["first_line"] > len(lines):
        return None
    signature = re.search(r"\b%s\s*\(([^)]*)\)" % re.escape(frame["function"].rsplit("::", 1)[-1]),
                          lines[frame["first_line"] - 1])
    parameters = [re.findall(r"\w+", p)[-1:] for p in _arguments(signature.group(1))] if signature else []
    if [name] not in parameters:
        return None
    key = shaper.frame_keys[words.index][-2]
    call = next((i for i in range(words.index - 1, max(words.index - 2000, -1), -1)
                 if shaper.frame_keys[i] and shaper.frame_keys[i][-1] == key), None)
    if call is None:
        return None
    caller = Words(shaper, call)
    calling = re.search(r"\b%s\s*\(" % re.escape(frame["function"].rsplit("::", 1)[-1]), caller.source)
    if calling is None:
        return None
    given = _arguments(_inside(caller.source, calling.end()))
    argument = given[parameters.index([name])] if parameters.index([name]) < len(given) else ""
    caller.source = argument
    reads = _unset_reads(caller, None)
    if not reads:
        return None
    read = reads[-1]
    if read.id_ is None and depth < 4:
        deeper = _source_read(caller, read.expression, depth + 1)
        if deeper is not None and deeper != "set":
            return deeper
    caller.source = shaper.steps[call]["source"]
    return read, caller


def _inside(text, start):
    """The text from start to the bracket that closes the one before it."""
    depth = 1
    for at in range(start, len(text)):
        depth += {"(": 1, ")": -1}.get(text[at], 0)
        if depth == 0:
            return text[start:at]
    return text[start:]


def _came_from(words, name):
    """The words for a variable set from a value never set: where its value
    came from, the field or variable that line, or a function it called,
    read unset; (words, object ids, variables), or None where no line set it."""
    found = _source_read(words, name)
    if found is None:
        return None
    if found == "set":
        return "`%s`, set from a value that was never set" % name, [], [name]
    read, at = found
    if read.id_ is not None:
        return _field_came(name, read, at, itertools.chain(words.variables(), at.variables()))
    declared = _declared(at, read.expression)
    return ("`%s`, whose value came from `%s`%s, never set: read by %s"
            % (name, read.expression, " (declared at line %d)" % declared if declared else "", at.where),
            [], [name, read.expression])


def _unset_local_field(words, function):
    """A field never set of a local object of function's that the line
    names, as `mine.balance()` does a member its constructor left unset:
    (words, the object's id, the field), or None."""
    for variable in words.variables():
        entry = words.shaper.entry.get(variable.get("object"))
        if entry is None or entry.get("frame") != function or not re.search(
                r"(?<![\w.>])%s\b" % re.escape(variable["name"]), words.source):
            continue
        unset = [f["name"] for f in entry.get("fields", []) if f.get("unset")]
        if unset:
            made = (entry.get("made_at") or {}).get("line")
            return (": the `%s` of `%s`, %s%s, was never set" % (
                unset[0], variable["name"], words.name(entry["id"]), ", made at line %d" % made if made else ""),
                entry["id"], "%s.%s" % (variable["name"], unset[0]))
    return None


def _read_past(words, function):
    """The line that read past an array of function's frame, when a step
    shows it: (words, the array's id, its variable's name), or None."""
    shaper = words.shaper
    for index in range(words.index, max(words.index - 2000, -1), -1):
        earlier = Words(shaper, index)
        for expression, pointer, (how, what) in earlier.chains():
            if how != "index":
                continue
            id_ = pointer.get("object") if pointer.get("object") is not None else pointer.get("to")
            entry = shaper.entry.get(id_)
            value = earlier.value(what)
            count = names.element_count(entry["type"]) if entry else None
            if entry is None or count is None or value is None or entry.get("frame") != function:
                continue
            start = pointer.get("element", 0) if pointer.get("object") is None else 0
            if 0 <= start + value < count:
                continue
            name = next((v["name"] for f in earlier.step["frames"] for v in f["variables"] if v.get("object") == id_),
                        entry["name"])
            made = (entry.get("made_at") or {}).get("line")
            return ("line %d read past the %d elements of `%s`, on the stack, made at line %d"
                    % (earlier.step["line"], count, name, made) if made else
                    "line %d read past the %d elements of `%s`, on the stack" % (earlier.step["line"], count, name),
                    id_, name)
    return None


def _step_of(report, at, by_line):
    """The step of the line that made an error: the latest step, up to at,
    of the innermost frame of memcheck's stack that the record has.
    by_line holds the steps of each line of each file (by its base name),
    in order: (index, file)."""
    for frame in report.stack:
        steps = by_line.get((frame.line, frame.file.rsplit("/", 1)[-1]), ())
        for position in range(bisect.bisect_right(steps, at, key=lambda s: s[0]) - 1, -1, -1):
            index, file = steps[position]
            if names.same_file(file, frame.file):
                return index
    return at



def error_entry(report, explanation, objects, variables, line):
    """An error of the record; line is the step's own line, or None when it
    happened outside the recorded lines."""
    shaped = {"kind": report.kind, "memcheck": report.headline, "detail": report.detail,
              "report": names.report_lines(report.detail), "line": line,
              "explanation": explanation, "objects": objects, "variables": variables}
    if report.kind == "signal":
        shaped["signal"] = report.signal
    return shaped


def place_error(shaper, report, at, when):
    """Puts one error of the log at its step, in the learner's words."""
    index = _step_of(report, at, shaper.by_line) if when is None else at
    words = Words(shaper, index)
    if when is not None:
        place = report.where(lambda f: any(names.same_file(s, f) for s in shaper.files))
        words.where = "%s, %s" % (when, "line %s" % place.rsplit(":", 1)[1] if place else "a line outside the record")
    step = shaper.steps[index]
    line = step["line"] if when is None else None
    if report.kind == "signal":
        name = report.signal
        explanation = "%s (%s) ended the program" % (name, statuses.SIGNALS.get(name, "a signal"))
        causes = [e for e in step["errors"] if e["kind"] == "memcheck"]
        if causes:
            explanation += " here: " + causes[-1]["explanation"]
            error = error_entry(report, explanation, causes[-1]["objects"], causes[-1]["variables"], line)
        else:
            error = error_entry(report, explanation + " at " + words.where, [], [], line)
    else:
        error = error_entry(report, *_explain(report, words), line)
    step["errors"].append(error)
    return index, error


# The index and its value an access's words give: " with `i` = 3".
AT_INDEX = re.compile(r" with `([^`]+)` = -?\d+")


def _index_now(index, words):
    """An access's words of its index, with the index's value at words' step."""
    value = words.value(index)
    return " with `%s` = %d" % (index, value) if value is not None else ""


def place_again(shaper, index):
    """An error memcheck counted at step index without a report of its own:
    it repeats the latest report made before by the step's line, or None
    where the line made none. Its words are that report's, said again of
    this step, of the object the line reads through now."""
    step = shaper.steps[index]
    earlier = next((n for n in range(index - 1, -1, -1) if shaper.steps[n]["line"] == step["line"]
                    and shaper.steps[n]["file"] == step["file"] and any(
                        e["kind"] == "memcheck" and "again" not in e for e in shaper.steps[n]["errors"])), None)
    if earlier is None:
        return None
    first = [e for e in shaper.steps[earlier]["errors"] if e["kind"] == "memcheck" and "again" not in e][-1]
    words, then = Words(shaper, index), Words(shaper, earlier)
    text, objects = first["explanation"], list(first["objects"])
    # The object the line reads through now: the same line, another time round.
    now = next((pointer.get("to") for _, pointer, _ in words.chains() if pointer.get("to") is not None), None)
    if len(objects) == 1 and now in shaper.entry and objects[0] in shaper.entry and now != objects[0]:
        text = text.replace("(%s)" % shaper.entry[objects[0]]["name"], "(%s)" % shaper.entry[now]["name"])
        objects = [now]
    # An index's value is this time round's, not the first's.
    text = AT_INDEX.sub(lambda at: _index_now(at[1], words), text)
    said = text[len(then.where):] if text.startswith(then.where) else " " + text
    head, comma, rest = said.partition(", ")
    if rest.startswith("but "):
        rest = rest[len("but "):]
    said = "%s again, as at step %d%s" % (head, earlier + 1, ": " + rest if comma else "")
    error = dict(first, explanation=words.where + said, objects=objects, line=step["line"], again=earlier + 1)
    step["errors"].append(error)
    return error


def bytes_text(count):
    return "%d byte%s" % (count, "" if count == 1 else "s")
