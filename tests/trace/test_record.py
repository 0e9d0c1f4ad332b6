"""Tests of the trace on the tool's own small programs (programs/), each
recorded from its source file as a learner records theirs, with the truths
that matter checked on its record; and the inputs the command must refuse."""

import atexit
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import records

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import arrange  # noqa: E402  (the layout, carried)
import draw  # noqa: E402  (the tool's drawing)

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "trace", "run")
PROGRAMS = os.path.join(HERE, "programs")
# The programs built, the inputs given and the copies made, in one folder of
# this run's, taken away when it ends.
FOLDER = tempfile.mkdtemp(prefix="trace-tests-", dir=os.environ.get("TRACE_TESTS_FOLDER"))
atexit.register(shutil.rmtree, FOLDER, ignore_errors=True)


class Traced:
    """One program's trace: its record (None when there is none), trace/run's
    exit status, what it printed, and the files it left."""

    def __init__(self, program, *arguments, options=(), environment=None, cwd=None):
        self.folder = tempfile.mkdtemp(prefix="trace-", dir=FOLDER)
        command = [sys.executable, RUN, "--out", self.folder, *options, program, *arguments]
        done = subprocess.run(command, capture_output=True, text=True, timeout=280, stdin=subprocess.DEVNULL,
                              env=environment, cwd=cwd or PROGRAMS)
        self.status, self.printed = done.returncode, done.stdout + done.stderr
        self.files = sorted(os.listdir(self.folder))
        self.record = None
        if "trace.json" in self.files:
            with open(os.path.join(self.folder, "trace.json"), encoding="utf-8") as record:
                self.record = json.load(record)
        self.text = None
        if "trace.txt" in self.files:
            with open(os.path.join(self.folder, "trace.txt"), encoding="utf-8") as text:
                self.text = text.read()
        shutil.rmtree(self.folder)

    @property
    def steps(self):
        """The steps of the program's lines, the final step left out."""
        return [s for s in self.record["steps"] if not s.get("final")]

    @property
    def final(self):
        """The final step, or None where the run has none."""
        last = self.record["steps"][-1] if self.record["steps"] else None
        return last if last and last.get("final") else None

    def objects(self, number):
        """The objects at step number (from 1), carried forward from step 1
        as every reader of the record does: id -> object."""
        return records.carried(self.record["steps"][:number])[-1] if number else {}

    def at_line(self, line, last=False):
        """The number (from 1) of the first, or last, step about to run line."""
        found = [n for n, s in enumerate(self.steps, 1) if s["line"] == line]
        assert found, "no step at line %d" % line
        return found[-1] if last else found[0]

    def steps_at(self, line):
        """The numbers (from 1) of every step about to run line."""
        return [n for n, s in enumerate(self.steps, 1) if s["line"] == line]

    def variable(self, number, name):
        for frame in reversed(self.steps[number - 1]["frames"]):
            for variable in frame["variables"]:
                if variable["name"] == name:
                    return variable
        raise AssertionError("no variable %s at step %d" % (name, number))

    def errors(self):
        """Every error as (kind, memcheck's headline, line of its step)."""
        return [(e["kind"], e["memcheck"], s["line"]) for s in self.steps for e in s["errors"]]

    def error(self, headline):
        return next(e for s in self.steps for e in s["errors"] if e["memcheck"] == headline)


def field(entry, name):
    return next(f for f in entry["fields"] if f["name"] == name)


def chain(objects, start, link):
    """The texts of each field of the objects from id start on, following
    the pointer field link, as [{field: text}], stopping at a loop."""
    found, at = [], start
    while at is not None and at in objects and len(found) <= len(objects):
        found.append({f["name"]: f["text"] for f in objects[at]["fields"]})
        at = field(objects[at], link).get("to")
    return found


def program(name):
    return os.path.join(PROGRAMS, name)


def line(name, mark):
    """The number of the line of programs/name marked `trace: mark`."""
    return records.marked_line(program(name), mark)


def clang():
    return shutil.which("clang++-14")


def built(name, *flags, compiler="g++"):
    """A program of programs/ built by hand, as a learner may build one."""
    out = os.path.join(tempfile.mkdtemp(prefix="built-", dir=FOLDER), os.path.splitext(name)[0])
    subprocess.run([compiler, "-std=c++20", "-g", *flags, "-o", out, program(name)], check=True)
    return out


def with_input(text):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", dir=FOLDER, delete=False) as given:
        given.write(text)
    return given.name


def has_terminal():
    """Whether this system gives pseudo-terminals, as a chroot without
    /dev/pts does not: without one the traced program writes through a
    pipe, where the C library holds a printf back until the program ends."""
    try:
        ours, its = os.openpty()
    except OSError:
        return False
    os.close(ours)
    os.close(its)
    return True


TERMINAL = has_terminal()


def written(trace):
    """What the program wrote: at its last step, as the steps show it on a
    terminal; through a pipe, only its run alone has it whole."""
    return trace.steps[-1]["output"] if TERMINAL else trace.record["alone"]["output"]


def path_without(*names):
    """A PATH of links to every program on this one but those named."""
    folder = tempfile.mkdtemp(prefix="path-", dir=FOLDER)
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for entry in os.listdir(directory):
            target = os.path.join(directory, entry)
            if entry in names or os.path.exists(os.path.join(folder, entry)) or not os.access(target, os.X_OK):
                continue
            os.symlink(target, os.path.join(folder, entry))
    return dict(os.environ, PATH=folder)


def spaced_copy():
    folder = tempfile.mkdtemp(prefix="a folder with spaces ", dir=FOLDER)
    shutil.copy(program("c_list.c"), os.path.join(folder, "my list.c"))
    return os.path.join(folder, "my list.c")


def beside_copy():
    """c_list.c in a folder beside the current one, named from it: ../labs/list.c."""
    parent = tempfile.mkdtemp(prefix="beside-", dir=FOLDER)
    os.makedirs(os.path.join(parent, "labs"))
    os.makedirs(os.path.join(parent, "here"))
    shutil.copy(program("c_list.c"), os.path.join(parent, "labs", "list.c"))
    return Traced(os.path.join("..", "labs", "list.c"), cwd=os.path.join(parent, "here"))


def broken_file():
    folder = tempfile.mkdtemp(prefix="broken-", dir=FOLDER)
    with open(os.path.join(folder, "broken.cpp"), "w", encoding="utf-8") as broken:
        broken.write("int main() {\n    return missing;\n}\n")
    return os.path.join(folder, "broken.cpp")


def text_file():
    folder = tempfile.mkdtemp(prefix="notes-", dir=FOLDER)
    with open(os.path.join(folder, "notes.txt"), "w", encoding="utf-8") as notes:
        notes.write("not a program\n")
    return os.path.join(folder, "notes.txt")


