"""Records a program's run, line by line, as gdb sees it; shape.py makes the record of it.

gdb runs this with the program stopped under valgrind's memcheck, which waits
for it on vgdb. It steps from the first line of one function (run, unless told
otherwise) into the project's own functions, over the writer, the C++ library
and the C library, to that function's return, and on to the program's exit.
At each line about to run it takes the frames with their references and
values, the memory of every cell known so far, and the output so far; after
each line, the part of valgrind's log that the line added (memcheck's errors).
At the exit it asks memcheck for the blocks definitely lost. It writes all of
that down as observations, for trace/run to shape into trace.json: one object
of
  from      the function recorded
  failure   why nothing could be recorded, or null
  steps     each {file, line, source, frames, memory, output, after}: the
            frames as trace.json has them, but with each reference's address
            (and unset, optimized_out) and each stack cell's cell_address;
            memory, each known cell's {address, place, frame, frame_key,
            block_size, bytes: live | partial | gone, value, next,
            value_unset, next_unset}; after, the index of the step whose
            line ran last
  log       [the index of the step whose line ran, null before the function
            began or "after" it returned, the text valgrind's log gained]
  leaks     each definitely lost loss record: its lines, and its blocks'
            [address, size]
  ended     {how, signal}, as trace.json's ended has them

Its settings come from the environment, set by trace/run, and are read when it
starts:
  LIST_DEMO_TRACE_PID           valgrind's process, to reach through vgdb
  LIST_DEMO_TRACE_ROOT          the project's folder: only its files are stepped through
  LIST_DEMO_TRACE_FROM          the function whose run is recorded
  LIST_DEMO_TRACE_OUTPUT        the file that receives the program's standard output
  LIST_DEMO_TRACE_TERMINAL      trace/run's side of the program's terminal, which
                                trace/run copies into that file
  LIST_DEMO_TRACE_LOG           valgrind's log
  LIST_DEMO_TRACE_OBSERVATIONS  the file to write the observations into
  LIST_DEMO_TRACE_STEPS         the most steps to record; a run longer than that
                                (a walk that loops) is stopped there
"""

import json
import os
import select
import sys
import time
import traceback

import gdb

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cells  # noqa: E402  (the modules beside this one)
import shape  # noqa: E402

MOST_OUTPUT = 64 * 1024  # far above anything the run writes


class Settings:
    def __init__(self, environment):
        self.pid = environment["LIST_DEMO_TRACE_PID"]
        self.root = os.path.realpath(environment["LIST_DEMO_TRACE_ROOT"])
        self.start = environment.get("LIST_DEMO_TRACE_FROM", "run")
        self.output = environment["LIST_DEMO_TRACE_OUTPUT"]
        terminal = environment.get("LIST_DEMO_TRACE_TERMINAL")
        self.terminal = int(terminal) if terminal else None
        self.log = environment["LIST_DEMO_TRACE_LOG"]
        self.observations = environment["LIST_DEMO_TRACE_OBSERVATIONS"]
        self.most_steps = int(environment.get("LIST_DEMO_TRACE_STEPS", "400"))


def source_line(path, line):
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            lines = source.read().splitlines()
        return lines[line - 1] if 0 < line <= len(lines) else ""
    except OSError:
        return ""


def symbol_key(symbol):
    """What tells one function from another: not its name alone, which a
    lambda inside it may share, but where it is written."""
    symtab = symbol.symtab
    return (symtab.fullname() if symtab else "", symbol.line, symbol.name)


def alive():
    return gdb.selected_inferior().pid != 0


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


class Return(gdb.FinishBreakpoint):
    """Stops the program where the recorded function returns. Stepping out of
    it into a caller without line information, as main's is once the C
    library's debug information is left unloaded, would otherwise run on to
    the program's exit, and its return would be taken for an exit."""

    def __init__(self, frame):
        super().__init__(frame, internal=True)

    def stop(self):
        return True

    def out_of_scope(self):
        pass


