"""What each line changed, in the learner's words: calls and returns, variables, objects and their fields, the output."""

import re


def changes(shaper, last, step, keys, before, new, freed):
    """What the line just run changed, each in the learner's words: calls and returns, variables,
    objects and their fields, the output."""
    found = []
    old_keys = shaper.frame_keys[-1]
    for key, frame in zip(old_keys, last["frames"]):
        if key not in keys:
            found.append({"words": "%s returned" % frame["function"], "call": frame["function"]})
    for key, frame in zip(keys, step["frames"]):
        if key not in old_keys:
            found.append({"words": "%s called" % frame["function"], "call": frame["function"]})
    old_frames = dict(zip(old_keys, last["frames"]))
    older_frames = dict(zip(shaper.frame_keys[-2], shaper.steps[-2]["frames"])) if len(shaper.steps) > 1 else {}
    for index, (key, frame) in enumerate(zip(keys, step["frames"])):
        if key not in old_frames:
            continue
        earlier = {v["name"]: v for v in old_frames[key]["variables"]}
        # The locals that came into sight at the step before: their declaration is the line just run.
        sighted = set(earlier) - {v["name"] for v in older_frames.get(key, {"variables": []})["variables"]}
        for variable in frame["variables"]:
            words = _variable_change(earlier.get(variable["name"]), variable, shaper, last["source"],
                                     variable["name"] in sighted)
            if words:
                found.append({"words": words, "variable": variable["name"], "frame": index})
    earlier = {v["name"]: v for v in last["globals"]}
    for variable in step["globals"]:
        words = _variable_change(earlier.get(variable["name"]), variable, shaper, last["source"])
        if words:
            found.append({"words": words, "variable": variable["name"], "frame": None})
    # An object a variable is, as a local array or struct, is called by that variable's name.
    held = {v["object"]: v["name"] for v in step["globals"] + [v for f in step["frames"] for v in f["variables"]]
            if v.get("object") is not None}
    for entry in step["objects"]:
        id_ = entry["id"]
        if id_ in new and (entry.get("variable") or entry.get("literal")):
            continue  # not made by the line: a pointer only reached it, and a variable's change is its own
        if id_ in new:
            found.append({"words": "%s added" % entry["name"], "object": id_, "became": "added"})
            continue
        if entry.get("variable") and id_ in held:
            continue  # told as its variable's change, "x = 2"
        old = before.get(id_)
        if old is not None and not entry.get("freed"):
            fields = {f["name"]: f for f in old.get("fields", [])}
            changed = [(field, _field_change(fields.get(field["name"]), field, shaper)) for field in entry["fields"]]
            found += _element_runs(id_, held.get(id_), entry["name"],
                                   [(f, words) for f, words in changed if words])
        if id_ in freed:
            found.append({"words": "%s freed" % entry["name"], "object": id_, "became": "freed"})
        elif entry.get("lost") and not _was_lost(old):
            found.append({"words": "%s lost" % entry["name"], "object": id_, "became": "lost"})
    if len(step["output"]) > len(last["output"]):
        written = step["output"][len(last["output"]):]
        found.append({"words": "wrote %s" % _quoted(written), "output": written})
    return found


def _was_lost(old):
    return bool(old and old.get("lost"))


def words_of(shaper, shaped):
    """Where a shaped pointer points, in the words of a change: "Node 2",
    "main's x (1)", "struct node 2's next", "r's corner.y", "grid[1][2]"."""
    if shaped.get("to") is not None:
        entry = shaper.entry[shaped["to"]]
        words = entry["name"]
        if "field" in shaped:
            held = shaper.held.get(shaped["to"])
            if held is not None and shaped["field"].startswith("["):
                return held + shaped["field"]
            return "%s's %s" % (held or words, shaped["field"])
        if entry.get("variable") and len(entry.get("fields") or ()) == 1 and entry["fields"][0]["name"] == "":
            return "%s (%s)" % (words, entry["fields"][0]["text"])
        if "element" in shaped:
            words = "%s[%d]" % (words, shaped["element"])
        elif "offset" in shaped:
            words = "%s, %d bytes in" % (words, shaped["offset"])
        return words
    return shaped.get("address") or "nullptr"


def _quoted(text):
    """Bytes the program wrote, as a learner reads them in a sentence."""
    shown = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")
    if len(shown) > 60:
        shown = shown[:57] + "..."
    return '"%s"' % shown