# Each trace takes a few seconds: all of them are made at once, before the tests.
TRACES = {
    "new_delete_list": lambda: Traced(program("new_delete_list.cpp")),
    "c_list": lambda: Traced(program("c_list.c")),
    "tree": lambda: Traced(program("tree.cpp")),
    "realloc_array": lambda: Traced(program("realloc_array.c")),
    "freed_most": lambda: Traced(program("freed_most.c")),
    "long_array": lambda: Traced(program("long_array.c")),
    "strings": lambda: Traced(program("strings.c")),
    "vector": lambda: Traced(program("vector.cpp")),
    "containers": lambda: Traced(program("containers.cpp")),
    "methods": lambda: Traced(program("methods.cpp")),
    "doubly_linked": lambda: Traced(program("doubly_linked.cpp")),
    "null_followed": lambda: Traced(program("null_followed.cpp")),
    "unset_next": lambda: Traced(program("unset_next.c")),
    "delete_loop": lambda: Traced(program("delete_loop.cpp")),
    "freed_three_times": lambda: Traced(program("freed_three_times.cpp")),
    "double_free": lambda: Traced(program("double_free.c")),
    "write_past": lambda: Traced(program("write_past.c")),
    "write_past_again": lambda: Traced(program("write_past_again.c")),
    "lose_in_a_loop": lambda: Traced(program("lose_in_a_loop.c")),
    "returned_frame": lambda: Traced(program("returned_frame.cpp")),
    "leak": lambda: Traced(program("leak.cpp")),
    "lose_two": lambda: Traced(program("lose_two.c")),
    "delete_head": lambda: Traced(program("delete_head.cpp")),
    "realloc_lost": lambda: Traced(program("realloc_lost.c")),
    "shared_cycle": lambda: Traced(program("shared_cycle.cpp")),
    "mismatched_free": lambda: Traced(program("mismatched_free.cpp")),
    "past_stack_array": lambda: Traced(program("past_stack_array.c")),
    "realloc_dropped": lambda: Traced(program("realloc_dropped.c")),
    "short_malloc": lambda: Traced(program("short_malloc.c")),
    "freed_argument": lambda: Traced(program("freed_argument.c")),
    "tagged_union": lambda: Traced(program("tagged_union.c")),
    "swap": lambda: Traced(program("swap.c")),
    "append": lambda: Traced(program("append.c")),
    "into_fields": lambda: Traced(program("into_fields.c")),
    "unset_passed": lambda: Traced(program("unset_passed.c")),
    "many_steps": lambda: Traced(program("many_steps.c")),
    "ring": lambda: Traced(program("ring.c"), options=("--steps", "60")),
    "unterminated": lambda: Traced(program("unterminated.c")),
    "short_name": lambda: Traced(program("short_name.c")),
    "goto_unused": lambda: Traced(program("goto_unused.c")),
    "file_block": lambda: Traced(program("file_block.c")),
    "returns": lambda: Traced(program("returns.c")),
    "recursion": lambda: Traced(program("recursion.c"), options=("--depth", "20")),
    "spins": lambda: Traced(program("spins.c")),
    "closes_output": lambda: Traced(program("closes_output.c")),
    "no_line_end": lambda: Traced(program("no_line_end.c")),
    "opens_file": lambda: Traced(program("opens_file.c")),
    "warns": lambda: Traced(program("warns.c")),
    "two_files": lambda: Traced(program("two_files/main.c"), program("two_files/list.h"),
                                program("two_files/list.c"), "--", "list.c"),
    "input": lambda: Traced(program("reads_input.c"), options=("--input", with_input("1 2 3\n"))),
    "no_input": lambda: Traced(program("reads_input.c")),
    "spaces": lambda: Traced(spaced_copy(), "an argument"),
    "beside": lambda: beside_copy(),
    "from_push": lambda: Traced(program("c_list.c"), options=("--from", "push")),
    "deque_bytes": lambda: Traced(program("deque_bytes.cpp")),
    "built_O2": lambda: Traced(built("new_delete_list.cpp", "-O2")),
    "built_Og": lambda: Traced(built("new_delete_list.cpp", "-Og")),
    # The inputs that make no record.
    "no_such_file": lambda: Traced(program("nosuch.c")),
    "does_not_compile": lambda: Traced(broken_file()),
    "not_a_program": lambda: Traced(text_file()),
    "no_such_start": lambda: Traced(program("c_list.c"), options=("--from", "nosuch")),
    "no_compiler": lambda: Traced(program("tree.cpp"), environment=path_without("g++")),
    "no_valgrind": lambda: Traced(program("c_list.c"), environment=path_without("valgrind", "vgdb")),
}
# Clang is not the learner's compiler: without it its builds are left out,
# but not in CI.
if clang():
    TRACES["clang_dwarf4"] = lambda: Traced(built("tree.cpp", "-O0", "-gdwarf-4", compiler=clang()))
    TRACES["clang_dwarf5"] = lambda: Traced(built("tree.cpp", "-O0", "-gdwarf-5", compiler=clang()))
traced = {}


def setUpModule():
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for name, made in zip(TRACES, pool.map(lambda make: make(), TRACES.values())):
            traced[name] = made


