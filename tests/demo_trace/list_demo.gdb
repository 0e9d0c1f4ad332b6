# gdb commands for looking at list_demo's cells in a session of your own,
# from any folder:
#
#     gdb -x tests/demo_trace/list_demo.gdb build/debug/bin/list_demo
#
# They are the trace's trace/trace.gdb, for any program (`chain head` prints
# the chain of cells from a reference, and `cells head`, named after
# list_demo's type, does the same; `print *head` prints a cell as {value =
# 37, next = 0x4a9d090}; under valgrind's memcheck a field never set shows
# as ?), with list_demo's own: `step` goes over the cell's constructor and
# the writer too.

# trace/trace.gdb is found from this file's folder, tests/demo_trace. gdb
# tells a command file nothing of where it is, but holds it open while it
# runs: its folder is that of the newest .gdb file gdb has open with
# ../../trace/trace.gdb from it.
python
import os


def _list_demo_trace_gdb():
    for fd in sorted(os.listdir("/proc/self/fd"), key=int, reverse=True):
        try:
            path = os.readlink("/proc/self/fd/" + fd)
        except OSError:
            continue
        found = os.path.join(os.path.dirname(path), os.pardir, os.pardir, "trace", "trace.gdb")
        if path.endswith(".gdb") and os.path.isfile(found):
            return os.path.normpath(found)
    raise gdb.GdbError("list_demo.gdb: cannot tell which folder it is in, so trace/trace.gdb is not loaded")


gdb.execute("source " + _list_demo_trace_gdb())
del _list_demo_trace_gdb
for skipped in ("-gfi */src/app/writer.cpp", "-gfi */src/app/system_*.cpp", "-rfu ^cell::cell"):
    gdb.execute("skip " + skipped, to_string=True)  # quietly, as trace.gdb's own
end
alias cells = chain
