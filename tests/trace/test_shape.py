"""Tests of valgrind's log as trace/memlog.py reads it, and of the record as
trace/shape.py shapes it, on small hand-made observations and on pieces of
real logs (memcheck 3.19 on small programs a learner gets wrong), apart from
gdb and valgrind."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import memlog  # noqa: E402
import names  # noqa: E402
import shape  # noqa: E402
import records  # noqa: E402  (beside this file: how a reader carries the objects)

FILE = "my_list.cpp"


# Observations, as the recorder writes them ----------------------------------

def pointer(name, address, type_="Node *"):
    return {"name": name, "type": type_, "text": "nullptr" if address is None else "%#x" % address,
            "pointer": True, "address": address}


def value(name, text, type_="int"):
    if text is None:
        return {"name": name, "type": type_, "text": "?", "unset": True}
    return {"name": name, "type": type_, "text": text}


def holding(name, address, type_):
    """A variable that is an object: a local struct or array."""
    return {"name": name, "type": type_, "text": "", "object_address": address}


def thing(address, fields, type_="Node", size=16, place="heap", state="live", frame=None, key=None, made=9):
    seen = {"address": address, "type": type_, "size": size, "place": place, "state": state,
            "made_at": {"file": FILE, "line": made}, "fields": fields}
    if place == "stack":
        seen["frame"], seen["frame_key"] = frame, key
    return seen


def node(address, data, next_, **more):
    return thing(address, [value("data", None if data is None else str(data)),
                           value("next", None, "Node *") if next_ == "unset" else pointer("next", next_)], **more)


def frame(function, line, variables, key=1):
    return {"function": function, "file": FILE, "line": line, "first_line": 1, "last_line": 40, "key": key,
            "variables": list(variables)}


def step(line, variables=(), objects=(), gone=(), after=None, source="", output="", frames=None, globals_=()):
    return {"file": FILE, "line": line, "source": source, "output": output, "after": after,
            "frames": frames if frames is not None else [frame("main", line, variables)],
            "globals": list(globals_), "objects": list(objects), "gone": list(gone)}


def run(steps, log=(), leaks=(), how="returned", signal=None):
    """Observations of steps, each step's after the step before."""
    for index, each in enumerate(steps):
        if index and each["after"] is None:
            each["after"] = index - 1
    return {"program": FILE, "input": None, "from": "main", "sources": {}, "failure": None, "steps": steps,
            "log": list(log), "leaks": list(leaks), "ended": {"how": how, "signal": signal}}


def log(*lines):
    return "".join("==7== %s\n" % line for line in lines) + "==7== \n"


def rebuilt(record):
    """Each step's objects, carried forward from step 1 as docs/trace.md
    tells a reader to: {id: object}."""
    return records.carried(record["steps"])


# Pieces of memcheck's logs, of programs written wrong -----------------------

LIB = "(in /usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so)"
DELETE_LOOP = log(  # while (p != nullptr) { delete p; p = p->next; }
    "Invalid read of size 8",
    "   at 0x1091BB: main (my_list.cpp:17)",
    " Address 0x4d70d28 is 8 bytes inside a block of size 16 free'd",
    "   at 0x484499B: operator delete(void*, unsigned long) " + LIB,
    "   by 0x1091B6: main (my_list.cpp:16)",
    " Block was alloc'd at",
    "   at 0x4841F2F: operator new(unsigned long) " + LIB,
    "   by 0x10916B: main (my_list.cpp:9)")
DOUBLE_FREE = log(
    "Invalid free() / delete / delete[] / realloc()",
    "   at 0x484417B: free " + LIB,
    "   by 0x10918C: main (my_list.cpp:13)",
    " Address 0x4a43040 is 0 bytes inside a block of size 16 free'd",
    "   at 0x484417B: free " + LIB,
    "   by 0x109180: main (my_list.cpp:12)",
    " Block was alloc'd at",
    "   at 0x48417B4: malloc " + LIB,
    "   by 0x10915A: main (my_list.cpp:9)")
MISMATCHED = log(
    "Mismatched free() / delete / delete []",
    "   at 0x484417B: free " + LIB,
    "   by 0x109178: main (my_list.cpp:10)",
    " Address 0x4d70c80 is 0 bytes inside a block of size 16 alloc'd",
    "   at 0x4841F2F: operator new(unsigned long) " + LIB,
    "   by 0x10915A: main (my_list.cpp:9)")
UNSET_FIELD = log(  # for (Node* p = a; p != nullptr; p = p->next), b->next never set
    "Conditional jump or move depends on uninitialised value(s)",
    "   at 0x1091D4: main (my_list.cpp:14)",
    " Uninitialised value was created by a heap allocation",
    "   at 0x4841F2F: operator new(unsigned long) " + LIB,
    "   by 0x109182: main (my_list.cpp:11)")
PAST_STACK = log(  # sum(more, 6) over int more[5]; then if (total > 20)
    "Conditional jump or move depends on uninitialised value(s)",
    "   at 0x1091C0: main (my_list.cpp:17)",
    " Uninitialised value was created by a stack allocation",
    "   at 0x10917E: main (my_list.cpp:11)")
WRITE_PAST = log(  # int* scores = new int[4]; for (i = 0; i <= 4; ++i) scores[i] = i;
    "Invalid write of size 4",
    "   at 0x10917F: main (my_list.cpp:4)",
    " Address 0x4d71c90 is 0 bytes after a block of size 16 alloc'd",
    "   at 0x484320F: operator new[](unsigned long) " + LIB,
    "   by 0x10915A: main (my_list.cpp:2)")
NULL_READ = log(
    "Invalid read of size 8",
    "   at 0x10914D: main (my_list.cpp:10)",
    " Address 0x8 is not stack'd, malloc'd or (recently) free'd") + log(
    "",
    "Process terminating with default action of signal 11 (SIGSEGV)",
    " Access not within mapped region at address 0x8",
    "   at 0x10914D: main (my_list.cpp:10)",
    " If you believe this happened as a result of a stack",
    " overflow in your program's main thread (unlikely but",
    " possible), you can try to increase the size of the",
    " main thread stack using the --main-stacksize= flag.",
    " The main thread stack size used in this run was 8388608.")
RETURNED_FRAME = log(  # make(&p, 5) stores &local in p; then if (p->data == 5)
    "Conditional jump or move depends on uninitialised value(s)",
    "   at 0x109192: main (my_list.cpp:16)",
    " Uninitialised value was created by a stack allocation",
    "   at 0x109189: main (my_list.cpp:16)")
LEAK_AT_EXIT = log(  # three nodes pushed, then head = NULL
    "HEAP SUMMARY:",
    "    in use at exit: 48 bytes in 3 blocks",
    "  total heap usage: 3 allocs, 0 frees, 48 bytes allocated") + log(
    "48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost in loss record 2 of 2",
    "   at 0x48417B4: malloc " + LIB,
    "   by 0x109151: push (my_list.cpp:9)",
    "   by 0x10919A: main (my_list.cpp:18)") + log(
    "LEAK SUMMARY:",
    "   definitely lost: 16 bytes in 1 blocks",
    "   indirectly lost: 32 bytes in 2 blocks",
    "     possibly lost: 0 bytes in 0 blocks",
    "   still reachable: 0 bytes in 0 blocks",
    "        suppressed: 0 bytes in 0 blocks") + log(
    "For lists of detected and suppressed errors, rerun with: -s",
    "ERROR SUMMARY: 1 errors from 1 contexts (suppressed: 0 from 0)")
# The same loss record, from a leak search asked for through gdb, and its blocks.
LEAK_SEARCHED = log(
    "48 (+48) (16 (+16) direct, 32 (+32) indirect) bytes in 1 (+1) blocks are definitely lost in loss record 2 of 2",
    "   at 0x48417B4: malloc " + LIB,
    "   by 0x109161: push (my_list.cpp:9)",
    "   by 0x1091AA: main (my_list.cpp:18)")
BLOCK_LIST = ("==7== 0x4A440E0[16]\n==7==   0x4A44090[16] indirect loss record 1\n"
              "==7==     0x4A44040[16] indirect loss record 1\n")
NO_LEAK = log("All heap blocks were freed -- no leaks are possible") + log(
    "ERROR SUMMARY: 0 errors from 0 contexts (suppressed: 0 from 0)")


def summary_of(errors, contexts, lost_lines=(), leaks=""):
    return leaks + log("LEAK SUMMARY:", *lost_lines) + log(
        "ERROR SUMMARY: %d errors from %d contexts (suppressed: 0 from 0)" % (errors, contexts))


