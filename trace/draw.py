"""Draws a recorded trace: as text for a terminal (trace.txt) and as a page
for a browser (index.html). Knows nothing of gdb: it reads trace.json only.

Both drawings place the cells the same way: each row is a chain of cells
linked left to right, the first row the one that the first reference reaches;
a chain that joins another is placed so that it ends just before the cell it
joins; the lost cells, which no reference reaches, come last, apart, and the
freed cells that nothing points at after them. Both say what each step
changed, from the step before, in the same words.
"""

import json
import os

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html")


class Addresses(dict):
    """Short addresses by cell id; an id that no step holds a cell for, as
    a broken record may name, is shown by its number."""

    def __missing__(self, id_):
        return "cell %s" % id_


def short_addresses(steps):
    """Each cell's address, shortened to the fewest last hex digits (at
    least four) that still tell the trace's cells apart."""
    full = {}
    for step in steps:
        for cell in step["cells"]:
            full[cell["id"]] = cell["address"][2:]
    width = 4
    longest = max(map(len, full.values()), default=0)
    # Two ids at one address, which a hand-made record may hold, stop at the whole address.
    while width < longest and len({a[-width:] for a in full.values()}) < len(full):
        width += 1
    return Addresses({id_: "@" + a[-width:] for id_, a in full.items()})


def reference_text(reference, short, brief=False):
    """Where a reference points, as the frames' lines show it; brief, in the
    words of the changes, without why it dangles."""
    if reference.get("optimized_out"):
        return "optimized out"
    if reference.get("unset"):
        return "?"
    if reference["cell"] is not None:
        shown = short[reference["cell"]]
    elif "address" in reference:
        shown = reference["address"]
    else:
        return "/"
    if reference.get("dangling"):
        if brief:
            return shown + ", dangling"
        return "%s, dangling: %s" % (shown, reference.get("why") or "it points at memory given back")
    return shown if brief or reference["cell"] is not None else shown + " (no cell)"


def value_text(cell):
    return "?" if cell["value"] is None else str(cell["value"])


def cell_name(id_, short):
    return "cell %d (%s)" % (id_, short[id_])


def held_names(step):
    """Each cell's names in the step: the references that point to it, and
    the local that is it. A name that two frames hold is given its frame's,
    "run: head"; the others stand alone."""
    frames_of = {}
    for frame in step["frames"]:
        for held in frame["references"] + frame.get("values", []):
            frames_of.setdefault(held["name"], set()).add(frame["function"])
    names = {}
    for frame in step["frames"]:
        for held in frame["references"] + frame.get("values", []):
            if held.get("cell") is None:
                continue
            name = held["name"]
            if len(frames_of[name]) > 1:
                name = frame["function"] + ": " + name
            found = names.setdefault(held["cell"], [])
            if name not in found:
                found.append(name)
    return names


def layout(step):
    """Places the step's cells: rows of cell ids, each with its kind ('live',
    'lost' or 'freed') and the column of its first cell."""
    by_id = {cell["id"]: cell for cell in step["cells"]}
    placed = {}  # id -> [row, column]
    rows = []

    def place(start, kind):
        chain = []
        at = start
        while at in by_id and at not in placed and at not in chain:
            chain.append(at)
            at = by_id[at]["next"]
        column = placed[at][1] - len(chain) if at in placed else 0
        if column < 0:
            for where in placed.values():
                where[1] -= column
            for row in rows:
                row["column"] -= column
            column = 0
        rows.append({"kind": kind, "cells": chain, "column": column})
        for offset, id_ in enumerate(chain):
            placed[id_] = [len(rows) - 1, column + offset]

    for frame in step["frames"]:
        for held in frame["references"] + frame.get("values", []):
            if held.get("cell") in by_id and held["cell"] not in placed:
                place(held["cell"], "live")
    for kind in ("lost", "freed"):
        apart = [cell["id"] for cell in step["cells"] if cell.get(kind) and cell["id"] not in placed]
        pointed_at = {by_id[id_]["next"] for id_ in apart}
        # A chain is placed from its first cell; a loop from any of its.
        for id_ in [i for i in apart if i not in pointed_at] + apart:
            if id_ not in placed:
                place(id_, kind)
    for cell in step["cells"]:  # live, but reached through no reference: none in a well-formed step
        if cell["id"] not in placed:
            place(cell["id"], "live")
    return rows, {id_: tuple(where) for id_, where in placed.items()}


