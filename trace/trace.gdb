# gdb commands for a learner's own session with any C or C++ program, from
# any folder:
#
#     gdb -x trace/trace.gdb ./my_list
#
# `step` goes into the program's own functions and over the C and C++
# libraries. `chain head` prints the chain of objects from a pointer: each
# object's address and fields, following its first pointer field to the same
# type, or the one named (`chain root left`); `help chain` says more. Under
# valgrind's memcheck a value that was never set shows as ?, in `chain`,
# `print` and `info locals` alike: start the program with
#
#     valgrind --vgdb=yes --vgdb-error=0 ./my_list
#
# and connect with `target remote | vgdb` in place of `run`.

# recorder/session.py is found beside this file. gdb tells a command file
# nothing of where it is, but holds it open while it runs: its folder is that
# of the newest .gdb file gdb has open with recorder/session.py beside it.
python
import os
import sys


def _trace_folder():
    for fd in sorted(os.listdir("/proc/self/fd"), key=int, reverse=True):
        try:
            path = os.readlink("/proc/self/fd/" + fd)
        except OSError:
            continue
        folder = os.path.dirname(path)
        if path.endswith(".gdb") and os.path.isfile(os.path.join(folder, "recorder", "session.py")):
            return folder
    raise gdb.GdbError("trace.gdb: cannot tell which folder it is in, so recorder/session.py is not loaded")


_recorder = os.path.join(_trace_folder(), "recorder")
if _recorder not in sys.path:
    sys.path.insert(0, _recorder)
del _trace_folder, _recorder
import session  # the command `chain`, and the printer of what memcheck says was never set

session.register_with_the_program()
end

# `step` goes into the program's own functions, and over the C++ library (its
# headers' code too) and the allocation functions valgrind puts in place of the
# C library's. The C library itself is stepped over as any code without line
# information is: its separate debug information (libc6-dbg, or debuginfod's)
# is not loaded, so that no skip by file name is needed for it, which could
# match the program's own files, whatever paths they were compiled with.
# Source this file before `run`, or before `target remote`, when the C
# library is not loaded yet.
set debug-file-directory
python
try:
    gdb.execute("set debuginfod enabled off", to_string=True)
except gdb.error:
    pass  # a gdb built without debuginfod
for skipped in ("-rfu ^(std|__gnu_cxx)::", "-rfu ^operator.new", "-rfu ^_vgr"):
    gdb.execute("skip " + skipped, to_string=True)
if any(objfile.owner is not None for objfile in gdb.objfiles()):
    print("trace.gdb: a library's debug information is loaded already, so `step` may go into it: "
          "source this file before `run`")
end
