"""Tests of the trace recorded from running programs: list_demo itself (made
by the test trace.record), a learner's mistake it was not written for (the
two stores of an insert swapped), and a build whose heap fails."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "..", "trace", "run")


def load(folder):
    with open(os.path.join(folder, "trace.json"), encoding="utf-8") as record:
        return json.load(record)["steps"]


def states(steps):
    """The list's states in the order they came, each cell as (id, value,
    next, lost): the addresses, which differ from run to run, aside."""
    seen = []
    for step in steps:
        state = [(c["id"], c["value"], c["next"], c["lost"]) for c in step["cells"]]
        if not seen or seen[-1] != state:
            seen.append(state)
    return seen


def trace(program, *arguments, steps=None):
    """Records a program into a new folder: (steps, exit status, what it printed)."""
    with tempfile.TemporaryDirectory(prefix="trace-", dir=os.environ["LIST_DEMO_TRACE_FOLDER"]) as folder:
        command = [sys.executable, RUN, "--out", folder, "--from", "main" if "swapped" in program else "run"]
        if steps:
            command += ["--steps", str(steps)]
        done = subprocess.run(command + [program, *arguments], capture_output=True, text=True, timeout=240)
        return load(folder), done.returncode, done.stdout + done.stderr


class the_program(unittest.TestCase):
    steps = load(os.environ["LIST_DEMO_TRACE_RECORDED"])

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

    def test_a_value_is_unset_from_its_cell_s_creation_to_its_assignment_only(self):
        for id_ in (1, 2, 3):
            values = [c["value"] for s in self.steps for c in s["cells"] if c["id"] == id_]
            assigned = next(i for i, v in enumerate(values) if v is not None)
            self.assertGreater(assigned, 0, "cell %d had a value at its creation" % id_)
            self.assertEqual(values[:assigned], [None] * assigned, "cell %d" % id_)
            self.assertNotIn(None, values[assigned:], "cell %d lost its value" % id_)

    def test_it_steps_into_the_list_steps_and_over_the_writer(self):
        functions = {s["frames"][-1]["function"] for s in self.steps}
        self.assertTrue({"run", "create", "insert_after", "walk"} <= functions, functions)
        self.assertFalse({"write_line", "write_integer", "malloc"} & functions, functions)
        self.assertEqual([f["function"] for f in self.steps[0]["frames"]], ["run"])
        for s in self.steps:
            frame = s["frames"][-1]
            self.assertEqual((s["file"], s["line"]), (frame["file"], frame["line"]))
            self.assertLessEqual(frame["first_line"], s["line"])
            self.assertLessEqual(s["line"], frame["last_line"])

    def test_a_local_not_yet_assigned_is_unset_and_not_followed(self):
        latest = [r for r in self.steps[0]["frames"][0]["references"] if r["name"] == "latest"]
        self.assertEqual(latest, [{"name": "latest", "cell": None, "unset": True}])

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

    def test_no_cell_is_ever_lost(self):
        self.assertEqual([c for s in self.steps for c in s["cells"] if c["lost"]], [])


class programs_it_was_not_written_for(unittest.TestCase):
    def test_with_the_insert_s_stores_swapped_it_shows_the_loop_and_the_lost_27(self):
        steps, status, printed = trace(os.environ["LIST_DEMO_SWAPPED_INSERT"], steps=60)
        self.assertEqual(status, 1, printed)
        self.assertIn("stopped after 60 steps, before main returned", printed)
        self.assertEqual(len(steps), 60)
        looped = [(c["id"], c["value"], c["next"], c["lost"]) for c in steps[-1]["cells"]]
        self.assertEqual(looped, [(1, 37, 3, False), (2, 27, None, True), (3, 4, 3, False)])
        self.assertIn("lost: no reference reaches these cells any more", printed)

    def test_with_the_heap_failing_at_the_second_cell_it_ends_at_the_failed_create(self):
        steps, status, printed = trace(os.environ["LIST_DEMO_HEAP_FAILS"], "2")
        self.assertEqual(status, 0, printed)
        self.assertIn("the program exited with status 1", printed)
        creates = [s for s in steps if s["frames"][-1]["function"] == "create"]
        returned = [r for r in creates[-1]["frames"][-1]["references"] if r["name"] == "return value"]
        self.assertEqual(returned, [{"name": "return value", "cell": None}])
        self.assertEqual(len(steps[-1]["cells"]), 1)
        self.assertEqual([f["function"] for f in steps[-1]["frames"]], ["run"])
        self.assertNotIn("37", steps[-1]["output"].split("\n")[-1])


if __name__ == "__main__":
    unittest.main()