HEADINGS = {
    "lost": "lost: no reference reaches these cells any more",
    "freed": "freed: given back to the heap, and no reference points at them",
}


def marks(cell):
    """The words under a cell's address, in the picture."""
    found = []
    if cell.get("freed"):
        found.append("freed")
    if cell.get("place") == "stack":
        found.append("stack")
    if cell.get("through_freed"):
        found.append("via freed")
    return " ".join(found)


class Canvas:
    def __init__(self):
        self.lines = []

    def free(self, x, y):
        return y >= len(self.lines) or x >= len(self.lines[y]) or self.lines[y][x] == " "

    def put(self, x, y, text):
        while len(self.lines) <= y:
            self.lines.append([])
        line = self.lines[y]
        while len(line) < x + len(text):
            line.append(" ")
        line[x:x + len(text)] = list(text)

    def text(self):
        return ["".join(line).rstrip() for line in self.lines]


def picture(step, short):
    """The step's cells as boxes and arrows, as lines of text; the lost cells
    and the freed ones apart, below the others, each under a line that says so."""
    if not step["cells"]:
        return ["(no cell yet)"]
    rows, placed = layout(step)
    by_id = {cell["id"]: cell for cell in step["cells"]}
    names = held_names(step)
    field = max(2, max(len(value_text(cell)) for cell in step["cells"])) + 2
    box = field + 7  # "+" field "+----+"
    slot = box + 2  # room for "->" between two boxes
    canvas = Canvas()

    def x_of(column):
        return 1 + column * slot

    # Each row: its names, "|" and "v" above the boxes, the three lines of
    # the boxes, the addresses (and the marks, if any), and a line for
    # arrows that go round.
    y = 0
    where = {}  # row index -> the y of its boxes' middle line
    heading = "live"
    for index, row in enumerate(rows):
        if row["kind"] != heading and row["kind"] in HEADINGS:
            heading = row["kind"]
            canvas.put(0, y, HEADINGS[heading])
            y += 2
        labels = {}
        for id_ in row["cells"]:
            lines = []
            for name in names.get(id_, []):
                if lines and len(lines[-1]) + 2 + len(name) <= slot - 2:
                    lines[-1] += ", " + name
                else:
                    lines.append(name)
            labels[id_] = lines
        height = max((len(lines) for lines in labels.values()), default=0)
        for offset, id_ in enumerate(row["cells"]):
            x = x_of(row["column"] + offset)
            lines = labels[id_]
            for n, line in enumerate(lines):
                canvas.put(x, y + height - len(lines) + n, line)
            if lines:
                canvas.put(x + 2, y + height, "|")
                canvas.put(x + 2, y + height + 1, "v")
        top = y + height + (2 if height else 0)
        marked = False
        for offset, id_ in enumerate(row["cells"]):
            cell = by_id[id_]
            x = x_of(row["column"] + offset)
            border = "+" + "-" * field + "+----+"
            if cell.get("next_unset"):
                next_part = "  ? |"
            elif cell.get("next_dangling"):
                next_part = "  !-+"
            elif cell["next"] is None and "next_address" not in cell:
                next_part = "  / |"
            else:
                next_part = "  o-+"
            canvas.put(x, top, border)
            canvas.put(x, top + 1, "| " + value_text(cell).rjust(field - 2) + " |" + next_part)
            canvas.put(x, top + 2, border)
            canvas.put(x + box - len(short[id_]), top + 3, short[id_])
            if marks(cell):
                canvas.put(x + box - len(marks(cell)), top + 4, marks(cell))
                marked = True
        where[index] = top + 1
        y = top + (6 if marked else 5)

    def route(points):
        """Draws a path of (x, y, char) if every place on it is free."""
        if all(canvas.free(x, y) for x, y, _ in points):
            for x, y, char in points:
                canvas.put(x, y, char)
            return True
        return False

    for id_, (row, column) in placed.items():
        cell = by_id[id_]
        target = cell["next"]
        x = x_of(column) + box  # just past the box's right border
        y = where[row]
        if cell.get("next_unset") or (target is None and "next_address" not in cell):
            continue
        if target not in placed:
            said = "(dangling)" if cell.get("next_dangling") else "(no cell)"
            canvas.put(x, y, " ".join(filter(None, ["-->", cell.get("next_address"), said])))
            continue
        to_row, to_column = placed[target]
        to_x = x_of(to_column) + 2
        if to_row == row and to_column == column + 1:
            canvas.put(x, y, "->")
            continue
        drawn = False
        if to_row < row and to_x > x:
            # Right along the middle line, then up to below the target.
            path = [(i, y, "-") for i in range(x, to_x)] + [(to_x, y, "+")]
            path += [(to_x, where[to_row] + 2, "^")]
            path += [(to_x, j, "|") for j in range(where[to_row] + 3, y)]
            drawn = route(path)
        elif to_row == row and to_column <= column:
            # A loop: down past the box, left below the row, up to the target.
            below = y + 3
            path = [(x, y, "-"), (x + 1, y, "+"), (x + 1, y + 1, "|"), (x + 1, y + 2, "|"), (x + 1, below, "+")]
            path += [(i, below, "-") for i in range(to_x + 1, x + 1)]
            path += [(to_x, below, "+"), (to_x, y + 2, "^")]
            drawn = route(path)
        if not drawn:
            canvas.put(x, y, "--> " + short[target])
    return canvas.text()