class valgrind_s_log(unittest.TestCase):
    def test_each_report_gives_its_kind_headline_place_and_what_its_words_say(self):
        for text, kind, headline, where, said in [
            (DELETE_LOOP, "memcheck", "Invalid read of size 8", "my_list.cpp:17",
             {"access": "read", "size": 8, "block": {"start": 0x4d70d20, "size": 16, "offset": 8,
                                                     "relation": "inside", "state": "freed"}}),
            (WRITE_PAST, "memcheck", "Invalid write of size 4", "my_list.cpp:4",
             {"block": {"start": 0x4d71c80, "size": 16, "offset": 0, "relation": "after", "state": "allocated"}}),
            (DOUBLE_FREE, "memcheck", "Invalid free() / delete / delete[] / realloc()", "my_list.cpp:13",
             {"address": 0x4a43040}),
            (UNSET_FIELD, "memcheck", "Conditional jump or move depends on uninitialised value(s)", "my_list.cpp:14",
             {"origin": {"kind": "heap", "stack": [
                 memlog.Frame("operator new(unsigned long)", "/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so",
                              None), memlog.Frame("main", "my_list.cpp", 11)]}}),
            (PAST_STACK, "memcheck", "Conditional jump or move depends on uninitialised value(s)", "my_list.cpp:17",
             {"origin": {"kind": "stack", "stack": [memlog.Frame("main", "my_list.cpp", 11)]}}),
            (LEAK_SEARCHED, "leak",
             "48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost in loss record 2 of 2",
             "my_list.cpp:9", {"lost": {"bytes": 48, "direct": 16, "indirect": 32, "blocks": 1,
                                        "how": "definitely", "record": 2}}),
        ]:
            [report] = [r for r in memlog.read(text).reports if r.kind != "other"]
            self.assertEqual((report.kind, report.headline, report.where()), (kind, headline, where), headline)
            for key, expected in said.items():
                self.assertEqual(getattr(report, key), expected, headline)

    def test_a_frame_whose_function_holds_brackets_is_read_to_its_place(self):
        [frame] = memlog.stack(["at 0x109289: void walk<main::{lambda(int)#1}>(Node const*, main::{lambda(int)#1}) "
                                "(my list.hpp:33)"])
        self.assertEqual(frame, memlog.Frame("void walk<main::{lambda(int)#1}>(Node const*, main::{lambda(int)#1})",
                                             "my list.hpp", 33))

    def test_a_crash_is_the_signal_without_valgrind_s_advice_on_stack_overflows(self):
        read = memlog.read(NULL_READ)
        self.assertEqual([r.kind for r in read.reports], ["memcheck", "signal"])
        self.assertEqual(read.signal.where(), "my_list.cpp:10")
        self.assertEqual((read.signal.signal, read.signal.lines), ("SIGSEGV", [
            "Process terminating with default action of signal 11 (SIGSEGV)",
            " Access not within mapped region at address 0x8", "   at 0x10914D: main (my_list.cpp:10)"]))

    def test_the_project_s_memcheck_test_gets_each_report_s_own_line_and_lines_as_written(self):
        mixed = log("Invalid read of size 4", "   at 0x4: helper (in /usr/lib/libc.so.6)",
                    "   by 0x1: walk (/usr/include/c++/12/bits/stl_list.h:9)", "   by 0x2: main (src/app/main.cpp:7)")
        [report] = memlog.read(mixed).errors
        self.assertEqual(report.where(lambda file: not os.path.isabs(file)), "src/app/main.cpp:7")
        self.assertEqual(report.lines[1:], ["   at 0x4: helper (in /usr/lib/libc.so.6)",
                                            "   by 0x1: walk (/usr/include/c++/12/bits/stl_list.h:9)",
                                            "   by 0x2: main (src/app/main.cpp:7)"])
        self.assertIsNone(memlog.read(log("Invalid read of size 4", "   at 0x4: helper (in /usr/lib/libc.so.6)"))
                          .errors[0].where())

    def test_memcheck_s_counts_set_the_leaks_aside_and_lost_bytes_hold_direct_and_indirect(self):
        two_leaks = log("16 bytes in 1 blocks are definitely lost in loss record 2 of 3",
                        "   at 0x1: main (a.cpp:9)") + log(
            "32 (16 direct, 16 indirect) bytes in 1 blocks are definitely lost in loss record 3 of 3",
            "   at 0x1: main (a.cpp:7)")
        for text, counts, lost in [
            (LEAK_AT_EXIT, (0, 0), 48),
            (DELETE_LOOP + NO_LEAK.replace("0 errors from 0", "3 errors from 1"), (3, 1), 0),
            (DELETE_LOOP + summary_of(5, 3, ["definitely lost: 32 bytes in 2 blocks",
                                             "indirectly lost: 16 bytes in 1 blocks"], two_leaks), (3, 1), 48),
            # Stopped before its exit: no summary, and the reports are counted, each context once.
            (DELETE_LOOP + DELETE_LOOP + WRITE_PAST, (3, 2), None),
        ]:
            read = memlog.read(text)
            self.assertEqual((read.counts(), read.lost_bytes), (counts, lost))

    def test_a_leak_search_s_blocks_are_listed_with_those_lost_through_another(self):
        self.assertEqual(memlog.listed_blocks(BLOCK_LIST),
                         [(0x4A440E0, 16, False), (0x4A44090, 16, True), (0x4A44040, 16, True)])

    def test_a_forked_child_s_lines_are_told_apart_from_the_traced_process_s(self):
        shared = "==7== Invalid read of size 4\n==8== Invalid write of size 8\n==77== Command: x\n==7==\n"
        self.assertEqual(memlog.own_lines(shared, 7), "==7== Invalid read of size 4\n==7==\n")
        self.assertEqual(memlog.other_processes(shared, 7), {8, 77})

    def test_valgrind_giving_up_is_told_in_its_own_words(self):
        self.assertEqual(memlog.gave_up("### unhandled dwarf2 abbrev form code 0x25\n==7== Command: x\n"),
                         "### unhandled dwarf2 abbrev form code 0x25")
        self.assertIsNone(memlog.gave_up(log("Memcheck, a memory error detector")))


class naming(unittest.TestCase):
    def test_a_function_is_named_as_its_source_names_it_whatever_the_compiler(self):
        # gdb's name, the frame's (and its stack objects') name, and memcheck's
        # name for it in its stacks, where memcheck writes it otherwise.
        for qualified, name, written in [
            ("append(Node*&, int)", "append", None),
            ("(anonymous namespace)::make(int)", "make", None),
            ("walk<main::{lambda(int)#1}>(Node const*, main::{lambda(int)#1})", "walk",
             "void walk<main::{lambda(int)#1}>(Node const*, main::{lambda(int)#1})"),
            ("main::{lambda(int)#1}::operator()(int) const", "lambda", None),
            ("main::$_0::operator()(int) const", "lambda", None),  # Clang's
            ("Tree::insert(int)", "Tree::insert", None),
            ("Stack<int>::push(int)", "Stack<int>::push", None),
            ("geo::area(geo::Shape const&)", "geo::area", "double geo::area(geo::Shape const&)"),
            ("main()::Local::get() const", "main::Local::get", None),
            ("Point::operator==(Point const&) const", "Point::operator==", None),
            ("operator delete(void*, unsigned long)", "operator delete", None),
            ("main", "main", None),
        ]:
            self.assertEqual(names.function_name(qualified), name, qualified)
            self.assertEqual(names.memcheck_name(written or qualified), name, written or qualified)

    def test_a_start_a_learner_names_is_found_by_its_own_name_or_whole(self):
        for gdb_name, written, named in [
            ("Tree::insert(int)", "insert", True),
            ("Tree::insert(int)", "Tree::insert", True),
            ("Tree::insert(int)", "Tree", False),
            ("insert_after(Node*, int)", "insert", False),
            ("push(list*, int)", "push", True),
        ]:
            self.assertEqual(names.is_named(gdb_name, written), named, (gdb_name, written))

    def test_a_file_is_named_from_the_root_else_from_the_current_folder_else_whole(self):
        for path, root, here, name in [
            ("/school/lab/src/list.c", "/school/lab", "/school/lab/build", "src/list.c"),
            ("/school/labs/list.c", "/school/lab", "/school/lab", "../labs/list.c"),
            ("/school/labs/list.c", "/school/lab", "/school/other/deep", "../../labs/list.c"),
            ("/school/lab2/list.c", "/school/lab", "/school/lab", "../lab2/list.c"),  # lab2 is not under lab
            ("/usr/include/stdio.h", "/school/lab", "/school/lab", "/usr/include/stdio.h"),
        ]:
            self.assertEqual(names.file_name(path, root, here), name, (path, root, here))


