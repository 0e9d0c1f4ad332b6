"""How the run ended, in a learner's words: the summary, the headline, the run alone, and trace/run's exit status."""

import memlog
from explain import bytes_text
from statuses import ALONE_SECONDS, BOUND, BOUNDS, EXITED, FINDINGS, LINE_SECONDS, RETURNED, SIGNAL, SIGNALS


def _steps_text(numbers):
    numbers = sorted(set(numbers))
    if len(numbers) == 1:
        return "step %d" % numbers[0]
    if len(numbers) > 6:
        return "steps %s, ... and %d" % (", ".join(str(n) for n in numbers[:5]), numbers[-1])
    return "steps " + ", ".join(str(n) for n in numbers[:-1]) + " and %d" % numbers[-1]


def loop(shaper):
    """The first pointer that leads back along a chain from a variable, at
    the last step: "from Node 2 to itself", or None."""
    step = shaper.steps[-1] if shaper.steps else None
    if step is None:
        return None
    # From the variables as the program declares them, globals first, so that a walk begins at a head.
    held = list(step["globals"]) + [v for f in step["frames"] for v in f["variables"]]
    starts = [v["to"] if v.get("to") is not None else v.get("object") for v in held]
    starts = [s for s in starts if s is not None]
    done = set()
    for start in starts:
        path, on_path = [], set()
        at = start
        while at is not None and at not in done:
            if at in on_path:
                break
            path.append(at)
            on_path.add(at)
            entry = shaper.entry.get(at)
            targets = [f for f in entry.get("fields", []) if f.get("to") is not None] if entry else []
            following = targets[0]["to"] if targets else None
            if following in on_path:
                to = shaper.entry[following]["name"]
                text = "from %s to %s" % (entry["name"], "itself" if following == at else to)
                # The step that first shows the pointer as it is now: the loop was closed by the line before it.
                closed = next((n + 1 for n in range(len(shaper.steps) - 1, -1, -1)
                               if any(c.get("object") == at and c.get("field") == targets[0]["name"]
                                      for c in shaper.steps[n]["changes"])), None)
                return text + (" at step %d" % closed if closed else "")
            at = following
        done.update(path)
    return None


def _recursion(step):
    """The function that calls itself most among a step's frames, in words,
    with the values of its deepest call."""
    functions = [f["function"] for f in step["frames"]]
    function = max(dict.fromkeys(functions), key=functions.count)
    deepest = [f for f in step["frames"] if f["function"] == function][-1]
    values = ["`%s` = %s" % (v["name"], v["text"]) for v in deepest["variables"]
              if "to" not in v and v.get("object") is None and not v.get("unset") and v.get("text")][:3]
    return "`%s` called itself %d times, one call inside another, without reaching a case that ends it%s" % (
        function, functions.count(function) - 1, ": the deepest has " + ", ".join(values) if values else "")


def _apart(alone, traced):
    """What each run printed, quoted from the first line where the two part:
    the lines they share say nothing of the difference."""
    lines, others = alone.split("\n"), traced.split("\n")
    shared = 0
    while shared < min(len(lines), len(others)) - 1 and lines[shared] == others[shared]:
        shared += 1
    rest, other_rest = "\n".join(lines[shared:]), "\n".join(others[shared:])
    printed, other = _summary_quote(rest), _summary_quote(other_rest)
    if printed == other and len(rest.encode()) != len(other_rest.encode()):
        # Alike as far as a quote goes, as a long output is: their lengths tell them apart.
        printed, other = (bytes_text(len(text.encode())) for text in (rest, other_rest))
    elif printed == other:
        # As long, and alike but for spaces or what a quote leaves out: each from where they part, as it is.
        at = next(n for n, (a, b) in enumerate(zip(rest, other_rest)) if a != b)
        printed, other = ("%s from its byte %d" % (_exact_quote(text[at:]), at + 1) for text in (rest, other_rest))
    elif shared and printed == "nothing":
        printed = "nothing more"
    elif shared and other == "nothing":
        other = "nothing more"
    if shared == 0:
        return printed, other
    return "the same first %d line%s, then %s" % (shared, "" if shared == 1 else "s", printed), other




def _exact_quote(output):
    """The start of an output with its spaces, tabs and line ends shown: `\t4\n`."""
    text = output[:20].replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
    return "`%s%s`" % (text, "..." if len(output) > 20 else "")


def _summary_quote(output):
    text = " ".join(output.split())
    if not text:
        return "nothing"
    if len(text) > 60:
        text = text[:57] + "..."
    return "`%s`" % text


