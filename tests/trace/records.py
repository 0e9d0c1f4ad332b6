"""Hand-made records of the trace, in trace.json's form, for the tests of the
drawings: each shape a learner's program makes (a list, a doubly linked
list, a tree, a ring, an array, a hash table) and what a real run seldom
holds all at once (a freed object walked, a stack object and a pointer into
its returned frame, memcheck's errors of each kind, a leak, values optimized
out, output that looks like markup, a run alone that differs, no step); and
the line of a real program that a test names by its mark."""

import re

HEAP = 0x4d72040
STACK = 0x1ffefffd40


def marked_line(program, mark):
    """The number (from 1) of the one line of the file program that carries
    the comment `// trace: MARK` or `/* trace: MARK */`. The tests name a
    program's lines by what they say, so that an edit which moves its lines
    breaks none of them; a mark missing, or on more than one line, fails."""
    pattern = re.compile(r"(//|/\*)\s*trace:\s*%s\s*(\*/\s*)?$" % re.escape(mark))
    with open(program, encoding="utf-8") as source:
        found = [n for n, line in enumerate(source, 1) if pattern.search(line.rstrip("\n"))]
    if not found:
        raise AssertionError("%s has no line marked `trace: %s`" % (program, mark))
    if len(found) > 1:
        raise AssertionError("%s has more than one line marked `trace: %s`: lines %s" % (
            program, mark, ", ".join(map(str, found))))
    return found[0]


def carried(steps):
    """Each step's objects, {id: object}, carried forward from step 1 as
    docs/trace.md tells a reader to, apart from the tool's own code: a
    partial entry's fields replace those of their names, and its other keys
    theirs."""
    held, found = {}, []
    for step in steps:
        for id_ in step.get("gone") or []:
            del held[id_]
        for entry in step.get("objects") or []:
            if entry.get("partial"):
                now = dict(held[entry["id"]], **{k: v for k, v in entry.items() if k not in ("fields", "partial")})
                given = {f["name"]: f for f in entry.get("fields", [])}
                assert set(given) <= {f["name"] for f in now["fields"]}, "a partial entry names a field not carried"
                now["fields"] = [given.get(f["name"], f) for f in now["fields"]]
                held[entry["id"]] = now
            else:
                held[entry["id"]] = entry
        found.append(dict(held))
    return found


def address(id_, stack=False):
    return hex((STACK if stack else HEAP) + id_ * 0x40)


def field(name, type_, text, **more):
    return dict({"name": name, "type": type_, "text": text}, **more)


def unset(name, type_):
    return field(name, type_, "?", unset=True)


def pointer(name, type_, to, **more):
    """A pointer field or variable to object to (an id), or empty (None)."""
    stack = more.pop("stack", False)
    more.setdefault("address", None if to is None else address(to, stack))
    return dict({"name": name, "type": type_, "text": more["address"] or "nullptr", "to": to}, **more)


def node(id_, data, next_, type_="Node", **more):
    """A Node of a singly linked list: data | next."""
    return thing(id_, type_, [field("data", "int", str(data)) if data is not None else unset("data", "int"),
                              pointer("next", type_ + " *", next_)], **more)


def thing(id_, type_, fields, place="heap", **more):
    stack = place == "stack"
    return dict({"id": id_, "name": "%s %d" % (type_, id_), "type": type_, "address": address(id_, stack),
                 "size": 16, "place": place, "made_at": {"file": "", "line": 0}, "fields": fields}, **more)


def variable(name, type_, text, **more):
    return dict({"name": name, "type": type_, "text": text}, **more)


def frame(function, line, variables=(), first=1, last=None):
    return {"function": function, "file": None, "line": line, "first_line": first, "last_line": last or first + 30,
            "variables": list(variables)}


def step(frames, objects=(), gone=(), changes=(), output="", errors=(), globals_=()):
    return {"frames": list(frames), "globals": list(globals_), "objects": list(objects), "gone": list(gone),
            "output": output, "errors": list(errors), "changes": [{"words": w} if isinstance(w, str) else w
                                                                   for w in changes]}


