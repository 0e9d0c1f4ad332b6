"""Tests of the trace recorded from running programs: list_demo itself (made
by the test trace.record), a learner's mistakes it was not written for, one
small program each, a build whose heap fails, and the program built
optimised and by Clang."""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "trace", "run")


def load(folder):
    with open(os.path.join(folder, "trace.json"), encoding="utf-8") as record:
        return json.load(record)


def states(steps):
    """The list's states in the order they came, each cell as (id, value,
    next, lost): the addresses, which differ from run to run, aside."""
    seen = []
    for step in steps:
        state = [(c["id"], c["value"], c["next"], c["lost"]) for c in step["cells"]]
        if not seen or seen[-1] != state:
            seen.append(state)
    return seen


class Traced:
    """One program's trace: its record (None when there is none), trace/run's
    exit status, what it printed, and the files it left."""

    def __init__(self, program, *arguments, start="main", steps=None):
        self.folder = tempfile.mkdtemp(prefix="trace-", dir=os.environ["LIST_DEMO_TRACE_FOLDER"])
        command = [sys.executable, RUN, "--out", self.folder, "--from", start]
        if steps:
            command += ["--steps", str(steps)]
        done = subprocess.run(command + [program, *arguments], capture_output=True, text=True, timeout=240)
        self.status, self.printed = done.returncode, done.stdout + done.stderr
        self.files = sorted(os.listdir(self.folder))
        self.record = load(self.folder) if "trace.json" in self.files else None
        shutil.rmtree(self.folder)

    @property
    def steps(self):
        return self.record["steps"]

    def errors(self):
        """Every error as (kind, memcheck's headline, step number, line)."""
        return [(e["kind"], e["memcheck"], n, s["line"]) for n, s in enumerate(self.steps, 1) for e in s["errors"]]

    def cell(self, id_, step):
        return next(c for c in self.steps[step]["cells"] if c["id"] == id_)


def mistake(name):
    return os.environ["LIST_DEMO_MISTAKE_" + name]


# Each trace takes a few seconds: all of them are made at once, before the tests.
TRACES = {
    "empty_reference": lambda: Traced(mistake("empty_reference")),
    "unset_value": lambda: Traced(mistake("unset_value")),
    "use_after_free": lambda: Traced(mistake("use_after_free")),
    "double_free": lambda: Traced(mistake("double_free")),
    "write_past": lambda: Traced(mistake("write_past")),
    "small_block": lambda: Traced(mistake("small_block")),
    "stack_cell": lambda: Traced(mistake("stack_cell"), steps=40),
    "leak": lambda: Traced(mistake("leak")),
    "swapped_insert": lambda: Traced(mistake("swapped_insert"), steps=60),
    "heap_fails": lambda: Traced(os.environ["LIST_DEMO_HEAP_FAILS"], "2", start="run"),
    "no_such_start": lambda: Traced(os.environ["LIST_DEMO_HEAP_FAILS"], start="nosuch"),
    "O2": lambda: Traced(os.environ["LIST_DEMO_BUILT_O2"], start="run"),
    "Og": lambda: Traced(os.environ["LIST_DEMO_BUILT_Og"], start="run"),
}
# Clang is not the learner's compiler: without it its builds are left out,
# but not in CI.
if "LIST_DEMO_CLANG_DWARF4" in os.environ:
    TRACES["clang"] = lambda: Traced(os.environ["LIST_DEMO_CLANG_DWARF4"], start="run")
    TRACES["clang_dwarf5"] = lambda: Traced(os.environ["LIST_DEMO_CLANG_DWARF5"], start="run")
traced = {}


def setUpModule():
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for name, made in zip(TRACES, pool.map(lambda make: make(), TRACES.values())):
            traced[name] = made


