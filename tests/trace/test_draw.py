"""Tests of the trace's drawing, apart from gdb, on the hand-made records of
records.py: the objects carried forward from step 1; each shape's place on
the grid and its picture as text; the marks; that no arrow crosses text;
the record's own words in trace.txt; and the page's one file."""

import json
import os
import sys
import re
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import arrange  # noqa: E402
import draw  # noqa: E402
import records  # noqa: E402


def state(record, number):
    """Step number of record with its objects, carried forward."""
    return list(draw.states(record))[number - 1]


def drawn(record, number):
    return "\n".join(draw.picture(*state(record, number)))


class states_test(unittest.TestCase):
    def test_objects_are_carried_forward_replaced_by_id_and_taken_out_when_gone(self):
        record = {"steps": [
            {"objects": [{"id": 1, "v": "a"}, {"id": 2, "v": "b"}], "gone": []},
            {"objects": [], "gone": []},
            {"objects": [{"id": 2, "v": "c"}], "gone": [1]},
            {"objects": [{"id": 3, "v": "d"}], "gone": [2]},
        ]}
        self.assertEqual([{id_: o["v"] for id_, o in objects.items()} for _, objects in draw.states(record)],
                         [{1: "a", 2: "b"}, {1: "a", 2: "b"}, {2: "c"}, {3: "d"}])

    def test_a_partial_entry_replaces_only_the_fields_it_gives_and_leaves_earlier_steps_as_they_were(self):
        record = records.long_array()
        texts = [[f["text"] for f in objects[1]["fields"]] for _, objects in draw.states(record)]
        zeros = ["0"] * 60
        with_45 = zeros[:45] + ["7"] + zeros[46:]
        self.assertEqual(texts, [zeros, with_45, with_45[:3] + ["5"] + with_45[4:], with_45[:3] + ["5"] + with_45[4:]])
        last = list(draw.states(record))[-1][1][1]
        self.assertEqual((last["name"], last["type"], last["short"], [f["name"] for f in last["fields"]]),
                         ("int[60] 1", "int[60]", record["steps"][0]["objects"][0]["short"],
                          ["[%d]" % n for n in range(60)]))
        self.assertNotIn("partial", last)


class layout_test(unittest.TestCase):
    """Where each shape's objects go: {id: [band, column, bands spanned]}."""

    def test_each_shape_has_its_place(self):
        cases = [
            # From head, the list's start, though c and b are declared first.
            ("a list, left to right", records.a_list(), 6, {3: [0, 0, 1], 2: [0, 1, 1], 1: [0, 2, 1]}),
            ("a doubly linked list, along next", records.doubly_linked(), 3,
             {1: [0, 0, 1], 2: [0, 1, 1], 3: [0, 2, 1]}),
            ("a ring, closed on its first", records.ring(), 2, {1: [0, 0, 1], 3: [0, 1, 1], 2: [0, 2, 1]}),
            # 5 over 3 and 8; 1 and 4 under 3: each node a column, in order.
            ("a tree, children below, the left on the left", records.tree(), 3,
             {4: [2, 0, 1], 2: [1, 1, 1], 5: [2, 2, 1], 1: [0, 3, 1], 3: [1, 4, 1]}),
            ("an array of pointers, a column with its chains", records.hash_table(), 2,
             {1: [0, 0, 4], 5: [1, 1, 1], 3: [1, 2, 1], 2: [1, 3, 1], 4: [2, 1, 1]}),
            ("a freed object in its place, where it is pointed at", records.freed(), 2,
             {3: [0, 0, 1], 2: [0, 1, 1], 1: [0, 2, 1]}),
            ("an array on the stack", records.array(), 2, {1: [0, 0, 1]}),
            # A struct's buckets: the first chain beside it, the others in bands below;
            # an array of strings, whose pointers lead to no object, a row, not a column.
            ("a struct of buckets, and an array of strings", records.buckets(), 1,
             {1: [0, 0, 1], 3: [0, 1, 1], 2: [0, 2, 1], 4: [1, 0, 1], 5: [2, 0, 1], 6: [3, 0, 1]}),
            # In C, `struct Entry *` points to the `Entry` a typedef names.
            ("a list of a typedef's struct", {"steps": [records.step(
                [records.frame("main", 3, [records.pointer("head", "Entry *", 1)], first=1, last=3)],
                [records.thing(n, "Entry", [records.field("key", "int", str(n)),
                                            records.pointer("next", "struct Entry *", n + 1 if n < 3 else None)])
                 for n in (1, 2, 3)])]}, 1, {1: [0, 0, 1], 2: [0, 1, 1], 3: [0, 2, 1]}),
        ]
        for name, record, number, expected in cases:
            placed = draw.layout(*state(record, number))
            self.assertEqual(placed["at"], expected, name)
        # As an outline: each node a band of its own, before its children, its depth its column.
        self.assertEqual(draw.layout(*state(records.tree(), 3), outline=True)["at"],
                         {1: [0, 0, 1], 2: [1, 1, 1], 4: [2, 2, 1], 5: [3, 2, 1], 3: [4, 1, 1]})

    def test_a_chain_that_joins_a_list_ends_just_before_the_object_it_joins(self):
        # A node made to go in before Node 2: its next is set, the list's not yet.
        step, objects = state(records.a_list(), 5)
        objects = {**objects, 4: dict(records.node(4, 9, 2), short="@2140")}
        step = dict(step, frames=[dict(step["frames"][0], variables=step["frames"][0]["variables"] + [
            records.pointer("made", "Node *", 4)])])
        placed = draw.layout(step, objects)
        self.assertEqual(placed["at"], {3: [0, 0, 1], 2: [0, 1, 1], 1: [0, 2, 1], 4: [1, 0, 1]})

    def test_a_doubly_linked_node_not_yet_linked_is_in_a_band_of_its_own(self):
        # Node 3's prev is set, Node 2's next not yet: the list still runs from a.
        placed = draw.layout(*state(records.doubly_linked(), 2))
        self.assertEqual(placed["at"], {1: [0, 0, 1], 2: [0, 1, 1], 3: [1, 0, 1]})

    def test_lost_objects_come_last_then_the_freed_that_nothing_points_at(self):
        # Of the lost list 1, 2, 3, the last is still held by other; 4 is freed.
        step, objects = state(records.leak(), 2)
        freed = dict(records.node(4, 9, None, freed=True, freed_at={"file": "leak.cpp", "line": 4}), short="@2140")
        objects = {**objects, 3: dict(objects[3], lost=False), 4: freed}
        step = dict(step, frames=[dict(step["frames"][0], variables=[records.pointer("other", "Node *", 3)])])
        placed = draw.layout(step, objects)
        self.assertEqual([b["kind"] for b in placed["bands"]], ["live", "lost", "freed"])
        # The lost chain joins the live object, so it ends just before it.
        self.assertEqual(placed["at"], {3: [0, 2, 1], 1: [1, 0, 1], 2: [1, 1, 1], 4: [2, 0, 1]})
        shown = "\n".join(draw.picture(step, objects))
        self.assertLess(shown.index("lost: nothing reaches"), shown.index("freed: given back, and nothing points"))