def record(program, source, steps, summary, how="returned", status=0, signal=None, memcheck=(0, 0, 0),
           alone=None):
    """A whole record: each step's file, line and source from the program's
    source; each object's short address from the record's addresses."""
    lines = source.splitlines()
    for s in steps:
        inner = s["frames"][-1]
        for f in s["frames"]:
            f["file"] = program
        s.update(file=program, line=inner["line"], source=lines[inner["line"] - 1])
        for found in s["objects"]:
            if not found.get("partial"):
                found["made_at"]["file"] = program
    addresses = {o["id"]: o["address"][2:] for s in steps for o in s["objects"] if not o.get("partial")}
    width = 4
    while len({a[-width:] for a in addresses.values()}) < len(addresses):
        width += 1
    for s in steps:
        for found in s["objects"]:
            if not found.get("partial"):
                found["short"] = "@" + addresses[found["id"]][-width:]
    return {"program": program, "sources": {program: source}, "input": None, "from": "main", "steps": steps,
            "ended": {"how": how, "signal": signal, "status": status, "summary": summary},
            "memcheck": {"errors": memcheck[0], "contexts": memcheck[1], "lost_bytes": memcheck[2]},
            "alone": alone or {"output": steps[-1]["output"] if steps else "", "status": status, "signal": signal,
                               "same": True, "how": "was ended by %s" % signal if signal else "exited with status %s"
                               % status, "reason": None}}


LIST = """\
#include <cstdio>
struct Node { int data; Node* next; };
int main() {
    Node* head = nullptr;
    for (int n = 3; n > 0; n--)
        head = new Node{n, head};
    for (Node* p = head; p; p = p->next)
        std::printf("%d ", p->data);
    while (head) {
        Node* next = head->next;
        delete head;
        head = next;
    }
}
"""


def a_list():
    """A list of three made at its head, walked and printed."""
    def main(line, *variables):
        return frame("main", line, variables, first=3, last=14)
    return record("list.cpp", LIST, [
        step([main(4)]),
        step([main(6, pointer("head", "Node *", None), variable("n", "int", "3"))],
             changes=[{"words": "n = 3", "variable": "n", "frame": 0}]),
        step([main(6, pointer("head", "Node *", 1), variable("n", "int", "2"))], [node(1, 3, None)],
             changes=[{"words": "Node 1 added", "object": 1, "became": "added"},
                      {"words": "head \u2192 Node 1", "variable": "head", "frame": 0}]),
        step([main(6, pointer("head", "Node *", 2), variable("n", "int", "1"))], [node(2, 2, 1)],
             changes=[{"words": "Node 2 added", "object": 2, "became": "added"},
                      {"words": "head \u2192 Node 2", "variable": "head", "frame": 0}]),
        step([main(7, pointer("head", "Node *", 3))], [node(3, 1, 2)],
             changes=[{"words": "Node 3 added", "object": 3, "became": "added"},
                      {"words": "head \u2192 Node 3", "variable": "head", "frame": 0}]),
        step([main(8, pointer("head", "Node *", 3), pointer("p", "Node *", 2))], output="1 ",
             changes=[{"words": "p \u2192 Node 2", "variable": "p", "frame": 0},
                      {"words": "wrote \"1 \"", "output": "1 "}]),
    ], "main returned")


DOUBLE = """\
struct Node { int data; Node* prev; Node* next; };
int main() {
    Node* a = new Node{1, nullptr, nullptr};
    Node* b = new Node{2, a, nullptr};
    a->next = b;
    Node* c = new Node{3, b, nullptr};
    b->next = c;
    Node* d = new Node{4, a, b};
    return 0;
}
"""


def doubly_linked():
    """A doubly linked list of three: each next's prev goes back; then a
    fourth about to go between the first two, its prev and next into them."""
    dnode = lambda id_, data, prev, next_: thing(id_, "Node", [
        field("data", "int", str(data)), pointer("prev", "Node *", prev), pointer("next", "Node *", next_)])
    main = lambda line, *v: frame("main", line, v, first=2, last=10)
    return record("double.cpp", DOUBLE, [
        step([main(6, pointer("a", "Node *", 1), pointer("b", "Node *", 2))],
             [dnode(1, 1, None, 2), dnode(2, 2, 1, None)]),
        step([main(7, pointer("a", "Node *", 1), pointer("b", "Node *", 2), pointer("c", "Node *", 3))],
             [dnode(3, 3, 2, None)],
             changes=[{"words": "Node 3 added", "object": 3, "became": "added"},
                      {"words": "c \u2192 Node 3", "variable": "c", "frame": 0}]),
        step([main(8, pointer("a", "Node *", 1), pointer("b", "Node *", 2), pointer("c", "Node *", 3))],
             [dnode(2, 2, 1, 3)], changes=[{"words": "Node 2's next \u2192 Node 3", "object": 2, "field": "next"}]),
        step([main(9, pointer("a", "Node *", 1), pointer("b", "Node *", 2), pointer("c", "Node *", 3),
                   pointer("d", "Node *", 4))],
             [dnode(4, 4, 1, 2)], changes=[{"words": "Node 4 added", "object": 4, "became": "added"},
                                           {"words": "d \u2192 Node 4", "variable": "d", "frame": 0}]),
    ], "main returned")