class a_learner_s_own_types(unittest.TestCase):
    """The objects of programs whose types the tool knows nothing of, with
    their fields named, and what each pointer reaches."""

    def test_lists_made_in_c_and_in_c_plus_plus_are_their_own_types_walked_in_order(self):
        for name, type_, value, link, values in [
            ("new_delete_list", "Node", "data", "next", ["10", "20", "30"]),
            ("c_list", "struct node", "val", "next", ["1", "2"]),
        ]:
            with self.subTest(name):
                trace = traced[name]
                file = name + (".cpp" if type_ == "Node" else ".c")
                self.assertEqual((trace.status, trace.record["program"]), (0, file), trace.printed)
                number = trace.at_line(line(file, "the walk"))
                objects = trace.objects(number)
                head = trace.variable(number, "head")
                self.assertEqual([o[value] for o in chain(objects, head["to"], link)], values)
                self.assertEqual({(o["type"], o["place"]) for o in objects.values()}, {(type_, "heap")})
                for entry in objects.values():
                    self.assertEqual(entry["name"], "%s %d" % (type_, entry["id"]))
                    self.assertEqual([f["name"] for f in entry["fields"]], [value, link])
                    self.assertRegex(entry["short"], r"^@[0-9a-f]+$")
                # Everything is freed by the end, each at the line that freed it, and nothing is lost.
                ending = trace.objects(len(trace.steps))
                self.assertTrue(all(o.get("freed") and not o.get("lost") for o in ending.values()), ending)
                self.assertEqual(trace.record["memcheck"], {"errors": 0, "contexts": 0, "lost_bytes": 0})
                self.assertEqual(trace.record["alone"]["same"], True)

    def test_a_tree_has_each_child_on_its_side(self):
        trace = traced["tree"]
        self.assertEqual(trace.status, 0, trace.printed)
        number = trace.at_line(line("tree.cpp", "the tree whole"))
        objects = trace.objects(number)
        root = objects[trace.variable(number, "root")["to"]]

        def key(entry, side):
            return objects[field(entry, side)["to"]]

        self.assertEqual(field(root, "key")["text"], "5")
        self.assertEqual([field(key(root, side), "key")["text"] for side in ("left", "right")], ["3", "8"])
        self.assertEqual(field(key(key(root, "left"), "left"), "key")["text"], "1")
        self.assertEqual(field(key(root, "right"), "left")["text"], "nullptr")
        self.assertIn("insert", {s["frames"][-1]["function"] for s in trace.steps})
        # The recursion: insert within insert within insert.
        self.assertGreaterEqual(max(len(s["frames"]) for s in trace.steps), 4)

    def test_a_doubly_linked_list_on_the_stack_points_both_ways(self):
        trace = traced["doubly_linked"]
        number = trace.at_line(line("doubly_linked.cpp", "the three linked"))
        objects = trace.objects(number)
        by_name = {v["name"]: objects[v["object"]] for v in trace.steps[number - 1]["frames"][0]["variables"]
                   if v.get("object")}
        self.assertEqual({n: (o["type"], o["place"], o["frame"]) for n, o in by_name.items()},
                         {n: ("Link", "stack", "main") for n in "abc"})
        b = by_name["b"]
        self.assertEqual((field(b, "prev")["to"], field(b, "next")["to"]), (by_name["a"]["id"], by_name["c"]["id"]))
        self.assertEqual(written(trace), "3\n2\n1\n")

    def test_an_array_grown_with_realloc_keeps_its_old_block_freed(self):
        trace = traced["realloc_array"]
        self.assertEqual(trace.status, 0, trace.printed)
        number = trace.at_line(line("realloc_array.c", "the array grown"))
        objects = trace.objects(number)
        numbers = objects[trace.variable(number, "numbers")["to"]]
        self.assertEqual(numbers["type"], "int[4]")
        self.assertEqual([(f["name"], f["text"], f.get("unset", False)) for f in numbers["fields"]],
                         [("[0]", "1", False), ("[1]", "4", False), ("[2]", "9", False), ("[3]", "?", True)])
        old = [o for o in objects.values() if o["type"] == "int[2]"]
        self.assertEqual([(o.get("freed"), o["freed_at"]["line"]) for o in old],
                         [(True, line("realloc_array.c", "the realloc"))])

    def test_the_nodes_left_once_most_of_a_list_is_freed_are_read_as_each_line_changes_them(self):
        trace = traced["freed_most"]
        self.assertEqual(trace.status, 0, trace.printed)
        raised = trace.steps_at(line("freed_most.c", "a val raised"))
        self.assertEqual(len(raised), 3)
        for number in raised:
            p = trace.variable(number, "p")["to"]
            before, after = trace.objects(number)[p], trace.objects(number + 1)[p]
            self.assertEqual(int(field(after, "val")["text"]), int(field(before, "val")["text"]) + 100)
        number = trace.at_line(line("freed_most.c", "the three changed"))
        objects = trace.objects(number)
        self.assertEqual([(o["val"], o["note"]) for o in chain(objects, trace.variable(number, "head")["to"], "next")],
                         [("102", '"kept"'), ("101", '"kept"'), ("100", '"kept"')])
        self.assertEqual(sum(1 for o in objects.values() if o.get("freed")), 17)

    def test_a_long_array_s_every_element_is_read_and_a_step_writes_only_the_elements_it_set(self):
        trace = traced["long_array"]
        self.assertEqual(trace.status, 0, trace.printed)
        cases = [  # the line just run, the element it set, the texts of the two set so far
            ("past the first 1,000", "[1200]", ("7", "0")),
            ("the last", "[4999]", ("7", "9")),
        ]
        for mark, element, texts in cases:
            with self.subTest(line=mark):
                number = trace.at_line(line("long_array.c", mark)) + 1
                id_ = trace.variable(number, "numbers")["to"]
                numbers = trace.objects(number)[id_]
                self.assertEqual((numbers["type"], len(numbers["fields"])), ("int[5000]", 5000))
                by_name = {f["name"]: f["text"] for f in numbers["fields"]}
                self.assertEqual((by_name["[1200]"], by_name["[4999]"]), texts)
                self.assertEqual(sum(t != "0" for t in by_name.values()), texts.count("7") + texts.count("9"))
                entry = next(o for o in trace.steps[number - 1]["objects"] if o["id"] == id_)
                self.assertEqual((entry.get("partial"), [f["name"] for f in entry["fields"]]), (True, [element]))
                self.assertLess(len(json.dumps(trace.steps[number - 1])), 2000)
        shown = trace.text.split("=" * 72)[trace.at_line(line("long_array.c", "the last"))]
        self.assertIn("int[5000] 1: 20 of its 5000 elements drawn, around what changed", shown)
        self.assertRegex(shown, r"\| \[4999\] \|")

    def test_a_method_s_and_a_lambda_s_stack_objects_carry_their_frame_s_function(self):
        trace = traced["methods"]
        self.assertEqual(trace.status, 0, trace.printed)
        for local, function in [("step", "Counter::add"), ("both", "lambda")]:
            number = next(n for n, s in enumerate(trace.steps, 1)
                          if any(v["name"] == local and v.get("object") for v in s["frames"][-1]["variables"]))
            inner = trace.steps[number - 1]["frames"][-1]
            entry = trace.objects(number)[trace.variable(number, local)["object"]]
            self.assertEqual((inner["function"], entry["place"], entry["frame"]), (function, "stack", function))

    def test_strings_read_as_text(self):
        trace = traced["strings"]
        number = trace.at_line(line("strings.c", "the printf"))
        ann = trace.objects(number)[trace.variable(number, "ann")["object"]]
        self.assertEqual((ann["type"], ann["place"]), ("struct person", "stack"))
        self.assertEqual((field(ann, "name")["text"], field(ann, "age")["text"]), ('"Ann"', "31"))
        self.assertIn('"hello"', trace.variable(number, "greeting")["text"])

    def test_a_char_array_no_0_ends_says_so(self):
        trace = traced["unterminated"]
        number = trace.at_line(line("unterminated.c", "the printf"))
        self.assertEqual([trace.variable(number, name)["text"] for name in ("name", "other")],
                         ['"Ada" (no \\0)', '"Bob"'])

    def test_a_pointer_to_a_string_that_runs_past_its_block_reads_its_text_and_points(self):
        trace = traced["short_name"]
        self.assertEqual(trace.status, 0, trace.printed)
        # From the step after the memcpy on: the name's bytes, set later than
        # the pointer, change its text at once.
        for mark in ("the age", "the printf"):
            with self.subTest(mark):
                number = trace.at_line(line("short_name.c", mark))
                objects = trace.objects(number)
                name = field(objects[trace.variable(number, "p")["to"]], "name")
                self.assertEqual((name["text"], name.get("unset", False)), ('"Ada" (no \\0)', False), name)
                self.assertEqual((objects[name["to"]]["type"], objects[name["to"]]["fields"][0]["text"]),
                                 ("char[3]", '"Ada" (no \\0)'))

    def test_no_label_is_a_variable_and_a_local_never_used_says_so(self):
        trace = traced["goto_unused"]
        self.assertEqual((trace.status, written(trace)), (0, "0\n"), trace.printed)
        for step in trace.steps:
            names = [v["name"] for f in step["frames"] for v in f["variables"]]
            self.assertFalse({"done", "unreached"} & set(names), (step["line"], names))
        unused = trace.variable(trace.at_line(line("goto_unused.c", "the printf")), "unused")
        self.assertEqual((unused["text"], unused.get("optimized_out")),
                         ("never used: the compiler kept no room for it", True))

    def test_a_block_a_library_makes_for_its_type_is_one_of_it(self):
        # fopen's block holds its FILE and the C library's own bytes past it: more than a FILE, not two.
        trace = traced["file_block"]
        self.assertEqual(trace.status, 0, trace.printed)
        number = trace.at_line(line("file_block.c", "the fprintf"))
        made = trace.objects(number)[trace.variable(number, "out")["to"]]
        self.assertEqual((made["type"], made["name"], made["place"]), ("FILE", "FILE %d" % made["id"], "heap"))
        self.assertEqual([f["name"] for f in made["fields"] if f["name"].startswith("[")], [])
        self.assertIn("_fileno", [f["name"] for f in made["fields"]])

    def test_a_return_value_is_at_each_last_line_once_the_return_has_run(self):
        trace = traced["returns"]
        self.assertEqual((trace.status, written(trace)), (0, "6 0\n"), trace.printed)
        # sign called three times from one line, each return at its closing line.
        ends = [n for n, s in enumerate(trace.steps, 1) if s["line"] == line("returns.c", "the end of sign")]
        self.assertEqual([trace.variable(n, "return value")["text"] for n in ends], ["1", "-1", "0"])
        # twice's one line is about to run at its only step: it has returned nothing yet.
        number = trace.at_line(line("returns.c", "twice"))
        self.assertEqual(trace.steps[number - 1]["frames"][-1]["function"], "twice")
        self.assertNotIn("return value", [v["name"] for v in trace.steps[number - 1]["frames"][-1]["variables"]])
        self.assertEqual(trace.variable(number + 1, "d")["text"], "6")

    def test_a_vector_and_a_long_string_have_their_buffers_on_the_heap(self):
        trace = traced["vector"]
        self.assertEqual(trace.status, 0, trace.printed)
        number = trace.at_line(line("vector.cpp", "the printf"))
        objects = trace.objects(number)
        squares = trace.variable(number, "squares")
        self.assertEqual(squares["text"], "size 3")
        buffer = objects[squares["to"]]
        self.assertEqual(buffer["place"], "heap")
        self.assertEqual([f["text"] for f in buffer["fields"][:3]], ["1", "4", "9"])
        title = trace.variable(number, "title")
        self.assertEqual(title["text"], '"squares of the first numbers"')
        self.assertEqual(objects[title["to"]]["place"], "heap")

    def test_the_command_takes_input_arguments_a_start_and_a_file_name_with_spaces(self):
        given, empty = traced["input"], traced["no_input"]
        self.assertEqual((given.status, given.record["input"], written(given)), (0, "1 2 3\n", "total 6\n"),
                         given.printed)
        # Without --input the program reads the end of its input at once.
        self.assertEqual((empty.status, empty.record["input"], written(empty)), (0, None, "total 0\n"))
        spaced = traced["spaces"]
        self.assertEqual((spaced.status, spaced.record["program"]), (0, "my list.c"), spaced.printed)
        self.assertEqual({s["frames"][0]["function"] for s in traced["from_push"].steps}, {"push"})
        # A file outside the current folder is named by its path from it, in every step and its text.
        beside = traced["beside"]
        self.assertEqual((beside.status, {s["file"] for s in beside.steps}, list(beside.record["sources"])),
                         (0, {"../labs/list.c"}, ["../labs/list.c"]), beside.printed)

    def test_an_optimised_or_clang_build_is_traced_with_what_gdb_can_read(self):
        for name in ("built_O2", "built_Og", "clang_dwarf4"):
            with self.subTest(name):
                if name not in traced:
                    if os.environ.get("CI"):
                        self.fail("no Clang 14 to build a program with: apt-get install -y clang-14")
                    self.skipTest("no Clang 14 to build a program with: apt-get install -y clang-14")
                trace = traced[name]
                self.assertIn(trace.status, (0, 1), trace.printed)
                self.assertTrue(trace.steps)
        if "clang_dwarf5" in traced:
            refused = traced["clang_dwarf5"]
            self.assertEqual(refused.status, 2, refused.printed)
            self.assertIn("unhandled dwarf2 abbrev form code", refused.printed)
            self.assertNotIn("trace.json", refused.files)


    def test_a_program_of_two_files_and_a_header_is_compiled_linked_and_stepped_through_both(self):
        trace = traced["two_files"]
        self.assertEqual((trace.status, trace.record["program"]), (0, "main.c"), trace.printed)
        self.assertEqual({os.path.basename(s["file"]) for s in trace.steps}, {"main.c", "list.c"})
        # Each file compiled on its own, then linked; the header named is not compiled.
        commands = trace.record["compiler"]["commands"]
        self.assertEqual([c[0] for c in commands], ["gcc", "gcc", "gcc"])
        self.assertFalse(any(word.endswith("list.h") for c in commands for word in c))
        freeing = [s for s in trace.steps if s["line"] == line("two_files/list.c", "a free")]
        self.assertEqual([s["frames"][-1]["function"] for s in freeing], ["free_all", "free_all"])
        # After --, a word that looks like a file is the program's argument: argc is 2.
        self.assertEqual(trace.steps[-1]["output"], "2 1 2\n")

    def test_the_compiler_s_warnings_are_kept_at_their_lines_and_shown_before_the_first_step_s_errors(self):
        compiler = traced["warns"].record["compiler"]
        self.assertEqual(compiler["commands"][0][:2], ["gcc", "-std=c17"])
        warned = {(w["file"], w["line"]): w["text"] for w in compiler["warnings"]}
        self.assertRegex(warned[("warns.c", line("warns.c", "the unused"))], r"^unused variable .unused. \[-Wunused-variable\]$")
        self.assertRegex(warned[("warns.c", line("warns.c", "the test"))], r"always true")
        first = draw.text(traced["warns"].record).split("=" * 72)[0]
        self.assertIn("warns.c:%d:9: warning: unused variable" % line("warns.c", "the unused"), first)
        self.assertIsNone(traced["built_O2"].record["compiler"])


