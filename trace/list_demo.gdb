# gdb commands for looking at list_demo's cells in a session of your own,
# started from the project's folder:
#
#     gdb -x trace/list_demo.gdb build/debug/bin/list_demo
#
# `cells head` prints the chain of cells from a reference: each cell's
# address, value and next, stopping at the last cell or where the list loops
# back. Under valgrind's memcheck a field that was never set shows as ?.
# `step` goes into the list steps and over the C and C++ libraries and the
# writer, whose lines are not the lesson.

source trace/cells.py

skip -rfu ^(std|__gnu_cxx)::
skip -rfu ^operator.new
skip -rfu ^cell::cell
skip -gfi */src/app/writer.cpp
skip -gfi */src/app/system_*.cpp
# The C library's own files (its build's paths are relative), and the
# allocation functions valgrind puts in its place.
skip -gfi ./*/*
skip -gfi ../*/*
skip -gfi ../*/*/*
skip -rfu ^_vgr