TREE = """\
struct Tree { int key; Tree* left; Tree* right; };
Tree* insert(Tree* t, int key) {
    if (!t) return new Tree{key, nullptr, nullptr};
    if (key < t->key) t->left = insert(t->left, key);
    else t->right = insert(t->right, key);
    return t;
}
int main() {
    Tree* root = nullptr;
    for (int k : {5, 3, 8, 1, 4, 7, 9})
        root = insert(root, k);
    return 0;
}
"""


def tree():
    """A binary search tree of five: 5 at the root, 3 and 8 below, 1 and 4
    under 3; then 7 and 9 under 8, seven too wide for a terminal."""
    def t(id_, key, left, right):
        return thing(id_, "Tree", [field("key", "int", str(key)), pointer("left", "Tree *", left),
                                   pointer("right", "Tree *", right)], size=24)
    main = lambda line, *v: frame("main", line, v, first=8, last=13)
    return record("tree.cpp", TREE, [
        step([main(11, pointer("root", "Tree *", 1), variable("k", "int", "4"))],
             [t(1, 5, 2, 3), t(2, 3, 4, None), t(3, 8, None, None), t(4, 1, None, None)]),
        step([main(11, pointer("root", "Tree *", 1), variable("k", "int", "4")),
              frame("insert", 5, [pointer("t", "Tree *", 2), variable("key", "int", "4")], first=2, last=7)],
             changes=[{"words": "insert called", "call": "insert"}]),
        step([main(11, pointer("root", "Tree *", 1), variable("k", "int", "7"))], [t(2, 3, 4, 5), t(5, 4, None, None)],
             changes=[{"words": "Tree 5 added", "object": 5, "became": "added"},
                      {"words": "Tree 2's right \u2192 Tree 5", "object": 2, "field": "right"},
                      {"words": "insert returned", "call": "insert"}]),
        step([main(11, pointer("root", "Tree *", 1), variable("k", "int", "9"))], [t(3, 8, 6, None), t(6, 7, None, None)],
             changes=[{"words": "Tree 6 added", "object": 6, "became": "added"},
                      {"words": "Tree 3's left \u2192 Tree 6", "object": 3, "field": "left"},
                      {"words": "insert returned", "call": "insert"}]),
        step([main(12, pointer("root", "Tree *", 1))], [t(3, 8, 6, 7), t(7, 9, None, None)],
             changes=[{"words": "Tree 7 added", "object": 7, "became": "added"},
                      {"words": "Tree 3's right \u2192 Tree 7", "object": 3, "field": "right"},
                      {"words": "insert returned", "call": "insert"}]),
    ], "main returned")


PARENTS = """\
struct Node { int key; Node* left; Node* right; Node* parent; };
int main() {
    int keys[] = {2, 1, 4, 3, 1000, 2000, 3000, 4000, 5000, 6000};
    Node* root = new Node{keys[0], nullptr, nullptr, nullptr};
    root->left = new Node{1, nullptr, nullptr, root};
    root->right = new Node{4, nullptr, nullptr, root};
    root->right->left = new Node{3, nullptr, nullptr, root->right};
    return 0;
}
"""


def parents():
    """A tree whose nodes point back to their parents, 2 over 1 and 4, 3
    under 4, from an array of ten keys on the stack."""
    def n(id_, key, parent, left, right):
        return thing(id_, "Node", [field("key", "int", str(key)), pointer("left", "Node *", left),
                                   pointer("right", "Node *", right), pointer("parent", "Node *", parent)], size=32)
    keys = thing(9, "int[10]", [field("[%d]" % k, "int", str(v)) for k, v in enumerate(
        (2, 1, 4, 3, 1000, 2000, 3000, 4000, 5000, 6000))], place="stack", frame="main", size=40)
    main = lambda line: frame("main", line, [variable("keys", "int[10]", "", object=9),
                                             pointer("root", "Node *", 1)], first=2, last=9)
    return record("parents.cpp", PARENTS, [
        step([main(7)], [keys, n(1, 2, None, 2, 3), n(2, 1, 1, None, None), n(3, 4, 1, None, None)]),
        step([main(8)], [n(3, 4, 1, 4, None), n(4, 3, 3, None, None)],
             changes=[{"words": "Node 4 added", "object": 4, "became": "added"},
                      {"words": "Node 3's left \u2192 Node 4", "object": 3, "field": "left"}]),
    ], "main returned")


