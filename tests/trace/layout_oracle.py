"""The layout each step carries, held against the layout laid out anew over
every object at every step (arrange.layout_of, from the one before): the
same bands in the same order, each the same but for its keys and for one
column shift of the whole band, which a node put first takes (docs/trace.md).

Run as a script on trace.json files: prints each step where they differ,
and exits 1 if any does.
"""

import copy
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import arrange  # noqa: E402


def anew(record):
    """Each step's layout laid out over every object, from the one before."""
    before = None
    for step, objects in arrange.states(record):
        before = arrange.layout_of(step, objects, before)
        yield before


def _plain(band):
    """A band without its key, its columns counted from its own least."""
    least = min((at[1] for at in band["at"]), default=0)
    made = {k: v for k, v in band.items() if k != "key"}
    made["at"] = [[row, column - least] for row, column in band["at"]]
    return made


def differences(record):
    """(step number, what differs) for each step whose carried layout is not the one laid out anew."""
    arranged = arrange.arrange(copy.deepcopy(record))
    found = []
    pairs = zip(arrange.layouts(arranged), anew(copy.deepcopy(record)))
    for number, ((_, objects, carried), fresh) in enumerate(pairs, 1):
        if not objects:
            continue
        mine, theirs = [_plain(b) for b in carried["bands"]], [_plain(b) for b in fresh["bands"]]
        if mine != theirs:
            found.append((number, {"carried": mine, "anew": theirs}))
    return found


def main(paths):
    failed = False
    for path in paths:
        with open(path, encoding="utf-8") as held:
            record = json.load(held)
        found = differences(record)
        steps = len(record["steps"])
        first = ", the first at step %d" % found[0][0] if found else ""
        print("%s: %d steps, %d differ%s" % (path, steps, len(found), first))
        for number, both in found[:3]:
            print("  step %d:\n    carried %s\n    anew    %s" % (number, json.dumps(both["carried"])[:600],
                                                                   json.dumps(both["anew"])[:600]))
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
