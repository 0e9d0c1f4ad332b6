# gdb commands for looking at list_demo's cells in a session of your own,
# from any folder:
#
#     gdb -x trace/list_demo.gdb build/debug/bin/list_demo
#
# They are trace.gdb's, for any program (`cells head` prints the chain of
# cells from a reference; `print *head` prints a cell as {value = 37, next =
# 0x4a9d090}; under valgrind's memcheck a field never set shows as ?), with
# list_demo's own: `step` goes over the cell's constructor and the writer too.

# trace.gdb is found beside this file. gdb tells a command file nothing of
# where it is, but holds it open while it runs: its folder is that of the
# newest .gdb file gdb has open with trace.gdb beside it.
python
import os


def _list_demo_folder():
    for fd in sorted(os.listdir("/proc/self/fd"), key=int, reverse=True):
        try:
            path = os.readlink("/proc/self/fd/" + fd)
        except OSError:
            continue
        folder = os.path.dirname(path)
        if path.endswith(".gdb") and os.path.isfile(os.path.join(folder, "trace.gdb")):
            return folder
    raise gdb.GdbError("list_demo.gdb: cannot tell which folder it is in, so trace.gdb is not loaded")


gdb.execute("source " + os.path.join(_list_demo_folder(), "trace.gdb"))
del _list_demo_folder
for skipped in ("-gfi */src/app/writer.cpp", "-gfi */src/app/system_*.cpp", "-rfu ^cell::cell"):
    gdb.execute("skip " + skipped, to_string=True)  # quietly, as trace.gdb's own
end