def _how_it_ended_alone(run):
    if run["status"] is None and run["signal"] is None:
        return "was still running after %d s, when it was stopped" % ALONE_SECONDS
    if run["signal"]:
        return "was ended by %s" % run["signal"]
    return "exited with status %s" % run["status"]


def alone_run(alone, traced_output, shaper, errors, status, ended):
    """The run alone, with a reason where the record bears one out."""
    if alone is None:
        return None
    traced_signal = ended.get("signal") if ended["how"] == "signal" else None
    same = (alone["output"] == traced_output and alone["signal"] == traced_signal
            and (alone["status"] == status or traced_signal is not None))
    stopped = alone.get("stopped") or (alone["status"] is None and alone["signal"] is None)
    bounded = ended["how"] in BOUNDS
    if bounded and stopped:
        # Neither ran to its end: the same, where alone it wrote what the
        # trace saw written, and more.
        same = alone["output"].startswith(traced_output)
    elif bounded or stopped:
        same = False
    reason = None
    found = [e for e in errors if e["kind"] == "memcheck"]
    headlines = [e["memcheck"] for e in found]
    freed_reads = [e for e in found if e["memcheck"].startswith("Invalid") and not e["memcheck"].startswith(
        "Invalid free") and any("free'd" in line for line in e["detail"])]
    if same:
        pass
    elif stopped:
        reason = "run alone, it was still running after %d s, and was stopped there" % ALONE_SECONDS
    elif ended["how"] == "depth" and alone["signal"] == "SIGSEGV":
        reason = "the trace stopped the calls at their bound, where alone they went on until they used up the stack"
    elif ended["how"] in BOUNDS:
        reason = "the trace stopped the program at its bound, where alone it ran to its end"
    elif any(h.startswith("Invalid free()") for h in headlines) and alone["signal"] == "SIGABRT":
        twice = any("free'd" in line for e in found if e["memcheck"].startswith("Invalid free()")
                    for line in e["detail"])
        reason = ("the C library ends a program that frees %s, where memcheck reports it and lets the program go on"
                  % ("a block twice" if twice else "what no allocation gave"))
    elif freed_reads:
        first_free = min(shaper.freed_step.values(), default=None)
        given_again = first_free is not None and any(step > first_free for step in shaper.made_after_free)
        reason = ("the program uses memory it had freed: memcheck keeps freed memory aside, untouched, where "
                  "without it the C library writes its own bookkeeping into a freed block")
        if given_again:
            reason += ", and a later allocation may be given the freed memory"
    elif any(h.startswith("Invalid") for h in headlines):
        reason = "the program uses memory it may not, which holds other bytes without memcheck"
    elif any("uninitialised" in h for h in headlines):
        reason = "a value never set holds whatever its memory held, which differs without memcheck"
    return {"output": alone["output"], "status": alone["status"], "signal": alone["signal"],
            "same": same, "how": _how_it_ended_alone(alone), "reason": reason}


