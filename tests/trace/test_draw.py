"""Tests of the trace's drawing on small states, apart from gdb: no cell, a
list, a lost cell, a loop, a cell joined by two, unset fields."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import draw  # noqa: E402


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

    def test_short_addresses_keep_enough_digits_to_tell_cells_apart(self):
        s = step([cell(1, 1, None, address="0x41230000"), cell(2, 2, None, address="0x51230000")], [("a", 1), ("b", 2)])
        self.assertEqual(draw.short_addresses([s]), {1: "@41230000", 2: "@51230000"})


class output_test(unittest.TestCase):
    def test_the_output_so_far_shows_an_unfinished_line_as_such(self):
        for output, expected in [
            ("", ["  (nothing yet)"]),
            ("a\n", ["  | a"]),
            ("a\n\nb", ["  | a", "  | ", "  | b   (no line end yet)"]),
        ]:
            self.assertEqual(draw.output_lines(output), expected, repr(output))


class page_test(unittest.TestCase):
    def test_the_page_holds_its_trace_and_no_reference_to_another_file(self):
        s = step([cell(1, 37, None)], [("head", 1)], output="</script><b>")
        page = draw.html({"steps": [s], "ended": {"summary": "run returned"}}, {"src/app/run.cpp": ["int run() {"]})
        self.assertNotIn("/*TRACE*/null", page)
        self.assertEqual(page.count("</script>"), 1, "the output must not end the page's script early")
        for linked in ("src=", "href=\"http", "@import", "url(http"):
            self.assertNotIn(linked, page)


if __name__ == "__main__":
    unittest.main()
