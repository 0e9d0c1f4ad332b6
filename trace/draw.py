"""Draws a recorded trace: as text for a terminal (trace.txt) and as a page
for a browser (index.html). Knows nothing of gdb: it reads trace.json only,
and says what the record says in the words the record already holds (the
objects' names and short addresses, the changes, the explanations).

Both drawings draw each step's layout, the record's (trace/arrange.py
decides it once): the text here, through paint.py, in characters; the page,
through its script, in pixels.
"""

import itertools
import json
import operator
import os
import re

import arrange
import paint
from arrange import is_pointer, reached, states, variables  # noqa: F401  (the drawing's tests use states)
from canvas import TERMINAL, Canvas, Label  # noqa: F401  (the drawing's tests use TERMINAL and Canvas)

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")


def labels(step, objects):
    """The names over each object, each a Label: the variables that point to
    it or are it, with the field one points at; a name that two frames hold
    is given with its frame's, "main: head"."""
    frames_of = {}
    for index, variable in variables(step):
        frames_of.setdefault(variable["name"], set()).add(index)
    found = {}
    for index, variable in variables(step):
        id_ = reached(variable)
        if id_ not in objects:
            continue
        name = variable["name"]
        if len(frames_of[name]) > 1 and index is not None:
            name = step["frames"][index]["function"] + ": " + name
        # A pointer into the object says where in it.
        text = name
        if variable.get("field"):
            text += " -> " + variable["field"]
        elif variable.get("element") is not None:
            text += " -> [%d]" % variable["element"]
        elif variable.get("offset"):
            text += " -> +%d" % variable["offset"]
        names = found.setdefault(id_, [])
        if text not in [n.text for n in names]:
            names.append(Label(text, name, variable.get("field") if variable.get("object") is None else None))
    return found


def marks(found):
    """The words under an object's box."""
    said = []
    if found.get("lost"):
        said.append("lost")
    if found.get("freed"):
        said.append("freed, line %s" % (found.get("freed_at") or {}).get("line", "?"))
    if found.get("place") == "stack":
        said.append("stack")
    if found.get("literal"):
        said.append("read-only")
    if found.get("through_freed"):
        said.append("via freed")
    return ", ".join(said)




def picture(step, objects, gaps=None, layout=None, sites=None):
    """The step's objects as boxes and arrows, as lines of text, drawn from
    layout, or from the step's own where none is given. An arrow that cannot
    be drawn clear of the text is said in words: into gaps when given, else
    under the picture. sites: the layout's (paint.Sites), kept from step to step."""
    layout = layout or arrange.layout_of(step, objects)
    said = {id_: marks(found) for id_, found in objects.items()}
    return paint.picture(layout, objects, labels(step, objects), said, gaps, sites)


def drawn(step, objects, outline, unsaid, margin=False, layout=None):
    """picture()'s lines, a tree as a tree or an outline, with the margin or
    without, and the shapes of its rows; the arrows it cannot draw, into unsaid."""
    layout = layout or arrange.layout_of(step, objects)
    said = {id_: marks(found) for id_, found in objects.items()}
    painted = paint.drawn(layout, objects, labels(step, objects), said, outline, unsaid, margin)
    return painted.lines, painted.shapes


# The page's test still compares the page's own placing of the objects with this.
layout = arrange.old_grid


def object_words(found):
    return "%s (%s)" % (found["name"], found["short"])


def value_of(found):
    """The value of an object that is a variable read as a value (`main's x`), or None for any other."""
    fields = found.get("fields") or []
    if found.get("variable") and len(fields) == 1 and fields[0]["name"] == "":
        return "?" if fields[0].get("unset") else fields[0].get("text") or ""
    return None


def pointer_words(variable, objects, held=None):
    """Where a pointer points, in words: the object and where in it, and why
    it dangles. held: the objects that are a variable of the step, each
    with the variable's name, which names it."""
    if variable.get("unset"):
        return "?"
    to = objects.get(variable.get("to"))
    if to is not None:
        shown = object_words(to)
        owner = (held or {}).get(to["id"])
        if variable.get("field") and owner and variable["field"].startswith("["):
            shown = owner + variable["field"]
        elif variable.get("field"):
            shown = "%s's %s" % (owner or to["name"], variable["field"])
        elif value_of(to) is not None:
            shown = "%s (%s)" % (to["name"], value_of(to))
        elif variable.get("element") is not None:
            shown += ", element %d" % variable["element"]
        elif variable.get("offset"):
            shown += ", %d bytes in" % variable["offset"]
    elif variable.get("address") is None:
        return "/"
    else:
        shown = variable["address"] + " (no object)"
    if variable.get("dangling"):
        # The words of why already name the object, when there is one.
        if to is not None and variable.get("why"):
            return "dangling: " + variable["why"]
        shown += ", dangling: " + (variable.get("why") or "it points at memory given back")
    return shown