BUCKETS = """\
struct Entry { int key; Entry* next; };
struct Table { Entry* slots[5]; int size; };
int main() {
    Table t = {{nullptr}, 0};
    for (int key : {5, 0, 2, 14})
        t.slots[key % 5] = new Entry{key, t.slots[key % 5]}, t.size++;
    const char* words[] = {"one", "two", "three"};
    return 0;
}
"""


def buckets():
    """A struct holding an array of buckets and a count, its chains in the
    bands below it, and an array of strings, which point to no object."""
    table = thing(1, "Table", [pointer("slots[%d]" % n, "Entry *", to) for n, to in enumerate((3, None, 4, None, 5))]
                  + [field("size", "int", "4")], place="stack", frame="main", size=48)
    entries = [thing(2, "Entry", [field("key", "int", "5"), pointer("next", "Entry *", None)]),
               thing(3, "Entry", [field("key", "int", "0"), pointer("next", "Entry *", 2)]),
               thing(4, "Entry", [field("key", "int", "2"), pointer("next", "Entry *", None)]),
               thing(5, "Entry", [field("key", "int", "14"), pointer("next", "Entry *", None)])]
    words = thing(6, "const char *[3]", [pointer("[%d]" % n, "const char *", None, address="0x4020%02x" % (n * 8),
                                                 text='"%s"' % w) for n, w in enumerate(("one", "two", "three"))],
                  place="stack", frame="main", size=24)
    main = frame("main", 8, [variable("t", "Table", "", object=1), variable("words", "const char *[3]", "", object=6)],
                 first=3, last=10)
    return record("buckets.cpp", BUCKETS, [step([main], [table, words] + entries)], "main returned")


RING = """\
struct Node { int data; Node* next; };
int main() {
    Node* c = new Node{3, nullptr};
    Node* b = new Node{2, c};
    Node* a = new Node{1, b};
    c->next = a;
    return 0;
}
"""


def ring():
    """Three nodes whose last points back to the first."""
    main = lambda line, *v: frame("main", line, v, first=2, last=8)
    vars_ = [pointer("c", "Node *", 1), pointer("b", "Node *", 2), pointer("a", "Node *", 3)]
    return record("ring.cpp", RING, [
        step([main(6, *vars_)], [node(1, 3, None), node(2, 2, 1), node(3, 1, 2)]),
        step([main(7, *vars_)], [node(1, 3, 3)], changes=[{"words": "Node 1's next \u2192 Node 3", "object": 1,
                                                           "field": "next"}]),
    ], "main returned")


ARRAY = """\
int main() {
    int scores[5];
    for (int n = 0; n < 4; n++)
        scores[n] = n * n;
    int* p = &scores[2];
    std::fill(p, p + 3, 7);
    return *p;
}
"""


def array():
    """An array on the stack, its last element never set, and a pointer to its third."""
    elements = [field("[%d]" % n, "int", str(n * n)) for n in range(4)] + [unset("[4]", "int")]
    scores = thing(1, "int[5]", elements, place="stack", frame="main", size=20)
    main = lambda line, *v: frame("main", line, v, first=1, last=7)
    return record("array.cpp", ARRAY, [
        step([main(5, variable("scores", "int[5]", "", object=1))], [scores]),
        step([main(6, variable("scores", "int[5]", "", object=1),
                   pointer("p", "int *", 1, offset=8, element=2, stack=True))],
             changes=[{"words": "p \u2192 int[5] 1, element 2", "variable": "p", "frame": 0}]),
        # A run of elements given one value: one change, each element marked.
        step([main(7, variable("scores", "int[5]", "", object=1),
                   pointer("p", "int *", 1, offset=8, element=2, stack=True))],
             [thing(1, "int[5]", elements[:2] + [field("[%d]" % n, "int", "7") for n in (2, 3, 4)], place="stack",
                    frame="main", size=20)],
             changes=[{"words": "scores[2] to [4] = 7", "object": 1, "field": "[2]", "fields": ["[2]", "[3]", "[4]"]}]),
    ], "main returned")


LONG_ARRAY = """\
#include <stdlib.h>
int main(void) {
    int *numbers = calloc(60, sizeof *numbers);
    numbers[45] = 7;
    numbers[3] = 5;
    int *last = &numbers[59];
    return 0;
}
"""