def next_text(cell, short):
    """Where a cell's next points, in the words of the changes."""
    if cell.get("next_unset"):
        return "?"
    if cell["next"] is not None:
        shown = "cell %d" % cell["next"]
    elif "next_address" in cell:
        shown = cell["next_address"]
    else:
        return "/"
    return shown + (", dangling" if cell.get("next_dangling") else "")


def frame_pairs(before, step):
    """The frames of step that were already there at the step before, each as
    (its index, its frame, the frame it was): those with the same functions
    from the outermost in."""
    pairs = []
    if before is None:
        return pairs
    for index, (was, now) in enumerate(zip(before["frames"], step["frames"])):
        if was["function"] != now["function"]:
            break
        pairs.append((index, now, was))
    return pairs


def changes(before, step, short):
    """What the line just run changed, from the step before: {"cells": {id:
    [what]}, "references": [[frame index, name]], "ran": line just run in the
    innermost frame, or null, "words": [the same in a learner's words]}.
    At the first step there is no step before, and nothing is changed."""
    found = {"cells": {}, "references": [], "ran": None, "words": []}
    if before is None:
        return found
    pairs = frame_pairs(before, step)
    if pairs and pairs[-1][0] == len(step["frames"]) - 1:
        found["ran"] = pairs[-1][2]["line"]
    was_cells = {cell["id"]: cell for cell in before["cells"]}
    now_ids = {cell["id"] for cell in step["cells"]}
    words = found["words"]
    for cell in step["cells"]:
        what = []
        was = was_cells.get(cell["id"])
        name = cell_name(cell["id"], short)
        if was is None:
            what.append("added")
            words.append("new " + name)
        else:
            if was["value"] != cell["value"]:
                what.append("value")
                words.append("cell %d's value -> %s" % (cell["id"], value_text(cell)))
            if next_text(was, short) != next_text(cell, short):
                what.append("next")
                words.append("cell %d's next -> %s" % (cell["id"], next_text(cell, short)))
        for kind, said in (("freed", "freed"), ("lost", "lost"),
                           ("through_freed", "reached only through freed memory")):
            if cell.get(kind) and not (was or {}).get(kind):
                what.append(kind)
                words.append("%s %s" % (name, said))
        if what:
            found["cells"][str(cell["id"])] = what
    for id_ in was_cells:
        if id_ not in now_ids:
            words.append("%s gone with its frame" % cell_name(id_, short))
    labels = held_names_by_reference(step)
    for index, now, was in pairs:
        was_refs = {r["name"]: reference_text(r, short, brief=True) for r in was["references"]}
        for reference in now["references"]:
            points = reference_text(reference, short, brief=True)
            if was_refs.get(reference["name"]) != points:
                found["references"].append([index, reference["name"]])
                words.append("%s -> %s" % (labels[(index, reference["name"])], points))
    kept = len(pairs)
    words += ["%s returned" % f["function"] for f in reversed(before["frames"][kept:])]
    words += ["%s called" % f["function"] for f in step["frames"][kept:]]
    return found


