"""Tests of the trace's drawing on small states, apart from gdb: no cell, a
list, a lost cell, a loop, a cell joined by two, unset fields; what a step
changed; and the hand-made records of records.py, with freed and stack
cells, dangling references, errors of each kind, and no step at all."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import draw  # noqa: E402
import records  # noqa: E402


def cell(id_, value, next_, lost=False, address=None):
    return {"id": id_, "address": address or "0x4d70%03x" % (id_ * 0x50), "value": value, "next": next_, "lost": lost}


def step(cells, references, output=""):
    return {"file": "src/app/run.cpp", "line": 30, "source": "    insert_after(head, latest);",
            "frames": [{"function": "run", "file": "src/app/run.cpp", "line": 30, "first_line": 7, "last_line": 38,
                        "references": [{"name": n, "cell": c} for n, c in references]}],
            "cells": cells, "output": output}


def drawn(s):
    return "\n".join(draw.picture(s, draw.short_addresses([s])))


class picture_test(unittest.TestCase):
    def test_no_cell_at_all(self):
        s = step([], [("head", None)])
        self.assertEqual(draw.picture(s, {}), ["(no cell yet)"])
        self.assertIn("head -> /", "\n".join(draw.step_text(s, 1, 1, {})))

    def test_a_list_reads_left_to_right_and_ends_in_an_empty_next(self):
        s = step([cell(1, 37, 3), cell(2, 27, None), cell(3, 4, 2)], [("head", 1)])
        self.assertEqual(drawn(s), "\n".join([
            " head",
            "   |",
            "   v",
            " +----+----+  +----+----+  +----+----+",
            " | 37 |  o-+->|  4 |  o-+->| 27 |  / |",
            " +----+----+  +----+----+  +----+----+",
            "       @0050        @00f0        @00a0",
        ]))

    def test_a_cell_joining_the_list_points_up_to_the_cell_it_joins(self):
        # The insert between its two stores: 4's next is already 27.
        s = step([cell(1, 37, 2), cell(2, 27, None), cell(3, 4, 2)], [("head", 1), ("latest", 3)])
        self.assertEqual(drawn(s), "\n".join([
            " head",
            "   |",
            "   v",
            " +----+----+  +----+----+",
            " | 37 |  o-+->| 27 |  / |",
            " +----+----+  +----+----+",
            "       @0050    ^   @00a0",
            "                |",
            " latest         |",
            "   |            |",
            "   v            |",
            " +----+----+    |",
            " |  4 |  o-+----+",
            " +----+----+",
            "       @00f0",
        ]))

    def test_a_loop_is_drawn_once_and_a_lost_cell_apart(self):
        # The two stores swapped: 4 points to itself and 27 is lost.
        s = step([cell(1, 37, 3), cell(2, 27, None, lost=True), cell(3, 4, 3)], [("head", 1), ("latest", 3)])
        self.assertEqual(drawn(s), "\n".join([
            " head         latest",
            "   |            |",
            "   v            v",
            " +----+----+  +----+----+",
            " | 37 |  o-+->|  4 |  o-+-+",
            " +----+----+  +----+----+ |",
            "       @0050    ^   @00f0 |",
            "                +---------+",
            "lost: no reference reaches these cells any more",
            "",
            " +----+----+",
            " | 27 |  / |",
            " +----+----+",
            "       @00a0",
        ]))

    def test_unset_fields_show_as_question_marks(self):
        s = step([{"id": 1, "address": "0x4d70c80", "value": None, "next": None, "lost": False, "next_unset": True}],
                 [("head", 1)])
        self.assertIn(" |  ? |  ? |", drawn(s))
        self.assertIn("latest -> ?", "\n".join(draw.step_text(
            dict(s, frames=[dict(s["frames"][0], references=[{"name": "latest", "cell": None, "unset": True}])]),
            1, 1, draw.short_addresses([s]))))

    def test_a_reference_to_a_cell_no_step_holds_is_drawn_by_its_number(self):
        s = step([cell(1, 37, 9)], [("head", 1), ("latest", 9)])
        self.assertIn("head -> @0050, latest -> cell 9", "\n".join(draw.step_text(s, 1, 1, draw.short_addresses([s]))))
        self.assertIn("| 37 |  o-+--> (no cell)", drawn(s))

    def test_short_addresses_keep_enough_digits_to_tell_cells_apart(self):
        s = step([cell(1, 1, None, address="0x41230000"), cell(2, 2, None, address="0x51230000")], [("a", 1), ("b", 2)])
        self.assertEqual(draw.short_addresses([s]), {1: "@41230000", 2: "@51230000"})
        # Two cells at one address, as a broken record may hold, get it whole rather than hang.
        s = step([cell(1, 1, None, address="0x41230000"), cell(2, 2, None, address="0x41230000")], [("a", 1)])
        self.assertEqual(draw.short_addresses([s]), {1: "@41230000", 2: "@41230000"})


class output_test(unittest.TestCase):
    def test_the_output_so_far_shows_an_unfinished_line_as_such(self):
        for output, expected in [
            ("", ["  (nothing yet)"]),
            ("a\n", ["  | a"]),
            ("a\n\nb", ["  | a", "  | ", "  | b   (no line end yet)"]),
        ]:
            self.assertEqual(draw.output_lines(output), expected, repr(output))


def frames(*held):
    """Frames from (function, [(name, cell)]), outermost first."""
    return [{"function": f, "file": "src/list/cell.cpp", "line": 19 + n, "first_line": 16, "last_line": 21,
             "references": [{"name": name, "cell": c} for name, c in refs]} for n, (f, refs) in enumerate(held)]


class changes_test(unittest.TestCase):
    def test_each_step_says_what_the_line_just_run_changed(self):
        two = [cell(1, 37, None), cell(2, 27, None)]
        cases = [
            ("a value set", two, [cell(1, 37, None), cell(2, 28, None)], {"2": ["value"]}, [],
             ["cell 2's value -> 28"]),
            ("a next set", two, [cell(1, 37, 2), cell(2, 27, None)], {"1": ["next"]}, [], ["cell 1's next -> cell 2"]),
            ("a cell made", two, two + [cell(3, None, None)], {"3": ["added"]}, [], ["new cell 3 (@00f0)"]),
            ("a cell freed", two, [cell(1, 37, None), dict(cell(2, 27, None), freed=True)], {"2": ["freed"]}, [],
             ["cell 2 (@00a0) freed"]),
            ("a cell lost", two, [cell(1, 37, None), cell(2, 27, None, lost=True)], {"2": ["lost"]}, [],
             ["cell 2 (@00a0) lost"]),
            ("nothing", two, two, {}, [], []),
        ]
        for name, before, after, marked, references, words in cases:
            was, now = step(before, [("head", 1)]), step(after, [("head", 1)])
            found = draw.changes(was, now, draw.short_addresses([was, now]))
            self.assertEqual((found["cells"], found["references"], found["words"]), (marked, references, words), name)
            self.assertEqual(found["ran"], 30, name)
        self.assertEqual(draw.changes(None, now, {}), {"cells": {}, "references": [], "ran": None, "words": []})

    def test_a_reference_is_marked_in_its_frame_and_a_new_frame_is_called_not_changed(self):
        was = dict(step([cell(1, 37, None)], []), frames=frames(("run", [("head", None)])))
        now = dict(step([cell(1, 37, None)], []), frames=frames(("run", [("head", 1)]), ("walk", [("head", 1)])))
        found = draw.changes(was, now, draw.short_addresses([now]))
        self.assertEqual(found["references"], [[0, "head"]])
        self.assertEqual(found["words"], ["run: head -> @0050", "walk called"])
        self.assertIsNone(found["ran"], "the line just run was in run, not in walk")
        back = draw.changes(now, was, draw.short_addresses([now]))
        self.assertEqual((back["words"], back["ran"]), (["head -> /", "walk returned"], 19))

    def test_two_frames_holding_one_name_are_told_apart(self):
        s = dict(step([cell(1, 37, None)], []), frames=frames(("run", [("head", 1), ("latest", 1)]),
                                                                 ("walk", [("head", 1)])))
        self.assertEqual(draw.held_names(s), {1: ["run: head", "latest", "walk: head"]})
        self.assertIn("run: head", drawn(s))


class records_test(unittest.TestCase):
    """The text of the hand-made records: every field the real run lacks, in words."""

    def test_a_freed_cell_stays_drawn_and_what_points_at_it_dangles(self):
        shown = draw.text(records.freed()).split("=" * 72)
        self.assertIn("latest -> @2d20, dangling: " + records.FREED_WHY, shown[1])
        self.assertIn("| 37 |  !-+->|  4 |  o-+->| 27 |  / |", shown[1])
        self.assertIn("freed    via freed", shown[1])
        self.assertIn("cell 3 (@2d20): freed by line 29 of src/app/run.cpp", shown[1])
        self.assertIn("cell 2 (@2cd0): reached only through freed memory", shown[1])
        self.assertIn("run: head\n   walk: head", shown[2])
        self.assertIn("freed: given back to the heap, and no reference points at them", shown[3])

    def test_errors_come_first_in_their_step_memcheck_s_words_then_the_learner_s(self):
        shown = draw.text(records.freed(), only_errors=True)
        self.assertEqual([line for line in shown.splitlines() if line.startswith("step ")],
                         ["step 3 of 4: src/list/cell.cpp, line 19, in walk"])
        self.assertIn("\n".join([
            "step 3 of 4: src/list/cell.cpp, line 19, in walk",
            "    19 | added->next = at->next;",
            "",
            "  !! Invalid read of size 4 (memcheck)",
            "     the walk reads cell 3 (@2d20), which line 29 freed",
            "     | Address 0x4d72d20 is 0 bytes inside a block of size 16 free'd",
        ]), shown)
        self.assertTrue(shown.endswith("run returned; memcheck found 1 error, at step 3\n"), shown)
        self.assertEqual(draw.text(records.stack(), only_errors=True), "run returned\n")

    def test_a_stack_cell_is_drawn_in_its_frame_and_a_pointer_into_a_returned_one_dangles(self):
        first, second = draw.text(records.stack()).split("=" * 72)[:2]
        self.assertIn("added is cell 2 (@fd40), on this frame's stack", first)
        self.assertIn("cell 2 (@fd40): on the stack of append", first)
        self.assertIn("last -> 0x1ffefffd40, dangling: points into the stack of `append`, which has returned", second)
        self.assertIn("written = true (bool); sum optimized out", second)
        self.assertIn("| 37 |  !-+--> 0x1ffefffd40 (dangling)", second)
        self.assertIn("cell 2 (@fd40) gone with its frame", second)

    def test_a_crash_a_leak_and_a_run_alone_that_differs_are_said(self):
        shown = draw.text(records.crash())
        for said in ("!! 16 bytes in 1 blocks are definitely lost in loss record 1 of 1 (leak)",
                     "!! Process terminating with default action of signal 11 (SIGSEGV) (signal)",
                     "latest -> optimized out", "changed: cell 2 (@2cd0) lost; latest -> /"):
            self.assertIn(said, shown)
        self.assertTrue(shown.endswith("\n".join([
            "run alone, without valgrind, the program wrote:",
            "  | The program starts here.",
            "  | <b>37</b>   (no line end yet)",
            "and was ended by SIGBUS",
            "why it differs: memcheck never reuses freed memory", ""])), shown)

    def test_no_step_says_so(self):
        summary = records.empty()["ended"]["summary"]
        self.assertEqual(draw.text(records.empty()), "no step was recorded\n\n" + summary + "\n")


class page_test(unittest.TestCase):
    def test_the_page_holds_its_record_whole_and_no_reference_to_another_file(self):
        for name, build in records.ALL.items():
            record = build()
            page = draw.html(record, {"src/app/run.cpp": ["int run() {"]})
            self.assertNotIn("/*TRACE*/null", page, name)
            script = page.split("const trace = ", 1)[1].split(";\nconst steps", 1)[0]
            self.assertNotIn("<", script, "%s: no output or source may end or change the script" % name)
            self.assertEqual(json.loads(script)["steps"], record["steps"], name)
            self.assertEqual(page.count("</script>"), 1, name)
            for linked in ("src=", "href=\"http", "@import", "url(http"):
                self.assertNotIn(linked, page, name)


if __name__ == "__main__":
    unittest.main()