def long_array():
    """A heap array of 60 numbers that each later step changes one element
    of, written as partial entries: only the element set."""
    zeros = [field("[%d]" % n, "int", "0") for n in range(60)]
    main = lambda line, *v: frame("main", line, v, first=2, last=8)
    numbers = lambda: pointer("numbers", "int *", 1)
    return record("long_array.c", LONG_ARRAY, [
        step([main(4, numbers())], [thing(1, "int[60]", zeros, size=240)],
             changes=[{"words": "int[60] 1 added", "object": 1, "became": "added"}]),
        step([main(5, numbers())], [{"id": 1, "partial": True, "fields": [field("[45]", "int", "7")]}],
             changes=[{"words": "int[60] 1's [45] = 7", "object": 1, "field": "[45]"}]),
        step([main(6, numbers())], [{"id": 1, "partial": True, "fields": [field("[3]", "int", "5")]}],
             changes=[{"words": "int[60] 1's [3] = 5", "object": 1, "field": "[3]"}]),
        step([main(7, numbers(), pointer("last", "int *", 1, offset=236, element=59))],
             changes=[{"words": "last \u2192 int[60] 1, element 59", "variable": "last", "frame": 0}]),
    ], "main returned")


HASH = """\
struct Entry { int key; Entry* next; };
Entry* table[4];
void put(int key) {
    Entry*& slot = table[key % 4];
    slot = new Entry{key, slot};
}
int main() {
    for (int k : {1, 5, 2, 9})
        put(k);
    return 0;
}
"""


def hash_table():
    """An array of four pointers, a global, with a chain from two of its slots."""
    def entry(id_, key, next_):
        return thing(id_, "Entry", [field("key", "int", str(key)), pointer("next", "Entry *", next_)])
    def table(slots):
        return thing(1, "Entry *[4]", [pointer("[%d]" % n, "Entry *", to) for n, to in enumerate(slots)],
                     place="static", size=32)
    main = lambda line, *v: frame("main", line, v, first=7, last=11)
    return record("hash.cpp", HASH, [
        step([main(9, variable("k", "int", "9"))], [table([None, 3, 4, None]), entry(2, 1, None), entry(3, 5, 2),
                                                   entry(4, 2, None)],
             globals_=[variable("table", "Entry *[4]", "", object=1)]),
        step([main(10)], [table([None, 5, 4, None]), entry(5, 9, 3)],
             globals_=[variable("table", "Entry *[4]", "", object=1)],
             changes=[{"words": "Entry 5 added", "object": 5, "became": "added"},
                      {"words": "Entry *[4] 1's [1] \u2192 Entry 5", "object": 1, "field": "[1]"}]),
    ], "main returned")


FREED = """\
struct Node { int data; Node* next; };
int sum(Node* head) {
    int total = 0;
    for (Node* at = head; at; at = at->next)
        total += at->data;
    return total;
}
int main() {
    Node* c = new Node{27, nullptr};
    Node* b = new Node{4, c};
    Node* head = new Node{37, b};
    delete b;
    return sum(head);
}
"""
FREED_WHY = "points at Node 2 (@20c0), which line 12 deleted"


def freed():
    """A node deleted and then walked: what points at it dangles, the node
    after it is reached only through it, and the walk's read is memcheck's
    error. Two frames hold a head."""
    main = lambda line, *v: frame("main", line, v, first=8, last=14)
    held = [pointer("c", "Node *", 1), pointer("b", "Node *", 2), pointer("head", "Node *", 3)]
    gone = [pointer("c", "Node *", 1), pointer("b", "Node *", 2, dangling=True, why=FREED_WHY),
            pointer("head", "Node *", 3)]
    at = pointer("at", "Node *", 2, dangling=True, why=FREED_WHY)
    return record("freed.cpp", FREED, [
        step([main(12, *held)], [node(1, 27, None), node(2, 4, 1), node(3, 37, 2)]),
        step([main(13, *gone)], [node(2, 4, 1, freed=True, freed_at={"file": "freed.cpp", "line": 12}),
                                 node(1, 27, None, through_freed=True),
                                 node(3, 37, None) | {"fields": [field("data", "int", "37"), pointer(
                                     "next", "Node *", 2, dangling=True, why=FREED_WHY)]}],
             changes=[{"words": "Node 2 freed", "object": 2, "became": "freed"}]),
        step([main(13, *gone), frame("sum", 5, [pointer("head", "Node *", 3), variable("total", "int", "37"), at],
                                     first=2, last=7)],
             errors=[{"kind": "memcheck", "memcheck": "Invalid read of size 4",
                      "detail": ["   at 0x109A31: sum(Node*) (freed.cpp:5)",
                                 " Address 0x4d720c0 is 0 bytes inside a block of size 16 free'd",
                                 "   at 0x4849D4C: operator delete(void*, unsigned long) (vg_replace_malloc.c:935)",
                                 "   by 0x109B02: main (freed.cpp:12)"],
                      "explanation": "line 5 reads `at->data`, but the `Node` that `at` points to (Node 2) was "
                                     "deleted by line 12", "objects": [2], "variables": ["at", "at->data"]}],
             changes=[{"words": "at \u2192 Node 2", "variable": "at", "frame": 1}]),
    ], "main returned; memcheck found 1 error, at step 3", status=0, memcheck=(1, 1, 0))


