"""Tests of the picture's arrangement, apart from gdb, on the hand-made records
of records.py: each shape's band in the record's form, every object in
exactly one band, a layout written only where it changes and kept from
step to step, and trace.txt following a layout changed by hand."""

import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import arrange  # noqa: E402
import draw  # noqa: E402
import layout_oracle  # noqa: E402
import partial_layout  # noqa: E402
import records  # noqa: E402
from records import frame, node, pointer, step  # noqa: E402


def arranged(record):
    """The record arranged, and each step's layout carried forward."""
    arrange.arrange(record)
    return [layout for _, _, layout in arrange.layouts(record)]


def bands(layout):
    """Each band as (shape, {id: [row, column]}), its along and back where it
    has them; the bands with a column below 0 moved right together until the least is 0, as drawn."""
    least = arrange.least_below(layout)

    def drawn(band):
        by = least if any(at[1] < 0 for at in band["at"]) else 0
        return {id_: [row, column - by] for id_, (row, column) in zip(band["objects"], band["at"])}
    return [(b["shape"], drawn(b), b.get("along"), b.get("back")) for b in layout["bands"]]


def places(layout):
    return {id_: (k, at) for k, b in enumerate(layout["bands"]) for id_, at in zip(b["objects"], b["at"])}


def main(line, *variables):
    return frame("main", line, variables, first=1, last=40)


class shapes_test(unittest.TestCase):
    def test_each_shape_is_a_band_of_its_own_kind(self):
        cases = [
            ("a list from head", records.a_list(), 6, [("list", {3: [0, 0], 2: [0, 1], 1: [0, 2]}, ["next"], None)]),
            ("a doubly linked list, prev going back", records.doubly_linked(), 3,
             [("doubly", {1: [0, 0], 2: [0, 1], 3: [0, 2]}, ["next"], "prev")]),
            ("a ring", records.ring(), 2, [("ring", {1: [0, 0], 3: [0, 1], 2: [0, 2]}, ["next"], None)]),
            # Rows are depths, columns the places in order.
            ("a tree", records.tree(), 3,
             [("tree", {1: [0, 3], 2: [1, 1], 4: [2, 0], 5: [2, 2], 3: [1, 4]}, ["left", "right"], None)]),
            # The table in column 0 over its four slots; each chain from its slot's row.
            ("a table with chains", records.hash_table(), 2,
             [("table", {1: [0, 0], 5: [1, 1], 3: [1, 2], 2: [1, 3], 4: [2, 1]}, ["next"], None)]),
            ("an array", records.array(), 2, [("array", {1: [0, 0]}, None, None)]),
            ("a struct of no shape", records.stack(), 2, [("row", {2: [0, 0]}, None, None)]),
            ("lost objects", records.leak(), 2, [("lost", {1: [0, 0], 2: [0, 1], 3: [0, 2]}, ["next"], None)]),
        ]
        for name, record, number, expected in cases:
            self.assertEqual(bands(arranged(record)[number - 1]), expected, name)

    def test_a_tree_s_objects_are_in_the_order_of_its_outline(self):
        layout = arranged(records.tree())[2]
        self.assertEqual(layout["bands"][0]["objects"], [1, 2, 4, 5, 3])

    def test_the_freed_that_nothing_points_at_come_after_the_lost(self):
        record = records.record("freed.cpp", "\n" * 9, [
            step([main(3, pointer("head", "Node *", 1))], [node(1, 1, None), node(2, 2, None), node(3, 3, None)]),
            step([main(4, pointer("head", "Node *", 1))],
                 [node(2, 2, None, freed=True, freed_at={"file": "freed.cpp", "line": 3}), node(3, 3, None, lost=True)]),
        ], "main returned")
        self.assertEqual([(b["shape"], b["objects"]) for b in arranged(record)[1]["bands"]],
                         [("list", [1]), ("lost", [3]), ("freed", [2])])

    def test_every_object_is_in_exactly_one_band_at_every_step(self):
        for name, build in records.ALL.items():
            record = build()
            for number, ((_, objects), layout) in enumerate(zip(arrange.states(record), arranged(record)), 1):
                held = [id_ for band in layout["bands"] for id_ in band["objects"]] if objects else []
                self.assertEqual(sorted(held), sorted(objects), "%s, step %d" % (name, number))
                for band in layout["bands"]:
                    self.assertEqual(len(band["objects"]), len(band["at"]), "%s, step %d" % (name, number))

    def test_a_later_child_in_an_outline_goes_by_a_rail(self):
        # Tree 1's right child comes after Tree 2's whole subtree in the outline.
        rails = arranged(records.tree())[2]["bands"][0]["rails"]
        self.assertIn([1, "right"], rails)
        self.assertIn([2, "right"], rails)
        self.assertNotIn([1, "left"], rails)