class picture_test(unittest.TestCase):
    """Each shape as text, whole."""

    def test_a_list_reads_left_to_right_its_halves_labelled(self):
        self.assertEqual(drawn(records.a_list(), 6), "\n".join([
            " head               p",
            "   |                  |",
            "   v                  v",
            " Node 3 @2100       Node 2 @20c0       Node 1 @2080",
            " +------+------+    +------+------+    +------+------+",
            " | data | next |    | data | next |    | data | next |",
            " |    1 |  o---+--->|    2 |  o---+--->|    3 |  /   |",
            " +------+------+    +------+------+    +------+------+",
        ]))

    def test_a_doubly_linked_list_has_its_prev_arrows_back_below_not_crossing(self):
        self.assertEqual(drawn(records.doubly_linked(), 3), "\n".join([
            " a                         b                         c",
            "   |                         |                         |",
            "   v                         v                         v",
            " Node 1 @2080              Node 2 @20c0              Node 3 @2100",
            " +------+------+------+    +------+------+------+    +------+------+------+",
            " | data | prev | next |    | data | prev | next |    | data | prev | next |",
            " |    1 |  /   |  o---+--->|    2 |  o   |  o---+--->|    3 |  o   |  /   |",
            " +------+------+------+    +------+------+------+    +------+------+------+",
            "                    ^                |        ^                |",
            "                    +----------------+        +----------------+",
        ]))

    def test_a_ring_is_closed(self):
        self.assertEqual(drawn(records.ring(), 2), "\n".join([
            " c                  a                  b",
            "   |                  |                  |",
            "   v                  v                  v",
            " Node 1 @2080       Node 3 @2100       Node 2 @20c0",
            " +------+------+    +------+------+    +------+------+",
            " | data | next |    | data | next |    | data | next |",
            " |    3 |  o---+--->|    1 |  o---+--->|    2 |  o---++",
            " +------+------+    +------+------+    +------+------+|",
            "             ^                                        |",
            "             +----------------------------------------+",
        ]))

    def test_a_tree_has_its_children_below_the_left_on_the_left(self):
        self.assertEqual(drawn(records.tree(), 3), "\n".join([
            "                                       root",
            "                                         |",
            "                                         v",
            "                                       Tree 1 @2080",
            "                                       +-----+------+-------+",
            "                                       | key | left | right |",
            "                                       |   5 |  o   |   o   |",
            "                                       +-----+------+-------+",
            "                                                |       |",
            "                          +---------------------+       +-------+",
            "                          |                                     |",
            "             Tree 2 @20c0 v                        Tree 3 @2100 v",
            "             +-----+------+-------+                +-----+------+-------+",
            "             | key | left | right |                | key | left | right |",
            "             |   3 |  o   |   o   |                |   8 |  /   |   /   |",
            "             +-----+------+-------+                +-----+------+-------+",
            "                      |       |",
            "              +-------+       +---------+",
            "              |                         |",
            " Tree 4 @2140 v            Tree 5 @2180 v",
            " +-----+------+-------+    +-----+------+-------+",
            " | key | left | right |    | key | left | right |",
            " |   1 |  /   |   /   |    |   4 |  /   |   /   |",
            " +-----+------+-------+    +-----+------+-------+",
        ]))

    def test_a_tree_wider_than_a_terminal_is_an_outline_its_later_children_reached_by_a_rail(self):
        shown = draw.picture(*state(records.tree(), 5))
        self.assertLessEqual(max(map(len, shown)), draw.TERMINAL)
        self.assertEqual(shown[:38], [
            " root",
            "   |",
            "   v",
            " Tree 1 @2080",
            " +-----+------+-------+",
            " | key | left | right |",
            " |   5 |  o   |   o---+------------+",
            " +-----+------+-------+            |",
            "          |                        |",
            "          +-------+                |",
            "                  |                |",
            "     Tree 2 @20c0 v                |",
            "     +-----+------+-------+        |",
            "     | key | left | right |        |",
            "     |   3 |  o   |   o---+------+ |",
            "     +-----+------+-------+      | |",
            "              |                  | |",
            "              +-------+          | |",
            "                      |          | |",
            "         Tree 4 @2140 v          | |",
            "         +-----+------+-------+  | |",
            "         | key | left | right |  | |",
            "         |   1 |  /   |   /   |  | |",
            "         +-----+------+-------+  | |",
            "                                 | |",
            "         Tree 5 @2180            | |",
            "         +-----+------+-------+  | |",
            "         | key | left | right |<-+ |",
            "         |   4 |  /   |   /   |    |",
            "         +-----+------+-------+    |",
            "                                   |",
            "     Tree 3 @2100                  |",
            "     +-----+------+-------+        |",
            "     | key | left | right |<-------+",
            "     |   8 |  o   |   o---+------+",
            "     +-----+------+-------+      |",
            "              |                  |",
            "              +-------+          |",
        ])

    def test_an_array_of_pointers_is_a_column_with_each_chain_from_its_slot(self):
        self.assertEqual(drawn(records.hash_table(), 2), "\n".join([
            " table",
            "   |",
            "   v",
            " Entry *[4] 1 @2080",
            " +-----+",
            " | [0] |",
            " |  /  |",
            " +-----+",
            " |     |",
            " |     |    Entry 5 @2180     Entry 3 @2100     Entry 2 @20c0",
            " +-----+    +-----+------+    +-----+------+    +-----+------+",
            " | [1] |    | key | next |    | key | next |    | key | next |",
            " |  o--+--->|   9 |  o---+--->|   5 |  o---+--->|   1 |  /   |",
            " +-----+    +-----+------+    +-----+------+    +-----+------+",
            " |     |",
            " |     |    Entry 4 @2140",
            " +-----+    +-----+------+",
            " | [2] |    | key | next |",
            " |  o--+--->|   2 |  /   |",
            " +-----+    +-----+------+",
            " |     |",
            " |     |",
            " +-----+",
            " | [3] |",
            " |  /  |",
            " +-----+",
        ]))

    def test_an_array_is_a_row_of_elements_under_their_indices(self):
        self.assertEqual(drawn(records.array(), 1), "\n".join([
            " scores",
            "   |",
            "   v",
            " int[5] 1 @fd80",
            " +-----+-----+-----+-----+-----+",
            " | [0] | [1] | [2] | [3] | [4] |",
            " |   0 |   1 |   4 |   9 |  ?  |",
            " +-----+-----+-----+-----+-----+",
            " stack",
        ]))

    def test_a_pointer_into_an_array_names_its_element_over_it(self):
        self.assertTrue(drawn(records.array(), 2).startswith(" scores\n p -> [2]\n   |\n   v\n int[5] 1 @fd80"))

    def test_an_array_of_arrays_is_a_row_for_each(self):
        grid = records.thing(1, "int[2][2]", [records.field("[%d][%d]" % (i, j), "int", str(i * 2 + j))
                                              for i in range(2) for j in range(2)], short="@2080")
        step = records.step([records.frame("main", 1, [records.variable("grid", "int[2][2]", "", object=1)])])
        self.assertEqual(draw.picture(step, {1: grid}), [
            " grid",
            "   |",
            "   v",
            " int[2][2] 1 @2080",
            " +--------+--------+",
            " | [0][0] | [0][1] |",
            " |      0 |      1 |",
            " +--------+--------+",
            " | [1][0] | [1][1] |",
            " |      2 |      3 |",
            " +--------+--------+",
        ])

    def test_a_union_s_members_are_rows_one_under_another_headed_as_one_of_the_same_bytes(self):
        # The circle's r and the rectangle's w and h are drawn over one place, never side by side; the
        # circle's h, never written, reads ?.
        self.assertEqual(drawn(records.shapes(), 1), "\n".join([
            " shapes",
            "   |",
            "   v",
            " struct shape[2] 1 @fd80",
            " +-----------------------------+",
            " |           [0].kind          |",
            " |                      CIRCLE |",
            " += [0].u: one of, same bytes =+",
            " |           circle.r          |",
            " |                         1.0 |",
            " +- - - - - - - - - - - - - - -+",
            " |  rect.w  |      rect.h      |",
            " |      1.0 |        ?         |",
            " +----------+------------------+",
            " |           [1].kind          |",
            " |                        RECT |",
            " += [1].u: one of, same bytes =+",
            " |           circle.r          |",
            " |                         2.0 |",
            " +- - - - - - - - - - - - - - -+",
            " |  rect.w  |      rect.h      |",
            " |      2.0 |              5.0 |",
            " +----------+------------------+",
            " stack",
        ]))

    def test_a_union_s_pointers_leave_its_box_each_down_a_column_of_its_own(self):
        unsaid = []
        lines = draw.picture(*state(records.items(), 1), unsaid)
        first = next(y for y, line in enumerate(lines) if "struct item 1 @" in line)
        under = next(y for y, line in enumerate(lines) if "struct item 2 @" in line)
        marks = [line.index("o") for line in lines[first:under] if re.match(r" *\| +o +\|$", line)]
        self.assertEqual((len(marks), len(set(marks)), unsaid), (2, 2, []), "\n".join(lines))

    def test_a_pointer_at_a_field_ends_at_that_field_s_half(self):
        """A variable's arrow into a half of the box's first row comes down
        onto that half's top; into a row below, it points at the row from
        beside the box. A field's arrow from below comes up into the half."""
        lines = drawn(records.into_fields(), 2).split("\n")
        heading = next(y for y, line in enumerate(lines) if "struct node 2 @" in line)
        left = lines[heading].index("struct node 2 @")
        names = next(y for y in range(heading, len(lines)) if "value" in lines[y][left:])
        half = range(lines[names].index(" value ", left), lines[names].index("|", lines[names].index(" value ", left)))
        # Under the box's bottom border, the arrow from w's seen comes up into value's half.
        self.assertIn("^", [lines[names + 3][x] for x in half if x < len(lines[names + 3])], "\n".join(lines))
        for record, label, name in [(records.into_fields(), "head -> next", "next"),
                                    (records.into_fields(), "py -> corner.y", "corner.y"),
                                    (records.shapes(), "h -> [1].u.rect.h", None)]:
            lines = drawn(record, 2).split("\n")
            if name is None:  # a row below: beside the row's values, just right of the box
                beside = [y for y, line in enumerate(lines) if "|<- h ([1].u.rect.h)" in line]
                self.assertEqual(len(beside), 1, "\n".join(lines))
                self.assertEqual(lines[beside[0] - 1].split(), ["|", "rect.w", "|", "rect.h", "|"], "\n".join(lines))
                self.assertTrue(lines[beside[0]].endswith("5.0 |<- h ([1].u.rect.h)"), "\n".join(lines))
                continue
            said = next(y for y, line in enumerate(lines) if label in line)
            names = next(y for y in range(said, len(lines)) if re.search(r"\| +%s +\|" % re.escape(name), lines[y]))
            left = lines[names].index(" %s " % name)
            half = range(lines[names].rindex("|", 0, left) + 1, lines[names].index("|", left))
            at = [x for x in half if lines[said + 1][x:x + 1] == "|"]
            column = "".join(lines[y][at[0]] for y in range(said + 1, names)) if len(at) == 1 else None
            # Down from under its name onto the box's top border, over the half it points at.
            self.assertTrue(column and re.fullmatch(r"\|*v-", column),
                            "%s: no arrow down onto %s's half\n%s" % (label, name, "\n".join(lines)))

    def test_the_marks_say_unset_empty_dangling_freed_via_freed_and_lost(self):
        freed = drawn(records.freed(), 3)
        self.assertIn(" |   37 |  !---+--->|    4 |  o---+--->|   27 |  /   |", freed)
        self.assertIn("                    freed, line 12     via freed", freed)
        self.assertIn(" main: head         b\n sum: head          at                 c", freed)
        # Under a box whose arrows leave it downwards, its marks keep between them, under the box.
        step, objects = state(records.tree(), 3)
        objects[2] = dict(objects[2], freed=True, freed_at={"file": "tree.cpp", "line": 12})
        self.assertIn("\n".join(["             +-----+------+-------+", "             freed,   |       |",
                                 "             line 12  |       |"]), "\n".join(draw.picture(step, objects)))
        crash = drawn(records.crash(), 3)
        self.assertIn(" |  ?   |  /   |", crash)
        self.assertIn("lost: nothing reaches these objects any more, and they are never freed\n", crash)
        self.assertTrue(crash.endswith(" lost"), crash)
        self.assertEqual(drawn(records.stack(), 2), "\n".join([" none", "   |", "   v", " Empty 2 @20c0", " +--+",
                                                              " |  |", " +--+"]))

    def test_no_arrow_crosses_text_and_every_arrow_is_drawn(self):
        for name, build in records.ALL.items():
            for number, (step, objects) in enumerate(draw.states(build()), 1):
                unsaid = []
                draw.picture(step, objects, unsaid)
                self.assertEqual(unsaid, [], "%s, step %d: arrows said in words, not drawn" % (name, number))
                # A tree as a tree and as an outline, each with its margin and without.
                for outline, margin in [(o, m) for o in (False, True) for m in (False, True)] if objects else ():
                    whole, _ = draw.drawn(step, objects, outline, [], margin)
                    route = draw.Canvas.route
                    draw.Canvas.route = lambda self, points, through=(), to=None: False
                    try:
                        bare, _ = draw.drawn(step, objects, outline, [], margin)
                    finally:
                        draw.Canvas.route = route
                    for y, line in enumerate(bare):
                        for x, char in enumerate(line):
                            # Only a box's side, where an arrow leaves it, becomes its corner.
                            if char != " " and whole[y][x] != char and (char, whole[y][x]) != ("|", "+"):
                                self.fail("%s, step %d: an arrow crosses %r at line %d, column %d:\n%s" % (
                                    name, number, char, y + 1, x + 1, "\n".join(whole)))

    def test_an_arrow_kept_from_its_object_by_text_names_it_from_the_box_s_side(self):
        # Node 3, freed and held by nothing, points up to Node 2 past the freed heading.
        step, objects = state(records.a_list(), 5)
        objects = {**objects, 3: dict(objects[3], freed=True, freed_at={"file": "list.cpp", "line": 11})}
        step = dict(step, frames=[dict(step["frames"][0], variables=[records.pointer("p", "Node *", 2)])])
        shown = "\n".join(draw.picture(step, objects))
        self.assertIn("freed: given back, and nothing points at them", shown)
        self.assertIn(" |    1 |  o---+--> Node 2 @20c0\n", shown)

    def test_an_arrow_that_cannot_be_drawn_clear_of_the_text_is_said_in_words(self):
        step, objects = state(records.tree(), 3)
        route = draw.Canvas.route
        draw.Canvas.route = lambda self, points, through=(), to=None: False
        try:
            shown = draw.picture(step, objects)
        finally:
            draw.Canvas.route = route
        said = shown[-1]
        self.assertTrue(said.startswith("arrows not drawn: "), shown)
        for arrow in ("Tree 1's left -> Tree 2", "Tree 1's right -> Tree 3", "Tree 2's left -> Tree 4",
                      "Tree 2's right -> Tree 5"):
            self.assertIn(arrow, said)


