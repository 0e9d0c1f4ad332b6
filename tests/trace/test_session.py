"""Tests of a learner's own gdb session with trace/trace.gdb: it loads from
any folder, and from a gdb file of the program's own; `step` goes into the
program's own functions and over the C and C++ libraries; `print` and `info
locals` show ? for what was never set under memcheck, and what memory holds
without it; `chain` prints a list, a tree down the side named, and a ring.
On the tool's own programs (session/: a list in C, a tree in C++, built here
with the compilers given):

    TRACE_CC=gcc TRACE_CXX=g++ python3 -m unittest -v test_session
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import records

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
TRACE_GDB = os.path.join(PROJECT, "trace", "trace.gdb")
TARGET = "target remote | vgdb"  # in under_memcheck's commands, where gdb connects
NOT_UNDER_MEMCHECK = "(not under valgrind's memcheck: a value never set shows as the number its memory holds)"


def setting(name):
    """The environment variable name, which the test cannot do without."""
    if not os.environ.get(name):
        raise RuntimeError("test_session: %s is not set: see how it is run, at the top of test_session.py" % name)
    return os.environ[name]


def gdb(program, *commands, cwd=None, script=TRACE_GDB):
    """What a batch gdb printed, script sourced first, then commands: each
    command's output after a line `>>> command`."""
    command = ["gdb", "-nx", "-batch", "-x", script]
    for each in commands:
        command += ["-ex", "echo >>> %s\\n" % each, "-ex", each]
    command += ["-ex", "echo >>> (the end)\\n"]  # what gdb says as it ends, apart from the last command's
    done = subprocess.run(command + [program], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)
    return done.stdout