def generated(objects, steps, seed=1, wrong=True):
    """Observations of a made-up run of about `steps` steps over `objects`
    nodes, as the recorder would write them, each step only what its line
    changed: a list built by pushing, walked, its pointers moved, freed (and,
    when wrong, also walked after a free and left with lost nodes), with a
    call whose local struct points into the list and leaves with its frame."""
    chance = random.Random(seed)
    base, local = 0x4A40000, 0x1FFEFFF000
    nodes = {}  # address -> [data, next, other]
    freed, variables = set(), {"head": None, "p": None, "q": None}
    observed, pending = [], {}
    calls = [0]

    def seen(address):
        data, next_, other = nodes[address]
        return thing(address, [value("data", str(data)), pointer("next", next_), pointer("other", other)],
                     size=24, state="gone" if address in freed else "live")

    def emit(line, source, gone=(), frames_extra=None):
        main = frame("main", line, [pointer(n, a) for n, a in variables.items()])
        frames = [main] + ([frame_extra for frame_extra in frames_extra] if frames_extra else [])
        observed.append(step(line, objects=[seen(a) if a in nodes else pending[a] for a in pending_order],
                             gone=list(gone), frames=frames, source=source))
        pending_order.clear()

    pending_order = []

    def touch(address):
        if address not in pending_order:
            pending_order.append(address)

    emit(1, "int main() {")
    def live():
        return [a for a in nodes if a not in freed]

    # Build by pushing.
    for index in range(objects):
        address = base + index * 32
        nodes[address] = [index, None, None]
        touch(address)
        variables["q"] = address
        emit(2, "Node* q = new Node{i};")
        nodes[address][1] = variables["head"]
        touch(address)
        emit(3, "q->next = head;")
        variables["head"] = address
        emit(4, "head = q;")
        if len(observed) >= steps * 0.3:
            break
    # Walk, and move pointers about.
    variables["p"] = variables["head"]
    while len(observed) < steps * 0.6:
        roll = chance.random()
        if roll < 0.5 and variables["p"] is not None:
            variables["p"] = nodes[variables["p"]][1]
            emit(5, "p = p->next;")
        elif roll < 0.5:
            variables["p"] = variables["head"]
            emit(6, "p = head;")
        elif roll < 0.8:
            holder = chance.choice(live())
            nodes[holder][2] = chance.choice(live() + [None])
            touch(holder)
            emit(7, "a->other = b;")
        elif roll < 0.83:
            holder = chance.choice(live())
            skipped = nodes[holder][1]
            if skipped is not None:
                # Unlinked, and not freed: lost, unless another pointer holds it.
                nodes[holder][1] = nodes[skipped][1]
                touch(holder)
                emit(17, "a->next = a->next->next;")
        elif roll < 0.9:
            # A call whose local struct points into the list, and its return.
            calls[0] += 1
            key = 100 + calls[0]
            target = chance.choice(live())
            pending[local] = thing(local, [pointer("at", target)], type_="Finger", place="stack", frame="visit",
                                   key=key, made=20)
            touch(local)
            emit(21, "Finger f{n};", frames_extra=[frame("visit", 21, [holding("f", local, "Finger")], key)])
            emit(22, "return;", frames_extra=[frame("visit", 22, [holding("f", local, "Finger")], key)])
            del pending[local]
            emit(8, "visit(n);", gone=[local])
        else:
            variables["q"] = chance.choice(live() + [None])
            emit(9, "q = other;")
    # Free the list, as it should be, or as it should not.
    variables["p"] = variables["head"]
    emit(10, "p = head;")
    while variables["p"] is not None and len(observed) < steps:
        current = variables["p"]
        if wrong and chance.random() < 0.1:
            freed.add(current)
            touch(current)
            emit(11, "delete p;")
            variables["p"] = nodes[current][1]
            emit(12, "p = p->next;")
            continue
        variables["q"] = nodes[current][1]
        emit(13, "Node* next = p->next;")
        if current not in freed:
            freed.add(current)
            touch(current)
        emit(14, "delete p;")
        variables["p"] = variables["q"]
        emit(15, "p = next;")
    if wrong:
        variables["head"] = None
        emit(16, "head = nullptr;")
    return run(observed)


def reach(objects, record_step):
    """An independent search of one rebuilt step: {id: 2 reached, 1 only
    through freed memory}."""
    level = {}
    roots = [v["to"] for f in record_step["frames"] for v in f["variables"] if v.get("to") is not None]
    roots += [v["to"] for v in record_step["globals"] if v.get("to") is not None]
    roots += [i for i, o in objects.items() if o["place"] != "heap"]
    for start, mark in [(roots, 2), ([i for i in objects if objects[i].get("freed")], 1)]:
        pending = [i for i in start if (mark == 2 or level.get(i)) and i in objects]
        if mark == 2:
            for i in pending:
                level[i] = 2
        while pending:
            at = pending.pop()
            if mark == 2 and objects[at].get("freed"):
                continue
            for field in objects[at]["fields"]:
                target = field.get("to")
                if target is not None and target in objects and target not in level:
                    level[target] = mark
                    pending.append(target)
    return level


class the_reach(unittest.TestCase):
    def test_the_marks_agree_at_every_step_with_a_search_of_the_step_rebuilt(self):
        # Seed 69 points a node at itself and then lets it go.
        for seed, wrong in [(1, True), (2, True), (3, False), (4, True), (5, True), (6, False), (69, False)]:
            record = shape.shape(generated(30, 400, seed, wrong), NO_LEAK)
            for number, (objects, each) in enumerate(zip(rebuilt(record), record["steps"]), 1):
                level = reach(objects, each)
                for id_, object_ in objects.items():
                    if object_["place"] != "heap" or object_.get("freed"):
                        self.assertFalse(object_.get("lost") or object_.get("through_freed"), (seed, number, id_))
                        continue
                    self.assertEqual((object_.get("lost", False), object_.get("through_freed", False)),
                                     (id_ not in level, level.get(id_) == 1), (seed, number, id_))
                    for field in object_["fields"]:
                        target = objects.get(field.get("to"))
                        self.assertEqual(field.get("dangling", False), bool(target and target.get("freed")),
                                         (seed, number, id_, field))



HEAP, STACK = 0x4D70D20, 0x1FFEFFFD20