class text_test(unittest.TestCase):
    """trace.txt: each step in the record's own words."""

    def test_a_step_gives_its_line_its_frames_its_picture_its_output_and_its_changes(self):
        shown = draw.text(records.a_list()).split("=" * 72)
        self.assertIn("step 6 of 6: list.cpp, line 8, in main (line 7 just ran)\n"
                      "     8 | std::printf(\"%d \", p->data);", shown[5])
        self.assertIn("  main, line 8:\n      head -> Node 3 (@2100)\n      p -> Node 2 (@20c0)", shown[5])
        self.assertIn("  output so far:\n  | 1    (no line end yet)", shown[5])
        self.assertIn("  changed: p \u2192 Node 2; wrote \"1 \"", shown[5])
        self.assertNotIn("changed:", shown[0])
        self.assertIn("changed: nothing\n", draw.text(dict(records.a_list(), steps=[
            dict(s, changes=[]) for s in records.a_list()["steps"]])))

    def test_a_step_among_many_objects_draws_those_near_its_line_and_says_how_many_there_are(self):
        many = draw.PICTURE_MOST * 3
        nodes = [records.node(i, i, i + 1 if i < many else None) for i in range(1, many + 1)]
        walked = records.record("long.c", "int main(void) {\n}\n", [
            records.step([records.frame("main", 1, [records.pointer("p", "Node *", many // 2)])], objects=nodes),
            records.step([records.frame("main", 2, [records.pointer("p", "Node *", many // 2 + 1)])],
                         objects=[records.node(many // 2 + 1, 0, many // 2 + 2)]),
        ], "main returned")
        last = draw.text(walked).split("=" * 72)[1]
        self.assertIn("%d objects in all; drawn here, the 2 near the line" % many, last)
        self.assertEqual(sorted(set(re.findall(r"Node (\d+) @", last))), sorted({str(many // 2 + 1), str(many // 2 + 2)}))
        # Halfway along the list, they are drawn from the left, not past a column for each node before them.
        heads = [line for line in last.split("\n") if "Node %d @" % (many // 2 + 1) in line and "->" not in line]
        self.assertEqual([line.index("Node") for line in heads], [3], last)
        # Where nothing is near the line (no variable reaches one, no object changed), it says so.
        walked["steps"].append(dict(walked["steps"][-1], objects=[], changes=[], frames=[
            dict(walked["steps"][-1]["frames"][0], variables=[])]))
        away = draw.text(walked).split("=" * 72)[2]
        self.assertIn("%d objects in all, none of them near the line" % many, away)
        self.assertNotIn("no object", away)

    def test_a_list_freed_from_its_head_draws_its_freed_nodes_from_the_left(self):
        # A list grown at its head, then freed from it: the freed band's first
        # node is not near the line, and stands where it stood as the head,
        # a column for each node left of the rest.
        many = draw.PICTURE_MOST * 3
        main = lambda line, head: records.frame("main", line, [records.pointer("head", "Node *", head)])
        steps = [records.step([main(1, n)], objects=[records.node(n, n, n - 1 if n > 1 else None)])
                 for n in range(1, many + 1)]
        freed = lambda n, dangling=False: records.thing(n, "Node", [
            records.field("data", "int", str(n)), records.pointer("next", "Node *", n - 1, dangling=dangling)],
            freed=True, freed_at={"file": "long.c", "line": 2})
        for n in range(many, many - 3, -1):  # free(head), then head = rest
            steps.append(records.step([main(2, n)], objects=[freed(n)] + (
                [freed(n + 1, dangling=True)] if n < many else []), changes=[{"words": "Node %d freed" % n, "object": n,
                                                                  "became": "freed"}]))
            steps.append(records.step([main(3, n - 1)]))
        source = "int main(void) {\n    free(head);\n    head = rest;\n}\n"
        freeing = arrange.arrange(records.record("long.c", source, steps, "main returned"))
        last = draw.text(freeing).split("=" * 72)[-3]
        self.assertIn("freed: given back", last)
        self.assertLess(max(map(len, last.split("\n"))), 120, last)

    def test_a_deep_tree_s_nodes_near_the_line_are_drawn_without_the_depths_above_them(self):
        many = draw.PICTURE_MOST * 3

        def t(i, key=None):
            # A tree of many in the order of a heap: i's children are 2i and 2i + 1.
            return records.thing(i, "Tree", [records.field("key", "int", str(key or i))] + [
                records.pointer(side, "Tree *", 2 * i + n if 2 * i + n <= many else None)
                for n, side in enumerate(("left", "right"))])
        # What holds the tree is near the line, and its root, but not the root's
        # children: the picture has the tree's first depth and its sixth alone.
        holder = records.thing(many + 1, "Set", [records.pointer("root", "Tree *", 1)], place="stack")
        main = lambda line: records.frame("main", line, [records.variable("s", "Set", "", object=many + 1)])
        deep = records.record("deep.cpp", "int main() {\n}\n", [
            records.step([main(1)], objects=[t(i) for i in range(1, many + 1)] + [holder]),
            records.step([main(2)], objects=[t(many // 2, key=7)]),
        ], "main returned")
        shown = draw.text(deep).split("=" * 72)[1]
        self.assertIn("drawn here, the 4 near the line", shown)
        self.assertEqual(sorted(re.findall(r"(?:Tree|Set) (\d+) @", shown)),
                         sorted(str(i) for i in (1, many // 2, many, many + 1)))

    def test_a_long_array_is_drawn_by_its_rows_around_what_changed_or_is_pointed_at(self):
        shown = draw.text(records.long_array()).split("=" * 72)
        cases = [  # step, the elements drawn, the words
            (1, range(0, 30), "30 of its 60 elements drawn, the first"),
            (2, range(30, 60), "30 of its 60 elements drawn, around what changed"),
            (3, range(0, 20), "20 of its 60 elements drawn, around what changed"),
            (4, range(40, 60), "20 of its 60 elements drawn, around what a variable points at"),
        ]
        for number, elements, words in cases:
            with self.subTest(step=number):
                drawn = [int(n) for n in re.findall(r"\| *\[(\d+)\] *(?=\|)", shown[number - 1])]
                self.assertEqual(drawn, list(elements))
                self.assertIn("int[60] 1: " + words, shown[number - 1])
        self.assertRegex(shown[1], r"\|\s+7 \|")  # [45] as set, from its partial entry
        self.assertRegex(shown[2], r"\|\s+5 \|")

    def test_a_long_array_is_drawn_around_what_an_object_s_pointer_points_at_as_a_deque_s_first(self):
        # A block of numbers, and one of points (two fields an element), each
        # with first at an element past the rows drawn when nothing points in.
        cases = [  # its type, the fields of an element, the element first points at, the element's fields drawn
            ("int[60]", [""], 45, ["[45]"]),
            ("Point[30]", [".x", ".y"], 23, ["[23].x", "[23].y"]),
        ]
        for type_, parts, element, names in cases:
            with self.subTest(type_):
                count = int(type_.split("[")[1][:-1])
                block = records.thing(1, type_, [records.field("[%d]%s" % (n, part), "int", str(1000 + n))
                                                 for n in range(count) for part in parts], size=240)
                deque = records.thing(2, "std::deque<int>", [
                    records.field("size", "size_t", "3"),
                    records.pointer("first", "int *", 1, offset=4 * len(parts) * element, element=element),
                    records.pointer("blocks[0]", "int *", 1)], place="stack")
                held = records.record("deque.cpp", "int main() {\n}\n", [records.step(
                    [records.frame("main", 1, [records.variable("d", "std::deque<int>", "", object=2)])],
                    [block, deque])], "main returned")
                shown = draw.text(held).split("=" * 72)[0]
                self.assertIn("%s 1: 30 of its %d elements drawn, around what a pointer points at" % (
                    type_, len(block["fields"])), shown)
                drawn = re.findall(r"\| *(\[\d+\][.\w]*) *(?=\|)", shown)
                self.assertTrue(set(names) <= set(drawn), drawn)
                self.assertIn(" %d |" % (1000 + element), shown)

    def test_a_long_array_of_arrays_is_drawn_around_the_element_changed_found_by_its_name(self):
        cells = [records.field("[%d][%d]" % (i, j), "int", "0") for i in range(8) for j in range(8)]
        grid = records.record("grid.c", "int main(void) {\n}\n", [
            records.step([records.frame("main", 1)], [records.thing(1, "int[8][8]", cells, size=256)]),
            records.step([records.frame("main", 2)], [{"id": 1, "partial": True,
                                                       "fields": [records.field("[6][2]", "int", "9")]}],
                         changes=[{"words": "int[8][8] 1's [6][2] = 9", "object": 1, "field": "[6][2]"}]),
        ], "main returned")
        last = draw.text(grid).split("=" * 72)[1]
        self.assertIn("int[8][8] 1: 24 of its 64 elements drawn, around what changed", last)
        self.assertEqual(re.findall(r"\[(\d)\]\[0\]", last), ["5", "6", "7"], last)

    def test_errors_come_first_in_their_step_the_learner_s_words_then_memcheck_s(self):
        shown = draw.text(records.freed(), only_errors=True)
        self.assertEqual([line for line in shown.splitlines() if line.startswith("step ")],
                         ["step 3 of 3: freed.cpp, line 5, in sum"])
        self.assertIn("\n".join([
            "step 3 of 3: freed.cpp, line 5, in sum",
            "     5 | total += at->data;",
            "",
            "  !! line 5 reads `at->data`, but the `Node` that `at` points to (Node 2) was deleted by line 12",
            "     memcheck: Invalid read of size 4 (memcheck)",
            "     |    at 0x109A31: sum(Node*) (freed.cpp:5)",
        ]), shown)
        self.assertIn("      at -> dangling: " + records.FREED_WHY, shown)
        self.assertIn("  Node 2 (@20c0): freed by line 12 of freed.cpp", shown)
        self.assertIn("  Node 1 (@2080): reached only through freed memory", shown)
        self.assertTrue(shown.endswith("main returned; memcheck found 1 error, at step 3\n"), shown)
        self.assertEqual(draw.text(records.a_list(), only_errors=True), "main returned\n")

    def test_a_stack_object_is_in_its_frame_and_a_pointer_into_a_returned_one_dangles(self):
        first, second = draw.text(records.stack()).split("=" * 72)[:2]
        self.assertIn("      here is Node 1 (@fd80)\n      return value -> Node 1 (@fd80)", first)
        self.assertIn("  globals:\n      head -> Node 1 (@fd80)", first)
        self.assertIn("  Node 1 (@fd80): on the stack of local", first)
        self.assertIn("      last -> 0x1ffefffd80 (no object), dangling: " + records.STACK_WHY, second)
        self.assertIn("      sum: optimized out", second)
        self.assertIn("  changed: local returned; last \u2192 @fd80, dangling", second)

    def test_a_crash_a_leak_markup_and_a_run_alone_that_differs_are_said_as_they_are(self):
        shown = draw.text(records.crash())
        for said in ("memcheck: 16 bytes in 1 blocks are definitely lost in loss record 1 of 1 (leak)",
                     "memcheck: Process terminating with default action of signal 11 (SIGSEGV) (signal)",
                     "      wide: optimized out", "      wide = -2147483648 (int)",
                     "  | <!--<script></script>xxx", "  Node 2 (@20c0): lost: nothing reaches it, and it is never freed"):
            self.assertIn(said, shown)
        self.assertTrue(shown.endswith("\n".join([
            "run alone, without valgrind, the program wrote:",
            "  | <b>37</b>   (no line end yet)",
            "and was ended by SIGBUS",
            "why it differs: memcheck never gives freed memory out again", ""])), shown)
        self.assertIn("memcheck: 48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost",
                      draw.text(records.leak()))

    def test_no_step_says_so(self):
        summary = records.empty()["ended"]["summary"]
        self.assertEqual(draw.text(records.empty()), "no step was recorded\n\n" + summary + "\n")


# The record's parts in a page: #record, then each part of its steps.
PART = re.compile(r'<script type="application/json" (id="record"|class="record-steps" data-from="(\d+)")>(.*?)</script>', re.S)


def parts_of(page):
    """The page's record, put together from its parts, and the parts: each
    (where it starts in the page, the index of its first step or None, its text)."""
    parts = [(m.start(), None if m.group(2) is None else int(m.group(2)), m.group(3)) for m in PART.finditer(page)]
    record = json.loads(parts[0][2])
    steps = []
    for _, first, text in parts[1:]:
        assert first == len(steps), "a part starts at step %d after %d steps" % (first, len(steps))
        steps += json.loads(text)
    assert record["steps"] == len(steps), "the record says %s steps, its parts hold %d" % (record["steps"], len(steps))
    return dict(record, steps=steps), parts


class page_test(unittest.TestCase):
    def test_the_page_holds_its_record_whole_its_style_and_script_and_no_other_file(self):
        for name, build in records.ALL.items():
            record = build()
            page = draw.html(record)
            for left in ("/*TRACE*/null", "/*STYLE*/", "/*SCRIPT*/", "{{title}}"):
                self.assertNotIn(left, page, name)
            whole, parts = parts_of(page)
            for _, _, text in parts:
                self.assertNotIn("<", text, "%s: no output or source may end or change the script" % name)
            self.assertEqual(whole, record, name)
            self.assertEqual(page.count("</script>"), len(parts) + 1, name)
            self.assertIn("<title>%s, step by step</title>" % record["program"], page)
            for linked in ("src=", "href=\"http", "@import", "url(http"):
                self.assertNotIn(linked, page, name)

    def test_a_long_record_is_in_parts_the_first_before_the_script(self):
        record = records.a_list()
        record["steps"] = [dict(step) for _ in range(100) for step in record["steps"]][:draw.PART_STEPS * 2 + 7]
        page = draw.html(record)
        whole, parts = parts_of(page)
        self.assertEqual(whole, record)
        self.assertEqual([first for _, first, _ in parts], [None, 0, draw.PART_STEPS, draw.PART_STEPS * 2])
        script = page.index("<script>\n")
        self.assertEqual([at < script for at, _, _ in parts], [True, True, False, False])

    def test_the_title_is_the_program_s_name_as_text(self):
        page = draw.html(dict(records.a_list(), program="<b>&list.cpp"))
        self.assertIn("<title>&lt;b&gt;&amp;list.cpp, step by step</title>", page)

    def test_the_page_grows_by_its_record_alone(self):
        # No step's objects are copied: the page is its template and the record.
        sizes = set()
        for build in (records.a_list, records.tree, records.crash):
            page = draw.html(dict(build(), program="p.cpp"))
            sizes.add(len(page) - sum(len(text) for _, _, text in parts_of(page)[1]))
        self.assertEqual(len(sizes), 1, sizes)


if __name__ == "__main__":
    unittest.main()
