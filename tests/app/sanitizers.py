"""Runs a build of the program made with AddressSanitizer and
UndefinedBehaviorSanitizer, as a test.

    sanitizers.py --source DIR --status N PROGRAM [ARGUMENT...]

They see what memcheck cannot: a read or write past an array on the stack, an
index out of bounds, an overflowing signed integer. It passes when the program
exits with status N and no sanitizer reports anything, a leak either.
Otherwise it fails, and prints each report as a compiler prints an error: the
line of the project's own source (under DIR) where it happened, the
sanitizer's words, then the rest of its report: the stack, and what the
address is and where its block was allocated or freed.
"""

import argparse
import os
import re
import subprocess
import sys

from memcheck import OUTPUT_BOUND, drained, ended

# The sanitizers' status when they found an error, which the program's own (0,
# or 1 for a failure) cannot be taken for; set in their options below.
ERROR_STATUS = 99
# A frame of their stacks: "#1 0x55d3c2 in create() /work/list_demo/src/list/cell.cpp:12".
FRAME = re.compile(r"^\s+#\d+ 0x[0-9a-f]+ in .* (?P<file>/[^ :]+):(?P<line>\d+)(?::\d+)?$")
# UndefinedBehaviorSanitizer's headline, which starts with its place:
# "/work/list_demo/src/app/run.cpp:39:30: runtime error: index 5 out of bounds".
RUNTIME_ERROR = re.compile(r"^(?P<file>/[^ :]+):(?P<line>\d+):(?:\d+:)? (?P<words>runtime error: .*)$")
# AddressSanitizer's and LeakSanitizer's headlines: "==123==ERROR: AddressSanitizer: ...".
ERROR = re.compile(r"^==\d+==ERROR: (?P<words>.*)$")
# Each leak of LeakSanitizer's report starts a report of its own.
LEAK = re.compile(r"^(Direct|Indirect) leak of ")


def reports(log):
    """The sanitizers' reports in their output: lists of lines, each report's
    first line its headline; AddressSanitizer's map of the shadow memory
    around the address, which is for the sanitizer's own developers, is left
    out."""
    found = []
    lines = None
    shadow = False
    for line in log.splitlines():
        if ERROR.match(line):
            lines = [ERROR.match(line)["words"]]
            found.append(lines)
            shadow = False
        elif RUNTIME_ERROR.match(line) or LEAK.match(line):
            lines = [line]
            found.append(lines)
            shadow = False
        elif line.startswith("Shadow bytes around the buggy address:"):
            shadow = True
        elif lines is not None and not shadow and line.strip() and not re.match(r"^==\d+==ABORTING", line):
            lines.append(line)
    # LeakSanitizer's headline says only that there are leaks: each leak is a
    # report of its own.
    return [report for report in found if report != ["LeakSanitizer: detected memory leaks"]]


def where(report, source):
    """The first place in a report that is the project's own source, relative
    to it, or None."""
    for line in report:
        matched = RUNTIME_ERROR.match(line) or FRAME.match(line)
        if matched and matched["file"].startswith(source):
            return "%s:%s" % (os.path.relpath(matched["file"], source), matched["line"])
    return None


def headline(report):
    matched = RUNTIME_ERROR.match(report[0])
    return matched["words"] if matched else report[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("--source", required=True, help="the project's folder")
    parser.add_argument("--status", type=int, required=True, help="the program's exit status when it is right")
    parser.add_argument("program")
    parser.add_argument("arguments", nargs="*")
    options = parser.parse_args()
    source = os.path.join(os.path.realpath(options.source), "")
    named = " ".join([os.path.basename(options.program)] + options.arguments)

    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = ("exitcode=%d:detect_leaks=1:detect_stack_use_after_return=1:"
                                   "strict_string_checks=1" % ERROR_STATUS)
    environment["UBSAN_OPTIONS"] = "exitcode=%d:print_stacktrace=1" % ERROR_STATUS
    with subprocess.Popen([options.program] + options.arguments, env=environment, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE) as program:
        too_much = drained(program)
        # What the program writes to standard error is short; the
        # sanitizers' reports come at its end.
        log = program.stderr.read().decode("utf-8", errors="replace")
        status = program.wait()
    found = reports(log)

    if not too_much and status == options.status and not found:
        print("%s with the sanitizers: exited with status %d, nothing reported" % (named, status))
        return 0
    said = []
    if too_much:
        said.append("wrote more than %d bytes and was stopped: does its list loop back?" % OUTPUT_BOUND)
    elif status != options.status and not (found and status == ERROR_STATUS):
        said.append("%s, not %d" % (ended(status), options.status))
    if found:
        said.append("the sanitizers report %d %s:" % (len(found), "error" if len(found) == 1 else "errors"))
    print("%s with the sanitizers: %s" % (named, "; ".join(said)))
    for report in found:
        print()
        print("%s: %s" % (where(report, source) or "(no line of the project's own)", headline(report)))
        for line in report[1:]:
            print(line)
    return 1


if __name__ == "__main__":
    sys.exit(main())
