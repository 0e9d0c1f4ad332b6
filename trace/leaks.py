"""The learner's words of memory lost: each block memcheck found definitely
lost at the exit, an error at the step whose line lost its object."""

import explain


def place(shaper, report, blocks):
    """The blocks of one loss record of memcheck's, definitely lost, each
    (address, size), the directly lost first: its errors, each at the step
    whose line lost its object. Blocks lost each on its own (a loop's
    malloc, none reached through another) are an error each."""
    lost = report.lost
    if not lost["indirect"] and lost["blocks"] == len(blocks) > 1:
        each = " (one of %d blocks lost from the same line, %d bytes in all)" % (len(blocks), lost["bytes"])
        return [_place_lost(shaper, report, shaper.in_blocks([tuple(block)]), block[1], each) for block in blocks]
    return [_place_lost(shaper, report, shaper.in_blocks([tuple(b) for b in blocks]), lost["bytes"], "")]


def _place_lost(shaper, report, ids, bytes_, each):
    """An error of lost memory: ids, the objects in its blocks, the one
    directly lost first; bytes_, the bytes lost; each, the words of the
    blocks lost beside it from the same line."""
    # The last step of a line: a leak is a line's doing, never the final step's.
    last = len(shaper.steps) - 1 - bool(shaper.steps[-1].get("final") and len(shaper.steps) > 1)
    id_ = ids[0] if ids else None
    lost = report.lost
    returned = None
    if id_ is not None and id_ in shaper.lost_since and shaper.lost_since[id_] > 0:
        # Lost as a frame returned, and with it the variable that held it: at that frame's last step.
        became = shaper.lost_since[id_]
        keys = shaper.frame_keys[became]
        returned = next(((frame, index) for index, (key, frame) in enumerate(
            zip(shaper.frame_keys[became - 1], shaper.steps[became - 1]["frames"])) if key not in keys
            and any(v.get("to") == id_ for v in frame["variables"])), None)
    if id_ in shaper.never_held:
        at = shaper.lost_since[id_] - 1
        words = explain.Words(shaper, at)
        holder = None
        how = "%s makes it and keeps its address nowhere, so nothing ever reaches it" % words.where
    elif returned is not None:
        at = shaper.lost_since[id_] - 1
        words = explain.Words(shaper, at)
        frame = returned[0]
        holder = next(v["name"] for v in frame["variables"] if v.get("to") == id_)
        how = "once `%s` returns at %s, taking its `%s` with it, nothing reaches it" % (
            frame["function"], words.where, holder)
    elif id_ is not None and id_ in shaper.lost_since:
        became = shaper.lost_since[id_]
        at = shaper.seen[became].get("after")
        at = min(at if at is not None else max(became - 1, 0), last)
        words = explain.Words(shaper, at)
        holder = explain.pointer_to(words, id_)
        if holder:
            how = "after %s, with `%s` no longer pointing at it, nothing reaches it" % (words.where, holder)
        else:
            how = "after %s nothing reaches it" % words.where
    else:
        at = last
        words = explain.Words(shaper, at)
        holder = None
        how = "nothing reaches it once %s returns" % shaper.observations["from"]
    indirect = ""
    if lost["indirect"]:
        others = len(ids) - 1
        indirect = " (%d its own, %d of the %s that only it reached)" % (
            lost["direct"], lost["indirect"],
            "%d other object%s" % (others, "" if others == 1 else "s") if others > 0 else "blocks")
    if id_ is not None:
        text = "%s is never freed, and %s: its %d bytes are lost%s%s" % (words.name(id_), how, bytes_, indirect, each)
    else:
        line = words.made_line(report.stack)
        text = "%d bytes%s, made at %s, are never freed, and nothing reaches them at the exit%s" % (
            bytes_, indirect, "line %d" % line if line else "a line outside the record", each)
    error = explain.error_entry(report, text, ids, [holder] if holder else [], shaper.steps[at]["line"])
    shaper.steps[at]["errors"].append(error)
    return error