def held_names_by_reference(step):
    """Each reference's label, by (frame index, name): its frame's name
    before it where another frame holds the same name."""
    frames_of = {}
    for frame in step["frames"]:
        for reference in frame["references"]:
            frames_of.setdefault(reference["name"], set()).add(frame["function"])
    return {(index, r["name"]): (frame["function"] + ": " + r["name"] if len(frames_of[r["name"]]) > 1 else r["name"])
            for index, frame in enumerate(step["frames"]) for r in frame["references"]}


def all_changes(steps):
    short = short_addresses(steps)
    return [changes(steps[n - 1] if n else None, step, short) for n, step in enumerate(steps)]


def output_lines(output):
    if not output:
        return ["  (nothing yet)"]
    lines = output.split("\n")
    shown = ["  | " + line for line in lines]
    if lines[-1] == "":
        shown.pop()
    else:
        shown[-1] += "   (no line end yet)"
    return shown


def error_lines(error):
    """One error of a step, memcheck's headline first, then the learner's
    words, then memcheck's other lines."""
    headline = error.get("memcheck") or {"leak": "a leak", "signal": "the signal %s" % error.get("signal")}.get(
        error.get("kind"), "an error")
    lines = ["  !! %s (%s)" % (headline, error.get("kind", "memcheck"))]
    if error.get("explanation"):
        lines.append("     " + error["explanation"])
    lines += ["     | " + line for line in error.get("detail") or []]
    return lines


def value_line(value, short):
    if value.get("optimized_out"):
        return "%s optimized out" % value["name"]
    if value.get("cell") is not None:
        return "%s is %s, on this frame's stack" % (value["name"], cell_name(value["cell"], short))
    return "%s = %s" % (value["name"], value.get("text")) + (" (%s)" % value["type"] if value.get("type") else "")


def cell_notes(step, short):
    """The cells' marks in words: freed, on the stack, reached only through
    freed memory."""
    notes = []
    for cell in step["cells"]:
        said = []
        if cell.get("freed"):
            at = cell.get("freed_at") or {}
            said.append("freed by line %s of %s" % (at.get("line", "?"), at.get("file", "?")))
        if cell.get("place") == "stack":
            said.append("on the stack of %s" % cell.get("frame", "?"))
        if cell.get("through_freed"):
            said.append("reached only through freed memory")
        if said:
            notes.append("  %s: %s" % (cell_name(cell["id"], short), "; ".join(said)))
    return notes


