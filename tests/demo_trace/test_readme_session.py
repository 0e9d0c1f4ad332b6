"""Tests of list_demo's own gdb session, with tests/demo_trace/list_demo.gdb,
as the README shows it under "Stepping through it in gdb": it loads from any
folder, `cells` is the trace's `chain`, `step` goes into the list steps and
over the writer, and under memcheck a field never set shows as ?. The
session's helpers are the trace's own tests':

    LIST_DEMO=../../build/debug/bin/list_demo python3 -m unittest -v test_readme_session
"""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
LIST_DEMO_GDB = os.path.join(HERE, "list_demo.gdb")
sys.path.insert(0, os.path.join(PROJECT, "tests", "trace"))
from test_session import answer, answers, gdb, masked, under_memcheck  # noqa: E402


def setting(name):
    """The environment variable name, which the test cannot do without."""
    if not os.environ.get(name):
        raise RuntimeError("test_readme_session: %s is not set: see how it is run, at the top of "
                           "test_readme_session.py" % name)
    return os.environ[name]


class readme_session(unittest.TestCase):
    """list_demo's own session, with list_demo.gdb, as the README shows it
    under "Stepping through it in gdb": the same commands print the same,
    but for the addresses, the project's folder in the file names, the
    lines gdb wraps on a narrow terminal, and gdb's note on libthread_db."""

    def shown(self):
        """The README's session: the program's path, the script's, and the
        commands, each with what it prints."""
        with open(os.path.join(PROJECT, "README.md"), encoding="utf-8") as readme:
            text = readme.read()
        section = text.split("### Stepping through it in gdb", 1)[1]
        block = section.split("```\n", 2)[1]
        start, *rest = block.split("(gdb) ")
        script, program = re.fullmatch(r"\$ gdb -q -x (\S+) (\S+)\n", start).groups()
        return script, program, [tuple(each.split("\n", 1)) for each in rest]

    def test_the_session_prints_what_the_readme_shows(self):
        script, program, shown = self.shown()
        self.assertEqual((script, program), ("tests/demo_trace/list_demo.gdb", "build/debug/bin/list_demo"))
        said = answers(gdb(setting("LIST_DEMO"), *[command for command, _ in shown], cwd=PROJECT, script=script))
        printed = [(command, re.sub(r"^\[Thread debugging using libthread_db enabled\]\n|^Using host libthread_db.*\n",
                                    "", output.replace(PROJECT + "/", ""), flags=re.MULTILINE))
                   for command, output in said[:-1]]
        self.assertEqual([(command, masked(output)) for command, output in printed],
                         [(command, masked(output.replace("\n    at ", " at "))) for command, output in shown])

    def test_it_loads_from_any_folder_with_cells_for_the_trace_s_chain(self):
        # From the project's folder, the build's and /, by a relative path.
        for cwd in (PROJECT, os.path.dirname(os.path.dirname(setting("LIST_DEMO"))), "/"):
            with self.subTest(folder=cwd):
                said = gdb(setting("LIST_DEMO"), "help cells", "info skip", cwd=cwd,
                           script=os.path.relpath(LIST_DEMO_GDB, cwd))
                self.assertIn("chain, cells\nPrint the chain of objects that starts at a pointer: chain POINTER",
                              answer(said, "help cells"))
                for skipped in ("^(std|__gnu_cxx)::", "*/src/app/writer.cpp", "^cell::cell"):
                    self.assertIn(skipped, answer(said, "info skip"))
                self.assertNotRegex(said, r"No such file|rror|Traceback|cannot tell")


    def test_step_goes_into_the_list_steps_and_over_the_writer(self):
        # Into create, over malloc, placement new and the cell's constructor;
        # over new_lines, whose output, a line end, shows on its own.
        said = gdb(setting("LIST_DEMO"), "break run.cpp:13", "run", "step", "step", "step", "break run.cpp:32",
                   "continue", "step", script=LIST_DEMO_GDB)
        steps = [output.replace(PROJECT + "/", "") for command, output in answers(said) if command == "step"]
        self.assertEqual(steps, ["create () at src/list/cell.cpp:12\n"
                                 "12\t    void* storage = std::malloc(sizeof(cell)); // NOLINT(cppcoreguidelines-no-malloc)\n",
                                 "13\t    return storage == nullptr ? nullptr : ::new (storage) cell;\n",
                                 "14\t}\n",
                                 "\n33\t    walk(head, [&](std::int32_t value) { written = written && write_integer(out, value); });\n"],
                         said)

    def test_under_memcheck_a_field_never_set_shows_as_a_question_mark(self):
        # Right after the first create, its cell, set only in its next, and
        # run's locals, where latest is not yet assigned.
        said = under_memcheck(setting("LIST_DEMO"), "break create", "continue", "finish", "print *$", "info locals",
                              script=LIST_DEMO_GDB)
        self.assertEqual(answer(said, "print *$"), "$2 = {value = ?, next = 0x0}\n", said)
        self.assertRegex(answer(said, "info locals"), r"(?m)^latest = \?$", said)


if __name__ == "__main__":
    unittest.main()