STACK_SOURCE = """\
struct Node { int data; Node* next; };
Node* head;
Node* local() {
    Node here{99, nullptr};
    head = &here;
    return &here;
}
int main() {
    Node* last = local();
    return last->data;
}
struct Empty {} none;
"""
STACK_WHY = "points into the stack of `local`, which has returned"


def stack():
    """A local node pointed at by a global and returned; once its frame has
    returned, what points there dangles into the stack. A global of a struct
    with no field."""
    here = thing(1, "Node", [field("data", "int", "99"), pointer("next", "Node *", None)], place="stack",
                 frame="local")
    return record("stack.cpp", STACK_SOURCE, [
        step([frame("main", 9, first=8, last=11),
              frame("local", 6, [variable("here", "Node", "", object=1),
                                 pointer("return value", "Node *", 1, stack=True)], first=3, last=7)],
             [here, thing(2, "Empty", [], place="static", size=1)],
             globals_=[pointer("head", "Node *", 1, stack=True), variable("none", "Empty", "", object=2)]),
        step([frame("main", 10, [pointer("last", "Node *", None, address=address(1, True), dangling=True,
                                         why=STACK_WHY),
                                 variable("sum", "long", "", optimized_out=True)], first=8, last=11)],
             gone=[1], globals_=[pointer("head", "Node *", None, address=address(1, True), dangling=True,
                                         why=STACK_WHY), variable("none", "Empty", "", object=2)],
             changes=[{"words": "local returned", "call": "local"},
                      {"words": "last \u2192 @fd80, dangling", "variable": "last", "frame": 0}]),
    ], "main returned")


CRASH = """\
#include <cstdio>
struct Node { int data; Node* next; };
int main() {
    Node* a = new Node;
    a->next = new Node{27, nullptr};
    std::printf("%d\\n", a->data);
    a->next = nullptr;
    Node* empty = nullptr;
    return empty->data;
}
"""
MARKUP = "<!--<script></script>" + "x" * 150 + "\n" + "-2147483648 "


def crash():
    """memcheck's errors of each kind at their steps: an unset value written
    out, a leak, the crash of a read through an empty pointer; a wide value,
    a variable optimized out, output that looks like markup, and a run alone
    that ends otherwise."""
    main = lambda line, *v: frame("main", line, v, first=3, last=10)
    return record("crash.cpp", CRASH, [
        step([main(6, pointer("a", "Node *", 1), variable("wide", "int", "-2147483648"))],
             [node(1, None, 2), node(2, 27, None)]),
        step([main(7, pointer("a", "Node *", 1), variable("wide", "int", "", optimized_out=True))], output=MARKUP,
             errors=[{"kind": "memcheck", "memcheck": "Conditional jump or move depends on uninitialised value(s)",
                      "detail": ["   at 0x48E2B1A: __vfprintf_internal (vfprintf-internal.c:1516)",
                                 "   by 0x109202: main (crash.cpp:6)",
                                 " Uninitialised value was created by a heap allocation",
                                 "   at 0x4846FA3: operator new(unsigned long) (vg_replace_malloc.c:422)",
                                 "   by 0x1091C3: main (crash.cpp:4)"],
                      "explanation": "line 6 writes out `a->data`, which was never set: Node 1 was made by line 4",
                      "objects": [1], "variables": ["a->data"]}],
             changes=[{"words": "wrote \"%s\"" % MARKUP, "output": MARKUP}]),
        step([main(8, pointer("a", "Node *", 1))], [node(1, None, None), node(2, 27, None, lost=True)],
             output=MARKUP,
             errors=[{"kind": "leak", "memcheck": "16 bytes in 1 blocks are definitely lost in loss record 1 of 1",
                      "detail": ["   at 0x4846FA3: operator new(unsigned long) (vg_replace_malloc.c:422)",
                                 "   by 0x1091E0: main (crash.cpp:5)"],
                      "explanation": "Node 2 is lost from here on: nothing reaches it, and its 16 bytes are never "
                                     "freed", "objects": [2], "variables": ["a->next"]}],
             changes=[{"words": "Node 1's next \u2192 /", "object": 1, "field": "next"},
                      {"words": "Node 2 lost", "object": 2, "became": "lost"}]),
        step([main(9, pointer("a", "Node *", 1), pointer("empty", "Node *", None))], output=MARKUP,
             errors=[{"kind": "memcheck", "memcheck": "Invalid read of size 4",
                      "detail": ["   at 0x109215: main (crash.cpp:9)",
                                 " Address 0x0 is not stack'd, malloc'd or (recently) free'd"],
                      "explanation": "line 9 reads `empty->data`, but `empty` is empty (nullptr): there is no Node "
                                     "to read", "objects": [], "variables": ["empty"]},
                     {"kind": "signal", "memcheck": "Process terminating with default action of signal 11 (SIGSEGV)",
                      "detail": [" Access not within mapped region at address 0x0"],
                      "explanation": "the program was ended by SIGSEGV: line 9 reads through `empty`, which is empty",
                      "objects": [], "variables": ["empty"], "signal": "SIGSEGV"}],
             changes=[{"words": "empty = nullptr", "variable": "empty", "frame": 0}]),
    ], "the program was ended by SIGSEGV at step 4; memcheck found 2 errors, at steps 2 and 4, and 16 bytes "
       "definitely lost", how="signal", status=None, signal="SIGSEGV", memcheck=(2, 2, 16),
        alone={"output": "<b>37</b>", "status": None, "signal": "SIGBUS", "same": False,
               "how": "was ended by SIGBUS", "reason": "memcheck never gives freed memory out again"})


