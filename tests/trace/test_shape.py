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
import shape  # noqa: E402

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
    objects, states = {}, []
    for each in record["steps"]:
        for object_ in each["objects"]:
            objects[object_["id"]] = object_
        for id_ in each["gone"]:
            del objects[id_]
        states.append(dict(objects))
    return states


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
        two_leaks = log("16 bytes in 1 blocks are definitely lost in loss record 2 of 3", "   at 0x1: main (a.cpp:9)") + log(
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
        self.assertEqual(shape.loss_records(LEAK_SEARCHED), [
            (2, "48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost in loss record 2 of 2")])

    def test_valgrind_giving_up_is_told_in_its_own_words(self):
        self.assertEqual(memlog.gave_up("### unhandled dwarf2 abbrev form code 0x25\n==7== Command: x\n"),
                         "### unhandled dwarf2 abbrev form code 0x25")
        self.assertIsNone(memlog.gave_up(log("Memcheck, a memory error detector")))


class names(unittest.TestCase):
    def test_a_function_is_named_as_its_source_names_it_whatever_the_compiler(self):
        for qualified, name in [
            ("append(Node*&, int)", "append"),
            ("(anonymous namespace)::make(int)", "make"),
            ("walk<main::{lambda(int)#1}>(Node const*, main::{lambda(int)#1})", "walk"),
            ("main::{lambda(int)#1}::operator()(int) const", "lambda"),
            ("main::$_0::operator()(int) const", "lambda"),  # Clang's
            ("Tree::insert(int)", "insert"),
            ("main", "main"),
        ]:
            self.assertEqual(shape.function_name(qualified), name, qualified)

    def test_gdb_s_skips_are_applied_as_gdb_applies_them(self):
        rules = shape.skips("Num   Enb Glob File                 RE Function\n"
                            "1     y      n <none>                y ^(std|__gnu_cxx)::\n"
                            "2     y      y */print.cpp           n <none>\n"
                            "3     n      y */tree.cpp            n <none>\n")
        self.assertEqual(len(rules), 2)
        for function, files, skipped in [
            ("std::vector<int>::size() const", ("/usr/include/c++/12/bits/stl_vector.h",), True),
            ("show(Node const*)", ("/p/print.cpp",), True),
            ("insert(Tree*, int)", ("/p/tree.cpp",), False),  # its rule is disabled
            ("main", ("/p/my_list.cpp",), False),
        ]:
            self.assertEqual(shape.is_skipped(rules, function, files), skipped, function)

    def test_the_globals_gdb_lists_are_looked_up_by_their_names(self):
        self.assertEqual(shape.global_names("\nFile my_list.cpp:\n2:\tNode *list_head;\n"
                                            "3:\tstatic Node *(anonymous namespace)::spare;\n"
                                            "4:\tint counts[4];\n5:\tconst char *const greeting;\n"),
                         ["list_head", "(anonymous namespace)::spare", "counts", "greeting"])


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
    live = lambda: [a for a in nodes if a not in freed]  # noqa: E731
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
        for seed, wrong in [(1, True), (2, True), (3, False), (4, True)]:
            record = shape.shape(generated(40, 600, seed, wrong), NO_LEAK)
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