class partial_test(unittest.TestCase):
    def test_partial_entries_arrange_and_draw_as_the_same_record_written_whole(self):
        partial = records.long_array()
        whole = copy.deepcopy(partial)
        for step, objects in zip(whole["steps"], records.carried(whole["steps"])):
            step["objects"] = [objects[o["id"]] for o in step["objects"]]
        self.assertTrue(any(o.get("partial") for s in partial["steps"] for o in s["objects"]))
        self.assertFalse(any(o.get("partial") for s in whole["steps"] for o in s["objects"]))
        self.assertEqual(arranged(copy.deepcopy(partial)), arranged(copy.deepcopy(whole)))
        self.assertEqual(draw.text(partial), draw.text(whole))


class stability_test(unittest.TestCase):
    def test_a_layout_is_written_only_where_what_leads_to_an_object_changed(self):
        record = records.a_list()
        arrange.arrange(record)
        written = [n for n, s in enumerate(record["steps"], 1) if "layout" in s]
        # Steps 3 to 5 each add a node at the head; step 2 sets n, step 6 p and the output.
        self.assertEqual(written, [1, 3, 4, 5])

    def test_a_line_that_changes_no_pointer_keeps_the_layout(self):
        walk = [pointer("head", "Node *", 1)]
        record = records.record("walk.cpp", "\n" * 9, [
            step([main(3, *walk, records.variable("n", "int", "0"))], [node(1, 1, 2), node(2, 2, None)]),
            step([main(4, *walk, records.variable("n", "int", "1"))], [node(1, 5, 2)]),
            step([main(5, *walk, records.variable("n", "int", "2"))], [node(2, 7, None)]),
        ], "main returned")
        arrange.arrange(record)
        self.assertEqual(["layout" in s for s in record["steps"]], [True, False, False])

    def test_a_node_appended_moves_no_other_and_a_new_list_goes_below(self):
        # A list 1 -> 2; a new list 3 reached from a variable declared first; then 4 appended to 1's list.
        first = [pointer("other", "Node *", None), pointer("head", "Node *", 1)]
        then = [pointer("other", "Node *", 3), pointer("head", "Node *", 1)]
        record = records.record("two.cpp", "\n" * 9, [
            step([main(3, *first)], [node(1, 1, 2), node(2, 2, None)]),
            step([main(4, *then)], [node(3, 3, None)]),
            step([main(5, *then)], [node(4, 4, None), node(2, 2, 4)]),
        ], "main returned")
        layouts = arranged(record)
        for number in (2, 3):
            before, now = places(layouts[number - 2]), places(layouts[number - 1])
            self.assertEqual({i: now[i] for i in before}, before, "step %d moved an object" % number)
        self.assertEqual([b["objects"] for b in layouts[2]["bands"]], [[1, 2, 4], [3]])

    def test_a_ring_walked_by_a_pointer_does_not_turn(self):
        ring = [node(1, 1, 2), node(2, 2, 3), node(3, 3, 1)]
        record = records.record("walk.cpp", "\n" * 9, [
            step([main(3 + n, pointer("p", "Node *", at))], ring if n == 0 else [])
            for n, at in enumerate((1, 2, 3, 1))], "main returned")
        arrange.arrange(record)
        self.assertEqual(["layout" in s for s in record["steps"]], [True, False, False, False])

    def test_a_node_inserted_in_the_middle_moves_only_those_after_it(self):
        steps = [step([main(3, pointer("head", "Node *", 1))], [node(1, 1, 2), node(2, 2, None)]),
                 step([main(4, pointer("head", "Node *", 1), pointer("n", "Node *", 3))], [node(3, 3, 2)]),
                 step([main(5, pointer("head", "Node *", 1), pointer("n", "Node *", 3))], [node(1, 1, 3)])]
        layouts = arranged(records.record("insert.cpp", "\n" * 9, steps, "main returned"))
        before, now = places(layouts[1]), places(layouts[2])
        self.assertEqual(now[1], before[1])
        self.assertEqual(layouts[2]["bands"][0]["objects"], [1, 3, 2])


def tree_node(id_, key, left, right):
    return records.thing(id_, "Tree", [records.field("key", "int", str(key)), pointer("left", "Tree *", left),
                                       pointer("right", "Tree *", right)])


