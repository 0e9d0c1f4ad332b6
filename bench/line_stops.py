"""The least a trace through gdb and vgdb can cost: gdb, connected to a
program under memcheck as trace/run connects it, stops at every line of the
program's own main file and goes on, reading nothing. bench/trace runs it:

    gdb -nx -batch -ex "python stops_at = (PREFIX, PID)" -x bench/line_stops.py PROGRAM

It goes on from a breakpoint by a `jump` to where the program is, as the
recorder does, and writes the stops it made to standard output."""

import gdb

prefix, pid = stops_at  # noqa: F821  (given by bench/trace, before this file)
for setting in ("pagination off", "confirm off", "breakpoint always-inserted on", "debug-file-directory",
                "trust-readonly-sections on"):
    gdb.execute("set " + setting)
gdb.execute("target remote | vgdb --vgdb-prefix='%s' --wait=30 --max-invoke-ms=10 --pid=%d" % (prefix, pid), to_string=True)
# A breakpoint at each address where a line of the main file begins, as the
# trace's steps begin: a `for` line begins three times, at its start, its
# test and its step.
own = gdb.lookup_global_symbol("main").symtab
starts = sorted({entry.pc for entry in own.linetable() if entry.line > 0 and getattr(entry, "is_stmt", True)})
placed = [gdb.Breakpoint("*%#x" % pc, internal=True) for pc in starts]
stops = 0
gdb.execute("continue", to_string=True)
while gdb.selected_inferior().pid != 0 and gdb.selected_frame().find_sal().symtab is not None:
    stops += 1
    gdb.execute("jump *$pc", to_string=True)
for breakpoint in placed:
    breakpoint.delete()
while gdb.selected_inferior().pid != 0:
    gdb.execute("continue", to_string=True)
print("stops", stops)
