# gdb commands for looking at list_demo's cells in a session of your own,
# started from the project's folder:
#
#     gdb -x trace/list_demo.gdb build/debug/bin/list_demo
#
# `cells head` prints the chain of cells from a reference: each cell's
# address, value and next, stopping at the last cell or where the list loops
# back. Under valgrind's memcheck a field that was never set shows as ?.

source trace/cells.py

# `step` goes into the list steps and over what is not the lesson: the C++
# library, the cell's constructor, the writer, the C library (whose build's
# paths are relative) and the allocation functions valgrind puts in its place.
python
for skipped in ("-rfu ^(std|__gnu_cxx)::", "-rfu ^operator.new", "-rfu ^cell::cell",
                "-gfi */src/app/writer.cpp", "-gfi */src/app/system_*.cpp",
                "-gfi ./*/*", "-gfi ../*/*", "-gfi ../*/*/*", "-rfu ^_vgr"):
    gdb.execute("skip " + skipped, to_string=True)
end