class the_program(unittest.TestCase):
    record = load(os.environ["LIST_DEMO_TRACE_RECORDED"])
    steps = record["steps"]

    def test_its_list_goes_through_exactly_the_run_s_states(self):
        unset = None
        self.assertEqual(states(self.steps), [
            [],
            [(1, unset, None, False)],  # create's return value, not yet stored
            [(1, unset, None, False), (2, unset, None, False)],
            [(1, 37, None, False), (2, unset, None, False)],
            [(1, 37, None, False), (2, 27, None, False)],
            [(1, 37, 2, False), (2, 27, None, False)],
            [(1, 37, 2, False), (2, 27, None, False), (3, unset, None, False)],
            [(1, 37, 2, False), (2, 27, None, False), (3, 4, None, False)],
            [(1, 37, 2, False), (2, 27, None, False), (3, 4, 2, False)],  # the insert's first store
            [(1, 37, 3, False), (2, 27, None, False), (3, 4, 2, False)],  # and its second
        ])
        self.assertEqual(len(self.steps), 46)

    def test_it_ends_returned_with_nothing_for_memcheck_and_the_same_run_alone(self):
        self.assertEqual(self.record["ended"]["how"], "returned")
        self.assertEqual(self.record["ended"]["status"], 0)
        self.assertEqual(self.record["memcheck"], {"errors": 0, "lost_bytes": 0})
        self.assertEqual([e for s in self.steps for e in s["errors"]], [])
        self.assertEqual((self.record["alone"]["same"], self.record["alone"]["status"]), (True, 0))
        self.assertEqual(self.record["ended"]["summary"],
                         "run returned, and the program exited with status 0; memcheck found no error, "
                         "and no memory was lost")

    def test_a_value_is_unset_from_its_cell_s_creation_to_its_assignment_only(self):
        for id_ in (1, 2, 3):
            values = [c["value"] for s in self.steps for c in s["cells"] if c["id"] == id_]
            assigned = next(i for i, v in enumerate(values) if v is not None)
            self.assertGreater(assigned, 0, "cell %d had a value at its creation" % id_)
            self.assertEqual(values[:assigned], [None] * assigned, "cell %d" % id_)
            self.assertNotIn(None, values[assigned:], "cell %d lost its value" % id_)

    def test_it_steps_into_the_list_steps_and_over_the_writer(self):
        functions = {s["frames"][-1]["function"] for s in self.steps}
        self.assertEqual(functions, {"run", "create", "insert_after", "walk", "lambda"})
        self.assertEqual([f["function"] for f in self.steps[0]["frames"]], ["run"])
        for s in self.steps:
            frame = s["frames"][-1]
            self.assertEqual((s["file"], s["line"]), (frame["file"], frame["line"]))
            self.assertLessEqual(frame["first_line"], s["line"])
            self.assertLessEqual(s["line"], frame["last_line"])

    def test_a_local_shows_from_its_declaration_unset_until_assigned(self):
        def latest(step):
            return [r for r in step["frames"][0]["references"] if r["name"] == "latest"]

        declared = next(i for i, s in enumerate(self.steps) if s["frames"][0]["line"] == 17)
        self.assertEqual([latest(s) for s in self.steps[:declared]], [[]] * declared)
        self.assertEqual(latest(self.steps[declared]), [{"name": "latest", "cell": None, "unset": True}])

    def test_every_other_argument_and_local_shows_as_gdb_prints_it(self):
        shown = {(v["name"], v["type"]) for s in self.steps for f in s["frames"] for v in f["values"]}
        self.assertTrue({("out", "writer &"), ("storage", "void *"), ("written", "bool"), ("value", "int32_t")}
                        <= shown, shown)
        storage = [v for s in self.steps for f in s["frames"] for v in f["values"] if v["name"] == "storage"]
        self.assertEqual(storage[0], {"name": "storage", "type": "void *", "text": "?", "unset": True})
        self.assertRegex(storage[1]["text"], r"^0x[0-9a-f]+$")

    def test_the_output_grows_to_the_run_s_text(self):
        outputs = [s["output"] for s in self.steps]
        self.assertEqual(outputs[0], "")
        for before, after in zip(outputs, outputs[1:]):
            self.assertTrue(after.startswith(before))
        self.assertEqual(outputs[-1], "The program starts here.\n"
                         "This program makes a linked list of 37 and 27 the inserts a 4 between them.\n"
                         "\n"
                         "         37          4         27\n"
                         "\n"
                         "This Program has ended normally.")

    def test_the_readme_s_insert_picture_is_the_trace_s_own(self):
        with open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8") as readme:
            text = readme.read()
        shown = text.split("<!-- insert picture:")[1].split("```\n", 1)[1].split("```\n<!-- end of insert picture -->")[0]
        sys.path.insert(0, os.path.join(HERE, "..", "..", "trace"))
        import draw

        def any_address(picture):
            return re.sub(r"@[0-9a-f]{4,}", "@....", picture)

        self.assertEqual(any_address(shown), any_address(draw.insert_pictures(self.steps)))

    def test_no_cell_is_ever_lost_freed_or_on_the_stack(self):
        self.assertEqual([c for s in self.steps for c in s["cells"]
                          if c["lost"] or c.get("freed") or c["place"] != "heap"], [])


