"""Records a program's run, line by line, as gdb sees it; trace/shape.py makes the record of it.

gdb runs this with the program stopped under valgrind's memcheck, which waits
for it on vgdb. From the first line of one function (main, unless told
otherwise) it steps line by line into the program's own functions, those of
the program's own source files wherever they are, and over everything else:
the C and C++ libraries, the inline code of the system's headers, and what
the settings name. At each line about to run it takes the frames, with their
variables and the objects they lead to (read.py reads those), and the output
so far; after each line, the part of valgrind's log that the line added
(memcheck's errors). At the exit it asks memcheck for the blocks definitely
lost. It writes all of that down as the observations of docs/trace.md.

Its settings are one object, trace_settings, the JSON of a Settings
(trace/settings.py, which says what each one means) that trace/run gives
gdb before this file runs.
"""

import dataclasses
import fcntl
import importlib
import json
import os
import re
import select
import socket
import sys
import threading
import time
import traceback

import gdb

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.dirname(HERE))
import memcheck_said  # noqa: E402  (memcheck's log and its count of errors, as the program runs)
import memlog  # noqa: E402  (trace/'s own: valgrind's words)
import memory  # noqa: E402  (memcheck's word on the program's bytes, and the bytes)
import names  # noqa: E402  (trace/'s own: the names of functions)
import own  # noqa: E402  (which code is the program's own)
from settings import MOST_OUTPUT, Settings, Unreadable  # noqa: E402  (trace/'s own: what trace/run tells it)
import statuses  # noqa: E402  (trace's own: the time a line may run, the blocks of a leak search)
import straight  # noqa: E402  (the lines run in one stop)

# The reader (read.py and what it imports) is half of the recorder's own
# start: it is imported in a thread of its own while gdb takes its settings
# and waits for valgrind (gdb lets a thread run while a command does), and
# main takes it once that is done.
READING = threading.Thread(target=importlib.import_module, args=("read",), daemon=True)
READING.start()

# The longest one line may run before the recording gives up on it: a line
# that loops within itself, or waits, never lets `step` return.
LINE_SECONDS = statuses.LINE_SECONDS
# The folders' depth that the skips of the system's files reach: gdb's
# file globs never match a / with a *.
SYSTEM_DEPTH = 6


def symbol_key(symbol):
    """What tells one function from another: not its name alone, which a
    lambda inside it may share, but where it is written."""
    symtab = symbol.symtab
    return (symtab.fullname() if symtab else "", symbol.line, symbol.name)


def alive():
    return gdb.selected_inferior().pid != 0


def returns_something(function):
    """Whether a function returns a value (not void)."""
    returned = function.type.target() if function.type is not None else None
    return returned is not None and returned.strip_typedefs().code != gdb.TYPE_CODE_VOID


# What in a line is no code: its comments, and its string and char literals.
NOT_CODE = re.compile(r"//.*|/\*.*?(\*/|$)|\"(\\.|[^\"\\])*\"|'(\\.|[^'\\])*'")


def returns_as_it_runs(source):
    """Whether a line holds a return statement, so that a frame whose last
    step is that line makes its value only as the line runs (a function on
    one line, or one whose `return` shares its line with the closing `}`):
    that step, about to run it, has no value to show yet."""
    return re.search(r"\breturn\b", NOT_CODE.sub(" ", source or "")) is not None


class Returned(gdb.FinishBreakpoint):
    """Catches what a function returns, for the step of its last line; for
    the recorded function, stops the program there too: stepping out of it
    into a caller without line information, as main's is, would otherwise
    run on to the program's exit, and its return be taken for an exit."""

    def __init__(self, frame, step_index, returns, stops):
        super().__init__(frame, internal=True)
        self.step_index = step_index
        self.returns = returns
        self.stops = stops
        self.catches = returns_something(frame.function())
        self.frame_number = None  # the frame's number (FrameNumbers), where one is given

    def stop(self):
        if self.catches and self.step_index is not None:
            self.returns.append((self.step_index, self.return_value))
        return self.stops

    def out_of_scope(self):
        pass