class the_objects(unittest.TestCase):
    def test_a_global_pointer_and_a_static_object_hold_what_they_point_at(self):
        table, second, third = 0x4C000, HEAP + 0x50, HEAP + 0xA0
        slots = thing(table, [pointer("[0]", second), pointer("[1]", None)], "Node *[2]", 16, "static", made=3)
        record = shape.shape(run([
            step(9, objects=[node(HEAP, 1, None), node(second, 2, None), node(third, 3, None), slots],
                 globals_=[pointer("first", None), holding("slots", table, "Node *[2]")]),
            step(10, globals_=[pointer("first", HEAP), holding("slots", table, "Node *[2]")]),
        ]), NO_LEAK)
        start, then = rebuilt(record)
        self.assertEqual([(i, o.get("lost", False)) for i, o in sorted(start.items())],
                         [(1, True), (2, False), (3, True), (4, False)])
        self.assertEqual((then[1].get("lost", False), then[4]["place"]), (False, "static"))
        self.assertEqual(record["steps"][1]["changes"][0], {"words": "first → Node 1", "variable": "first",
                                                            "frame": None})

    def test_objects_are_named_by_type_and_id_and_told_apart_by_their_last_digits(self):
        array = thing(STACK, [value("[%d]" % i, str(i)) for i in range(10)], type_="int[10]", size=40,
                      place="stack", frame="main", key=1, made=5)
        near = 0x4A40D20  # ends as HEAP does, in 0d20
        record = shape.shape(run([step(7, [pointer("head", HEAP), holding("scores", STACK, "int[10]"),
                                           pointer("at", STACK + 12, "int *"), pointer("inside", HEAP + 8),
                                           pointer("tail", near, "struct node *")],
                                          [node(HEAP, 1, None), array,
                                           thing(near, [value("val", "2")], "struct node")])]), NO_LEAK)
        [only] = record["steps"]
        self.assertEqual([(o["id"], o["name"], o["short"], o["place"], o.get("frame")) for o in only["objects"]],
                         [(1, "Node 1", "@70d20", "heap", None), (2, "int[10] 2", "@ffd20", "stack", "main"),
                          (3, "struct node 3", "@40d20", "heap", None)])
        head, scores, at, inside, tail = only["frames"][0]["variables"]
        self.assertEqual((head["to"], head["address"]), (1, "0x4d70d20"))
        self.assertEqual((scores["object"], scores["text"]), (2, ""))
        self.assertEqual((at["to"], at["offset"], at["element"]), (2, 12, 3))
        self.assertEqual((inside["to"], inside["offset"], "element" in inside), (1, 8, False))
        self.assertEqual(tail["to"], 3)

    def test_a_variable_a_field_and_a_literal_pointed_at_are_named_and_a_variable_s_change_is_its_own(self):
        x, literal, n = STACK + 0x40, 0x10A004, HEAP
        # x is an object of its own once p points at it; its entry keeps its text.
        main_x = thing(x, [value("", "1")], "int", 4, "stack", frame="main", key=1, made=3)
        main_x["variable"] = "x"
        text = thing(literal, [value("", '"hi"', "char[3]")], "char[3]", 3, "static")
        text["literal"] = True
        node_ = node(n, 1, None)
        into_next = dict(pointer("at", n + 8, "Node **"), field="next")
        shared = thing(n + 0x50, [dict(value("u.i", "7"), union="u"), dict(value("u.f", "9.8e-45", "float"),
                                                                            union="u")], "struct tagged", 4)
        steps = [
            step(4, [value("x", "1"), pointer("p", None, "int *")], source="    p = &x, s = lit, at = &n->next, t = &u;"),
            step(5, [dict(value("x", "1"), object_address=x), pointer("p", x, "int *"),
                     dict(pointer("s", literal, "const char *"), text='"hi"'), into_next,
                     pointer("t", n + 0x50, "struct tagged *")], [main_x, text, node_, shared]),
            step(6, [dict(value("x", "2"), object_address=x), pointer("p", x, "int *"),
                     dict(pointer("s", literal, "const char *"), text='"hi"'), into_next,
                     pointer("t", n + 0x50, "struct tagged *")], [dict(main_x, fields=[value("", "2")])]),
        ]
        record = shape.shape(run(steps), NO_LEAK)
        objects = rebuilt(record)[1]
        self.assertEqual([(o["name"], o.get("variable"), o.get("literal", False)) for _, o in sorted(objects.items())],
                         [("main's x", "x", False), ("a string literal", None, True), ("Node 3", None, False),
                          ("struct tagged 4", None, False)])
        variables = {v["name"]: v for v in record["steps"][1]["frames"][0]["variables"]}
        self.assertEqual((variables["x"]["object"], variables["x"]["text"]), (1, "1"))
        self.assertEqual((variables["at"]["to"], variables["at"]["field"], variables["at"]["offset"]), (3, "next", 8))
        self.assertEqual([f.get("union") for f in objects[4]["fields"]], ["u", "u"])
        # Neither object is made by the line: a pointer reaches it.
        self.assertEqual([c["words"] for c in record["steps"][1]["changes"]],
                         ["p → main's x (1)", "s = \"hi\" → a string literal", "at → Node 3's next",
                          "t → struct tagged 4", "Node 3 added", "struct tagged 4 added"])
        self.assertEqual([c["words"] for c in record["steps"][2]["changes"]], ["x = 2"])

    def test_a_value_set_through_an_argument_is_the_variable_s_change_not_the_argument_s(self):
        # divide(17, 5, &q): its first line sets q through quotient, which points where it did.
        q = STACK + 0x40
        main_q = thing(q, [value("", None)], "int", 4, "stack", frame="main", key=1, made=18)
        main_q["variable"] = "q"

        def frames(q_text, line):
            return [frame("main", 19, [dict(value("q", q_text), object_address=q)]),
                    frame("divide", line, [value("a", "17"), pointer("quotient", q, "int *")], key=2)]

        steps = [step(5, frames=frames(None, 5), objects=[main_q], source="    *quotient = a / b;"),
                 step(6, frames=frames("3", 6), objects=[dict(main_q, fields=[value("", "3")])],
                      source="    *rest = a % b;")]
        record = shape.shape(run(steps), NO_LEAK)
        self.assertEqual([c["words"] for c in record["steps"][1]["changes"]], ["q = 3"])

    def test_only_what_a_line_changed_is_written_and_a_reader_rebuilds_every_step(self):
        second = HEAP + 0x50
        local = thing(STACK, [pointer("at", HEAP)], type_="Finger", place="stack", frame="visit", key=2, made=20)
        steps = [
            step(10, [pointer("head", HEAP)], [node(HEAP, 1, None)]),
            step(11, [pointer("head", HEAP)]),
            step(21, frames=[frame("main", 12, [pointer("head", HEAP)]),
                             frame("visit", 21, [holding("f", STACK, "Finger")], key=2)], objects=[local]),
            step(13, [pointer("head", HEAP)], [node(HEAP, 1, second), node(second, 2, None)], gone=[STACK]),
            step(14, [pointer("head", HEAP)], [node(HEAP, 1, second, state="gone")]),
            # A block given out again where one was freed is the same memory: it keeps its id.
            step(15, [pointer("head", HEAP)], [thing(HEAP, [value("x", "7")], "struct other", size=16)]),
        ]
        record = shape.shape(run(steps), NO_LEAK)
        # Node 3 is written again where it comes to be reached only through freed memory, and then lost.
        self.assertEqual([[o["id"] for o in s["objects"]] for s in record["steps"]],
                         [[1], [], [2], [1, 3], [1, 3], [1, 3]])
        self.assertEqual([s["gone"] for s in record["steps"]], [[], [], [], [2], [], []])
        states = rebuilt(record)
        self.assertEqual([sorted(s) for s in states], [[1], [1], [1, 2], [1, 3], [1, 3], [1, 3]])
        freed, again = states[4][1], states[5][1]
        self.assertEqual((freed["freed"], freed["freed_at"]), (True, {"file": FILE, "line": 13}))
        self.assertEqual((again["name"], "freed" in again), ("struct other 1", False))
        self.assertEqual((states[4][3].get("through_freed"), states[5][3].get("lost")), (True, True))

    def test_a_pointer_at_a_freed_object_or_into_a_returned_frame_dangles_and_says_why(self):
        local = thing(STACK, [value("data", "5"), pointer("next", None)], place="stack", frame="make", key=2, made=9)
        steps = [
            step(10, frames=[frame("main", 15, [pointer("p", None), pointer("head", HEAP)]),
                             frame("make", 10, [holding("local", STACK, "Node")], key=2)],
                 objects=[node(HEAP, 1, None), local], source="    *out = &local;"),
            step(16, [pointer("p", STACK), pointer("head", HEAP)], gone=[STACK], source="    delete head;"),
            step(17, [pointer("p", STACK), pointer("head", HEAP)], [node(HEAP, 1, None, state="gone")]),
        ]
        record = shape.shape(run(steps), NO_LEAK)
        p, head = record["steps"][2]["frames"][0]["variables"]
        self.assertEqual((p["to"], p["address"], p["dangling"], p["why"]),
                         (None, "0x1ffefffd20", True, "points into the stack of `make`, which has returned"))
        self.assertEqual((head["to"], head["dangling"], head["why"]),
                         (1, True, "points at Node 1 (@0d20), which line 16 deleted"))


A, B, C = 0x4D70C80, 0x4D70CD0, 0x4D70D20  # three blocks of 16 bytes


def delete_loop():
    """while (p != nullptr) { delete p; p = p->next; } over a list of three."""
    return run([
        step(14, [pointer("head", C), value("p", None, "Node *")], [node(C, 2, B), node(B, 1, A), node(A, 0, None)],
             source="    Node* p = head;"),
        step(15, [pointer("head", C), pointer("p", C)], source="    while (p != nullptr) {"),
        step(16, [pointer("head", C), pointer("p", C)], source="        delete p;"),
        step(17, [pointer("head", C), pointer("p", C)], [node(C, 2, B, state="gone")], source="        p = p->next;"),
        step(15, [pointer("head", C), pointer("p", B)], source="    while (p != nullptr) {"),
        # The log says it came as line 15 ran; memcheck's stack says line 17 made it.
    ], log=[[4, DELETE_LOOP]])


def double_free():
    def struct(state="live"):
        return thing(0x4A43040, [value("val", "1"), pointer("next", None, "struct node *")], "struct node",
                     state=state)

    a = [pointer("a", 0x4A43040, "struct node *")]
    return run([step(12, a, [struct()], source="    free(a);"),
                step(13, a, [struct("gone")], source="    free(a);"),
                step(14, a, source="    return 0;")], log=[[1, DOUBLE_FREE]])


def mismatched():
    n = [pointer("n", A)]
    return run([step(10, n, [node(A, 1, None)], source="    std::free(n);"),
                step(11, n, [node(A, 1, None, state="gone")], source="    return 0;")], log=[[0, MISMATCHED]])


def unset_field():
    return run([
        step(13, [pointer("a", A), pointer("b", B)], [node(A, 5, "unset"), node(B, 6, "unset", made=11)],
             source="    a->next = b;"),
        step(14, [pointer("a", A), pointer("b", B), pointer("p", A)], [node(A, 5, B)],
             source="    for (Node* p = a; p != nullptr; p = p->next) {"),
        step(15, [pointer("a", A), pointer("b", B), pointer("p", B)], source='        std::printf("%d\\n", p->data);'),
        step(14, [pointer("a", A), pointer("b", B), value("p", None, "Node *")],
             source="    for (Node* p = a; p != nullptr; p = p->next) {"),
    ], log=[[3, UNSET_FIELD]])


def past_stack():
    more = thing(STACK, [value("[%d]" % i, str(i * 2)) for i in range(5)], "int[5]", 20, "stack", frame="main",
                 key=1, made=12)
    def main(line, total=None):
        return frame("main", line, [holding("more", STACK, "int[5]"), value("total", total)])

    def summing(i, total):
        return frame("sum", 6, [pointer("values", STACK, "const int *"), value("count", "6"), value("total", total),
                                value("i", str(i))], key=2)

    return run([
        step(16, frames=[main(16)], objects=[more], source="    int total = sum(more, 6);"),
        step(6, frames=[main(16), summing(4, "12")], source="        total += values[i];"),
        step(6, frames=[main(16), summing(5, "20")], source="        total += values[i];"),
        step(8, frames=[main(16), summing(6, None)], source="    return total;"),
        step(17, frames=[main(17)], source="    if (total > 20) {"),
        step(20, frames=[main(20)], source="    return 0;"),
    ], log=[[4, PAST_STACK]])


def write_past():
    scores = thing(0x4D71C80, [value("[%d]" % i, None) for i in range(4)], "int[4]", 16, made=2)
    return run([step(4, [pointer("scores", 0x4D71C80, "int *"), value("i", "4")], [scores],
                     source="        scores[i] = i;"),
                step(3, [pointer("scores", 0x4D71C80, "int *"), value("i", "4")],
                     source="    for (int i = 0; i <= 4; ++i) {")], log=[[0, WRITE_PAST]])