def grown():
    """A list grown at its end and at its head, one node unlinked and freed,
    and a tree given a leaf: each step's change one of the common ones."""
    def at(line, *variables):
        return [main(line, pointer("head", "Node *", 1), pointer("root", "Tree *", 10), *variables)]
    freed = {"freed": True, "freed_at": {"file": "grow.c", "line": 9}}
    return records.record("grow.c", "\n" * 19, [
        step(at(3), [node(1, 1, None), tree_node(10, 5, 11, None), tree_node(11, 3, None, None)]),
        step(at(4, pointer("added", "Node *", 2)), [node(2, 2, None)]),
        step(at(5, pointer("added", "Node *", 2)), [node(1, 1, 2)]),
        step(at(6, pointer("added", "Node *", 3)), [node(3, 3, None)]),
        step(at(7, pointer("added", "Node *", 3)), [node(2, 2, 3)]),
        step([main(8, pointer("head", "Node *", 1), pointer("root", "Tree *", 10), pointer("added", "Node *", 4))],
             [node(4, 4, None)]),
        step([main(9, pointer("head", "Node *", 1), pointer("root", "Tree *", 10), pointer("added", "Node *", 4))],
             [node(4, 4, 1)]),
        step([main(10, pointer("head", "Node *", 4), pointer("root", "Tree *", 10))]),
        # Node 2 unlinked from between 1 and 3, then freed.
        step(at(11, pointer("gone", "Node *", 2)), [node(1, 1, 3)]),
        step(at(12, pointer("gone", "Node *", 2)), [node(2, 2, 3, **freed)]),
        step(at(13)),
        step(at(14, pointer("leaf", "Tree *", 12)), [tree_node(12, 8, None, None)]),
        step(at(14), [tree_node(10, 5, 11, 12)]),
        # The freed first node left behind as the head moves on.
        step([main(15, pointer("head", "Node *", 4), pointer("root", "Tree *", 10))], [node(4, 4, 1, **freed)]),
        step([main(16, pointer("head", "Node *", 1), pointer("root", "Tree *", 10))]),
    ], "main returned")


class partial_test(unittest.TestCase):
    """A changed layout is written partial: only what the step's change moved."""

    def test_each_step_carries_what_a_fresh_arrangement_gives(self):
        cases = [("a list grown, unlinked and freed, and a tree's leaf", grown())]
        cases += [(name, build()) for name, build in records.ALL.items()]
        for name, record in cases:
            self.assertEqual(layout_oracle.differences(record), [], name)

    def test_a_node_put_last_or_first_writes_only_itself(self):
        record = arrange.arrange(grown())
        steps = record["steps"]
        self.assertNotIn("partial", steps[0]["layout"])
        for number, (id_, index) in ((3, (2, 1)), (5, (3, 2)), (7, (4, 0))):
            layout = steps[number - 1]["layout"]
            edits = [band for band in layout["bands"] if "in" in band]
            self.assertEqual([(e["in"][0][0], e["in"][0][2]) for e in edits], [(id_, index)], "step %d" % number)
            self.assertTrue(all("objects" not in band for band in layout["bands"]), "step %d" % number)
        # Put first, Node 4 takes the column before Node 1's, and Node 1 stays.
        carried = list(arrange.layouts(record))
        self.assertEqual(places(carried[6][2])[1], places(carried[5][2])[1])
        self.assertEqual(places(carried[6][2])[4][1], [0, places(carried[5][2])[1][1][1] - 1])

    def test_a_partial_layout_that_names_a_band_unknown_fails(self):
        whole = {"bands": [{"key": 0, "shape": "row", "objects": [1], "at": [[0, 0]], "rails": [], "margin": []}]}
        for layout in ({"partial": True, "bands": [{"key": 5, "out": [1]}]},
                       {"partial": True, "order": [0, 7], "bands": []}):
            with self.assertRaises(partial_layout.LayoutError):
                partial_layout.applied(whole, layout)


class followed_test(unittest.TestCase):
    """trace.txt draws the record's layout, whatever it holds."""

    def picture(self, record):
        shown = draw.text(record).split("=" * 72)[0]
        return shown[shown.index("\n\n  ", shown.index("main, line")):]

    def test_two_bands_swapped_by_hand_are_drawn_swapped(self):
        # Two lists, each from its own variable: a over b.
        record = records.record("two.cpp", "\n" * 9, [
            step([main(3, pointer("a", "Node *", 1), pointer("b", "Node *", 3))],
                 [node(1, 1, 2), node(2, 2, None), node(3, 3, None)])], "main returned")
        arrange.arrange(record)
        shown = self.picture(record)
        self.assertLess(shown.index("Node 1 @"), shown.index("Node 3 @"))
        swapped = copy.deepcopy(record)
        swapped["steps"][0]["layout"]["bands"].reverse()
        shown = self.picture(swapped)
        self.assertLess(shown.index("Node 3 @"), shown.index("Node 1 @"))

    def test_an_object_moved_to_another_band_by_hand_is_drawn_there(self):
        record = records.a_list()
        arrange.arrange(record)
        # At the last step Node 1, the list's end, goes into a band of its own under the others.
        layout = copy.deepcopy(list(arrange.layouts(record))[-1][2])
        band = layout["bands"][0]
        k = band["objects"].index(1)
        del band["objects"][k], band["at"][k]
        layout["bands"].append({"shape": "row", "objects": [1], "at": [[0, 0]], "rails": [], "margin": []})
        record["steps"][-1]["layout"] = layout
        lines = draw.text(record).split("=" * 72)[-2].split("\n")
        heads = {name: n for n, line in enumerate(lines) for name in ("Node 1 @", "Node 2 @") if name in line}
        self.assertGreater(heads["Node 1 @"], heads["Node 2 @"], "\n".join(lines))
        # The arrow from Node 2 still goes into Node 1, now below it.
        self.assertNotIn("arrows not drawn", "\n".join(lines))
        self.assertNotIn("-> Node 1", "\n".join(lines))

if __name__ == "__main__":
    unittest.main()
