"""Tests of trace/list_demo.gdb in a gdb session of a learner's own: it loads
from any folder, its stepping goes into the program's own files however they
were compiled and over the C library, and its printers show ? for a cell's
field or a reference never set under memcheck, and what memory holds
without."""

import os
import re
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(PROJECT, "trace", "list_demo.gdb")
PROGRAM = os.environ["LIST_DEMO"]


def gdb(program, *commands, cwd=None, script=SCRIPT):
    """What a batch gdb printed, list_demo.gdb sourced first, then commands."""
    command = ["gdb", "-nx", "-batch", "-x", script]
    for each in commands:
        command += ["-ex", each]
    done = subprocess.run(command + [program], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120)
    return done.stdout + done.stderr


class loading(unittest.TestCase):
    def test_it_finds_what_it_loads_beside_itself_from_any_folder(self):
        build = os.path.dirname(os.path.dirname(PROGRAM))
        for cwd, script in ((build, os.path.relpath(SCRIPT, build)), ("/", SCRIPT)):
            with self.subTest(folder=cwd, script=script):
                said = gdb(PROGRAM, "help cells", "info pretty-printer", cwd=cwd, script=script)
                self.assertIn("Print the chain of cells that starts at a reference", said)
                self.assertRegex(said, r"list_demo\n\s+cell\n")
                self.assertNotIn("No such file", said)


class stepping(unittest.TestCase):
    def test_it_goes_into_a_list_step_compiled_from_a_relative_path_and_over_malloc(self):
        # Built by hand, as a learner might, from a folder beside src/: the
        # debug information names ../src/list/cell.cpp.
        with tempfile.TemporaryDirectory(prefix="session-") as folder:
            os.symlink(os.path.join(PROJECT, "src"), os.path.join(folder, "src"))
            work = os.path.join(folder, "work")
            os.mkdir(work)
            with open(os.path.join(work, "main.cpp"), "w", encoding="utf-8") as main:
                main.write('#include "list/cell.hpp"\n\nint main() {\n    return create() == nullptr;\n}\n')
            subprocess.run([os.environ["LIST_DEMO_CXX"], "-std=c++20", "-g", "-O0", "-I", "../src", "-o", "made",
                            "main.cpp", "../src/list/cell.cpp"], cwd=work, check=True)
            said = gdb("made", "break main", "run", "step", "step", cwd=work)
        self.assertIn("create () at ../src/list/cell.cpp:12", said)
        # The line after malloc's, whether or not the C library's line
        # information is installed (libc6-dbg).
        self.assertRegex(said, r"\n13\t    return storage == nullptr")
        self.assertNotIn("malloc.c", said)


class printing(unittest.TestCase):
    # After the run is started: right after the first create, its cell, set
    # only in its next, and run's locals, where latest is not yet assigned;
    # then at the insert, the cell of 37 and the cell of 4, both whole.
    looks = ("finish", "print *$", "info locals", "delete", "break insert_after", "continue", "print *at",
             "print *added")

    def printed(self, said):
        """What each print printed, checked for the cells of 37 and 4."""
        printed = re.findall(r"^\$\d+ = (.*)$", said, re.MULTILINE)
        self.assertEqual(len(printed), 3, said)
        self.assertRegex(printed[1], r"^\{value = 37, next = 0x[0-9a-f]+\}$", said)
        self.assertEqual(printed[2], "{value = 4, next = 0x0}", said)
        return printed

    def test_under_memcheck_a_field_never_set_shows_as_a_question_mark(self):
        with open(os.devnull, "wb") as nowhere:
            program = subprocess.Popen(["valgrind", "--quiet", "--vgdb=yes", "--vgdb-error=0", PROGRAM],
                                       stdin=subprocess.DEVNULL, stdout=nowhere, stderr=nowhere)
        try:
            said = gdb(PROGRAM, "target remote | vgdb --wait=30 --pid=%d" % program.pid, "break create",
                       "continue", *self.looks)
        finally:
            program.kill()
            program.wait()
        self.assertEqual(self.printed(said)[0], "{value = ?, next = 0x0}", said)
        self.assertRegex(said, r"\nlatest = \?\n")

    def test_without_memcheck_a_field_never_set_shows_what_its_memory_holds(self):
        said = gdb(PROGRAM, "break create", "run", *self.looks)
        self.assertRegex(self.printed(said)[0], r"^\{value = -?\d+, next = 0x0\}$", said)
        self.assertRegex(said, r"\nlatest = 0x[0-9a-f]+\n")


if __name__ == "__main__":
    unittest.main()