def under_memcheck(program, *commands, script=TRACE_GDB):
    """What gdb printed, connected to program under valgrind's memcheck
    before commands (or at the command TARGET among them), and then what
    valgrind printed."""
    with tempfile.TemporaryDirectory(prefix="session-vgdb-") as folder:
        prefix = os.path.join(folder, "vgdb")
        with open(os.path.join(folder, "valgrind.log"), "w+", encoding="utf-8") as log:
            valgrind = subprocess.Popen(["valgrind", "--quiet", "--vgdb=yes", "--vgdb-error=0",
                                         "--vgdb-prefix=" + prefix, program],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
            try:
                target = "target remote | vgdb --wait=30 --vgdb-prefix=%s --pid=%d" % (prefix, valgrind.pid)
                if TARGET not in commands:
                    commands = (TARGET,) + commands
                said = gdb(program, *[target if each == TARGET else each for each in commands], script=script)
            finally:
                valgrind.kill()
                valgrind.wait()
            log.seek(0)
            return said + "\nvalgrind:\n" + log.read()


def answers(said):
    """Each command's output, as a list of (command, output)."""
    parts = re.split(r"^>>> ", said, flags=re.MULTILINE)[1:]
    return [tuple(part.split("\n", 1)) for part in parts]


def answer(said, command):
    """The output of the last command of that name."""
    return [output for each, output in answers(said) if each == command][-1]


def masked(text):
    """text with its addresses, which differ from run to run, as 0x…."""
    return re.sub(r"0x[0-9a-f]+", "0x…", text)


# The tool's own programs, each built once, at its first test, as a learner
# builds it: with a relative path, so that its debug information names
# ../session/list.c.
_BUILT = {}
_FOLDER = []


def built(name):
    """The program built from session/name, with the compiler given."""
    if name not in _BUILT:
        if not _FOLDER:
            _FOLDER.append(tempfile.mkdtemp(prefix="session-"))
            shutil.copytree(os.path.join(HERE, "session"), os.path.join(_FOLDER[0], "session"))
            os.mkdir(os.path.join(_FOLDER[0], "built"))
        compiler, standard = {"list.c": ("TRACE_CC", "-std=c17"), "tree.cpp": ("TRACE_CXX", "-std=c++20")}[name]
        program = os.path.join(_FOLDER[0], "built", os.path.splitext(name)[0])
        subprocess.run([setting(compiler), standard, "-g", "-O0", "-gdwarf-4", "-Wall", "-Wextra", "-Werror",
                        "-o", program, "../session/" + name], cwd=os.path.dirname(program), check=True)
        _BUILT[name] = program
    return _BUILT[name]


def line(name, mark):
    """The number of the line of session/name marked `trace: mark`."""
    return records.marked_line(os.path.join(HERE, "session", name), mark)


def listed(name, mark):
    """That line as gdb lists it: its number, a tab and its text."""
    number = line(name, mark)
    with open(os.path.join(HERE, "session", name), encoding="utf-8") as source:
        return "%d\t%s" % (number, source.read().splitlines(keepends=True)[number - 1])


def tearDownModule():
    for folder in _FOLDER:
        shutil.rmtree(folder, ignore_errors=True)


class loading(unittest.TestCase):
    def test_it_finds_what_it_loads_beside_itself_from_any_folder(self):
        # The tool where it is, and a copy in a folder with spaces in its
        # name, with a gdb file of the program's own in another folder that
        # sources the copy's; each from the program's folder and from /, by
        # a relative path.
        with tempfile.TemporaryDirectory(prefix="session copy ") as copy:
            os.makedirs(os.path.join(copy, "trace", "recorder"))
            for name in ("trace.gdb", "recorder/session.py", "recorder/memory.py"):
                shutil.copy(os.path.join(PROJECT, "trace", name), os.path.join(copy, "trace", name))
            os.mkdir(os.path.join(copy, "mine"))
            with open(os.path.join(copy, "mine", "my list.gdb"), "w", encoding="utf-8") as own:
                own.write("source %s\n" % os.path.join(copy, "trace", "trace.gdb"))
            program = built("list.c")
            for script in (TRACE_GDB, os.path.join(copy, "trace", "trace.gdb"),
                           os.path.join(copy, "mine", "my list.gdb")):
                for cwd in (os.path.dirname(program), "/"):
                    with self.subTest(script=script, folder=cwd):
                        said = gdb(program, "help chain", "info pretty-printer", "info skip", cwd=cwd,
                                   script=os.path.relpath(script, cwd))
                        self.assertIn("Print the chain of objects that starts at a pointer: chain POINTER [FIELD]",
                                      answer(said, "help chain"))
                        self.assertIn("objfile %s pretty-printers:\n  memcheck\n" % program,
                                      answer(said, "info pretty-printer"))
                        self.assertIn("^(std|__gnu_cxx)::", answer(said, "info skip"))
                        self.assertNotRegex(said, r"No such file|rror|Traceback|cannot tell")


class stepping(unittest.TestCase):
    def test_step_goes_into_the_programs_own_function_and_over_malloc(self):
        # From the line that calls push, into it, then over malloc to the
        # line after it, though the C library's line information is
        # installed (libc6-dbg); under memcheck over valgrind's malloc too.
        program = built("list.c")
        pushed = "break %d" % line("list.c", "the first push")
        for how, said in (("alone", gdb(program, pushed, "run", "step", "step")),
                          ("under memcheck", under_memcheck(program, pushed, "continue", "step", "step"))):
            with self.subTest(how):
                steps = [output for command, output in answers(said) if command == "step"]
                self.assertEqual(
                    [masked(output) for output in steps],
                    ["push (next=0x…, val=3) at ../session/list.c:%d\n%s" % (
                        line("list.c", "the malloc"), listed("list.c", "the malloc")), listed("list.c", "the check")],
                    said)

    def test_step_goes_into_a_cpp_function_and_over_the_cpp_library(self):
        # The call makes a std::string of "eight" first, which step goes
        # over; inside, over new and the string's copy.
        said = gdb(built("tree.cpp"), "break %d" % line("tree.cpp", "the first insert"), "run", "step", "step", "step")
        steps = [masked(output) for command, output in answers(said) if command == "step"]
        self.assertEqual(steps, ['insert (root=0x…, key=8, name="eight") at ../session/tree.cpp:%d\n%s' % (
                                     line("tree.cpp", "the empty root"), listed("tree.cpp", "the empty root")),
                                 listed("tree.cpp", "the new node"), listed("tree.cpp", "the end of insert")], said)


class printing(unittest.TestCase):
    # In push, the line after malloc: the new node, neither field set yet,
    # and main's count and shape, not yet set.
    looks = ("break %d" % line("list.c", "the first store"), "print *made", "print made->val", "x/dw &made->val", "up",
             "info locals")

    def test_under_memcheck_a_value_never_set_shows_as_a_question_mark(self):
        said = under_memcheck(built("list.c"), *self.looks[:1], "continue", *self.looks[1:], "delete",
                              "break %d" % line("list.c", "the ring closed"), "continue", "print shape")
        self.assertEqual(answer(said, "print *made"), "$1 = {val = ?, next = ?}\n", said)
        self.assertEqual(answer(said, "print made->val"), "$2 = ?\n", said)
        self.assertEqual(masked(answer(said, "info locals")), "head = 0x…\ncount = ?\nshape = ?\n", said)
        # A string set, the bytes after it not: the string alone.
        self.assertEqual(answer(said, "print shape"), '$3 = "ring"\n', said)

    def test_without_memcheck_a_value_never_set_shows_what_its_memory_holds(self):
        said = gdb(built("list.c"), *self.looks[:1], "run", *self.looks[1:])
        held = answer(said, "x/dw &made->val").split()[-1]
        self.assertRegex(answer(said, "print *made"), r"^\$1 = \{val = %s, next = 0x[0-9a-f]+\}\n$" % held, said)
        self.assertEqual(answer(said, "print made->val"), "$2 = %s\n" % held, said)
        self.assertRegex(answer(said, "info locals"), r"^head = 0x0\ncount = -?\d+\nshape = .*\n$", said)

    def test_a_second_run_under_memcheck_shows_a_question_mark_again(self):
        # Run alone first, then stopped and started again under memcheck, in
        # the same session, as a learner compares the two.
        said = under_memcheck(built("list.c"), self.looks[0], "run", "print *made", "kill", TARGET, "continue",
                              "print *made")
        printed = [output for command, output in answers(said) if command == "print *made"]
        self.assertRegex(printed[0], r"^\$1 = \{val = -?\d+, next = 0x[0-9a-f]+\}\n$", said)
        self.assertEqual(printed[1], "$2 = {val = ?, next = ?}\n", said)

    def test_the_cpp_librarys_printers_still_show_its_types(self):
        said = gdb(built("tree.cpp"), "break %d" % line("tree.cpp", "the tree built"), "run", "print *root",
                   "print root->name")
        self.assertEqual(masked(answer(said, "print *root")),
                         '$1 = {key = 8, name = "eight", left = 0x…, right = 0x…}\n', said)
        self.assertEqual(answer(said, "print root->name"), '$2 = "eight"\n', said)


class chains(unittest.TestCase):
    def test_chain_prints_a_list_then_a_ring(self):
        # Before the last node's next is turned back to the first, and after.
        said = gdb(built("list.c"), "break %d" % line("list.c", "the ring closed"), "run", "chain head", "next",
                   "chain head")
        chains = [masked(output) for command, output in answers(said) if command == "chain head"]
        self.assertEqual(chains, [
            "struct node 1 at 0x…: val 1, next 0x… (struct node 2)\n"
            "struct node 2 at 0x…: val 2, next 0x… (struct node 3)\n"
            "struct node 3 at 0x…: val 3, next / (the last struct node)\n"
            + NOT_UNDER_MEMCHECK + "\n",
            "struct node 1 at 0x…: val 1, next 0x… (struct node 2)\n"
            "struct node 2 at 0x…: val 2, next 0x… (struct node 3)\n"
            "struct node 3 at 0x…: val 3, next 0x… (struct node 1)\n"
            "struct node 3's next leads back to struct node 1: the chain loops\n"
            + NOT_UNDER_MEMCHECK + "\n"], said)

    def test_chain_follows_the_field_named_down_a_tree(self):
        said = gdb(built("tree.cpp"), "break %d" % line("tree.cpp", "the tree built"), "run", "chain root left",
                   "chain root right", "chain root")
        self.assertEqual(masked(answer(said, "chain root left")),
                         'Tree 1 at 0x…: key 8, name "eight", left 0x… (Tree 2), right 0x…\n'
                         'Tree 2 at 0x…: key 4, name "four", left 0x… (Tree 3), right 0x…\n'
                         'Tree 3 at 0x…: key 2, name "two", left / (the last Tree), right /\n'
                         + NOT_UNDER_MEMCHECK + "\n", said)
        self.assertEqual(masked(answer(said, "chain root right")),
                         'Tree 1 at 0x…: key 8, name "eight", left 0x…, right 0x… (Tree 2)\n'
                         'Tree 2 at 0x…: key 12, name "twelve", left /, right / (the last Tree)\n'
                         + NOT_UNDER_MEMCHECK + "\n", said)
        # Without a field named, the first that points to another Tree.
        self.assertEqual(answer(said, "chain root"), answer(said, "chain root left"), said)

    def test_under_memcheck_chain_stops_at_a_field_never_set(self):
        # Before malloc, made is not set; after it, neither field is; after
        # the first store, next is.
        said = under_memcheck(built("list.c"), "break %d" % line("list.c", "the malloc"),
                              "break %d" % line("list.c", "the first store"), "continue", "chain made", "continue",
                              "chain made", "next", "chain made")
        chains = [masked(output) for command, output in answers(said) if command == "chain made"]
        self.assertEqual(chains, [
            "made was never set: memcheck reports its bytes undefined\n",
            "struct node 1 at 0x…: val ?, next ?\n"
            "struct node 1's next was never set, so the chain stops there\n",
            "struct node 1 at 0x…: val ?, next / (the last struct node)\n"], said)

    def test_chain_says_what_it_needs(self):
        said = gdb(built("list.c"), "chain head", "break %d" % line("list.c", "the first push"), "run", "chain head",
                   "break %d" % line("list.c", "the ring closed"), "continue", "chain",
                   "chain count", "chain head val", "chain head nxt", "chain nowhere")
        self.assertEqual(
            [(command, output) for command, output in answers(said) if command.startswith("chain")],
            [("chain head", "chain: the program is not running: start it with run, or with target remote | vgdb\n"),
             ("chain head", "head is empty: it points to no struct node\n"),
             ("chain", "chain: say where the chain starts: chain POINTER [FIELD], such as chain head\n"),
             ("chain count", "chain: count is of type int, not a pointer to a struct\n"),
             ("chain head val", "chain: struct node's val is of type int, not a pointer to another struct node\n"),
             ("chain head nxt", "chain: struct node has no field nxt; its fields are val, next\n"),
             ("chain nowhere", 'chain: No symbol "nowhere" in current context.\n')], said)


if __name__ == "__main__":
    unittest.main()