def unset_after_write_past():
    """int x; then arr[i] = i runs past int arr[4] for i = 4; then if (x > 0): what was never set is x, at its
    declaration, not the write past the array."""
    arr = thing(STACK, [value("[%d]" % i, str(i)) for i in range(4)], "int[4]", 16, "stack", frame="main", key=1,
                made=11)

    def main(line):
        return frame("main", line, [value("x", None), holding("arr", STACK, "int[4]"), value("i", "4")])

    observed = run([step(13, frames=[main(13)], objects=[arr], source="        arr[i] = i;"),
                    step(14, frames=[main(14)], source="    if (x > 0)")], log=[[1, PAST_STACK.replace(":17)", ":14)")]])
    observed["sources"] = {FILE: "\n" * 9 + "    int x;\n    int arr[4];\n" + "\n" * 30}
    return observed


def null_read():
    return run([step(10, [pointer("head", None, "struct node *")], source='    printf("%d\\n", head->next->val);')],
               log=[[0, NULL_READ]], how="signal", signal="SIGSEGV")


def null_passed():
    """An empty pointer given to printf, which reads through it."""
    return run([step(12, [pointer("who", None, "char *")], source='    printf("%s\\n", who);')],
               log=[[0, NULL_READ.replace("size 8", "size 1").replace("0x8 ", "0x0 ")]], how="signal",
               signal="SIGSEGV")


def moved_vector():
    """int& first = numbers[0]; numbers.push_back(3); first = 10; where the push moved the elements."""
    def numbers(address, size):
        return thing(address, [value("[%d]" % n, str(n + 1)) for n in range(size)], type_="int[%d]" % size,
                     size=4 * size)

    def held(buffer, size):
        return [{"name": "numbers", "type": "std::vector<int>", "text": "size %d" % size, "pointer": True,
                 "address": buffer}, pointer("first", A, "int &")]

    return run([step(7, held(A, 2), [numbers(A, 2)], source="    numbers.push_back(3);"),
                step(8, held(B, 3), [numbers(B, 4), dict(numbers(A, 2), state="gone")], source="    first = 10;")],
               log=[[1, log("Invalid write of size 4", "   at 0x1091BB: main (my_list.cpp:8)",
                            " Address %#x is 0 bytes inside a block of size 8 free'd" % A,
                            "   at 0x484499B: operator delete(void*, unsigned long) " + LIB,
                            "   by 0x1091B6: main (my_list.cpp:7)", " Block was alloc'd at",
                            "   at 0x4841F2F: operator new(unsigned long) " + LIB, "   by 0x10916B: main (my_list.cpp:5)")]])


def unset_member():
    """Account mine("Ada"); whose constructor leaves balance_ unset; then if (mine.balance() > 5)."""
    mine = thing(STACK, [value("owner_", '"Ada"', "std::string"), value("balance_", None)], "Account", 40, "stack",
                 frame="main", key=1, made=15)
    return run([step(16, [holding("mine", STACK, "Account")], [mine], source="    mine.deposit(10);"),
                step(17, [holding("mine", STACK, "Account")], source="    if (mine.balance() > 5) {")],
               log=[[1, PAST_STACK]])


def returned_frame():
    local = thing(STACK, [value("data", "5"), pointer("next", None)], place="stack", frame="make", key=2, made=9)
    def inside(line, p):
        return [frame("main", 15, [pointer("p", p)]),
                frame("make", line, [pointer("out", 0x1FFEFFFE00, "Node **"), value("data", "5"),
                                     holding("local", STACK, "Node")], key=2)]

    return run([
        step(15, [pointer("p", None)], source="    make(&p, 5);"),
        step(10, frames=inside(10, None), objects=[local], source="    *out = &local;"),
        step(11, frames=inside(11, STACK), source="}"),
        step(16, [pointer("p", STACK)], gone=[STACK], source="    if (p->data == 5) {"),
        step(17, [pointer("p", STACK)], source='        std::printf("five\\n");'),
    ], log=[[3, RETURNED_FRAME]])


def leaked_list():
    """Three nodes pushed, then head = NULL: memcheck's leak search finds the first lost, the others through it."""
    first, second, third = 0x4A440E0, 0x4A44090, 0x4A44040
    def made(address, val, next_):
        return thing(address, [value("val", str(val)), pointer("next", next_, "struct node *")], "struct node")

    def head(address):
        return [pointer("head", address, "struct node *")]

    return run([step(20, head(first), [made(first, 2, second), made(second, 1, third), made(third, 0, None)],
                     source="    head = NULL;"),
                step(21, head(None), source="    return 0;")],
               leaks=[{"lines": memlog.blocks(LEAK_SEARCHED)[0], "blocks": [[first, 16], [second, 16], [third, 16]]}])


def returned_head():
    """build() makes a node, holds it only in its own head, and returns."""
    return run([step(16, frames=[frame("main", 19, []), frame("build", 16, [pointer("head", HEAP)], key=2)],
                     objects=[node(HEAP, 1, None)], source="}"),
                step(20, [], source="    return 0;")],
               leaks=[{"lines": ["16 bytes in 1 blocks are definitely lost in loss record 1 of 1",
                                 "   at 0x4841F2F: operator new(unsigned long) " + LIB,
                                 "   by 0x10916B: build() (my_list.cpp:13)"], "blocks": [[HEAP, 16]]}])


def hanging_from_freed():
    """delete_all deleted the head and returns, taking `rest`, the one live pointer to the next node; main then
    reads the freed head's next into `again`; then main returns, and the final step has no frame."""
    first, second = HEAP, HEAP + 0x40
    return run([step(14, frames=[frame("main", 21, [pointer("head", first)]),
                                 frame("delete_all", 14, [pointer("rest", second)], key=2)],
                     objects=[node(first, 1, second, state="gone"), node(second, 2, None)], source="}"),
                step(22, [pointer("head", first)], source="    Node* again = head->next;"),
                step(23, [pointer("head", first), pointer("again", second)], source="    return 0;"),
                {"file": None, "line": None, "source": None, "final": True, "output": "", "after": 2, "frames": [],
                 "globals": [], "objects": [], "gone": []}],
               leaks=[{"lines": ["16 bytes in 1 blocks are definitely lost in loss record 1 of 1",
                                 "   at 0x4841F2F: operator new(unsigned long) " + LIB,
                                 "   by 0x10916B: main (my_list.cpp:9)"], "blocks": [[second, 16]]}])


class the_final_step(unittest.TestCase):
    def test_what_memcheck_finds_lost_is_lost_from_the_step_live_memory_let_it_go_and_its_leak_before(self):
        record = shape.shape(hanging_from_freed(), LEAK_AT_EXIT)
        lost = [[i for i, o in sorted(objects.items()) if o.get("lost")] for objects in rebuilt(record)]
        # Reached through the freed head alone from step 2, and again through `again` at step 3: lost all along.
        self.assertEqual(lost, [[], [2], [2], [2]])
        self.assertEqual([(n, e["kind"], e["line"]) for n, s in enumerate(record["steps"], 1) for e in s["errors"]],
                         [(1, "leak", 14)])
        self.assertIn("once `delete_all` returns at line 14, taking its `rest` with it",
                      record["steps"][0]["errors"][0]["explanation"])
        self.assertEqual([[c["words"] for c in s["changes"] if c.get("became") == "lost"] for s in record["steps"]],
                         [[], ["Node 2 lost"], [], []])
        final = record["steps"][-1]
        self.assertEqual((final.get("final"), final["line"], final["frames"], final["ran"]), (True, None, [], None))
        self.assertNotIn("final", record["steps"][-2])

    def test_a_run_stopped_at_a_bound_keeps_the_reach_s_marks_and_has_no_final_step(self):
        observations = hanging_from_freed()
        observations["steps"].pop()
        observations["ended"]["how"] = "steps"
        record = shape.shape(observations, "")
        self.assertEqual([o.get("through_freed") for o in rebuilt(record)[1].values() if o["id"] == 2], [True])
        self.assertFalse(any(s.get("final") for s in record["steps"]))


