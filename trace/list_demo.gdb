# gdb commands for looking at list_demo's cells in a session of your own,
# from any folder:
#
#     gdb -x trace/list_demo.gdb build/debug/bin/list_demo
#
# `cells head` prints the chain of cells from a reference: each cell's
# address, value and next, stopping at the last cell or where the list loops
# back. `print *head` prints a cell as {value = 37, next = 0x4a9d090}. Under
# valgrind's memcheck a field that was never set shows as ? in both.

# cells.py and printers.py are found beside this file. gdb tells a command
# file nothing of where it is, but holds it open while it runs: its folder is
# that of the newest .gdb file gdb has open with cells.py beside it.
python
import os
import sys


def _list_demo_folder():
    for fd in sorted(os.listdir("/proc/self/fd"), key=int, reverse=True):
        try:
            path = os.readlink("/proc/self/fd/" + fd)
        except OSError:
            continue
        folder = os.path.dirname(path)
        if path.endswith(".gdb") and os.path.isfile(os.path.join(folder, "cells.py")):
            return folder
    raise gdb.GdbError("list_demo.gdb: cannot tell which folder it is in, so cells.py is not loaded")


if _list_demo_folder() not in sys.path:
    sys.path.insert(0, _list_demo_folder())
del _list_demo_folder
import cells  # the command `cells`
import printers

printers.register_with_the_program()
end

# `step` goes into the list steps and over what is not the lesson: the C++
# library, the cell's constructor, the writer, and the allocation functions
# valgrind puts in place of the C library's. The C library itself is stepped
# over as any code without line information is: its separate debug
# information (libc6-dbg, or debuginfod's) is not loaded, so that no skip by
# file name is needed for it, which could match the program's own files,
# whatever paths they were compiled with. Source this file before `run`, or
# before `target remote`, when the C library is not loaded yet.
set debug-file-directory
python
try:
    gdb.execute("set debuginfod enabled off", to_string=True)
except gdb.error:
    pass  # a gdb built without debuginfod
for skipped in ("-rfu ^(std|__gnu_cxx)::", "-rfu ^operator.new", "-rfu ^cell::cell",
                "-gfi */src/app/writer.cpp", "-gfi */src/app/system_*.cpp", "-rfu ^_vgr"):
    gdb.execute("skip " + skipped, to_string=True)
if any(objfile.owner is not None for objfile in gdb.objfiles()):
    print("list_demo.gdb: a library's debug information is loaded already, so `step` may go into it: "
          "source this file before `run`")
end