def in_order(objects, at):
    """The {field: text} of each node of the tree from id at, left subtree first."""
    if at is None:
        return []
    node = objects[at]
    return in_order(objects, field(node, "left")["to"]) + [{f["name"]: f["text"] for f in node["fields"]}] + \
        in_order(objects, field(node, "right")["to"])


def in_blocks(objects, deque):
    """A deque's elements in the record's order, each its fields' texts: its
    blocks' in turn, from the element first points at to the one last does."""
    first, last = field(deque, "first"), field(deque, "last")
    found, on = [], False
    for block in (objects[f["to"]] for f in deque["fields"] if f["name"].startswith("blocks[")):
        count = int(block["type"].rsplit("[", 1)[1].rstrip("]"))
        each = len(block["fields"]) // count
        for element in range(count):
            on = on or (block["id"] == first["to"] and element == first.get("element", 0))
            if on:
                found.append([f["text"] for f in block["fields"][element * each:element * each + each]])
            if block["id"] == last["to"] and element == last.get("element", 0):
                return found
    raise AssertionError("no block of %s holds its last element" % deque["name"])


class the_library_s_containers(unittest.TestCase):
    """The C++ library's containers drawn as the data they hold: each node an
    object of its own with its value, and none of the library's bookkeeping."""

    def setUp(self):
        self.trace = traced["containers"]
        self.assertEqual(self.trace.status, 0, self.trace.printed)
        self.number = self.trace.at_line(line("containers.cpp", "all made"))
        self.objects = self.trace.objects(self.number)

    def container(self, name):
        return self.objects[self.trace.variable(self.number, name)["object"]]

    def test_no_name_of_the_library_s_own_reaches_the_record(self):
        text = json.dumps(self.trace.record)
        for inner in ("_M_", "std::__", "std::_", "__gnu_cxx", "basic_string", "allocator"):
            self.assertNotIn(inner, text)

    def test_a_list_is_its_size_its_ends_and_nodes_linked_both_ways_that_end_empty(self):
        numbers = self.container("numbers")
        self.assertEqual((numbers["type"], [f["name"] for f in numbers["fields"]]),
                         ("std::list<int>", ["size", "first", "last"]))
        self.assertEqual(field(numbers, "size")["text"], "3")
        first, last = field(numbers, "first")["to"], field(numbers, "last")["to"]
        walked = chain(self.objects, first, "next")
        self.assertEqual([n["value"] for n in walked], ["1", "2", "3"])
        self.assertEqual([n for n in walked[0]], ["value", "prev", "next"])
        self.assertEqual(chain(self.objects, last, "prev"), walked[::-1])
        self.assertEqual({self.objects[first]["type"], self.objects[last]["type"]}, {"std::list<int> node"})
        # The ends point at the list's own sentinel: empty, as a null pointer.
        for end, link in ((first, "prev"), (last, "next")):
            self.assertEqual((field(self.objects[end], link)["to"], field(self.objects[end], link)["address"]),
                             (None, None))
        empty = self.container("none_yet")
        self.assertEqual([(f["name"], f["text"], f.get("address")) for f in empty["fields"]],
                         [("size", "0", None), ("first", "nullptr", None), ("last", "nullptr", None)])

    def test_a_list_of_structs_flattens_each_value(self):
        points = self.container("points")
        walked = chain(self.objects, field(points, "first")["to"], "next")
        self.assertEqual([(n["value.x"], n["value.y"]) for n in walked], [("1", "2"), ("3", "4")])
        self.assertEqual(self.objects[field(points, "first")["to"]]["type"], "std::list<Point> node")

    def test_a_forward_list_is_its_size_counted_along_a_chain_to_a_null_next(self):
        ahead = self.container("ahead")
        self.assertEqual([(f["name"], f["text"]) for f in ahead["fields"][:1]], [("size", "2")])
        self.assertEqual([f["name"] for f in ahead["fields"]], ["size", "first"])
        walked = chain(self.objects, field(ahead, "first")["to"], "next")
        self.assertEqual(walked, [{"value": "7", "next": walked[0]["next"]}, {"value": "8", "next": "nullptr"}])
        self.assertEqual(self.objects[field(ahead, "first")["to"]]["type"], "std::forward_list<int> node")

    def test_a_forward_list_s_count_stops_at_a_loop_and_at_a_node_past_reach(self):
        # The first node's next made to point at itself, then at address 16, then mended.
        for mark, size in (("a loop", "1, then a loop back"), ("past reach", "1, then a node that cannot be read"),
                           ("mended", "2")):
            with self.subTest(mark):
                number = self.trace.at_line(line("containers.cpp", mark))
                ahead = self.trace.objects(number)[self.trace.variable(number, "ahead")["object"]]
                self.assertEqual([f["text"] for f in ahead["fields"] if f["name"] == "size"], [size])

    def test_a_hash_table_is_its_buckets_each_with_its_own_chain(self):
        squares = self.container("squares")
        self.assertEqual([(f["name"], f["text"]) for f in squares["fields"][:1]], [("size", "3")])
        buckets = self.objects[field(squares, "buckets")["to"]]
        count = len(buckets["fields"])
        self.assertEqual(buckets["type"], "std::unordered_map<int, int> node *[%d]" % count)
        # std::hash<int> is the number itself: each key lies in bucket key % count,
        # and each chain holds its bucket's keys alone, 2 and 15 together where 13 buckets are.
        held = {}
        for slot in buckets["fields"]:
            for node in chain(self.objects, slot["to"], "next"):
                self.assertEqual(list(node), ["key", "value", "next"])
                held.setdefault(slot["name"], []).append((int(node["key"]), int(node["value"])))
        self.assertEqual(sorted(p for chained in held.values() for p in chained), [(2, 4), (3, 9), (15, 225)])
        self.assertEqual({name: {k % count for k, _ in chained} for name, chained in held.items()},
                         {"[%d]" % (k % count): {k % count} for k in (2, 3, 15)})
        if count == 13:
            self.assertEqual(sorted(k for k, _ in held["[2]"]), [2, 15])

    def test_a_map_and_a_set_are_binary_trees_of_keys_in_order(self):
        for name, type_, keys, values in (
                ("counts", "std::map<std::string, int>", ['"apple"', '"fig"', '"pear"'], ["3", "1", "5"]),
                ("seen", "std::set<int>", ["2", "4", "5", "9"], None)):
            with self.subTest(name):
                held = self.container(name)
                self.assertEqual((held["type"], [f["name"] for f in held["fields"]]), (type_, ["size", "root"]))
                self.assertEqual(field(held, "size")["text"], str(len(keys)))
                root = field(held, "root")["to"]
                self.assertEqual(self.objects[root]["type"], type_ + " node")
                nodes = in_order(self.objects, root)
                self.assertEqual([n["key"] for n in nodes], keys)
                if values is not None:
                    self.assertEqual([n["value"] for n in nodes], values)
                self.assertEqual({tuple(n) for n in nodes},
                                 {("key", "value", "left", "right") if values else ("key", "left", "right")})
        # An iterator is an arrow to its node.
        found = self.trace.variable(self.number, "found")
        self.assertEqual((found["type"], field(self.objects[found["to"]], "key")["text"]),
                         ("std::set<int>::const_iterator", "9"))

    def test_containers_in_a_vector_and_in_an_array_are_each_read_where_they_lie(self):
        buffer = self.objects[self.trace.variable(self.number, "edges")["to"]]
        self.assertEqual(buffer["type"], "std::list<int>[3]")
        for index, values in enumerate((["1"], [], ["0"])):
            with self.subTest(index):
                self.assertEqual(field(buffer, "[%d].size" % index)["text"], str(len(values)))
                walked = chain(self.objects, field(buffer, "[%d].first" % index)["to"], "next")
                self.assertEqual([n["value"] for n in walked], values)
                # A node alone in its list has the list's own sentinel at both ends: empty.
                self.assertEqual([(n["prev"], n["next"]) for n in walked], [("nullptr", "nullptr")] * len(values))
        self.assertEqual([(f["name"], f["text"]) for f in self.container("corner")["fields"]], [("x", "3"), ("y", "4")])
        self.assertEqual([(f["name"], f["text"]) for f in self.container("halves")["fields"]],
                         [("[0]", "5"), ("[1]", "empty")])

    def test_a_shared_pointer_says_how_many_own_its_object(self):
        cycle = traced["shared_cycle"]
        # Before the friends point at each other each has one owner; after, two.
        made = cycle.at_line(line("shared_cycle.cpp", "main returns"))
        for number, owners in ((3, "1 owner"), (made, "2 owners")):
            self.assertEqual([cycle.variable(number, n)["text"] for n in ("ann", "bob")], [owners] * 2)
        people = cycle.objects(made)
        bob = people[cycle.variable(made, "bob")["to"]]
        self.assertEqual((field(bob, "friend_")["text"], field(bob, "friend_")["to"]),
                         ("2 owners", cycle.variable(made, "ann")["to"]))

    def test_a_deque_is_its_size_its_ends_and_its_blocks_of_elements_in_order(self):
        queue = self.container("queue")
        self.assertEqual([(f["name"], f["text"]) for f in queue["fields"][:1]], [("size", "4")])
        self.assertEqual([f["name"] for f in queue["fields"]], ["size", "first", "last", "blocks[0]", "blocks[1]"])
        ends = [field(queue, n) for n in ("first", "last")]
        # push_front put 0 at the end of a block of its own, before the block of 1, 2, 3.
        self.assertEqual([field(self.objects[e["to"]], "[%d]" % e["element"])["text"] for e in ends], ["0", "3"])
        self.assertEqual([field(queue, n)["to"] for n in ("blocks[0]", "blocks[1]")], [e["to"] for e in ends])
        self.assertEqual([self.objects[e["to"]]["type"] for e in ends], ["int[128]"] * 2)
        self.assertEqual(in_blocks(self.objects, queue), [["0"], ["1"], ["2"], ["3"]])

    def test_a_deque_over_three_blocks_holds_every_element_in_order_and_what_the_library_left(self):
        held = self.container("path")
        self.assertEqual((held["type"], field(held, "size")["text"]), ("std::deque<Point>", "129"))
        blocks = [self.objects[f["to"]] for f in held["fields"] if f["name"].startswith("blocks[")]
        self.assertEqual([b["type"] for b in blocks], ["Point[64]"] * 3)
        self.assertEqual(in_blocks(self.objects, held), [[str(x), str(x * x)] for x in range(1, 130)])
        self.assertFalse(any("_M_" in f["name"] for b in [held] + blocks for f in b["fields"]))
        # The pop left the first point where it was; past the last, nothing was ever set.
        self.assertEqual([field(blocks[0], n)["text"] for n in ("[0].x", "[0].y")], ["0", "0"])
        self.assertEqual({(f["text"], f.get("unset")) for f in blocks[2]["fields"][4:]}, {("?", True)})

    def test_a_deque_s_bytes_that_no_deque_made_are_said_to_be_unreadable_not_drawn_as_a_deque(self):
        made = traced["deque_bytes"]
        self.assertEqual(made.status, 0, made.printed)
        number = made.at_line(line("deque_bytes.cpp", "then"))
        deque = made.objects(number)[made.variable(number, "made")["to"]]
        self.assertEqual([(f["name"], f["text"], "to" in f) for f in deque["fields"]],
                         [(name, "cannot be read", False) for name in ("size", "first", "last", "blocks[0]")])

    def test_the_picture_draws_a_list_doubly_linked_a_map_as_a_tree_and_a_hash_table_as_a_table(self):
        layout = list(arrange.layouts(self.trace.record))[self.number - 1][2]
        band_of = {id_: band for band in layout["bands"] for id_ in band["objects"]}
        first = field(self.container("numbers"), "first")["to"]
        root = field(self.container("counts"), "root")["to"]
        buckets = field(self.container("squares"), "buckets")["to"]
        self.assertEqual((band_of[first]["shape"], band_of[first].get("back")), ("doubly", "prev"))
        self.assertEqual((band_of[root]["shape"], band_of[root]["objects"][0]), ("tree", root))
        self.assertEqual(band_of[buckets]["shape"], "table")

    def test_a_pair_an_optional_and_a_stream_show_what_they_hold(self):
        half = self.container("half")
        self.assertEqual([(f["name"], f["text"]) for f in half["fields"]], [("first", "1"), ("second", "0.5")])
        self.assertEqual([self.trace.variable(self.number, n)["text"] for n in ("maybe", "nothing")], ["4", "empty"])
        words = self.container("words")
        self.assertEqual((words["type"], words["size"]), ("std::istringstream", 384))
        # It holds what is left to read of it: all of it, then what `>>` left.
        held = [self.trace.objects(n)[words["id"]]["fields"][0]["text"] for n in range(self.number, len(self.trace.steps))]
        self.assertEqual(sorted(set(held)), ['a string stream holding " 34"', 'a string stream holding "12 34"'])
        self.assertEqual(held[0], 'a string stream holding "12 34"')