class the_errors(unittest.TestCase):
    def test_each_error_goes_to_its_line_s_step_in_the_learner_s_words(self):
        for made, log_text, at, explanation, objects, variables in [
            (delete_loop, NO_LEAK, 4,
             "line 17 reads `p->next`, but the `Node` that `p` points to (Node 1) was deleted by line 16", [1],
             ["p", "p->next"]),
            (double_free, NO_LEAK, 2,
             "line 13 frees struct node 1 (@3040), which `a` points to, again: line 12 freed it already", [1], ["a"]),
            (mismatched, NO_LEAK, 1,
             "Node 1 was made by `new` at line 9 and freed by `std::free` at line 10: use `delete`", [1], ["n"]),
            (unset_field, NO_LEAK, 4,
             "line 14 decides by `p`, whose value came from `p->next` (b->next, made at line 11), never set: read by "
             "line 14", [2], ["p", "b->next"]),
            (past_stack, NO_LEAK, 5,
             "line 17 decides by `total`, set from a value that was never set: line 6 read past the 5 elements of "
             "`more`, on the stack, made at line 12", [1], ["total", "more"]),
            (unset_after_write_past, NO_LEAK, 2,
             "line 14 decides by `x`, which was never set: declared at line 10, on the stack of `main`", [], ["x"]),
            (write_past, NO_LEAK, 1, "line 4 writes `scores[i]` with `i` = 4, past the 4 elements of int[4] 1 (@1c80)",
             [1], ["scores", "scores[i]"]),
            (null_read, NULL_READ, 1,
             "line 10 reads `head->next`, but `head` is empty (nullptr): there is no `struct node` to read", [],
             ["head", "head->next"]),
            (moved_vector, NO_LEAK, 2,
             "line 8 writes `first`, but `first` refers into int[2] 1 (@0c80), which line 7 deleted", [1], ["first"]),
            (unset_member, NO_LEAK, 2,
             "line 17 decides by a value that was never set: the `balance_` of `mine`, Account 1 (@fd20), made at "
             "line 15, was never set", [1], ["mine.balance_"]),
            (null_passed, NULL_READ, 1,
             "line 12 reads 1 byte through `who`, which is empty (nullptr), where there is no object", [], ["who"]),
            (returned_frame, NO_LEAK, 4,
             "line 16 decides by `p->data`, but `p` points into the stack of `make`, which returned at step 3", [],
             ["p", "p->data"]),
            (leaked_list, LEAK_AT_EXIT, 1,
             "struct node 1 (@40e0) is never freed, and after line 20, with `head` no longer pointing at it, nothing "
             "reaches it: its 48 bytes are lost (16 its own, 32 of the 2 other objects that only it reached)",
             [1, 2, 3], ["head"]),
            (returned_head, LEAK_AT_EXIT, 1,
             "Node 1 (@0d20) is never freed, and once `build` returns at line 16, taking its `head` with it, "
             "nothing reaches it: its 16 bytes are lost", [1], ["head"]),
        ]:
            record = shape.shape(made(), log_text)
            found = [(n, e) for n, s in enumerate(record["steps"], 1) for e in s["errors"]]
            self.assertEqual(found[0][0], at, made.__name__)
            error = found[0][1]
            self.assertEqual((error["explanation"], error["objects"], error["variables"]),
                             (explanation, objects, variables), made.__name__)
            # The line that made it is the one about to run at its step.
            self.assertEqual(error["line"], record["steps"][at - 1]["line"], made.__name__)
            crashed = made in (null_read, null_passed)
            self.assertEqual(shape.exit_status(record), shape.SIGNAL if crashed else shape.FINDINGS,
                             made.__name__)

    def test_an_error_outside_the_recorded_function_goes_to_its_first_or_last_step_and_says_so(self):
        observed = mismatched()
        # The last piece came as a line ran that the record holds no step after: the last step's.
        observed["log"] = [[None, WRITE_PAST], ["after", DOUBLE_FREE], [2, DELETE_LOOP]]
        record = shape.shape(observed, NO_LEAK)
        self.assertEqual([[e["explanation"] for e in s["errors"]] for s in record["steps"]], [
            ["before main began, line 4 writes 4 bytes past the end of a block of 16 bytes"],
            ["after main returned, line 13 frees a block of 16 bytes again: line 12 freed it already",
             "line 11 reads a block of 16 bytes, which line 16 deleted"]])
        # Outside the recorded lines, no line of the record made it.
        self.assertEqual([[e["line"] for e in s["errors"]] for s in record["steps"]],
                         [[None], [None, record["steps"][-1]["line"]]])

    def test_memcheck_s_report_names_each_function_as_the_source_does_and_keeps_its_own_words(self):
        for written, shown in [
            ("at 0x1092F2: void walk<main::{lambda(int)#1}>(node const*, main::{lambda(int)#1}) (walk.cpp:12)",
             "at walk (walk.cpp:12)"),
            ("by 0x109345: main::{lambda(int)#1}::operator()(int) const (walk.cpp:20)", "by lambda (walk.cpp:20)"),
            ("at 0x484499B: operator delete(void*, unsigned long) " + LIB, "at operator delete " + LIB),
            ("by 0x4ACC65A: printf (printf.c:33)", "by printf (printf.c:33)"),
            ("at 0x10916B: (anonymous namespace)::make(int) (a.cpp:3)", "at make (a.cpp:3)"),
            ("by 0x10917F: std::ostream::operator<<(int) " + LIB, "by operator<< " + LIB),
            ("Address 0x4d72c88 is 8 bytes inside a block of size 16 free'd",
             "Address 0x4d72c88 is 8 bytes inside a block of size 16 free'd"),
            ("Block was alloc'd at", "Block was alloc'd at"),
        ]:
            self.assertEqual(names.report_lines([written]), [shown], written)
        record = shape.shape(delete_loop(), NO_LEAK)
        error = next(e for s in record["steps"] for e in s["errors"])
        self.assertEqual(error["detail"], memlog.read(DELETE_LOOP).errors[0].detail)
        self.assertEqual(error["report"], names.report_lines(error["detail"]))

    def test_an_unset_field_written_out_is_named_by_the_expression_that_reads_it(self):
        # printf("%d\n", n->val) of a block whose val was never set: memcheck stops inside the C library.
        written = log("Use of uninitialised value of size 8",
                      "   at 0x48E0D1B: _itoa_word (_itoa.c:177)",
                      "   by 0x48F9B34: __printf_buffer (vfprintf-process-arg.c:155)",
                      "   by 0x48FAA30: __vfprintf_internal (vfprintf-internal.c:1544)",
                      "   by 0x48EFA9E: printf (printf.c:33)",
                      "   by 0x10918A: main (my_list.cpp:12)",
                      " Uninitialised value was created by a heap allocation",
                      "   at 0x48417B4: malloc " + LIB,
                      "   by 0x109166: main (my_list.cpp:10)")
        block = thing(0x4A43040, [value("val", None), pointer("next", None, "struct node *")], "struct node", made=10)
        n = [pointer("n", 0x4A43040, "struct node *")]
        record = shape.shape(run([step(11, n, [block], source="    n->next = NULL;"),
                                  step(12, n, source='    printf("%d\\n", n->val);'),
                                  step(13, n, source="    free(n);")], log=[[1, written]]), NO_LEAK)
        [error] = record["steps"][1]["errors"]
        self.assertEqual((error["explanation"], error["objects"], error["variables"]), (
            "line 12 writes out `n->val`, which was never set: a field of struct node 1 (@3040), made at line 10",
            [1], ["n", "n->val"]))

    def test_an_unset_field_a_line_decides_by_is_not_written_out_for_a_writer_among_its_callers(self):
        # while (cursor->next != nullptr) in walk, called by show(printer&, node*&): no write of the C library.
        decided = log("Conditional jump or move depends on uninitialised value(s)",
                      "   at 0x1092F2: void walk<show(printer&, node*&)::{lambda(int)#1}>(node const*, "
                      "show(printer&, node*&)::{lambda(int)#1}) (my_list.cpp:31)",
                      "   by 0x109400: show(printer&, node*&) (my_list.cpp:33)",
                      " Uninitialised value was created by a heap allocation",
                      "   at 0x48417B4: malloc " + LIB,
                      "   by 0x109166: create() (my_list.cpp:12)")
        block = node(HEAP, 4, "unset")
        cursor = [pointer("cursor", HEAP)]
        record = shape.shape(run([step(30, cursor, [block], source="    visit(cursor->value);"),
                                  step(31, cursor, source="    while (cursor->next != nullptr) {")],
                                 log=[[1, decided]]), NO_LEAK)
        [error] = record["steps"][1]["errors"]
        self.assertEqual(error["explanation"], "line 31 decides by `cursor->next`, which was never set: a field of "
                                               "Node 1 (@0d20), made at line 9")

    def test_a_mismatched_free_names_the_call_that_fits_what_made_the_block(self):
        def freed_by(made_by, line, source, type_, size=16):
            text = log("Mismatched free() / delete / delete []",
                       "   at 0x484499B: operator delete(void*, unsigned long) " + LIB,
                       "   by 0x109184: main (my_list.cpp:%d)" % line,
                       " Address 0x4d71c80 is 0 bytes inside a block of size %d alloc'd" % size,
                       "   at 0x484320F: %s " % made_by + LIB,
                       "   by 0x10916A: main (my_list.cpp:%d)" % (line - 1))
            block = thing(0x4D71C80, [value("[0]", None)], type_, size, made=line - 1)
            return run([step(line, [pointer("p", 0x4D71C80, type_ + " *")], [block], source=source)],
                       log=[[0, text]])
        for observed, explanation in [
            (freed_by("operator new[](unsigned long)", 10, "    delete scores;", "int[4]"),
             "int[4] 1 was made by `new[]` at line 9 and freed by `delete` at line 10: use `delete[]`"),
            (freed_by("malloc", 12, "    delete n;", "Node"),
             "Node 1 was made by `malloc` at line 11 and freed by `delete` at line 12: use `free`"),
        ]:
            [error] = shape.shape(observed, NO_LEAK)["steps"][0]["errors"]
            self.assertEqual(error["explanation"], explanation)