class a_learner_s_mistakes(unittest.TestCase):
    """What the record says of each mistake: memcheck's errors at the step
    of the line that made them, in its words and in a learner's."""

    def test_each_mistake_ends_with_its_own_status_and_memcheck_s_errors_at_their_lines(self):
        invalid_read = "Invalid read of size 8"
        for name, status, how, errors, counts in [
            ("empty_reference", 3, "signal",
             [("memcheck", invalid_read, 19), ("signal", "Process terminating with default action of signal 11 "
                                                         "(SIGSEGV)", 19)], (1, 0)),
            ("unset_value", 1, "returned",
             [("memcheck", "Conditional jump or move depends on uninitialised value(s)", 22)], (1, 0)),
            ("use_after_free", 1, "returned",
             [("memcheck", "Invalid read of size 4", 33), ("memcheck", invalid_read, 31),
              ("memcheck", invalid_read, 32),
              # Only the freed cell leads to 27, and nothing to 99 once main has returned.
              ("leak", "16 bytes in 1 blocks are definitely lost in loss record 2 of 3", 41),
              ("leak", "16 bytes in 1 blocks are definitely lost in loss record 3 of 3", 41)], (3, 32)),
            ("double_free", 1, "returned", [("memcheck", "Invalid free() / delete / delete[] / realloc()", 29)],
             (1, 0)),
            ("write_past", 1, "returned", [("memcheck", "Invalid write of size 4", 16)], (1, 0)),
            ("leak", 1, "returned",
             [("leak", "16 bytes in 1 blocks are definitely lost in loss record 3 of 3", 17)], (0, 16)),
        ]:
            with self.subTest(name):
                trace = traced[name]
                self.assertEqual(trace.status, status, trace.printed)
                self.assertEqual(trace.record["ended"]["how"], how)
                self.assertEqual([(kind, headline, line) for kind, headline, _, line in trace.errors()], errors)
                self.assertEqual((trace.record["memcheck"]["errors"], trace.record["memcheck"]["lost_bytes"]),
                                 counts)
                # memcheck's stop in the middle of a line is no step of its own.
                places = [(s["file"], s["line"], len(s["frames"])) for s in trace.steps]
                self.assertEqual([p for p, q in zip(places, places[1:]) if p == q], [])
                for _, headline, number, _ in trace.errors():
                    self.assertRegex(trace.record["ended"]["summary"], r"at steps? (\d+, )*(\d+ and )?%d\b" % number)

    def test_a_read_through_an_empty_reference_says_which_and_ends_at_the_crash(self):
        trace = traced["empty_reference"]
        read, crash = trace.steps[-1]["errors"]
        self.assertEqual(read["explanation"],
                         "line 19 (in insert_after) reads `at->next`, but `at` is empty (/): there is no cell to read")
        self.assertEqual(read["references"], ["at"])
        self.assertEqual((crash["signal"], trace.record["ended"]["signal"], trace.record["ended"]["status"]),
                         ("SIGSEGV", "SIGSEGV", None))
        self.assertIn("Address 0x8 is not stack'd, malloc'd or (recently) free'd", read["detail"])
        self.assertEqual(trace.record["alone"]["signal"], "SIGSEGV")
        self.assertTrue(trace.record["alone"]["same"])

    def test_an_unset_value_written_out_names_its_cell_and_the_output_comes_at_its_step(self):
        trace = traced["unset_value"]
        [(_, _, number, _)] = trace.errors()
        [error] = trace.steps[number - 1]["errors"]
        self.assertEqual(trace.steps[number - 1]["frames"][-1]["function"], "lambda")
        self.assertRegex(error["explanation"], r"^the value of cell 2 \(@[0-9a-f]{4}\) was never set, and line 22 "
                                               r"\(in lambda\) writes it out: the output shows whatever")
        self.assertEqual(error["cells"], [2])
        # printf's line reaches the terminal as the lambda returns, not at exit.
        first = next(i for i, s in enumerate(trace.steps) if s["output"])
        self.assertEqual(trace.steps[first]["output"], "37\n")
        self.assertEqual(trace.steps[first - 1]["frames"][-1]["function"], "lambda")

    def test_a_freed_cell_stays_freed_and_what_reaches_it_dangles(self):
        trace = traced["use_after_free"]
        freeing = next(i for i, s in enumerate(trace.steps) if s["line"] == 29)
        for step in range(freeing + 1, len(trace.steps)):
            freed = trace.cell(3, step)
            self.assertEqual((freed["value"], freed["freed"], freed["freed_at"], freed["lost"]),
                             (4, True, {"file": "tests/trace/use_after_free.cpp", "line": 29}, False))
            self.assertTrue(trace.cell(1, step)["next_dangling"])
            if len(trace.steps[step]["frames"]) == 1:  # in main, where only the freed cell leads to 27
                self.assertEqual((trace.cell(2, step)["through_freed"], trace.cell(2, step)["lost"]), (True, False))
        self.assertNotIn("freed", trace.cell(3, freeing))
        cursor = [r for s in trace.steps for f in s["frames"] for r in f["references"]
                  if r["name"] == "cursor" and r.get("dangling")]
        # walk runs in cell.hpp: the line that freed the cell is named with its file.
        self.assertRegex(cursor[0]["why"],
                         r"^points at cell 3 \(@[0-9a-f]{4}\), which line 29 of tests/trace/use_after_free.cpp freed$")
        for error in [e for s in trace.steps for e in s["errors"] if e["kind"] == "memcheck"]:
            self.assertRegex(error["explanation"], r"^line 3[123] \(in walk\) reads cell 3 \(@[0-9a-f]{4}\), which "
                                                   r"line 29 of tests/trace/use_after_free.cpp freed$")

    def test_the_run_alone_shows_what_memcheck_changed(self):
        for name, output, status, signal, reason in [
            ("use_after_free", "37 99 \n", 0, None, "memcheck never reuses freed memory"),
            ("double_free", "", None, "SIGABRT", "the C library stops a program that frees a block twice"),
        ]:
            with self.subTest(name):
                trace = traced[name]
                alone = trace.record["alone"]
                self.assertEqual((alone["output"], alone["status"], alone["signal"], alone["same"]),
                                 (output, status, signal, False))
                self.assertTrue(alone["reason"].startswith(reason), alone["reason"])
                self.assertIn("Run alone, without valgrind, the program printed", trace.record["ended"]["summary"])
        self.assertIn("printed `37 99` and exited with status 0, where traced it printed `37 4 27`",
                      traced["use_after_free"].record["ended"]["summary"])

    def test_a_second_free_and_a_write_past_a_cell_name_the_cell(self):
        [second_free] = [e for s in traced["double_free"].steps for e in s["errors"]]
        self.assertRegex(second_free["explanation"],
                         r"^line 29 \(in main\) frees cell 2 \(@[0-9a-f]{4}\) again: line 28 freed it already$")
        [past] = [e for s in traced["write_past"].steps for e in s["errors"]]
        self.assertRegex(past["explanation"],
                         r"^line 16 \(in main\) writes 4 bytes past the end of cell 1 \(@[0-9a-f]{4}, 16 bytes\)$")
        self.assertEqual(past["cells"], [1])

    def test_a_block_too_small_for_a_cell_is_recorded_and_explained(self):
        trace = traced["small_block"]
        self.assertEqual(trace.status, 1, trace.printed)
        made = [e for s in trace.steps for e in s["errors"] if s["frames"][-1]["function"] == "make_cell"]
        self.assertEqual([e["memcheck"] for e in made], ["Invalid write of size 8"] * 2)
        for error in made:
            self.assertIn("a block of 8 bytes, but a cell needs 16: malloc was asked for `sizeof(cell*)`, "
                          "a pointer's size", error["explanation"])
        self.assertEqual({c["block_size"] for s in trace.steps for c in s["cells"]}, {8})
        self.assertEqual([c["value"] for c in trace.steps[-1]["cells"]], [37, 27])

    def test_a_stack_cell_is_in_its_frame_and_dangles_once_it_has_returned(self):
        trace = traced["stack_cell"]
        self.assertEqual(trace.status, 4, trace.printed)  # the walk loops through the stack that was append's
        inside = [s for s in trace.steps if s["frames"][-1]["function"] == "append"]
        added = [c for c in inside[-1]["cells"] if c["place"] == "stack"]
        self.assertEqual([(c["id"], c["value"], c["frame"]) for c in added], [(2, 4, "append")])
        after = trace.steps[trace.steps.index(inside[-1]) + 1]
        self.assertEqual([c["id"] for c in after["cells"]], [1])
        head = after["cells"][0]
        self.assertEqual((head["next"], head["next_dangling"]), (None, True))
        dangling = [r for s in trace.steps for f in s["frames"] for r in f["references"] if r.get("dangling")]
        self.assertEqual(dangling[0]["why"], "points into the stack of `append`, which has returned")

    def test_a_leaked_cell_is_lost_from_the_line_that_lost_it(self):
        trace = traced["leak"]
        [(_, _, number, _)] = trace.errors()
        [leak] = trace.steps[number - 1]["errors"]
        self.assertEqual(leak["cells"], [2])
        # Lost once create has returned into line 17 and latest has moved on.
        lost = [(i, c["lost"]) for i, s in enumerate(trace.steps) for c in s["cells"] if c["id"] == 2]
        first = next(i for i, is_lost in lost if is_lost)
        self.assertGreater(first, number - 1)
        self.assertEqual([is_lost for i, is_lost in lost if i >= first], [True] * (len(trace.steps) - first))
        self.assertEqual(trace.steps[first]["frames"][-1]["function"], "main")
        self.assertIn("16 bytes were definitely lost (cell 2 at step %d)" % number, trace.record["ended"]["summary"])

    def test_with_the_insert_s_stores_swapped_it_shows_the_loop_and_the_lost_27(self):
        trace = traced["swapped_insert"]
        self.assertEqual(trace.status, 4, trace.printed)
        self.assertIn("stopped after 60 steps, before main returned", trace.printed)
        self.assertEqual(len(trace.steps), 60)
        looped = [(c["id"], c["value"], c["next"], c["lost"]) for c in trace.steps[-1]["cells"]]
        self.assertEqual(looped, [(1, 37, 3, False), (2, 27, None, True), (3, 4, 3, False)])
        self.assertEqual(trace.record["memcheck"]["lost_bytes"], None)
        self.assertFalse(trace.record["alone"]["same"])