def step_text(step, number, count, short, changed=None):
    frame = step["frames"][-1]
    ran = " (line %d just ran)" % changed["ran"] if changed and changed["ran"] else ""
    lines = ["step %d of %d: %s, line %d, in %s%s" % (number, count, step["file"], step["line"],
                                                      frame["function"], ran),
             "  %4d | %s" % (step["line"], step["source"].strip()), ""]
    for error in step.get("errors") or []:
        lines += error_lines(error) + [""]
    width = max(len(f["function"]) for f in step["frames"])
    for f in step["frames"]:
        held = ", ".join("%s -> %s" % (r["name"], reference_text(r, short)) for r in f["references"])
        lines.append("  %s  %s" % (f["function"].ljust(width), held or "(no cell reference)"))
        values = [value_line(v, short) for v in f.get("values") or []]
        if values:
            lines.append("  %s  %s" % (" " * width, "; ".join(values)))
    lines.append("")
    lines += ["  " + line if line else "" for line in picture(step, short)]
    notes = cell_notes(step, short)
    if notes:
        lines += [""] + notes
    lines += ["", "  output so far:"] + output_lines(step["output"])
    if changed is not None and number > 1:
        lines += ["", "  changed: " + ("; ".join(changed["words"]) or "no cell and no reference")]
    return lines


def insert_pictures(steps):
    """The steps inside insert_after, each as its line and its picture: the
    README's picture of the insert is this, from the real program's trace."""
    short = short_addresses(steps)
    out = []
    for step in steps:
        if step["frames"][-1]["function"] != "insert_after":
            continue
        out.append("line %d, about to run: %s" % (step["line"], step["source"].strip()))
        out += ["  " + line if line else "" for line in picture(step, short)]
        out.append("")
    return "\n".join(out).rstrip() + "\n"


def ending_lines(record):
    """How the run ended, and what the program did run alone where that differs."""
    lines = [record["ended"]["summary"]]
    alone = record.get("alone")
    if alone and not alone.get("same", True):
        lines += ["", "run alone, without valgrind, the program wrote:"] + output_lines(alone.get("output") or "")
        if alone.get("signal"):
            lines.append("and was ended by %s" % alone["signal"])
        elif alone.get("status") is not None:
            lines.append("and exited with status %d" % alone["status"])
        if alone.get("reason"):
            lines.append("why it differs: " + alone["reason"])
    return lines


def text(record, only_errors=False):
    """trace.txt: every step, then how the run ended. With only_errors, only
    the steps that have errors, as the trace prints them to the terminal."""
    steps = record["steps"]
    short = short_addresses(steps)
    changed = all_changes(steps)
    out = [] if steps else ["no step was recorded", ""]
    for number, step in enumerate(steps, 1):
        if only_errors and not step.get("errors"):
            continue
        out += step_text(step, number, len(steps), short, changed[number - 1])
        out += ["", "=" * 72, ""]
    out += ending_lines(record)
    return "\n".join(out) + "\n"


def sources(record, root):
    """The lines of every source file the steps name, for the page."""
    found = {}
    for step in record["steps"]:
        for frame in step["frames"]:
            if frame["file"] not in found:
                try:
                    with open(os.path.join(root, frame["file"]), encoding="utf-8", errors="replace") as source:
                        found[frame["file"]] = source.read().splitlines()
                except OSError:
                    found[frame["file"]] = []
    return found


def html(record, source_lines):
    """index.html: one file holding the page, its script and the record."""
    steps = record["steps"]
    data = {
        "from": record.get("from", "run"),
        "ended": record["ended"],
        "memcheck": record.get("memcheck"),
        "alone": record.get("alone"),
        "steps": steps,
        "short": {str(k): v for k, v in short_addresses(steps).items()},
        "layouts": [layout(step)[0] for step in steps],
        "names": [{str(k): v for k, v in held_names(step).items()} for step in steps],
        "changes": all_changes(steps),
        "sources": source_lines,
    }
    with open(PAGE, encoding="utf-8") as page:
        template = page.read()
    # Inside <script>, "</script" or "<!--" in a string could end or change
    # the element: no "<" is left for the HTML parser to see.
    payload = json.dumps(data, separators=(",", ":")).replace("<", "\\u003c")
    return template.replace("/*TRACE*/null", payload, 1)
