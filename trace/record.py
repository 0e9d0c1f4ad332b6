"""Records a program's run, line by line, as the states of its cells.

gdb runs this with the program stopped under valgrind's memcheck, which waits
for it on vgdb. It steps from the first line of one function (run, unless told
otherwise) into the project's own functions, over the writer, the C++ library
and the C library, to that function's return. At each line about to run it
takes the frames and their cell references, every cell known so far, and the
bytes on standard output so far, and writes them as trace.json.

Its settings come from the environment, set by trace/run:
  LIST_DEMO_TRACE_PID     valgrind's process, to reach through vgdb
  LIST_DEMO_TRACE_ROOT    the project's folder: only its files are stepped through
  LIST_DEMO_TRACE_FROM    the function whose run is recorded
  LIST_DEMO_TRACE_OUTPUT  the file that receives the program's standard output
  LIST_DEMO_TRACE_RECORD  the trace.json to write
  LIST_DEMO_TRACE_STEPS   the most steps to record; a run longer than that
                          (a walk that loops) is stopped there
"""

import json
import os
import sys

import gdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cells  # noqa: E402  (the module beside this one)

PID = os.environ["LIST_DEMO_TRACE_PID"]
ROOT = os.path.realpath(os.environ["LIST_DEMO_TRACE_ROOT"])
FROM = os.environ.get("LIST_DEMO_TRACE_FROM", "run")
OUTPUT = os.environ["LIST_DEMO_TRACE_OUTPUT"]
RECORD = os.environ["LIST_DEMO_TRACE_RECORD"]
MOST_STEPS = int(os.environ.get("LIST_DEMO_TRACE_STEPS", "400"))
MOST_OUTPUT = 64 * 1024  # far above anything the run writes


def display_name(function):
    """A function as the source names it: walk, not walk<run(...)::{lambda}>."""
    name = function.name
    if name.startswith("operator()"):
        return "lambda"  # gdb names a lambda's body by its call operator alone
    for stop in "<(":
        name = name.split(stop)[0]
    return name


def source_line(path, line):
    try:
        with open(path, encoding="utf-8") as source:
            lines = source.read().splitlines()
        return lines[line - 1] if 0 < line <= len(lines) else ""
    except OSError:
        return ""


def in_project(frame):
    symtab = frame.find_sal().symtab
    return symtab is not None and os.path.realpath(symtab.fullname()).startswith(ROOT + os.sep)


def project_frames():
    """The frames from FROM's inward, outermost first; empty once it has returned."""
    frames = []
    frame = gdb.newest_frame()
    while frame is not None:
        if frame.function() is not None and in_project(frame):
            frames.append(frame)
        if frame.function() is not None and display_name(frame.function()) == FROM:
            return list(reversed(frames))
        frame = frame.older()
    return []


class Returned(gdb.FinishBreakpoint):
    """Catches what a function returns, for the step of its last line."""

    def __init__(self, frame, step_index, returns):
        super().__init__(frame, internal=True)
        self.step_index = step_index
        self.returns = returns

    def stop(self):
        self.returns.append((self.step_index, self.return_value))
        return False

    def out_of_scope(self):
        pass