class Started(gdb.Breakpoint):
    """Counts the threads the program starts, and lets it go on."""

    def __init__(self, function):
        super().__init__(function, internal=True)
        self.started = 0

    def stop(self):
        self.started += 1
        return False


class Watchdog(threading.Thread):
    """Calls overran once a command watched runs past its seconds: one
    thread for the whole recording, as a thread a command would cost more
    than many a step."""

    def __init__(self, overran):
        super().__init__(daemon=True)
        self.overran = overran
        self.deadline = None
        self.changed = threading.Condition()

    def watch(self, seconds):
        with self.changed:
            self.deadline = time.monotonic() + seconds if seconds else None
            if seconds:
                self.changed.notify()

    def run(self):
        with self.changed:
            while True:
                if self.deadline is None:
                    self.changed.wait()
                elif time.monotonic() >= self.deadline:
                    self.overran()
                else:
                    self.changed.wait(self.deadline - time.monotonic())


@dataclasses.dataclass
class Returns:
    """The catches on the frames' returns, and the values they caught."""

    caught: list = dataclasses.field(default_factory=list)  # (index of the step that returned, gdb.Value) not yet taken
    watched: dict = dataclasses.field(default_factory=dict)  # depth -> Returned, for the frames whose return is caught
    start: object = None  # the Returned where the recorded function returns


class FrameNumbers:
    """A number for each live frame, to tell a frame from a later one."""

    def __init__(self):
        self.seen = []  # (gdb.Frame, number): the live frames
        self.numbered = 0

    def number_of(self, frame):
        """A number for the frame that stays the same while it lives: a later
        call, even at the same place on the stack, gets a number of its own."""
        for seen, number in self.seen:
            if seen == frame:
                return number
        self.numbered += 1
        self.seen.append((frame, self.numbered))
        return self.numbered

    def forget_returned(self, frames):
        """Forgets the frames that have returned, once frames are the live ones."""
        self.seen = [(seen, number) for seen, number in self.seen if any(seen == f for f in frames)]


class Output:
    """What the program writes to its terminal, which trace/run copies into
    a file."""

    def __init__(self, terminal, path):
        self.terminal = terminal  # trace/run's side of the terminal, or None
        self.path = path
        self.file = None

    def so_far(self):
        """What the program wrote to its terminal so far. A read of the
        terminal sees every byte written before it, and trace/run copies
        them as they come, taking each chunk and writing it with the file
        locked: once nothing is left to read with the file locked, the
        file has them all."""
        try:
            if self.file is None:
                self.file = open(self.path, "rb")
        except OSError:
            return b""
        locked = self.terminal is not None and self.drained()
        try:
            self.file.seek(0)
            return self.file.read()
        except OSError:
            return b""
        finally:
            if locked:
                fcntl.flock(self.file.fileno(), fcntl.LOCK_UN)

    def drained(self):
        """Locks the file once the terminal holds nothing more to copy, or
        after a second; whether it is locked."""
        waiting = select.poll()
        waiting.register(self.terminal, select.POLLIN)
        deadline = time.monotonic() + 1
        while True:
            try:
                fcntl.flock(self.file.fileno(), fcntl.LOCK_EX)
            except OSError:
                return False
            if not any(e & select.POLLIN for _, e in waiting.poll(0)) or time.monotonic() > deadline:
                return True
            fcntl.flock(self.file.fileno(), fcntl.LOCK_UN)
            time.sleep(0.0005)