class the_changes(unittest.TestCase):
    def test_every_change_a_line_made_is_told_in_the_learner_s_words(self):
        second = HEAP + 0x50
        def main(line, head, count, p=None):
            return frame("main", line, [pointer("head", head), value("count", count), pointer("p", p)])

        steps = [
            step(5, frames=[main(5, None, "0")]),
            step(6, frames=[main(6, HEAP, "0")], objects=[node(HEAP, 1, None)]),
            step(7, frames=[main(7, HEAP, "1")]),
            step(7, frames=[main(8, HEAP, "1"), frame("append", 20, [pointer("at", HEAP)], key=2)]),
            step(21, frames=[main(8, HEAP, "1"), frame("append", 21, [pointer("at", HEAP)], key=2)],
                 objects=[node(HEAP, 1, second), node(second, 2, None)]),
            step(9, frames=[main(9, HEAP, "1", second)]),
            step(10, frames=[main(10, HEAP, "1", second)], objects=[node(HEAP, 1, None)], output="37\n"),
            step(11, frames=[main(11, HEAP, "1", None)], objects=[node(HEAP, 1, None, state="gone")], output="37\n"),
            # A loop's local comes back into sight with its last turn's value: the loop's line did not set it.
            step(9, frames=[frame("main", 9, main(9, HEAP, "1")["variables"] + [value("n", "4")])],
                 output="37\n", source="        int n = i + 1;"),
            step(8, frames=[main(8, HEAP, "1")], output="37\n", source="    for (int i = 0; i < 3; ++i) {"),
            step(9, frames=[frame("main", 9, main(9, HEAP, "1")["variables"] + [value("n", "4")])],
                 output="37\n", source="        int n = i + 1;"),
            step(10, frames=[frame("main", 10, main(10, HEAP, "1")["variables"] + [value("n", "5")])],
                 output="37\n"),
            # A local in sight as its declaration is about to run holds what its memory held, here
            # what the declaration then gives it: the declaration set it all the same.
            step(11, frames=[frame("main", 11, main(11, HEAP, "1")["variables"] + [value("n", "5"), value("m", "7")])],
                 output="37\n", source="        int m = n + 2;"),
            step(12, frames=[frame("main", 12, main(12, HEAP, "1")["variables"] + [value("n", "5"), value("m", "7")])],
                 output="37\n"),
        ]
        record = shape.shape(run(steps), NO_LEAK)
        self.assertEqual([[c["words"] for c in s["changes"]] for s in record["steps"]], [
            [],
            ["head → Node 1", "Node 1 added"],
            ["count = 1"],
            ["append called"],
            ["Node 1's next → Node 2", "Node 2 added"],
            ["append returned", "p → Node 2"],
            ["Node 1's next = nullptr", 'wrote "37\\n"'],
            ["p = nullptr", "Node 1 freed", "Node 2 lost"],
            [],
            [],
            [],
            ["n = 5"],
            [],
            ["m = 7"],
        ])
        keys = [{k for k in c if k != "words"} for s in record["steps"] for c in s["changes"]]
        self.assertEqual(keys[:6], [{"variable", "frame"}, {"object", "became"}, {"variable", "frame"}, {"call"},
                                    {"object", "field"}, {"object", "became"}])
        self.assertEqual(record["steps"][7]["changes"][0], {"words": "p = nullptr", "variable": "p", "frame": 0})

    def test_a_vector_s_size_is_told_and_a_reference_left_dangling_is_the_free_s_change(self):
        record = shape.shape(moved_vector(), NO_LEAK)
        self.assertEqual([c["words"] for c in record["steps"][1]["changes"]],
                         ["numbers = size 3 → int[4] 2", "int[2] 1 freed", "int[4] 2 added"])

    def test_a_reference_moved_on_to_the_next_element_is_a_change(self):
        # for (const Student& s : students): s has no text of its own, and only its element moves.
        students = thing(HEAP, [value("[%d].id" % i, str(i + 1)) for i in range(3)], type_="Student[3]", size=24)

        def s(element):
            return dict(pointer("s", HEAP + 8 * element, "const Student &"), text="")

        record = shape.shape(run([step(12, [s(0)], [students]), step(13, [s(0)]), step(12, [s(1)]),
                                  step(13, [s(1)])]), NO_LEAK)
        self.assertEqual([[c["words"] for c in each["changes"]] for each in record["steps"][1:]],
                         [[], ["s → Student[3] 1[1]"], []])

    def test_a_char_pointer_whose_string_changed_is_the_string_s_change(self):
        def chars(text, unset=False):
            return thing(HEAP, [dict(value("", None if unset else text, "char[4]"), name="")], type_="char[4]", size=4)

        out = pointer("out", HEAP, "char *")
        record = shape.shape(run([step(8, [out], [chars("?", unset=True)]),
                                  step(9, [dict(out, text="?")], [chars('"tsil" (no \\0)')])]), NO_LEAK)
        self.assertEqual([c["words"] for c in record["steps"][1]["changes"]], ['char[4] 1 = "tsil" (no \\0)'])

    def test_a_run_of_elements_given_one_value_is_told_once_and_a_local_by_its_name(self):
        def ints(address, texts):
            return thing(address, [value("[%d]" % n, t) for n, t in enumerate(texts)], type_="int[%d]" % len(texts),
                         size=4 * len(texts), place="stack" if address == STACK else "heap", frame="main", key=1)

        def person(age):
            return thing(STACK + 0x40, [value("age", age)], type_="struct person", place="stack", frame="main", key=1)

        held = [holding("scores", STACK, "int[8]"), holding("ann", STACK + 0x40, "struct person"),
                pointer("copy", HEAP, "int *")]
        record = shape.shape(run([
            step(5, held, [ints(STACK, [None] * 8), ints(HEAP, [None] * 4), person(None)]),
            step(6, held, [ints(STACK, ["5", None, "0", "0", "0", "0", "0", "1"]), ints(HEAP, ["0"] * 4),
                           person("31")])]), NO_LEAK)
        self.assertEqual(record["steps"][1]["changes"], [
            {"words": "scores[0] = 5", "object": 1, "field": "[0]"},
            {"words": "scores[2] to [6] = 0", "object": 1, "field": "[2]", "fields": ["[2]", "[3]", "[4]", "[5]", "[6]"]},
            {"words": "scores[7] = 1", "object": 1, "field": "[7]"},
            {"words": "int[4] 2's [0] to [3] = 0", "object": 2, "field": "[0]", "fields": ["[0]", "[1]", "[2]", "[3]"]},
            {"words": "ann.age = 31", "object": 3, "field": "age"},
        ])


def ring(length):
    """A walk that never ends: the last node points back at the first (at itself, for one)."""
    addresses = [HEAP + 0x50 * i for i in range(length)]
    nodes = [node(a, i, addresses[(i + 1) % length]) for i, a in enumerate(addresses)]
    return run([step(9, [pointer("head", HEAP), pointer("p", HEAP)], nodes, source="    p = p->next;"),
                step(8, [pointer("head", HEAP), pointer("p", addresses[-1])], source="    while (p != nullptr) {")],
               how="steps")


def ring_closed():
    """A node pointed back at itself by the line of step 1: the loop is seen from step 2."""
    return run([step(9, [pointer("p", HEAP)], [node(HEAP, 1, None)], source="    p->next = p;"),
                step(10, [pointer("p", HEAP)], [node(HEAP, 1, HEAP)], source="    while (p != nullptr) {")],
               how="steps")