class Recorder:
    def __init__(self):
        self.steps = []
        self.known = {}  # address -> id, in the order the cells were first seen
        self.returns = []  # (index of the step that returned, gdb.Value) not yet taken
        self.watched = {}  # depth -> Returned, for the frames that return a cell
        self.signal = None
        gdb.events.stop.connect(self.stopped)

    def stopped(self, event):
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            self.signal = event.stop_signal

    def know(self, address):
        if address is not None and address not in self.known and cells.read_cell(address) is not None:
            self.known[address] = len(self.known) + 1

    def take_returns(self):
        """Puts each caught return value into the step of the function's last
        line, where it is that call's result: a cell just made by create is
        reached through it until the caller stores it."""
        for index, value in self.returns:
            address = int(value) or None if value is not None else None
            self.know(address)
            step = self.steps[index]
            step["frames"][-1]["references"].append(["return value", address, False])
            if address is not None and address not in step["cells"]:
                step["cells"][address] = cells.read_cell(address)
        self.returns.clear()

    def snapshot(self, frames):
        taken = []
        for frame in frames:
            function = frame.function()
            sal = frame.find_sal()
            block = frame.block()
            while block.function is None:
                block = block.superblock
            references = [list(r) for r in cells.references(frame)]
            for _, address, _ in references:
                self.know(address)
            taken.append({
                "function": display_name(function),
                "file": os.path.relpath(os.path.realpath(sal.symtab.fullname()), ROOT),
                "line": sal.line,
                "first_line": function.line,
                "last_line": gdb.find_pc_line(block.end - 1).line,
                "references": references,
                "values": [],
            })
        # Every cell a known cell's next reaches is known too.
        now = {}
        pending = list(self.known)
        while pending:
            address = pending.pop(0)
            if address in now:
                continue
            found = cells.read_cell(address)
            if found is None:
                continue
            now[address] = found
            if found["next"] is not None and found["next"] not in self.known:
                self.know(found["next"])
                pending.append(found["next"])
        with open(OUTPUT, "rb") as output:
            written = output.read()
        innermost = frames[-1]
        sal = innermost.find_sal()
        return {
            "file": taken[-1]["file"],
            "line": sal.line,
            "source": source_line(sal.symtab.fullname(), sal.line),
            "frames": taken,
            "cells": now,
            "output": written.decode("utf-8", "replace"),
            "errors": [],
        }

    def watch(self, frames):
        """Sets a catch on the return of each new frame that returns a cell."""
        for depth in [d for d in self.watched if d >= len(frames)]:
            del self.watched[depth]
        innermost = frames[-1]
        depth = len(frames) - 1
        returns_cell = innermost.function().type.target()
        if depth > 0 and depth not in self.watched and returns_cell is not None and cells.is_cell_pointer(returns_cell):
            self.watched[depth] = Returned(innermost, len(self.steps) - 1, self.returns)
        elif depth in self.watched:
            self.watched[depth].step_index = len(self.steps) - 1

    def run(self):
        gdb.execute("break " + FROM, to_string=True)
        gdb.execute("continue", to_string=True)
        lines = []  # the line each frame was last recorded at, outermost first
        ended = "done"
        while True:
            frames = project_frames() if gdb.selected_inferior().pid else []
            self.take_returns()
            if not frames:
                if self.signal:
                    ended = "signal " + self.signal
                elif not gdb.selected_inferior().pid:
                    ended = "exited"
                break
            line = frames[-1].find_sal().line
            returned_into = len(frames) < len(lines)
            lines = lines[: len(frames)]
            same_line = returned_into and lines and lines[-1] == line
            if not same_line:
                if len(self.steps) == MOST_STEPS:
                    ended = "steps"
                    break
                self.steps.append(self.snapshot(frames))
                if len(self.steps[-1]["output"]) > MOST_OUTPUT:
                    ended = "output"
                    break
                while len(lines) < len(frames):
                    lines.append(None)
                lines[-1] = line
                self.watch(frames)
            if self.signal:
                ended = "signal " + self.signal
                break
            try:
                if in_project(gdb.newest_frame()):
                    gdb.execute("step", to_string=True)
                else:
                    gdb.execute("finish", to_string=True)
            except gdb.error:
                ended = "signal " + self.signal if self.signal else "exited"
                break
        return ended

    def finished(self):
        """The steps in trace.json's form: cells by id, and each marked lost
        when no reference reaches it."""
        ids = self.known
        shaped = []
        for step in self.steps:
            roots = []
            for frame in step["frames"]:
                shaped_references = []
                for name, address, unset in frame["references"]:
                    reference = {"name": name, "cell": None if unset else ids.get(address)}
                    if unset:
                        reference["unset"] = True
                    elif address is not None and address not in ids:
                        reference["address"] = "%#x" % address
                    shaped_references.append(reference)
                    if reference["cell"] is not None:
                        roots.append(reference["cell"])
                frame["references"] = shaped_references
            by_id = {ids[a]: (a, c) for a, c in step["cells"].items()}
            reached = set()
            while roots:
                at = roots.pop()
                if at in reached or at not in by_id:
                    continue
                reached.add(at)
                following = by_id[at][1]["next"]
                if following in ids:
                    roots.append(ids[following])
            step["cells"] = []
            for id_ in sorted(by_id):
                address, found = by_id[id_]
                shaped_cell = {
                    "id": id_,
                    "address": "%#x" % address,
                    "value": found["value"],
                    "next": ids.get(found["next"]),
                    "lost": id_ not in reached,
                    "place": "heap",
                }
                if found["next_unset"]:
                    shaped_cell["next_unset"] = True
                step["cells"].append(shaped_cell)
            shaped.append(step)
        return shaped


def main():
    for setting in ("pagination off", "confirm off", "print pretty off"):
        gdb.execute("set " + setting)
    # The learner's own commands: what stepping goes into, and over. gdb runs
    # in the project's folder, which they are written for.
    gdb.execute("source trace/list_demo.gdb", to_string=True)
    gdb.execute("target remote | vgdb --wait=30 --pid=" + PID, to_string=True)
    recorder = Recorder()
    ended = recorder.run()
    steps = recorder.finished()
    with open(RECORD, "w", encoding="utf-8") as record:
        json.dump(steps, record, indent=1)
        record.write("\n")
    with open(RECORD + ".ended", "w", encoding="utf-8") as reason:
        reason.write(ended + "\n")
    try:
        if ended == "done":
            gdb.execute("continue", to_string=True)
        else:
            gdb.execute("kill", to_string=True)
    except gdb.error:
        pass


try:
    main()
except Exception as failure:  # gdb would print it and exit 0: say it, and fail
    print("trace: recording failed: %s" % failure, file=sys.stderr)
    if gdb.selected_inferior().pid:
        gdb.execute("kill", to_string=True)
    os._exit(1)