class pointers_beyond_the_heap(unittest.TestCase):
    """What a pointer points at where no block of the heap is: a variable, a
    field or an element, a string literal; and a union's shared bytes."""

    def pointed(self, trace, number, name):
        """The object the variable name points to at step number, and the pointer."""
        pointer = trace.variable(number, name)
        self.assertIsNotNone(pointer.get("to"), pointer)
        return trace.objects(number)[pointer["to"]], pointer

    def test_a_pointer_to_a_variable_is_into_that_variable_s_own_object(self):
        trace = traced["swap"]
        self.assertEqual(trace.status, 0, trace.printed)
        swapping = trace.at_line(line("swap.c", "the swap's first line"))
        bumping = trace.at_line(line("swap.c", "the bump"))
        # (step, pointer, the object's name, variable, place, frame, its value)
        for number, name, words, variable, place, frame, value in (
                (swapping, "a", "main's x", "x", "stack", "main", "1"),
                (swapping, "b", "main's y", "y", "stack", "main", "2"),
                (bumping, "c", "counter", "counter", "static", None, "0")):
            with self.subTest(name):
                found, _ = self.pointed(trace, number, name)
                self.assertEqual((found["name"], found["variable"], found["type"], found["place"], found.get("frame")),
                                 (words, variable, "int", place, frame))
                self.assertEqual([(f["name"], f["text"]) for f in found["fields"]], [("", value)])
                # The variable is that object, and keeps its own value.
                held = next(v for v in trace.steps[number - 1]["globals"] + [
                    v for f in trace.steps[number - 1]["frames"] for v in f["variables"]] if v["name"] == variable)
                self.assertEqual((held["object"], held["text"]), (found["id"], value))
        # Its change reads as any variable's, never as its object's field.
        words = [c["words"] for s in trace.steps[swapping:bumping] for c in s["changes"]]
        self.assertEqual([w for w in words if w.startswith(("x ", "y ", "main's"))], ["x = 2", "y = 1"])
        self.assertIn("a -> main's x (1)", draw.text(trace.record))

    def test_a_pointer_to_a_caller_s_pointer_goes_on_from_its_object_and_one_to_a_field_names_it(self):
        trace = traced["append"]
        self.assertEqual(trace.status, 0, trace.printed)
        walks, links = trace.steps_at(line("append.c", "the walk")), trace.steps_at(line("append.c", "the link"))
        found, head = self.pointed(trace, links[0], "head")
        self.assertEqual((found["name"], found["type"], "field" in head), ("main's list", "struct node *", False))
        # Once the first node is linked, main's list points on to it.
        after = trace.objects(links[0] + 1)[found["id"]]
        self.assertEqual(trace.objects(links[0] + 1)[after["fields"][0]["to"]]["type"], "struct node")
        # Walking by the address of each next: head names the field it points at, or is main's list.
        seen = {(found["type"], head.get("field"), head.get("offset"))
                for found, head in (self.pointed(trace, number, "head") for number in walks + links)}
        self.assertEqual(seen, {("struct node *", None, None), ("struct node", "next", 8)})

    def test_a_pointer_into_a_struct_s_field_or_an_array_s_element_names_it(self):
        trace = traced["into_fields"]
        self.assertEqual(trace.status, 0, trace.printed)
        number = trace.at_line(line("into_fields.c", "the pointers set"))
        for name, type_, field_name in (("py", "struct rect", "corner.y"), ("p", "int[2][3]", "[1][2]")):
            with self.subTest(name):
                found, pointer = self.pointed(trace, number, name)
                self.assertEqual((found["type"], pointer.get("field")), (type_, field_name))
                self.assertEqual(field(found, field_name)["text"], {"py": "7", "p": "6"}[name])
        # A local of a typedef'd anonymous struct is an object of that name, its fields named.
        origin = trace.objects(number)[trace.variable(number, "origin")["object"]]
        self.assertEqual((origin["type"], [(f["name"], f["text"]) for f in origin["fields"]]),
                         ("point", [("x", "0"), ("y", "0")]))
        words = [c["words"] for s in trace.steps for c in s["changes"]]
        self.assertIn("py → r's corner.y", words)
        self.assertIn("p → grid[1][2]", words)

    def test_a_string_literal_is_a_static_read_only_object_of_its_text(self):
        trace = traced["swap"]
        number = trace.at_line(line("swap.c", "the printf"))
        found, greeting = self.pointed(trace, number, "greeting")
        self.assertEqual((found["name"], found["type"], found["place"], found.get("literal")),
                         ("a string literal", "char[6]", "static", True))
        self.assertEqual([(f["name"], f["text"]) for f in found["fields"]], [("", '"hello"')])
        self.assertEqual(greeting["text"], '"hello"')

    def test_a_union_s_members_share_their_bytes_and_one_never_written_is_unset(self):
        trace = traced["tagged_union"]
        number = trace.at_line(line("tagged_union.c", "the area"))
        shapes = trace.objects(number)[trace.variable(number, "shapes")["object"]]
        members = {f["name"]: (f.get("union"), f["text"]) for f in shapes["fields"]}
        # Shape 1's circle.r was written, so rect.w, over the same bytes, holds it; rect.h never was.
        self.assertEqual([members["[1].%s" % n] for n in ("kind", "u.circle.r", "u.rect.w", "u.rect.h")],
                         [(None, "RECT"), ("[1].u", "2.0"), ("[1].u", "2.0"), ("[1].u", "?")])
        self.assertIn("in [1].u, circle and rect share their bytes", draw.text(trace.record))