class Recorder:
    def __init__(self, settings):
        self.settings = settings
        self.steps = []
        self.known = {}  # address -> where the cell lives, in the order the cells were first seen
        self.locations = {}  # address -> memcheck's description of an address where no cell is
        self.returns = []  # (index of the step that returned, gdb.Value) not yet taken
        self.watched = {}  # depth -> Returned, for the frames that return a cell
        self.frames_seen = []  # (gdb.Frame, number): the live frames, to tell a frame from a later one
        self.frames_numbered = 0
        self.log_read = 0
        self.log = []  # [the index of the step whose line added it, or "after", valgrind's text]
        self.leaks = []
        self.current = None  # the index of the step whose line is running
        self.signal = None
        self.start_key = None
        self.start_return = None  # the stop where the recorded function returns
        self.failure = None
        self.ended = None
        self.at_exit = False
        self.globals = []
        # What stepping goes over, as list_demo.gdb says: frames of those
        # are never recorded, even when an optimised build inlines them.
        self.skips = shape.skips(gdb.execute("info skip", to_string=True))
        gdb.events.stop.connect(self.stopped)

    def ours(self, symtab):
        return symtab is not None and os.path.realpath(symtab.fullname()).startswith(self.settings.root + os.sep)

    def in_project(self, frame):
        """Whether the frame is at a line of the project's own files."""
        return self.ours(frame.find_sal().symtab)

    def project_function(self, frame):
        """Whether the frame runs one of the project's functions that stepping
        goes into, perhaps at library code inlined into it (an optimised
        build)."""
        function = frame.function()
        if function is None or not self.ours(function.symtab):
            return False
        symtab = function.symtab
        return not shape.is_skipped(self.skips, function.name, (symtab.filename, symtab.fullname()))

    def stopped(self, event):
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            self.signal = event.stop_signal

    def take_log(self, at):
        """Keeps what valgrind's log gained since last asked, as made by the
        line of step at; returns it."""
        try:
            with open(self.settings.log, encoding="utf-8", errors="replace") as log:
                log.seek(self.log_read)
                text = log.read()
                self.log_read = log.tell()
        except OSError:
            return ""
        if text.strip():
            self.log.append([at, text])
        if "(action at exit)" in text:
            self.at_exit = True  # memcheck stopped the program as it exits
        return text

    def command(self, words, at):
        """Runs a gdb command that lets the program run; returns the log it added."""
        try:
            gdb.execute(words, to_string=True)
        except gdb.error:
            pass  # the program exited or was ended: alive() says so
        return self.take_log(at)

    def interrupted(self, text):
        """Whether memcheck stopped the program, in the middle of a line, to
        report an error (or its exit): valgrind's gdbserver does that with a
        SIGTRAP, which gdb, when it is stepping in the line, never shows."""
        if "vgdb me" not in text or not alive():
            return False
        return "It stopped with signal SIGTRAP" in gdb.execute("info program", to_string=True)

    def number_of(self, frame):
        """A number for the frame that stays the same while it lives: a later
        call, even at the same place on the stack, gets a number of its own."""
        for seen, number in self.frames_seen:
            if seen == frame:
                return number
        self.frames_numbered += 1
        self.frames_seen.append((frame, self.frames_numbered))
        return self.frames_numbered

    def forget_returned(self, frames):
        """Forgets the frames that have returned, once frames are the live ones."""
        self.frames_seen = [(seen, number) for seen, number in self.frames_seen if any(seen == f for f in frames)]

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
            if self.project_function(frame):
                frames.append(frame)
            frame = frame.older()
        return []

    def know(self, address, stack_of=None):
        """Adds the cell at address to those known, if a cell can be there."""
        if address is None:
            return
        if stack_of is not None:
            self.known[address] = stack_of
            return
        if address in self.known or address in self.locations:
            return
        found = cells.read_cell(address)
        where = self.location(address)
        if found is None or found["bytes"] == "gone":
            self.locations[address] = where
            return
        place = {"place": "heap"}
        if " stack" in where.split("\n")[0]:
            creator = where.split("created by ")[-1].split(" (")[0] if "created by " in where else "a function"
            place = {"place": "stack", "frame": shape.function_name(creator)}
        elif "block of size" in where:
            size = int(where.split("block of size ")[1].split()[0])
            if size < cells.cell_type().sizeof:
                place["block_size"] = size
        self.known[address] = place

    def location(self, address):
        if not cells.under_memcheck():
            return ""
        try:
            return gdb.execute("monitor v.info location %#x" % address, to_string=True).strip()
        except gdb.error:
            return ""

    def take_returns(self):
        """Puts each caught return value into the step of the function's last
        line, where it is that call's result: a cell just made by create is
        reached through it until the caller stores it."""
        for index, value in self.returns:
            step = self.steps[index]
            if value is None:
                reference = {"name": "return value", "address": None, "unset": False, "optimized_out": True}
            else:
                reference = {"name": "return value", "address": int(value) or None, "unset": False,
                             "optimized_out": False}
            self.know(reference["address"])
            step["frames"][-1]["references"].append(reference)
            if reference["address"] in self.known and all(m["address"] != reference["address"] for m in step["memory"]):
                step["memory"].append(self.memory_of(reference["address"], set()))
        self.returns.clear()

    def memory_of(self, address, live_frames):
        place = self.known[address]
        entry = {"address": address, "place": place["place"], "frame": place.get("frame"),
                 "frame_key": place.get("frame_key"), "block_size": place.get("block_size")}
        if place.get("frame_key") is not None and place["frame_key"] not in live_frames:
            entry.update(bytes="gone", value=None, next=None, value_unset=True, next_unset=True)
            return entry
        found = cells.read_cell(address)
        if found is None:
            found = {"bytes": "gone", "value": None, "next": None, "value_unset": True, "next_unset": True}
        entry.update(found)
        return entry

    def snapshot(self, frames):
        taken = []
        live = set()
        for frame in frames:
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
            number = self.number_of(frame)
            live.add(number)
            name = shape.function_name(function.name)
            references = cells.references(frame, sal.line)
            values = cells.values(frame, sal.line)
            for value in values:
                if value.get("cell_address") is not None:
                    self.know(value["cell_address"], {"place": "stack", "frame": name, "frame_key": number})
            for reference in references:
                self.know(reference["address"])
                if reference["address"] in self.locations:
                    reference["location"] = self.locations[reference["address"]]
            taken.append({
                "function": name,
                "file": os.path.relpath(os.path.realpath(symtab.fullname()), self.settings.root),
                "line": sal.line,
                "first_line": function.line,
                "last_line": max(last_line, sal.line),
                "references": references,
                "values": values,
            })
        held = []
        for name, symbol in self.globals:
            try:
                reference = dict(name=name, **cells.pointer(symbol.value()))
            except gdb.error:
                reference = {"name": name, "address": None, "unset": False, "optimized_out": True}
            self.know(reference["address"])
            held.append(reference)
        # Every cell a known cell's next reaches is known too.
        memory = []
        pending = list(self.known)
        done = set()
        while pending:
            address = pending.pop(0)
            if address in done:
                continue
            done.add(address)
            entry = self.memory_of(address, live)
            memory.append(entry)
            following = entry.get("next")
            if entry["bytes"] != "gone" and following is not None and not entry["next_unset"]:
                if following not in self.known:
                    self.know(following)
                    if following in self.known:
                        pending.append(following)
        written = self.output_so_far()
        sal = frames[-1].find_sal()
        return {
            "file": taken[-1]["file"],
            "line": sal.line,
            "source": source_line(sal.symtab.fullname(), sal.line),
            "frames": taken,
            "globals": held,
            "memory": memory,
            "output": written.decode("utf-8", "replace"),
            "after": self.current,
        }

    def output_so_far(self):
        """What the program wrote to its terminal so far. A read of the
        terminal sees every byte written before it, and trace/run copies
        them as they come: once nothing is left to read, the file has them."""
        if self.settings.terminal is not None:
            waiting = select.poll()
            waiting.register(self.settings.terminal, select.POLLIN)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline:
                events = [e for _, e in waiting.poll(0)]
                if not events or any(e & (select.POLLHUP | select.POLLERR) for e in events):
                    break
                time.sleep(0.0005)
        try:
            with open(self.settings.output, "rb") as output:
                return output.read()
        except OSError:
            return b""

    def watch(self, frames):
        """Sets a catch on the return of each new frame that returns a cell."""
        for depth in [d for d in self.watched if d >= len(frames)]:
            del self.watched[depth]
        innermost = frames[-1]
        depth = len(frames) - 1
        returns_cell = innermost.function().type.target()
        if depth > 0 and depth not in self.watched and returns_cell is not None and cells.is_cell_pointer(returns_cell):
            try:
                self.watched[depth] = Returned(innermost, len(self.steps) - 1, self.returns)
            except (gdb.error, ValueError):
                pass  # an inlined frame has no return to catch
        elif depth in self.watched:
            self.watched[depth].step_index = len(self.steps) - 1

    def reach_start(self):
        """Runs the program to the first line of the recorded function."""
        gdb.execute("set breakpoint pending off")
        try:
            gdb.execute("break " + self.settings.start, to_string=True)
        except gdb.error as failure:
            self.failure = "no function %s to start from: %s" % (self.settings.start, failure)
            return False
        start = gdb.breakpoints()[-1]
        while True:
            self.command("continue", None)
            if not alive():
                self.failure = "the program ended before %s began" % self.settings.start
                return False
            if self.signal:
                self.failure = "the program received %s before %s began" % (self.signal, self.settings.start)
                return False
            if start.hit_count > 0:
                break  # without line information, the check below says so
        start.delete()
        # The breakpoint may stop in code inlined into the function: its
        # frame is the innermost one of that name.
        frame = gdb.newest_frame()
        while frame is not None and not (
                frame.function() is not None and shape.function_name(frame.function().name) == self.settings.start):
            frame = frame.older()
        function = (frame or gdb.newest_frame()).function()
        if function is None:
            self.failure = ("the program has no line information for %s: it must be built with -g and without "
                            "optimisation, as the debug preset builds it" % self.settings.start)
            return False
        self.start_key = symbol_key(function)
        if frame is not None and frame.older() is not None:
            self.start_return = Return(frame)
        self.globals = self.global_references()
        return True

    def global_references(self):
        """The program's global and namespace-scope cell pointers: (the name
        the source gives, gdb.Symbol)."""
        found = []
        listed = gdb.execute("info variables -q -n -t cell", to_string=True)
        for name in shape.global_names(listed):
            symbol = gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)
            if symbol is not None and cells.is_cell_pointer(symbol.type) and self.ours(symbol.symtab):
                found.append((shape.function_name(name), symbol))
        return found

    def advance(self, here):
        """Runs the program to the next line; a stop of memcheck's in the
        middle of it is not a line of its own: back to the frame of the
        line, and on with it."""
        text = self.command("step" if self.project_function(gdb.newest_frame()) else "finish", self.current)
        while self.interrupted(text):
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
        lines = []  # for each frame, outermost first: (its number, the line last recorded, that step's index)
        while True:
            frames = self.traced_frames()
            self.take_returns()
            if not frames:
                self.ended = "signal" if self.signal else "exited" if self.at_exit or not alive() else "returned"
                break
            if not self.in_project(frames[-1]):
                # Library code inlined into one of the project's functions
                # (an optimised build): no line of the project's to record.
                self.advance(frames[-1])
                continue
            self.forget_returned(frames)
            numbers = [self.number_of(f) for f in frames]
            line = frames[-1].find_sal().line
            depth = len(frames)
            if len(lines) >= depth and lines[depth - 1][:2] == (numbers[-1], line) and all(
                    lines[i][0] == numbers[i] for i in range(depth)):
                # A line that a call returns into, or that memcheck stopped
                # in, is the step already taken.
                self.current = lines[depth - 1][2]
                lines = lines[:depth]
            else:
                if len(self.steps) == self.settings.most_steps:
                    self.ended = "steps"
                    break
                self.steps.append(self.snapshot(frames))
                if len(lines) > depth and lines[depth - 1][0] == numbers[-1] and lines[depth - 1][2] is not None:
                    # Returned, and on past the rest of the caller's line:
                    # what changed last was that line's doing.
                    self.steps[-1]["after"] = lines[depth - 1][2]
                self.current = len(self.steps) - 1
                outer = [lines[i] if i < len(lines) and lines[i][0] == numbers[i] else (numbers[i], None, None)
                         for i in range(depth - 1)]
                lines = outer + [(numbers[-1], line, self.current)]
                self.watch(frames)
                if len(self.steps[-1]["output"]) > MOST_OUTPUT:
                    self.ended = "output"
                    break
            if self.signal:
                self.ended = "signal"
                break
            self.advance(frames[-1])

    def to_the_end(self):
        """After the recorded function: to the program's exit, where memcheck
        is asked for the blocks definitely lost; or, when the recording was
        stopped, the program is killed."""
        for catch in [*self.watched.values(), self.start_return]:
            if catch is not None and catch.is_valid():
                catch.delete()
        if self.ended in ("steps", "output"):
            if alive():
                gdb.execute("kill", to_string=True)
            return
        if self.ended == "signal":
            # The signal goes to the program, which it ends; memcheck says so.
            self.command("continue", self.current)
            return
        searched = False
        while alive():
            if self.at_exit and not searched:
                self.leak_search()
                searched = True
            self.command("continue", "after")
            if self.signal and self.ended != "signal":
                self.ended = "signal"  # after the recorded function returned

    def leak_search(self):
        found = gdb.execute("monitor leak_check full definiteleak", to_string=True)
        blocks = shape.log_blocks(found)
        for number, headline in shape.loss_records(found):
            listed = gdb.execute("monitor block_list %d" % number, to_string=True)
            lines = next((b for b in blocks if b[0] == headline), [headline])
            self.leaks.append({"lines": lines, "blocks": shape.block_addresses(listed)})

    def observations(self):
        return {
            "from": self.settings.start,
            "failure": self.failure,
            "steps": self.steps,
            "log": self.log,
            "leaks": self.leaks,
            "ended": {"how": self.ended, "signal": self.signal if self.ended == "signal" else None},
        }


def main():
    settings = Settings(os.environ)
    # past-main: main's caller is a frame too, for the stop where main returns.
    for setting in ("pagination off", "confirm off", "print pretty off", "backtrace past-main on"):
        gdb.execute("set " + setting)
    # The learner's own commands: what stepping goes into, and over.
    gdb.execute("source " + os.path.join(HERE, "list_demo.gdb"), to_string=True)
    gdb.execute("target remote | vgdb --wait=30 --pid=" + settings.pid, to_string=True)
    recorder = Recorder(settings)
    try:
        recorder.run()
        if recorder.failure is None:
            recorder.to_the_end()
        elif alive():
            gdb.execute("kill", to_string=True)
    finally:
        with open(settings.observations, "w", encoding="utf-8") as written:
            json.dump(recorder.observations(), written)


try:
    main()
except Exception:  # gdb would print it and exit 0: say it, and fail
    print("trace: the recorder failed, at no fault of the program's:\n" + traceback.format_exc(), file=sys.stderr)
    try:
        if alive():
            gdb.execute("kill", to_string=True)
    except gdb.error:
        pass
    os._exit(1)