class the_ending(unittest.TestCase):
    def test_memcheck_s_counts_and_the_bytes_lost_are_memcheck_s_own(self):
        record = shape.shape(delete_loop(), DELETE_LOOP + NO_LEAK.replace("0 errors from 0", "3 errors from 1"))
        self.assertEqual(record["memcheck"], {"errors": 3, "contexts": 1, "lost_bytes": 0})
        self.assertIn("memcheck found 3 errors: Invalid read of size 8 at step 4", record["ended"]["summary"])
        leaked = shape.shape(leaked_list(), LEAK_AT_EXIT)
        self.assertEqual(leaked["memcheck"], {"errors": 0, "contexts": 0, "lost_bytes": 48})
        self.assertIn("48 bytes were definitely lost (struct node 1 at step 1)", leaked["ended"]["summary"])
        self.assertIsNone(shape.shape(null_read(), NULL_READ)["memcheck"]["lost_bytes"])

    def test_the_run_alone_is_given_a_reason_only_where_the_record_bears_it_out(self):
        traced = {"output": "", "status": 0, "signal": None}
        crashed = dict(traced, status=None, signal="SIGSEGV")
        aborted = dict(traced, status=None, signal="SIGABRT")
        allocating = delete_loop()
        allocating["steps"].append(step(18, [pointer("head", C), pointer("p", B), pointer("spare", 0x4D71000)],
                                        [node(0x4D71000, 9, None)], after=4))
        for made, how, alone, same, reason in [
            (delete_loop, "returned", crashed, False,
             "the program uses memory it had freed: memcheck keeps freed memory aside, untouched, where without it "
             "the C library writes its own bookkeeping into a freed block"),
            (lambda: allocating, "returned", crashed, False,
             "the program uses memory it had freed: memcheck keeps freed memory aside, untouched, where without it "
             "the C library writes its own bookkeeping into a freed block, and a later allocation may be given "
             "the freed memory"),
            (double_free, "returned", aborted, False,
             "the C library ends a program that frees a block twice, where memcheck reports it and lets the program "
             "go on"),
            (double_free, "returned", traced, True, None),
            (unset_field, "returned", dict(traced, output="12\n"), False,
             "a value never set holds whatever its memory held, which differs without memcheck"),
            (lambda: ring(2), "steps", traced, False,
             "the trace stopped the program at its bound, where alone it ran to its end"),
            (mismatched, "returned", dict(traced, status=None, stopped=True), False,
             "run alone, it was still running after 3 s, and was stopped there"),
            # Outputs that differ with no error memcheck saw: no reason the record knows.
            (mismatched, "returned", dict(traced, output="x"), False, None),
        ]:
            observed = made()
            observed["ended"]["how"] = how
            record = shape.shape(observed, NO_LEAK, output="", alone=alone, status=0)
            self.assertEqual((record["alone"]["same"], record["alone"]["reason"]), (same, reason), made.__name__)

    def test_the_summary_tells_the_likely_cause_and_never_two_equal_outputs_as_different(self):
        for observed, alone, words in [
            (ring(1), None, "stopped at the step bound, after 2 steps, before main returned: the list loops back from "
                            "Node 1 to itself, so a walk along it never ends"),
            (ring(3), None, "the list loops back from Node 3 to Node 1, so"),
            (ring_closed(), None, "the list loops back from Node 1 to itself at step 2, so a walk along it never ends"),
            (delete_loop(), {"output": "", "status": None, "signal": "SIGSEGV"},
             "Run alone, without valgrind, the program printed the same, and was ended by SIGSEGV"),
            (mismatched(), {"output": "The start.\n\n   37   99\n", "status": 0, "signal": None},
             "Run alone, without valgrind, the program printed the same first 2 lines, then `37 99` and exited with "
             "status 0, where traced it printed `37 4 27`"),
            # As long, and alike but for a tab: shown as they are, never as two equal quotes.
            (mismatched(), {"output": "The start.\n\n   37\t   4   27\n", "status": 0, "signal": None},
             "then `\\t   4   27\\n` from its byte 6 and exited with status 0, where traced it printed "
             "`    4   27\\n` from its byte 6"),
        ]:
            record = shape.shape(observed, NO_LEAK, output="The start.\n\n   37    4   27\n" if alone and alone[
                "output"] else "", alone=alone, status=0)
            self.assertIn(words, record["ended"]["summary"])

    def test_the_headline_is_one_line_of_the_learner_s_words_first_what_went_wrong(self):
        for observed, log_text, words in [
            (delete_loop(), DELETE_LOOP + NO_LEAK, "1 error at step 4: line 17 reads `p->next`, but the `Node` that "
                                                   "`p` points to (Node 1) was deleted by line 16"),
            (null_read(), NULL_READ, "the program was ended by SIGSEGV at step 1: line 10 reads `head->next`, but "
                                     "`head` is empty (nullptr): there is no `struct node` to read"),
            (ring_closed(), NO_LEAK, "the list loops back from Node 1 to itself at step 2, so a walk along it never "
                                     "ends"),
            (leaked_list(), LEAK_AT_EXIT, "struct node 1 (@40e0) is never freed"),
            (run([step(10, [pointer("head", HEAP)], [node(HEAP, 1, None)])]), NO_LEAK,
             "`main` returned, and the program exited with status 0, with no error, and no memory lost"),
        ]:
            ended = shape.shape(observed, log_text, status=0)["ended"]
            self.assertTrue(ended["headline"].startswith(words), ended["headline"])
            self.assertNotIn("\n", ended["headline"])

    def test_the_exit_status_says_how_it_ended_and_what_memcheck_found(self):
        def clean():
            return run([step(10, [pointer("head", HEAP)], [node(HEAP, 1, None)])])

        for made, how, log_text, status in [
            (clean, "returned", NO_LEAK, shape.RETURNED),
            (clean, "exited", NO_LEAK, shape.EXITED),
            (delete_loop, "exited", NO_LEAK, shape.FINDINGS),
            (delete_loop, "returned", NO_LEAK, shape.FINDINGS),
            (leaked_list, "returned", LEAK_AT_EXIT, shape.FINDINGS),
            (null_read, "signal", NULL_READ, shape.SIGNAL),
            (clean, "steps", log("Memcheck, a memory error detector"), shape.BOUND),
            (delete_loop, "output", NO_LEAK, shape.BOUND),
        ]:
            observed = made()
            observed["ended"]["how"] = how
            self.assertEqual(shape.exit_status(shape.shape(observed, log_text, status=0)), status, (made, how))


class the_references(unittest.TestCase):
    def test_a_reference_to_a_pointer_no_object_holds_is_followed_as_that_pointer(self):
        # push(Node*& head), where head refers to a static pointer in a function the record does not show.
        static_pointer = 0x10D020
        head = {"name": "head", "type": "Node *&", "text": "%#x" % HEAP, "pointer": True, "address": static_pointer}
        record = shape.shape(run([step(20, [head], [node(HEAP, 1, None)]), step(21, [head])]), NO_LEAK)
        for each in record["steps"]:
            shaped = each["frames"][0]["variables"][0]
            self.assertEqual((shaped["to"], shaped["address"]), (1, "0x4d70d20"))
        self.assertNotIn("lost", rebuilt(record)[-1][1])


class what_the_record_carries(unittest.TestCase):
    """What the record works out once, for every reader."""

    def test_each_step_names_the_step_whose_line_ran_last_in_its_innermost_frame(self):
        main = lambda line, key=1: frame("main", line, [], key)  # noqa: E731
        steps = [
            step(11, frames=[main(11)], source="    x = f();"),
            step(20, frames=[main(11), frame("f", 20, [], key=2)], after=0),  # f called
            step(21, frames=[main(11), frame("f", 21, [], key=2)], after=1),
            # Returned, and on past the rest of main's line 11: that line ran last.
            step(12, frames=[main(12)], after=0, source="    g();"),
            step(30, frames=[main(12), frame("g", 30, [], key=3)], after=3),  # g called
            # g returned into main, which called h at once: an outer frame's function is another.
            step(40, frames=[main(12), frame("h", 40, [], key=4)], after=4),
            step(13, frames=[main(13)], after=3),
        ]
        record = shape.shape(run(steps), NO_LEAK)
        self.assertEqual([s["ran"] for s in record["steps"]], [None, None, 2, 1, None, None, 4])
        # The line just run is the named step's line, the innermost frame's line at the step before.
        for number, ran, line in [(3, 2, 20), (4, 1, 11), (7, 4, 12)]:
            self.assertEqual(record["steps"][ran - 1]["line"], line, number)
            self.assertEqual(record["steps"][number - 2]["frames"][-1 if number == 3 else 0]["line"], line, number)

    def test_the_run_alone_says_how_it_ended_in_words(self):
        traced = {"output": "", "status": 0, "signal": None}
        for alone, how in [
            (traced, "exited with status 0"),
            (dict(traced, status=3), "exited with status 3"),
            (dict(traced, status=None, signal="SIGSEGV"), "was ended by SIGSEGV"),
            (dict(traced, status=None, stopped=True),
             "was still running after %d s, when it was stopped" % shape.ALONE_SECONDS),
        ]:
            record = shape.shape(delete_loop(), NO_LEAK, output="", alone=alone, status=0)
            self.assertEqual(record["alone"]["how"], how, alone)
            if not record["alone"]["same"]:
                self.assertIn(" and %s" % how, record["ended"]["summary"])
        self.assertIsNone(shape.shape(delete_loop(), NO_LEAK)["alone"])

    def test_the_slider_s_events_are_the_steps_with_errors_or_objects_that_become_freed_or_lost(self):
        second = HEAP + 0x50
        steps = [
            step(10, [pointer("head", HEAP)], [node(HEAP, 1, second), node(second, 2, None)]),
            step(11, [pointer("head", None)]),  # both lost
            step(12, [pointer("head", HEAP)], [node(HEAP, 1, None)]),  # Node 1 reached again, pointing on at nothing
            step(13, [pointer("head", HEAP)], [node(HEAP, 1, None, state="gone")]),  # freed
            step(14, [pointer("head", HEAP)]),
            # The block given out again, and freed again: it becomes freed a second time.
            step(15, [pointer("head", HEAP)], [node(HEAP, 7, None)]),
            step(16, [pointer("head", HEAP)], [node(HEAP, 7, None, state="gone")]),
        ]
        record = shape.shape(run(steps), NO_LEAK)
        self.assertEqual(record["events"], [{"step": 2, "errors": 0, "freed": 0, "lost": 2},
                                            {"step": 4, "errors": 0, "freed": 1, "lost": 0},
                                            {"step": 7, "errors": 0, "freed": 1, "lost": 0}])
        # An error counts at its step, beside what its line freed.
        self.assertEqual(shape.shape(delete_loop(), NO_LEAK)["events"],
                         [{"step": 4, "errors": 1, "freed": 1, "lost": 0}])