class a_learner_s_mistakes(unittest.TestCase):
    """memcheck's errors at the step of the line that made them, in its words
    and in a learner's, and the status the run ends with."""

    def test_each_mistake_ends_with_its_own_status_and_memcheck_s_errors_at_their_lines(self):
        uninitialised = "Conditional jump or move depends on uninitialised value(s)"
        for name, status, how, first_error, mark in [
            ("null_followed", 3, "signal", "Invalid read of size 4", "the read through head"),
            ("unset_next", 1, "returned", uninitialised, "the walk"),
            ("delete_loop", 1, "returned", "Invalid read of size 8", "the loop"),
            ("double_free", 1, "returned", "Invalid free() / delete / delete[] / realloc()", "the second free"),
            ("write_past", 1, "returned", "Invalid write of size 4", "the write"),
            ("mismatched_free", 1, "returned", "Mismatched free() / delete / delete []", "the free"),
            ("past_stack_array", 1, "returned", uninitialised, "the test of the sum"),
            ("ring", 4, "steps", None, None),
            ("spins", 4, "time", None, None),
            ("recursion", 4, "depth", None, None),
        ]:
            with self.subTest(name):
                trace = traced[name]
                self.assertEqual(trace.status, status, trace.printed)
                self.assertEqual(trace.record["ended"]["how"], how)
                self.assertEqual(trace.errors()[:1], [("memcheck", first_error, line(trace.record["program"], mark))]
                                 if first_error else [])
                # memcheck's stop in the middle of a line is no step of its own.
                places = [(s["file"], s["line"], len(s["frames"])) for s in trace.steps]
                self.assertEqual([p for p, q in zip(places, places[1:]) if p == q], [])

    def test_the_explanations_name_the_variable_the_field_and_the_object(self):
        for name, headline, pattern, variables in [
            ("null_followed", "Invalid read of size 4", r"`head`.*empty", ["head"]),
            ("delete_loop", "Invalid read of size 8",
             r"`p->next`.*Node \d.*deleted by line %d" % line("delete_loop.cpp", "the delete"), ["p", "p->next"]),
            ("double_free", "Invalid free() / delete / delete[] / realloc()",
             r"struct node \d.*line %d" % line("double_free.c", "the first free"), ["n"]),
            ("write_past", "Invalid write of size 4", r"int\[3\] \d", None),
            ("mismatched_free", "Mismatched free() / delete / delete []", r"`new`.*`delete`", None),
            ("past_stack_array", "Conditional jump or move depends on uninitialised value(s)", r"stack", None),
        ]:
            with self.subTest(name):
                error = traced[name].error(headline)
                self.assertRegex(error["explanation"], pattern)
                if variables:
                    self.assertEqual(error["variables"][:len(variables)], variables)
                self.assertTrue(error["objects"] or name in ("null_followed", "past_stack_array"), error)

    def test_an_error_names_the_element_and_the_block_at_memcheck_s_address(self):
        # Each a line's errors: (explanation, its variables), in memcheck's order.
        freed = line("realloc_dropped.c", "the realloc")
        for name, mark, said in [
            ("realloc_dropped", "the printf", [
                ("line %d reads `scores[2]`, past the end of the freed `int[2]` that `scores` points to (int[2] 1), "
                 "which line %d freed" % (line("realloc_dropped.c", "the printf"), freed), ["scores", "scores[2]"]),
                ("line %d reads `scores[1]`, but the `int[2]` that `scores` points to (int[2] 1) was freed by line %d"
                 % (line("realloc_dropped.c", "the printf"), freed), ["scores", "scores[1]"]),
                ("line %d reads `scores[0]`, but the `int[2]` that `scores` points to (int[2] 1) was freed by line %d"
                 % (line("realloc_dropped.c", "the printf"), freed), ["scores", "scores[0]"])]),
            ("short_malloc", "the write past", [
                ("line %d writes `c->next`, past the end of its block: struct node 1's block has 8 bytes, and a "
                 "struct node needs 16" % line("short_malloc.c", "the write past"), ["c", "c->next"])]),
        ]:
            with self.subTest(name):
                trace = traced[name]
                number = trace.at_line(line(trace.record["program"], mark))
                self.assertEqual([(e["explanation"], e["variables"]) for e in trace.steps[number - 1]["errors"]
                                  if e["kind"] == "memcheck"], said, trace.printed)

    def test_an_unset_value_a_line_set_names_what_it_came_from_and_where_that_was_made(self):
        union, passed = (lambda mark: line("tagged_union.c", mark)), (lambda mark: line("unset_passed.c", mark))
        for name, said, variables in [
            # Through a function's return, from a field of a local array read through a pointer.
            ("tagged_union", "line %d decides by `a`, whose value came from `s->u.rect.h` (shapes[1].u.rect.h, made "
             "at line %d), never set: read by line %d" % (union("the test"), union("the shapes"),
                                                          union("the rectangle's area")), ["a", "shapes[1].u.rect.h"]),
            # Through a function's argument, from the caller's local: at its declaration, not main's first line.
            ("unset_passed", "line %d decides by `m`, whose value came from `n` (declared at line %d), never set: "
             "read by line %d" % (passed("the test"), passed("the declaration"), passed("the call")), ["m", "n"]),
        ]:
            with self.subTest(name):
                trace = traced[name]
                number = trace.at_line(line(trace.record["program"], "the test"), last=True)
                [error] = trace.steps[number - 1]["errors"]
                self.assertEqual((error["explanation"], error["variables"]), (said, variables), trace.printed)
                if name == "tagged_union":
                    self.assertEqual(error["objects"], [trace.variable(number, "shapes")["object"]])

    def test_an_error_in_a_called_function_names_its_own_variable_not_the_caller_s_of_that_name(self):
        trace = traced["freed_argument"]
        number = trace.at_line(line("freed_argument.c", "the peek"))
        [error] = trace.steps[number - 1]["errors"]
        main, peek = (next(v for v in f["variables"] if v["name"] == "head") for f in trace.steps[number - 1]["frames"])
        self.assertNotEqual(main["to"], peek["to"])
        self.assertEqual((error["explanation"], error["objects"], error["variables"]), (
            "line %d reads `head->value`, but the `struct node` that `head` points to (struct node %d) was freed by "
            "line %d" % (line("freed_argument.c", "the peek"), peek["to"], line("freed_argument.c", "the free")),
            [peek["to"]], ["head", "head->value"]))

    def test_a_value_never_set_added_to_a_variable_leaves_it_unset_from_that_line_on(self):
        # The element past the array may hold the bytes that leave the sum as it was: unset all the same.
        trace = traced["past_stack_array"]
        last = len(trace.steps)
        summed = line("past_stack_array.c", "the sum")
        past = next(n for n in range(2, last + 1) if trace.steps[n - 2]["line"] == summed
                    and trace.variable(n - 1, "i")["text"] == "5")
        self.assertEqual([n for n in range(3, last + 1) if trace.variable(n, "sum").get("unset")],
                         list(range(past, last + 1)))

    def test_an_error_memcheck_only_counts_again_is_at_its_step_and_repeats_the_line_s_report(self):
        trace, read = traced["freed_three_times"], line("freed_three_times.cpp", "the read")
        found = [(n, e) for n, s in enumerate(trace.steps, 1) for e in s["errors"] if e["kind"] == "memcheck"]
        self.assertEqual(len(found), trace.record["memcheck"]["errors"], trace.printed)
        self.assertEqual([trace.steps[n - 1]["line"] for n, _ in found], [read] * 3)
        first = found[0][0]
        self.assertNotIn("again", found[0][1])
        for (n, error), node in zip(found[1:], ("Node 2", "Node 3")):
            self.assertEqual(error["again"], first)
            self.assertEqual(error["memcheck"], found[0][1]["memcheck"])
            self.assertEqual(error["explanation"],
                             "line %d reads `p->next` again, as at step %d: the `Node` that `p` points to (%s) was "
                             "deleted by line %d" % (read, first, node, line("freed_three_times.cpp", "the delete")))
        self.assertIn("3 errors", trace.record["ended"]["summary"])

    def test_an_error_counted_again_gives_the_index_it_has_this_time_round(self):
        trace, write = traced["write_past_again"], line("write_past_again.c", "the write")
        said = [(trace.variable(n, "i")["text"], e["explanation"]) for n, s in enumerate(trace.steps, 1)
                for e in s["errors"] if e["kind"] == "memcheck"]
        self.assertEqual([i for i, _ in said], ["3", "4", "5"], trace.printed)
        for i, explanation in said:
            self.assertTrue(explanation.startswith("line %d writes `scores[i]` with `i` = %s" % (write, i)),
                            explanation)

    def test_a_run_of_1_200_steps_without_a_bound_given_returns_whole(self):
        trace = traced["many_steps"]
        self.assertEqual(trace.record["ended"]["how"], "returned", trace.printed)
        self.assertGreater(len(trace.steps), 1200)
        self.assertEqual(trace.steps[-2]["line"], line("many_steps.c", "the return"))

    def test_a_recursion_that_never_ends_is_stopped_at_the_depth_bound_and_named(self):
        trace = traced["recursion"]
        self.assertEqual([f["function"] for f in trace.steps[-1]["frames"]], ["main"] + ["count_down"] * 19)
        self.assertEqual(trace.record["ended"]["headline"],
                         "`count_down` called itself 18 times, one call inside another, without reaching a case that "
                         "ends it: the deepest has `n` = -31")

    def test_a_pointer_into_a_returned_frame_dangles(self):
        trace = traced["returned_frame"]
        number = trace.at_line(line("returned_frame.cpp", "the read through head"))
        head = trace.objects(number)[trace.variable(number, "head")["to"]]
        following = field(head, "next")
        self.assertEqual((following.get("dangling"), following["why"]),
                         (True, "points into the stack of `append`, which has returned"))

    def test_a_lost_list_counts_its_bytes_as_memcheck_does_and_is_lost_from_the_line_that_lost_it(self):
        trace = traced["leak"]
        self.assertEqual((trace.status, trace.record["memcheck"]["lost_bytes"]), (1, 48), trace.printed)
        [leak] = [e for s in trace.steps for e in s["errors"] if e["kind"] == "leak"]
        self.assertTrue(leak["memcheck"].startswith("48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost"))
        lost_at = next(n for n in range(1, len(trace.steps) + 1)
                       if any(o.get("lost") for o in trace.objects(n).values()))
        self.assertEqual(trace.steps[lost_at - 1]["frames"][-1]["function"], "main")
        self.assertEqual(len([o for o in trace.objects(lost_at).values() if o.get("lost")]), 3)

    def test_a_run_that_ended_has_its_final_step_and_one_stopped_or_crashed_has_none(self):
        for name, final in [("leak", True), ("c_list", True), ("closes_output", True), ("null_followed", False),
                            ("ring", False), ("recursion", False), ("spins", False)]:
            with self.subTest(name):
                trace = traced[name]
                self.assertEqual(trace.final is not None, final, trace.record["ended"])
                self.assertFalse(any(s.get("final") for s in trace.steps))
                if final:
                    self.assertEqual((trace.final["file"], trace.final["line"], trace.final["source"],
                                      trace.final["frames"]), (None, None, None, []))
                    self.assertTrue(trace.final["output"].startswith(trace.steps[-1]["output"]))

    def test_each_lost_block_is_an_object_lost_from_the_step_after_the_line_that_lost_it_to_the_end(self):
        # The line a leak's error is at, by its mark, and the objects it names: lost from the next step on.
        for file, mark, types in [
                ("lose_two.c", "pair returns", ["struct node", "struct node"]),
                ("delete_head.cpp", "delete_all returns", ["Node", "Node"]),
                ("realloc_lost.c", "the realloc thrown away", ["unsigned char[16]"]),
                ("shared_cycle.cpp", "main returns", ["Person", "Person"])]:
            with self.subTest(file):
                trace = traced[file.split(".")[0]]
                self.assertEqual(trace.status, 1, trace.printed)
                found = [(n, e) for n, s in enumerate(trace.record["steps"], 1) for e in s["errors"]
                         if e["kind"] == "leak"]
                self.assertEqual([trace.record["steps"][n - 1]["line"] for n, _ in found],
                                 [line(file, mark)], trace.printed)
                [(at, leak)] = found
                self.assertEqual(sorted(trace.objects(at + 1)[i]["type"] for i in leak["objects"]), types)
                count = len(trace.record["steps"])
                self.assertEqual([n for n in range(at - 1, count + 1)
                                  if all(trace.objects(n).get(i, {}).get("lost") for i in leak["objects"])],
                                 list(range(at + 1, count + 1)))
                self.assertNotIn("no object in the record holds", trace.record["ended"]["summary"])

    def test_blocks_lost_one_by_one_from_one_line_are_an_error_each_at_its_own_step(self):
        trace = traced["lose_in_a_loop"]
        leaks = [(n, e) for n, s in enumerate(trace.steps, 1) for e in s["errors"] if e["kind"] == "leak"]
        self.assertEqual((trace.status, len(leaks), trace.record["memcheck"]["lost_bytes"]), (1, 4, 64), trace.printed)
        self.assertEqual(len({n for n, _ in leaks}), 4)
        for n, leak in leaks:
            [lost] = leak["objects"]
            self.assertTrue(trace.objects(n + 1)[lost]["lost"])
            self.assertIn("%s (%s) is never freed" % (trace.objects(n)[lost]["name"], trace.objects(n)[lost]["short"]),
                          leak["explanation"])
            self.assertIn("its 16 bytes are lost (one of 4 blocks lost from the same line, 64 bytes in all)",
                          leak["explanation"])

    def test_a_block_lost_through_freed_memory_stays_lost_where_a_read_of_it_reaches_it_again(self):
        trace = traced["delete_head"]
        read = trace.at_line(line("delete_head.cpp", "reads the freed head"))
        again = trace.variable(read + 1, "again")["to"]
        self.assertEqual((again is not None, trace.objects(read + 1)[again].get("lost")), (True, True))

    def test_the_final_step_has_what_exit_flushed_after_main_returned(self):
        trace = traced["no_line_end"]
        self.assertEqual((trace.status, trace.steps[-1]["output"], trace.final["output"]),
                         (0, "first\n", "first\nlast, no line end"), trace.printed)
        self.assertIn("  | last, no line end", trace.text)

    def test_the_run_alone_waits_for_a_program_that_closes_its_output_before_it_exits(self):
        alone = traced["closes_output"].record["alone"]
        self.assertEqual((alone["status"], alone["signal"], alone["output"], alone["same"]), (0, None, "done\n", True))

    def test_the_run_alone_gives_only_a_reason_the_record_bears_out(self):
        for name in ("delete_loop", "new_delete_list"):
            alone = traced[name].record["alone"]
            self.assertNotIn("given out again", alone["reason"] or "")
        double = traced["double_free"].record["alone"]
        self.assertEqual((double["signal"], double["same"]), ("SIGABRT", False))

    def test_the_program_s_first_open_gets_descriptor_3_as_under_a_shell(self):
        # valgrind's log is open on a descriptor of trace/run's too, kept out of the program's sight.
        self.assertEqual(traced["opens_file"].steps[-1]["output"], "3\n")
        self.assertEqual(traced["opens_file"].record["alone"]["output"], "3\n")

    def test_a_ring_is_stopped_at_the_bound_and_said_to_loop(self):
        trace = traced["ring"]
        self.assertEqual(len(trace.steps), 60)
        self.assertRegex(trace.record["ended"]["summary"], "loops")

    def test_a_line_that_never_ends_is_stopped_with_the_record_up_to_it(self):
        trace = traced["spins"]
        spinning = line("spins.c", "the loop")
        self.assertEqual(trace.steps[-1]["line"], spinning)
        if TERMINAL:  # through a pipe the printf never leaves the program, which is stopped
            self.assertEqual(trace.steps[-1]["output"], "waiting\n")
        self.assertRegex(trace.record["ended"]["summary"], r"^stopped at step \d+: line %d ran for more than 10 s" % spinning)


