"""Hand-made records of the trace, in trace.json's form, for the tests of the
drawings: each holds the fields that the real run never has (a freed cell and
the references left dangling to it, a cell on the stack and a pointer into a
frame that has returned, memcheck's errors of each kind, a leak, a crash,
values optimized out, a run alone that differs, no step at all)."""

import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RUN = ("src/app/run.cpp", 7, 38)
CELL = ("src/list/cell.cpp", 16, 21)
OUTPUT = "The program starts here.\n"


def cell(id_, value, next_, **fields):
    return dict({"id": id_, "address": "0x4d72%03x" % (0xc30 + id_ * 0x50), "value": value, "next": next_,
                 "lost": False, "place": "heap"}, **fields)


def ref(name, cell_, **fields):
    return dict({"name": name, "cell": cell_}, **fields)


def frame(function, where, line, references, values=()):
    file, first, last = where
    return {"function": function, "file": file, "line": line, "first_line": first, "last_line": last,
            "references": list(references), "values": list(values)}


def step(frames, cells, output=OUTPUT, errors=()):
    inner = frames[-1]
    return {"file": inner["file"], "line": inner["line"], "source": source_line(inner["file"], inner["line"]),
            "frames": frames, "cells": cells, "output": output, "errors": list(errors)}


def source_line(file, line):
    """A project file's line, so that a step's source is its line's."""
    with open(os.path.join(ROOT, file), encoding="utf-8") as source:
        return source.read().splitlines()[line - 1]


def record(steps, summary, how="returned", status=0, signal=None, memcheck=(0, 0), alone=None):
    return {"from": "run", "steps": steps,
            "ended": {"how": how, "signal": signal, "status": status, "summary": summary},
            "memcheck": {"errors": memcheck[0], "lost_bytes": memcheck[1]}, "alone": alone}


FREED_WHY = "points at cell 3 (@2d20), which line 29 freed"
FREED_AT = {"file": "src/app/run.cpp", "line": 29}


def freed():
    """A cell freed and then walked: the reference and the next left pointing
    at it dangle, the cell after it is reached only through freed memory, and
    the walk's read of it is memcheck's error. Two frames hold a head."""
    live = [cell(1, 37, 3), cell(2, 27, None), cell(3, 4, 2)]
    gone = [cell(1, 37, 3, next_dangling=True), cell(2, 27, None, through_freed=True),
            cell(3, 4, 2, freed=True, freed_at=FREED_AT)]
    dangling = ref("latest", 3, dangling=True, why=FREED_WHY)
    return record([
        step([frame("run", RUN, 29, [ref("head", 1), ref("latest", 3)])], live),
        step([frame("run", RUN, 32, [ref("head", 1), dangling])], gone),
        step([frame("run", RUN, 33, [ref("head", 1), dangling]),
              frame("walk", CELL, 19, [ref("head", 1), ref("at", 3, dangling=True, why=FREED_WHY)])], gone,
             errors=[{"kind": "memcheck", "memcheck": "Invalid read of size 4",
                      "detail": ["Address 0x4d72d20 is 0 bytes inside a block of size 16 free'd",
                                 "   at 0x4849D4C: free (vg_replace_malloc.c:884)",
                                 "   by 0x109A31: run(writer&, cell*&) (run.cpp:29)"],
                      "explanation": "the walk reads cell 3 (@2d20), which line 29 freed",
                      "cells": [3], "references": ["at"]}]),
        step([frame("run", RUN, 34, [ref("head", 1), ref("latest", None)])],
             [cell(1, 37, None), cell(2, 27, None, through_freed=True), cell(3, 4, 2, freed=True, freed_at=FREED_AT)]),
    ], "run returned; memcheck found 1 error, at step 3", memcheck=(1, 0))