class Recorder:
    """Steps the program from the recorded function's first line, and writes
    down what each step saw."""

    def __init__(self, settings):
        self.settings = settings
        self.code = own.OwnCode(settings)
        self.named = {}  # a file's path -> its name in the record, worked out once
        self.reader = read.Reader(self.code.own_file, self.name_of)
        self.steps = []
        self.returns = Returns()
        self.numbers = FrameNumbers()
        self.log = memcheck_said.ValgrindLog(settings.log, settings.pid)
        self.output = Output(settings.terminal, settings.output)
        self.counted = memcheck_said.ErrorCount()
        self.leaks = []
        self.current = None  # the index of the step whose line is running
        self.signal = None
        self.start_key = None
        self.failure = None
        self.ended = None
        self.thread_starts = None  # counts the threads the program starts
        self.straight = straight.StraightLines(self.code)
        self.watchdog = Watchdog(self.overran)
        self.watchdog.start()
        gdb.events.stop.connect(self.stopped)

    def name_of(self, path):
        """A file as the record names it, once for each path: working it out
        resolves the path's links, some 0.6 ms of a step's 2.3."""
        name = self.named.get(path)
        if name is None:
            name = self.named[path] = self.code.name_of(path)
        return name

    # Events and the log ------------------------------------------------------

    def stopped(self, event):
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            self.signal = event.stop_signal

    def command(self, words, at):
        """Runs a gdb command that lets the program run; returns the log it added."""
        if words == "continue":
            words = self.continuing()
        try:
            gdb.execute(words, to_string=True)
        except gdb.error:
            pass  # the program exited or was ended: alive() says so
        said = self.log.take(at)
        if at != "after" and alive():
            self.counted.take(at, said)
        return said

    def continuing(self):
        """The command that lets the program go on from where it stopped.
        From a breakpoint, gdb's `continue` first takes it out, steps one
        instruction and puts it back: seven packets to valgrind, which needs
        none of them, as it stops at a breakpoint before the instruction
        there runs and goes on past it when resumed. A `jump` to where the
        program is (one packet, a register gdb writes) goes on at once. Not
        where a breakpoint follows the one-byte instruction there: gdb takes
        a stop just past a breakpoint for a stop at it (an x86 breakpoint's
        trap is one byte on), and would turn the next line's stop into one
        at this line again; nor with a signal to give the program, which a
        `jump` would throw away."""
        if self.signal is not None or not alive():
            return "continue"
        at = gdb.newest_frame().pc()
        if at + 1 in self.straight.addresses:
            return "continue"
        return "jump *%#x" % at

    def overran(self):
        # The record up to the line is kept: how it ended says the rest.
        self.ended = "time"
        self.write()
        os._exit(0)  # trace/run ends valgrind

    def interrupted(self, text):
        """Whether memcheck stopped the program, in the middle of a line, to
        report an error (or its exit): valgrind's gdbserver does that with a
        SIGTRAP, which gdb, when it is stepping in the line, never shows."""
        if "vgdb me" not in text or not alive():
            return False
        return "It stopped with signal SIGTRAP" in gdb.execute("info program", to_string=True)

    # Frames ------------------------------------------------------------------

    def called_from_elsewhere(self):
        """The outermost frame of the program's own that code stepping goes
        over called (a skipped function, a library's callback), or None:
        such a frame is at a line's breakpoint, but no step of the record."""
        found, inner, frame = None, None, gdb.newest_frame()
        while frame is not None:
            function = frame.function()
            if function is not None and symbol_key(function) == self.start_key:
                return found
            if self.code.own_function(frame):
                inner = frame
            elif inner is not None:
                found, inner = inner, None
            frame = frame.older()
        return found

    def traced_frames(self):
        """The frames from the recorded function's inward, outermost first;
        empty once it has returned."""
        if not alive():
            return []
        frames = []
        frame = gdb.newest_frame()
        while frame is not None:
            function = frame.function()
            if function is not None and symbol_key(function) == self.start_key:
                return list(reversed(frames + [frame]))
            if self.code.own_function(frame):
                frames.append(frame)
            frame = frame.older()
        return []

    def frame_of(self, frame, number, variables):
        function = frame.function()
        sal = frame.find_sal()
        symtab = sal.symtab or function.symtab
        try:
            block = frame.block()
            while block.function is None and block.superblock is not None:
                block = block.superblock
            last_line = gdb.find_pc_line(block.end - 1).line
        except RuntimeError:  # no block: the line is all that is known
            last_line = sal.line
        return {
            "function": names.function_name(function.name),
            "file": self.name_of(symtab.fullname()),
            "line": sal.line,
            "first_line": function.line,
            "last_line": max(last_line, sal.line),
            "key": number,
            "variables": variables["variables"],
        }

    # Steps -------------------------------------------------------------------

    def snapshot(self, frames, numbers):
        ran = self.steps[self.current]["source"] if self.current is not None and self.steps else ""
        sal = frames[-1].find_sal()
        symtab = sal.symtab or frames[-1].function().symtab
        source = self.code.source_line(self.name_of(symtab.fullname()), sal.line)
        observed = self.reader.snapshot(frames, numbers, ran, source)
        taken = [self.frame_of(frame, number, variables)
                 for frame, number, variables in zip(frames, numbers, observed["frames"])]
        return {
            "file": taken[-1]["file"],
            "line": sal.line,
            "source": source,
            "frames": taken,
            "globals": observed["globals"],
            "objects": observed["objects"],
            "gone": observed["gone"],
            "output": self.output.so_far().decode("utf-8", "replace"),
            "after": self.current,
        }

    def take_returns(self):
        """Puts each caught return value into the step of the function's last
        line, where it is that call's result: an object just made is reached
        through it until the caller stores it."""
        for index, value in self.returns.caught:
            step = self.steps[index]
            if returns_as_it_runs(step["source"]):
                continue  # the value is made as the line runs: the caller's next step stores it
            variable, objects = self.reader.returned(value)
            step["frames"][-1]["variables"].append(variable)
            kept = {o["address"]: o for o in step["objects"]}
            for found in objects:
                # A block first seen untyped takes the returned pointer's type at this step already.
                if found["address"] not in kept or kept[found["address"]]["type"] != found["type"]:
                    kept[found["address"]] = found
            step["objects"] = list(kept.values())
        self.returns.caught.clear()

    def watch(self, frames, number):
        """Sets a catch on the return of each new frame that returns a value;
        number: the innermost frame's. A call made where one just returned,
        with no step of its caller between, is a new frame at the same depth."""
        for depth in [d for d in self.returns.watched if d >= len(frames)]:
            del self.returns.watched[depth]
        depth = len(frames) - 1
        watched = self.returns.watched.get(depth)
        if depth == 0:
            if self.returns.start is not None:
                self.returns.start.step_index = len(self.steps) - 1
        elif watched is None or watched.frame_number != number or not watched.is_valid():
            self.returns.watched.pop(depth, None)
            if returns_something(frames[-1].function()):
                try:
                    catch = Returned(frames[-1], len(self.steps) - 1, self.returns.caught, False)
                except (gdb.error, ValueError):
                    return  # an inlined frame has no return to catch
                catch.frame_number = number
                self.returns.watched[depth] = catch
        else:
            watched.step_index = len(self.steps) - 1

    def reach_start(self):
        """Runs the program to the first line of the recorded function."""
        start_name = self.settings.start
        gdb.execute("set breakpoint pending off")
        try:
            gdb.execute("break " + start_name, to_string=True)
        except gdb.error as failure:
            if "No symbol table" in str(failure):
                self.failure = ("no function %s to start from: the program has no symbols at all (stripped?); build "
                                "it with -g -O0, or give trace/run its .c or .cpp file" % start_name)
            else:
                self.failure = ("no function %s to start from (gdb says: %s); a program stripped of its symbols has "
                                "none" % (start_name, str(failure).rstrip(".")))
            return False
        start = gdb.breakpoints()[-1]
        while True:
            self.command("continue", None)
            if not alive():
                self.failure = "the program ended before %s began" % start_name
                return False
            if self.signal:
                self.failure = "the program received %s before %s began" % (self.signal, start_name)
                return False
            if start.hit_count > 0:
                break  # without line information, the check below says so
        start.delete()
        try:
            self.thread_starts = Started("pthread_create")
        except gdb.error:
            pass  # a program without threads, linked without them
        # The breakpoint may stop in code inlined into the function: its
        # frame is the innermost one of that name.
        frame = gdb.newest_frame()
        while frame is not None and not (
                frame.function() is not None and names.is_named(frame.function().name, start_name)):
            frame = frame.older()
        function = (frame or gdb.newest_frame()).function()
        if function is None:
            self.failure = ("the program has no line information for %s: it must be built with -g and without "
                            "optimisation (-O0)" % start_name)
            return False
        self.start_key = symbol_key(function)
        self.code.program_file = function.symtab.objfile.filename
        if frame is not None and frame.older() is not None:
            self.returns.start = Returned(frame, None, self.returns.caught, True)
        self.reader.start()
        return True

    def advance(self, here):
        """Runs the program to the next line; a stop of memcheck's in the
        middle of it is not a line of its own: back to the frame of the
        line, and on with it."""
        newest = gdb.newest_frame()
        if not self.code.own_function(newest):
            how = "finish"
        elif newest == here and self.straight.runs_straight(here):
            how = "continue"
        else:
            how = "step"
        text = self.command(how, self.current)
        while self.interrupted(text):
            if how == "continue":
                text = self.command("continue", self.current)
                continue
            frame, inner = gdb.newest_frame(), None
            while frame is not None and frame != here:
                inner, frame = frame, frame.older()
            if frame is None:
                return  # the line's frame is gone: go on from where the program is
            if inner is None:
                text = self.command("step", self.current)
            else:
                inner.select()
                text = self.command("finish", self.current)

    def run(self):
        if not self.reach_start():
            return
        try:
            self.record()
        finally:
            self.watchdog.watch(None)

    def record(self):
        lines = []  # for each frame, outermost first: (its number, the line last recorded, that step's index)
        while True:
            if alive() and gdb.selected_thread().num != 1:
                self.command("continue", self.current)  # another thread at a line's breakpoint
                continue
            frames = self.traced_frames()
            self.take_returns()
            if not frames:
                self.ended = "signal" if self.signal else "exited" if self.log.at_exit or not alive() else "returned"
                if self.ended != "signal":
                    self.steps.append(self.final_step())
                break
            elsewhere = self.called_from_elsewhere()
            if elsewhere is not None:
                elsewhere.select()
                self.command("finish", self.current)
                continue
            if not self.code.at_own_line(frames[-1]):
                # Library code inlined into one of the program's functions,
                # or a skipped function memcheck stopped in: no line of the
                # program's own to record.
                self.advance(frames[-1])
                continue
            self.numbers.forget_returned(frames)
            numbers = [self.numbers.number_of(f) for f in frames]
            line = frames[-1].find_sal().line
            depth = len(frames)
            if len(lines) >= depth and lines[depth - 1][:2] == (numbers[-1], line) and all(
                    lines[i][0] == numbers[i] for i in range(depth)):
                # A line that a call returns into, or that memcheck stopped
                # in, is the step already taken.
                self.current = lines[depth - 1][2]
                lines = lines[:depth]
            else:
                if len(self.steps) == self.settings.steps:
                    self.ended = "steps"
                    break
                if depth > self.settings.depth:
                    self.ended = "depth"  # a recursion that never reaches its end, as a rule
                    break
                self.steps.append(self.snapshot(frames, numbers))
                # gdb cannot be made to stop a `step` that never leaves its
                # line, nor tell a line that loops within itself: the
                # recording ends when no new step comes, the failure said.
                self.watchdog.watch(LINE_SECONDS)
                if len(lines) > depth and lines[depth - 1][0] == numbers[-1] and lines[depth - 1][2] is not None:
                    # Returned, and on past the rest of the caller's line:
                    # what changed last was that line's doing.
                    self.steps[-1]["after"] = lines[depth - 1][2]
                self.current = len(self.steps) - 1
                outer = [lines[i] if i < len(lines) and lines[i][0] == numbers[i] else (numbers[i], None, None)
                         for i in range(depth - 1)]
                lines = outer + [(numbers[-1], line, self.current)]
                self.watch(frames, numbers[-1])
                if len(self.steps[-1]["output"]) > MOST_OUTPUT:
                    self.ended = "output"
                    break
            if self.signal:
                self.ended = "signal"
                break
            self.advance(frames[-1])

    def final_step(self):
        """The step after the recorded function returned, or the program
        exited: no frame, the globals, and what changed of the objects."""
        last = self.steps[-1] if self.steps else {"globals": [], "output": ""}
        if alive():
            ran = self.steps[self.current]["source"] if self.current is not None and self.steps else ""
            observed = self.reader.snapshot([], [], ran)
            globals_, objects, gone = observed["globals"], observed["objects"], observed["gone"]
        else:
            # Nothing to read: the globals as last seen, and every stack object gone with its frame.
            globals_, objects = last["globals"], []
            gone = [a for a, k in self.reader.known.items() if k.place == "stack"]
        return {"file": None, "line": None, "source": None, "final": True, "frames": [], "globals": globals_,
                "objects": objects, "gone": gone, "output": self.output.so_far().decode("utf-8", "replace"),
                "after": self.current}

    def to_the_end(self):
        """After the recorded function: to the program's exit, where memcheck
        is asked for the blocks definitely lost; or, when the recording was
        stopped, the program is killed."""
        # Nothing is read from here on: every breakpoint goes, the reader's
        # too, so that the rest of the run stops only where memcheck stops it.
        for catch in [*self.returns.watched.values(), self.returns.start, self.thread_starts,
                      *self.straight.breakpoints(), *gdb.breakpoints()]:
            if catch is not None and catch.is_valid():
                catch.delete()
        if self.ended in ("steps", "output", "depth"):
            if alive():
                gdb.execute("kill", to_string=True)
            return
        if self.ended == "signal":
            # The signal goes to the program, which it ends; memcheck says so.
            self.command("continue", self.current)
            return
        searched = False
        while alive():
            if self.log.at_exit and not searched:
                self.leak_search()
                self.output_at_exit()
                searched = True
            self.command("continue", "after")
            if self.signal and self.ended != "signal":
                self.ended = "signal"  # after the recorded function returned

    def output_at_exit(self):
        """The final step's output, once the program is at its exit: what
        exit flushed from the C library's buffers after main returned (a
        last printf with no line end) is the run's output too."""
        final = self.steps[-1] if self.steps and self.steps[-1].get("final") else None
        if final is not None:
            final["output"] = self.output.so_far().decode("utf-8", "replace")

    def leak_search(self):
        """Asks memcheck for each block definitely lost, with its loss record."""
        found = gdb.execute("monitor leak_check full definiteleak any", to_string=True)
        for record in memlog.read(found).leaks:
            number = record.lost["record"]
            if number is None:
                continue
            listed = gdb.execute("monitor block_list %d" % number, to_string=True)
            blocks = statuses.block_addresses(listed)
            self.leaks.append({"lines": record.lines, "blocks": blocks})
            final = self.steps[-1] if self.steps and self.steps[-1].get("final") else None
            if final is not None:
                # A lost block no step saw (realloc's new block, its result thrown away) is drawn at the end.
                try:
                    final["objects"] += self.reader.blocks(blocks)
                except gdb.error:
                    pass

    def write(self):
        # json.dumps, not json.dump: only a whole string's encoding takes the
        # json module's C encoder (five times as fast on a long run's steps).
        with open(self.settings.observations, "w", encoding="utf-8") as written:
            written.write(json.dumps(self.observations()))

    def observations(self):
        return {
            "program": self.settings.program,
            "input": self.settings.input,
            "from": self.settings.start,
            "sources": self.code.sources(),
            "failure": self.failure,
            "steps": self.steps,
            "log": self.log.parts,
            "counted": self.counted.grown,
            "leaks": self.leaks,
            "ended": {"how": self.ended, "signal": self.signal if self.ended == "signal" else None},
        }