class bad_input(unittest.TestCase):
    def test_each_is_refused_with_status_2_a_clear_message_and_no_file(self):
        for name, said in [
            ("no_such_file", r"nosuch\.c"),
            ("does_not_compile", r"broken\.cpp:2:\d+: error:"),
            ("not_a_program", r"notes\.txt"),
            ("no_such_start", r"nosuch"),
            ("no_compiler", r"apt-get install -y g\+\+"),
            ("no_valgrind", r"apt-get install -y valgrind"),
        ]:
            with self.subTest(name):
                trace = traced[name]
                self.assertEqual(trace.status, 2, trace.printed)
                self.assertRegex(trace.printed, said)
                self.assertNotIn("Traceback", trace.printed)
                self.assertEqual([f for f in trace.files if not f.endswith(".log")], [])


class the_settings(unittest.TestCase):
    """What trace/run tells the recorder comes back as it was sent, and what
    the recorder cannot read stops it with the setting named."""

    def test_they_come_back_as_sent_and_a_setting_unknown_missing_or_mistyped_is_refused_by_name(self):
        sys.path.insert(0, os.path.join(HERE, "..", "..", "trace"))
        import settings
        sent = settings.Settings(pid=7, vgdb_prefix="/tmp/vgdb", program="my list.c", root="/src", output="/tmp/o",
                                 log="/tmp/l", observations="/tmp/obs", input="3\n", start="run", steps=5,
                                 skip_files=("*/a.c",), skip_functions=("^f$",), terminal=4)
        self.assertEqual(settings.Settings.from_json(sent.to_json()), sent)
        whole = json.loads(sent.to_json())
        for name, changed, said in [
            ("unknown", dict(whole, stpes=5), r"unknown setting: stpes"),
            ("missing", {k: v for k, v in whole.items() if k not in ("pid", "log")}, r"missing settings: log, pid"),
            ("mistyped", dict(whole, steps="5"), r"the setting steps is '5', not int"),
            ("a truth for a number", dict(whole, depth=True), r"the setting depth is True"),
            ("a list of numbers for names", dict(whole, skip_files=[1]), r"the setting skip_files is \[1\]"),
            ("not an object", [1], r"not an object of keys"),
        ]:
            with self.subTest(name), self.assertRaisesRegex(settings.Unreadable, said):
                settings.Settings.from_json(json.dumps(changed))


if __name__ == "__main__":
    unittest.main()