def variable_line(variable, objects, held=None):
    name = variable["name"]
    if variable.get("optimized_out"):
        return "%s: %s" % (name, variable.get("text") or "optimized out")  # the recorder's words for why
    found = objects.get(variable.get("object"))
    if variable.get("object") is not None and not (found and found.get("variable")):
        return "%s is %s" % (name, object_words(found) if found else "object %s" % variable["object"])
    if is_pointer(variable):
        text = variable.get("text") or ""
        told = "" if text.startswith("0x") or text in ("", "nullptr", "?") else " = " + text
        return "%s%s -> %s" % (name, told, pointer_words(variable, objects, held))
    return "%s = %s (%s)" % (name, variable.get("text"), variable.get("type"))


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
    """One error of a step, the learner's words first, then memcheck's
    headline, then its report, each function named as the source names it."""
    headline = error.get("memcheck") or {"leak": "a leak", "signal": "the signal %s" % error.get("signal")}.get(
        error.get("kind"), "an error")
    lines = ["  !! " + error["explanation"]] if error.get("explanation") else []
    lines.append(("     " if lines else "  !! ") + "memcheck: %s (%s)" % (headline, error.get("kind", "memcheck")))
    lines += ["     | " + line for line in error.get("report") or error.get("detail") or []]
    return lines


def union_notes(found):
    """Each union of an object in words: "in u, circle and rect share their bytes"."""
    members = {}
    for f in found.get("fields") or []:
        if "union" in f:
            inner = f["name"][len(f["union"]) + 1:] if f["union"] else f["name"]
            members.setdefault(f["union"], {})[re.split(r"[.\[]", inner, maxsplit=1)[0] or inner] = None
    return ["in %s, %s share their bytes" % (union or "it", " and ".join(names))
            for union, names in members.items() if len(names) > 1]


def object_notes(objects):
    """The objects' marks in words: freed, on the stack, lost, reached only
    through freed memory."""
    notes = []
    for id_ in sorted(objects):
        found, said = objects[id_], []
        if found.get("lost"):
            said.append("lost: nothing reaches it, and it is never freed")
        if found.get("freed"):
            at = found.get("freed_at") or {}
            said.append("freed by line %s of %s" % (at.get("line", "?"), at.get("file", "?")))
        if found.get("place") == "stack":
            said.append("on the stack of %s" % found.get("frame", "?"))
        if found.get("through_freed"):
            said.append("reached only through freed memory")
        if found.get("literal"):
            said.append("a string literal, read-only, in the program's own data")
        said += union_notes(found)
        if said:
            notes.append("  %s: %s" % (object_words(found), "; ".join(said)))
    return notes


def ran_line(before, step, steps=()):
    """The line just run in the step's innermost frame, when that frame ran
    it: the record's `ran` where it has one, else found from the step before."""
    if "ran" in step:
        return steps[step["ran"] - 1]["line"] if step["ran"] else None
    if before is None or len(before["frames"]) < len(step["frames"]):
        return None
    for was, now in zip(before["frames"], step["frames"]):
        if was["function"] != now["function"]:
            return None
    return before["frames"][len(step["frames"]) - 1]["line"]


# The objects a step's text draws whole. Past them, it draws those near the
# line: what the line just wrote, what the innermost frame's variables point
# to, and what those point to; so that trace.txt grows with the steps, not
# with the steps times the objects. The page folds a long chain alike, and
# draws it whole on asking.
PICTURE_MOST = 40


def near(step, objects):
    """The objects a step's text draws: all of them, or at most PICTURE_MOST
    near the line."""
    if len(objects) <= PICTURE_MOST:
        return objects
    ids = {found["id"] for found in step.get("objects") or [] if found["id"] in objects}
    for variable in step["frames"][-1]["variables"] if step["frames"] else []:
        for key in ("to", "object"):
            if variable.get(key) in objects:
                ids.add(variable[key])
    for id_ in list(ids):
        ids.update(f["to"] for f in objects[id_]["fields"] if f.get("to") in objects)
    return {id_: objects[id_] for id_ in sorted(ids)[:PICTURE_MOST]}


# A long array of numbers is drawn by the rows of ROW elements around what
# the step changed, or what a variable points at, ROWS_AROUND on each side;
# the first rows where neither is in it. Its elements are all in the record.
LONG_ARRAY = 40
ROW = 10
ROWS_AROUND = 1


