"""Draws a recorded trace: as text for a terminal (trace.txt) and as a page
for a browser (index.html). Knows nothing of gdb: it reads trace.json's steps.

Both drawings place the cells the same way: each row is a chain of cells
linked left to right, the first row the one that the first reference reaches;
a chain that joins another is placed so that it ends just before the cell it
joins; the lost cells, which no reference reaches, come last, apart.
"""

import html as markup
import json
import os

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page.html")


def why_it_ended(ended, start, steps):
    """The sentence that says how the recording ended."""
    if ended == "done":
        return "%s returned: the trace is whole" % start
    if ended == "steps":
        return ("stopped after %d steps, before %s returned: a run this long usually walks a list "
                "that loops back" % (steps, start))
    if ended == "output":
        return "stopped when the program had written more than 64 KiB: does its list loop back?"
    if ended.startswith("signal "):
        return "the program received %s at step %d, and was stopped there" % (ended.split()[1], steps)
    return "the program exited before %s returned" % start


def short_addresses(steps):
    """Each cell's address, shortened to the fewest last hex digits (at
    least four) that still tell the trace's cells apart."""
    full = {}
    for step in steps:
        for cell in step["cells"]:
            full[cell["id"]] = cell["address"][2:]
    width = 4
    while len({a[-width:] for a in full.values()}) < len(full):
        width += 1
    return {id_: "@" + a[-width:] for id_, a in full.items()}


def reference_text(reference, short):
    if reference.get("unset"):
        return "?"
    if reference["cell"] is not None:
        return short[reference["cell"]]
    if "address" in reference:
        return reference["address"] + " (no cell)"
    return "/"


def layout(step):
    """Places the step's cells: rows of cell ids, each with its kind ('live'
    or 'lost') and the column of its first cell."""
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
        for reference in frame["references"]:
            if reference["cell"] in by_id and reference["cell"] not in placed:
                place(reference["cell"], "live")
    lost = [cell["id"] for cell in step["cells"] if cell["lost"]]
    pointed_at = {by_id[id_]["next"] for id_ in lost}
    # A lost chain is placed from its first cell; a lost loop from any of its.
    for id_ in [i for i in lost if i not in pointed_at] + lost:
        if id_ not in placed:
            place(id_, "lost")
    for cell in step["cells"]:  # live, but reached through no reference: none in a well-formed step
        if cell["id"] not in placed:
            place(cell["id"], "live")
    return rows, {id_: tuple(where) for id_, where in placed.items()}


def names_by_cell(step):
    names = {}
    for frame in step["frames"]:
        for reference in frame["references"]:
            if reference["cell"] is not None:
                found = names.setdefault(reference["cell"], [])
                if reference["name"] not in found:
                    found.append(reference["name"])
    return names


def value_text(cell):
    return "?" if cell["value"] is None else str(cell["value"])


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
    apart, below the others, under a line that says so."""
    if not step["cells"]:
        return ["(no cell yet)"]
    rows, placed = layout(step)
    by_id = {cell["id"]: cell for cell in step["cells"]}
    names = names_by_cell(step)
    field = max(2, max(len(value_text(cell)) for cell in step["cells"])) + 2
    box = field + 7  # "+" field "+----+"
    slot = box + 2  # room for "->" between two boxes
    canvas = Canvas()

    def x_of(column):
        return 1 + column * slot

    # Each row: its names, "|" and "v" above the boxes, the three lines of
    # the boxes, the addresses, and a line for arrows that go round.
    y = 0
    where = {}  # row index -> the y of its boxes' middle line
    lost_heading_done = False
    for index, row in enumerate(rows):
        if row["kind"] == "lost" and not lost_heading_done:
            canvas.put(0, y, "lost: no reference reaches these cells any more")
            y += 2
            lost_heading_done = True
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
        for offset, id_ in enumerate(row["cells"]):
            cell = by_id[id_]
            x = x_of(row["column"] + offset)
            border = "+" + "-" * field + "+----+"
            if cell.get("next_unset"):
                next_part = "  ? |"
            elif cell["next"] is None:
                next_part = "  / |"
            else:
                next_part = "  o-+"
            canvas.put(x, top, border)
            canvas.put(x, top + 1, "| " + value_text(cell).rjust(field - 2) + " |" + next_part)
            canvas.put(x, top + 2, border)
            canvas.put(x + box - len(short[id_]), top + 3, short[id_])
        where[index] = top + 1
        y = top + 5

    def route(points):
        """Draws a path of (x, y, char) if every place on it is free."""
        if all(canvas.free(x, y) for x, y, _ in points):
            for x, y, char in points:
                canvas.put(x, y, char)
            return True
        return False

    for id_, (row, column) in placed.items():
        target = by_id[id_]["next"]
        if target is None or by_id[id_].get("next_unset"):
            continue
        x = x_of(column) + box  # just past the box's right border
        y = where[row]
        if target not in placed:
            canvas.put(x, y, "--> (no cell)")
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


def step_text(step, number, count, short):
    frame = step["frames"][-1]
    lines = ["step %d of %d: %s, line %d, in %s" % (number, count, step["file"], step["line"], frame["function"]),
             "  %4d | %s" % (step["line"], step["source"].strip()), ""]
    width = max(len(f["function"]) for f in step["frames"])
    for f in step["frames"]:
        held = ", ".join("%s -> %s" % (r["name"], reference_text(r, short)) for r in f["references"])
        lines.append("  %s  %s" % (f["function"].ljust(width), held or "(no cell reference)"))
    lines.append("")
    lines += ["  " + line if line else "" for line in picture(step, short)]
    lines += ["", "  output so far:"] + output_lines(step["output"])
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


def text(record, only_errors=False):
    """trace.txt: every step, then how the run ended; with only_errors, only
    the steps where something went wrong, each with its errors."""
    steps, why = record["steps"], record["ended"]["summary"]
    short = short_addresses(steps)
    out = []
    for number, step in enumerate(steps, 1):
        if only_errors and not step["errors"]:
            continue
        out += step_text(step, number, len(steps), short)
        for error in step["errors"] if only_errors else []:
            out += ["", "  memcheck: " + (error["memcheck"] or error["kind"]), "  " + error["explanation"]]
        out += ["", "=" * 72, ""]
    out.append(why)
    return "\n".join(out) + "\n"


def sources(record, root):
    """The lines of every source file the steps name, for the page."""
    found = {}
    for step in record["steps"]:
        for frame in step["frames"]:
            if frame["file"] not in found:
                try:
                    with open(os.path.join(root, frame["file"]), encoding="utf-8") as source:
                        found[frame["file"]] = source.read().splitlines()
                except OSError:
                    found[frame["file"]] = []
    return found


def html(record, source_lines):
    """index.html: one file holding the page, its script and the trace."""
    steps, why = record["steps"], record["ended"]["summary"]
    data = {
        "steps": steps,
        "short": {str(k): v for k, v in short_addresses(steps).items()},
        "layouts": [layout(step)[0] for step in steps],
        "sources": source_lines,
        "ended": why,
    }
    with open(PAGE, encoding="utf-8") as page:
        template = page.read()
    # Inside <script>, "</" could end the element early: JSON may write it as "<\/".
    payload = json.dumps(data, separators=(",", ":")).replace("</", "<\\/")
    return template.replace("/*TRACE*/null", payload).replace("<!--ENDED-->", markup.escape(why))