LEAK = """\
struct Node { int data; Node* next; };
int main() {
    Node* head = new Node{1, new Node{2, new Node{3, nullptr}}};
    head = nullptr;
    return 0;
}
"""


def leak():
    """A list of three lost at once, 48 bytes: 16 direct, 32 indirect."""
    main = lambda line, *v: frame("main", line, v, first=2, last=6)
    return record("leak.cpp", LEAK, [
        step([main(4, pointer("head", "Node *", 1))], [node(1, 1, 2), node(2, 2, 3), node(3, 3, None)]),
        step([main(5, pointer("head", "Node *", None))],
             [node(1, 1, 2, lost=True), node(2, 2, 3, lost=True), node(3, 3, None, lost=True)],
             errors=[{"kind": "leak",
                      "memcheck": "48 (16 direct, 32 indirect) bytes in 1 blocks are definitely lost in loss "
                                  "record 3 of 3",
                      "detail": ["   at 0x4846FA3: operator new(unsigned long) (vg_replace_malloc.c:422)",
                                 "   by 0x1091A7: main (leak.cpp:3)"],
                      "explanation": "Node 1 is lost from here on, and with it Node 2 and Node 3: 48 bytes never "
                                     "freed", "objects": [1, 2, 3], "variables": ["head"]}],
             changes=[{"words": "head \u2192 /", "variable": "head", "frame": 0},
                      {"words": "Node 1 lost", "object": 1, "became": "lost"},
                      {"words": "Node 2 lost", "object": 2, "became": "lost"},
                      {"words": "Node 3 lost", "object": 3, "became": "lost"}]),
    ], "main returned; memcheck found 48 bytes definitely lost", memcheck=(0, 0, 48))


def empty():
    """No step at all: the program ended before the recorded function began."""
    return record("empty.cpp", "int main() { return 1; }\n", [],
                  "the program exited with status 1 before main began: no step was recorded", how="exited", status=1)


SHAPES = """\
enum kind { CIRCLE, RECT };
struct shape { enum kind kind; union { struct { double r; } circle; struct { double w, h; } rect; } u; };
int main(void) {
    struct shape shapes[2];
    shapes[0].kind = CIRCLE;
    shapes[0].u.circle.r = 1.0;
    shapes[1].kind = RECT;
    shapes[1].u.rect.w = 2.0;
    shapes[1].u.rect.h = 5.0;
    double *h = &shapes[1].u.rect.h;
    struct ref { double *at; } ref = {h};
    return 0;
}
"""


def shapes():
    """An array of two tagged unions on the stack: a circle, whose rectangle's
    h was never written, and a rectangle, whose circle's r reads the bytes of
    its w; then a pointer at the rectangle's h, and a struct's pointer there too."""
    def element(n, kind, r, w, h):
        union = "[%d].u" % n
        return [field("[%d].kind" % n, "enum kind", kind)] + [
            field(union + "." + name, "double", text, union=union) if text else dict(unset(union + "." + name, "double"), union=union)
            for name, text in (("circle.r", r), ("rect.w", w), ("rect.h", h))]
    found = thing(1, "struct shape[2]", element(0, "CIRCLE", "1.0", "1.0", None) + element(1, "RECT", "2.0", "2.0", "5.0"),
                  place="stack", frame="main", size=48)
    main = lambda line, *v: frame("main", line, [variable("shapes", "struct shape[2]", "", object=1), *v], first=3, last=13)
    at = dict(offset=40, field="[1].u.rect.h", stack=True)
    ref = thing(2, "struct ref", [pointer("at", "double *", 1, address=hex(int(address(1, True), 16) + 40), **at)],
                place="stack", frame="main", size=8)
    return record("shapes.c", SHAPES, [
        step([main(10)], [found]),
        step([main(12, pointer("h", "double *", 1, address=hex(int(address(1, True), 16) + 40), **at),
                   variable("ref", "struct ref", "", object=2))], [ref],
             changes=[{"words": "h \u2192 shapes[1].u.rect.h", "variable": "h", "frame": 0}]),
    ], "main returned")