def elements(fields, names):
    """The indices of an array's fields of those names: each by its own
    number where its name is an element's, "[n]", else found by name."""
    found, at = [], None
    for name in names:
        number = ELEMENT.fullmatch(name)
        n = int(number.group(1)) if number else len(fields)
        if n >= len(fields) or fields[n]["name"] != name:
            if at is None:
                at = {f["name"]: k for k, f in enumerate(fields)}
            n = at.get(name)
        if n is not None:
            found.append(n)
    return found


ELEMENT = re.compile(r"\[(\d+)\]")


def around(step, objects):
    """The objects as the text draws them: a long array of numbers cut to its
    rows around what the step changed in it; and a note of each one cut. Its
    cost is that of the rows drawn and what changed, and one pass in bulk
    over the array's fields for a pointer among them."""
    cut, notes = {}, []
    for id_, found in objects.items():
        fields = found["fields"]
        if (not arrange.is_array(found) or len(fields) <= LONG_ARRAY
                or any(map(operator.contains, fields, itertools.repeat("to")))):  # is_pointer, in bulk
            cut[id_] = found
            continue
        marked = elements(fields, [name for c in step.get("changes") or [] if c.get("object") == id_
                                   for name in c.get("fields") or [c.get("field")] if name is not None])
        # An element that is a struct is its fields, `[3].x`, `[3].y`: each element's first is at n * each.
        each = max(1, sum(f["name"] == "[0]" or f["name"].startswith("[0].") for f in fields))
        pointed = [v["element"] * each for _, v in variables(step)
                   if v.get("to") == id_ and v.get("element") is not None]
        held = [f["element"] * each for other in objects.values() for f in other["fields"]
                if f.get("to") == id_ and f.get("element") is not None]  # a deque's first and last
        rows = {row + d for row in {n // ROW for n in marked + pointed + held if 0 <= n < len(fields)}
                for d in range(-ROWS_AROUND, ROWS_AROUND + 1)} or set(range(2 * ROWS_AROUND + 1))
        kept = [f for row in sorted(r for r in rows if 0 <= r * ROW < len(fields)) for f in fields[row * ROW:row * ROW + ROW]]
        cut[id_] = dict(found, fields=kept)
        why = "around what changed" if marked else "around what a variable points at" if pointed else \
            "around what a pointer points at" if held else "the first"
        notes.append("  %s: %d of its %d elements drawn, %s" % (found["name"], len(kept), len(fields), why))
    return cut, notes


def warning_lines(warnings, step, number):
    """The compiler's warnings, in its words: all of them at the first step,
    and each again at a step about to run its line."""
    shown = warnings if number == 1 else [w for w in warnings if (w["file"], w["line"]) == (step["file"], step["line"])]
    return ["  ~~ the compiler: %s:%d:%d: warning: %s" % (w["file"], w["line"], w["column"], w["text"]) for w in shown]


def final_words(record):
    """What the final step's heading says of the run's end."""
    if record["ended"]["how"] == "exited":
        return "the program exited before `%s` returned" % record["from"]
    return "`%s` returned" % record["from"]


def step_text(step, objects, number, steps, before=None, layout=None, end="the run ended", warnings=(), sites=None):
    """One step of trace.txt, its picture drawn from layout (sites: the
    layout's, kept from step to step); end, the words of the final step's
    heading for how the run ended; warnings, the compiler's."""
    count = len(steps)
    drawn = near(step, objects)
    if step.get("final"):
        lines = ["step %d of %d: the end of the run, after %s: no line is about to run, and what nothing reaches "
                 "any more is lost" % (number, count, end), ""]
    else:
        ran = ran_line(before, step, steps)
        lines = ["step %d of %d: %s, line %d, in %s%s" % (number, count, step["file"], step["line"],
                                                          step["frames"][-1]["function"],
                                                          " (line %d just ran)" % ran if ran else ""),
                 "  %4d | %s" % (step["line"], step["source"].strip()), ""]
    warned = warning_lines(warnings, step, number)
    lines += warned + ([""] if warned else [])
    for error in step.get("errors") or []:
        lines += error_lines(error) + [""]
    held = {v["object"]: v["name"] for _, v in variables(step) if v.get("object") is not None}
    for index, f in enumerate(step["frames"]):
        lines.append("  %s, line %d:" % (f["function"], f["line"]))
        lines += ["      " + variable_line(v, objects, held) for v in f["variables"]] or ["      (no variable)"]
    if step.get("globals"):
        lines.append("  globals:")
        lines += ["      " + variable_line(v, objects, held) for v in step["globals"]]
    lines.append("")
    drawn, cut = around(step, drawn)
    if not drawn and objects:  # the end of a run that freed them all, say
        lines.append("  %d objects in all, none of them near the line (the page draws them all on asking)"
                     % len(objects))
    else:
        if len(drawn) < len(objects):
            lines += ["  %d objects in all; drawn here, the %d near the line (the page draws them all on asking):"
                      % (len(objects), len(drawn)), ""]
        lines += ["  " + line if line else "" for line in picture(step, drawn, layout=layout, sites=sites)]
    notes = cut + object_notes(drawn)
    if notes:
        lines += [""] + notes
    lines += ["", "  output so far:"] + output_lines(step["output"])
    if number > 1:
        lines += ["", "  changed: " + ("; ".join(c["words"] for c in step.get("changes") or []) or "nothing")]
    return lines


def pictures_in(record, function):
    """The steps inside function, each as its line and its picture."""
    out = []
    for step, objects, layout in arrange.layouts(record):
        if step.get("final") or step["frames"][-1]["function"] != function:
            continue
        out.append("line %d, about to run: %s" % (step["line"], step["source"].strip()))
        out += ["  " + line if line else "" for line in picture(step, objects, layout=layout)]
        out.append("")
    return "\n".join(out).rstrip() + "\n"


def ending_lines(record):
    """How the run ended, and what the program did run alone where that differs."""
    lines = [record["ended"]["summary"]]
    alone = record.get("alone")
    if alone and not alone.get("same", True):
        lines += ["", "run alone, without valgrind, the program wrote:"] + output_lines(alone.get("output") or "")
        lines.append("and " + alone["how"])
        if alone.get("reason"):
            lines.append("why it differs: " + alone["reason"])
    return lines


def text(record, only_errors=False):
    """trace.txt: every step, then how the run ended. With only_errors, only
    the steps that have errors, as the trace prints them to the terminal."""
    return texts(record, everything=not only_errors)[1 if only_errors else 0]


def texts(record, everything=True):
    """trace.txt and the steps that have errors alone, each followed by how
    the run ended, drawn in one pass over the steps: (whole, errors). Without
    everything, the steps without errors are left undrawn, and whole is None."""
    steps = record["steps"]
    whole = [] if steps else ["no step was recorded", ""]
    errors = list(whole)
    before, sites = None, None
    warnings = (record.get("compiler") or {}).get("warnings") or []
    # Each step's objects are drawn before the next step's are carried in.
    for number, (step, objects, layout) in enumerate(arrange.layouts(record, copies=False), 1):
        if everything or step.get("errors"):
            # A layout kept from the step before keeps its sites.
            if sites is None or sites.layout is not layout:
                sites = paint.Sites(layout)
            lines = step_text(step, objects, number, steps, before, layout, final_words(record), warnings, sites)
            lines += ["", "=" * 72, ""]
            if everything:
                whole += lines
            if step.get("errors"):
                errors += lines
        before = step
    ending = ending_lines(record)
    return ("\n".join(whole + ending) + "\n" if everything else None), "\n".join(errors + ending) + "\n"


PAGE_SCRIPTS = ("metrics.js", "layouts.js", "record.js", "panels.js", "boxes.js", "picture-grid.js", "picture-fold.js",
                "picture-place.js", "picture-arrows.js", "picture-scale.js", "picture-draw.js", "present.js",
                "navigation.js")


# The steps of a part of the record in index.html: the page reads a part
# only once a step in it is needed.
PART_STEPS = 256


def html(record):
    """index.html: one file holding the page, its style, its script and the
    record, in parts: the record without its steps, then its steps, the first
    parts first, each a JSON script element."""
    def read(name):
        with open(os.path.join(PAGE, name), encoding="utf-8") as part:
            return part.read()

    # Inside <script>, "</script" or "<!--" in a string could end or change
    # the element: no "<" is left for the HTML parser to see.
    def data(value):
        return json.dumps(value, separators=(",", ":")).replace("<", "\\u003c")
    steps = record.get("steps") or []
    parts = ['<script type="application/json" id="record">%s</script>' % data(dict(record, steps=len(steps)))]
    parts += ['<script type="application/json" class="record-steps" data-from="%d">%s</script>'
              % (start, data(steps[start:start + PART_STEPS])) for start in range(0, len(steps), PART_STEPS)]
    page = read("page.html")
    title = record.get("program") or "a program"
    page = page.replace("{{title}}", (title.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")), 2)
    page = page.replace("/*STYLE*/", read("page.css").replace("</", "<\\/"), 1)
    # Plain scripts, one after another in one element, in this order: each
    # later one uses what the earlier ones define.
    script = "\n".join(read(name) for name in PAGE_SCRIPTS)
    # The first part before the page's script, the rest after it, for the
    # parser to reach once the first step is drawn.
    page = page.replace("<script>\n/*SCRIPT*/\n</script>", "\n".join(parts[:2]) + "\n<script>\n/*SCRIPT*/\n</script>\n"
                        + "\n".join(parts[2:]), 1)
    return page.replace("/*SCRIPT*/", script.replace("</script", "<\\/script"), 1)
