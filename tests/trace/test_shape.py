"""Tests of the shaping of the record (trace/shape.py) on small hand-made
observations and pieces of valgrind's log, apart from gdb and valgrind."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import shape  # noqa: E402

HEAP = 0x4A45040


def memory(address, value=None, next_=None, bytes_="live", place="heap", frame=None, frame_key=None):
    return {"address": address, "value": value, "next": next_, "value_unset": value is None,
            "next_unset": False, "bytes": bytes_, "place": place, "frame": frame, "frame_key": frame_key,
            "block_size": None}


def reference(name, address):
    return {"name": name, "address": address, "unset": False, "optimized_out": False}


def step(line, references, cells, function="main", after=None, source="", file_="tests/trace/mistake.cpp"):
    return {"file": file_, "line": line, "source": source, "output": "", "after": after, "memory": cells,
            "frames": [{"function": function, "file": file_, "line": line, "first_line": 1, "last_line": 40,
                        "references": references, "values": []}]}


def observed(steps, log=(), leaks=(), how="returned", signal=None):
    return {"from": "main", "failure": None, "steps": steps, "log": list(log), "leaks": list(leaks),
            "ended": {"how": how, "signal": signal}}


def log(*lines):
    return "".join("==7== %s\n" % line for line in lines) + "==7== \n"


USE_AFTER_FREE = log(
    "Invalid read of size 4",
    "   at 0x109289: void walk<main::{lambda(int)#1}>(cell const*, main::{lambda(int)#1}) (cell.hpp:33)",
    "   by 0x10920C: main (mistake.cpp:14)",
    " Address 0x4a45040 is 0 bytes inside a block of size 16 free'd",
    "   at 0x484417B: free (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)",
    "   by 0x109200: main (mistake.cpp:13)",
    " Block was alloc'd at",
    "   at 0x48417B4: malloc (in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)",
    "   by 0x1092BC: create() (cell.cpp:12)")
LEAK_SUMMARY = log("LEAK SUMMARY:", "   definitely lost: 16 bytes in 1 blocks", "   indirectly lost: 0 bytes in 0 blocks")
NO_LEAK = log("All heap blocks were freed -- no leaks are possible")


class names(unittest.TestCase):
    def test_a_function_is_named_as_its_source_names_it_whatever_the_compiler(self):
        for qualified, name in [
            ("run(writer&, cell*&)", "run"),
            ("(anonymous namespace)::make_cell(int)", "make_cell"),
            ("walk<run(writer&, cell*&)::{lambda(int)#1}>(cell const*, run(writer&, cell*&)::{lambda(int)#1})",
             "walk"),
            ("run(writer&, cell*&)::{lambda(int)#1}::operator()(int) const", "lambda"),
            ("run(writer&, cell*&)::$_0::operator()(int) const", "lambda"),  # Clang's
            ("list::cell::cell()", "cell"),
            ("main", "main"),
        ]:
            self.assertEqual(shape.function_name(qualified), name, qualified)

    def test_gdb_s_skips_are_applied_as_gdb_applies_them(self):
        rules = shape.skips("Num   Enb Glob File                 RE Function\n"
                            "1     y      n <none>                y ^(std|__gnu_cxx)::\n"
                            "2     y      y */src/app/writer.cpp  n <none>\n"
                            "3     n      y */src/list/cell.cpp  n <none>\n")
        self.assertEqual(len(rules), 2)
        for function, files, skipped in [
            ("std::vector<int>::size() const", ("/usr/include/c++/12/bits/stl_vector.h",), True),
            ("write_line(writer&, std::basic_string_view<char>)", ("/p/src/app/writer.cpp",), True),
            ("create()", ("/p/src/list/cell.cpp",), False),  # its rule is disabled
            ("run(writer&, cell*&)", ("/p/src/app/run.cpp",), False),
        ]:
            self.assertEqual(shape.is_skipped(rules, function, files), skipped, function)


    def test_the_globals_gdb_lists_are_looked_up_by_their_names(self):
        self.assertEqual(shape.global_names("\nFile tests/trace/mistake.cpp:\n2:\tcell *list_head;\n"
                                            "3:\tstatic cell *(anonymous namespace)::spare;\n"
                                            "4:\tcell *const fixed;\n"),
                         ["list_head", "(anonymous namespace)::spare", "fixed"])


class valgrind_s_log(unittest.TestCase):
    def test_an_error_gives_its_headline_its_block_and_the_stacks(self):
        [error] = shape.errors_in("==7== Memcheck, a memory error detector\n==7== \n" + USE_AFTER_FREE
                                  + "==7== (action on error) vgdb me ... \n")
        self.assertEqual(error["kind"], "memcheck")
        self.assertEqual(error["memcheck"], "Invalid read of size 4")
        self.assertEqual(error["detail"][0][:14], "at 0x109289: v")
        self.assertEqual((error["access"], error["size"], error["block"], error["block_state"]),
                         ("read", 4, HEAP, "freed"))
        self.assertEqual(error["stack"][1], ("main", "mistake.cpp", 14))
        self.assertEqual(error["freed_stack"][1], ("main", "mistake.cpp", 13))
        self.assertEqual(error["alloc_stack"][1], ("create()", "cell.cpp", 12))

    def test_a_block_past_whose_end_a_write_goes_is_found_from_the_address(self):
        [error] = shape.errors_in(log("Invalid write of size 4", "   at 0x1: main (mistake.cpp:9)",
                                      " Address 0x4a45050 is 0 bytes after a block of size 16 alloc'd"))
        self.assertEqual((error["block"], error["relation"]), (HEAP, "after"))

    def test_the_leak_summary_gives_the_bytes_definitely_lost_and_none_without_it(self):
        self.assertEqual(shape.memcheck_counts(LEAK_SUMMARY), 16)
        self.assertEqual(shape.memcheck_counts(NO_LEAK), 0)
        self.assertIsNone(shape.memcheck_counts(log("Memcheck, a memory error detector")))

    def test_a_leak_search_gives_its_records_and_their_blocks(self):
        found = ("==7== 16 (+16) bytes in 1 (+1) blocks are definitely lost in loss record 2 of 3\n"
                 "==7==    at 0x48417B4: malloc (in vgpreload_memcheck-amd64-linux.so)\n==7== \n")
        self.assertEqual(shape.loss_records(found),
                         [(2, "16 (+16) bytes in 1 (+1) blocks are definitely lost in loss record 2 of 3")])
        self.assertEqual(shape.block_addresses("==7== 0x4A45040[16]\n==7== 0x4A45090[16] indirect loss record 1\n"),
                         [(HEAP, 16)])

    def test_valgrind_giving_up_is_told_in_its_own_words(self):
        self.assertEqual(shape.valgrind_gave_up("### unhandled dwarf2 abbrev form code 0x25\n==7== Command: x\n"),
                         "### unhandled dwarf2 abbrev form code 0x25")
        self.assertIsNone(shape.valgrind_gave_up(log("Memcheck, a memory error detector")))


class the_record(unittest.TestCase):
    def test_a_freed_cell_stays_and_what_points_at_it_dangles(self):
        second = HEAP + 0x50
        record = shape.shape(observed([
            step(12, [reference("head", HEAP)], [memory(HEAP, 37, second), memory(second, 27)]),
            step(13, [reference("head", HEAP)], [memory(HEAP, 37, second, "gone"), memory(second, 27)], after=0),
        ]), NO_LEAK)
        before, after = record["steps"]
        self.assertNotIn("freed", before["cells"][0])
        freed, beyond = after["cells"]
        self.assertEqual((freed["freed"], freed["freed_at"], freed["lost"]),
                         (True, {"file": "tests/trace/mistake.cpp", "line": 12}, False))
        self.assertEqual((beyond["through_freed"], beyond["lost"]), (True, False))
        [head] = after["frames"][0]["references"]
        self.assertEqual(head, {"name": "head", "cell": 1, "dangling": True,
                                "why": "points at cell 1 (@5040), which line 12 freed"})

    def test_a_cell_a_global_holds_is_not_lost(self):
        held = step(9, [], [memory(HEAP, 37), memory(HEAP + 0x50, 27)])
        held["globals"] = [reference("list_head", HEAP)]
        [shaped] = shape.shape(observed([held]), NO_LEAK)["steps"]
        self.assertEqual(shaped["globals"], [{"name": "list_head", "cell": 1}])
        self.assertEqual([(c["id"], c["lost"]) for c in shaped["cells"]], [(1, False), (2, True)])

    def test_a_cell_no_reference_reaches_is_lost_and_a_stack_cell_is_placed_in_its_frame(self):
        local = 0x1FFF000260
        record = shape.shape(observed([
            step(8, [reference("head", HEAP)],
                 [memory(HEAP, 37, local), memory(local, 4, None, place="stack", frame="append", frame_key=2),
                  memory(HEAP + 0x50, 27)], function="append"),
            step(9, [reference("head", HEAP), reference("cursor", local)],
                 [memory(HEAP, 37, local), memory(local, None, None, "gone", "stack", "append", 2),
                  memory(HEAP + 0x50, 27)], after=0),
        ]), NO_LEAK)
        inside, returned = record["steps"]
        self.assertEqual([(c["id"], c["place"], c.get("frame"), c["lost"]) for c in inside["cells"]],
                         [(1, "heap", None, False), (2, "stack", "append", False), (3, "heap", None, True)])
        self.assertEqual([c["id"] for c in returned["cells"]], [1, 3])
        self.assertEqual((returned["cells"][0]["next"], returned["cells"][0]["next_address"],
                          returned["cells"][0]["next_dangling"]), (None, hex(local), True))
        cursor = returned["frames"][0]["references"][1]
        self.assertEqual(cursor["why"], "points into the stack of `append`, which has returned")

    def test_an_error_goes_to_the_step_of_the_line_that_made_it_in_the_learner_s_words(self):
        freeing = step(13, [reference("head", HEAP)], [memory(HEAP, 37)], source="    std::free(head);")
        walking = step(33, [reference("cursor", HEAP)], [memory(HEAP, 37, None, "gone")], function="walk",
                       after=0, file_="src/list/cell.hpp")
        later = step(34, [reference("cursor", HEAP)], [memory(HEAP, 37, None, "gone")], function="walk",
                     after=1, file_="src/list/cell.hpp")
        # The log came while the line of the last step ran, but memcheck's
        # stack says line 33 of cell.hpp made it.
        record = shape.shape(observed([freeing, walking, later], log=[[2, USE_AFTER_FREE]]), NO_LEAK)
        self.assertEqual([len(s["errors"]) for s in record["steps"]], [0, 1, 0])
        [error] = record["steps"][1]["errors"]
        self.assertEqual(error["memcheck"], "Invalid read of size 4")
        self.assertEqual(error["explanation"],
                         "line 33 (in walk) reads cell 1 (@5040), which line 13 of tests/trace/mistake.cpp freed")
        self.assertEqual((error["cells"], error["references"]), ([1], ["cursor"]))
        self.assertEqual(record["memcheck"], {"errors": 1, "lost_bytes": 0})
        self.assertIn("memcheck found 1 error: Invalid read of size 4 at step 2", record["ended"]["summary"])
        self.assertEqual(shape.exit_status(record), shape.FINDINGS)

    def test_a_read_through_an_empty_reference_names_it_and_the_crash_says_why(self):
        crash = step(19, [reference("at", None)], [], function="insert_after", source="    added->next = at->next;",
                     file_="src/list/cell.cpp")
        record = shape.shape(observed([crash], how="signal", signal="SIGSEGV", log=[[0, log(
            "Invalid read of size 8", "   at 0x109207: insert_after(cell*, cell*) (cell.cpp:19)",
            " Address 0x8 is not stack'd, malloc'd or (recently) free'd") + log(
            "Process terminating with default action of signal 11 (SIGSEGV)",
            " Access not within mapped region at address 0x8",
            "   at 0x109207: insert_after(cell*, cell*) (cell.cpp:19)")]]), NO_LEAK)
        read, ended = record["steps"][0]["errors"]
        self.assertEqual(read["explanation"],
                         "line 19 (in insert_after) reads `at->next`, but `at` is empty (/): there is no cell to read")
        self.assertEqual((ended["kind"], ended["signal"]), ("signal", "SIGSEGV"))
        self.assertTrue(ended["explanation"].startswith("SIGSEGV (a segmentation fault"), ended["explanation"])
        self.assertEqual(record["ended"]["how"], "signal")
        self.assertEqual(record["ended"]["status"], None)
        self.assertIn("the program was ended by SIGSEGV", record["ended"]["summary"])
        self.assertEqual(shape.exit_status(record), shape.SIGNAL)

    def test_a_crash_memcheck_did_not_see_coming_says_its_line(self):
        record = shape.shape(observed([step(31, [], [], function="walk")], how="signal", signal="SIGSEGV", log=[[0, log(
            "Process terminating with default action of signal 11 (SIGSEGV)",
            "   at 0x109207: walk (cell.hpp:31)")]]), NO_LEAK)
        [ended] = record["steps"][0]["errors"]
        self.assertEqual(ended["explanation"],
                         "SIGSEGV (a segmentation fault: it used memory it may not) ended the program at line 31 (in walk)")
        self.assertEqual(record["memcheck"]["errors"], 0)

    def test_a_leak_goes_to_the_step_whose_line_lost_its_cell(self):
        steps = [step(10, [reference("latest", HEAP)], [memory(HEAP, 27)]),
                 step(11, [reference("latest", HEAP + 0x50)], [memory(HEAP, 27), memory(HEAP + 0x50)], after=0),
                 step(12, [reference("latest", HEAP + 0x50)], [memory(HEAP, 27), memory(HEAP + 0x50, 4)], after=1)]
        leak = {"lines": ["16 (+16) bytes in 1 (+1) blocks are definitely lost in loss record 1 of 1",
                          "at 0x48417B4: malloc (in vgpreload_memcheck-amd64-linux.so)",
                          "by 0x109168: main (mistake.cpp:10)"], "blocks": [[HEAP, 16]]}
        record = shape.shape(observed(steps, leaks=[leak]), LEAK_SUMMARY)
        self.assertEqual([len(s["errors"]) for s in record["steps"]], [1, 0, 0])
        [error] = record["steps"][0]["errors"]
        self.assertEqual((error["kind"], error["memcheck"], error["cells"]),
                         ("leak", "16 bytes in 1 blocks are definitely lost in loss record 1 of 1", [1]))
        self.assertEqual(record["memcheck"], {"errors": 0, "lost_bytes": 16})
        self.assertIn("16 bytes were definitely lost (cell 1 at step 1)", record["ended"]["summary"])
        self.assertEqual(shape.exit_status(record), shape.FINDINGS)

    def test_a_clean_run_is_the_only_success(self):
        clean = observed([step(10, [], [])])
        for how, alone, status in [("returned", None, shape.RETURNED), ("exited", None, shape.EXITED),
                                   ("steps", None, shape.BOUND), ("output", None, shape.BOUND)]:
            clean["ended"]["how"] = how
            self.assertEqual(shape.exit_status(shape.shape(clean, NO_LEAK, status=0)), status, how)

    def test_the_run_alone_that_differs_is_told_with_both_outputs(self):
        steps = [step(10, [reference("head", HEAP)], [memory(HEAP, 4)]),
                 step(11, [reference("head", HEAP)], [memory(HEAP, 4, None, "gone")], after=0)]
        record = shape.shape(observed(steps), NO_LEAK, output="37 4 27\n",
                             alone={"output": "37 99\n", "status": 0, "signal": None}, status=0)
        self.assertEqual(record["alone"], {"output": "37 99\n", "status": 0, "signal": None, "same": False,
                                           "reason": "memcheck never reuses freed memory"})
        self.assertIn("Run alone, without valgrind, the program printed `37 99` and exited with status 0, where "
                      "traced it printed `37 4 27`: memcheck never reuses freed memory", record["ended"]["summary"])
        # Where the two share their first lines, each is quoted from where they part.
        shared = shape.shape(observed(steps), NO_LEAK, output="The start.\n\n   37    4   27\n",
                             alone={"output": "The start.\n\n   37   99\n", "status": 0, "signal": None}, status=0)
        self.assertIn("printed the same first 2 lines, then `37 99` and exited with status 0, where traced it "
                      "printed `37 4 27`", shared["ended"]["summary"])
        same = shape.shape(observed(steps), NO_LEAK, output="37\n",
                           alone={"output": "37\n", "status": 0, "signal": None}, status=0)
        self.assertEqual((same["alone"]["same"], same["alone"]["reason"]), (True, None))
        self.assertNotIn("alone", same["ended"]["summary"])


if __name__ == "__main__":
    unittest.main()