def stack():
    """A local cell linked into the list, in its frame; once the frame has
    returned, the pointers to it dangle into the stack."""
    local = {"name": "added", "type": "cell", "text": "{value = 99, next = 0x0}", "cell": 2}
    why = "points into the stack of `append`, which has returned"
    return record([
        step([frame("run", RUN, 30, [ref("head", 1)]),
              frame("append", CELL, 19, [ref("at", 1)], [local])],
             [cell(1, 37, 2), cell(2, 99, None, address="0x1ffefffd40", place="stack", frame="append")]),
        step([frame("run", RUN, 32, [ref("head", 1), ref("last", None, address="0x1ffefffd40", dangling=True, why=why)],
                    [{"name": "written", "type": "bool", "text": "true"},
                     {"name": "sum", "type": "long", "text": None, "optimized_out": True}])],
             [cell(1, 37, None, next_address="0x1ffefffd40", next_dangling=True)]),
    ], "run returned")


NASTY_OUTPUT = OUTPUT + "<!--<script></script>" + "x" * 150 + "\n" + "-2147483648 "


def crash():
    """memcheck's errors of each kind at their steps: an unset value written
    out, a leak, a read through an empty reference and the crash it makes;
    wide values, a reference optimized out, output that looks like markup,
    and a run alone that ends otherwise."""
    cells = [cell(1, -2147483648, 3), cell(2, 27, None), cell(3, None, None, next_unset=True)]
    leaked = [cell(1, -2147483648, 3), cell(2, 27, None, lost=True), cell(3, None, None, next_unset=True)]
    return record([
        step([frame("run", RUN, 33, [ref("head", 1), ref("latest", 2)])], cells, output=NASTY_OUTPUT,
             errors=[{"kind": "memcheck", "memcheck": "Conditional jump or move depends on uninitialised value(s)",
                      "detail": ["   at 0x1097B2: write_integer(writer&, int) (writer.cpp:41)"],
                      "explanation": "cell 3's value was never set, and line 33 writes it out: the output shows "
                                     "whatever its memory held", "cells": [3], "references": []}]),
        step([frame("run", RUN, 34, [ref("head", 1), ref("latest", None)])], leaked, output=NASTY_OUTPUT,
             errors=[{"kind": "leak", "memcheck": "16 bytes in 1 blocks are definitely lost in loss record 1 of 1",
                      "detail": ["   at 0x48407B4: malloc (vg_replace_malloc.c:381)",
                                 "   by 0x1092A1: create() (cell.cpp:12)"],
                      "explanation": "cell 2 (@2cd0) is lost from here on: no reference reaches it, and its 16 "
                                     "bytes are never freed", "cells": [2], "references": []}]),
        step([frame("run", RUN, 30, [ref("head", 1), ref("latest", None, optimized_out=True)]),
              frame("insert_after", CELL, 19, [ref("at", None), ref("added", 3)])], leaked, output=NASTY_OUTPUT,
             errors=[{"kind": "memcheck", "memcheck": "Invalid read of size 8",
                      "detail": ["Address 0x8 is not stack'd, malloc'd or (recently) free'd"],
                      "explanation": "line 19 reads `at->next`, but `at` is empty (/): there is no cell to read",
                      "cells": [], "references": ["at"]},
                     {"kind": "signal", "memcheck": "Process terminating with default action of signal 11 (SIGSEGV)",
                      "detail": ["Access not within mapped region at address 0x8"],
                      "explanation": "the program was ended by SIGSEGV: line 19 reads through `at`, which is empty",
                      "cells": [], "references": ["at"], "signal": "SIGSEGV"}]),
    ], "the program was ended by SIGSEGV at step 3; memcheck found 2 errors, at steps 1 and 3, and 16 bytes "
       "definitely lost", how="signal", status=None, signal="SIGSEGV", memcheck=(2, 16),
        alone={"output": OUTPUT + "<b>37</b>", "status": None, "signal": "SIGBUS", "same": False,
               "reason": "memcheck never reuses freed memory"})


def empty():
    """No step at all: the program ended before the recorded function began."""
    return record([], "the program exited with status 1 before run began: no step was recorded",
                  how="exited", status=1)


ALL = {"freed": freed, "stack": stack, "crash": crash, "empty": empty}