def _variable_change(old, new, shaper, source, declared=False):
    """A variable's change, in words, or None when it did not change.
    declared: the variable came into sight as the line just run was about to run."""
    if new.get("object") is not None and not shaper.entry.get(new["object"], {}).get("variable"):
        return None  # an object of its own, whose fields' changes are told
    if old is None:
        # A variable comes into sight at its declaration, set or not: the line just run set it only
        # when it names it. (A local of a loop's body keeps its last value from one turn to the next.)
        named = new["name"] == "return value" or re.search(r"\b%s\b" % re.escape(new["name"]), source)
        if new.get("unset") or not named:
            return None
        return _value_words(new, shaper)
    if declared and not new.get("unset") and _declares(source, new["name"]):
        # Seen before its declaration ran, holding what its memory held: the
        # declaration set it, even to the value it happened to hold.
        return _value_words(new, shaper)
    if _same(old, new):
        return None
    # A pointer that dangles once its object is freed is the free's change, not its own.
    if new.get("dangling") and not old.get("dangling") and old.get("to") == new.get("to"):
        return None
    if "to" in new and (old.get("to"), old.get("address"), old.get("unset")) == (
            new.get("to"), new.get("address"), new.get("unset")) and (
            (new.get("text") or "").startswith("0x") or new.get("text") == "?"):
        return None  # a char * that points where it did: the string it points at changed, its object says so
    return _value_words(new, shaper)


def _declares(source, name):
    """Whether the line declares name with a value (`int x = 3`, `Node *p{head}`),
    not sets what a pointer of that name points at (`*out = 3`) or a member."""
    for found in re.finditer(r"\b%s\s*(=(?!=)|\{|\()" % re.escape(name), source):
        before = source[:found.start()].rstrip()
        if before.endswith((".", "->")):
            continue
        if before.endswith(("*", "&")) and not re.search(r"[\w>]\s*[*&\s]*$", before):
            continue  # a dereference at the start of an expression, not a type's
        return True
    return False


_ELEMENT = re.compile(r"^(.*)\[(\d+)\]$")


def _element_runs(id_, variable, name, changed):
    """The changes of an object's fields, each a change of its own, but a run
    of three or more neighbouring elements given the same value, as a memset
    or a constructor gives them, told once: "int[8] 1's [2] to [7] = 0", or
    "scores[2] to [7] = 0" when the object is the variable scores."""
    found, run = [], []

    def owned(field_name, words):
        """A field's words, with its object's: "Node 3's next → Node 2", "scores[2] = 7", "ann.age = 31"."""
        if variable is None:
            return "%s%s" % (name, words) if not field_name else "%s's %s" % (name, words)
        return "%s%s%s" % (variable, "" if not field_name or field_name.startswith("[") else ".", words)

    def close():
        if len(run) >= 3:
            first, last = run[0][0]["name"], run[-1][0]["name"]
            value = run[0][1][len(first):]
            found.append({"words": owned(first, "%s to %s%s" % (first, last, value)), "object": id_,
                          "field": first, "fields": [f["name"] for f, _ in run]})
        else:
            found.extend({"words": owned(f["name"], words), "object": id_, "field": f["name"]} for f, words in run)
        run.clear()

    for field, words in changed:
        if run:
            before, now = _ELEMENT.match(run[-1][0]["name"]), _ELEMENT.match(field["name"])
            follows = before and now and before[1] == now[1] and int(now[2]) == int(before[2]) + 1
            if not (follows and words[len(field["name"]):] == run[-1][1][len(run[-1][0]["name"]):]):
                close()
        run.append((field, words))
    close()
    return found


def _field_change(old, new, shaper):
    """A field's change in words ("next → Node 2", "[3] = 4"), or None when it did not change."""
    if old is not None and (old == new or _same(old, new)):  # a field shaped alike, compared whole at once
        return None
    return _value_words(new, shaper)


def _same(old, new):
    """Whether a shaped value holds what it held: the same text, and where it points, the same
    element of the same object (a reference has no text of its own, and a range-for's moves on)."""
    return all(old.get(key) == new.get(key) for key in ("text", "to", "element", "offset", "field", "unset"))


def _value_words(shaped, shaper):
    if "to" in shaped:
        if shaped.get("to") is None and shaped.get("address") is None:
            return "%s = %s" % (shaped["name"], "?" if shaped.get("unset") else shaped["text"] or "nullptr")
        # A vector's or a string's own text ("size 3", "\"Ada\"") tells what changed where its target did not.
        text = shaped.get("text") or ""
        told = "" if not text or text.startswith("0x") or text in ("nullptr", "?") else " = " + text
        return "%s%s → %s" % (shaped["name"], told, words_of(shaper, shaped))
    return "%s = %s" % (shaped["name"], "?" if shaped.get("unset") else shaped["text"])
