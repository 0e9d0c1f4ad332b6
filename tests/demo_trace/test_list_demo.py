"""Tests of list_demo's own trace, made as its trace target makes it (the
test trace.record): the states its list goes through, the functions it steps
into and over, the README's insert picture; and the swapped insert that the
README promises stops at the bound with the loop and the lost 27. A learner's
edit of run.cpp fails these, and no test of the tool."""

import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "trace"))
import draw  # noqa: E402  (the tool's drawing)


def load(folder):
    with open(os.path.join(folder, "trace.json"), encoding="utf-8") as record:
        return json.load(record)


def carried(record):
    """The objects at each step, carried forward from step 1: [{id: object}]."""
    held, each = {}, []
    for step in record["steps"]:
        for gone in step["gone"]:
            held.pop(gone, None)
        for entry in step["objects"]:
            held[entry["id"]] = entry
        each.append(dict(held))
    return each


def cell_state(objects):
    """The cells as (id, value, the id next points to, lost): the addresses,
    which differ from run to run, aside; None for a value never set. The
    block that create's void * holds is a cell from its allocation on."""
    state = []
    for id_, entry in sorted(objects.items()):
        if entry["type"] != "cell":
            continue
        fields = {f["name"]: f for f in entry["fields"]}
        value = None if fields["value"].get("unset") else int(fields["value"]["text"])
        state.append((id_, value, fields["next"].get("to"), bool(entry.get("lost"))))
    return state


def states(record):
    seen = []
    for objects in carried(record):
        state = cell_state(objects)
        if not seen or seen[-1] != state:
            seen.append(state)
    return seen


class the_program(unittest.TestCase):
    record = load(os.environ["LIST_DEMO_TRACE_RECORDED"])
    steps = [s for s in record["steps"] if not s.get("final")]  # the lines' steps

    def test_its_list_goes_through_exactly_the_run_s_states(self):
        unset = None
        self.assertEqual(states(self.record), [
            [],
            [(2, unset, None, False)],  # the block create allocates, a cell from then on
            [(2, unset, None, False), (3, unset, None, False)],
            [(2, 37, None, False), (3, unset, None, False)],
            [(2, 37, None, False), (3, 27, None, False)],
            [(2, 37, 3, False), (3, 27, None, False)],
            [(2, 37, 3, False), (3, 27, None, False), (4, unset, None, False)],
            [(2, 37, 3, False), (3, 27, None, False), (4, 4, None, False)],
            [(2, 37, 3, False), (3, 27, None, False), (4, 4, 3, False)],  # the insert's first store
            [(2, 37, 4, False), (3, 27, None, False), (4, 4, 3, False)],  # and its second
        ])
        self.assertEqual(len(self.steps), 46)
        # After run returns, the final step: the cells live on until the exit, and none is lost.
        final = self.record["steps"][-1]
        self.assertEqual((len(self.record["steps"]), final.get("final"), final["line"], final["frames"]),
                         (47, True, None, []))
        self.assertEqual({(o["type"], o["name"], bool(o.get("lost"))) for o in carried(self.record)[-1].values()
                          if o["place"] == "heap"},
                         {("cell", "cell 2", False), ("cell", "cell 3", False), ("cell", "cell 4", False)})

    def test_each_create_returns_a_cell_and_each_change_is_named(self):
        # The block malloc gives is a cell from its allocation, its value never set: the constructor sets next only.
        returns = [[c["words"] for c in s["changes"]] for s in self.steps
                   if any(v["name"] == "return value" for v in s["frames"][-1]["variables"])]
        self.assertEqual(returns[:3], [["return value → cell %d" % n, "cell %d's next = nullptr" % n] for n in (2, 3, 4)])
        # Object 1 is main's writer, which run's `out` refers to: an object of main's stack, never bytes.
        writer = carried(self.record)[0][1]
        self.assertEqual((writer["name"], writer["type"], writer["place"], writer["frame"]),
                         ("main's out", "writer", "stack", "main"))
        self.assertEqual(self.steps[0]["frames"][0]["variables"][0]["to"], 1)
        self.assertNotIn("unsigned char[16]", {o["type"] for o in carried(self.record)[-1].values()})
        # The declaration of `written` sets it, though its memory held the same value before.
        self.assertIn("written = true", [c["words"] for s in self.steps for c in s["changes"]])

    def test_it_ends_returned_with_nothing_for_memcheck_and_the_same_run_alone(self):
        self.assertEqual((self.record["program"], self.record["from"]), ("list_demo", "run"))
        self.assertEqual((self.record["ended"]["how"], self.record["ended"]["status"]), ("returned", 0))
        self.assertEqual(self.record["memcheck"], {"errors": 0, "contexts": 0, "lost_bytes": 0})
        self.assertEqual([e for s in self.steps for e in s["errors"]], [])
        self.assertEqual((self.record["alone"]["same"], self.record["alone"]["status"]), (True, 0))

    def test_it_steps_into_the_list_steps_and_over_the_writer(self):
        functions = {s["frames"][-1]["function"] for s in self.steps}
        self.assertEqual(functions, {"run", "create", "insert_after", "walk", "lambda"})
        self.assertEqual({s["file"] for s in self.steps}, {"src/app/run.cpp", "src/list/cell.cpp", "src/list/cell.hpp"})
        self.assertEqual(set(self.record["sources"]) >= {s["file"] for s in self.steps}, True)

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

        def any_address(picture):
            return re.sub(r"@[0-9a-f]{4,}", "@....", picture)

        self.assertEqual(any_address(shown), any_address(draw.pictures_in(self.record, "insert_after")))


class the_swapped_insert(unittest.TestCase):
    record = load(os.environ["LIST_DEMO_TRACE_SWAPPED"])

    def test_it_is_stopped_at_the_bound_with_the_loop_and_the_lost_27(self):
        self.assertEqual((self.record["ended"]["how"], len(self.record["steps"])), ("steps", 60))
        self.assertEqual(cell_state(carried(self.record)[-1]), [(1, 37, 3, False), (2, 27, None, True), (3, 4, 3, False)])
        self.assertIsNone(self.record["memcheck"]["lost_bytes"])
        self.assertIn("the list loops back from cell 3 to itself at step 26", self.record["ended"]["summary"])


if __name__ == "__main__":
    unittest.main()