INTO_FIELDS = """\
struct node { int value; struct node *next; };
struct rect { struct { int x, y; } corner; int w, h; };
int main(void) {
    struct node b = {2, 0}, a = {1, &b};
    struct walk { int steps; int *seen; } w = {1, &b.value};
    struct rect r = {{1, 2}, 3, 4};
    int grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
    struct node **head = &a.next;
    int *py = &r.corner.y, *p = &grid[1][2];
    return 0;
}
"""


def into_fields():
    """Pointers at the start of a field: a struct node ** at a node's next;
    an int * at a struct's corner.y, one at a 2-D array's [1][2], and one
    in a struct at the second node's value."""
    b = thing(2, "struct node", [field("value", "int", "2"), pointer("next", "struct node *", None)], place="stack",
              frame="main")
    a = thing(1, "struct node", [field("value", "int", "1"), pointer("next", "struct node *", 2, stack=True)],
              place="stack", frame="main")
    r = thing(3, "struct rect", [field(name, "int", str(n)) for n, name in enumerate(("corner.x", "corner.y", "w", "h"), 1)],
              place="stack", frame="main")
    grid = thing(4, "int[2][3]", [field("[%d][%d]" % (i, j), "int", str(3 * i + j + 1)) for i in range(2) for j in range(3)],
                 place="stack", frame="main", size=24)
    walk = thing(5, "struct walk", [field("steps", "int", "1"),
                                    pointer("seen", "int *", 2, field="value", stack=True)],
                 place="stack", frame="main")
    own = [variable("b", "struct node", "", object=2), variable("a", "struct node", "", object=1),
           variable("r", "struct rect", "", object=3), variable("grid", "int[2][3]", "", object=4)]
    main = lambda line, *v: frame("main", line, own + list(v), first=3, last=11)
    pointed = [pointer("head", "struct node **", 1, offset=8, field="next", stack=True),
               pointer("py", "int *", 3, offset=4, field="corner.y", stack=True),
               pointer("p", "int *", 4, offset=20, element=5, field="[1][2]", stack=True)]
    return record("into_fields.c", INTO_FIELDS, [
        step([main(8)], [a, b, r, grid]),
        step([frame("main", 10, own[:2] + [variable("w", "struct walk", "", object=5)] + own[2:] + pointed, first=3, last=11)],
             [walk],
             changes=[{"words": "head \u2192 struct node 1's next", "variable": "head", "frame": 0}]),
    ], "main returned")


ITEMS = """\
#include <stdlib.h>
struct item { int is_num; union { int num; struct item *link; } v; struct item *next; };
int main(void) {
    struct item *b = calloc(1, sizeof *b), *c = calloc(1, sizeof *c), *a = malloc(sizeof *a);
    a->is_num = 0;
    a->v.link = b;
    a->next = c;
    return 0;
}
"""


def items():
    """A union of a number and a pointer, in heap objects whose other pointer goes elsewhere."""
    def item(id_, link, next_):
        return thing(id_, "struct item", [field("is_num", "int", "0"), field("v.num", "int", "0", union="v"),
                                          pointer("v.link", "struct item *", link, union="v"),
                                          pointer("next", "struct item *", next_)], size=24)
    return record("items.c", ITEMS, [
        step([frame("main", 8, [pointer("b", "struct item *", 2), pointer("c", "struct item *", 3),
                                pointer("a", "struct item *", 1)], first=3, last=9)],
             [item(1, 2, 3), item(2, None, None), item(3, None, None)]),
    ], "main returned")


ALL = {"list": a_list, "doubly_linked": doubly_linked, "tree": tree, "parents": parents, "buckets": buckets, "ring": ring, "array": array,
       "hash_table": hash_table, "freed": freed, "stack": stack, "crash": crash, "leak": leak, "empty": empty,
       "shapes": shapes, "into_fields": into_fields, "items": items}