def skips(settings):
    """The skip commands that make `step` go over all but the program's own
    functions: the C++ library's, valgrind's stand-ins for malloc and the
    like, the system's headers at any depth, and those the settings name.
    The C library is stepped over as any code without line information is:
    its separate debug information is left unloaded."""
    commands = ["-rfu ^(std|__gnu_cxx)::", "-rfu ^operator.(new|delete)", "-rfu ^_vgr"]
    for folder in settings.system_folders:
        commands += ["-gfi " + folder + "/*" * depth for depth in range(1, SYSTEM_DEPTH + 1)]
    commands += ["-gfi " + glob for glob in settings.skip_files]
    commands += ["-rfu " + regex for regex in settings.skip_functions]
    return commands


def handed_over(descriptor):
    """valgrind's memory, as trace/run hands it over on the socket given
    once valgrind has started the program; None where it could not be
    opened, and the program's bytes come through gdb."""
    if descriptor is None:
        return None
    with socket.socket(fileno=descriptor) as handover:
        handover.settimeout(30)
        try:
            _, descriptors, _, _ = socket.recv_fds(handover, 1, 1)
        except OSError:
            return None
    return descriptors[0] if descriptors else None


def main(settings):
    # past-main: main's caller is a frame too, for the stop where main returns.
    # always-inserted: breakpoints stay in while the program is stopped, not
    # taken out and put back at every step; trust-readonly-sections: the
    # program's code is read from its file, not through vgdb. A dcache
    # line of 256 bytes: the stack a step reads (frames, locals) comes in
    # a packet or two, where 64-byte lines took four; a packet's time
    # grows with its bytes, and lines of 1 KiB made the trace of
    # grow_list's 100 nodes 5.33 s where these make it 4.61. No frame's
    # arguments in what gdb says at a stop, which nothing reads: printing
    # them read a line of the stack at every step.
    for setting in ("pagination off", "confirm off", "print pretty off", "backtrace past-main on",
                    "debug-file-directory", "width unlimited", "breakpoint always-inserted on",
                    "trust-readonly-sections on", "dcache line-size 256", "print frame-arguments none"):
        gdb.execute("set " + setting)
    try:
        gdb.execute("set debuginfod enabled off", to_string=True)
    except gdb.error:
        pass  # a gdb built without debuginfod
    for skipped in skips(settings):
        gdb.execute("skip " + skipped, to_string=True)
    # trace/run hands valgrind's memory over once valgrind waits for gdb:
    # connecting only then, vgdb finds it at once, where before it, vgdb
    # would wait a whole second to look again.
    process_memory = handed_over(settings.handover)
    # vgdb wakes valgrind's gdbserver by force once the program has been
    # blocked in a system call for --max-invoke-ms: 10, not its 100, where
    # the program's exit waited for it, some 35 to 90 ms of a small
    # program's trace.
    gdb.execute("target remote | vgdb --vgdb-prefix='%s' --wait=30 --max-invoke-ms=10 --pid=%d"
                % (settings.vgdb_prefix.replace("'", "'\\''"), settings.pid), to_string=True)
    memory.use_process_memory(process_memory)
    # All of the program's memory is cached as the stack is, in the same
    # cache, which gdb empties whenever the program runs: a value read
    # twice at one stop (a reference's referent, a field) costs one packet.
    gdb.execute("mem 0x0 0xffffffffffffffff rw cache", to_string=True)
    READING.join()
    global read
    import read  # noqa: E402  (imported by READING: here it is only named)
    recorder = Recorder(settings)
    try:
        recorder.run()
        if recorder.failure is None:
            recorder.to_the_end()
        elif alive():
            gdb.execute("kill", to_string=True)
    finally:
        started = recorder.thread_starts.started if recorder.thread_starts else 0
        if started:
            print("trace: the program started %d more thread%s: only its first thread is traced"
                  % (started, "" if started == 1 else "s"))
        recorder.write()


try:
    main(Settings.from_json(trace_settings))  # noqa: F821  (given to gdb by trace/run, before this file)
except Unreadable as unreadable:
    print("trace: the recorder cannot read its settings: %s" % unreadable, file=sys.stderr)
    os._exit(1)
except Exception:  # gdb would print it and exit 0: say it, and fail
    print("trace: the recorder failed, at no fault of the program's:\n" + traceback.format_exc(), file=sys.stderr)
    try:
        if alive():
            gdb.execute("kill", to_string=True)
    except gdb.error:
        pass
    os._exit(1)
