"""Run by plain gdb, natively: the lines that `step` starts in the program's own files, from a function on.

Its settings come in the environment: STEPS_OUT (the JSON file written),
STEPS_FROM (the function), STEPS_OWN (the program's own files' names, by ":")
and STEPS_MOST (how many stops at most). Each stop is [depth, line]: the
frames of the program's own from the function on, and the newest one's line.
A stop in library code is left with `finish`; a line that a call returns
into is the same step, as the record takes it."""

import json
import os

import gdb

OWN = set(os.environ["STEPS_OWN"].split(":"))


def own(frame):
    sal = frame.find_sal()
    return sal.symtab is not None and os.path.basename(sal.symtab.filename) in OWN


def own_frames():
    """The program's own frames from the function on, outermost first; None
    once the function has returned."""
    frames, frame = [], gdb.newest_frame()
    while frame is not None:
        if own(frame):
            frames.append(frame)
        # A C++ function's name has its parameters: main().
        if frame.function() is not None and frame.function().name.split("(")[0] == os.environ["STEPS_FROM"]:
            return frames[::-1]
        frame = frame.older()
    return None


def stepped():
    for setting in ("pagination off", "confirm off", "debuginfod enabled off"):
        gdb.execute("set " + setting, to_string=True)
    gdb.execute("break " + os.environ["STEPS_FROM"], to_string=True)
    gdb.execute("run", to_string=True)
    stops, lines = [], []  # lines: (frame, line) of each frame's last step, outermost first
    while gdb.selected_inferior().pid and len(stops) < int(os.environ["STEPS_MOST"]):
        frames = own_frames()
        if not frames:
            break
        if not own(gdb.newest_frame()):
            gdb.execute("finish", to_string=True)
            continue
        line = frames[-1].find_sal().line
        depth = len(frames)
        same = len(lines) >= depth and all(lines[i][0] == frames[i] for i in range(depth))
        if not (same and lines[depth - 1][1] == line):
            stops.append([depth, line])
        kept = [lines[i] if i < len(lines) and lines[i][0] == frames[i] else (frames[i], None)
                for i in range(depth - 1)]
        lines = kept + [(frames[-1], line)]
        try:
            gdb.execute("step", to_string=True)
        except gdb.error:
            break  # the program exited
    return stops


with open(os.environ["STEPS_OUT"], "w", encoding="utf-8") as out:
    json.dump(stepped(), out)