class any_build(unittest.TestCase):
    def test_with_the_heap_failing_at_the_second_cell_it_ends_at_the_failed_create(self):
        trace = traced["heap_fails"]
        self.assertEqual(trace.status, 0, trace.printed)
        self.assertIn("run returned, and the program exited with status 1", trace.printed)
        creates = [s for s in trace.steps if s["frames"][-1]["function"] == "create"]
        returned = [r for r in creates[-1]["frames"][-1]["references"] if r["name"] == "return value"]
        self.assertEqual(returned, [{"name": "return value", "cell": None}])
        self.assertEqual(len(trace.steps[-1]["cells"]), 1)
        self.assertEqual([f["function"] for f in trace.steps[-1]["frames"]], ["run"])
        self.assertTrue(trace.record["alone"]["same"])

    def test_a_function_that_is_not_there_is_refused_and_leaves_no_file_of_a_record(self):
        trace = traced["no_such_start"]
        self.assertEqual(trace.status, 2, trace.printed)
        self.assertIn("trace: no function nosuch to start from", trace.printed)
        self.assertFalse({"trace.json", "trace.txt", "index.html", "output.txt"} & set(trace.files), trace.files)

    def test_an_optimised_build_is_traced_with_what_gdb_can_read(self):
        for name in ("O2", "Og"):
            with self.subTest(name):
                trace = traced[name]
                self.assertEqual(trace.status, 0, trace.printed)
                self.assertEqual(states(trace.steps)[-1],
                                 [(1, 37, 3, False), (2, 27, None, False), (3, 4, 2, False)])
                self.assertLessEqual({"run", "create", "insert_after"},
                                     {s["frames"][-1]["function"] for s in trace.steps})
        optimized = [r["name"] for s in traced["O2"].steps for f in s["frames"] for r in f["references"]
                     if r.get("optimized_out")]
        self.assertIn("latest", optimized)

    def test_a_clang_build_traces_lambda_and_all_and_valgrind_giving_up_is_said_at_once(self):
        if "clang" not in traced:
            if os.environ.get("CI"):
                self.fail("no Clang 14 to build the program with: apt-get install -y clang-14")
            self.skipTest("no Clang 14 to build the program with: apt-get install -y clang-14")
        trace = traced["clang"]
        self.assertEqual(trace.status, 0, trace.printed)
        self.assertEqual({s["frames"][-1]["function"] for s in trace.steps},
                         {"run", "create", "insert_after", "walk", "lambda"})
        self.assertEqual(states(trace.steps)[-1], [(1, 37, 3, False), (2, 27, None, False), (3, 4, 2, False)])
        refused = traced["clang_dwarf5"]
        self.assertEqual(refused.status, 2, refused.printed)
        self.assertIn("### unhandled dwarf2 abbrev form code", refused.printed)
        self.assertIn("cmake --preset debug", refused.printed)
        self.assertNotIn("trace.json", refused.files)


if __name__ == "__main__":
    unittest.main()