def summary(record, output=None, loop=None):
    """How the run ended, in a learner's words: the ending, memcheck's
    errors and their steps, the bytes lost, where the run alone differs, and
    the likely cause where the record knows it."""
    ended, start, steps = record["ended"], record["from"], record["steps"]
    at = [(i + 1, e) for i, s in enumerate(steps) for e in s["errors"]]
    how = ended["how"]
    if how == "returned":
        text = "%s returned" % start
        if ended["status"] is not None:
            text += ", and the program exited with status %d" % ended["status"]
    elif how == "exited":
        text = "the program exited with status %s before %s returned" % (ended["status"], start)
    elif how == "signal":
        text = "the program was ended by %s (%s) at step %d" % (
            ended["signal"], SIGNALS.get(ended["signal"], "a signal"), len(steps))
        causes = [e for e in steps[-1]["errors"] if e["kind"] == "memcheck"] if steps else []
        if causes:
            text += ": " + causes[-1]["explanation"]
    elif how == "steps":
        text = "stopped at the step bound, after %d steps, before %s returned" % (len(steps), start)
        if loop:
            text += ": the list loops back %s, so a walk along it never ends" % loop
    elif how == "depth":
        text = "stopped at step %d, %d calls deep, before %s returned: %s" % (
            len(steps), len(steps[-1]["frames"]), start, _recursion(steps[-1]))
    elif how == "time":
        text = ("stopped at step %d: line %d ran for more than %d s without reaching another line, a loop within "
                "the line that never ends or a wait for what never comes, before %s returned"
                % (len(steps), steps[-1]["line"], LINE_SECONDS, start)) if steps else "stopped before any line ran"
    else:
        text = "stopped when the program had written more than 64 KiB, before %s returned" % start
        if loop:
            text += ": the list loops back %s, so a walk along it never ends" % loop
    found = [(n, e) for n, e in at if e["kind"] == "memcheck"]
    if found:
        by_headline = {}
        for number, error in found:
            by_headline.setdefault(error["memcheck"], []).append(number)
        count = record["memcheck"]["errors"] or len(found)
        text += "; memcheck found %d error%s: %s" % (count, "" if count == 1 else "s", "; ".join(
            "%s at %s" % (headline, _steps_text(numbers)) for headline, numbers in by_headline.items()))
        dangling = [e for _, e in found if "returned at step" in e["explanation"]]
        if dangling and how != "signal":
            text += " (%s)" % dangling[0]["explanation"]
    else:
        text += "; memcheck found no error"
    lost = record["memcheck"]["lost_bytes"]
    leaks = [(n, e) for n, e in at if e["kind"] == "leak"]
    if lost:
        text += "; %d bytes were definitely lost" % lost
        names = {o["id"]: o["name"] for s in steps for o in s["objects"]}
        if leaks:
            text += " (%s)" % ", ".join(
                ("%s at step %d" % (names.get(e["objects"][0], "object %d" % e["objects"][0]), n) if e["objects"]
                 else "%d bytes no object in the record holds" % memlog.report([e["memcheck"]]).lost["bytes"])
                for n, e in leaks)
    elif lost == 0:
        text += ", and no memory was lost" if not found else "; no memory was lost"
    else:
        text += "; memcheck's leak check did not run, since the program did not reach its end"
    alone = record.get("alone")
    if alone and not alone["same"]:
        traced = output if output is not None else steps[-1]["output"] if steps else ""
        if alone["output"] == traced:
            text += ". Run alone, without valgrind, the program printed the same, and %s" % _how_it_ended_alone(alone)
        else:
            printed, traced_printed = _apart(alone["output"], traced)
            text += ". Run alone, without valgrind, the program printed %s and %s, where traced it printed %s" % (
                printed, _how_it_ended_alone(alone), traced_printed)
        if alone.get("reason"):
            text += ": " + alone["reason"]
    return text


def headline(record, loop=None):
    """The summary in one line of the learner's words: what went wrong first,
    where anything did, else how the run ended."""
    ended, steps = record["ended"], record["steps"]
    found = [(n + 1, e) for n, s in enumerate(steps) for e in s["errors"]]
    memchecks = [(n, e) for n, e in found if e["kind"] == "memcheck"]
    leaks = [(n, e) for n, e in found if e["kind"] == "leak"]
    how, lost = ended["how"], record["memcheck"]["lost_bytes"]
    if how == "signal":
        text = "the program was ended by %s at step %d" % (ended["signal"], len(steps))
        causes = [e for e in steps[-1]["errors"] if e["kind"] == "memcheck"] if steps else []
        return text + (": " + causes[-1]["explanation"] if causes else "")
    if memchecks:
        count = record["memcheck"]["errors"] or len(memchecks)
        return "%s at step %d: %s" % ("1 error" if count == 1 else "%d errors, the first" % count,
                                      memchecks[0][0], memchecks[0][1]["explanation"])
    if loop:
        return "the list loops back %s, so a walk along it never ends" % loop
    if how == "depth":
        return _recursion(steps[-1])
    if how == "time":
        return "line %d ran for more than %d s without reaching another line" % (steps[-1]["line"], LINE_SECONDS)
    if how == "steps":
        return "stopped at the step bound, after %d steps, before `%s` returned" % (len(steps), record["from"])
    if how == "output":
        return "stopped when the program had written more than 64 KiB"
    if leaks:
        return leaks[0][1]["explanation"]
    if lost:
        return "%d bytes were definitely lost" % lost
    if how == "exited":
        text = "the program exited with status %s before `%s` returned" % (ended["status"], record["from"])
    else:
        text = "`%s` returned" % record["from"] + (
            ", and the program exited with status %d" % ended["status"] if ended["status"] is not None else "")
    return text + ", with no error" + (", and no memory lost" if lost == 0 else "")


def exit_status(record):
    """trace/run's exit status for a record: see the constants above."""
    how = record["ended"]["how"]
    if how == "signal":
        return SIGNAL
    if how in BOUNDS:
        return BOUND
    if record["memcheck"]["errors"] or record["memcheck"]["lost_bytes"] or any(
            e["kind"] in ("memcheck", "leak") for s in record["steps"] for e in s["errors"]):
        return FINDINGS
    if how == "exited":
        return EXITED
    return RETURNED
